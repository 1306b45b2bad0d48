/*
 * Runs the built Pictal program as a child process on a private X server and judges it from
 * outside: by window titles, exit code, error output and the clipboard. initTestCase() starts the
 * server, splits it into two monitors and puts the pattern window on it; the tests then start
 * Pictal, wait for a window title and send input through xdotool. endsWithCode() covers the ways a
 * run ends without a picture being kept, copyOutlivesTheDialog() the life of the process after
 * Copy. Server and pattern window are shared by the tests, while Pictal is started afresh for each
 * row.
 */
#include "tests/pictal/pictalfixture.h"
#include "tests/support/xvfbserver.h"

#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace PictalFixture;

// The Pictal program as users start it, on a display of two monitors, driven through
// the X server with xdotool.
class tst_PictalProgram : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();
    void endsWithCode_data();
    void endsWithCode();
    void copyOutlivesTheDialog();

private:
    void startPictal(const QStringList &arguments, const QStringList &extraEnvironment = {});
    QString findWindow(const QString &title);
    bool waitForWindow(const QString &title);
    bool windowShown(const QString &title) { return !findWindow(title).isEmpty(); }

    // Declared first and so destroyed last: the X server outlives the processes below that are its
    // clients.
    XvfbServer m_xvfb;
    QProcess m_pattern;
    QString m_patternWindow;
    QProcess m_pictal;
};

void tst_PictalProgram::initTestCase()
{
    if (QStandardPaths::findExecutable("xdotool").isEmpty()
        || QStandardPaths::findExecutable("xclip").isEmpty())
        QSKIP("xdotool and xclip are needed");
    // The screen is the bounding box of both monitors: 1024 + 800 wide and 768 high.
    QVERIFY(m_xvfb.start({ "-screen", "0", "1824x768x24" }));
    QVERIFY(m_xvfb.setMonitors({ FirstMonitor, SecondMonitor }));
    // Must come before the pattern window is started: it, xdotool, xclip and Pictal find the
    // server through the inherited DISPLAY.
    qputenv("DISPLAY", m_xvfb.display().toLatin1());
    const QString error = startPatternWindow(m_pattern, &m_patternWindow);
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void tst_PictalProgram::cleanupTestCase()
{
    m_pattern.kill();
    m_pattern.waitForFinished();
}

// Runs after each row, failed ones too. A Pictal left running would keep its windows on the
// display, where the next row's title search could find them, and m_pictal could not be started
// again.
void tst_PictalProgram::cleanup()
{
    if (m_pictal.state() != QProcess::NotRunning) {
        m_pictal.kill();
        m_pictal.waitForFinished();
    }
}

void tst_PictalProgram::startPictal(const QStringList &arguments, const QStringList &extraEnvironment)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "xcb");
    // The session variables of the desktop the test is run from are dropped first;
    // extraEnvironment comes after, so that a row can set XDG_SESSION_TYPE again.
    environment.remove("XDG_SESSION_TYPE");
    environment.remove("WAYLAND_DISPLAY");
    // Split at the first '=': "XDG_SESSION_TYPE=wayland" gives the name and "wayland", and a value
    // may itself contain '='.
    for (const QString &assignment : extraEnvironment)
        environment.insert(assignment.section('=', 0, 0), assignment.section('=', 1));
    m_pictal.setProcessEnvironment(environment);
    m_pictal.start(QStringLiteral(CORVANE_BIN_DIR "/Pictal"), arguments);
    QVERIFY(m_pictal.waitForStarted());
}

// The first visible window so titled, or "". A window that goes away while xdotool
// walks the tree makes it fail; the caller asks again.
QString tst_PictalProgram::findWindow(const QString &title)
{
    QProcess search;
    // xdotool takes title as a regular expression, which is why callers anchor it with ^ and, for
    // the full title, $.
    search.start("xdotool", { "search", "--onlyvisible", "--name", title });
    if (!search.waitForFinished(20000))
        return QString();
    return QString::fromLatin1(search.readAllStandardOutput()).section('\n', 0, 0).trimmed();
}

bool tst_PictalProgram::waitForWindow(const QString &title)
{
    return QTest::qWaitFor([&] { return windowShown(title); }, 20000);
}

void tst_PictalProgram::endsWithCode_data()
{
    // Each actions list is one chained xdotool command line. PATTERN and WINDOW in it stand for
    // window ids known once the windows exist; window is a title expression for findWindow().
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QString>("window");
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<int>("exitCode");

    QTest::newRow("no options: rectangle view, Escape")
        << QStringList() << QStringList() << "^Copy From Rectangle - Corvane 2012$"
        << QStringList { "key", "Escape" } << 0;
    QTest::newRow("other arguments only: rectangle view, focus lost")
        << QStringList { "-Window", "fullscreen" } << QStringList() << "^Copy From Rectangle"
        << QStringList { "windowfocus", "PATTERN" } << 0;
    QTest::newRow("window view, Escape")
        << QStringList { "-rectangle", "-window" } << QStringList() << "^Select A Window - Corvane 2012$"
        << QStringList { "key", "Escape" } << 0;
    QTest::newRow("fullscreen first: review at once, Escape")
        << QStringList { "-window", "-fullscreen" } << QStringList() << "^Screen Shot Review - Corvane 2012$"
        << QStringList { "windowfocus", "--sync", "WINDOW", "key", "Escape" } << 0;
    QTest::newRow("Wayland session: the message, then 1")
        << QStringList { "-fullscreen" } << QStringList { "XDG_SESSION_TYPE=wayland" } << "^Corvane 2012$"
        << QStringList { "windowfocus", "--sync", "WINDOW", "key", "Return" } << 1;
}

void tst_PictalProgram::endsWithCode()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, environment);
    QFETCH(QString, window);
    QFETCH(QStringList, actions);
    QFETCH(int, exitCode);

    startPictal(arguments, environment);
    QVERIFY(waitForWindow(window));
    // Looked up before the actions, since they make the window go away.
    const QString windowId = findWindow(window);
    // The replacement is case-sensitive, so the command word windowfocus stays as it is.
    actions.replaceInStrings("PATTERN", m_patternWindow);
    actions.replaceInStrings("WINDOW", windowId);
    QVERIFY(xdotool(actions));
    QVERIFY(m_pictal.waitForFinished(20000));
    QCOMPARE(m_pictal.exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_pictal.exitCode(), exitCode);
    const QByteArray errors = m_pictal.readAllStandardError();
    if (exitCode == 1)
        QVERIFY2(errors.contains("X11"), errors.constData());
    QVERIFY(!windowShown("^Screen Shot Review"));
}

void tst_PictalProgram::copyOutlivesTheDialog()
{
    startPictal({ "-window" });
    QVERIFY(waitForWindow("^Select A Window"));
    // The centre is (1053, 203), on the second monitor.
    const QPoint at = PatternInside.center();
    QVERIFY(xdotool({ "mousemove", "--sync", QString::number(at.x()), QString::number(at.y()),
                      "click", "1" }));
    QVERIFY(waitForWindow("^Screen Shot Review"));
    // The keyboard way to Copy: the focus starts on Save, the default button; Copy
    // comes before it in the tab order.
    QVERIFY(xdotool({ "windowfocus", "--sync", findWindow("^Screen Shot Review"), "key",
                      "shift+Tab", "space" }));
    QTRY_VERIFY_WITH_TIMEOUT(!windowShown("^Screen Shot Review"), 20000);

    // No clipboard manager runs: Pictal stays to serve the picture.
    QCOMPARE(m_pictal.state(), QProcess::Running);
    QProcess xclip;
    xclip.start("xclip", { "-selection", "clipboard", "-t", "image/png", "-o" });
    QVERIFY(xclip.waitForFinished(20000));
    QCOMPARE(xclip.exitCode(), 0);
    QImage pasted;
    QVERIFY(pasted.loadFromData(xclip.readAllStandardOutput(), "PNG"));
    QCOMPARE(pasted.size(), PatternOuter.size());
    const QString mismatch = patternMismatch(pasted, PatternOuter.topLeft());
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    // Serving one paste does not end the program; losing the clipboard does.
    QCOMPARE(m_pictal.state(), QProcess::Running);

    // Another program takes the clipboard over: Pictal has nothing left to do.
    QProcess owner;
    // With -quiet xclip stays in the foreground, so this process itself holds the clipboard until
    // it is killed below.
    owner.start("xclip", { "-selection", "clipboard", "-i", "-quiet" });
    QVERIFY(owner.waitForStarted());
    owner.write("other text");
    // Nothing else runs this process's event loop while it waits for Pictal.
    QVERIFY(owner.waitForBytesWritten());
    // xclip reads its input to the end before it claims the clipboard; without the end of file
    // Pictal would keep it and the wait below would time out.
    owner.closeWriteChannel();
    QVERIFY(m_pictal.waitForFinished(20000));
    QCOMPARE(m_pictal.exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_pictal.exitCode(), 0);
    owner.kill();
    owner.waitForFinished();
}

// No GUI application is needed here: the test process talks to the display through its child
// processes.
QTEST_GUILESS_MAIN(tst_PictalProgram)
#include "tst_pictal_program.moc"
