#include "localdisplayserver.h"

#include "peercredentials.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QLocalSocket>

#include <cerrno>
#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{

QString systemError(int err)
{
    return QString::fromLocal8Bit(strerror(err));
}

bool fillAddress(const QByteArray &path, sockaddr_un &address)
{
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.size() >= qsizetype(sizeof address.sun_path))
        return false;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    return true;
}

} // namespace

LocalDisplayServer::LocalDisplayServer(QObject *parent)
    : QObject(parent)
{
}

LocalDisplayServer::~LocalDisplayServer()
{
    close();
}

QString LocalDisplayServer::socketPath(int display)
{
    return QStringLiteral("/tmp/.X11-unix/X%1").arg(display);
}

bool LocalDisplayServer::removeStaleSocket(QString &error)
{
    const QByteArray path = QFile::encodeName(m_path);
    struct stat st {
    };
    if (::lstat(path.constData(), &st) != 0)
        return errno == ENOENT || (error = systemError(errno), false);
    if (!S_ISSOCK(st.st_mode)) {
        error = QStringLiteral("The name is taken by a file that is not a socket");
        return false;
    }
    sockaddr_un address {};
    fillAddress(path, address);
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) {
        error = systemError(errno);
        return false;
    }
    const int rc = ::connect(probe, reinterpret_cast<sockaddr *>(&address), sizeof address);
    const int err = errno;
    ::close(probe);
    // Only a refused connection proves that nobody listens; anything else may be a
    // live server that is busy or not ours to judge.
    if (rc == 0 || err != ECONNREFUSED) {
        error = QStringLiteral("Another X server is listening on it");
        return false;
    }
    if (::unlink(path.constData()) != 0 && errno != ENOENT) {
        error = systemError(errno);
        return false;
    }
    return true;
}

bool LocalDisplayServer::listen(const QString &path, QString &error)
{
    m_path = path;
    const QByteArray encoded = QFile::encodeName(path);
    sockaddr_un address {};
    if (!fillAddress(encoded, address)) {
        error = QStringLiteral("The name is too long");
        return false;
    }
    const QByteArray folder = QFile::encodeName(QFileInfo(path).path());
    struct stat st {
    };
    if (::stat(folder.constData(), &st) != 0) {
        // Like an X server: the shared socket folder is world-writable and sticky.
        if (::mkdir(folder.constData(), 01777) != 0 && errno != EEXIST) {
            error = systemError(errno);
            return false;
        }
        ::chmod(folder.constData(), 01777);
    }
    if (!removeStaleSocket(error))
        return false;

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = systemError(errno);
        return false;
    }
    // The file is made private at creation; the peer check on accept covers the rest.
    const mode_t oldMask = ::umask(0077);
    const int rc = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    const int bindErr = errno;
    ::umask(oldMask);
    if (rc != 0 || ::listen(fd, 8) != 0) {
        error = systemError(rc != 0 ? bindErr : errno);
        ::close(fd);
        return false;
    }
    if (::lstat(encoded.constData(), &st) == 0) {
        m_inode = st.st_ino;
        m_device = st.st_dev;
    }
    if (!m_server.listen(qintptr(fd))) {
        error = m_server.errorString();
        ::close(fd);
        close();
        return false;
    }
    return true;
}

QLocalSocket *LocalDisplayServer::waitForConnection(int timeoutMs, QString &error)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        bool timedOut = false;
        const int left = int(deadline.remainingTime());
        if (left <= 0 || !m_server.waitForNewConnection(left, &timedOut)) {
            error = left <= 0 || timedOut ? QStringLiteral("Timed out waiting for a connection")
                                          : m_server.errorString();
            return nullptr;
        }
        QLocalSocket *socket = m_server.nextPendingConnection();
        if (!socket)
            continue;
        const qint64 uid = peerUserId(int(socket->socketDescriptor()));
        if (uid == 0 || uid == qint64(::getuid())) {
            socket->setParent(nullptr);
            return socket;
        }
        socket->abort();
        delete socket;
    }
}

void LocalDisplayServer::close()
{
    if (m_inode != 0) {
        const QByteArray path = QFile::encodeName(m_path);
        struct stat st {
        };
        if (::lstat(path.constData(), &st) == 0 && st.st_ino == m_inode && st.st_dev == m_device)
            ::unlink(path.constData());
        m_inode = 0;
    }
    m_server.close();
}
