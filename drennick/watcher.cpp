#include "watcher.h"

#include "platform/handover.h"

#include <QFile>
#include <QTimer>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

Watcher::Watcher(QObject *parent)
    : Watcher(defaultLockPath(), parent)
{
}

Watcher::Watcher(const QString &lockPath, QObject *parent)
    : QObject(parent)
    , m_lockPath(lockPath)
    , m_timer(new QTimer(this))
{
    connect(m_timer, &QTimer::timeout, this, &Watcher::checkLock);
    m_timer->start(IntervalMs);
}

QString Watcher::defaultLockPath()
{
    // The same per-user runtime folder as the X server's hand-over sockets.
    const QString folder = handOverFolder();
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/Drennick.lock");
}

bool Watcher::isOwned(const QString &lockPath)
{
    if (lockPath.isEmpty())
        return false;
    const int fd = ::open(
        QFile::encodeName(lockPath).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    // Only a lock file of this user counts; another user's cannot keep the daemon alive.
    struct stat status;
    bool owned
        = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::geteuid();
    // A shared lock is refused only while the owner holds its exclusive one.
    if (owned && ::flock(fd, LOCK_SH | LOCK_NB) == 0)
        owned = false;
    ::close(fd); // drops our shared lock, if we got it
    return owned;
}

void Watcher::checkLock()
{
    if (isOwned(m_lockPath))
        return;
    m_timer->stop();
    Q_EMIT finished();
}
