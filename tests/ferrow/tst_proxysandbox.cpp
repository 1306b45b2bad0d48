/*
 * Moves the test process into its own mount and network namespaces, then helps tests start
 * programs and an X server inside them. enter() has to run first; it leaves its outcome in
 * s_problem, which problem() hands out later. Xvfb::start() builds on the other helpers:
 * writeAuthority() stores the cookie through run(), dieWithTest() ties the server to this process,
 * and waitFor() polls tcpListening() until the server's port shows up in /proc. Failures come back
 * as text or false, so callers have to check them.
 */
#include "tst_proxysandbox.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ProxySandbox
{

namespace
{
// Not empty at first, so that problem() asked before enter() has run does not look like success.
QString s_problem = QStringLiteral("sandbox not entered");

// Reads errno, so call it straight after the failing call, before a close() can overwrite the
// value.
QString systemError(const char *what)
{
    return QStringLiteral("%1: %2").arg(
        QLatin1String(what), QString::fromLocal8Bit(strerror(errno)));
}

QString bringLoopbackUp()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return systemError("socket");
    ifreq request {};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    QString problem;
    // SIOCSIFFLAGS replaces the whole set of flags, so the present ones are read first and the two
    // new ones added to them.
    if (::ioctl(fd, SIOCGIFFLAGS, &request) != 0) {
        problem = systemError("SIOCGIFFLAGS lo");
    } else {
        request.ifr_flags |= IFF_UP | IFF_RUNNING;
        if (::ioctl(fd, SIOCSIFFLAGS, &request) != 0)
            problem = systemError("SIOCSIFFLAGS lo");
    }
    ::close(fd);
    return problem;
}
} // namespace

QString enter()
{
    // Moves the calling thread; threads made later inherit its namespaces, ones already running
    // would stay behind.
    if (::unshare(CLONE_NEWNS | CLONE_NEWNET) != 0)
        return s_problem
            = systemError("private mount and network namespaces are not available (unshare)");
    // The copied mounts can still share events with the machine's. Without this step the tmpfs
    // below could appear there too, so it has to come first.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return s_problem = systemError("mount --make-rprivate /");
    ::mkdir("/tmp/.X11-unix", 01777);
    // The mkdir result is ignored because the folder may well exist; if it is really missing, this
    // mount fails and reports it.
    if (::mount("tmpfs", "/tmp/.X11-unix", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0)
        return s_problem = systemError("tmpfs on /tmp/.X11-unix");
    s_problem = bringLoopbackUp();
    return s_problem;
}

QString problem()
{
    return s_problem;
}

QString addRemoteAddress()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return systemError("socket");
    ifreq request {};
    std::strncpy(request.ifr_name, "lo:1", IFNAMSIZ - 1);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    ::inet_pton(AF_INET, kRemoteAddress, &address.sin_addr);
    std::memcpy(&request.ifr_addr, &address, sizeof address);
    const QString problem
        = ::ioctl(fd, SIOCSIFADDR, &request) == 0 ? QString() : systemError("SIOCSIFADDR lo:1");
    ::close(fd);
    return problem;
}

void dieWithTest(QProcess &process)
{
    // Runs in the child between fork and exec, and the setting outlives the exec. It therefore has
    // to be installed before start().
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

bool waitFor(const std::function<bool()> &cond, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    // The condition is tested before the deadline, so one that already holds succeeds even with a
    // timeout of 0.
    while (!cond()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(20);
    }
    return true;
}

bool tcpListening(int port)
{
    for (const char *table : { "/proc/net/tcp", "/proc/net/tcp6" }) {
        QFile file { QString::fromLatin1(table) };
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // The tables give ports as four upper-case hex digits: 6001 becomes "1771", 80 becomes
        // "0050".
        const QByteArray wanted = QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
        for (const QByteArray &line : file.readAll().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            // local_address is field 1 (ADDR:PORT), st is field 3; 0A = LISTEN.
            if (fields.size() > 3 && fields.at(1).endsWith(":" + wanted) && fields.at(3) == "0A")
                return true;
        }
    }
    return false;
}

Result run(const QString &program, const QStringList &arguments,
    const QProcessEnvironment &environment, int timeoutMs)
{
    QProcess process;
    dieWithTest(process);
    process.setProcessEnvironment(environment);
    // A program that reads its input gets end of file at once instead of waiting for the timeout.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    Result result;
    if (!process.waitForStarted(10000))
        return result;
    result.finished = process.waitForFinished(timeoutMs);
    // Killed and reaped on a timeout, but finished stays false so that the caller can tell;
    // whatever was printed until then is still collected.
    if (!result.finished) {
        process.kill();
        process.waitForFinished(5000);
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

bool writeAuthority(const QString &file, int display, const QByteArray &cookieHex)
{
    // xauth adds to an existing file, so the old one goes first to leave a single entry.
    QFile::remove(file);
    const Result r = run(QStringLiteral("xauth"),
        { QStringLiteral("-q"), QStringLiteral("-f"), file, QStringLiteral("add"),
            QStringLiteral(":%1").arg(display), QStringLiteral("MIT-MAGIC-COOKIE-1"),
            QString::fromLatin1(cookieHex) },
        QProcessEnvironment::systemEnvironment(), 10000);
    return r.finished && r.exitCode == 0;
}

// The cookie is eight hex digits four times over: display 1 gives "5eed0001" repeated to 32
// digits, which is 16 bytes.
Xvfb::Xvfb(int display, const QString &folder, const QString &geometry)
    : m_display(display)
    , m_auth(folder + QStringLiteral("/xvfb%1.auth").arg(display))
    , m_geometry(geometry)
{
    // Distinct per display so that a cookie of one server never opens another.
    m_cookie = QByteArray::number(0x5eed0000 + display, 16).repeated(4).left(32);
}

Xvfb::~Xvfb()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
}

bool Xvfb::start(QString &error)
{
    // Comes before the server starts, since -auth hands it this file.
    if (!writeAuthority(m_auth, m_display, m_cookie)) {
        error = QStringLiteral("xauth could not write %1").arg(m_auth);
        return false;
    }
    dieWithTest(m_process);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.setStandardOutputFile(QProcess::nullDevice());
    // The namespace has its own socket folder, so the machine's lock files do not apply;
    // no reset between clients, so that a client never meets a server starting over.
    m_process.start(QStringLiteral("Xvfb"),
        { QStringLiteral(":%1").arg(m_display), QStringLiteral("-nolock"),
            QStringLiteral("-noreset"), QStringLiteral("-listen"), QStringLiteral("tcp"),
            QStringLiteral("-auth"), m_auth, QStringLiteral("-screen"), QStringLiteral("0"),
            m_geometry });
    if (!m_process.waitForStarted(10000)) {
        error = QStringLiteral("Xvfb did not start: %1").arg(m_process.errorString());
        return false;
    }
    const int port = 6000 + m_display;
    // A server that exits early ends the wait at once, which is why its state is looked at again
    // afterwards. X servers listen on 6000 plus the display number, so display 1 means port 6001.
    if (!waitFor(
            [&] { return tcpListening(port) || m_process.state() == QProcess::NotRunning; }, 20000)
        || m_process.state() == QProcess::NotRunning) {
        error = QStringLiteral("Xvfb :%1 did not come up").arg(m_display);
        return false;
    }
    return true;
}

} // namespace ProxySandbox
