/*
 * Runs an Xvfb server as a child process and lays out monitors on it with xrandr. The server picks
 * a free display and reports its number through a pipe, which start waits for and turns into
 * m_display. An empty m_display means that no server is ready, and setMonitors then refuses. stop
 * ends the server and is also the first step of start, so an object can be started again.
 */
#include "xvfbserver.h"

#include <QDeadlineTimer>

#include <csignal>
#include <cstring>

#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

XvfbServer::~XvfbServer()
{
    stop();
}

bool XvfbServer::start(const QStringList &extraArguments)
{
    stop();
    int fds[2];
    if (::pipe(fds) != 0)
        return false;
    m_process.setProgram(QStringLiteral("Xvfb"));
    // -noreset: a client arriving while the server resets after the last one left can hang.
    m_process.setArguments(QStringList { QStringLiteral("-displayfd"), QString::number(fds[1]),
                                         QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                                         QStringLiteral("-noreset") }
                           + extraArguments);
    // Runs in the child before Xvfb: the child needs only the write end, and the death signal
    // keeps a server from outliving a test that crashes.
    m_process.setChildProcessModifier([fds] {
        ::close(fds[0]);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    });
    // The parent's write end is closed right after the start, so that read sees end of file if
    // Xvfb exits without reporting.
    m_process.start();
    ::close(fds[1]);
    if (!m_process.waitForStarted(10000)) {
        ::close(fds[0]);
        return false;
    }

    char buffer[16] = {};
    size_t got = 0;
    const QDeadlineTimer deadline(10000);
    // The number may arrive in pieces, so reading goes on until the newline. The last byte of the
    // buffer is never filled.
    while (got < sizeof buffer - 1 && !std::memchr(buffer, '\n', got)) {
        pollfd readable { fds[0], POLLIN, 0 };
        // The time left shrinks with each round, so all the waits together stay within the ten
        // seconds.
        if (::poll(&readable, 1, int(deadline.remainingTime())) <= 0)
            break;
        const ssize_t n = ::read(fds[0], buffer + got, sizeof buffer - 1 - got);
        if (n <= 0)
            break;
        got += size_t(n);
    }
    ::close(fds[0]);
    // "99\n" becomes "99" here and ":99" in m_display.
    const QString number = QString::fromLatin1(buffer, qsizetype(got)).trimmed();
    if (number.isEmpty()) {
        stop();
        return false;
    }
    m_display = QLatin1Char(':') + number;
    return true;
}

bool XvfbServer::setMonitors(const QList<QRect> &monitors)
{
    if (m_display.isEmpty())
        return false;
    for (qsizetype i = 0; i < monitors.size(); ++i) {
        // 254 / 960 is 25.4 / 96 in whole numbers: 1920 pixels give 508 mm, and 1080 give 285,
        // rounded down.
        const QRect &m = monitors.at(i);
        // Sizes in millimetres at 96 dots per inch; the first monitor takes over the
        // server's one output, which also drops the monitor that covered the root.
        const QString geometry = QStringLiteral("%1/%2x%3/%4+%5+%6")
                                     .arg(m.width()).arg(m.width() * 254 / 960)
                                     .arg(m.height()).arg(m.height() * 254 / 960)
                                     .arg(m.x()).arg(m.y());
        QProcess xrandr;
        xrandr.start(QStringLiteral("xrandr"),
                     { QStringLiteral("-display"), m_display, QStringLiteral("--setmonitor"),
                       QStringLiteral("monitor%1").arg(i), geometry,
                       i == 0 ? QStringLiteral("screen") : QStringLiteral("none") });
        // waitForFinished is also false when xrandr could not be started. Monitors set before a
        // failure stay as they are.
        if (!xrandr.waitForFinished(10000) || xrandr.exitStatus() != QProcess::NormalExit
            || xrandr.exitCode() != 0)
            return false;
    }
    return true;
}

void XvfbServer::stop()
{
    m_display.clear();
    if (m_process.state() == QProcess::NotRunning)
        return;
    // Xvfb gets five seconds to end by itself before it is killed.
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}
