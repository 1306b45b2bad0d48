/*
 * Runs the program as child processes and judges them from outside: by exit code, instance socket,
 * standard error, saved file, memory map and visible windows. A fresh temporary home is made
 * before each test or data row; start() points the child's user folders into it and records the
 * process, and cleanup() ends what still runs before the home is removed. Tests that look at
 * windows use a virtual X server, the others the offscreen platform. Only sessionsOption() calls
 * the shell's code directly, without a child.
 */
#include "platform/knownfolders.h"
#include "tests/support/xvfbserver.h"
#include "vellicor/shell/programstart.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <optional>

// Vellicor started as real processes over temporary user folders.
class TestProgramStart : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void secondInstanceRaisesTheFirst();
    void copyElsewhereStartsOnItsOwn();
    void startAfterKill();
    void editExitCodes_data();
    void editExitCodes();
    void editRefusesFiles_data();
    void editRefusesFiles();
    void editSavesTheConnection();
    void sessionsOpensTheWizard();
    void firstWindowLoadsNoImagePlugin();
    void sessionsOption_data();
    void sessionsOption();

private:
    // The returned process belongs to m_processes and is deleted in cleanup(), so callers must not
    // delete it. An empty display selects the offscreen platform.
    QProcess *start(const QString &program, const QStringList &arguments = {},
                    const QString &display = {});
    QString sessionsFolder() const;
    QString placeConnection(const QString &folder, const QByteArray &content = {}) const;
    QString findWindow(const QString &display, const QString &name) const;
    std::optional<QByteArray> xdotool(const QString &display, const QStringList &arguments) const;
    QString socketOf(const QProcess *process) const;
    // CORVANE_BIN_DIR is a string literal supplied by the build, which the compiler joins with the
    // name that follows.
    static QString vellicor() { return QStringLiteral(CORVANE_BIN_DIR "/Vellicor"); }

    // The home of the current test. It must outlive the children, which keep their settings and
    // sockets in it.
    std::unique_ptr<QTemporaryDir> m_home;
    QList<QProcess *> m_processes;
};

void TestProgramStart::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    // The runtime folder is created here, whereas config and data are only named to the child in
    // start().
    QVERIFY(QDir(m_home->path()).mkpath(QStringLiteral("runtime")));
    // The XDG specification asks for a runtime folder that its owner alone can access, mode 0700.
    QFile::setPermissions(m_home->filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Runs after a failed check too, since QVERIFY merely returns from the test; children left at that
// point are ended here.
void TestProgramStart::cleanup()
{
    for (QProcess *process : std::as_const(m_processes)) {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            // Waiting for the end keeps a dying child from still using the home when it is removed
            // below.
            process->waitForFinished(5000);
        }
        delete process;
    }
    m_processes.clear();
    m_home.reset();
}

QProcess *TestProgramStart::start(const QString &program, const QStringList &arguments,
                                  const QString &display)
{
    auto *process = new QProcess;
    // Starts from the test's own environment, so that search paths and the like still reach the
    // child, and then replaces the entries that would lead to the real user's folders.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), m_home->path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home->filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home->filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home->filePath(QStringLiteral("runtime")));
    // With the offscreen platform a test needs no X server, but xdotool sees no window either;
    // tests that search for windows pass a display.
    if (display.isEmpty()) {
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    } else {
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("DISPLAY"), display);
    }
    // Turns on the shell's log messages: tests wait for lines on the child's standard error, or
    // check that one is absent.
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("corvane.shell=true"));
    process->setProcessEnvironment(environment);
    process->start(program, arguments);
    // Recorded before the caller can check anything, so a test that fails right after the start
    // still has its child ended.
    m_processes.append(process);
    return process;
}

// The file name carries the process id: for id 4321 it is runtime/corvane/4321.instance. QProcess
// reports id 0 once the process has ended, so this must be called while it runs.
QString TestProgramStart::socketOf(const QProcess *process) const
{
    return m_home->filePath(QStringLiteral("runtime/corvane/%1.instance").arg(process->processId()));
}

void TestProgramStart::secondInstanceRaisesTheFirst()
{
    QProcess *first = start(vellicor());
    // The socket file is the sign that the first instance can be found. Starting the second one
    // earlier would leave it open which of them comes first.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(socketOf(first)), 20000);
    QProcess *second = start(vellicor());
    QVERIFY(second->waitForFinished(20000));
    // Checked apart from the exit code, which means nothing after a crash.
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), 1);
    QByteArray log;
    // Reading takes the output out of the buffer, and the line may arrive in pieces, so the pieces
    // are gathered in log until it is complete.
    QTRY_VERIFY_WITH_TIMEOUT(
        (log += first->readAllStandardError()).contains("Raised the main window"), 10000);
    QCOMPARE(first->state(), QProcess::Running);
}

void TestProgramStart::copyElsewhereStartsOnItsOwn()
{
    // The copy runs with the same home and runtime folder as the first instance; what differs is
    // the path of the program.
    const QString copy = m_home->filePath(QStringLiteral("Vellicor"));
    QVERIFY(QFile::copy(vellicor(), copy));
    QProcess *first = start(vellicor());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(socketOf(first)), 20000);
    QProcess *other = start(copy);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(socketOf(other)), 20000);
    QCOMPARE(other->state(), QProcess::Running);
    QVERIFY(!first->readAllStandardError().contains("Raised the main window"));
}

void TestProgramStart::startAfterKill()
{
    QProcess *first = start(vellicor());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(socketOf(first)), 20000);
    // The name is kept from before the kill, as socketOf() could not work it out afterwards.
    const QString stale = socketOf(first);
    // SIGKILL gives the process no chance to tidy up. The check below makes sure that its socket
    // file did stay behind, because without it the next start would meet nothing stale.
    first->kill();
    QVERIFY(first->waitForFinished(10000));
    QVERIFY(QFile::exists(stale));
    QProcess *next = start(vellicor());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(socketOf(next)), 20000);
    QCOMPARE(next->state(), QProcess::Running);
}

void TestProgramStart::editExitCodes_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("withRunningInstance");

    QTest::newRow("no file after --edit") << QStringList{"--edit"} << false;
    QTest::newRow("missing file") << QStringList{"--edit", "/nonexistent/x.cvne"} << false;
    QTest::newRow("missing file, another instance runs")
        << QStringList{"--edit", "/nonexistent/x.cvne"} << true;
    // Here --edit is not the first argument and no file follows it. The start is still expected to
    // end with 255 and to leave the running instance alone.
    QTest::newRow("--edit after other arguments") << QStringList{"--sessions", "--edit"} << true;
}

void TestProgramStart::editExitCodes()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, withRunningInstance);

    QProcess *first = nullptr;
    if (withRunningInstance) {
        first = start(vellicor());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(socketOf(first)), 20000);
    }
    QProcess *editor = start(vellicor(), arguments);
    QVERIFY(editor->waitForFinished(20000));
    // Exit codes keep eight bits, so both -1 and 255 arrive as 255. That differs from the 1 with
    // which a second instance ends after raising the first.
    QCOMPARE(editor->exitCode(), 255);
    // Edit mode never looks for a running instance.
    if (first)
        QVERIFY(!first->readAllStandardError().contains("Raised the main window"));
}

// Sets the variable in the test process itself, where it stays after the call. It is set again at
// each call because the home changes from test to test.
QString TestProgramStart::sessionsFolder() const
{
    // The child's user folders follow XDG_CONFIG_HOME; ask our own lookup for the same.
    qputenv("XDG_CONFIG_HOME", m_home->filePath(QStringLiteral("config")).toLocal8Bit());
    return userDataPath(QStringLiteral("Sessions"));
}

// Puts the SSH fixture (or content) into folder as "s.cvne"; returns its path.
QString TestProgramStart::placeConnection(const QString &folder, const QByteArray &content) const
{
    // mkpath also succeeds when the folder exists already.
    if (!QDir().mkpath(folder))
        return {};
    const QString path = QDir(folder).filePath(QStringLiteral("s.cvne"));
    // QFile::copy refuses to overwrite, so an earlier file has to go first.
    QFile::remove(path);
    // Empty content stands for the fixture, so this helper cannot be asked for an empty file.
    if (content.isEmpty())
        return QFile::copy(QStringLiteral(CORVANE_TEST_DATA "/vellicor/model/files/ssh.in.cvne"),
                           path) ? path : QString();
    QFile file(path);
    // Comparing the count also catches a write that stored only part of the content.
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return {};
    return path;
}

// Gives the id of the first visible window whose title matches the regular expression name. The
// result is empty both when nothing is found and when the tool fails, which lets callers poll it
// until the window appears.
QString TestProgramStart::findWindow(const QString &display, const QString &name) const
{
    const std::optional<QByteArray> found = xdotool(
        display, {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), name});
    // The search prints one window id per line; the first is enough.
    return found ? QString::fromLocal8Bit(*found).section(QLatin1Char('\n'), 0, 0) : QString();
}

// Runs xdotool on display; its output, or nothing when it failed.
std::optional<QByteArray> TestProgramStart::xdotool(
    const QString &display, const QStringList &arguments) const
{
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    tool.setProcessEnvironment(environment);
    tool.start(QStringLiteral("xdotool"), arguments);
    // waitForFinished is also false when the tool could not be started or takes longer than five
    // seconds; the exit code counts only after a finished run.
    if (!tool.waitForFinished(5000) || tool.exitCode() != 0)
        return std::nullopt;
    return tool.readAllStandardOutput();
}

void TestProgramStart::editRefusesFiles_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("twinInSessions");

    // The text breaks off inside its first tag, so it is not well-formed XML even though it lies
    // in the right folder.
    QTest::newRow("not a connection file") << "sessions" << QByteArray("<Session") << false;
    QTest::newRow("outside the connection folders") << "elsewhere" << QByteArray() << false;
    // The Uuid is found in the tree, but in another file.
    QTest::newRow("same Uuid as a connection in the folders")
        << "elsewhere" << QByteArray() << true;
}

void TestProgramStart::editRefusesFiles()
{
    QFETCH(QString, where);
    QFETCH(QByteArray, content);
    QFETCH(bool, twinInSessions);

    // The twin is the same fixture, hence the same Uuid, placed in the sessions folder. The file
    // passed to --edit lies elsewhere, so finding the Uuid alone must not be enough.
    if (twinInSessions)
        QVERIFY(!placeConnection(sessionsFolder()).isEmpty());
    const QString folder = where == QLatin1String("sessions")
        ? sessionsFolder() : m_home->filePath(QStringLiteral("elsewhere"));
    const QString path = placeConnection(folder, content);
    QVERIFY(!path.isEmpty());

    QProcess *editor = start(vellicor(), {QStringLiteral("--edit"), path});
    QVERIFY(editor->waitForFinished(20000));
    QCOMPARE(editor->exitStatus(), QProcess::NormalExit);
    QCOMPARE(editor->exitCode(), 255);
}

void TestProgramStart::editSavesTheConnection()
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        QSKIP("xdotool is not installed");
    XvfbServer xvfb;
    if (!xvfb.start())
        QSKIP("Xvfb is not available");
    // Placed in the sessions folder because --edit refuses a file outside the connection folders,
    // as editRefusesFiles() checks.
    const QString path = placeConnection(sessionsFolder());
    QVERIFY(!path.isEmpty());

    QProcess *editor = start(vellicor(), {QStringLiteral("--edit"), path}, xvfb.display());
    QString window;
    // The assignment inside the condition keeps the id from the attempt that succeeded, for the
    // calls below.
    QTRY_VERIFY_WITH_TIMEOUT(
        !(window = findWindow(xvfb.display(), QStringLiteral("^Edit Connection"))).isEmpty(), 20000);
    // The keys sent below name no window and go to the one with the focus, so --sync waits until
    // the focus has really moved.
    QVERIFY(xdotool(xvfb.display(), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}));
    // Focus starts on the name: replace the host, fill in the required command, and
    // click Save, the first button of the bottom row.
    const QString display = xvfb.display();
    // Ctrl+A selects the old host, so the text typed next replaces it instead of being added to
    // it.
    QVERIFY(xdotool(display, {QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("50"),
                              QStringLiteral("Tab"), QStringLiteral("ctrl+a")}));
    QVERIFY(xdotool(display, {QStringLiteral("type"), QStringLiteral("edited.example")}));
    // Two Tabs lead from the host to the command. This rests on the form's tab order: another
    // field in between would receive the text instead.
    QVERIFY(xdotool(display, {QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("50"),
                              QStringLiteral("Tab"), QStringLiteral("Tab")}));
    QVERIFY(xdotool(display, {QStringLiteral("type"), QStringLiteral("xterm")}));
    // With --shell the tool prints lines of the form NAME=value, from which the height is taken.
    const std::optional<QByteArray> geometry = xdotool(
        display, {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window});
    QVERIFY(geometry);
    const QRegularExpression heightLine(QStringLiteral("HEIGHT=(\\d+)"));
    const QRegularExpressionMatch height = heightLine.match(QString::fromLatin1(*geometry));
    QVERIFY(height.hasMatch());
    // The point is counted from the window's top left corner: 35 to the right and 18 above the
    // lower edge, so y is 382 for a height of 400. A new layout of the bottom row needs new
    // numbers here.
    QVERIFY(xdotool(display, {QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                              QStringLiteral("35"),
                              QString::number(height.captured(1).toInt() - 18),
                              QStringLiteral("click"), QStringLiteral("1")}));

    QVERIFY2(editor->waitForFinished(20000), editor->readAllStandardError().constData());
    QCOMPARE(editor->exitStatus(), QProcess::NormalExit);
    // Saving ends the editor with 0, where a refused file gives 255.
    QCOMPARE(editor->exitCode(), 0);
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QByteArray text = saved.readAll();
    QVERIFY2(text.contains("<Host>edited.example</Host>"), text.constData());
    QVERIFY(text.contains("<Command>xterm</Command>"));
    // The Uuid is still there after the save, so the connection was edited and not replaced by a
    // new one.
    QVERIFY(text.contains("{11111111-2222-4333-8444-555555555555}"));
}

void TestProgramStart::sessionsOpensTheWizard()
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        QSKIP("xdotool is not installed");
    XvfbServer xvfb;
    if (!xvfb.start())
        QSKIP("Xvfb is not available");
    QProcess *running = start(vellicor(), {QStringLiteral("--sessions")}, xvfb.display());
    QTRY_VERIFY_WITH_TIMEOUT(
        !findWindow(xvfb.display(), QStringLiteral("^Connection Wizard")).isEmpty(), 20000);
    // The main window, whose title ends in "Configuration", must be visible together with the
    // wizard and not only after it.
    QVERIFY(!findWindow(xvfb.display(), QStringLiteral("Configuration$")).isEmpty());
    QCOMPARE(running->state(), QProcess::Running);
}

// Our pictures and the style's are read as PNG: nothing on the way to the window (nor the
// first paint's group boxes) loads the image plugins, libjpeg with them.
void TestProgramStart::firstWindowLoadsNoImagePlugin()
{
    XvfbServer xvfb;
    if (!xvfb.start())
        QSKIP("Xvfb is not available");
    QProcess *running = start(vellicor(), {}, xvfb.display());
    QByteArray log;
    // The map is read only after this line is logged, so it covers the whole way to the window.
    QTRY_VERIFY_WITH_TIMEOUT(
        (log += running->readAllStandardError()).contains("Main window shown"), 20000);
    QFile maps(QStringLiteral("/proc/%1/maps").arg(running->processId()));
    QVERIFY(maps.open(QIODevice::ReadOnly));
    QByteArrayList plugins;
    bool gui = false;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        gui = gui || line.contains("libQt6Gui");
        if (line.contains("/imageformats/"))
            plugins.append(line.mid(line.lastIndexOf(' ') + 1));
    }
    // Shows that the map read is that of a running GUI program. With an empty map the list of
    // plugins would be empty as well, and the test would pass without having checked anything.
    QVERIFY(gui);
    QVERIFY2(plugins.isEmpty(), plugins.join(' ').constData());
}

void TestProgramStart::sessionsOption_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("present");

    // The list starts with the program's name, as application arguments do. The option counts only
    // as a whole argument, in lower case, after two hyphens or a slash: "--sessionsx" and
    // "x/sessions" contain the word but do not match.
    QTest::newRow("two hyphens") << QStringList{"Vellicor", "--sessions"} << true;
    QTest::newRow("slash") << QStringList{"Vellicor", "/sessions"} << true;
    QTest::newRow("other case") << QStringList{"Vellicor", "--Sessions"} << false;
    QTest::newRow("something after") << QStringList{"Vellicor", "--sessionsx"} << false;
    QTest::newRow("something before") << QStringList{"Vellicor", "x/sessions"} << false;
    QTest::newRow("one hyphen") << QStringList{"Vellicor", "-sessions"} << false;
    QTest::newRow("none") << QStringList{"Vellicor"} << false;
}

void TestProgramStart::sessionsOption()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, present);
    QCOMPARE(hasSessionsOption(arguments), present);
}

// The windows belong to the children, so the test itself needs neither a GUI application object
// nor a display.
QTEST_GUILESS_MAIN(TestProgramStart)
#include "tst_programstart.moc"
