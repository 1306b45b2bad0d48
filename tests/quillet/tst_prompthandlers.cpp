/*
 * Runs Halvern::quilletMain() inside the test process and compares the bytes it writes to standard
 * output and its exit code. run() diverts the output descriptor to a temporary file, while a timer
 * waits for the modal dialog and passes it to act(). act() plays the row's scripted steps, the
 * last of which has to end the dialog so that quilletMain() can return. The descriptor and message
 * handler are restored before the results are compared.
 */
#include "prompthandlers.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <unistd.h>

namespace
{

// What the user does, one step each: "type FIELD TEXT", "insert FIELD TEXT" (for what
// QTest cannot type), "check BOX", "click TEXT", "escape", "close", and the checks
// "title TEXT" and "plain LABEL" (the label shows its text as it stands).
void act(QWidget *dialog, const QStringList &steps)
{
    for (const QString &step : steps) {
        const QString verb = step.section(QLatin1Char(' '), 0, 0);
        const QString object = step.section(QLatin1Char(' '), 1, 1);
        if (verb == QLatin1String("type")) {
            auto *field = dialog->findChild<QLineEdit *>(object);
            QVERIFY2(field, qPrintable(object));
            // Takes everything after the second blank, so further blanks belong to the text. "type
            // txtUserName  bob " has two blanks after the field name and types " bob " with one
            // blank at each end.
            QTest::keyClicks(field, step.section(QLatin1Char(' '), 2));
        } else if (verb == QLatin1String("insert")) {
            auto *field = dialog->findChild<QLineEdit *>(object);
            QVERIFY2(field, qPrintable(object));
            field->insert(step.section(QLatin1Char(' '), 2));
        } else if (verb == QLatin1String("check")) {
            auto *box = dialog->findChild<QCheckBox *>(object);
            QVERIFY2(box, qPrintable(object));
            QTest::mouseClick(box, Qt::LeftButton);
        } else if (verb == QLatin1String("click")) {
            // A button text may itself contain blanks, so it is cut from the first blank onwards:
            // "click Keep Logging" gives "Keep Logging", where object would hold only "Keep".
            const QString text = step.section(QLatin1Char(' '), 1);
            QAbstractButton *target = nullptr;
            // Searches all buttons below the widget and not a named box, so the same step also
            // works for a message box. Mnemonic ampersands are ignored.
            for (auto *candidate : dialog->findChildren<QAbstractButton *>()) {
                if (candidate->text().remove(QLatin1Char('&')) == text)
                    target = candidate;
            }
            QVERIFY2(target, qPrintable(text));
            QTest::mouseClick(target, Qt::LeftButton);
        } else if (verb == QLatin1String("title")) {
            QCOMPARE(dialog->windowTitle(), step.section(QLatin1Char(' '), 1));
        } else if (verb == QLatin1String("plain")) {
            auto *label = dialog->findChild<QLabel *>(object);
            QVERIFY2(label, qPrintable(object));
            QCOMPARE(label->textFormat(), Qt::PlainText);
        } else if (verb == QLatin1String("escape")) {
            QTest::keyClick(dialog, Qt::Key_Escape);
        } else if (verb == QLatin1String("close")) {
            dialog->close();
        } else {
            // An unknown verb fails the test and shows the whole step, so a typing error in a row
            // does not pass unnoticed.
            QFAIL(qPrintable(step));
        }
    }
}

} // namespace

// Each handler run in this process, offscreen: prompt -> what reaches standard output and
// the exit code, for accepting, cancelling, Escape and closing.
class TestPromptHandlers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void answer_data();
    void answer();
    void noPromptIsCode1();

private:
    // Runs the program's main on arguments with standard output caught in a file.
    QByteArray run(const QStringList &arguments, const QStringList &steps, int *exitCode);
};

void TestPromptHandlers::initTestCase()
{
    QApplication::setApplicationName(QStringLiteral("Quillet"));
    // Removed from the inherited environment before any handler runs, so the password rows do not
    // depend on the shell that starts the tests.
    unsetenv("HALVERN_PASSWORDS");
}

QByteArray TestPromptHandlers::run(
    const QStringList &arguments, const QStringList &steps, int *exitCode)
{
    // A real file is needed because dup2() works on descriptors; it catches output whichever
    // library writes it.
    QTemporaryFile output;
    if (!output.open())
        return "cannot open the output file";
    bool acted = false;
    QTimer poll;
    poll.setInterval(10);
    // quilletMain() blocks while its dialog is open, so the steps must come from a timer that
    // fires in the dialog's event loop. Ticks before a modal widget is visible do nothing.
    connect(&poll, &QTimer::timeout, this, [&] {
        QWidget *shown = QApplication::activeModalWidget();
        if (!shown || acted || !shown->isVisible())
            return;
        // Set before the steps start, because they can process events and let the timer fire
        // again; the script must run only once.
        acted = true;
        act(shown, steps);
    });
    poll.start();

    // Messages go to standard error while standard output is the answer's.
    const QtMessageHandler previous
        = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &message) {
              fprintf(stderr, "%s\n", qPrintable(message));
          });
    // Empties the buffer while the descriptor still points to the old target. Text the test wrote
    // earlier would otherwise be flushed into the file and counted as part of the answer.
    fflush(stdout);
    // Keeps a second descriptor for the real standard output, which is the only way back once
    // dup2() has replaced it.
    const int saved = dup(STDOUT_FILENO);
    dup2(output.handle(), STDOUT_FILENO);
    *exitCode = Halvern::quilletMain(arguments);
    // Only bytes that reached the descriptor before this point are in the file. Later test
    // messages go to the real output again.
    dup2(saved, STDOUT_FILENO);
    close(saved);
    qInstallMessageHandler(previous);
    poll.stop();

    // Opened anew by name so that reading begins at the first byte; the descriptor used for
    // writing has its position at the end. The temporary file exists until output goes out of
    // scope.
    QFile written(output.fileName());
    if (!written.open(QIODevice::ReadOnly))
        return "cannot read the output file";
    return written.readAll();
}

void TestPromptHandlers::answer_data()
{
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<int>("exitCode");

    const QString login = QStringLiteral("login as: ");
    // Typing replaces the selected account name, and the blanks on both sides of "bob" must
    // survive into the output.
    QTest::newRow("login, typed over the offered name")
        << login
        << QStringList { "title Login - Quillet", "type txtUserName  bob ", "click Continue" }
        << QByteArray(" bob ") << 0;
    // Cancelling a request for text writes nothing and gives code 1, as do Escape and closing the
    // window.
    QTest::newRow("login, cancelled")
        << login << QStringList { "click Cancel" } << QByteArray() << 1;
    QTest::newRow("login, Escape") << login << QStringList { "escape" } << QByteArray() << 1;
    QTest::newRow("login, closed") << login << QStringList { "close" } << QByteArray() << 1;

    const QString passphrase = QStringLiteral("Passphrase for key \"k\": ");
    QTest::newRow("passphrase") << passphrase
                                << QStringList { "type txtPassphrase pass phrase",
                                       "click Continue" }
                                << QByteArray("pass phrase") << 0;
    // An accepted empty answer also writes nothing, so only code 0 tells it apart from a cancelled
    // one.
    QTest::newRow("passphrase, empty, accepted at once")
        << passphrase << QStringList { "click Continue" } << QByteArray() << 0;
    QTest::newRow("passphrase, cancelled")
        << passphrase << QStringList { "type txtPassphrase x", "click Cancel" } << QByteArray()
        << 1;

    const QString password = QStringLiteral("alice@example.org's password: ");
    // In the expected bytes, c3 a4 is the UTF-8 form of ä and c3 b6 that of ö. The letters after
    // the escapes are not hex digits, so each escape ends where it should.
    QTest::newRow("password, UTF-8, blanks kept")
        << password << QStringList { "insert txtPassword  pässwörd ", "click Continue" }
        << QByteArray(" p\xc3\xa4ssw\xc3\xb6rd ") << 0;
    QTest::newRow("password, remembered without a map")
        << password << QStringList { "type txtPassword pw", "check chkSave", "click Continue" }
        << QByteArray("pw") << 0;
    QTest::newRow("password, Escape")
        << password << QStringList { "type txtPassword pw", "escape" } << QByteArray() << 1;
    QTest::newRow("password, closed") << password << QStringList { "close" } << QByteArray() << 1;

    const QString warning = QStringLiteral("Warning: your password will expire in 2 days");
    // The warning only informs, so OK and Escape both give code 0 and no output. "qt_msgbox_label"
    // is the object name QMessageBox gives its text label.
    QTest::newRow("expiry warning, OK")
        << warning << QStringList { "title Quillet", "plain qt_msgbox_label", "click OK" }
        << QByteArray() << 0;
    QTest::newRow("expiry warning, Escape")
        << warning << QStringList { "escape" } << QByteArray() << 0;

    for (const char *kind : { "Store", "Update" }) {
        const QString prompt
            = QStringLiteral("%1 key ssh-rsa AAAA for host h?").arg(QLatin1String(kind));
        // Remembering is on at the start, so Accept alone answers "save". In the next row one
        // click on the box clears it, and the answer becomes "yes".
        QTest::addRow("%s key, accepted, remembered", kind)
            << prompt << QStringList { "click Accept" } << QByteArray("save") << 0;
        QTest::addRow("%s key, accepted once", kind)
            << prompt << QStringList { "check chkSave", "click Accept" } << QByteArray("yes") << 0;
        // Refusing is an answer here and not a failure: "no" is written with code 0, also for
        // Escape and closing.
        QTest::addRow("%s key, declined", kind)
            << prompt << QStringList { "click Decline" } << QByteArray("no") << 0;
        QTest::addRow("%s key, Escape", kind)
            << prompt << QStringList { "escape" } << QByteArray("no") << 0;
        QTest::addRow("%s key, closed", kind)
            << prompt << QStringList { "close" } << QByteArray("no") << 0;
    }

    const QString algorithm = QStringLiteral("Use algorithm arcfour for cipher?");
    QTest::newRow("algorithm, accepted")
        << algorithm << QStringList { "click Accept" } << QByteArray("yes") << 0;
    QTest::newRow("algorithm, declined")
        << algorithm << QStringList { "click Decline" } << QByteArray("no") << 0;
    QTest::newRow("algorithm, closed")
        << algorithm << QStringList { "close" } << QByteArray("no") << 0;

    const QString log = QStringLiteral("Append to log /tmp/x.log?");
    // With the overwrite box left unchecked, keeping the log means "append"; the next row checks
    // it and expects "overwrite".
    QTest::newRow("log, append") << log << QStringList { "click Keep Logging" }
                                 << QByteArray("append") << 0;
    QTest::newRow("log, overwrite")
        << log << QStringList { "check chkOverwrite", "click Keep Logging" }
        << QByteArray("overwrite") << 0;
    QTest::newRow("log, declined")
        << log << QStringList { "click Don't Log" } << QByteArray("no") << 0;
    QTest::newRow("log, Escape") << log << QStringList { "escape" } << QByteArray("no") << 0;

    const QString question = QStringLiteral("Verification code: ");
    QTest::newRow("question") << question << QStringList { "type txtResult 123 456", "click OK" }
                              << QByteArray("123 456") << 0;
    QTest::newRow("question, empty answer")
        << question << QStringList { "click OK" } << QByteArray() << 0;
    QTest::newRow("question, cancelled")
        << question << QStringList { "type txtResult 1", "click Cancel" } << QByteArray() << 1;
}

void TestPromptHandlers::answer()
{
    QFETCH(QString, prompt);
    QFETCH(QStringList, steps);
    QFETCH(QByteArray, written);
    QFETCH(int, exitCode);

    // Starts at a value no row expects, so a run that returns before calling quilletMain() cannot
    // pass the code comparison.
    int code = -1;
    // The list mirrors a command line: program name, then prompt. The extra third argument must
    // have no effect on the result.
    const QByteArray output
        = run({ QStringLiteral("Quillet"), prompt, QStringLiteral("ignored") }, steps, &code);
    QCOMPARE(output, written);
    QCOMPARE(code, exitCode);
}

void TestPromptHandlers::noPromptIsCode1()
{
    int code = -1;
    // With only the program name there is no prompt to answer, so no steps are supplied and the
    // output must stay empty.
    QCOMPARE(run({ QStringLiteral("Quillet") }, {}, &code), QByteArray());
    QCOMPARE(code, 1);
    // Confirms that no modal dialog is left open after the call.
    QVERIFY(!QApplication::activeModalWidget());
}

QTEST_MAIN(TestPromptHandlers)
#include "tst_prompthandlers.moc"
