#pragma once

#include "sessionnode.h"

#include "session.h"

// A connection file of the connection tree: its file name and its loaded connection.
class FileNode final : public SessionNode
{
public:
    ~FileNode() override;

    // A null session throws ArgumentException "session".
    [[nodiscard]] static RefPtr<FileNode> create(
        const QString &name, const RefPtr<Session> &session, int menuFlags);
    // Loads the connection file at path. A missing path throws ArgumentException "path";
    // a file that cannot be read as a connection throws InvalidOperationException.
    [[nodiscard]] static RefPtr<FileNode> fromPath(const QString &path);

    QString name() const override { return m_name; }
    // The connection's display name.
    QString title() const override;
    RefPtr<Session> session() const override { return m_session; }
    void accept(SessionNodeVisitor &visitor) override;
    int type() const override { return FileType; }
    void setName(const QString &name) override { m_name = name; }
    int menuFlags() const override { return m_menuFlags; }
    // A parentless copy without name and identity, for saving under a new name.
    RefPtr<SessionNode> clone() const override;

private:
    FileNode(const QString &name, const RefPtr<Session> &session, int menuFlags);

    QString m_name;
    RefPtr<Session> m_session;
    int m_menuFlags;
};
