/*
 * Runs the built Quillet binary as a child process on a private X display, works its dialogs with
 * synthetic keystrokes and compares the bytes on standard output and the exit code. initTestCase()
 * has to bring up the display first, since every test function reads its name from m_xvfb.
 * answer(), rememberedThroughTheClient() and loginWithoutUserName() go through drive(), which
 * gives a result only for a process that ended normally. noPromptShowsNothing() and noCoreDumps()
 * manage their own process, because one expects no window and the other inspects the process while
 * its window is open.
 */
#include "tests/support/xvfbserver.h"
#include "xdriver.h"

#include "platform/dataprotection.h"
#include "tests/support/otheruser.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <pwd.h>
#include <unistd.h>
#include <optional>

// The Quillet program under a private Xvfb, driven as a user would with xdotool:
// prompt -> what reaches standard output and the exit code.
class TestQuilletProcess : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void answer_data();
    void answer();
    void noPromptShowsNothing();
    void rememberedThroughTheClient();
    void noCoreDumps();
    void loginWithoutUserName();

private:
    // drive() fills all three fields at once after a normal exit, so the -1 never reaches a
    // comparison; a crash or a timeout gives no Outcome at all.
    struct Outcome {
        QByteArray output;
        QByteArray errors;
        int exitCode = -1;
    };
    // Starts program with arguments, waits for the window titled title, performs steps
    // on it ("type TEXT", "key KEYS", "close") and waits for the end.
    std::optional<Outcome> drive(const QString &program, const QStringList &arguments,
        const QString &title, const QStringList &steps);

    // Null until initTestCase() has found xdotool.
    std::unique_ptr<XvfbServer> m_xvfb;
    // Serves as XDG_CONFIG_HOME for the programs that drive() starts, which keeps the real user's
    // settings out of the tests; the folder is deleted with this object.
    QTemporaryDir m_config;
};

namespace
{

QString quillet()
{
    return QStringLiteral(CORVANE_BIN_DIR "/Quillet");
}

} // namespace

void TestQuilletProcess::initTestCase()
{
    // A skip here makes Qt Test pass over all the test functions, which is why they use m_xvfb
    // without checking it.
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        QSKIP("xdotool is not installed");
    m_xvfb = std::make_unique<XvfbServer>();
    if (!m_xvfb->start())
        QSKIP("Xvfb is not available");
    QVERIFY(m_config.isValid());
    // A missing Quillet binary fails the suite, while a missing xdotool or Xvfb only skips it.
    QVERIFY(QFile::exists(quillet()));
}

void TestQuilletProcess::cleanupTestCase()
{
    // Qt Test calls this after a skipped initTestCase() too; reset() on a null pointer does
    // nothing.
    m_xvfb.reset();
}

// Gives nullopt when the program does not start, shows no matching window, does not end in time or
// crashes. A step that fails is only warned about, so the caller then sees either a timeout or an
// unexpected result.
std::optional<TestQuilletProcess::Outcome> TestQuilletProcess::drive(const QString &program,
    const QStringList &arguments, const QString &title, const QStringList &steps)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_xvfb->display());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config.path());
    // An inherited platform such as "offscreen" would keep the window off the X display, where
    // xdotool could not find it. The next variable is dropped likewise, so that the caller's value
    // does not reach the child.
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.remove(QStringLiteral("HALVERN_PASSWORDS"));
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForStarted(10000))
        return std::nullopt;

    const QString display = m_xvfb->display();
    const QString window = XDriver::waitForWindow(display, title);
    if (window.isEmpty()) {
        // Waiting after the kill reaps the child and collects the rest of its standard error for
        // the warning.
        process.kill();
        process.waitForFinished();
        qWarning(
            "no window \"%s\": %s", qPrintable(title), process.readAllStandardError().constData());
        return std::nullopt;
    }
    // The type and key steps name no window, so their keystrokes go to whichever one has the
    // focus; --sync waits until the focus has really moved.
    bool done = XDriver::xdotool(
        display, { QStringLiteral("windowfocus"), QStringLiteral("--sync"), window });
    for (const QString &step : steps) {
        // Only the first space separates verb and text: "type pw 1" gives "type" and "pw 1", so
        // typed text may contain spaces. For "key" the rest is split again, and "shift+Tab space"
        // becomes two key presses in that order. Once a step has failed, done stays false and the
        // later ones are not sent.
        const QString verb = step.section(QLatin1Char(' '), 0, 0);
        const QString rest = step.section(QLatin1Char(' '), 1);
        if (verb == QLatin1String("type"))
            done = done
                && XDriver::xdotool(display,
                    { QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"),
                        rest });
        else if (verb == QLatin1String("key"))
            done = done
                && XDriver::xdotool(display,
                    QStringList {
                        QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("50") }
                        + rest.split(QLatin1Char(' ')));
        else if (verb == QLatin1String("close"))
            done = done && XDriver::closeWindow(display, window);
    }
    if (!done)
        qWarning("a step failed: %s", qPrintable(steps.join(QLatin1String("; "))));
    // Bounds a dialog that stayed open, for example because a keystroke did not close it.
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished();
        return std::nullopt;
    }
    // After a crash the exit code means nothing, so it must not be compared.
    if (process.exitStatus() != QProcess::NormalExit)
        return std::nullopt;
    return Outcome { process.readAllStandardOutput(), process.readAllStandardError(),
        process.exitCode() };
}

void TestQuilletProcess::answer_data()
{
    // Each row below has to stream its values in the order of these columns and with exactly these
    // types.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<int>("exitCode");

    // The expected outputs below have no line end, and the comparison is of exact bytes, so a
    // newline printed after the answer would fail the row.
    const QStringList password { "alice@example.org's password: " };
    const QString passwordTitle = QStringLiteral("Password - Quillet");
    QTest::newRow("password, accepted")
        << password << passwordTitle << QStringList { "type pw 1", "key Return" }
        << QByteArray("pw 1") << 0;
    // shift+Tab moves the focus backwards from the password field and space presses the button
    // found there. Text was typed first in this row and the next two, so the empty output shows
    // that a cancelled password is not printed.
    QTest::newRow("password, cancelled")
        << password << passwordTitle << QStringList { "type pw", "key shift+Tab space" }
        << QByteArray() << 1;
    QTest::newRow("password, Escape")
        << password << passwordTitle << QStringList { "type pw", "key Escape" } << QByteArray()
        << 1;
    QTest::newRow("password, close button")
        << password << passwordTitle << QStringList { "type pw", "close" } << QByteArray() << 1;
    // "login as: " on its own opens a window titled "Login - Quillet", so finding the password
    // title shows which argument was used.
    QTest::newRow("prompt over several arguments, the first counts")
        << QStringList { "bob@h's password: ", "login as: " } << passwordTitle
        << QStringList { "type x", "key Return" } << QByteArray("x") << 0;

    // Here the answer is in the output and not in the exit code: a refusal prints "no" and still
    // exits with 0, whereas a cancelled password or question prints nothing and exits with 1.
    const QStringList storeKey { "Store key ssh-ed25519 AAAA for host example.org?" };
    const QString storeTitle = QStringLiteral("Store Host Key - Quillet");
    QTest::newRow("store key, accepted")
        << storeKey << storeTitle << QStringList { "key Return" } << QByteArray("save") << 0;
    QTest::newRow("store key, Escape")
        << storeKey << storeTitle << QStringList { "key Escape" } << QByteArray("no") << 0;
    QTest::newRow("store key, close button")
        << storeKey << storeTitle << QStringList { "close" } << QByteArray("no") << 0;

    const QStringList question { "Verification code: " };
    const QString questionTitle = QStringLiteral("Answer Question - Quillet");
    QTest::newRow("question, accepted")
        << question << questionTitle << QStringList { "type 123456", "key Return" }
        << QByteArray("123456") << 0;
    QTest::newRow("question, Escape")
        << question << questionTitle << QStringList { "key Escape" } << QByteArray() << 1;
    QTest::newRow("question, close button")
        << question << questionTitle << QStringList { "close" } << QByteArray() << 1;
    // An option of the toolkit is still only a prompt.
    QTest::newRow("prompt that looks like an option")
        << QStringList { "-reverse" } << questionTitle << QStringList { "type r", "key Return" }
        << QByteArray("r") << 0;
}

void TestQuilletProcess::answer()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, title);
    QFETCH(QStringList, steps);
    QFETCH(QByteArray, output);
    QFETCH(int, exitCode);

    const std::optional<Outcome> outcome = drive(quillet(), arguments, title, steps);
    // Dereferencing an empty optional is undefined, so this check has to precede the comparisons.
    QVERIFY(outcome);
    QCOMPARE(outcome->output, output);
    QCOMPARE(outcome->exitCode, exitCode);
}

// drive() is of no use here, as it would wait for a window and report its absence as a failure.
void TestQuilletProcess::noPromptShowsNothing()
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_xvfb->display());
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    process.setProcessEnvironment(environment);
    process.start(quillet(), {});
    // Nobody answers a dialog in this test, so if one opened, the process would still be running
    // after 20 seconds and this would fail.
    QVERIFY(process.waitForFinished(20000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 1);
    QCOMPARE(process.readAllStandardOutput(), QByteArray());
}

// Through the client's double: the password is answered, and the map holds its
// protected form, which the user's key opens.
void TestQuilletProcess::rememberedThroughTheClient()
{
    // The process id keeps runs that overlap from using the same segment name.
    const QString segment
        = QStringLiteral("corvane-quillet-run-%1").arg(QCoreApplication::applicationPid());
    // The window belongs to Quillet, although the process started is the double. Tab leaves the
    // password field, space toggles the control it lands on, and Return accepts the dialog.
    const std::optional<Outcome> outcome = drive(
        QStringLiteral(CORVANE_TEST_BIN_DIR "/fake-nimbral"),
        { QStringLiteral("run"), segment, quillet(), QStringLiteral("carol@server's password: ") },
        QStringLiteral("Password - Quillet"), { "type s3cret", "key Tab space Return" });
    QVERIFY(outcome);
    QCOMPARE(outcome->output, QByteArray("s3cret"));
    QCOMPARE(outcome->exitCode, 0);
    // The double's dump follows whatever Quillet said on standard error.
    const QByteArray prefix = "server carol\t";
    // The leading newline makes the entry count only at the start of a line; an entry at the very
    // start of the text has no newline before it and is covered by startsWith() below.
    const qsizetype at = outcome->errors.indexOf("\n" + prefix);
    QVERIFY2(at >= 0 || outcome->errors.startsWith(prefix), outcome->errors.constData());
    // The prefix is 13 bytes long. For "warn\nserver carol\tQUJD\n" the newline is at 4, so the
    // text is taken from 4 + 1 + 13 = 18 and trimmed to "QUJD"; without a preceding line it is
    // taken from 13.
    const QByteArray text
        = outcome->errors.mid(at < 0 ? prefix.size() : at + 1 + prefix.size()).trimmed();
    QByteArray clear;
    QString description;
    // drive() changed only the child's environment. This process needs the same configuration
    // folder before it calls unprotectData().
    qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
    QVERIFY(unprotectData(QByteArray::fromBase64(text), &clear, &description));
    QCOMPARE(clear, QByteArray("s3cret"));
}

// Quillet holds passwords and has no crash reporter: it leaves no core file, which shows
// as its /proc files belonging to root rather than to the user who runs it.
void TestQuilletProcess::noCoreDumps()
{
    // Another user is essential: for a Quillet run by root, the /proc files would belong to root
    // whether or not core dumps were off.
    const QString user = QStringLiteral("nobody");
    QString why;
    if (!TestSupport::canRunAsUser(user, &why))
        QSKIP(qPrintable(why));
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_xvfb->display());
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral("runuser"),
        { QStringLiteral("-u"), user, QStringLiteral("--"), quillet(),
            QStringLiteral("login as: ") });
    QVERIFY(process.waitForStarted(10000));
    const QString window
        = XDriver::waitForWindow(m_xvfb->display(), QStringLiteral("Login - Quillet"));
    QVERIFY2(!window.isEmpty(), process.readAllStandardError().constData());
    QByteArray pid;
    // The process started here is runuser, so Quillet's own process id is asked of its window.
    QVERIFY(XDriver::xdotool(m_xvfb->display(), { QStringLiteral("getwindowpid"), window }, &pid));
    const QString proc = QStringLiteral("/proc/%1/").arg(QString::fromLatin1(pid.trimmed()));
    QFile status(proc + QStringLiteral("status"));
    QVERIFY(status.open(QIODevice::ReadOnly));
    // Proves that the process examined really runs as the other user, so that root as the owner
    // below cannot come from its user id. The tabs around the number make it match whole: 655 is
    // not found in 65534.
    QVERIFY(status.readAll().contains(
        QStringLiteral("\nUid:\t%1\t").arg(TestSupport::userId(user)).toLatin1()));
    // Reads only the owner of the file, not its contents.
    QCOMPARE(QFileInfo(proc + QStringLiteral("environ")).ownerId(), 0u);

    // Escape ends the prompt, so that no Quillet is left running on the display.
    QVERIFY(XDriver::xdotool(
        m_xvfb->display(), { QStringLiteral("windowfocus"), QStringLiteral("--sync"), window }));
    QVERIFY(
        XDriver::xdotool(m_xvfb->display(), { QStringLiteral("key"), QStringLiteral("Escape") }));
    QVERIFY(process.waitForFinished(20000));
    // runuser passes on the exit code of its command, so this is Quillet's 1 for a cancelled
    // prompt.
    QCOMPARE(process.exitCode(), 1);
}

// A user that the system cannot name: the login field opens empty, and "Continue" is
// enabled until the field first changes, so Return accepts the empty name.
void TestQuilletProcess::loginWithoutUserName()
{
    // Only root may switch to an arbitrary user id.
    if (geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        QSKIP("needs root and setpriv (util-linux) to run as a user without a name");
    // With process id 12345 the search starts at 61345 and moves up past each id that has a passwd
    // entry.
    uid_t unnamed = 61000 + uid_t(QCoreApplication::applicationPid() % 1000);
    while (getpwuid(unnamed))
        ++unnamed;
    const QString id = QString::number(unnamed);
    // setpriv insists on a choice about supplementary groups when it changes the group id, hence
    // --clear-groups. It then replaces itself with Quillet, so drive() sees Quillet's own exit
    // code.
    const std::optional<Outcome> outcome = drive(QStringLiteral("setpriv"),
        { QStringLiteral("--reuid=") + id, QStringLiteral("--regid=") + id,
            QStringLiteral("--clear-groups"), QStringLiteral("--"), quillet(),
            QStringLiteral("login as: ") },
        QStringLiteral("Login - Quillet"), { QStringLiteral("key Return") });
    QVERIFY(outcome);
    QCOMPARE(outcome->output, QByteArray());
    // Only the exit code tells an accepted empty name from a cancelled prompt, as both print
    // nothing.
    QCOMPARE(outcome->exitCode, 0);
}

// The test opens no window itself, so it needs no display of its own before Xvfb is up.
QTEST_GUILESS_MAIN(TestQuilletProcess)
#include "tst_quilletprocess.moc"
