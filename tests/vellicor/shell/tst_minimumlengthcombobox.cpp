/*
 * Compares the size hints of a custom combo box with those of a plain QComboBox used as the
 * reference. Both get the same style, font, icons, items and editability in one loop, and the
 * reference alone is given the size policy to be matched. The hints are compared before and after
 * the boxes are shown. As the expected sizes are measured rather than written down, the test holds
 * for whatever fonts the machine has.
 */
#include "vellicor/shell/minimumlengthcombobox.h"

#include <QComboBox>
#include <QPixmap>
#include <QStyleFactory>
#include <QtTest>

#include <memory>

// The box must take the room a QComboBox with AdjustToMinimumContentsLengthWithIcon takes,
// whatever its items, font, icon size, style or editability: the Input tab's layout, and
// with it the main window's size, rests on it.
class TestMinimumLengthComboBox : public QObject
{
    Q_OBJECT

private slots:
    void sizeHintsAsThePolicyGives_data();
    void sizeHintsAsThePolicyGives();
};

void TestMinimumLengthComboBox::sizeHintsAsThePolicyGives_data()
{
    QTest::addColumn<QString>("style");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("pointSize");
    QTest::addColumn<int>("iconSide");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<bool>("withIcon");
    QTest::addColumn<bool>("editable");

    const QStringList none;
    const QStringList wide{QStringLiteral("A rather long item, wider than twenty characters"),
                           QStringLiteral("x")};
    // In the columns for point size and icon side, 0 means that the box keeps its default; the
    // rows with 22 and 48 set one of them.
    QTest::newRow("empty, as the tab builds it") << "fusion" << 20 << 0 << 0 << none << false << false;
    QTest::newRow("long items") << "fusion" << 20 << 0 << 0 << wide << false << false;
    QTest::newRow("an item with an icon") << "fusion" << 20 << 0 << 0 << wide << true << false;
    QTest::newRow("large font") << "fusion" << 20 << 22 << 0 << wide << false << false;
    QTest::newRow("large icons") << "fusion" << 20 << 0 << 48 << none << false << false;
    QTest::newRow("short length") << "fusion" << 3 << 0 << 0 << wide << false << false;
    QTest::newRow("no length") << "fusion" << 0 << 0 << 0 << wide << false << false;
    QTest::newRow("editable") << "fusion" << 20 << 0 << 0 << wide << false << true;
    QTest::newRow("windows style") << "windows" << 20 << 0 << 0 << wide << false << false;
}

void TestMinimumLengthComboBox::sizeHintsAsThePolicyGives()
{
    QFETCH(QString, style);
    QFETCH(int, length);
    QFETCH(int, pointSize);
    QFETCH(int, iconSide);
    QFETCH(QStringList, items);
    QFETCH(bool, withIcon);
    QFETCH(bool, editable);

    // setStyle() does not take ownership, so the style is held here. It is declared before both
    // boxes and is thus destroyed after them. An unknown style name would give null, which the
    // next line catches.
    const std::unique_ptr<QStyle> shared(QStyleFactory::create(style));
    QVERIFY(shared);
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::red);

    QComboBox reference;
    reference.setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    MinimumLengthComboBox box;
    // The cast gives both list elements the same pointer type. One loop for both boxes ensures
    // that a difference in the hints comes from the class and not from the setup.
    for (QComboBox *combo : {&reference, static_cast<QComboBox *>(&box)}) {
        combo->setStyle(shared.get());
        combo->setMinimumContentsLength(length);
        if (pointSize > 0) {
            QFont font = combo->font();
            font.setPointSize(pointSize);
            combo->setFont(font);
        }
        if (iconSide > 0)
            combo->setIconSize(QSize(iconSide, iconSide));
        combo->addItems(items);
        // The icon goes on item 0, so a row that asks for one must also supply items.
        if (withIcon)
            combo->setItemIcon(0, QIcon(pixmap));
        combo->setEditable(editable);
    }
    QCOMPARE(box.sizeHint(), reference.sizeHint());
    QCOMPARE(box.minimumSizeHint(), reference.minimumSizeHint());

    // Once shown, the default policy would measure the items; the box must not.
    box.show();
    reference.show();
    QCOMPARE(box.sizeHint(), reference.sizeHint());
    QCOMPARE(box.minimumSizeHint(), reference.minimumSizeHint());
}

QTEST_MAIN(TestMinimumLengthComboBox)
#include "tst_minimumlengthcombobox.moc"
