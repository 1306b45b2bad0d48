/*
 * Pairs a file name with a loaded connection as a leaf of the connection tree. Every way of making
 * a node ends in create(), which refuses a null session, so the other methods use the session
 * without checking it.
 */
#include "filenode.h"

#include "session.h"
#include "sessionsettings.h"
#include "sessionnodevisitor.h"

#include "common/exceptions.h"

#include <QFileInfo>

FileNode::FileNode(const QString &name, const RefPtr<Session> &session, int menuFlags)
    : m_name(name)
    , m_session(session)
    , m_menuFlags(menuFlags)
{
}

FileNode::~FileNode() = default;

RefPtr<FileNode> FileNode::create(
    const QString &name, const RefPtr<Session> &session, int menuFlags)
{
    if (!session)
        throw ArgumentException("session", "The given connection is invalid");
    return RefPtr<FileNode>(new FileNode(name, session, menuFlags));
}

RefPtr<FileNode> FileNode::fromPath(const QString &path)
{
    // The missing path is told apart from the unreadable file before loading, since callers get a
    // different exception for each.
    const QFileInfo info(path);
    if (!info.exists())
        throw ArgumentException("path", "The given path is invalid");
    RefPtr<Session> session = Session::create();
    if (!session->load(path))
        throw InvalidOperationException("Unable to parse the given connection file");
    return create(info.fileName(), session, FileMenuFlags);
}

QString FileNode::title() const
{
    return m_session->name();
}

void FileNode::accept(SessionNodeVisitor &visitor)
{
    visitor.visitFile(*this);
}

// Fills a fresh session field by field, so a field added to the session must be added here too.
// The display name is carried over and title() stays the same; only the node's file name is left
// empty.
RefPtr<SessionNode> FileNode::clone() const
{
    RefPtr<Session> copy = Session::create();
    copy->name() = m_session->name();
    copy->module() = m_session->module();
    copy->newInstance() = m_session->newInstance();
    copy->windowMode() = m_session->windowMode();
    copy->hideOnStart() = m_session->hideOnStart();
    // A clone is meant to behave like its original.
    copy->showStatus() = m_session->showStatus();
    if (holdsSessionSettings(m_session->settings()))
        copy->settings() = m_session->settings();
    return create(QString(), copy, m_menuFlags);
}
