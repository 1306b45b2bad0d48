/*
 * Turns inotify events for a folder tree into added, changed and removed paths. Opening watches
 * the root and walks down from it; each read then waits on the inotify descriptor and an eventfd
 * together, and drain empties the queue while keeping the watches in step with folders that come
 * and go. m_paths maps a watch descriptor to its folder's path, because an event carries just that
 * descriptor and a bare name. Once reading has ended, later reads end at once.
 */
#include "directorychangereader.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// IN_CLOSE_WRITE reports a file when its writer closes it, not at each write. IN_ONLYDIR makes
// adding a watch fail if the path is no longer a folder by then.
constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE
    | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// This is the GNU strerror_r: the returned pointer may refer to a fixed text instead of buffer, so
// the return value is what must be read.
QString systemText(int error)
{
    char buffer[256];
    return QString::fromLocal8Bit(strerror_r(error, buffer, sizeof buffer));
}

// The root folder already ends in a slash: "/" and "etc" give "/etc", not "//etc".
QString childPath(const QString &folder, const QString &name)
{
    return folder == QLatin1String("/") ? folder + name : folder + QLatin1Char('/') + name;
}

// The slash test keeps siblings apart: "/a/bc" starts with "/a/b" but has "c" at index 4. Equal
// paths are settled first, so the index is in range.
bool isBelow(const QString &path, const QString &folder)
{
    return path == folder
        || (path.startsWith(folder) && path.at(folder.size()) == QLatin1Char('/'));
}

} // namespace

DirectoryChangeReader::DirectoryChangeReader()
    : m_inotify(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    , m_wake(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
}

DirectoryChangeReader::~DirectoryChangeReader()
{
    if (m_inotify >= 0)
        ::close(m_inotify);
    if (m_wake >= 0)
        ::close(m_wake);
}

bool DirectoryChangeReader::open(const QString &root, QString *error)
{
    if (m_inotify < 0 || m_wake < 0) {
        if (error)
            *error = QStringLiteral("Cannot create a change notifier: %1").arg(systemText(errno));
        return false;
    }
    // Absolute and without a trailing slash, the form that childPath and isBelow rely on.
    m_root = QDir::cleanPath(QDir(root).absolutePath());
    if (!addWatch(m_root, true, &m_rootWatch)) {
        if (error)
            *error = QStringLiteral("Cannot watch %1: %2").arg(m_root, systemText(errno));
        return false;
    }
    // The root is watched before it is scanned, so a folder made during the scan still raises an
    // event. Entries that exist already are not reported.
    addTree(m_root, nullptr);
    return true;
}

void DirectoryChangeReader::wake()
{
    const uint64_t one = 1;
    // The descriptor is non-blocking; a full counter still leaves it readable.
    [[maybe_unused]] ssize_t n = ::write(m_wake, &one, sizeof one);
}

bool DirectoryChangeReader::addWatch(const QString &path, bool follow, int *wdOut)
{
    const QByteArray native = QFile::encodeName(path);
    const int wd = inotify_add_watch(
        m_inotify, native.constData(), kWatchMask | (follow ? 0 : IN_DONT_FOLLOW));
    if (wd < 0)
        return false;
    // Watching the same folder again yields the same descriptor, so a rescan replaces its entry
    // here and adds no second one.
    m_paths.insert(wd, path);
    if (wdOut)
        *wdOut = wd;
    return true;
}

// Watches every folder below path; with appeared set, also lists every entry found,
// because a folder that has just appeared may already hold entries that no event names.
void DirectoryChangeReader::addTree(const QString &path, QList<DirectoryChange> *appeared)
{
    DIR *dir = opendir(QFile::encodeName(path).constData());
    if (!dir)
        return;
    QStringList folders;
    while (dirent *entry = readdir(dir)) {
        const char *name = entry->d_name;
        if (!strcmp(name, ".") || !strcmp(name, ".."))
            continue;
        bool isDir = entry->d_type == DT_DIR;
        // Some file systems leave d_type unknown. The lookup does not follow links, so a link to a
        // folder counts as no folder.
        if (entry->d_type == DT_UNKNOWN) {
            struct stat st;
            isDir = fstatat(dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        // A path only where one is needed: a large folder is mostly files.
        if (!appeared && !isDir)
            continue;
        const QString full = childPath(path, QFile::decodeName(name));
        if (appeared) {
            appeared->append({ DirectoryChange::Kind::Added, full });
            m_scanned.insert(full);
        }
        if (isDir)
            folders.append(full);
    }
    // Closed before descending, so a deep tree does not hold one open handle per level.
    closedir(dir);
    for (const QString &folder : std::as_const(folders)) {
        // Symbolic links are never followed below the root, so a link cannot make a loop.
        if (addWatch(folder, false))
            addTree(folder, appeared);
    }
}

// A watch stays with a folder that is moved, and would go on reporting under the old path. Each
// removal queues an IN_IGNORED event, which drain skips because the descriptor has left m_paths.
void DirectoryChangeReader::dropTree(const QString &path)
{
    for (auto it = m_paths.begin(); it != m_paths.end();) {
        if (it.key() != m_rootWatch && isBelow(it.value(), path)) {
            inotify_rm_watch(m_inotify, it.key());
            it = m_paths.erase(it);
        } else {
            ++it;
        }
    }
}

DirectoryChangeReader::Status DirectoryChangeReader::read(QList<DirectoryChange> &changes)
{
    changes.clear();
    if (m_ended || m_inotify < 0)
        return Status::Ended;
    for (;;) {
        pollfd fds[2] = { { m_inotify, POLLIN, 0 }, { m_wake, POLLIN, 0 } };
        const int n = poll(fds, 2, -1);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            m_ended = true;
            return Status::Ended;
        }
        // A wake wins over waiting changes, which stay queued for the next read. Reading the
        // counter resets it, so several wakes before this point end one read only.
        if (fds[1].revents) {
            uint64_t count;
            [[maybe_unused]] ssize_t r = ::read(m_wake, &count, sizeof count);
            return Status::Woken;
        }
        if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
            m_ended = true;
            return Status::Ended;
        }
        const bool alive = drain(changes);
        if (!alive) {
            m_ended = true;
            return Status::Ended;
        }
        // The events may have held nothing to report, such as a folder's own; then wait again.
        if (!changes.isEmpty())
            return Status::Changes;
    }
}

// Reads every queued event; false once the watched folder itself is gone.
bool DirectoryChangeReader::drain(QList<DirectoryChange> &changes)
{
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t len = ::read(m_inotify, buffer, sizeof buffer);
        if (len < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN) {
                // Every event older than the last scan has been seen now.
                m_scanned.clear();
                return true;
            }
            return false;
        }
        if (len == 0)
            return false;
        ssize_t offset = 0;
        while (offset + ssize_t(sizeof(inotify_event)) <= len) {
            inotify_event event;
            memcpy(&event, buffer + offset, sizeof event);
            // event.len includes the zero padding of the name: "a.txt" takes 16 bytes, so with the
            // 16-byte header the next event starts 32 bytes on.
            const ssize_t size = ssize_t(sizeof(inotify_event)) + event.len;
            if (offset + size > len)
                break;
            const char *namePtr = buffer + offset + sizeof(inotify_event);
            offset += size;

            // Tested before the lookup in m_paths, since an overflow event belongs to no watch.
            if (event.mask & IN_Q_OVERFLOW) {
                // Events were lost: say that the root changed, so consumers read again,
                // and pick up the folders that appeared meanwhile.
                changes.append({ DirectoryChange::Kind::Changed, m_root });
                addTree(m_root, nullptr);
                continue;
            }
            if (event.wd == m_rootWatch
                && (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)))
                return false;
            const auto folder = m_paths.constFind(event.wd);
            if (folder == m_paths.constEnd())
                continue; // a watch dropped earlier
            // The kernel has already removed this watch, for example because the folder was
            // deleted; just the entry is left to drop.
            if (event.mask & IN_IGNORED) {
                m_paths.remove(event.wd);
                continue;
            }
            if (event.len == 0)
                continue; // the folder's own events; its parent reports them by name
            const QString path = childPath(folder.value(), QFile::decodeName(namePtr));
            const bool isDir = event.mask & IN_ISDIR;

            if (event.mask & (IN_CREATE | IN_MOVED_TO)) {
                // A scan already reported (and watched) it.
                if (m_scanned.remove(path))
                    continue;
                changes.append({ DirectoryChange::Kind::Added, path });
                // Watch first, then scan: an entry made in between is found by the scan, by an
                // event or by both, and m_scanned settles the last case.
                if (isDir && addWatch(path, false))
                    addTree(path, &changes);
            } else if (event.mask & (IN_DELETE | IN_MOVED_FROM)) {
                // Forgotten here so that a later entry of the same name is reported as added
                // again.
                m_scanned.remove(path);
                changes.append({ DirectoryChange::Kind::Removed, path });
                if (isDir)
                    dropTree(path);
            } else if (event.mask & (IN_CLOSE_WRITE | IN_ATTRIB)) {
                changes.append({ DirectoryChange::Kind::Changed, path });
            }
        }
    }
}
