#include "imerig.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QLocalSocket>
#include <QThread>

#include <csignal>

#include <sys/prctl.h>

namespace {

const QString s_testBin = QStringLiteral(CORVANE_TEST_BIN_DIR);
const QString s_bin = QStringLiteral(CORVANE_BIN_DIR);

// Call this before start(): the modifier runs in the child before the program is loaded, and the
// setting survives the exec. It covers the case where the test itself is killed or aborts, since
// no destructor would then end the children.
void dieWithParent(QProcess &process)
{
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

// Asks with SIGTERM first and kills after five seconds. A process that was not started or has
// already ended is left alone, so a second call, such as the destructor's after stopIme(), does
// nothing.
void stopProcess(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

} // namespace

ImeRig::ImeRig() = default;

ImeRig::~ImeRig()
{
    stopIme();
    stopProcess(m_standIn);
}

bool ImeRig::start(const QStringList &standInArguments)
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    if (!m_xvfb.start()) {
        m_error = QStringLiteral("Xvfb did not start");
        return false;
    }
    dieWithParent(m_standIn);
    m_standIn.setProgram(s_testBin + QStringLiteral("/winime-standin"));
    // Log and control socket lie in this rig's own folder, so rigs of different tests do not meet.
    m_standIn.setArguments(QStringList { QStringLiteral("--xvfb"), m_xvfb.display(),
                                         QStringLiteral("--log"), path(QStringLiteral("log")),
                                         QStringLiteral("--control"),
                                         path(QStringLiteral("control")) }
                           + standInArguments);
    // Only standard error is passed on; standard output stays with the rig because the display
    // number is read from it.
    m_standIn.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_standIn.start();
    const QDeadlineTimer deadline(10000);
    // One wait may deliver part of a line, so this goes on until a whole line is there, the
    // process has ended or ten seconds are over.
    while (!m_standIn.canReadLine() && m_standIn.state() != QProcess::NotRunning
           && !deadline.hasExpired())
        m_standIn.waitForReadyRead(int(deadline.remainingTime()));
    // Empty after a timeout or an early end, which is the failure case below; "12\n" becomes
    // display ":12".
    const QByteArray number = m_standIn.readLine().trimmed();
    if (number.isEmpty()) {
        m_error = QStringLiteral("the WinIME stand-in did not start");
        return false;
    }
    m_standInDisplay = QLatin1Char(':') + QString::fromLatin1(number);
    return true;
}

void ImeRig::stopStandIn()
{
    stopProcess(m_standIn);
}

// Builds on the environment of the test run, with the locale and authority settings that would
// change a result taken out. DISPLAY is still the one of that run, so the caller has to set or
// remove it.
QProcessEnvironment ImeRig::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("LANG"));
    env.remove(QStringLiteral("LANGUAGE"));
    env.remove(QStringLiteral("LC_CTYPE"));
    env.remove(QStringLiteral("XAUTHORITY"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    env.insert(QStringLiteral("XMODIFIERS"), QStringLiteral("@im=XIME"));
    return env;
}

void ImeRig::startIme(const QStringList &arguments, const QProcessEnvironment &extra)
{
    QProcessEnvironment env = environment();
    env.insert(QStringLiteral("DISPLAY"), m_standInDisplay);
    // Entries of extra are put in last and win over those of the rig, LC_ALL included.
    for (const QString &key : extra.keys())
        env.insert(key, extra.value(key));
    dieWithParent(m_ime);
    m_ime.setProcessEnvironment(env);
    m_ime.start(s_bin + QStringLiteral("/ime"), arguments);
    // This waits for the process to run, not for it to serve clients; waitForImServer() does the
    // latter and also reports an ime that has ended.
    m_ime.waitForStarted(10000);
}

// Returns only what has not been read yet, so after a failed waitForImServer(), which puts the
// text into error(), nothing of it may be left.
QByteArray ImeRig::stopIme()
{
    stopProcess(m_ime);
    return m_ime.readAllStandardError();
}

bool ImeRig::waitForImServer(const QString &name)
{
    // xprop is an outside judge of what the server announced; its -spy output is buffered,
    // so it is asked again until the name shows or ime has ended. Between two asks the rig
    // waits on ime itself: QProcess learns of its end only in its own waits (there is no
    // event loop here), and a test would otherwise sit out the deadline after ime failed.
    const QByteArray wanted = ("@server=" + name).toUtf8();
    const QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired() && m_ime.state() != QProcess::NotRunning) {
        QProcess xprop;
        QProcessEnvironment env = environment();
        env.insert(QStringLiteral("DISPLAY"), m_xvfb.display());
        xprop.setProcessEnvironment(env);
        xprop.start(QStringLiteral("xprop"), { QStringLiteral("-root"), QStringLiteral("XIM_SERVERS") });
        xprop.waitForFinished(5000);
        if (xprop.readAllStandardOutput().contains(wanted))
            return true;
        m_ime.waitForFinished(50);
    }
    const QString seen = QString::fromLocal8Bit(log().join(" | "));
    // The last arg() fills %3 and %4 in one pass, so a percent sequence in ime's output is not
    // taken for a place to fill.
    m_error = m_ime.state() == QProcess::NotRunning
        ? QStringLiteral("ime ended (%1 %2): %3; the stand-in saw: %4")
              .arg(m_ime.exitStatus() == QProcess::NormalExit ? QStringLiteral("exit code")
                                                              : QStringLiteral("crashed, signal"))
              .arg(m_ime.exitCode())
              .arg(QString::fromLocal8Bit(m_ime.readAllStandardError()), seen)
        : QStringLiteral("ime did not announce %1 in time; the stand-in saw: %2").arg(name, seen);
    return false;
}

QList<QByteArray> ImeRig::log() const
{
    QFile file(path(QStringLiteral("log")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> lines = file.readAll().split('\n');
    // The newline at the end of the file yields one empty item: "a\nb\n" splits into "a", "b" and
    // "". An empty file gives an empty list this way too.
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    return lines;
}

// Each pass searches from the top of the log, so a line written before the call counts, and the
// same arguments return the same first match again. An empty containing matches every line.
QByteArray ImeRig::waitForLog(const QByteArray &prefix, const QByteArray &containing) const
{
    // The stand-in writes whole lines and flushes each; the file is polled for them.
    const QDeadlineTimer deadline(10000);
    do {
        const QList<QByteArray> lines = log();
        for (const QByteArray &line : lines) {
            if (line.startsWith(prefix) && line.contains(containing))
                return line;
        }
        QThread::msleep(20);
    } while (!deadline.hasExpired());
    return {};
}

// Opens a connection for each command. Without one the result has the form of an error answer, and
// without a reply it is empty, so comparing with "ok" covers both.
QByteArray ImeRig::command(const QByteArray &line)
{
    QLocalSocket socket;
    socket.connectToServer(path(QStringLiteral("control")));
    if (!socket.waitForConnected(5000))
        return "error no control socket";
    socket.write(line + '\n');
    socket.waitForBytesWritten(5000);
    while (!socket.canReadLine() && socket.waitForReadyRead(10000)) {
    }
    return socket.readLine().trimmed();
}

// Does not wait for the client to come up; tests wait for its "ready" line before they go on.
XimClient::XimClient(ImeRig &rig, const QStringList &arguments, const QProcessEnvironment &extra)
{
    QProcessEnvironment env = rig.environment();
    env.insert(QStringLiteral("DISPLAY"), rig.xvfbDisplay());
    for (const QString &key : extra.keys())
        env.insert(key, extra.value(key));
    dieWithParent(m_process);
    m_process.setProcessEnvironment(env);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(s_testBin + QStringLiteral("/ximclient"), arguments);
}

XimClient::~XimClient()
{
    // The end of its input is the client's request to finish; it is killed only if it is still
    // there after five seconds.
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

// An unfinished line waits in m_pending for the next read: "keypress 38\nkeyp" adds "keypress 38"
// and keeps "keyp".
void XimClient::readLines()
{
    m_pending += m_process.readAllStandardOutput();
    qsizetype newline;
    while ((newline = m_pending.indexOf('\n')) >= 0) {
        m_lines.append(m_pending.left(newline));
        m_pending.remove(0, newline + 1);
    }
}

QByteArray XimClient::waitForLine(const QByteArray &prefix, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    // Starts at the first line on each call, so a line that came in earlier is found as well.
    int seen = 0;
    for (;;) {
        readLines();
        for (; seen < m_lines.size(); ++seen) {
            if (m_lines.at(seen).startsWith(prefix))
                return m_lines.at(seen);
        }
        // Checked after reading and searching, so lines the client wrote just before it ended are
        // still found.
        if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
            return {};
        // The time may run out between the check and this call, hence the minimum of 1 ms.
        m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    }
}
