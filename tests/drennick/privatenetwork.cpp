/*
 * Isolates the process's network through Linux system calls and reads the kernel's socket table to
 * see whether a port is served. Both report failure through their return value, as text or as
 * false.
 */
#include "privatenetwork.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

// Reads errno, so it must run directly after the failing call.
QString failure(const char *what)
{
    return QStringLiteral("%1: %2").arg(
        QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

QString enterPrivateNetwork()
{
    if (::unshare(CLONE_NEWNET) != 0)
        return failure("no private network namespace (unshare)");
    // The socket carries no traffic; it is just a handle for the interface ioctls.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return failure("socket");
    ifreq request {};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    QString problem;
    if (::ioctl(fd, SIOCGIFFLAGS, &request) != 0) {
        problem = failure("SIOCGIFFLAGS lo");
    } else {
        // Flags are read first and extended, which keeps those already set.
        request.ifr_flags |= IFF_UP | IFF_RUNNING;
        if (::ioctl(fd, SIOCSIFFLAGS, &request) != 0)
            problem = failure("SIOCSIFFLAGS lo");
    }
    ::close(fd);
    return problem;
}

bool tcpPortListening(int port)
{
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    // The table holds ports as four uppercase hex digits: 17001 becomes ":4269", 80 becomes
    // ":0050".
    const QByteArray wanted = ':' + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // local_address is field 1, the state field 3; 0A is LISTEN.
        if (fields.size() > 3 && fields.at(1).endsWith(wanted) && fields.at(3) == "0A")
            return true;
    }
    return false;
}
