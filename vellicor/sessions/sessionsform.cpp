/*
 * Shows the connection folders as a tree, keeps it in step with the disk and carries out the
 * user's commands on its items. A report from the watcher starts a short timer; its timeout has
 * the folders read on a worker, and the result is merged into the shown model on the GUI thread
 * or, where that is refused, replaces it. Indexes do not outlive such a change, so the current
 * item and the selection are also remembered as folder paths and Uuids, open folders as keys made
 * of names. A counter, raised with each rebuild, tells a late read from the newest one.
 */
#include "sessionsform.h"

#include "ui_sessionsform.h"

#include "passwordmanager.h"
#include "sessiondelegate.h"
#include "sessionedittracker.h"
#include "sessionlauncher.h"
#include "sessionmodel.h"
#include "sessionpatheditdialog.h"

#include "common/exceptions.h"
#include "platform/knownfolders.h"
#include "platform/treeremoval.h"
#include "vellicor/editors/editwidget.h"
#include "vellicor/editors/newsessiondialog.h"
#include "vellicor/editors/sessioneditdialog.h"
#include "vellicor/editors/wizard/sessionwizardrunner.h"
#include "vellicor/model/dirnode.h"
#include "vellicor/model/filenode.h"
#include "vellicor/model/filesystemwatcher.h"
#include "vellicor/model/session.h"
#include "vellicor/model/sessionpaths.h"
#include "vellicor/model/staletemporaryfiles.h"
#include "vellicor/store/startupvalues.h"
#include "vellicor/store/tmessagebox.h"
#include "vellicor/store/useroptionsmediator.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLoggingCategory>
#include <QMenu>
#include <QMessageBox>
#include <QPromise>
#include <QStyle>
#include <QThreadPool>

#include <algorithm>

namespace
{

// The message's one button is both its default and its escape button, so that either way of
// closing gives the same answer.
constexpr int WarningOk = QMessageBox::Ok | TMessageBox::DefaultFlag | TMessageBox::EscapeFlag;

} // namespace

namespace
{

// The edit dialog puts a saved connection's row into this model, and takes it out
// again after a failed save.
void installTreeOperations()
{
    // The functions capture nothing, so they stay valid after the tab that installed them is gone.
    // The dialog knows its model only as a QAbstractItemModel; one of another class is passed
    // over.
    SessionEditDialog::setTreeOperations({
        [](QAbstractItemModel *model, const QModelIndex &folder, const RefPtr<SessionNode> &node) {
            if (auto *sessions = qobject_cast<SessionModel *>(model))
                sessions->insertNode(folder, node);
        },
        [](QAbstractItemModel *model, const QModelIndex &index) {
            if (auto *sessions = qobject_cast<SessionModel *>(model))
                sessions->removeNode(index);
        },
    });
}

Q_LOGGING_CATEGORY(lcSessions, "corvane.sessions", QtInfoMsg)

// Long enough for the reports of one save (temporary file, rename) to arrive together.
constexpr int ReloadDelayMs = 50;

} // namespace

// One read of the folders on its way from the GUI thread to a worker and back. The roots are
// filled in before the start; the worker writes nodes and failed before it finishes the promise,
// and the GUI thread reads them only after that, so no lock is needed. The generation stays 0 for
// a tree read ahead, which is judged by its roots alone.
struct SessionsForm::ScannedTree {
    QList<SessionDirectory> roots;
    QList<RefPtr<SessionNode>> nodes;
    quint64 generation = 0;
    bool failed = false;
};

SessionsForm::SessionsForm(StartupValues *record, UserOptionsMediator *options, QWidget *parent)
    : SettingsTab(parent)
    , m_ui(std::make_unique<Ui::SessionsFormClass>())
    , m_record(record)
    , m_options(options)
    , m_watcher(std::make_unique<FileSystemWatcher>())
    , m_tracker(std::make_unique<SessionEditTracker>())
{
    m_ui->setupUi(this);
    QTreeView *tree = m_ui->tvSessions;
    tree->setFocusPolicy(Qt::StrongFocus);
    tree->setAcceptDrops(true);
    tree->setDragEnabled(true);
    tree->setDropIndicatorShown(true);
    // Views default to copying; within the tree a drag moves.
    tree->setDefaultDropAction(Qt::MoveAction);
    tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // A click on the selected item or the edit key opens the delegate's editor without passing
    // through contextRename, so checks made there do not cover every rename.
    tree->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    tree->setTextElideMode(Qt::ElideMiddle);
    tree->setHeaderHidden(true);

    m_launcher = new SessionLauncher(this);
    connect(m_launcher, &SessionLauncher::launchFailed, this, &SessionsForm::showLaunchFailure);

    const QList<SessionDirectory> roots = buildRoots();
    // Every tree shows folders; their icon is looked up while the read may still run.
    const int iconSide = tree->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, tree);
    SessionModel::prepareIcons(QSize(iconSide, iconSide));
    // May wait for a read still running. Null means that no read was begun or that its result does
    // not fit, and the roots are then read on this thread.
    m_model = takeTreeReadAhead(roots);
    if (!m_model)
        m_model = new SessionModel(roots, this);
    m_model->setWhatsThis(tree->whatsThis());
    tree->setModel(m_model);
    // The one setModel made: another would cost the first window its making and setting.
    m_selectionModel = tree->selectionModel();
    m_delegate = new SessionDelegate(m_tracker.get(), this);
    tree->setItemDelegate(m_delegate);

    connect(m_delegate, &SessionDelegate::editSessionFinished, m_tracker.get(),
        &SessionEditTracker::editSessionFinished);
    connect(m_delegate, &SessionDelegate::selectSession, this, &SessionsForm::selectSession);
    connect(m_delegate, &SessionDelegate::selectFolder, this, &SessionsForm::selectFolder);
    connectSelection();
    connectModel();
    connect(m_ui->btnEdit, &QPushButton::released, this, &SessionsForm::contextEdit);
    connect(m_ui->btnAdd, &QPushButton::released, this, &SessionsForm::contextNewSession);
    connect(tree, &QTreeView::doubleClicked, this, &SessionsForm::contextEditOnlySessions);
    installTreeOperations();
    connect(m_ui->btnRemove, &QPushButton::released, this, &SessionsForm::contextRemove);
    connect(m_ui->btnShortcut, &QPushButton::released, this, &SessionsForm::contextShortcut);
    connect(m_ui->btnLaunch, &QPushButton::released, this, &SessionsForm::contextLaunch);
    connect(m_ui->ckbDisplayOnStartup, &QCheckBox::clicked, this, &SessionsForm::checkFormChanged);
    connect(
        m_ui->ckbLastSessionTerminate, &QCheckBox::clicked, this, &SessionsForm::checkFormChanged);

    // Comes after connectSelection, so that this first choice reaches currentChanged, which
    // remembers the item and sets the buttons.
    tree->setCurrentIndex(m_model->index(0, 0));

    m_reloadTimer.setSingleShot(true);
    m_reloadTimer.setInterval(ReloadDelayMs);
    connect(&m_reloadTimer, &QTimer::timeout, this, &SessionsForm::reloadInBackground);
    connect(&m_scan, &QFutureWatcherBase::finished, this, &SessionsForm::backgroundReloadDone);
    connect(m_watcher.get(), &FileSystemWatcher::fileAdded, this, &SessionsForm::reloadModelHelper);
    connect(
        m_watcher.get(), &FileSystemWatcher::fileChanged, this, &SessionsForm::reloadModelHelper);
    connect(
        m_watcher.get(), &FileSystemWatcher::fileRemoved, this, &SessionsForm::reloadModelHelper);
    // Needs m_model, whose roots say what to watch.
    setFileSystemWatchers();
}

void SessionsForm::removeStaleFilesInBackground() const
{
    QStringList folders;
    // The paths are gathered here because the worker must not touch the model. The task holds
    // nothing but these strings, so the tab may go while it runs.
    for (const SessionDirectory &root : std::as_const(m_model->roots()))
        folders.append(resolveApplicationPath(root.path()));
    QThreadPool::globalInstance()->start([folders] {
        removeStaleTemporaryFiles(folders);
        // Test copies are left for the X server to read; a day on, nothing reads them.
        EditWidget::removeStaleTestCopies();
    });
}

SessionsForm::~SessionsForm()
{
    // An exception leaving a destructor would end the program; losing the list of open folders is
    // the smaller harm. As the list goes into m_options, the options, if there are any, must
    // outlive the tab.
    try {
        storeExpandedPaths();
    } catch (...) {
    }
}

SessionModel *SessionsForm::model() const
{
    return m_model;
}

QTreeView *SessionsForm::treeView() const
{
    return m_ui->tvSessions;
}

// Counterpart of the disconnect(this) calls in mergeModel and replaceModel. Called again without
// one of them, it would run both slots twice for each change.
void SessionsForm::connectSelection()
{
    connect(m_selectionModel, &QItemSelectionModel::currentChanged, this,
        &SessionsForm::currentChanged);
    connect(m_selectionModel, &QItemSelectionModel::selectionChanged, this,
        &SessionsForm::selectionChanged);
}

// Once for each new model. A merge keeps the model and its connections, so mergeModel does not
// call this.
void SessionsForm::connectModel()
{
    connect(m_model, &SessionModel::dropError, this, &SessionsForm::dropError);
    connect(m_model, &SessionModel::dropDirExistsError, this, &SessionsForm::dropDirExistsError);
    connect(m_model, &SessionModel::dropMkDirError, this, &SessionsForm::dropMkDirError);
    connect(m_model, &SessionModel::dropRmDirError, this, &SessionsForm::dropRmDirError);
    connect(m_model, &SessionModel::dropSameDirError, this, &SessionsForm::dropSameDirError);
    connect(m_model, &SessionModel::dropNotSessionError, this, &SessionsForm::dropNotSessionError);
}

// --- Settings tab ------------------------------------------------------------------------

bool SessionsForm::saveState()
{
    m_record->DisplayOnStartup = m_ui->ckbDisplayOnStartup->isChecked();
    m_record->LastSessionTerminate = m_ui->ckbLastSessionTerminate->isChecked();
    // Emitted after the record is filled, so that listeners find the new values in it.
    emit stateSaved();
    return true;
}

bool SessionsForm::isFormChanged() const
{
    // Compared with the record rather than noted at each click: a box cleared and ticked again
    // counts as unchanged.
    return m_ui->ckbDisplayOnStartup->isChecked() != m_record->DisplayOnStartup
        || m_ui->ckbLastSessionTerminate->isChecked() != m_record->LastSessionTerminate;
}

void SessionsForm::setData()
{
    m_ui->ckbDisplayOnStartup->setChecked(m_record->DisplayOnStartup);
    m_ui->ckbLastSessionTerminate->setChecked(m_record->LastSessionTerminate);
    // setChecked emits no clicked, the signal that checkFormChanged is connected to, so the
    // unchanged state is reported by hand.
    emit formChanged(false);
}

void SessionsForm::showEvent(QShowEvent *event)
{
    SettingsTab::showEvent(event);
    if (m_options) {
        restoreExpandedPaths(m_options->expandedSessionPaths());
        // Only now does the view show the stored state. Were it stored before the first show, the
        // folders not yet opened would replace the user's list.
        m_expansionShown = true;
    }
}

void SessionsForm::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // The next show restores from the options, so the present state has to be there by then.
    storeExpandedPaths();
}

// --- Roots and reloading -----------------------------------------------------------------

void SessionsForm::showCannotCreate(const QString &path)
{
    TMessageBox::message(false, this, windowTitle(),
        tr("Could not create the directory '%1'\n\nMake sure the disk is not full or "
           "write-protected.")
            .arg(path),
        QMessageBox::Warning, WarningOk);
}

void SessionsForm::ensureDirectoryExists(const SessionDirectory &entry)
{
    const QString path = resolveApplicationPath(entry.path());
    if (QFileInfo::exists(path))
        return;
    // mkpath makes missing parents too, so this one call creates the root together with its
    // Autostart folder. A root that exists returned above and gets none.
    if (!QDir().mkpath(path + QStringLiteral("/Autostart")))
        showCannotCreate(path);
}

// Makes the first root and its Autostart folder. A missing root is made with the folder whatever
// the flag says; in an existing root the folder is made only while the flag is up. Success, or
// finding the folder, lowers the flag: if the user deletes the folder later, the next call sees
// false and leaves it out. After a failure the flag stays as it was, so the next call may try
// again.
void SessionsForm::ensureAutostartFolder(const QString &folder)
{
    const QString path = resolveApplicationPath(folder);
    const QString autostart = path + QStringLiteral("/Autostart");
    bool dummy = false;
    // A reference to the option itself, so the assignments below change the stored flag. Without
    // options they go to a throwaway that starts as false.
    bool &create = m_options ? m_options->createAutostart() : dummy;
    if (!QFileInfo::exists(path)) {
        if (QDir().mkpath(autostart))
            create = false;
        else
            showCannotCreate(path);
        return;
    }
    if (QFileInfo::exists(autostart)) {
        create = false;
        return;
    }
    if (!create)
        return;
    if (QDir().mkpath(autostart))
        create = false;
    else
        showCannotCreate(path);
}

// The user's own folder comes first and is not part of the record, so the list is never empty and
// row 0 is never an entry of SessionDirectories. The same record gives the same order each time,
// which the comparisons in takeTreeReadAhead and backgroundReloadDone depend on.
QList<SessionDirectory> SessionsForm::rootsOf(const StartupValues &record)
{
    QList<SessionDirectory> roots = record.SessionDirectories;
    std::stable_sort(roots.begin(), roots.end());
    roots.prepend(
        SessionDirectory(userDataPath(QStringLiteral("Sessions")), tr("My Connections"), false));
    return roots;
}

QList<SessionDirectory> SessionsForm::buildRoots()
{
    // Makes missing folders and may show a message about a failure, so it has to run on the GUI
    // thread, before the roots go to a worker. sliced(1) and first() rely on rootsOf putting the
    // own folder in front.
    const QList<SessionDirectory> roots = rootsOf(*m_record);
    for (const SessionDirectory &entry : roots.sliced(1))
        ensureDirectoryExists(entry);
    ensureAutostartFolder(roots.first().path());
    return roots;
}

// Begins the read before a tab exists, for takeTreeReadAhead to pick up. It creates nothing
// itself: where buildRoots might have a folder to make, it returns without a read, and the
// constructor then reads the tree after making the folders.
void SessionsForm::readTreeInBackground(const StartupValues &record, UserOptionsMediator *options)
{
    auto tree = std::make_shared<ScannedTree>();
    tree->roots = rootsOf(record);
    // The folders that buildRoots would make: a tree read before them would lack them.
    for (const SessionDirectory &root : std::as_const(tree->roots)) {
        if (!QFileInfo::exists(resolveApplicationPath(root.path())))
            return;
    }
    const QString autostart
        = resolveApplicationPath(tree->roots.first().path()) + QStringLiteral("/Autostart");
    // A missing Autostart folder matters only where it may still be made. With options whose flag
    // is down, buildRoots leaves it out as well, and the read can go ahead.
    if ((!options || options->createAutostart()) && !QFileInfo::exists(autostart))
        return;
    treeReadAhead() = startScan(tree);
}

// Holds the read between its start and the tab that takes it. No lock guards it, so starting and
// taking must happen on the same thread.
QFuture<std::shared_ptr<SessionsForm::ScannedTree>> &SessionsForm::treeReadAhead()
{
    static QFuture<std::shared_ptr<ScannedTree>> future;
    return future;
}

SessionModel *SessionsForm::takeTreeReadAhead(const QList<SessionDirectory> &roots)
{
    // Leaves an invalid future behind: the tree is handed out once, and a second tab finds nothing
    // and reads its own.
    const QFuture<std::shared_ptr<ScannedTree>> future = std::exchange(treeReadAhead(), {});
    if (!future.isValid())
        return nullptr;
    // Blocks until the worker is done. The worker adds a result even when the read threw, so there
    // is one to take.
    const std::shared_ptr<ScannedTree> tree = future.result();
    // The roots may have changed since the read began. Root rows are matched to entries of roots()
    // by number, so a tree of other roots would tie rows to the wrong entries.
    if (tree->failed || tree->roots != roots) {
        qCDebug(lcSessions, "The connection tree read ahead is set aside");
        return nullptr;
    }
    qCDebug(lcSessions, "The connection tree read ahead is shown");
    return new SessionModel(roots, std::exchange(tree->nodes, {}), this);
}

void SessionsForm::reloadModelHelper(const QString &path)
{
    // A save's temporary file never shows in the tree; only the rename that ends the
    // save does, so that one save gives one rebuild however long it takes. A folder of
    // such a name still counts.
    const QFileInfo info(path);
    if (isTemporaryFileName(info.fileName())) {
        // Once the path is gone the disk cannot tell what it was, so the shown tree is asked: as
        // temporary files have no row, a row under this path means a folder.
        const bool folder
            = info.exists() ? info.isDir() : m_model && m_model->indexForPath(path).isValid();
        if (!folder)
            return;
    }
    scheduleReload();
}

void SessionsForm::scheduleReload()
{
    // A running timer is not started afresh, so a steady stream of reports cannot put the reload
    // off for ever. Reports at 0, 20 and 45 ms share the reload at 50 ms; one at 60 ms starts the
    // next wait.
    if (!m_reloadTimer.isActive())
        m_reloadTimer.start();
}

void SessionsForm::reloadInBackground()
{
    m_reloadTimer.stop();
    // The running read may already be past the folder that changed, so one more is needed after
    // it. However many requests come meanwhile, the flag leads to a single further read, begun in
    // backgroundReloadDone.
    if (m_scan.isRunning()) {
        m_reloadAgain = true;
        return;
    }
    m_reloadAgain = false;
    auto tree = std::make_shared<ScannedTree>();
    tree->roots = buildRoots();
    // Numbers this read. If it gets 5 and reloadModel raises the counter to 6 before the worker is
    // done, backgroundReloadDone sees 5 against 6 and does not show the older tree.
    tree->generation = ++m_generation;
    m_scan.setFuture(startScan(tree));
}

QFuture<std::shared_ptr<SessionsForm::ScannedTree>> SessionsForm::startScan(
    std::shared_ptr<ScannedTree> tree)
{
    // A QPromise can be moved but not copied; the shared pointer lets the task that holds it be
    // copied.
    auto promise = std::make_shared<QPromise<std::shared_ptr<ScannedTree>>>();
    QFuture<std::shared_ptr<ScannedTree>> future = promise->future();
    // Running from here on, not from when a worker gets to it: a tab asking before
    // then must wait for this read rather than start another.
    promise->start();
    // The task owns what it reads until a tab takes it, and frees it if none does.
    QThreadPool::globalInstance()->start([promise, tree = std::move(tree)] {
        // No exception may leave a pool thread. It becomes the failed mark instead: a new tab then
        // reads the roots itself, and a background reload keeps the tree already shown.
        try {
            tree->nodes = SessionModel::scanRoots(tree->roots);
        } catch (...) {
            tree->nodes.clear();
            tree->failed = true;
        }
        // The result has to go in before finish, as a finished promise takes no more. finish is
        // also what makes m_scan report to backgroundReloadDone.
        promise->addResult(tree);
        promise->finish();
    });
    return future;
}

void SessionsForm::backgroundReloadDone()
{
    std::shared_ptr<ScannedTree> tree;
    if (m_scan.future().resultCount() > 0)
        tree = m_scan.future().result();
    // The future would keep the tree alive beside the next one.
    m_scan.setFuture(QFuture<std::shared_ptr<ScannedTree>>());
    if (tree) {
        auto leftovers = std::make_shared<QList<RefPtr<SessionNode>>>();
        // A tree that a later rebuild overtook is older than what is shown; one read
        // for a folder list that changed since is read again, as it would bring back a
        // root just removed.
        if (!tree->failed && tree->generation == m_generation) {
            // Merging is tried first because it keeps the model, and with it the state of the
            // view. Only when mergeModel refuses, as during a drop, is a new model built from the
            // same nodes.
            if (tree->roots != rootsOf(*m_record))
                m_reloadAgain = true;
            else if (!mergeModel(tree.get(), leftovers.get()))
                replaceModel(tree.get());
        }
        // What the tab did not take was never shown, so nothing else holds it: freeing
        // a large library's copy is no work for this thread.
        leftovers->append(std::exchange(tree->nodes, {}));
        if (!leftovers->isEmpty())
            QThreadPool::globalInstance()->start([leftovers] { leftovers->clear(); });
    }
    // Stands last, when m_scan no longer holds the read: while that ran, reloadInBackground would
    // merely set the flag again.
    if (m_reloadAgain)
        reloadInBackground();
}

void SessionsForm::reloadModel()
{
    // This rebuild covers every change reported so far.
    m_reloadTimer.stop();
    // Outdates a read still running on a worker, which began before this rebuild and may lack what
    // it finds.
    ++m_generation;
    replaceModel(nullptr);
}

// Puts a new model in place of the old one, with the nodes of scanned or, when that is null, with
// roots read on this thread. Nothing that points into the old tree can be carried over, so open
// folders are found again by their keys, and the current item and selection by path and Uuid.
void SessionsForm::replaceModel(ScannedTree *scanned)
{
    QSet<QString> expanded;
    collectExpandedPaths(expanded);
    // Before the first show the view does not yet have the stored state, so the options keep
    // theirs.
    if (m_options && m_expansionShown)
        m_options->expandedSessionPaths() = expanded;
    QTreeView *tree = m_ui->tvSessions;
    // The old tree goes before the new model comes (and before the folders are read,
    // when read here), so that a large library is held at most twice; what the old
    // selection reports on the way out is no choice of the user.
    if (m_selectionModel) {
        m_selectionModel->disconnect(this);
        m_selectionModel->deleteLater();
    }
    if (m_model) {
        m_model->disconnect(this);
        m_model->releaseTree();
        // Not deleted at once, because the view still refers to the old model until setModel
        // below.
        m_model->deleteLater();
    }
    if (scanned)
        m_model = new SessionModel(scanned->roots, std::exchange(scanned->nodes, {}), this);
    else
        m_model = new SessionModel(buildRoots(), this);
    m_model->setWhatsThis(tree->whatsThis());
    // Must follow the new model, as the folders to watch are read from its roots.
    setFileSystemWatchers();
    tree->setModel(m_model);
    restoreExpandedPaths(expanded);

    // setModel made a selection model of the view's own; ours replaces it.
    QItemSelectionModel *made = tree->selectionModel();
    m_selectionModel = new QItemSelectionModel(m_model, this);
    tree->setSelectionModel(m_selectionModel);
    // A view does not delete a selection model that it is told to give up, so without this each
    // rebuild would leave one behind.
    if (made && made != m_selectionModel)
        made->deleteLater();

    // Runs before connectSelection: the slots would clear and refill the remembered names while
    // they are still being read here.
    restoreCurrentAndSelection();
    connectSelection();
    connectModel();
    emit modelReloaded();
}

bool SessionsForm::mergeModel(ScannedTree *scanned, QList<RefPtr<SessionNode>> *leftovers)
{
    // False tells backgroundReloadDone to build a new model from scanned instead.
    if (!m_model || !m_selectionModel)
        return false;
    storeExpandedPaths();
    // A root that comes opens as one of its name was open.
    QSet<QString> expanded;
    // Compared before the merge, while the model still has its old roots.
    const bool rootsChange = m_model->roots() != scanned->roots;
    if (rootsChange)
        collectExpandedPaths(expanded);
    // The tree changes under the views; what the selection reports on the way is no
    // choice of the user.
    m_selectionModel->disconnect(this);
    bool removed = false;
    const bool merged = m_model->mergeTree(scanned->roots, scanned->nodes, leftovers, &removed);
    // With the same roots the view keeps its open folders through the merge, so the walk over the
    // tree is spared.
    if (merged && rootsChange)
        restoreExpandedPaths(expanded);
    // Rows gone may have taken the current item or the selection with them.
    if (merged && removed)
        restoreCurrentAndSelection();
    // Also after a refused merge, since the old model stays in use until replaceModel cuts these
    // connections itself.
    connectSelection();
    if (!merged)
        return false;
    setFileSystemWatchers();
    emit modelReloaded();
    return true;
}

// Finds the remembered items in the present tree. Both callers have cut the selection signals, so
// a name without a row is not forgotten here and can be found again at a later rebuild.
void SessionsForm::restoreCurrentAndSelection()
{
    QModelIndex current;
    if (!m_currentFolder.isEmpty())
        current = m_model->indexForPath(m_currentFolder);
    // currentChanged sets at most one of the two names. If neither leads to a row, current stays
    // invalid and the view is left without a current item.
    if (!m_currentSession.isNull())
        current = m_model->indexForUuid(m_currentSession);
    // NoUpdate moves the current item without touching the selection, which is set on its own
    // below.
    if (m_selectionModel->currentIndex() != current)
        m_selectionModel->setCurrentIndex(current, QItemSelectionModel::NoUpdate);

    QItemSelection selection;
    for (const QString &folder : std::as_const(m_selectedFolders)) {
        const QModelIndex index = m_model->indexForPath(folder);
        if (index.isValid())
            selection.select(index, index);
    }
    for (const QUuid &uuid : std::as_const(m_selectedSessions)) {
        const QModelIndex index = m_model->indexForUuid(uuid);
        if (index.isValid())
            selection.select(index, index);
    }
    const QModelIndexList wanted = selection.indexes();
    const QModelIndexList selected = m_selectionModel->selectedIndexes();
    // Compared as sets, since the order in which items were selected does not matter. An equal
    // selection is left alone, which spares the views needless change signals.
    if (QSet<QModelIndex>(wanted.cbegin(), wanted.cend())
        != QSet<QModelIndex>(selected.cbegin(), selected.cend()))
        m_selectionModel->select(selection, QItemSelectionModel::ClearAndSelect);
}

void SessionsForm::setFileSystemWatchers()
{
    // Folders watched already stay watched: stopping and starting every watch at each
    // rebuild would cost a large library a full walk of its folders each time.
    QSet<QString> wanted;
    if (m_model) {
        for (const SessionDirectory &root : std::as_const(m_model->roots())) {
            const QString path = resolveApplicationPath(root.path());
            // Keys are compared as text with the watcher's own list, so both need one spelling: on
            // Windows C:/Data/../Lib/ becomes C:\Lib. With another spelling, a watched folder
            // would be stopped and started again at each call. Two roots on one folder share a
            // key.
            wanted.insert(QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(path).absoluteFilePath())));
        }
    }
    const QStringList watched = m_watcher->directories();
    for (const QString &key : watched) {
        if (!wanted.contains(key))
            m_watcher->removePath(key);
    }
    for (const QString &key : std::as_const(wanted)) {
        if (!watched.contains(key))
            m_watcher->addPath(key);
    }
}

// --- Expanded folders --------------------------------------------------------------------

void SessionsForm::visitItems(
    const std::function<void(const QModelIndex &, const QString &)> &fn) const
{
    if (!m_model)
        return;
    // A std::function, because a lambda cannot name itself to recurse. It captures by reference,
    // which holds as the whole walk ends before this method returns.
    std::function<void(const QModelIndex &, const QString &)> visit
        = [&](const QModelIndex &parent, const QString &parentKey) {
              for (int r = 0; r < m_model->rowCount(parent); ++r) {
                  const QModelIndex index = m_model->index(r, 0, parent);
                  // Only folders expand; a large library is mostly files.
                  const SessionNode *node = m_model->nodeOfIndex(index);
                  if (!node || node->type() != SessionNode::FolderType)
                      continue;
                  // The key is the chain of shown names, such as /My Connections/Work. It stays
                  // the same across models as long as the names do, which no index would. Two
                  // roots of the same name share a key and so open and close together.
                  const QString key
                      = parentKey + QLatin1Char('/') + index.data(Qt::DisplayRole).toString();
                  fn(index, key);
                  visit(index, key);
              }
          };
    visit(QModelIndex(), QString());
}

void SessionsForm::collectExpandedPaths(QSet<QString> &paths) const
{
    visitItems([&](const QModelIndex &index, const QString &key) {
        // A folder left open inside a closed one counts too, so it is open again when its parent
        // is next expanded. The set is only added to; a caller who wants nothing else in it must
        // pass it empty.
        if (m_ui->tvSessions->isExpanded(index))
            paths.insert(key);
    });
}

void SessionsForm::storeExpandedPaths()
{
    if (!m_options || !m_expansionShown)
        return;
    QSet<QString> fresh;
    collectExpandedPaths(fresh);
    m_options->expandedSessionPaths() = fresh;
}

void SessionsForm::restoreExpandedPaths(const QSet<QString> &paths)
{
    visitItems([&](const QModelIndex &index, const QString &key) {
        // Folders outside the set are closed, so the view ends up in exactly the given state
        // rather than a mix of old and new.
        m_ui->tvSessions->setExpanded(index, paths.contains(key));
    });
}

// --- Current item, selection, enabling ---------------------------------------------------

void SessionsForm::currentChanged()
{
    // Both names are cleared first, so at most one is set afterwards. A connection is remembered
    // by Uuid, which a rename or move of its file leaves alone, a folder by its path.
    m_currentFolder.clear();
    m_currentSession = QUuid();
    // Exceptions must not pass through Qt's signal delivery. After one, nothing is remembered, and
    // the buttons are still brought up to date.
    try {
        const SessionNode *node
            = m_model ? m_model->nodeOfIndex(m_ui->tvSessions->currentIndex()) : nullptr;
        if (node && node->type() == SessionNode::FolderType)
            m_currentFolder = node->path();
        else if (node && node->type() == SessionNode::FileType)
            m_currentSession = node->session()->uuid();
    } catch (...) {
    }
    updateButtons();
}

void SessionsForm::selectionChanged()
{
    // Refilled from the whole selection rather than from what changed, so the lists cannot drift
    // from what the view shows.
    m_selectedFolders.clear();
    m_selectedSessions.clear();
    try {
        if (m_model && m_selectionModel) {
            for (const QModelIndex &index : m_selectionModel->selectedIndexes()) {
                const SessionNode *node = m_model->nodeOfIndex(index);
                if (node && node->type() == SessionNode::FolderType)
                    m_selectedFolders.append(node->path());
                else if (node && node->type() == SessionNode::FileType)
                    m_selectedSessions.append(node->session()->uuid());
            }
        }
    } catch (...) {
    }
    updateButtons();
}

// With one selected item its flags; with several the union of Edit, Remove and Launch.
int SessionsForm::combinedFlags(int *count) const
{
    *count = 0;
    if (!m_model || !m_selectionModel)
        return 0;
    const QModelIndexList selected = m_selectionModel->selectedIndexes();
    *count = int(selected.size());
    int flags = 0;
    for (const QModelIndex &index : selected) {
        const SessionNode *node = m_model->nodeOfIndex(index);
        if (!node)
            continue;
        try {
            // A node that throws adds no flags, and the others still count.
            flags |= node->menuFlags();
        } catch (...) {
        }
    }
    // With a folder and a connection selected, NewFolder drops out, while Launch stays even if
    // only the connection has it. As a flag may come from one item alone, contextEdit,
    // contextRemove and contextLaunch test each node again.
    if (*count > 1)
        flags &= SessionNode::Edit | SessionNode::Remove | SessionNode::Launch;
    return flags;
}

void SessionsForm::updateButtons()
{
    int count = 0;
    // Based on the selection, not the current item, and called from both slots because the two can
    // change apart from each other.
    const int flags = combinedFlags(&count);
    m_ui->btnAdd->setEnabled(flags & SessionNode::NewConnection);
    m_ui->btnWizard->setEnabled(flags & SessionNode::NewConnection);
    m_ui->btnEdit->setEnabled(flags & SessionNode::Edit);
    m_ui->btnRemove->setEnabled(flags & SessionNode::Remove);
    m_ui->btnShortcut->setEnabled(flags & SessionNode::Shortcut);
    m_ui->btnLaunch->setEnabled(flags & SessionNode::Launch);
}

QMenu *SessionsForm::createContextMenu(QWidget *parent)
{
    int count = 0;
    const int flags = combinedFlags(&count);
    auto *menu = new QMenu(parent);
    QMenu *newMenu = menu->addMenu(tr("New"));
    // Adds one entry, enabled if the selection has the given bit. A bit of 0 matches nothing and
    // so gives an entry that stays disabled.
    const auto add = [&](QMenu *into, const QString &text, int bit, auto slot) {
        QAction *action = into->addAction(text);
        action->setEnabled(flags & bit);
        if constexpr (!std::is_same_v<decltype(slot), std::nullptr_t>)
            connect(action, &QAction::triggered, this, slot);
        return action;
    };
    add(newMenu, tr("Folder"), SessionNode::NewFolder, &SessionsForm::contextNewFolder);
    add(newMenu, tr("Connection"), SessionNode::NewConnection, &SessionsForm::contextNewSession);
    QMenu *cloneMenu = menu->addMenu(tr("Clone Connection"));
    add(cloneMenu, tr("Manual"), count == 1 ? SessionNode::CloneManual : 0,
        &SessionsForm::contextCloneSessionManual);
    add(cloneMenu, tr("Wizard"), SessionNode::CloneWizard,
        &SessionsForm::contextCloneSessionWizard);
    menu->addSeparator();
    add(menu, tr("Edit"), SessionNode::Edit, &SessionsForm::contextEdit);
    add(menu, tr("Remove"), SessionNode::Remove, &SessionsForm::contextRemove);
    add(menu, tr("Rename"), count == 1 ? SessionNode::Rename : 0, &SessionsForm::contextRename);
    add(menu, tr("Shortcut"), SessionNode::Shortcut, &SessionsForm::contextShortcut);
    add(menu, tr("Launch"), SessionNode::Launch, &SessionsForm::contextLaunch);
    return menu;
}

void SessionsForm::contextMenuEvent(QContextMenuEvent *event)
{
    // The tab is the menu's parent, but the pointer deletes the menu as soon as exec returns;
    // otherwise one more would gather with each right click.
    std::unique_ptr<QMenu> menu(createContextMenu(this));
    menu->activateWindow();
    menu->exec(event->globalPos());
}

// --- Operations ----------------------------------------------------------------------------

void SessionsForm::contextNewFolder()
{
    QTreeView *tree = m_ui->tvSessions;
    const QModelIndex current = tree->currentIndex();
    SessionNode *node = m_model ? m_model->nodeOfIndex(current) : nullptr;
    if (!node)
        return;
    try {
        QModelIndex targetIndex;
        QString target;
        // On a connection the new folder goes beside it, into the folder that holds its file; on a
        // folder it goes inside.
        if (node->type() == SessionNode::FileType) {
            targetIndex = current.parent();
            target = QFileInfo(node->path()).absolutePath();
        } else if (node->type() == SessionNode::FolderType) {
            targetIndex = current;
            target = node->path();
        } else {
            return;
        }
        const QDir dir(target);
        QString name = tr("New Folder");
        // If New Folder exists, New Folder (2) is tried, then New Folder (3), until a name is free
        // on disk.
        for (int n = 2; dir.exists(name); ++n)
            name = tr("New Folder (%1)").arg(n);

        tree->selectionModel()->clearSelection();
        const RefPtr<SessionNode> folder = DirNode::create(name, SessionNode::NewFolderMenuFlags);
        m_model->insertNode(targetIndex, folder);
        if (!tree->isExpanded(targetIndex))
            tree->expand(targetIndex);
        // The row is chosen by insertNode, so the index is asked for afterwards. The parent was
        // expanded before this, so that the row to be named can be seen.
        const QModelIndex made = m_model->indexOfNode(folder.get());
        tree->setCurrentIndex(made);
        tree->edit(made);
    } catch (...) {
    }
}

void SessionsForm::contextNewSession()
{
    try {
        QModelIndex target = treeView()->currentIndex();
        if (!m_model || !target.isValid())
            return;
        const SessionNode *current = m_model->nodeOfIndex(target);
        if (current && current->type() == SessionNode::FileType)
            target = target.parent();
        auto *dialog = new NewSessionDialog(m_options, this);
        connect(dialog, &NewSessionDialog::selectSession, this, &SessionsForm::selectSession);
        // The node's path is empty, as the connection has no file yet. The last argument is true
        // only in contextCloneSessionManual, where the node is a copy.
        dialog->initialize(m_model, target,
            FileNode::create(QString(), Session::create(), SessionNode::FileMenuFlags), false);
        dialog->show();
        dialog->raise();
        dialog->activateWindow();
    } catch (...) {
    }
}

void SessionsForm::contextCloneSessionManual()
{
    try {
        const QModelIndex current = treeView()->currentIndex();
        SessionNode *node = m_model ? m_model->nodeOfIndex(current) : nullptr;
        if (!node)
            return;
        RefPtr<SessionNode> copy = node->clone();
        RefPtr<SessionNode> folder = node->parent();
        if (!copy || !folder)
            return;
        folder->appendChild(copy);
        auto *dialog = new NewSessionDialog(m_options, this);
        connect(dialog, &NewSessionDialog::selectSession, this, &SessionsForm::selectSession);
        dialog->initialize(m_model, current.parent(), copy, true);
        dialog->show();
        dialog->raise();
        dialog->activateWindow();
    } catch (...) {
    }
}

void SessionsForm::openNewSession()
{
    if (!m_model)
        return;
    const QModelIndex current = treeView()->currentIndex();
    // Without a current item there is no folder for the new connection to go to.
    if (!current.isValid())
        return;
    try {
        const SessionNode *node = m_model->nodeOfIndex(current);
        if (!node)
            return;
        // The folder is fixed before the wizard first shows; reloads may follow.
        const QModelIndex target
            = node->type() == SessionNode::FileType ? current.parent() : current;
        const QString folder = m_model->pathOfIndex(target);
        const RefPtr<Session> session = Session::create();
        // The Uuid is known from the start, so the saved connection can be looked for without its
        // file name. If the tree has no row for it yet, selectSession changes nothing.
        if (SessionWizardRunner::run(
                m_options, session, folder, SessionWizardRunner::NewConnection, windowTitle()))
            selectSession(session->uuid());
    } catch (...) {
    }
}

void SessionsForm::on_btnWizard_clicked()
{
    openNewSession();
}

void SessionsForm::contextCloneSessionWizard()
{
    if (!m_model)
        return;
    // Copies the current item only, however many are selected.
    const QModelIndex current = treeView()->currentIndex();
    if (!current.isValid())
        return;
    try {
        SessionNode *node = m_model->nodeOfIndex(current);
        if (!node)
            return;
        // Only a connection has a copy; a folder gives none.
        const RefPtr<SessionNode> copy = node->clone();
        const RefPtr<Session> session = EditWidget::sessionOf(copy);
        if (!session)
            return;
        const RefPtr<SessionNode> parent = node->parent();
        if (parent)
            parent->appendChild(copy);
        const QString folder = m_model->pathOfIndex(current.parent());
        if (SessionWizardRunner::run(
                m_options, session, folder, SessionWizardRunner::Copy, windowTitle()))
            selectSession(session->uuid());
    } catch (...) {
    }
}

// Opens the editor of one connection, with at most one editor for each Uuid. Callers must have
// checked that m_model is set. A node without a connection, such as a folder, is left alone.
void SessionsForm::editConnection(const QModelIndex &index)
{
    RefPtr<SessionNode> node(m_model->nodeOfIndex(index));
    RefPtr<Session> session = EditWidget::sessionOf(node);
    if (!session || m_tracker->raiseIfOpen(session->uuid()))
        return;
    const QUuid uuid = session->uuid();
    auto *dialog = new SessionEditDialog(this, 1);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Saved or not, the tree is read again, on a worker and together with the reports
    // of the save itself; the connection stays current through its Uuid.
    connect(dialog, &QDialog::finished, this, &SessionsForm::scheduleReload);
    connect(dialog, &SessionEditDialog::selectSession, this, &SessionsForm::selectSession);
    connect(dialog, &SessionEditDialog::editSessionFinished, m_tracker.get(),
        &SessionEditTracker::editSessionFinished);
    dialog->open(m_model, index.parent(), node);
    // An editor for this Uuid may have been registered since the check at the top; that one stays
    // and this one goes. Hiding a window is not closing it, so WA_DeleteOnClose would not free it
    // here.
    if (!m_tracker->registerOrRaise(uuid, dialog)) {
        dialog->hide();
        dialog->deleteLater();
    }
}

void SessionsForm::contextEditOnlySessions()
{
    if (!m_model || !m_selectionModel)
        return;
    // Serves the double click, which the view also uses to open and close folders. Hence folders
    // and roots are passed over, and no path dialog comes up for a root.
    for (const QModelIndex &index : m_selectionModel->selectedIndexes()) {
        const SessionNode *node = m_model->nodeOfIndex(index);
        if (node && (node->menuFlags() & SessionNode::Edit) && index.parent().isValid()
            && node->type() == SessionNode::FileType)
            editConnection(index);
    }
}

void SessionsForm::contextEdit()
{
    if (!m_model || !m_selectionModel)
        return;
    for (const QModelIndex &index : m_selectionModel->selectedIndexes()) {
        const SessionNode *node = m_model->nodeOfIndex(index);
        if (!node || !(node->menuFlags() & SessionNode::Edit))
            continue;
        // Connections open in their editor, roots in their path dialog.
        if (index.parent().isValid()) {
            if (node->type() == SessionNode::FileType)
                editConnection(index);
            continue;
        }
        // Root rows stand in the order of roots(), so the row number finds the entry.
        const SessionDirectory entry = m_model->roots().value(index.row());
        SessionPathEditDialog *dialog = nullptr;
        for (SessionPathEditDialog *open : findChildren<SessionPathEditDialog *>()) {
            // Compared with the values the dialog was opened with, not those typed since, so a
            // second Edit on the same root brings up the dialog already open, with its text.
            if (open->name() == entry.name() && open->path() == entry.path()) {
                dialog = open;
                break;
            }
        }
        if (!dialog) {
            dialog = new SessionPathEditDialog(entry.name(), entry.path(), this);
            // deleteLater acts only once control is back in the event loop, so
            // changeSessionDirectory can still read the dialog, whichever of the two signals comes
            // first.
            connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
            connect(dialog, &QDialog::accepted, this, &SessionsForm::changeSessionDirectory);
        }
        dialog->show();
        dialog->activateWindow();
    }
}

void SessionsForm::on_AddSessionPathButton_clicked()
{
    auto *dialog = new SessionPathEditDialog(QString(), QString(), this);
    connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
    connect(dialog, &QDialog::accepted, this, &SessionsForm::addSessionDirectory);
    dialog->show();
    dialog->activateWindow();
}

void SessionsForm::addSessionDirectory()
{
    // The dialog is known only as the sender of accepted; called in any other way, this finds none
    // and does nothing.
    const auto *dialog = qobject_cast<SessionPathEditDialog *>(sender());
    if (!dialog)
        return;
    m_record->SessionDirectories.append(
        SessionDirectory(dialog->editedPath(), dialog->editedName(), true));
    emit stateSaved();
    // Reads at once, without the timer's wait. The place of the new entry in the record does not
    // matter, as rootsOf sorts, and buildRoots makes its folder if it is missing.
    reloadInBackground();
}

void SessionsForm::changeSessionDirectory()
{
    const auto *dialog = qobject_cast<SessionPathEditDialog *>(sender());
    if (!dialog)
        return;
    for (SessionDirectory &entry : m_record->SessionDirectories) {
        // The entry is found by the values the dialog opened with, as the list may have changed
        // while it was open. If it has gone meanwhile, nothing is changed. The own folder, which
        // rootsOf adds, is not in this list.
        if (entry.path() == dialog->path() && entry.name() == dialog->name()) {
            entry = SessionDirectory(dialog->editedPath(), dialog->editedName(), true);
            emit stateSaved();
            reloadInBackground();
            return;
        }
    }
}

void SessionsForm::contextRename()
{
    QTreeView *tree = m_ui->tvSessions;
    const QModelIndex current = tree->currentIndex();
    const SessionNode *node = m_model ? m_model->nodeOfIndex(current) : nullptr;
    if (!node || !(node->menuFlags() & SessionNode::Rename))
        return;
    try {
        // The delegate registers the connection with the tracker when its editor
        // starts, and refuses (raising the open editor) when one is open.
        tree->edit(current);
    } catch (...) {
    }
}

void SessionsForm::contextRemove()
{
    if (!m_model || !m_selectionModel)
        return;
    const int answer = TMessageBox::message(true, this, windowTitle(),
        tr("Are you sure you want to remove these items?"), QMessageBox::Question, QMessageBox::Yes,
        QMessageBox::No | TMessageBox::DefaultFlag | TMessageBox::EscapeFlag);
    if (answer != QMessageBox::Yes)
        return;

    // Collected after the answer, since a reload may have changed the tree while the question was
    // open.
    QList<SessionNode *> kept;
    for (const QModelIndex &index : m_selectionModel->selectedIndexes()) {
        SessionNode *node = m_model->nodeOfIndex(index);
        if (node && (node->menuFlags() & SessionNode::Remove))
            kept.append(node);
    }
    // Each removal shifts the rows below it: once row 2 is gone, row 5 is row 4. Persistent
    // indexes follow such moves, where plain ones would lead to the wrong item.
    QList<QPersistentModelIndex> items;
    for (SessionNode *node : std::as_const(kept)) {
        // A node below another selected folder goes with that folder. With Work and a connection
        // inside it selected, only Work is listed, so its contents are not deleted a second time.
        const bool inside = std::any_of(kept.cbegin(), kept.cend(),
            [node](const SessionNode *other) { return other != node && node->hasAncestor(other); });
        if (!inside)
            items.append(m_model->indexOfNode(node));
    }

    bool listChanged = false;
    bool failed = false;
    for (const QPersistentModelIndex &item : std::as_const(items)) {
        if (!item.isValid())
            continue;
        if (item.parent().isValid()) {
            if (!deleteRecursively(m_model->pathOfIndex(item))) {
                // The rest of the list is left alone, and so are the current item and the
                // selection. What was removed before this item stays removed.
                failed = true;
                break;
            }
            m_model->removeNode(item);
            continue;
        }
        // A root is only taken off the list; its files stay on disk. The entry is read before
        // removeNode, while the row number still leads to it.
        const SessionDirectory entry = m_model->roots().value(item.row());
        // False for the own folder, which the record does not hold, so removing that alone reports
        // no change to save.
        if (m_record->SessionDirectories.removeOne(entry))
            listChanged = true;
        m_watcher->removePath(resolveApplicationPath(entry.path()));
        m_model->removeNode(item);
    }
    if (!failed) {
        m_ui->tvSessions->setCurrentIndex(QModelIndex());
        m_selectionModel->clearSelection();
    }
    // Sent once for all roots taken off, and also when a later item failed, as the record has
    // changed by then.
    if (listChanged)
        emit stateSaved();
}

bool SessionsForm::deleteRecursively(const QString &path)
{
    // Hidden entries stay, as the tree does not show them: their folder is then
    // reported as one that cannot be deleted.
    QString failed;
    if (removeTree(path, HiddenEntries::Keep, &failed))
        return true;
    TMessageBox::message(false, this, windowTitle(),
        tr("Cannot delete '%1': Access is denied.\n\nMake sure the disk is not full or "
           "write-protected\nand that the file is not currently in use.")
            .arg(failed),
        QMessageBox::Critical, WarningOk);
    return false;
}

bool SessionsForm::createShortcut(const QModelIndex &index, const QString &answer)
{
    if (!m_model || answer.isEmpty())
        return false;
    // On Windows a link made by QFile::link needs the ending .lnk to work, so Work becomes
    // Work.lnk. An existing file is not overwritten; the call then gives false.
    return QFile::link(m_model->pathOfIndex(index), answer + QStringLiteral(".lnk"));
}

void SessionsForm::contextShortcut()
{
    const QModelIndex current = m_ui->tvSessions->currentIndex();
    if (!current.isValid())
        return;
    QString folder;
    try {
        folder = desktopPath();
    } catch (const SystemError &) {
        // Without a desktop folder the home folder is only a proposal, which the user can change
        // in the dialog.
        folder = QDir::homePath();
    }
    const QString proposal = folder + u'/' + current.data(Qt::DisplayRole).toString();
    const QString answer
        = QFileDialog::getSaveFileName(nullptr, tr("Please choose a file name"), proposal);
    if (answer.isEmpty())
        return;
    if (!createShortcut(current, answer)) {
        TMessageBox::message(true, nullptr, windowTitle(),
            tr("Unable to create the shortcut at %1.").arg(answer + QStringLiteral(".lnk")),
            QMessageBox::Warning, QMessageBox::Ok);
    }
}

// --- Launching ---------------------------------------------------------------------------

void SessionsForm::contextLaunch()
{
    if (!m_model || !m_selectionModel)
        return;
    // Paths first: a reload may replace the model while later items wait.
    QStringList paths;
    for (const QModelIndex &index : m_selectionModel->selectedIndexes()) {
        const SessionNode *node = m_model->nodeOfIndex(index);
        // Of a mixed selection only the items that can be launched are taken; the others are
        // passed over without a message.
        if (node && (node->menuFlags() & SessionNode::Launch))
            paths.append(node->path());
    }
    m_launcher->launch(paths);
}

void SessionsForm::launchSession(const QModelIndex &index, bool wait)
{
    if (m_model && index.isValid())
        m_launcher->launchOne(m_model->pathOfIndex(index), wait);
}

void SessionsForm::showLaunchFailure(const QString &path, const QString &message)
{
    TMessageBox::message(true, nullptr, windowTitle(),
        tr("Unable to launch '%1': %2.").arg(path, message), QMessageBox::Warning, QMessageBox::Ok);
}

// --- Password manager ----------------------------------------------------------------------

void SessionsForm::on_btnPasswords_clicked()
{
    if (!m_model)
        return;
    QSet<QString> empty;
    // The password manager gets a pointer to this set. Without options it points to the local one,
    // which is declared before the manager and therefore outlives it.
    QSet<QString> &expanded = m_options ? m_options->expandedSessionPaths() : empty;
    // collectExpandedPaths only adds, so folders closed since the last time have to be cleared out
    // first.
    expanded.clear();
    collectExpandedPaths(expanded);
    PasswordManager manager(m_model->roots(), &expanded, m_tracker.get(), this);
    manager.show();
    manager.raise();
    manager.activateWindow();
    manager.exec();
}

// --- Selection from elsewhere, drop messages -----------------------------------------------

void SessionsForm::selectSession(const QUuid &uuid)
{
    if (!m_model || uuid.isNull())
        return;
    const QModelIndex index = m_model->indexForUuid(uuid);
    // An unknown Uuid leaves the current item as it is; setting an invalid index would clear it.
    if (index.isValid())
        m_ui->tvSessions->setCurrentIndex(index);
}

void SessionsForm::selectFolder(const QString &path)
{
    if (!m_model)
        return;
    const QModelIndex index = m_model->indexForPath(path);
    if (index.isValid())
        m_ui->tvSessions->setCurrentIndex(index);
}

QStringList SessionsForm::sessionNames(const QList<QUuid> &uuids) const
{
    // A Uuid without a row gives no name, so the list may be shorter than uuids and must not be
    // matched to it by position.
    QStringList names;
    if (!m_model)
        return names;
    for (const QModelIndex &index : m_model->indexesForUuids(uuids)) {
        if (const SessionNode *node = m_model->nodeOfIndex(index))
            names.append(node->name());
    }
    return names;
}

void SessionsForm::showDropMessage(const QString &text)
{
    TMessageBox::message(false, this, windowTitle(), text, QMessageBox::Critical, WarningOk);
}

void SessionsForm::dropError(QFile::FileError, const QString &path)
{
    // Only the last part of the path is shown, Work for C:/Lib/Work. fileName() is empty for a
    // path that ends in a slash, so the drop signals must pass paths without one. This holds for
    // the messages below as well.
    showDropMessage(tr("Cannot move '%1': Access is denied.\n\nMake sure the disk is not full or "
                       "write-protected\nand that the file is not currently in use.")
                        .arg(QFileInfo(path).fileName()));
}

void SessionsForm::dropDirExistsError(const QString &path)
{
    showDropMessage(tr("This folder already contains a folder named '%1'.\n\nMove operation "
                       "aborted.")
                        .arg(QFileInfo(path).fileName()));
}

void SessionsForm::dropMkDirError(const QString &path)
{
    showDropMessage(tr("Unable to create the folder '%1'\n\nAccess is denied.")
                        .arg(QFileInfo(path).fileName()));
}

void SessionsForm::dropRmDirError(const QString &path)
{
    showDropMessage(tr("Cannot delete '%1': Access is denied.\n\nMake sure the disk is not full "
                       "or write-protected\nand that the file is not currently in use.")
                        .arg(QFileInfo(path).fileName()));
}

void SessionsForm::dropSameDirError(const QString &path)
{
    showDropMessage(tr("Cannot move '%1': The destination folder is the same as\nthe source "
                       "folder.")
                        .arg(QFileInfo(path).fileName()));
}

void SessionsForm::dropNotSessionError(const QString &path)
{
    showDropMessage(tr("Cannot move '%1': Only connection files (*.cvne) and folders can be "
                       "dropped here.")
                        .arg(QFileInfo(path).fileName()));
}
