#pragma once

#include <QItemDelegate>
#include <QPointer>
#include <QUuid>

class SessionEditTracker;
class SessionNode;

// The Connections tab's item delegate: draws like a plain item delegate and renames
// folders and connections in place, on disk. A connection being renamed is
// registered in the edit tracker (not owned) so that no editor dialog opens for it
// meanwhile. Failures are shown in message boxes and leave names as they were.
// One rename at a time; GUI thread.
class SessionDelegate : public QItemDelegate
{
    Q_OBJECT

public:
    SessionDelegate(SessionEditTracker *tracker, QObject *parent = nullptr);
    ~SessionDelegate() override;

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(
        QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override;

    // Gives the connection file of node the name its Session's Name asks for and
    // writes the Name into it; false (message shown, node name restored) on failure.
    bool renameSessionFile(SessionNode *node) const;

    // True for a folder name that would leave its folder or name a hidden entry.
    static bool isInvalidFolderName(const QString &name);

signals:
    void selectSession(const QUuid &uuid);
    void selectFolder(const QString &path);
    void editSessionFinished(const QUuid &uuid);

private slots:
    void setCurrentUuid(const QUuid &uuid);
    void editorFinished();

private:
    void renameFolder(const QString &newName, QAbstractItemModel *model,
        const QModelIndex &index) const;
    static void showError(const QString &text);

    QPointer<SessionEditTracker> m_tracker;
    QUuid m_currentUuid;
};
