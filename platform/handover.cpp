#include "platform/handover.h"

#include "common/systemerror.h"
#include "platform/privatefolder.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>

#include <cerrno>
#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcHandOver, "corvane.platform.handover")

namespace
{

constexpr quint32 AcceptingConnections = 0x10000; // __SO_ACCEPTCON in /proc/net/unix

bool fitsSocketAddress(const QByteArray &path)
{
    return !path.isEmpty() && size_t(path.size()) < sizeof(sockaddr_un::sun_path);
}

// One line of /proc/net/unix: "Num RefCount Protocol Flags Type St Inode Path", the
// path taken whole to the end of the line because class names hold blanks.
bool isListeningLine(const QByteArray &line, const QByteArray &path)
{
    qsizetype at = 0;
    QByteArray fields[7];
    for (QByteArray &field : fields) {
        while (at < line.size() && line.at(at) == ' ')
            ++at;
        const qsizetype start = at;
        while (at < line.size() && line.at(at) != ' ')
            ++at;
        if (at == start)
            return false;
        field = line.mid(start, at - start);
    }
    if (at >= line.size() || line.mid(at + 1) != path)
        return false;
    bool ok = false;
    const quint32 flags = fields[3].toUInt(&ok, 16);
    return ok && (flags & AcceptingConnections) && fields[4].toUInt(nullptr, 16) == SOCK_STREAM;
}

} // namespace

QString handOverFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime))
        return QDir::cleanPath(runtime + QStringLiteral("/corvane"));
    const QString privateFolder = PrivateFolder::defaultPath();
    if (privateFolder.isEmpty())
        return QString();
    return QDir::cleanPath(privateFolder + QStringLiteral("/corvane"));
}

QString handOverSocketPath(const QString &className)
{
    const QString folder = handOverFolder();
    if (folder.isEmpty())
        return QString();
    return folder + QLatin1Char('/') + className;
}

WindowHandle findWindow(const QString &className)
{
    const QString path = handOverSocketPath(className);
    const QByteArray native = QFile::encodeName(path);
    if (!fitsSocketAddress(native))
        return {};
    QFile table(QStringLiteral("/proc/net/unix"));
    if (!table.open(QIODevice::ReadOnly)) {
        // Without the table, a socket file is the best sign of a listener.
        struct stat st {
        };
        if (stat(native.constData(), &st) == 0 && S_ISSOCK(st.st_mode))
            return { path };
        return {};
    }
    // The table is read whole first: it is a generated file whose lines can hold
    // anything the socket's creator chose as a name.
    const QList<QByteArray> lines = table.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (isListeningLine(line, native))
            return { path };
    }
    return {};
}

QByteArray handOverMessage(const QString &text)
{
    if (text.size() > HandOverMaxUnits)
        throw SystemError("path too long");
    QByteArray message(HandOverMessageSize, '\0');
    for (int i = 0; i < 4; ++i)
        message[i] = char((HandOverMessageNumber >> (8 * i)) & 0xff);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text.at(i).unicode();
        message[4 + 2 * i] = char(unit & 0xff);
        message[4 + 2 * i + 1] = char(unit >> 8);
    }
    return message;
}

bool readHandOverMessage(const QByteArray &message, QString *text)
{
    if (message.size() != HandOverMessageSize)
        return false;
    const auto *bytes = reinterpret_cast<const uchar *>(message.constData());
    quint32 number = 0;
    for (int i = 0; i < 4; ++i)
        number |= quint32(bytes[i]) << (8 * i);
    if (number != HandOverMessageNumber)
        return false;
    QString result;
    for (int i = 0; i < HandOverBlockSize / 2; ++i) {
        const char16_t unit = char16_t(bytes[4 + 2 * i] | (bytes[4 + 2 * i + 1] << 8));
        if (unit == 0) {
            *text = result;
            return true;
        }
        result.append(QChar(unit));
    }
    return false; // no terminating zero unit
}

void sendStringToWindow(const QString &text, const WindowHandle &window)
{
    const QByteArray message = handOverMessage(text);
    const QByteArray path = QFile::encodeName(window.socketPath);
    if (!fitsSocketAddress(path))
        throw SystemError("Failed to get a handle to the process");

    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        qCWarning(lcHandOver, "socket: %s", strerror(errno));
        throw SystemError("Failed to create a shared memory region");
    }
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer { fd };

    // A listener that stops accepting must not hang the caller's GUI thread.
    const timeval timeout { 5, 0 };
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);

    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path, path.constData(), size_t(path.size()));
    if (connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        qCWarning(lcHandOver, "connect %s: %s", path.constData(), strerror(errno));
        throw SystemError("Failed to get a handle to the process");
    }
    ucred peer {};
    socklen_t peerSize = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &peerSize) != 0 || peerSize != sizeof peer) {
        qCWarning(lcHandOver, "SO_PEERCRED on %s: %s", path.constData(), strerror(errno));
        throw SystemError("Failed to get a handle to the process");
    }
    if (peer.uid != geteuid()) {
        qCWarning(lcHandOver, "%s is served by uid %u, not by this user", path.constData(),
            unsigned(peer.uid));
        throw SystemError("Failed to get a handle to the process");
    }

    qsizetype sent = 0;
    while (sent < message.size()) {
        const ssize_t n
            = send(fd, message.constData() + sent, size_t(message.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            qCWarning(lcHandOver, "send to %s: %s", path.constData(), strerror(errno));
            throw SystemError("Failed to duplicate the handle");
        }
        sent += n;
    }
}
