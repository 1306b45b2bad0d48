#include "dirnode.h"

#include "filenode.h"
#include "sessionnodevisitor.h"

#include "common/exceptions.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QScopeGuard>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
const char *const invalidNode = "The given node is invalid";
const char *const notMyChild = "The given node is not my child";
} // namespace

DirNode::DirNode(const QString &name, int menuFlags, const QString &title)
    : m_name(name)
    , m_title(title)
    , m_menuFlags(menuFlags)
{
}

DirNode::~DirNode()
{
    // Children that others still hold live on as parentless nodes.
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it)
        (*it)->m_parent = nullptr;
}

RefPtr<DirNode> DirNode::create(const QString &name, int menuFlags)
{
    return create(name, menuFlags, name);
}

RefPtr<DirNode> DirNode::create(const QString &name, int menuFlags, const QString &title)
{
    return RefPtr<DirNode>(new DirNode(name, menuFlags, title));
}

// The connection files found in one folder, in the order the folder lists them.
struct DirNode::FolderFiles {
    RefPtr<DirNode> folder;
    QString prefix;
    QByteArray fileNames;
    QStringList names;
};

RefPtr<DirNode> DirNode::fromPath(
    const QString &path, const QString &title, bool absolutePath, int menuFlags)
{
    // The real paths of the folders from the root down to the one being read.
    QStringList branch {QFileInfo(path).canonicalFilePath()};
    std::vector<FolderFiles> files;
    RefPtr<DirNode> node = scan(path, title, absolutePath, menuFlags, branch, files);
    loadFiles(files);
    return node;
}

// What a folder holds for the tree, from one pass over its entries with the types the
// folder gives; only links (and entries of no given type) cost a look of their own.
// What QDir lists for the tree: folders readable and not hidden, links followed, in
// name order (UTF-16 units); ".cvne" files, hidden or not; broken links and other
// kinds of entry neither.
DirNode::Listing DirNode::list(const QString &path)
{
    Listing listing;
    DIR *dir = opendir(QFile::encodeName(path).constData());
    if (!dir)
        return listing;
    const auto closeDir = qScopeGuard([dir] { closedir(dir); });
    const int fd = dirfd(dir);
    listing.prefix = path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
    while (const dirent *entry = readdir(dir)) {
        const char *name = entry->d_name;
        // Names that are no UTF-8 have no path to be read by; QDir leaves them out too.
        if (!strcmp(name, ".") || !strcmp(name, "..") || !QUtf8StringView(name).isValidUtf8())
            continue;
        bool isLink = entry->d_type == DT_LNK;
        unsigned char type = entry->d_type;
        struct stat status;
        if (type == DT_UNKNOWN) {
            if (fstatat(fd, name, &status, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            isLink = S_ISLNK(status.st_mode);
            type = S_ISDIR(status.st_mode) ? DT_DIR : S_ISREG(status.st_mode) ? DT_REG : DT_UNKNOWN;
        }
        if (isLink) {
            // Broken links are left out, as is anything that is neither file nor folder.
            if (fstatat(fd, name, &status, 0) != 0)
                continue;
            type = S_ISDIR(status.st_mode) ? DT_DIR : S_ISREG(status.st_mode) ? DT_REG : DT_UNKNOWN;
        }
        if (type == DT_DIR) {
            if (name[0] == '.' || faccessat(fd, name, R_OK, 0) != 0)
                continue;
            const QString fileName = QFile::decodeName(name);
            listing.folders.append({fileName, listing.prefix + fileName, isLink});
        } else if (type == DT_REG) {
            // Hidden files count: a connection whose name starts with "." (or is blank,
            // giving ".cvne") must not vanish from the tree. Unreadable files fail to
            // load and are left out then. The suffix is exact: ".CVNE" is no connection.
            const char *dot = strrchr(name, '.');
            if (!dot || strcmp(dot + 1, "cvne") != 0)
                continue;
            // Checked as UTF-8 above, which is what decodeName reads, by a longer way.
            const qsizetype length = qsizetype(strlen(name));
            listing.fileNames.append(name, length + 1);
            listing.files.append(QString::fromUtf8(name, length));
        }
    }
    std::sort(listing.folders.begin(), listing.folders.end(),
        [](const Listing::Folder &a, const Listing::Folder &b) { return a.name < b.name; });
    return listing;
}

RefPtr<DirNode> DirNode::scan(const QString &path, const QString &title, bool absolutePath,
    int menuFlags, QStringList &branch, std::vector<FolderFiles> &files)
{
    const QFileInfo info(path);
    if (!info.isDir())
        throw ArgumentException("path", "The given path is invalid");

    const QString name = absolutePath ? info.absoluteFilePath() : info.fileName();
    RefPtr<DirNode> node
        = title.isEmpty() ? create(name, menuFlags) : create(name, menuFlags, title);

    const Listing listing = list(path);
    for (const Listing::Folder &folder : listing.folders) {
        // A linked folder that leads back into the current branch would recurse for ever.
        // A folder that is no link lies where its parent lies: no need to ask the disk.
        const QString &here = branch.last();
        const QString canonical = folder.isLink ? QFileInfo(folder.path).canonicalFilePath()
            : here.endsWith(QLatin1Char('/'))    ? here + folder.name
                                                 : here + QLatin1Char('/') + folder.name;
        if (branch.contains(canonical))
            continue;
        branch.append(canonical);
        try {
            node->appendChild(
                scan(folder.path, QString(), false, ScannedFolderMenuFlags, branch, files));
        } catch (const ArgumentException &) {
            // Vanished while we looked.
        }
        branch.removeLast();
    }

    if (!listing.files.isEmpty())
        files.push_back({node, listing.prefix, listing.fileNames, listing.files});
    return node;
}

void DirNode::loadFiles(const std::vector<FolderFiles> &files)
{
    // Each file is opened by name from its folder, open once; by its whole path where the
    // folder cannot be opened.
    std::vector<int> directories;
    const auto closeDirectories = qScopeGuard([&directories] {
        for (const int directory : directories) {
            if (directory != AT_FDCWD)
                ::close(directory);
        }
    });
    // Per file in tree order (folders as scanned, each one's files by name): its folder's
    // place in files, its own among the folder's names, and where its name as given starts.
    struct File {
        int folder;
        int name;
        qsizetype given;
    };
    std::vector<File> entries;
    std::vector<File> folderEntries;
    for (const FolderFiles &folder : files) {
        directories.push_back(::open(QFile::encodeName(folder.prefix).constData(),
            O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (directories.back() < 0)
            directories.back() = AT_FDCWD;
        const int at = int(directories.size()) - 1;
        folderEntries.clear();
        qsizetype given = 0;
        for (int i = 0; i < folder.names.size(); ++i) {
            folderEntries.push_back({at, i, given});
            given += qsizetype(strlen(folder.fileNames.constData() + given)) + 1;
        }
        // Sorted here, by the names themselves: sorting the nodes copied each name
        // through a virtual call per comparison.
        std::sort(folderEntries.begin(), folderEntries.end(),
            [&folder](const File &a, const File &b) {
                return folder.names.at(a.name) < folder.names.at(b.name);
            });
        entries.insert(entries.end(), folderEntries.begin(), folderEntries.end());
    }
    const qsizetype count = qsizetype(entries.size());
    std::vector<RefPtr<SessionNode>> loaded(count);

    // Parsing is most of a scan; the helpers take the next file as each is done.
    std::atomic<qsizetype> next {0};
    std::exception_ptr failure;
    QMutex failureLock;
    const auto work = [&] {
        try {
            for (qsizetype i = next++; i < count; i = next++) {
                const File &file = entries[size_t(i)];
                const FolderFiles &folder = files[size_t(file.folder)];
                const QString &name = folder.names.at(file.name);
                const char *const given = folder.fileNames.constData() + file.given;
                const int directory = directories[size_t(file.folder)];
                const QString path = folder.prefix + name;
                // The folder listed the file a moment ago: no stat of its own.
                RefPtr<Session> session = Session::create();
                const bool opened = directory == AT_FDCWD
                    ? session->load(path)
                    : session->load(path, directory, given);
                if (opened)
                    loaded[size_t(i)] = FileNode::create(name, session, FileMenuFlags);
            }
        } catch (...) {
            const QMutexLocker locker(&failureLock);
            if (!failure)
                failure = std::current_exception();
            next = count;
        }
    };
    // Past a few threads each new one costs more in start-up and first-touched memory
    // than it reads, and on a busy machine the read gets slower, not faster.
    constexpr qsizetype FilesPerHelper = 64;
    constexpr int MaxHelpers = 3;
    const int helpers = int(std::min<qsizetype>(
        std::min(QThread::idealThreadCount() - 1, MaxHelpers), count / FilesPerHelper));
    {
        QThreadPool pool;
        pool.setMaxThreadCount(std::max(helpers, 1));
        for (int i = 0; i < helpers; ++i)
            pool.start(work);
        work();
        pool.waitForDone();
    }
    if (failure)
        std::rethrow_exception(failure);

    for (size_t i = 0; i < entries.size(); ++i) {
        if (loaded[i])
            files[size_t(entries[i].folder)].folder->appendChild(loaded[i]);
    }
}

RefPtr<SessionNode> DirNode::child(int index) const
{
    if (index < 0 || index >= m_children.size())
        throw ArgumentException("i", "There is no such child");
    return m_children.at(index);
}

int DirNode::indexOf(const RefPtr<SessionNode> &node) const
{
    if (!node)
        throw ArgumentException("node", invalidNode);
    if (node->m_parent != this)
        throw ArgumentException("node", notMyChild);
    return int(m_children.indexOf(node));
}

void DirNode::appendChild(const RefPtr<SessionNode> &node)
{
    if (!node)
        throw ArgumentException("node", invalidNode);
    if (node->m_parent == this)
        return;
    if (hasAncestor(node.get()))
        throw ArgumentException("node", "The given node is my ancestor");
    // Hold it ourselves: the caller's reference may live in the old parent's list.
    const RefPtr<SessionNode> moved = node;
    m_children.append(moved);
    if (SessionNode *previous = moved->m_parent)
        previous->removeChild(moved);
    moved->m_parent = this;
}

void DirNode::removeChild(const RefPtr<SessionNode> &node)
{
    if (!node)
        throw ArgumentException("node", invalidNode);
    if (node->m_parent != this)
        throw ArgumentException("node", notMyChild);
    const RefPtr<SessionNode> removed = node;
    m_children.removeOne(removed);
    removed->m_parent = nullptr;
}

void DirNode::accept(SessionNodeVisitor &visitor)
{
    visitor.visitFolder(*this);
}

void DirNode::insertAt(int index, const RefPtr<SessionNode> &node)
{
    m_children.insert(std::clamp(index, 0, int(m_children.size())), node);
    node->m_parent = this;
}

void DirNode::insertChild(int index, const RefPtr<SessionNode> &node)
{
    if (!node)
        throw ArgumentException("node", invalidNode);
    if (node->m_parent)
        throw ArgumentException("node", "The given node has a parent");
    insertAt(index, node);
}

void DirNode::moveChild(int from, int to)
{
    m_children.move(from, to);
}

RefPtr<SessionNode> DirNode::takeChild(int index)
{
    RefPtr<SessionNode> node = m_children.takeAt(index);
    node->m_parent = nullptr;
    return node;
}

QList<RefPtr<SessionNode>> DirNode::takeChildren()
{
    QList<RefPtr<SessionNode>> children = std::exchange(m_children, {});
    for (const RefPtr<SessionNode> &child : std::as_const(children))
        child->m_parent = nullptr;
    return children;
}

RefPtr<SessionNode> DirNode::insertFolder(int index, const QString &name)
{
    RefPtr<SessionNode> folder = create(name, NewFolderMenuFlags);
    insertAt(index, folder);
    return folder;
}

RefPtr<SessionNode> DirNode::insertFile(int index, const QString &path)
{
    RefPtr<SessionNode> file;
    try {
        file = FileNode::fromPath(path);
    } catch (const ArgumentException &) {
        return RefPtr<SessionNode>();
    }
    insertAt(index, file);
    return file;
}

RefPtr<SessionNode> DirNode::insertPath(const QString &path, int index)
{
    const QFileInfo info(path);
    try {
        if (info.isDir())
            return insertFolder(index, info.fileName());
        if (info.exists())
            return insertFile(index, path);
    } catch (const ArgumentException &) {
    }
    return RefPtr<SessionNode>();
}
