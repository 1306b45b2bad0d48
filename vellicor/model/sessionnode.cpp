/*
 * Holds what a tree node does when its class overrides nothing: child, session and menu calls
 * throw, accept and the setters do nothing, and clone returns a null pointer. path and hasAncestor
 * work for any node by climbing the m_parent links to a node without a parent.
 */
#include "sessionnode.h"

#include "session.h"

#include "common/exceptions.h"

namespace
{
const char *const noChildren = "I can't have children";
}

SessionNode::~SessionNode() = default;

QString SessionNode::title() const
{
    return name();
}

int SessionNode::childCount() const
{
    throw InvalidOperationException(noChildren);
}

RefPtr<SessionNode> SessionNode::child(int) const
{
    throw InvalidOperationException(noChildren);
}

int SessionNode::indexOf(const RefPtr<SessionNode> &) const
{
    throw InvalidOperationException(noChildren);
}

RefPtr<Session> SessionNode::session() const
{
    throw InvalidOperationException("I can't have a connection");
}

void SessionNode::appendChild(const RefPtr<SessionNode> &)
{
    throw InvalidOperationException(noChildren);
}

void SessionNode::removeChild(const RefPtr<SessionNode> &)
{
    throw InvalidOperationException(noChildren);
}

void SessionNode::accept(SessionNodeVisitor &)
{
}

int SessionNode::type() const
{
    return NoType;
}

RefPtr<SessionNode> SessionNode::insertPath(const QString &, int)
{
    throw InvalidOperationException(noChildren);
}

void SessionNode::setName(const QString &)
{
}

void SessionNode::setTitle(const QString &)
{
}

int SessionNode::menuFlags() const
{
    throw InvalidOperationException("I can't have a menu");
}

RefPtr<SessionNode> SessionNode::clone() const
{
    return RefPtr<SessionNode>();
}

QString SessionNode::path() const
{
    if (!m_parent)
        return name();
    // Recursion builds the text from the root down: a root "/a" with child "b" and grandchild "c"
    // gives "/a/b/c".
    return m_parent->path() + QLatin1Char('/') + name();
}

bool SessionNode::hasAncestor(const SessionNode *node) const
{
    // A null node gives false, because the loop ends before n could be compared as null.
    for (const SessionNode *n = this; n; n = n->m_parent) {
        if (n == node)
            return true;
    }
    return false;
}
