// ime as a process: each start-up failure with its message and exit code, the end on
// mouse button 3, and the end when the display goes away.

#include "imerig.h"

#include <QHostInfo>
#include <QTest>

#include <X11/Xlib.h>

#include <unistd.h>

// Start-up failures go through run(), which expects ime to end by itself and compares its output
// byte for byte. The other tests start ime in a rig, wait until it serves, and then cause its end
// from outside.
class TestImeStartup : public QObject
{
    Q_OBJECT

private slots:
    void noDisplay_data();
    void noDisplay();
    void noExtension();
    void otherTransports_data();
    void otherTransports();
    void buttonThreeEndsIt();
    void displayGoneEndsIt();

private:
    struct Run {
        // Stays -1 for a crash or a hang, a value no normal exit can give, so neither passes for
        // an expected code.
        int exitCode = -1;
        QByteArray standardError;
    };
    Run run(const QStringList &arguments, const QProcessEnvironment &env);
};

TestImeStartup::Run TestImeStartup::run(const QStringList &arguments,
                                        const QProcessEnvironment &env)
{
    QProcess ime;
    ime.setProcessEnvironment(env);
    ime.start(QStringLiteral(CORVANE_BIN_DIR "/ime"), arguments);
    // An ime that starts up where it should fail would run on; after twenty seconds it is killed
    // and the empty result fails the comparison.
    if (!ime.waitForFinished(20000)) {
        ime.kill();
        ime.waitForFinished();
        return {};
    }
    return { ime.exitStatus() == QProcess::NormalExit ? ime.exitCode() : -1,
             ime.readAllStandardError() };
}

static QString hostName()
{
    // gethostname() gets one byte less than the array holds, so the last zero byte remains even if
    // the name is cut off.
    char name[65] = {};
    ::gethostname(name, sizeof name - 1);
    return QString::fromLocal8Bit(name);
}

void TestImeStartup::noDisplay_data()
{
    QTest::addColumn<QString>("displayVariable");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("message");

    // No server answers on a socket path that does not exist.
    QTest::newRow("-display") << QString() << QStringList { "-display", "/nonexistent/x:0" }
                              << QByteArray("Can't Open Display: /nonexistent/x:0\n");
    QTest::newRow("DISPLAY") << QStringLiteral("/nonexistent/y:0") << QStringList {}
                             << QByteArray("Can't Open Display: /nonexistent/y:0\n");
    // With no display named anywhere, the message ends in an empty name and still has its newline.
    QTest::newRow("neither") << QString() << QStringList {} << QByteArray("Can't Open Display: \n");
}

void TestImeStartup::noDisplay()
{
    QFETCH(QString, displayVariable);
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, message);
    // The rig is not started; it only supplies the environment, so this test needs no X server.
    ImeRig rig;
    QProcessEnvironment env = rig.environment();
    // The variable of the test run would otherwise be inherited, and the rows that expect none
    // could reach a real display.
    env.remove(QStringLiteral("DISPLAY"));
    if (!displayVariable.isEmpty())
        env.insert(QStringLiteral("DISPLAY"), displayVariable);
    const Run result = run(arguments, env);
    QCOMPARE(result.standardError, message);
    QCOMPARE(result.exitCode, 1);
}

void TestImeStartup::noExtension()
{
    // Xvfb itself has no WinIME.
    XvfbServer xvfb;
    if (!xvfb.start())
        QSKIP("Xvfb did not start");
    // Used for its environment only; ime connects to the plain Xvfb above.
    ImeRig rig;
    QProcessEnvironment env = rig.environment();
    env.insert(QStringLiteral("DISPLAY"), xvfb.display());
    const Run result = run({}, env);
    QCOMPARE(result.standardError, QByteArray("No IME Extension\n"));
    QCOMPARE(result.exitCode, 1);
}

void TestImeStartup::otherTransports_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");

    const QString head = QStringLiteral("Can't Open Input Method Service:\n\tInput Method Name :");
    // The host name is part of the message: on a host called box the line ends in "tcp/box:9010".
    const QString tcp = QStringLiteral("\n\tTranport Address:tcp/%1:9010\n").arg(hostName());
    const QString local =
        QStringLiteral("\n\tTranport Address:local/%1:/tmp/.ximsock\n").arg(hostName());
    QTest::newRow("-tcp") << QStringList { "-tcp" } << head + "XIME" + tcp;
    QTest::newRow("-local") << QStringList { "-local" } << head + "XIME" + local;
    QTest::newRow("-local wins over -tcp") << QStringList { "-tcp", "-local" } << head + "XIME" + local;
    QTest::newRow("-name") << QStringList { "-name", "Other", "-tcp" } << head + "Other" + tcp;
}

void TestImeStartup::otherTransports()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    ImeRig rig;
    if (!rig.start())
        QSKIP(qPrintable(rig.error()));
    QProcessEnvironment env = rig.environment();
    env.insert(QStringLiteral("DISPLAY"), rig.standInDisplay());
    const Run result = run(arguments, env);
    QCOMPARE(QString::fromLocal8Bit(result.standardError), message);
    QCOMPARE(result.exitCode, 1);
}

namespace {

// Sends a synthetic button press to the window that owns the XIM server's selection.
bool pressButton(const QString &display, unsigned int button)
{
    Display *dpy = XOpenDisplay(display.toLocal8Bit().constData());
    if (!dpy)
        return false;
    // An XIM server owns the selection named after it, so the owner is ime's window; None means
    // that no server is there, and the result is false.
    const Window owner = XGetSelectionOwner(dpy, XInternAtom(dpy, "@server=XIME", False));
    bool sent = false;
    if (owner != None) {
        XEvent event {};
        event.xbutton.type = ButtonPress;
        event.xbutton.window = owner;
        event.xbutton.root = DefaultRootWindow(dpy);
        event.xbutton.button = button;
        event.xbutton.same_screen = True;
        // With this mask and no propagation the event goes only to clients that selected button
        // presses on that very window. A nonzero result means that it could be sent, not that
        // someone received it.
        sent = XSendEvent(dpy, owner, False, ButtonPressMask, &event) != 0;
        // Waits until the server has handled the request before the connection is closed.
        XSync(dpy, False);
    }
    XCloseDisplay(dpy);
    return sent;
}

} // namespace

void TestImeStartup::buttonThreeEndsIt()
{
    ImeRig rig;
    if (!rig.start())
        QSKIP(qPrintable(rig.error()));
    rig.startIme();
    QVERIFY2(rig.waitForImServer(), qPrintable(rig.error()));

    // Button 1 is the counter-check: without it, an ime that ended on any button would pass.
    QVERIFY(pressButton(rig.xvfbDisplay(), 1));
    // Still serving after button 1: a client gets its context.
    {
        // The inner block ends this client before button 3 is pressed, so ime's end is tested with
        // no client connected.
        XimClient client(rig, { QStringLiteral("nothing") });
        QVERIFY(!client.waitForLine("ready").isEmpty());
    }
    QCOMPARE(rig.ime().state(), QProcess::Running);

    QVERIFY(pressButton(rig.xvfbDisplay(), 3));
    QVERIFY(rig.ime().waitForFinished(10000));
    QCOMPARE(rig.ime().exitStatus(), QProcess::NormalExit);
    // A requested end gives 0, unlike the start-up failures and the lost display, which give 1.
    QCOMPARE(rig.ime().exitCode(), 0);
}

void TestImeStartup::displayGoneEndsIt()
{
    ImeRig rig;
    if (!rig.start())
        QSKIP(qPrintable(rig.error()));
    rig.startIme();
    QVERIFY2(rig.waitForImServer(), qPrintable(rig.error()));
    rig.stopStandIn();
    QVERIFY(rig.ime().waitForFinished(10000));
    QCOMPARE(rig.ime().exitCode(), 1);
}

QTEST_GUILESS_MAIN(TestImeStartup)
#include "tst_imestartup.moc"
