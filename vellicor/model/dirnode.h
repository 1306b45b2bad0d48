#pragma once

#include "sessionnode.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <vector>

// A folder of the connection tree: its sub-folders first, then its connection files.
// Its name never changes after construction; roots are named by their absolute path.
class DirNode final : public SessionNode
{
public:
    ~DirNode() override;

    [[nodiscard]] static RefPtr<DirNode> create(const QString &name, int menuFlags);
    [[nodiscard]] static RefPtr<DirNode> create(
        const QString &name, int menuFlags, const QString &title);
    // Scans the folder at path recursively: sub-folders in name order (hidden ones
    // left out, each linked folder entered once per branch), then its ".cvne" files in
    // name order; unreadable and broken files are skipped. The files are read on
    // several threads, and the tree is the same as if read one by one. Safe on any
    // thread: the tree is the caller's alone. A missing folder throws
    // ArgumentException "path". The node is named by the absolute path when
    // absolutePath is set, else by the folder's own name.
    [[nodiscard]] static RefPtr<DirNode> fromPath(const QString &path, const QString &title = {},
        bool absolutePath = true, int menuFlags = ScannedFolderMenuFlags);

    QString name() const override { return m_name; }
    QString title() const override { return m_title; }
    int childCount() const override { return int(m_children.size()); }
    RefPtr<SessionNode> child(int index) const override;
    int indexOf(const RefPtr<SessionNode> &node) const override;
    void appendChild(const RefPtr<SessionNode> &node) override;
    void removeChild(const RefPtr<SessionNode> &node) override;
    void accept(SessionNodeVisitor &visitor) override;
    int type() const override { return FolderType; }
    RefPtr<SessionNode> insertPath(const QString &path, int index) override;
    void setTitle(const QString &title) override { m_title = title; }
    int menuFlags() const override { return m_menuFlags; }

    // For bringing a shown tree up to a fresh scan in place (the tree model's merge).
    void setMenuFlags(int flags) { m_menuFlags = flags; }
    // Puts a parentless node at the clamped index.
    void insertChild(int index, const RefPtr<SessionNode> &node);
    // Moves the child at from to the position to (both valid).
    void moveChild(int from, int to);
    // Takes the child at index out; its parent is cleared.
    RefPtr<SessionNode> takeChild(int index);
    // Takes all children out, their parents cleared.
    QList<RefPtr<SessionNode>> takeChildren();

    // A new empty folder node (not scanned) at the clamped index.
    RefPtr<SessionNode> insertFolder(int index, const QString &name);
    // The connection file at path at the clamped index; null when it does not exist.
    // A file that is no connection file throws InvalidOperationException.
    RefPtr<SessionNode> insertFile(int index, const QString &path);

private:
    DirNode(const QString &name, int menuFlags, const QString &title);
    struct FolderFiles;
    struct Listing {
        struct Folder {
            QString name;
            QString path;
            bool isLink = false;
        };
        QList<Folder> folders;
        // The folder's path ending in '/', and its connection files by name: as given,
        // each ended by a zero byte, and decoded.
        QString prefix;
        QByteArray fileNames;
        QStringList files;
    };
    static Listing list(const QString &path);
    static RefPtr<DirNode> scan(const QString &path, const QString &title, bool absolutePath,
        int menuFlags, QStringList &branch, std::vector<FolderFiles> &files);
    static void loadFiles(const std::vector<FolderFiles> &files);
    void insertAt(int index, const RefPtr<SessionNode> &node);

    QString m_name;
    QString m_title;
    int m_menuFlags;
    QList<RefPtr<SessionNode>> m_children;
};
