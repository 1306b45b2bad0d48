#pragma once

#include "vellicor/shell/settingstab.h"
#include "common/refbase.h"
#include "vellicor/store/sessiondirectory.h"

#include <QFile>
#include <QFutureWatcher>
#include <QList>
#include <QModelIndex>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QUuid>

#include <memory>

namespace Ui
{
class SessionsFormClass;
}
class FileSystemWatcher;
class QItemSelectionModel;
class QMenu;
class QTreeView;
class SessionDelegate;
class SessionEditTracker;
class SessionLauncher;
class SessionModel;
class SessionNode;
class UserOptionsMediator;
struct StartupValues;

// The Connections tab: the tree of stored connections ("My Connections" first, then
// the configured folders by display name), rebuilt after the changes the watcher
// reports, when an edit dialog closes and when the folder list changes (reports and
// closes that come while a rebuild is pending give one rebuild, read on a worker
// thread while the old tree stays shown) while keeping expanded folders, current item
// and selection; the folder operations, launching, the folder list and the password manager; and, as a
// settings tab, the two start-up options of the X server's record (not owned, like
// the user options). Owns the table of open editors. GUI thread.
class SessionsForm final : public SettingsTab
{
    Q_OBJECT

public:
    SessionsForm(StartupValues *record, UserOptionsMediator *options, QWidget *parent = nullptr);
    ~SessionsForm() override;

    // Starts reading, on a worker, the tree that a tab built over these values would
    // show, so that the next tab built takes it rather than reading the folders itself
    // (the program builds the rest of its window meanwhile). Nothing is read when a
    // folder would first have to be made; the tab reads itself when its roots differ.
    static void readTreeInBackground(const StartupValues &record, UserOptionsMediator *options);

    // Removes, on a worker, what old runs left behind: the temporary files of saves that
    // were killed on the way (in the connection folders) and stale test copies of
    // connections. The program calls it once its window shows.
    void removeStaleFilesInBackground() const;

    bool saveState() override;
    bool isFormChanged() const override;
    QStringList sessionNames(const QList<QUuid> &uuids) const;
    SessionEditTracker *editTracker() const { return m_tracker.get(); }
    SessionModel *model() const;
    QTreeView *treeView() const;
    SessionLauncher *launcher() const { return m_launcher; }
    FileSystemWatcher *watcher() const { return m_watcher.get(); }

    // The context menu for the current selection (the caller owns it).
    QMenu *createContextMenu(QWidget *parent);
    // Creates a link named answer + ".lnk" to the item; false when it cannot.
    bool createShortcut(const QModelIndex &index, const QString &answer);
    // Deletes path and everything below it without following links; false (message
    // shown) at the first entry that cannot be removed.
    bool deleteRecursively(const QString &path);

signals:
    // Every rebuild of the tree (tests and figures).
    void modelReloaded();

public slots:
    // A new connection through the wizard, in the current folder.
    void openNewSession();
    void setData() override;
    // Rebuilds the tree at once, reading the folders on this thread (a new model). The
    // tab itself reads on a worker and merges what changed into the shown model.
    void reloadModel();

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private slots:
    void on_btnPasswords_clicked();
    void on_AddSessionPathButton_clicked();
    void updateButtons();
    void currentChanged();
    void selectionChanged();
    void contextNewFolder();
    void contextNewSession();
    void contextCloneSessionManual();
    void contextCloneSessionWizard();
    void on_btnWizard_clicked();
    void contextEdit();
    void contextEditOnlySessions();
    void editConnection(const QModelIndex &index);
    void addSessionDirectory();
    void changeSessionDirectory();
    void setFileSystemWatchers();
    void contextRemove();
    void contextRename();
    void contextShortcut();
    void launchSession(const QModelIndex &index, bool wait = false);
    void contextLaunch();
    void reloadModelHelper(const QString &path);
    void scheduleReload();
    void reloadInBackground();
    void backgroundReloadDone();
    void dropError(QFile::FileError error, const QString &path);
    void dropDirExistsError(const QString &path);
    void dropMkDirError(const QString &path);
    void dropRmDirError(const QString &path);
    void dropSameDirError(const QString &path);
    void dropNotSessionError(const QString &path);
    void selectSession(const QUuid &uuid);
    void selectFolder(const QString &path);
    void showLaunchFailure(const QString &path, const QString &message);

private:
    // The roots of the tree over these values: "My Connections", then the configured
    // folders by display name.
    static QList<SessionDirectory> rootsOf(const StartupValues &record);
    // rootsOf the record, after making the folders that are missing.
    QList<SessionDirectory> buildRoots();
    void ensureDirectoryExists(const SessionDirectory &entry);
    void ensureAutostartFolder(const QString &path);
    void showCannotCreate(const QString &path);
    void collectExpandedPaths(QSet<QString> &paths) const;
    void restoreExpandedPaths(const QSet<QString> &paths);
    // Replaces the stored expanded folders with those of the tree, once the tree shows them.
    void storeExpandedPaths();
    void visitItems(const std::function<void(const QModelIndex &, const QString &)> &fn) const;
    struct ScannedTree;
    // Reads tree->roots into tree on a worker.
    static QFuture<std::shared_ptr<ScannedTree>> startScan(std::shared_ptr<ScannedTree> tree);
    static QFuture<std::shared_ptr<ScannedTree>> &treeReadAhead();
    // A model over the tree read ahead for these roots, or null when there is none.
    SessionModel *takeTreeReadAhead(const QList<SessionDirectory> &roots);
    // Replaces the model by one over scanned, or over a fresh scan of the roots when
    // scanned is null, keeping expanded folders, current item and selection.
    void replaceModel(ScannedTree *scanned);
    // Brings the shown model up to scanned in place, the roots included; false when it
    // cannot (a drop is under way), nothing done then. Nodes it does not take go to
    // leftovers.
    bool mergeModel(ScannedTree *scanned, QList<RefPtr<SessionNode>> *leftovers);
    void restoreCurrentAndSelection();
    void connectModel();
    void connectSelection();
    int combinedFlags(int *count) const;
    void showDropMessage(const QString &text);

    std::unique_ptr<Ui::SessionsFormClass> m_ui;
    QPointer<SessionModel> m_model;
    QPointer<QItemSelectionModel> m_selectionModel;
    StartupValues *m_record;
    UserOptionsMediator *m_options;
    std::unique_ptr<FileSystemWatcher> m_watcher;
    QStringList m_selectedFolders;
    QString m_currentFolder;
    QList<QUuid> m_selectedSessions;
    QUuid m_currentSession;
    std::unique_ptr<SessionEditTracker> m_tracker;
    SessionDelegate *m_delegate = nullptr;
    SessionLauncher *m_launcher = nullptr;
    // Gathers the watcher's reports into one rebuild; not restarted by later reports,
    // so that a steady stream of changes still shows.
    QTimer m_reloadTimer;
    QFutureWatcher<std::shared_ptr<ScannedTree>> m_scan;
    // Counts the rebuilds begun; a tree read in the background is shown only when no
    // rebuild began after it.
    quint64 m_generation = 0;
    // Reports came while a tree was being read: read again once it is shown.
    bool m_reloadAgain = false;
    // Whether the tree has shown the stored expanded folders: until then it says
    // nothing about them.
    bool m_expansionShown = false;
};
