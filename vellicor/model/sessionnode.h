#pragma once

#include "common/refbase.h"

#include <QString>

class Session;
class SessionNodeVisitor;

// A node of the connection tree: a folder (DirNode) or a connection file (FileNode).
// Counted through RefPtr; a parent holds its children, a child points back to its
// parent without a reference. Operations a kind lacks throw
// InvalidOperationException; bad arguments throw ArgumentException. GUI thread only.
class SessionNode : public RefBase
{
public:
    // Actions a node allows in the Connections tab's menus.
    enum MenuFlag : int {
        NewFolder = 0x1,
        NewConnection = 0x2,
        CloneManual = 0x4,
        CloneWizard = 0x8,
        Edit = 0x10,
        Remove = 0x20,
        Rename = 0x40,
        Launch = 0x80,
        Shortcut = 0x100,
    };
    static constexpr int FileMenuFlags = 0x1ff;
    static constexpr int ScannedFolderMenuFlags = 0xe3;
    static constexpr int NewFolderMenuFlags = 0x63;
    static constexpr int ConfiguredRootMenuFlags = 0xb3;
    static constexpr int UserRootMenuFlags = 0x83;

    enum Type : int { NoType = -1, FolderType = 0, FileType = 1 };

    SessionNode(const SessionNode &) = delete;
    SessionNode &operator=(const SessionNode &) = delete;
    ~SessionNode() override;

    virtual QString name() const = 0;
    virtual QString title() const;
    virtual int childCount() const;
    virtual RefPtr<SessionNode> child(int index) const;
    virtual int indexOf(const RefPtr<SessionNode> &node) const;
    virtual RefPtr<Session> session() const;
    virtual void appendChild(const RefPtr<SessionNode> &node);
    virtual void removeChild(const RefPtr<SessionNode> &node);
    virtual void accept(SessionNodeVisitor &visitor);
    virtual int type() const;
    virtual RefPtr<SessionNode> insertPath(const QString &path, int index);
    virtual void setName(const QString &name);
    virtual void setTitle(const QString &title);
    virtual int menuFlags() const;
    virtual RefPtr<SessionNode> clone() const;

    // A free slot for users of the tree (the tree model keeps its check boxes here).
    virtual int &checkState() { return m_checkState; }
    virtual const int &checkState() const { return m_checkState; }

    RefPtr<SessionNode> parent() const { return RefPtr<SessionNode>(m_parent); }
    // The parent's path, "/" and the name; a root's name is its folder's absolute path.
    QString path() const;
    // True when node is this node or one of its ancestors.
    bool hasAncestor(const SessionNode *node) const;

protected:
    SessionNode() = default;

private:
    friend class DirNode;

    SessionNode *m_parent = nullptr;
    int m_checkState = 0;
};
