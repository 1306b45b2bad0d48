/*
 * Sends key presses with the xdotool program to wizard windows shown on a private Xvfb server, so
 * each key travels through the X server instead of being posted as a Qt event. main() starts the
 * server and sets the environment before it creates the QApplication, because Qt reads both
 * DISPLAY and the platform name while connecting. xvfbReady carries the outcome to initTestCase(),
 * which skips the tests if the server or xdotool is missing. The tests hand their keys to press()
 * and then wait on signals or the page shown, since a key arrives some time after xdotool has
 * exited.
 */
#include "testwizard.h"
#include "wizarddriver.h"

#include "common/applicationpaths.h"
#include "vellicor/store/useroptionsmediator.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

// Enter and Escape as real key presses on a real X display: Enter presses the
// button the current page made the default, Escape rejects without asking the page.
class tst_WizardKeys : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void keys_data();
    void keys();
    void enterMovesSessionWizard();
    void escapeWipesPassword();

private:
    bool press(QWidget *window, const char *key);
};

namespace
{

// Xvfb on a display it picks itself, started before the application connects.
struct Xvfb {
    // Stays -1 until fork() has run. The destructor signals only a pid above 0, because kill()
    // with 0 or -1 addresses whole groups of processes.
    pid_t pid = -1;

    bool start()
    {
        // Xvfb writes the number of the display it chose into this pipe. Neither end is
        // close-on-exec, so the write end survives execlp() under the same descriptor number.
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        // If fork() fails, the code below runs with pid -1: closing the write end makes read()
        // report end of file, the display stays empty and start() returns false.
        pid = fork();
        if (pid == 0) {
            close(fds[0]);
            const QByteArray fd = QByteArray::number(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.constData(), "-screen", "0", "1024x768x24",
                "-nolisten", "tcp", static_cast<char *>(nullptr));
            // Reached only if execlp() failed. _exit() ends the child without running the exit
            // handlers or flushing the buffers it inherited from the test program.
            _exit(127);
        }
        // The parent must drop its own write end, otherwise read() would block forever when Xvfb
        // dies without writing a number.
        close(fds[1]);
        char buffer[16] = {};
        size_t got = 0;
        // The number may come in pieces, such as "9" and then "9\n", so reading goes on until a
        // line end, end of file, an error or 15 bytes. The last byte of the buffer stays zero to
        // end the string.
        while (got < sizeof buffer - 1) {
            const ssize_t n = read(fds[0], buffer + got, sizeof buffer - 1 - got);
            if (n <= 0 || memchr(buffer, '\n', got + size_t(n))) {
                got += n > 0 ? size_t(n) : 0;
                break;
            }
            got += size_t(n);
        }
        close(fds[0]);
        const QByteArray display = QByteArray(buffer).trimmed();
        if (display.isEmpty())
            return false;
        qputenv("DISPLAY", ":" + display);
        return true;
    }

    ~Xvfb()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

bool xvfbReady = false;

} // namespace

void tst_WizardKeys::initTestCase()
{
    if (!xvfbReady)
        QSKIP("Xvfb could not be started");
    if (QStandardPaths::findExecutable("xdotool").isEmpty())
        QSKIP("xdotool is not installed");
}

// The key goes to whatever window has the focus, because xdotool gets no window argument; hence
// the wait until this window is active. True means only that the key was sent, so callers must
// still wait for its effect.
bool tst_WizardKeys::press(QWidget *window, const char *key)
{
    window->show();
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window, 5000))
        return false;
    QProcess xdotool;
    xdotool.start("xdotool", { "key", QLatin1String(key) });
    return xdotool.waitForFinished(10000) && xdotool.exitCode() == 0;
}

void tst_WizardKeys::keys_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("finish");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<bool>("next");
    QTest::addColumn<bool>("back");
    QTest::addColumn<QStringList>("log");
    // The dialog result expected, or -1 if the wizard must stay open.
    QTest::addColumn<int>("result");

    QTest::newRow("Enter: Finish before Next")
        << "Return" << true << true << true << true << QStringList { "first:finish" }
        << int(QDialog::Accepted);
    QTest::newRow("Enter: Next before Back")
        << "Return" << false << true << true << true << QStringList { "first:next" } << -1;
    QTest::newRow("Enter: Back before Cancel")
        << "Return" << false << true << false << true << QStringList { "first:back" } << -1;
    QTest::newRow("Enter: Cancel last") << "Return" << false << true << false << false
                                        << QStringList { "first:cancel" } << int(QDialog::Rejected);
    QTest::newRow("Escape rejects without the page")
        << "Escape" << false << true << true << true << QStringList {} << int(QDialog::Rejected);
}

void tst_WizardKeys::keys()
{
    QFETCH(QString, key);
    QFETCH(bool, finish);
    QFETCH(bool, cancel);
    QFETCH(bool, next);
    QFETCH(bool, back);
    QFETCH(QStringList, log);
    QFETCH(int, result);

    TestWizard wizard(true);
    wizard.setCurrentPage(0);
    wizard.testPage(0)->setStates(finish, cancel, next, back);
    // Drops what was logged while the page was set up, so that only calls caused by the key are
    // compared.
    wizard.log.clear();
    QSignalSpy finished(&wizard, &QDialog::finished);
    QVERIFY(press(&wizard, key.toLatin1().constData()));
    // Rejected is 0 and Accepted is 1, so 0 already counts as a closed dialog.
    if (result >= 0) {
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(0).toInt(), result);
    } else {
        QTRY_COMPARE(wizard.log.size(), log.size());
        QVERIFY(wizard.isVisible());
    }
    QCOMPARE(wizard.log, log);
}

void tst_WizardKeys::enterMovesSessionWizard()
{
    QTemporaryDir dir;
    UserOptionsMediator options(dir.filePath("Vellicor.uo"));
    SessionWizard wizard(&options, Session::create());
    WizardDriver driver(wizard);
    // Shown before the driver runs, because its typing steps fail on a field that is not visible.
    wizard.show();
    QCOMPARE(driver.run({ "name=Work", "type=XDMCP" }), QString());
    driver.widget<QLineEdit>("editName")->setFocus();
    QVERIFY(press(&wizard, "Return"));
    // Waits for the page change first, so that the second Return meets the default button of the
    // new page.
    QTRY_COMPARE(driver.currentIndex(), 4);
    // Broadcast is chosen: Enter now finishes.
    QSignalSpy accepted(&wizard, &QDialog::accepted);
    QVERIFY(press(&wizard, "Return"));
    QTRY_COMPARE(accepted.size(), 1);
}

void tst_WizardKeys::escapeWipesPassword()
{
    QTemporaryDir dir;
    // The configuration folder and the application directory both move into the temporary folder,
    // where an empty file named rexec is created.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath("config")));
    setApplicationDirectory(dir.path());
    {
        QFile rexec(dir.filePath("rexec"));
        QVERIFY(rexec.open(QIODevice::WriteOnly));
    }
    UserOptionsMediator options(dir.filePath("Vellicor.uo"));
    SessionWizard wizard(&options, Session::create());
    WizardDriver driver(wizard);
    wizard.show();
    QCOMPARE(driver.run(
                 { "name=W", "type=rexec", "next", "host=h", "next", "page=2", "password=secret" }),
        QString());
    QSignalSpy rejected(&wizard, &QDialog::rejected);
    QVERIFY(press(&wizard, "Escape"));
    QTRY_COMPARE(rejected.size(), 1);
    // The wizard lives on the stack, so its field can still be read after the dialog was rejected.
    QCOMPARE(driver.widget<QLineEdit>("editPassword")->text(), QString());
}

int main(int argc, char **argv)
{
    // Declared before the application, so it is destroyed after it and the server outlives Qt's
    // connection.
    Xvfb xvfb;
    xvfbReady = !QStandardPaths::findExecutable("Xvfb").isEmpty() && xvfb.start();
    if (xvfbReady)
        qputenv("QT_QPA_PLATFORM", "xcb");
    else
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    tst_WizardKeys test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_wizardkeys.moc"
