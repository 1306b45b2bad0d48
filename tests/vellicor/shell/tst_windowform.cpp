/*
 * Builds the window settings form over the values of a configuration fixture, works its widgets
 * and checks what is shown, enabled and stored. The round trips start from a piece of XML and end
 * with the saved file, while the other tests set the values in memory before they build the form.
 * A recurring rule is that a stored value the form cannot show survives until the user changes
 * that very setting.
 */
#include "configfixture.h"

#include "vellicor/shell/windowform.h"
#include "vellicor/store/configmediator.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QtTest>

class TestWindowForm : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void enablingRules();
    void monitorList();
    void stylePictures();
};

void TestWindowForm::roundTrip_data()
{
    // An action is either the object name of a button to click or "kind:argument". An expected
    // entry is an XPath, an equals sign and the text to be found there.
    QTest::addColumn<QString>("snippet");
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<QStringList>("expected");

    const QString single = QStringLiteral(
        "<WindowMode><Multiple panning=\"true\">false</Multiple>"
        "<Single option=\"standard\" monitor=\"0\" width=\"800\" height=\"600\">true</Single>"
        "</WindowMode>");
    // The check box has only two states and cannot show "default", so saving another switch must
    // not turn it into a definite engine.
    QTest::newRow("default engine survives another switch")
        << "<PreferredEngine>default</PreferredEngine>" << QStringList{"chkDisableXinerama"}
        << QStringList{"/Configuration/PreferredEngine=default",
                       "/Configuration/DisableXinerama=true"};
    QTest::newRow("engine chosen by the user")
        << "<PreferredEngine>default</PreferredEngine>" << QStringList{"chkDirect2D"}
        << QStringList{"/Configuration/PreferredEngine=shadowgdi"};
    // The file may hold both modes as true, which a single choice cannot show. Changing an
    // unrelated switch must leave the two as they are.
    QTest::newRow("both window modes survive")
        << "<WindowMode><Multiple>true</Multiple><Single>true</Single></WindowMode>"
        << QStringList{"chkDisableComposite"}
        << QStringList{"/Configuration/WindowMode/Multiple=true",
                       "/Configuration/WindowMode/Single=true"};
    QTest::newRow("size typed") << single << QStringList{"size:1024x768"}
                                << QStringList{"/Configuration/WindowMode/Single/@width=1024",
                                               "/Configuration/WindowMode/Single/@height=768"};
    // "800x" has no height, so the stored 600 stays. The scroll bar switch makes sure that there
    // is a change to save besides the size.
    QTest::newRow("partial size keeps the stored one")
        << single << QStringList{"size:800x", "chkUseScrollbars"}
        << QStringList{"/Configuration/WindowMode/Single/@width=800",
                       "/Configuration/WindowMode/Single/@height=600"};
    // An emptied field is not a partial one: here both numbers become 0 instead of staying at 800
    // and 600.
    QTest::newRow("emptied size stores zero")
        << single << QStringList{"size:"}
        << QStringList{"/Configuration/WindowMode/Single/@width=0",
                       "/Configuration/WindowMode/Single/@height=0"};
    // Full screen has no size of its own, so the stored width of 800 gives way to 0.
    QTest::newRow("fullscreen chosen")
        << single << QStringList{"rbFullscreen"}
        << QStringList{"/Configuration/WindowMode/Single/@option=fullscreen",
                       "/Configuration/WindowMode/Single/@width=0"};
    // The count No Decoration cannot show is kept; once Standard shows one, that is stored.
    const QString noDecoration = QStringLiteral(
        "<MultiScreenCount>3</MultiScreenCount><WindowMode><Multiple>false</Multiple>"
        "<Single option=\"nodecoration\" monitor=\"0\" width=\"0\" height=\"0\">true</Single>"
        "</WindowMode>");
    QTest::newRow("hidden count kept") << noDecoration << QStringList{"chkDisableComposite"}
        << QStringList{"/Configuration/MultiScreenCount=3"};
    // The stored 3 is replaced by the 1 that the form shows once Standard is chosen.
    QTest::newRow("count shown by Standard stored") << noDecoration << QStringList{"rbStandard"}
        << QStringList{"/Configuration/MultiScreenCount=1",
                       "/Configuration/WindowMode/Single/@option=standard"};
    // The numbers are positions in the lists: item 1 of the first is saved as "Off", item 2 of the
    // second as "true".
    QTest::newRow("backing store and pseudo colour")
        << "" << QStringList{"backing:1", "pseudo:2"}
        << QStringList{"/Configuration/BackingStore=Off", "/Configuration/PseudoColorOnly=true"};
}

void TestWindowForm::roundTrip()
{
    QFETCH(QString, snippet);
    QFETCH(QStringList, actions);
    QFETCH(QStringList, expected);

    ConfigFixture fixture(snippet);
    // The form works on the fixture's own values, so the fixture is declared first and outlives
    // it.
    WindowForm form(fixture.config().windowValues());
    fixture.connectSaves(form);
    form.show();
    // Stored values the tab cannot show (count 0, engine 0, both modes) are no change.
    QVERIFY(!form.isFormChanged());
    for (const QString &action : actions) {
        // Takes everything after the first colon: "size:1024x768" gives "1024x768", while "size:"
        // and a plain button name give an empty text.
        const QString argument = action.section(QLatin1Char(':'), 1);
        if (action.startsWith(QLatin1String("size:")))
            form.findChild<QLineEdit *>("txtSize")->setText(argument);
        else if (action.startsWith(QLatin1String("backing:")))
            form.findChild<QComboBox *>("cboBackingStore")->setCurrentIndex(argument.toInt());
        else if (action.startsWith(QLatin1String("pseudo:")))
            form.findChild<QComboBox *>("cboPseudoColor")->setCurrentIndex(argument.toInt());
        else
            form.findChild<QAbstractButton *>(action)->click();
    }
    // Returns what differs, or an empty text when the saved file holds all the expected entries;
    // the text becomes the failure message.
    const QString wrong = fixture.applyAndCompare(form, expected);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    // After saving, the form and the record must agree again.
    QVERIFY(!form.isFormChanged());
}

void TestWindowForm::enablingRules()
{
    ConfigFixture fixture;
    WindowValues *values = fixture.config().windowValues();
    // Set before the form is built, so that it starts out with these values.
    values->option = 2;
    values->MultiScreenCount = 3;
    values->PreferredEngine = 1;
    WindowForm form(values);
    form.show();
    auto *screens = form.findChild<QSpinBox *>("spScreens");
    auto *screenMode = form.findChild<QComboBox *>("cboScreenMode");
    auto *direct2D = form.findChild<QCheckBox *>("chkDirect2D");
    QCOMPARE(screens->value(), 3);
    QVERIFY(screenMode->isEnabled());
    QVERIFY(!direct2D->isChecked());
    // The screen mode matters only with several screens: it is enabled at 3 and disabled at 1.
    screens->setValue(1);
    QVERIFY(!screenMode->isEnabled());

    form.findChild<QRadioButton *>("rbNoDecoration")->click();
    QVERIFY(!screens->isEnabled());
    QCOMPARE(screens->value(), 1);
    QVERIFY(!form.findChild<QLineEdit *>("txtSize")->isEnabled());
    // No Decoration still lets the user pick a monitor but not a size.
    QVERIFY(form.findChild<QComboBox *>("cboMonitor")->isEnabled());
    QVERIFY(!form.findChild<QCheckBox *>("chkUseScrollbars")->isChecked());

    form.findChild<QRadioButton *>("rbFullscreen")->click();
    QVERIFY(!form.findChild<QComboBox *>("cboMonitor")->isEnabled());
    // Full screen disables the monitor list and also moves it back to the first item.
    QCOMPARE(form.findChild<QComboBox *>("cboMonitor")->currentIndex(), 0);

    form.findChild<QRadioButton *>("rbStandard")->click();
    QVERIFY(screens->isEnabled());
    // The box started unchecked with engine 1, and is checked after the way through the other two
    // styles and back to Standard.
    QVERIFY(direct2D->isChecked());
}

void TestWindowForm::monitorList()
{
    ConfigFixture fixture;
    WindowValues *values = fixture.config().windowValues();
    values->monitor = 5;
    WindowForm form(values);
    form.show();
    auto *monitors = form.findChild<QComboBox *>("cboMonitor");
    // The offscreen platform has one screen.
    QCOMPARE(monitors->count(), 1);
    // The label counts from 1, while the stored number counts from 0.
    QCOMPARE(monitors->itemText(0), QStringLiteral("1"));
    // A monitor with no item shows none and is kept.
    QCOMPARE(monitors->currentIndex(), -1);
    QVERIFY(!form.isFormChanged());
    // Saving with no item selected must not write the list's -1 over the stored 5.
    QVERIFY(form.saveState());
    QCOMPARE(values->monitor, 5);
    // Choosing the item labelled "1" stores 0.
    monitors->setCurrentIndex(0);
    QVERIFY(form.saveState());
    QCOMPARE(values->monitor, 0);
}

void TestWindowForm::stylePictures()
{
    ConfigFixture fixture;
    WindowForm form(fixture.config().windowValues());
    for (const char *name : {"rbStandard", "rbNoDecoration", "rbFullscreen"}) {
        const auto *button = form.findChild<QRadioButton *>(QLatin1String(name));
        // The first check is on the size at which the button draws, the second on the picture
        // itself, which must exist at that size and not be scaled to it.
        QCOMPARE(button->iconSize(), QSize(96, 96));
        QVERIFY2(button->icon().availableSizes().contains(QSize(96, 96)), name);
    }
}

QTEST_MAIN(TestWindowForm)
#include "tst_windowform.moc"
