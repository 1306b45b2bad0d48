#include "localdisplayserver.h"

#include "peercredentials.h"
#include "proxystart.h"

#include <QDeadlineTimer>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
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

QByteArray LocalDisplayServer::inFolder(const QByteArray &name) const
{
    // Socket calls take no folder descriptor; this path reaches the entry through ours, so a
    // folder swapped behind our back is never the one we bind or connect in.
    return "/proc/self/fd/" + QByteArray::number(m_folder) + '/' + name;
}

bool LocalDisplayServer::openFolder(const QString &folder, QString &error)
{
    const QByteArray path = QFile::encodeName(folder);
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::open(path.constData(), flags);
    bool created = false;
    if (fd < 0 && errno == ENOENT) {
        // Like an X server: the shared socket folder is world-writable and sticky.
        created = ::mkdir(path.constData(), 0700) == 0;
        if (!created && errno != EEXIST) {
            error = systemError(errno);
            return false;
        }
        fd = ::open(path.constData(), flags);
    }
    if (fd < 0) {
        error = errno == ELOOP || errno == ENOTDIR
            ? QStringLiteral("'%1' is a link or not a folder").arg(folder)
            : systemError(errno);
        return false;
    }
    m_folder = fd;
    struct stat st {
    };
    if (::fstat(fd, &st) != 0) {
        error = systemError(errno);
        return false;
    }
    // Whoever owns the folder decides who may take or replace the sockets in it.
    if (st.st_uid != 0 && st.st_uid != ::geteuid()) {
        error = QStringLiteral("'%1' belongs to another user").arg(folder);
        return false;
    }
    // Only a folder we made ourselves is opened up, through the descriptor we checked.
    if (created && (::fchmod(fd, 01777) != 0 || ::fstat(fd, &st) != 0)) {
        error = systemError(errno);
        return false;
    }
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) && !(st.st_mode & S_ISVTX)) {
        error = QStringLiteral("'%1' is open to others and not sticky").arg(folder);
        return false;
    }
    return true;
}

bool LocalDisplayServer::removeStaleSocket(QString &error)
{
    struct stat st {
    };
    if (::fstatat(m_folder, m_name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT || (error = systemError(errno), false);
    if (!S_ISSOCK(st.st_mode)) {
        error = QStringLiteral("The name is taken by a file that is not a socket");
        return false;
    }
    sockaddr_un address {};
    fillAddress(inFolder(m_name), address);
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
    if (::unlinkat(m_folder, m_name.constData(), 0) != 0 && errno != ENOENT) {
        error = systemError(errno);
        return false;
    }
    return true;
}

bool LocalDisplayServer::listen(const QString &path, QString &error)
{
    close();
    m_path = path;
    const QFileInfo info(path);
    m_name = QFile::encodeName(info.fileName());
    // Bound under a name of our own first and renamed once it listens: a client that sees
    // the display's name can always connect.
    const QByteArray building = '.' + m_name + '.' + QByteArray::number(::getpid());
    sockaddr_un address {};
    if (!fillAddress(QFile::encodeName(path), address)) {
        error = QStringLiteral("The name is too long");
        return false;
    }
    if (!openFolder(info.path(), error) || !removeStaleSocket(error)) {
        close();
        return false;
    }
    if (!fillAddress(inFolder(building), address)) {
        error = QStringLiteral("The name is too long");
        close();
        return false;
    }

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = systemError(errno);
        close();
        return false;
    }
    ::unlinkat(m_folder, building.constData(), 0); // left by a run killed here
    // The file is made private at creation; the peer check on accept covers the rest.
    const mode_t oldMask = ::umask(0077);
    const int rc = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    const int bindErr = errno;
    ::umask(oldMask);
    if (rc != 0 || ::listen(fd, 8) != 0) {
        error = systemError(rc != 0 ? bindErr : errno);
        if (rc == 0)
            ::unlinkat(m_folder, building.constData(), 0);
        ::close(fd);
        close();
        return false;
    }
    int published = ::renameat2(
        m_folder, building.constData(), m_folder, m_name.constData(), RENAME_NOREPLACE);
    if (published != 0 && errno == EINVAL) {
        // A file system without that rename: a second link is just as exclusive.
        published = ::linkat(m_folder, building.constData(), m_folder, m_name.constData(), 0);
        if (published == 0)
            ::unlinkat(m_folder, building.constData(), 0);
    }
    if (published != 0) {
        const int err = errno;
        error = err == EEXIST ? QStringLiteral("Another X server is listening on it")
                              : systemError(err);
        ::unlinkat(m_folder, building.constData(), 0);
        ::close(fd);
        close();
        return false;
    }
    struct stat st {
    };
    if (::fstatat(m_folder, m_name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        m_inode = st.st_ino;
        m_device = st.st_dev;
    }
    m_listener = fd;
    return true;
}

int LocalDisplayServer::waitForConnection(int timeoutMs, QString &error)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        bool timedOut = false;
        const int left = int(deadline.remainingTime());
        const int fd
            = left <= 0 || m_listener < 0 ? -1 : acceptWithin(m_listener, left, timedOut, error);
        if (fd < 0) {
            if (left <= 0 || timedOut || m_listener < 0)
                error = QStringLiteral("Timed out waiting for a connection");
            return -1;
        }
        const qint64 uid = peerUserId(fd);
        if (uid == 0 || uid == qint64(::getuid()))
            return fd;
        ::close(fd);
    }
}

void LocalDisplayServer::close()
{
    if (m_inode != 0 && m_folder >= 0) {
        struct stat st {
        };
        if (::fstatat(m_folder, m_name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0
            && st.st_ino == m_inode && st.st_dev == m_device)
            ::unlinkat(m_folder, m_name.constData(), 0);
    }
    m_inode = 0;
    if (m_folder >= 0) {
        ::close(m_folder);
        m_folder = -1;
    }
    if (m_listener >= 0) {
        ::close(m_listener);
        m_listener = -1;
    }
}
