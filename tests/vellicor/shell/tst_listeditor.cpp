/*
 * Tests a dialog that edits a list of strings with add, remove, up and down buttons and an
 * optional maximum. The tests fill it with setItems(), press its buttons or call its slots, and
 * read back items(), the current row and which buttons are enabled. The current row ties these
 * together, since removing and moving act on it and the enabled states follow it. The last two
 * tests cover how the dialog closes and what the list holds afterwards.
 */
#include "vellicor/shell/listeditor.h"

#include <QDialogButtonBox>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

class TestListEditor : public QObject
{
    Q_OBJECT

private slots:
    void limit_data();
    void limit();
    void addEmptyEntry();
    void moveAndButtons_data();
    void moveAndButtons();
    void removeWithoutCurrent();
    void finishedReportsTheAnswer_data();
    void finishedReportsTheAnswer();
    void cancelKeepsEdits();

private:
    // Finds the button by object name; the name must match the one set in the editor, otherwise
    // the result is null.
    static QToolButton *button(ListEditor &editor, const char *name)
    {
        return editor.findChild<QToolButton *>(QLatin1String(name));
    }
    static QListWidget *list(ListEditor &editor)
    {
        return editor.findChild<QListWidget *>(QStringLiteral("listItems"));
    }
};

void TestListEditor::limit_data()
{
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("given");
    QTest::addColumn<int>("kept");
    QTest::addColumn<bool>("addEnabled");

    // A maximum of -1 means no limit, while 0 is a real limit that keeps nothing. With 12 texts
    // into 10 places, host0 to host9 stay and host10 and host11 are dropped.
    QTest::newRow("twelve into ten") << 10 << 12 << 10 << false;
    QTest::newRow("nine into ten") << 10 << 9 << 9 << true;
    QTest::newRow("no limit") << -1 << 50 << 50 << true;
    QTest::newRow("limit zero") << 0 << 3 << 0 << false;
}

void TestListEditor::limit()
{
    QFETCH(int, maximum);
    QFETCH(int, given);
    QFETCH(int, kept);
    QFETCH(bool, addEnabled);

    ListEditor editor(maximum);
    QStringList texts;
    for (int i = 0; i < given; ++i)
        texts.append(QStringLiteral("host%1").arg(i));
    editor.setItems(texts);
    // Surplus texts are cut from the end, so what remains is the start of the given list in its
    // order.
    QCOMPARE(editor.items(), texts.mid(0, kept));
    QCOMPARE(button(editor, "btnAdd")->isEnabled(), addEnabled);
    // Filling the list selects no row, so there is nothing to remove yet.
    QVERIFY(!button(editor, "btnRemove")->isEnabled());

    if (kept > 0) {
        // Removing one frees a place again.
        list(editor)->setCurrentRow(0);
        QTest::mouseClick(button(editor, "btnRemove"), Qt::LeftButton);
        QCOMPARE(editor.items().size(), kept - 1);
        QVERIFY(button(editor, "btnAdd")->isEnabled());
    }
}

void TestListEditor::addEmptyEntry()
{
    ListEditor editor(2);
    editor.setItems({QStringLiteral("a")});
    editor.show();
    // The new entry is empty, goes to the end and becomes the current row. It also takes the
    // second of two places, so adding is disabled afterwards.
    QTest::mouseClick(button(editor, "btnAdd"), Qt::LeftButton);
    QCOMPARE(editor.items(), QStringList({"a", ""}));
    QCOMPARE(list(editor)->currentRow(), 1);
    QVERIFY(list(editor)->item(1)->flags() & Qt::ItemIsEditable);
    QVERIFY(list(editor)->item(0)->flags() & Qt::ItemIsEditable);
    QVERIFY(!button(editor, "btnAdd")->isEnabled());
}

void TestListEditor::moveAndButtons_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("buttonName");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<int>("currentAfter");
    QTest::addColumn<bool>("upEnabled");
    QTest::addColumn<bool>("downEnabled");

    const QStringList abc{"a", "b", "c"};
    QTest::newRow("middle up") << 1 << "btnUp" << QStringList{"b", "a", "c"} << 0 << false << true;
    // The current row follows the moved entry: b goes from row 1 to row 2, where it can move up
    // but no further down.
    QTest::newRow("middle down") << 1 << "btnDown" << QStringList{"a", "c", "b"} << 2 << true << false;
    QTest::newRow("first up changes nothing") << 0 << "btnUp" << abc << 0 << false << true;
    QTest::newRow("last down changes nothing") << 2 << "btnDown" << abc << 2 << true << false;
    // With c gone the selection falls back to the new last row, 1, so the remove button stays
    // enabled.
    QTest::newRow("remove the last") << 2 << "btnRemove" << QStringList{"a", "b"} << 1 << true << false;
}

void TestListEditor::moveAndButtons()
{
    QFETCH(int, row);
    QFETCH(QString, buttonName);
    QFETCH(QStringList, after);
    QFETCH(int, currentAfter);
    QFETCH(bool, upEnabled);
    QFETCH(bool, downEnabled);

    ListEditor editor(-1);
    editor.setItems({"a", "b", "c"});
    list(editor)->setCurrentRow(row);
    // A disabled button ignores the click; call it the way a click would when enabled.
    QToolButton *pressed = button(editor, buttonName.toLatin1().constData());
    if (pressed->isEnabled())
        QTest::mouseClick(pressed, Qt::LeftButton);
    QCOMPARE(editor.items(), after);
    QCOMPARE(list(editor)->currentRow(), currentAfter);
    QCOMPARE(button(editor, "btnUp")->isEnabled(), upEnabled);
    QCOMPARE(button(editor, "btnDown")->isEnabled(), downEnabled);
    QVERIFY(button(editor, "btnRemove")->isEnabled());
}

void TestListEditor::removeWithoutCurrent()
{
    ListEditor editor(-1);
    editor.setItems({"a", "b"});
    // Without a current row the remove button is disabled and a click would not reach the slot. It
    // is called by name to show that the slot itself copes with row -1.
    QCOMPARE(list(editor)->currentRow(), -1);
    QMetaObject::invokeMethod(&editor, "on_btnRemove_clicked");
    QCOMPARE(editor.items(), QStringList({"a", "b"}));
}

void TestListEditor::finishedReportsTheAnswer_data()
{
    QTest::addColumn<int>("standardButton");
    QTest::addColumn<int>("result");
    // The results are the values of QDialog::Accepted, 1, and QDialog::Rejected, 0.
    QTest::newRow("OK") << int(QDialogButtonBox::Ok) << 1;
    QTest::newRow("Cancel") << int(QDialogButtonBox::Cancel) << 0;
}

void TestListEditor::finishedReportsTheAnswer()
{
    QFETCH(int, standardButton);
    QFETCH(int, result);

    // Non-modal use, as the XDMCP editor does: open() and wait for finished(int).
    ListEditor editor(10);
    QSignalSpy finished(&editor, &QDialog::finished);
    // open() returns at once, so the answer can arrive only through the signal; the spy is
    // connected beforehand to catch it.
    editor.open();
    auto *box = editor.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    QTest::mouseClick(box->button(QDialogButtonBox::StandardButton(standardButton)),
                      Qt::LeftButton);
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toInt(), result);
    QVERIFY(!editor.isVisible());
}

void TestListEditor::cancelKeepsEdits()
{
    ListEditor editor(-1);
    editor.setItems({"a"});
    list(editor)->item(0)->setText(QStringLiteral("edited"));
    // Rejecting does not restore the earlier texts. A caller has to look at the dialog's result
    // before taking items(), because the list alone doesn't show that the user cancelled.
    editor.reject();
    QCOMPARE(editor.items(), QStringList({"edited"}));
}

QTEST_MAIN(TestListEditor)
#include "tst_listeditor.moc"
