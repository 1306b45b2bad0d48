#include "singleinstance.h"

#include "handover.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QtEndian>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcInstance, "corvane.platform.instance")

namespace
{
constexpr int MessageSize = 4;
constexpr int ConnectTimeoutMs = 2000;

bool peerIsThisUser(qintptr fd)
{
    ucred peer{};
    socklen_t size = sizeof peer;
    if (getsockopt(int(fd), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer)
        return false;
    return peer.uid == geteuid();
}

// The image name of the process in the folder /proc/entry, without the line end.
QByteArray processName(int proc, const char *entry)
{
    char path[sizeof(dirent::d_name) + sizeof "/comm"];
    std::snprintf(path, sizeof path, "%s/comm", entry);
    const int fd = openat(proc, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return QByteArray();
    char name[64];
    const ssize_t size = read(fd, name, sizeof name);
    close(fd);
    return size > 0 ? QByteArray(name, size).trimmed() : QByteArray();
}

// The hand-over folder, made 0700 when missing; empty when it cannot be had or is
// not ours alone.
QString ensureFolder()
{
    const QString folder = handOverFolder();
    if (folder.isEmpty())
        return QString();
    const QByteArray native = QFile::encodeName(folder);
    if (mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return QString();
    struct stat info{};
    if (lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode)
        || info.st_uid != geteuid() || (info.st_mode & 0077) != 0)
        return QString();
    return folder;
}
} // namespace

QString instanceSocketPath(pid_t pid)
{
    const QString folder = handOverFolder();
    if (folder.isEmpty())
        return QString();
    const QString path = QStringLiteral("%1/%2.instance").arg(folder).arg(pid);
    if (QFile::encodeName(path).size() >= qsizetype(sizeof(sockaddr_un::sun_path)))
        return QString();
    return path;
}

bool findRunningInstance(const QString &imageName, pid_t *pid)
{
    // Plain system calls: this runs on every start, over every process of the machine.
    const std::unique_ptr<DIR, int (*)(DIR *)> proc(opendir("/proc"), closedir);
    if (!proc)
        return false;
    const pid_t own = getpid();
    const uid_t user = geteuid();
    const QByteArray wanted = imageName.toLocal8Bit();
    const QFileInfo ownExecutable(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")));
    while (const dirent *entry = readdir(proc.get())) {
        char *end = nullptr;
        const long number = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || number <= 0 || pid_t(number) == own)
            continue;
        struct stat info{};
        if (fstatat(dirfd(proc.get()), entry->d_name, &info, 0) != 0 || info.st_uid != user)
            continue;
        if (processName(dirfd(proc.get()), entry->d_name) != wanted)
            continue;
        // Unreadable for a process we may not inspect; such a one does not count.
        const QString executable
            = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(number));
        if (executable.isEmpty() || QFileInfo(executable) != ownExecutable)
            continue;
        *pid = pid_t(number);
        return true;
    }
    return false;
}

bool signalRunningInstance(pid_t pid)
{
    const QString path = instanceSocketPath(pid);
    if (path.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(ConnectTimeoutMs))
        return false;
    if (!peerIsThisUser(socket.socketDescriptor())) {
        qCWarning(lcInstance, "%s is served by another user", qPrintable(path));
        return false;
    }
    char message[MessageSize];
    qToLittleEndian<quint32>(RaiseWindowMessage, message);
    socket.write(message, MessageSize);
    const bool written = socket.waitForBytesWritten(ConnectTimeoutMs) || socket.bytesToWrite() == 0;
    socket.disconnectFromServer();
    return written;
}

InstanceListener::InstanceListener(QObject *parent)
    : QObject(parent)
    , m_server(new QLocalServer(this))
{
    connect(m_server, &QLocalServer::newConnection, this, &InstanceListener::acceptConnections);
}

InstanceListener::~InstanceListener()
{
    m_server->close();
}

QString InstanceListener::socketPath() const
{
    return m_server->fullServerName();
}

bool InstanceListener::listen(QString *errorText)
{
    const QString folder = ensureFolder();
    const QString path = instanceSocketPath(getpid());
    if (folder.isEmpty() || path.isEmpty()) {
        if (errorText)
            *errorText = QStringLiteral("No private runtime folder for the instance socket (%1).")
                             .arg(handOverFolder());
        return false;
    }
    // Our own pid: whatever lies there was left by a process that is gone.
    QLocalServer::removeServer(path);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path)) {
        if (errorText)
            *errorText = QStringLiteral("Cannot listen on %1: %2").arg(path, m_server->errorString());
        return false;
    }
    return true;
}

void InstanceListener::acceptConnections()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsThisUser(socket->socketDescriptor())) {
            qCWarning(lcInstance, "Dropped a raise request from another user");
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (socket->bytesAvailable() < MessageSize)
                return;
            const QByteArray message = socket->read(MessageSize);
            if (qFromLittleEndian<quint32>(message.constData()) == RaiseWindowMessage)
                emit raiseRequested();
            socket->disconnectFromServer();
        });
    }
}
