#include "dirnode.h"

#include "filenode.h"
#include "sessionnodevisitor.h"

#include "common/exceptions.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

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

RefPtr<DirNode> DirNode::fromPath(
    const QString &path, const QString &title, bool absolutePath, int menuFlags)
{
    QStringList branch;
    return scan(path, title, absolutePath, menuFlags, branch);
}

RefPtr<DirNode> DirNode::scan(const QString &path, const QString &title, bool absolutePath,
    int menuFlags, QStringList &branch)
{
    const QFileInfo info(path);
    if (!info.isDir())
        throw ArgumentException("path", "The given path is invalid");

    const QString name = absolutePath ? info.absoluteFilePath() : info.fileName();
    RefPtr<DirNode> node
        = title.isEmpty() ? create(name, menuFlags) : create(name, menuFlags, title);

    branch.append(info.canonicalFilePath());

    const QDir dir(path);
    const QFileInfoList folders
        = dir.entryInfoList(QDir::Dirs | QDir::Readable | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &folder : folders) {
        // A linked folder that leads back into the current branch would recurse for ever.
        if (branch.contains(folder.canonicalFilePath()))
            continue;
        try {
            node->appendChild(
                scan(folder.filePath(), QString(), false, ScannedFolderMenuFlags, branch));
        } catch (const ArgumentException &) {
            // Vanished while we looked.
        }
    }

    // Hidden files are listed too: a connection whose name starts with "." (or is
    // blank, giving ".cvne") must not vanish from the tree.
    const QFileInfoList files
        = dir.entryInfoList(QDir::Files | QDir::Readable | QDir::Hidden, QDir::Name);
    QList<RefPtr<SessionNode>> fileNodes;
    for (const QFileInfo &file : files) {
        const QString fileName = file.fileName();
        const int dot = fileName.lastIndexOf(QLatin1Char('.'));
        if (!file.isFile() || dot < 0
            || QStringView(fileName).mid(dot + 1) != QLatin1String("cvne"))
            continue;
        try {
            fileNodes.append(FileNode::fromPath(file.filePath()));
        } catch (const ArgumentException &) {
        } catch (const InvalidOperationException &) {
        }
    }
    std::stable_sort(fileNodes.begin(), fileNodes.end(),
        [](const RefPtr<SessionNode> &a, const RefPtr<SessionNode> &b) {
            return a->name() < b->name();
        });
    for (const RefPtr<SessionNode> &file : std::as_const(fileNodes))
        node->appendChild(file);

    branch.removeLast();
    return node;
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
