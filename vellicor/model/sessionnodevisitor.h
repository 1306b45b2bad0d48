#pragma once

class DirNode;
class FileNode;

// Receives the nodes of a connection tree by kind through SessionNode::accept.
class SessionNodeVisitor
{
public:
    virtual ~SessionNodeVisitor() = default;
    virtual void visitFolder(DirNode &folder) = 0;
    virtual void visitFile(FileNode &file) = 0;
};
