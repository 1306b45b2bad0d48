#include "socketstartup.h"

#include "arguments.h"
#include "console.h"
#include "runtimeerror.h"
#include "secrets.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QHostInfo>
#include <QTcpSocket>

#include <cerrno>
#include <algorithm>
#include <cstring>

#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Halvern
{

namespace
{

constexpr quint16 s_firstReservedPort = 512;
constexpr quint16 s_lastReservedPort = 1023;
constexpr qsizetype s_shortFieldLength = 15;
constexpr qsizetype s_refusalTextLimit = 4096;
constexpr int s_refusalWaitMs = 10000;

QString mainText(const char *text)
{
    return QCoreApplication::translate("main", text);
}

socklen_t toSockaddr(const QHostAddress &address, quint16 port, sockaddr_storage &storage)
{
    std::memset(&storage, 0, sizeof storage);
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        auto *in6 = reinterpret_cast<sockaddr_in6 *>(&storage);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&in6->sin6_addr, bytes.c, sizeof bytes.c);
        // A link-local address names its interface ("fe80::1%eth0") or gives its index.
        const QString scope = address.scopeId();
        bool isNumber = false;
        const uint index = scope.toUInt(&isNumber);
        if (isNumber)
            in6->sin6_scope_id = index;
        else if (!scope.isEmpty())
            in6->sin6_scope_id = if_nametoindex(scope.toLocal8Bit().constData());
        return sizeof(sockaddr_in6);
    }
    auto *in4 = reinterpret_cast<sockaddr_in *>(&storage);
    in4->sin_family = AF_INET;
    in4->sin_port = htons(port);
    in4->sin_addr.s_addr = htonl(address.toIPv4Address());
    return sizeof(sockaddr_in);
}

// A blocking connect that a signal cannot cut short: after EINTR the connection
// goes on in the background, so wait for it and fetch its result.
int connectBlocking(int descriptor, const sockaddr *address, socklen_t length)
{
    if (::connect(descriptor, address, length) == 0)
        return 0;
    if (errno != EINTR)
        return errno;
    pollfd entry { descriptor, POLLOUT, 0 };
    while (::poll(&entry, 1, -1) < 0) {
        if (errno != EINTR)
            return errno;
    }
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
        return errno;
    return error;
}

// Appends without a temporary copy: the password must leave no copy of its own behind.
void writeField(QByteArray &wire, const QByteArray &field, bool cutShort)
{
    const qsizetype length
        = cutShort ? std::min(field.size(), s_shortFieldLength) : field.size();
    wire.append(field.constData(), length);
    wire.append('\0');
}

// Sends the start-up bytes, waits for the first reply byte and returns it.
char exchange(QByteArray &wire, QTcpSocket *socket)
{
    // The pointer overload copies: the QByteArray one keeps a shared reference to a
    // large block, and wiping ours would zero what is still to be sent.
    const qint64 written = socket->write(wire.constData(), wire.size());
    wipe(wire);
    if (written < 0)
        throw RuntimeError(socket->errorString());
    while (socket->bytesToWrite() > 0) {
        if (!socket->waitForBytesWritten(-1))
            throw RuntimeError(socket->errorString());
    }
    char reply = 0;
    if (socket->bytesAvailable() > 0) {
        socket->getChar(&reply);
        return reply;
    }
    // The reply byte is read here, not by Qt: Qt would read on past it and take a reset
    // that follows the first output for the peer's orderly close.
    const int descriptor = int(socket->socketDescriptor());
    for (;;) {
        pollfd entry { descriptor, POLLIN, 0 };
        if (::poll(&entry, 1, -1) < 0) {
            if (errno == EINTR)
                continue;
            throw RuntimeError(getErrorMessage(errno));
        }
        const ssize_t n = ::recv(descriptor, &reply, 1, 0);
        if (n == 1)
            return reply;
        if (n == 0)
            throw RuntimeError(QCoreApplication::translate(
                "QAbstractSocket", "The remote host closed the connection"));
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
            throw RuntimeError(getErrorMessage(errno));
    }
}

// rexec and rsh: any reply byte but zero is a refusal, and the rest of the stream
// up to the close is the server's reason. A server that never closes or talks on
// must not hold the program or fill its memory: the reason is cut at a size and a time.
void checkReply(char reply, QTcpSocket *socket)
{
    if (reply == 0)
        return;
    QDeadlineTimer deadline(s_refusalWaitMs);
    QByteArray text = socket->read(s_refusalTextLimit);
    while (text.size() < s_refusalTextLimit && !deadline.hasExpired()
        && socket->waitForReadyRead(int(deadline.remainingTime())))
        text += socket->read(s_refusalTextLimit - text.size());
    text += socket->read(s_refusalTextLimit - text.size());
    // The reason comes with the server's line end; the failure line brings its own.
    while (text.endsWith('\n') || text.endsWith('\r'))
        text.chop(1);
    throw RuntimeError(QString::fromLatin1(text));
}

} // namespace

QList<QHostAddress> lookupHost(const QString &host)
{
    const QHostInfo info = QHostInfo::fromName(host);
    if (info.error() != QHostInfo::NoError)
        throw RuntimeError(info.errorString());
    if (info.addresses().isEmpty())
        throw RuntimeError(
            QCoreApplication::translate("main", "No address found for host %1").arg(host));
    return info.addresses();
}

void bindReservedPort(int descriptor, int family)
{
    for (quint16 port = s_firstReservedPort; port <= s_lastReservedPort; ++port) {
        sockaddr_storage storage {};
        socklen_t length;
        if (family == AF_INET6) {
            auto *in6 = reinterpret_cast<sockaddr_in6 *>(&storage);
            in6->sin6_family = AF_INET6;
            in6->sin6_addr = in6addr_any;
            in6->sin6_port = htons(port);
            length = sizeof(sockaddr_in6);
        } else {
            auto *in4 = reinterpret_cast<sockaddr_in *>(&storage);
            in4->sin_family = AF_INET;
            in4->sin_addr.s_addr = htonl(INADDR_ANY);
            in4->sin_port = htons(port);
            length = sizeof(sockaddr_in);
        }
        if (::bind(descriptor, reinterpret_cast<sockaddr *>(&storage), length) == 0)
            return;
        if (errno != EADDRINUSE)
            throw RuntimeError(getErrorMessage(errno));
    }
}

QTcpSocket *connectRaw(
    const QList<QHostAddress> &addresses, quint16 port, bool reservedPort, bool verbose)
{
    int lastError = ECONNREFUSED;
    for (const QHostAddress &address : addresses) {
        if (verbose)
            printErrorLine(mainText("Connecting to address %1 port %2")
                               .arg(address.toString(), QString::number(port)));
        sockaddr_storage storage;
        const socklen_t length = toSockaddr(address, port, storage);
        const int descriptor = ::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
        if (descriptor < 0)
            throw RuntimeError(getErrorMessage(errno));
        try {
            if (reservedPort)
                bindReservedPort(descriptor, storage.ss_family);
        } catch (...) {
            ::close(descriptor);
            throw;
        }
        lastError = connectBlocking(descriptor, reinterpret_cast<sockaddr *>(&storage), length);
        if (lastError != 0) {
            ::close(descriptor);
            continue;
        }
        auto *socket = new QTcpSocket;
        if (!socket->setSocketDescriptor(
                descriptor, QAbstractSocket::ConnectedState, QIODevice::ReadWrite)) {
            const QString text = socket->errorString();
            delete socket;
            ::close(descriptor);
            throw RuntimeError(text);
        }
        return socket;
    }
    throw RuntimeError(getErrorMessage(lastError));
}

void rexecHandshake(
    const QByteArray &user, QByteArray password, const QByteArray &command, QTcpSocket *socket)
{
    QByteArray wire;
    // One allocation: growing would leave copies of the password in freed memory.
    wire.reserve(user.size() + password.size() + command.size() + 4);
    wire.append('\0'); // no separate error channel
    writeField(wire, user, true);
    writeField(wire, password, true);
    wipe(password);
    writeField(wire, command, false);
    checkReply(exchange(wire, socket), socket);
}

void rshHandshake(const QByteArray &remoteUser, const QByteArray &command, QTcpSocket *socket)
{
    QByteArray wire;
    wire.append('\0');
    writeField(wire, localUserName(), true);
    writeField(wire, remoteUser, true);
    writeField(wire, command, false);
    checkReply(exchange(wire, socket), socket);
}

void rloginHandshake(const QByteArray &remoteUser, QTcpSocket *socket)
{
    QByteArray wire;
    wire.append('\0');
    writeField(wire, localUserName(), false);
    writeField(wire, remoteUser, false);
    writeField(wire, QByteArrayLiteral("vt100/9600"), false);
    // rlogin's reply byte carries no verdict; whatever it is, the session starts.
    exchange(wire, socket);
}

} // namespace Halvern
