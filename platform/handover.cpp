#include "platform/handover.h"

#include "common/systemerror.h"
#include "platform/localsocket.h"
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

bool isOwnedBy(const QByteArray &path, mode_t type, uid_t uid)
{
    struct stat st {
    };
    return lstat(path.constData(), &st) == 0 && (st.st_mode & S_IFMT) == type
        && st.st_uid == uid;
}

// Connects to the socket: the descriptor, -1 when nobody accepts there, -2 when no
// socket could be made.
int connectTo(const QByteArray &path)
{
    // errno is taken before logging: the category's first use reads configuration files
    // and leaves their errno behind.
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        const int error = errno;
        qCWarning(lcHandOver, "socket: %s", strerror(error));
        return -2;
    }
    const sockaddr_un address = socketAddress(path);
    if (connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        const int error = errno;
        qCWarning(lcHandOver, "connect %s: %s", path.constData(), strerror(error));
        close(fd);
        return -1;
    }
    return fd;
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
    // Only our own listener counts: a socket file of ours in our own folder that
    // accepts a connection from a process of ours. A name listed by the kernel may be
    // another mount namespace's, and a file may be left by a dead server.
    const QString path = handOverSocketPath(className);
    const QByteArray native = QFile::encodeName(path);
    const uid_t me = geteuid();
    if (!fitsSocketAddress(native) || !isOwnedBy(QFile::encodeName(handOverFolder()), S_IFDIR, me)
        || !isOwnedBy(native, S_IFSOCK, me))
        return {};
    // The probe sends nothing; a receiver drops such a connection.
    const int fd = connectTo(native);
    if (fd < 0)
        return {};
    const bool ours = peerHasUid(fd, me);
    close(fd);
    return ours ? WindowHandle { path } : WindowHandle {};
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

    const int fd = connectTo(path);
    if (fd == -2)
        throw SystemError("Failed to create a shared memory region");
    if (fd < 0)
        throw SystemError("Failed to get a handle to the process");
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer { fd };

    // A listener that stops reading must not hang the caller's GUI thread.
    const timeval timeout { 5, 0 };
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    if (!peerHasUid(fd, geteuid())) {
        qCWarning(lcHandOver, "%s is not served by this user", path.constData());
        throw SystemError("Failed to get a handle to the process");
    }

    qsizetype sent = 0;
    while (sent < message.size()) {
        const ssize_t n
            = send(fd, message.constData() + sent, size_t(message.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int error = errno;
            qCWarning(lcHandOver, "send to %s: %s", path.constData(), strerror(error));
            throw SystemError("Failed to duplicate the handle");
        }
        sent += n;
    }
}
