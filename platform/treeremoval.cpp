#include "platform/treeremoval.h"

#include <QByteArrayList>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace
{

std::function<void(const QString &)> s_hook;

class Descriptor final
{
public:
    explicit Descriptor(int fd) : m_fd(fd) { }
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// The names in the open folder fd, read through a copy of the descriptor, since
// closedir closes the one it was given. The whole list is read before anything is
// removed: readdir need not see a folder that changes under it consistently.
bool entriesOf(int fd, HiddenEntries hidden, QByteArrayList *names)
{
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return false;
    DIR *dir = ::fdopendir(copy);
    if (!dir) {
        ::close(copy);
        return false;
    }
    errno = 0;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        if (hidden == HiddenEntries::Keep && name.startsWith('.'))
            continue;
        names->append(name);
    }
    const bool complete = errno == 0;
    ::closedir(dir);
    return complete;
}

bool fail(const QString &path, QString *failedPath)
{
    if (failedPath)
        *failedPath = path;
    return false;
}

// Removes name in the folder parent, shown to the user as path.
bool removeEntry(int parent, const QByteArray &name, const QString &path, HiddenEntries hidden,
    QString *failedPath)
{
    const Descriptor folder(
        ::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.get() < 0) {
        // ELOOP: a link; ENOTDIR: anything else that is not a folder. Should a folder
        // have taken its place since, unlinkat without AT_REMOVEDIR refuses it.
        if (errno != ELOOP && errno != ENOTDIR)
            return fail(path, failedPath);
        return ::unlinkat(parent, name.constData(), 0) == 0 || fail(path, failedPath);
    }
    if (s_hook)
        s_hook(path);
    QByteArrayList names;
    if (!entriesOf(folder.get(), hidden, &names))
        return fail(path, failedPath);
    for (const QByteArray &child : std::as_const(names)) {
        if (!removeEntry(folder.get(), child, path + QLatin1Char('/') + QFile::decodeName(child),
                hidden, failedPath))
            return false;
    }
    // A link put in the folder's place meanwhile is refused here (ENOTDIR), not followed.
    return ::unlinkat(parent, name.constData(), AT_REMOVEDIR) == 0 || fail(path, failedPath);
}

} // namespace

bool removeTree(const QString &path, HiddenEntries hidden, QString *failedPath)
{
    const QString clean = QDir::cleanPath(path);
    const QFileInfo info(clean);
    const QByteArray name = QFile::encodeName(info.fileName());
    if (name.isEmpty() || name == "." || name == "..")
        return fail(clean, failedPath);
    // The folders above are the ones the user chose and may be links; only what is
    // removed is never followed.
    const Descriptor parent(::open(QFile::encodeName(info.absolutePath()).constData(),
        O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (parent.get() < 0)
        return fail(clean, failedPath);
    return removeEntry(parent.get(), name, clean, hidden, failedPath);
}

void setTreeRemovalHook(std::function<void(const QString &folder)> hook)
{
    s_hook = std::move(hook);
}
