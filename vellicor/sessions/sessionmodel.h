#pragma once

#include "common/refbase.h"
#include "vellicor/store/sessiondirectory.h"

#include <QAbstractItemModel>
#include <QFile>
#include <QList>
#include <QSet>
#include <QSize>
#include <QUuid>

class DirNode;
class SessionNode;

// The item model over the tree of connection folders and files. Mode 0 is the
// Connections tab's tree (one column); mode 1 the password manager's list (name,
// login, password stored; check boxes on column 0). Each index carries its node as
// internal pointer; the nodes are kept alive by the root list. The model never
// rescans disk after construction: owners build a new model when files change, from
// a tree read on any thread by scanRoots. Drops move connection files and folders on
// disk and report failures through the drop signals. GUI thread only, but scanRoots.
class SessionModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    enum Role : int {
        UuidRole = Qt::UserRole + 1,
        TypeRole = Qt::UserRole + 2,
        ModuleRole = Qt::UserRole + 3,
        LoginRole = Qt::UserRole + 4,
        PasswordRole = Qt::UserRole + 5,
    };

    SessionModel(const QList<SessionDirectory> &roots, QObject *parent = nullptr);
    // Over a tree that scanRoots read for these roots.
    SessionModel(const QList<SessionDirectory> &roots, const QList<RefPtr<SessionNode>> &rootNodes,
        QObject *parent = nullptr);
    ~SessionModel() override;

    // Reads the folders of roots into one tree per root, a missing folder as an empty
    // one. Touches no model: safe on any thread.
    static QList<RefPtr<SessionNode>> scanRoots(const QList<SessionDirectory> &roots);

    // Looks up the folder icon in the icon theme and loads it at size, as the first
    // paint would; GUI thread only. Worth calling where the thread would otherwise
    // wait, such as for a tree read on workers.
    static void prepareIcons(const QSize &size);

    // Checks exactly the given connections and unchecks everything else; each folder
    // then shows its contents as setData leaves it. One walk and one reset, however
    // many change.
    void checkExactly(const QSet<const SessionNode *> &files);

    // Brings the tree to what scanned holds (scanRoots of roots) in place: rows
    // inserted, removed and moved, no reset, so that views keep their state and nodes
    // others hold stay in the tree. A root whose entry and folder stay keeps its node,
    // and so does a connection whose file reads as before; one that changed is
    // replaced. The nodes taken over leave scanned; what is not taken over, never
    // shown, is moved to leftovers, to be freed on any thread. False, with nothing
    // changed, while a drop is under way. *removed tells whether any row went.
    bool mergeTree(const QList<SessionDirectory> &roots, QList<RefPtr<SessionNode>> &scanned,
        QList<RefPtr<SessionNode>> *leftovers, bool *removed);

    // Drops the whole tree (a model reset), unless a drop onto the model is under way.
    // The owner calls it before it builds the next model, so that a large library is
    // never held twice.
    void releaseTree();

    void setMode(int mode) { m_mode = mode; }
    int mode() const { return m_mode; }
    void setWhatsThis(const QString &text) { m_whatsThis = text; }

    QList<SessionDirectory> &roots() { return m_roots; }
    const QList<SessionDirectory> &roots() const { return m_roots; }

    // The node behind index; null for an invalid index.
    SessionNode *nodeOfIndex(const QModelIndex &index) const;
    QString pathOfIndex(const QModelIndex &index) const;
    QModelIndex indexOfNode(const SessionNode *node) const;

    void insertNode(const QModelIndex &parent, const RefPtr<SessionNode> &node);
    void removeNode(const QModelIndex &index);
    QModelIndex indexForPath(const QString &path) const;
    QModelIndex indexForUuid(const QUuid &uuid) const;
    QList<QModelIndex> indexesForUuids(const QList<QUuid> &uuids) const;

    // Moves (or, with copy set, copies) a folder with its connection files into the
    // folder target; false with a drop signal on failure.
    bool moveFolder(const QString &source, const QString &target, bool copy = false);
    bool moveFile(const QString &source, const QString &target, bool copy = false);

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(
        int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
        const QModelIndex &parent) override;
    Qt::DropActions supportedDropActions() const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

signals:
    void dropError(QFile::FileError error, const QString &path);
    void dropDirExistsError(const QString &path);
    void dropMkDirError(const QString &path);
    void dropRmDirError(const QString &path);
    void dropSameDirError(const QString &path);
    // A dropped file from outside that is no connection file was left where it is.
    void dropNotSessionError(const QString &path);

public slots:
    void updateModel();

private:
    QModelIndex createNodeIndex(SessionNode *node, int column) const;
    void mergeFolder(DirNode *mine, DirNode *fresh, const QModelIndex &index,
        QList<RefPtr<SessionNode>> *leftovers, bool *removed);
    void setCheckState(SessionNode *node, int state);
    void collectDescendants(
        const SessionNode *node, QList<SessionNode *> *byState, int depthLimit = -1) const;
    bool isInsideRoots(const QString &path) const;
    // The node whose path reads exactly clean (a clean absolute path); null if none.
    SessionNode *nodeSpelledAs(const QString &clean) const;
    QVariant toolTip(const SessionNode *node) const;
    QVariant decoration(const SessionNode *node) const;

    QList<SessionDirectory> m_roots;
    QList<RefPtr<SessionNode>> m_rootNodes;
    QString m_whatsThis;
    int m_mode = 0;
    int m_busy = 0;
};
