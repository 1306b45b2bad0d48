/*
 * Plays scripted user steps on the token/response table inside the rlogin and telnet editors, then
 * compares rows, current row, enabled buttons, change reports and messages, and finally saves and
 * reads the pairs back from the session. A step is a verb and an argument, such as "edit a>9",
 * which step() turns into clicks. A click that opens a modal dialog does not return until the
 * dialog closes, so its answer is arranged beforehand: a polling timer for the token dialog, a
 * queued answer for the delete question. A separate test checks the token dialog alone.
 */
#include "editorfixture.h"

#include "vellicor/editors/editorfactory.h"
#include "vellicor/editors/editwidget.h"
#include "vellicor/editors/tokeneditdialog.h"
#include "vellicor/editors/tokenresponsetable.h"
#include "vellicor/model/rloginsessionsettings.h"
#include "vellicor/model/telnetsessionsettings.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

using namespace EditorFixture;

// The token/response table that the rlogin and telnet editors share, as sequences of
// a user's steps: New, Edit, Delete (answered Yes or No), Up, Down and clicks on rows,
// with the token dialog answered as the step says.
class tst_TokenResponseTable : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sequences_data();
    void sequences();
    void dialogWritesOnlyOnOk();

private:
    void step(EditWidget &editor, const QString &step, MessageRecorder &messages);
    static QTimer *answerTokenDialog(const QString &token, const QString &response, bool ok);

    QTemporaryDir m_home;
};

void tst_TokenResponseTable::initTestCase()
{
    QVERIFY(m_home.isValid());
    usePrivateFolders(m_home);
}

// Acts on the token dialog once it runs modally: fills it in and presses OK; when
// the dialog is still open after that (it refused), or when ok is false, Cancel.
QTimer *tst_TokenResponseTable::answerTokenDialog(
    const QString &token, const QString &response, bool ok)
{
    // It has no parent: it deletes itself once it has met a dialog, and until then it belongs to
    // the caller.
    auto *timer = new QTimer;
    timer->setInterval(5);
    // Everything is captured by value, because the strings passed in are temporaries that are gone
    // by the time the timer fires.
    QObject::connect(timer, &QTimer::timeout, timer, [=] {
        // The cast gives null while no modal widget is up or another kind of dialog is in front;
        // the timer then tries again 5 ms later.
        auto *dialog = qobject_cast<TokenEditDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        // Stopped before anything is clicked, so that this handler cannot start a second time if a
        // click spins the event loop.
        timer->stop();
        // Deleted later rather than at once, because this code runs inside the timer's own signal.
        timer->deleteLater();
        dialog->findChild<QLineEdit *>("txtToken")->setText(token);
        dialog->findChild<QLineEdit *>("txtResponse")->setText(response);
        if (ok)
            dialog->findChild<QPushButton *>("btnOk")->click();
        // A dialog still visible here has refused its input or was not meant to be accepted.
        // Unless Cancel closes it, the click in step() never returns.
        if (dialog->isVisible())
            dialog->findChild<QPushButton *>("btnCancel")->click();
    });
    timer->start();
    return timer;
}

void tst_TokenResponseTable::step(
    EditWidget &editor, const QString &step, MessageRecorder &messages)
{
    auto *table = editor.findChild<QTreeWidget *>("twTokens");
    const QString verb = step.section(' ', 0, 0);
    // All after the first space belongs to the argument, further spaces included: "new  >r" gives
    // the verb "new" and the argument " >r", so the token is a single blank.
    const QString argument = step.section(' ', 1);
    const bool cancel = argument == QLatin1String("cancel");
    if (verb == "new" || verb == "edit") {
        // For "cancel" the word itself lands in the token field and the response is empty. That
        // has no effect, because OK is then not pressed.
        QPointer<QTimer> answer
            = answerTokenDialog(argument.section('>', 0, 0), argument.section('>', 1), !cancel);
        editor.findChild<QPushButton *>(verb == "new" ? "btnNew" : "btnEdit")->click();
        // If the timer has already deleted itself, the pointer is null and nothing happens. One
        // still running would answer the dialog of a later step.
        delete answer; // left over when no dialog came
    } else if (verb == "stale-up") {
        // Up on a row that cannot move, as stale buttons would allow.
        QVERIFY(QMetaObject::invokeMethod(editor.findChild<TokenResponseTable *>(), "moveUp"));
    } else if (verb == "delete") {
        // Queued before the click, since the question is asked inside it. Any argument other than
        // "yes" counts as No.
        messages.answers << (argument == "yes" ? QMessageBox::Yes : QMessageBox::No);
        editor.findChild<QPushButton *>("btnDelete")->click();
    } else if (verb == "click") {
        QTreeWidgetItem *item = table->topLevelItem(argument.toInt());
        table->setCurrentItem(item);
        // setCurrentItem() does not emit itemClicked, so the signal is sent by hand. The key-down
        // step leaves it out, which is how its row shows that the buttons follow clicks and not
        // the current row.
        emit table->itemClicked(item, 1);
    } else if (verb == "key-down") {
        // The keyboard moves the current row without a click.
        table->setCurrentItem(
            table->topLevelItem(table->indexOfTopLevelItem(table->currentItem()) + 1));
    } else {
        editor.findChild<QToolButton *>(verb == "up" ? "btnUp" : "btnDown")->click();
    }
}

void tst_TokenResponseTable::sequences_data()
{
    QTest::addColumn<QString>("module");
    QTest::addColumn<QString>("stored"); // "token>response" rows joined with "|"
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("rows");
    // The index of the current row, or -1 when there is none.
    QTest::addColumn<int>("current");
    // The buttons can lag behind the rows: deleting the first of two rows leaves one, with nothing
    // below it, yet Down stays enabled until a later step updates the buttons.
    QTest::addColumn<QString>("enabled"); // of Edit, Delete, Up, Down
    // How often the editor emits dataChanged over all steps together; refused, cancelled and
    // unchanged edits add nothing.
    QTest::addColumn<int>("changes");
    QTest::addColumn<QStringList>("messages");

    const QString confirm = "You are about to delete the selected token/response pair.\n\n"
                            "Are you sure you want to continue?";
    // Both editors have to behave alike, so each sequence is added once per module, with the
    // module in its name to tell the two apart.
    for (const char *module : { "rlogin", "telnet" }) {
        // How to read a row: with a, b and c stored, "click 1" and "down" give a, c, b with row 2
        // current. That is the last row, so Up is enabled and Down is not, and one change is
        // reported.
        auto row = [module](const char *name) {
            // A pointer is returned because the deduced return type would drop the reference, and
            // QTestData cannot be copied.
            return &QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(module, name)));
        };
        *row("loaded rows leave the buttons off") << module << "a>1|b>2" << QStringList {}
                                                  << "a>1|b>2" << -1 << "" << 0 << QStringList {};
        *row("New appends, selects, reports once")
            << module << "a>1" << QStringList { "new t>r" } << "a>1|t>r" << 1 << "edit delete up"
            << 1 << QStringList {};
        *row("New as the only row enables neither move")
            << module << "" << QStringList { "new t>r" } << "t>r" << 0 << "edit delete" << 1
            << QStringList {};
        *row("New with an empty response refused, then cancelled")
            << module << "" << QStringList { "new t>" } << "" << -1 << "" << 0
            << QStringList { "The following fields have invalid input:\n\nResponse" };
        *row("New with both empty names both")
            << module << "" << QStringList { "new >" } << "" << -1 << "" << 0
            << QStringList { "The following fields have invalid input:\n\nToken\nResponse" };
        *row("a control character in the response refused")
            << module << "" << QStringList { "new t>r\x1b" } << "" << -1 << "" << 0
            << QStringList { "The following fields have invalid input:\n\nResponse" };
        *row("a token of blanks is kept") << module << "" << QStringList { "new  >r" } << " >r" << 0
                                          << "edit delete" << 1 << QStringList {};
        *row("duplicates kept in their order")
            << module << "a>1" << QStringList { "new a>1", "new a>2" } << "a>1|a>1|a>2" << 2
            << "edit delete up" << 2 << QStringList {};
        *row("Edit changes the row") << module << "a>1|b>2" << QStringList { "click 0", "edit a>9" }
                                     << "a>9|b>2" << 0 << "edit delete down" << 1 << QStringList {};
        *row("Edit without a difference reports nothing")
            << module << "a>1|b>2" << QStringList { "click 1", "edit b>2" } << "a>1|b>2" << 1
            << "edit delete up" << 0 << QStringList {};
        *row("Edit cancelled") << module << "a>1" << QStringList { "click 0", "edit cancel" }
                               << "a>1" << 0 << "edit delete" << 0 << QStringList {};
        *row("Down moves B below C")
            << module << "a>1|b>2|c>3" << QStringList { "click 1", "down" } << "a>1|c>3|b>2" << 2
            << "edit delete up" << 1 << QStringList {};
        *row("Up moves B above A")
            << module << "a>1|b>2|c>3" << QStringList { "click 1", "up" } << "b>2|a>1|c>3" << 0
            << "edit delete down" << 1 << QStringList {};
        *row("Up on the first row with stale buttons disables both moves")
            << module << "a>1|b>2" << QStringList { "click 1", "up", "stale-up" } << "b>2|a>1" << 0
            << "edit delete" << 1 << QStringList {};
        *row("the keyboard does not update the buttons")
            << module << "a>1|b>2" << QStringList { "click 0", "key-down" } << "a>1|b>2" << 1
            << "edit delete down" << 0 << QStringList {};
        *row("Delete answered No keeps the row")
            << module << "a>1|b>2" << QStringList { "click 0", "delete no" } << "a>1|b>2" << 0
            << "edit delete down" << 0 << QStringList { confirm };
        *row("Delete answered Yes removes it, buttons stay")
            << module << "a>1|b>2" << QStringList { "click 0", "delete yes" } << "b>2" << 0
            << "edit delete down" << 1 << QStringList { confirm };
        *row("Edit after deleting the only row turns the buttons off")
            << module << "a>1" << QStringList { "click 0", "delete yes", "edit cancel" } << "" << -1
            << "" << 1 << QStringList { confirm };
    }
}

void tst_TokenResponseTable::sequences()
{
    QFETCH(QString, module);
    QFETCH(QString, stored);
    QFETCH(QStringList, steps);
    QFETCH(QString, rows);
    QFETCH(int, current);
    QFETCH(QString, enabled);
    QFETCH(int, changes);
    QFETCH(QStringList, messages);

    TokenResponsePairs pairs;
    // Splitting an empty string would otherwise give one empty part, and with it a pair where the
    // row means an empty table.
    for (const QString &pair : stored.split('|', Qt::SkipEmptyParts))
        pairs.append({ pair.section('>', 0, 0), pair.section('>', 1) });
    QTemporaryDir folder;
    FolderModel model(folder.path());
    RefPtr<FileNode> node = newConnection(module, "chat");
    RefPtr<Session> session = node->session();
    // The two modules keep their pairs in different settings types. In both branches a copy is
    // changed and written back whole, before the editor loads it.
    if (module == "rlogin") {
        RLoginSessionSettings settings = session->rloginSettings();
        settings.setTokenResponsePairs(pairs);
        session->settings() = QVariant::fromValue(settings);
    } else {
        TelnetSessionSettings settings = session->telnetSettings();
        settings.setTokenResponsePairs(pairs);
        session->settings() = QVariant::fromValue(settings);
    }
    // The factory chooses the editor class by module name. From here on the test knows it only as
    // an EditWidget and finds the table by its object name.
    std::unique_ptr<EditWidget> editor(createEditWidget(module, nullptr));
    // Message boxes raised from the table have to carry this title, which the loop over the
    // recorded titles checks.
    editor->setWindowTitle("Chat");
    editor->setSession(&model, node, model.folderIndex());
    editor->show();
    // Attached after loading, so that only the steps are counted. The empty qOverload picks the
    // dataChanged signal without arguments.
    QSignalSpy reported(editor.get(), qOverload<>(&EditWidget::dataChanged));

    MessageRecorder recorder;
    for (const QString &s : steps)
        step(*editor, s, recorder);

    auto *table = editor->findChild<QTreeWidget *>("twTokens");
    QStringList shown;
    for (int row = 0; row < table->topLevelItemCount(); ++row)
        shown << table->topLevelItem(row)->text(0) + '>' + table->topLevelItem(row)->text(1);
    QCOMPARE(shown.join('|'), rows);
    QCOMPARE(table->currentItem() ? table->indexOfTopLevelItem(table->currentItem()) : -1, current);
    // Current and selected are separate states in a tree widget, so a row could be current without
    // being highlighted.
    if (current >= 0)
        QVERIFY(table->currentItem()->isSelected());
    QStringList on;
    // Dropping the three letters of "btn" turns "btnUp" into "up", and the order of this list
    // fixes the order of the words compared.
    for (const char *button : { "btnEdit", "btnDelete", "btnUp", "btnDown" }) {
        if (editor->findChild<QAbstractButton *>(button)->isEnabled())
            on << QString::fromLatin1(button + 3).toLower();
    }
    QCOMPARE(on.join(' '), enabled);
    // New needs no current row, so it is on after every sequence.
    QVERIFY(editor->findChild<QAbstractButton *>("btnNew")->isEnabled());
    QCOMPARE(reported.size(), changes);
    QCOMPARE(recorder.texts, messages);
    for (const QString &title : recorder.titles)
        QCOMPARE(title, QStringLiteral("Chat"));

    // The rows go into the settings from top to bottom, as shown.
    QVERIFY(editor->saveData());
    // session still refers to the object taken from the node before the steps, so saving has to
    // write into that session rather than put another in its place.
    const TokenResponsePairs saved = module == "rlogin"
        ? session->rloginSettings().tokenResponsePairs()
        : session->telnetSettings().tokenResponsePairs();
    QStringList savedRows;
    for (const TokenResponsePair &pair : saved)
        savedRows << pair.first + '>' + pair.second;
    // Compared with the same text as the table, so blank tokens and duplicates must come through
    // the save unchanged.
    QCOMPARE(savedRows.join('|'), rows);
}

void tst_TokenResponseTable::dialogWritesOnlyOnOk()
{
    QString token = "t", response = "r";
    {
        // The dialog writes its result straight into the two strings, so they have to outlive it.
        // The inner block destroys the cancelled dialog before they are compared, which covers its
        // destructor too.
        TokenEditDialog dialog(token, response);
        QCOMPARE(dialog.findChild<QLineEdit *>("txtToken")->text(), QStringLiteral("t"));
        dialog.findChild<QLineEdit *>("txtToken")->setText("changed");
        dialog.findChild<QPushButton *>("btnCancel")->click();
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
    }
    QCOMPARE(token, QStringLiteral("t"));
    TokenEditDialog dialog(token, response);
    // The blanks around the token are expected back untrimmed.
    dialog.findChild<QLineEdit *>("txtToken")->setText(" t2 ");
    dialog.findChild<QLineEdit *>("txtResponse")->setText("r2");
    dialog.findChild<QPushButton *>("btnOk")->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(token, QStringLiteral(" t2 "));
    QCOMPARE(response, QStringLiteral("r2"));
}

QTEST_MAIN(tst_TokenResponseTable)
#include "tst_tokenresponsetable.moc"
