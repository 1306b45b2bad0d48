#include "proxystart.h"

#include "channel.h"
#include "primedstart_p.h"

#include <QDeadlineTimer>
#include <QIODevice>
#include <QProcess>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

// A hello is a short line; a peer that sends more without a line end is not one of ours.
constexpr qint64 kMaxHelloLength = 4096;
// Enough to tell builds apart by chance; the link pays it once per direction.
constexpr qsizetype kDigestLength = 8;

// The words of a line of bytes, split at ASCII white space. No regular expression: its first
// use compiles it, a millisecond or more of an end's start.
QStringList wordsOf(const QByteArray &line, QString (*decode)(QByteArrayView))
{
    QStringList words;
    for (const QByteArray &word : line.simplified().split(' '))
        if (!word.isEmpty())
            words.append(decode(word));
    return words;
}

} // namespace

int announcedLevel()
{
    bool ok = false;
    const int level = qEnvironmentVariableIntValue("FERROW_ANNOUNCE_LEVEL", &ok);
    if (ok && level >= 0 && level <= kFerrowLevel)
        return level;
    return kFerrowLevel;
}

QByteArray clientHello(int level)
{
    return QStringLiteral("TESSEL 1 %1\n").arg(level).toLatin1();
}

QByteArray serverHello(const ServerOptions &options, int level)
{
    return QStringLiteral("TESSEL 1 %1 --imageCacheSize %2 --compressionLevel %3 --linkType %4 "
                          "--resize %5 --keyboard %6\n")
        .arg(level)
        .arg(options.imageCacheSize)
        .arg(options.compressionLevel)
        .arg(options.linkType)
        .arg(options.resize ? 1 : 0)
        .arg(options.keyboard)
        .toLatin1();
}

void sendHello(QIODevice *device, const QByteArray &hello, int timeoutMs)
{
    if (device->write(hello) != hello.size())
        return;
    const QDeadlineTimer deadline(timeoutMs);
    while (device->bytesToWrite() > 0) {
        const int left = int(deadline.remainingTime());
        if (left <= 0 || !device->waitForBytesWritten(left))
            return;
    }
}

QByteArray levelFourDigest()
{
    // worked out by the build (ferrow_primer), which has every byte it covers
    return QByteArray(reinterpret_cast<const char *>(PrimedStart::kDigest), kDigestLength);
}

bool agreeLinkLevel(QIODevice *device, int ownLevel, int peerLevel, const QByteArray &digest,
    int &linkLevel, QString &error, int timeoutMs)
{
    linkLevel = std::min(ownLevel, peerLevel);
    if (linkLevel < Channel::kModelledLevel)
        return true;
    sendHello(device, digest, timeoutMs);
    const QDeadlineTimer deadline(timeoutMs);
    while (device->bytesAvailable() < kDigestLength) {
        const int left = int(deadline.remainingTime());
        if (left <= 0 || !device->waitForReadyRead(left)) {
            error = QStringLiteral("Failed to get the remote level-4 digest");
            return false;
        }
    }
    // What follows belongs to the transport and stays unread.
    if (device->read(kDigestLength) != digest)
        linkLevel = Channel::kExtendedLevel;
    return true;
}

bool verifyRemoteVersion(
    QIODevice *device, int &level, QStringList *settings, QString &error, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!device->canReadLine()) {
        if (device->bytesAvailable() > kMaxHelloLength) {
            error = QStringLiteral("Got an invalid hello from the remote side");
            return false;
        }
        const int left = int(deadline.remainingTime());
        if (left <= 0 || !device->waitForReadyRead(left)) {
            error = QStringLiteral("Failed to get the remote hello");
            return false;
        }
    }
    const QByteArray line = device->readLine(kMaxHelloLength + 1);
    const QStringList words = wordsOf(line, QString::fromLatin1);
    bool versionOk = false;
    bool levelOk = false;
    const int version = words.size() >= 3 ? words.at(1).toInt(&versionOk, 10) : 0;
    const int peerLevel = words.size() >= 3 ? words.at(2).toInt(&levelOk, 10) : 0;
    if (!versionOk || !levelOk) {
        error = QStringLiteral("Got an invalid hello from the remote side");
        return false;
    }
    if (words.at(0) != QLatin1String("TESSEL") || version != 1) {
        error = QStringLiteral("The remote side is an unsupported version");
        return false;
    }
    level = peerLevel;
    if (settings)
        *settings = words.mid(3);
    return true;
}

int connectTcp(const QString &host, quint16 port, int timeoutMs, QString &error)
{
    const QDeadlineTimer deadline(timeoutMs);
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG | AI_NUMERICSERV;
    // Names beyond ASCII are looked up in their ASCII form, as Qt does; addresses as they are.
    bool ascii = true;
    for (const QChar c : host)
        ascii = ascii && c.unicode() < 0x80;
    const QByteArray name = ascii ? host.toLatin1() : QUrl::toAce(host);
    addrinfo *addresses = nullptr;
    const int lookup
        = ::getaddrinfo(name.constData(), QByteArray::number(port).constData(), &hints, &addresses);
    // Any failed lookup, a name server out of reach too, is a host not found, as Qt's sockets say.
    if (lookup != 0) {
        error = QStringLiteral("Host not found");
        return -1;
    }
    int failure = ECONNREFUSED;
    int fd = -1;
    for (const addrinfo *a = addresses; a && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            failure = errno;
            continue;
        }
        int result = ::connect(fd, a->ai_addr, a->ai_addrlen);
        if (result != 0 && errno == EINPROGRESS) {
            pollfd p { fd, POLLOUT, 0 };
            do
                result = ::poll(&p, 1, int(deadline.remainingTime()));
            while (result < 0 && errno == EINTR);
            // poll's own failure is the connection's, not a success
            int status = result == 0 ? ETIMEDOUT : result < 0 ? errno : 0;
            socklen_t size = sizeof status;
            if (result > 0 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &status, &size) != 0)
                status = errno;
            result = status == 0 ? 0 : -1;
            errno = status;
        }
        if (result == 0)
            break;
        failure = errno;
        ::close(fd);
        fd = -1;
        // The time is up for every address.
        if (failure == ETIMEDOUT && deadline.hasExpired())
            break;
    }
    ::freeaddrinfo(addresses);
    if (fd < 0) {
        switch (failure) {
        case ECONNREFUSED:
            error = QStringLiteral("Connection refused");
            break;
        case ETIMEDOUT:
            error = QStringLiteral("Socket operation timed out");
            break;
        case ENETUNREACH:
            error = QStringLiteral("Network unreachable");
            break;
        default:
            error = QString::fromLocal8Bit(std::strerror(failure));
        }
    }
    return fd;
}

int listenTcp(quint16 port, QString &error)
{
    // An IPv6 socket that also takes IPv4 where there is IPv6 at all, else IPv4 alone.
    int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int on = 1;
    const int off = 0;
    sockaddr_storage address {};
    socklen_t size = 0;
    if (fd >= 0) {
        (void)::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
        auto *any = reinterpret_cast<sockaddr_in6 *>(&address);
        any->sin6_family = AF_INET6;
        any->sin6_port = htons(port);
        any->sin6_addr = in6addr_any;
        size = sizeof *any;
    } else if (errno == EAFNOSUPPORT) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        auto *any = reinterpret_cast<sockaddr_in *>(&address);
        any->sin_family = AF_INET;
        any->sin_port = htons(port);
        any->sin_addr.s_addr = htonl(INADDR_ANY);
        size = sizeof *any;
    }
    // A port whose last connection is still in TIME_WAIT is free to listen on again.
    if (fd >= 0)
        (void)::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), size) != 0
        || ::listen(fd, 50) != 0) {
        const int failure = errno;
        if (fd >= 0)
            ::close(fd);
        error = failure == EADDRINUSE ? QStringLiteral("The bound address is already in use")
            : failure == EACCES       ? QStringLiteral("The address is protected")
                                      : QString::fromLocal8Bit(std::strerror(failure));
        return -1;
    }
    return fd;
}

int acceptWithin(int listener, int timeoutMs, bool &timedOut, QString &error)
{
    const QDeadlineTimer deadline(timeoutMs);
    timedOut = false;
    for (;;) {
        pollfd p { listener, POLLIN, 0 };
        const int ready = ::poll(&p, 1, int(deadline.remainingTime()));
        if (ready == 0) {
            timedOut = true;
            return -1;
        }
        if (ready > 0) {
            const int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd >= 0)
                return fd;
        }
        // A connection gone before it was taken, or a signal, is no failure of the listener.
        if (errno != EINTR && errno != EAGAIN && errno != ECONNABORTED) {
            error = QString::fromLocal8Bit(std::strerror(errno));
            return -1;
        }
    }
}

bool getDisplay(quint16 &display, QString &host, QString &screen)
{
    const QString value = qEnvironmentVariable("DISPLAY");
    const qsizetype colon = value.lastIndexOf(QLatin1Char(':'));
    if (colon < 0)
        return false;
    const QString rest = value.mid(colon + 1);
    const qsizetype dot = rest.indexOf(QLatin1Char('.'));
    bool ok = false;
    const ushort number = rest.left(dot < 0 ? rest.size() : dot).toUShort(&ok, 10);
    if (!ok)
        return false;
    display = number;
    host = value.left(colon);
    if (host.isEmpty())
        host = QStringLiteral("localhost");
    screen = dot < 0 ? QString() : rest.mid(dot + 1);
    return true;
}

bool getXauthCookie(const QString &displayName, QByteArray &cookie, int timeoutMs)
{
    QProcess xauth;
    xauth.setProcessChannelMode(QProcess::SeparateChannels);
    xauth.setStandardInputFile(QProcess::nullDevice());
    xauth.start(QStringLiteral("xauth"), { QStringLiteral("list"), displayName });
    if (!xauth.waitForStarted(timeoutMs))
        return false;
    if (!xauth.waitForFinished(timeoutMs)) {
        xauth.kill();
        xauth.waitForFinished(timeoutMs);
        return false;
    }
    if (xauth.exitStatus() != QProcess::NormalExit || xauth.exitCode() != 0)
        return false;
    return cookieFromXauthList(xauth.readAllStandardOutput(), cookie);
}

bool cookieFromXauthList(const QByteArray &bytes, QByteArray &cookie)
{
    // xauth lists one line per entry; only the MIT-MAGIC-COOKIE-1 one is a cookie this
    // program can pass on (an XDM line may come first).
    for (const QByteArray &line : bytes.split('\n')) {
        const QStringList fields = wordsOf(line, QString::fromLocal8Bit);
        if (fields.size() < 3 || fields.at(1) != QLatin1String("MIT-MAGIC-COOKIE-1"))
            continue;
        return decodeCookie(fields.at(2), cookie);
    }
    return false;
}
