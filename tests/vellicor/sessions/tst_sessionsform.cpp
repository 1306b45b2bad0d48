/*
 * Exercises the sessions tab against a real folder tree in a temporary directory, from building
 * the form to editing, removing, dropping and reloading. For each test run, init writes the
 * session files and a fresh options store, the test sets the startup record and then builds the
 * form on both, and cleanup takes the fixture down. Changes are made through the form's buttons
 * and slots, through plain file operations, or through reports emitted by hand on its watcher.
 * Results are read from the model, the view, the disk and recorded message boxes. Reloads end
 * later in the event loop, so those tests poll or count modelReloaded instead of checking at once.
 */
#include "modaldriver.h"
#include "sessionfixture.h"

#include "common/applicationpaths.h"
#include "platform/knownfolders.h"
#include "platform/treeremoval.h"
#include "tests/support/otheruser.h"
#include "vellicor/editors/sessioneditdialog.h"
#include "vellicor/editors/wizard/sessionwizard.h"
#include "vellicor/model/filesystemwatcher.h"
#include "vellicor/model/sessionnode.h"
#include "vellicor/sessions/sessionmodel.h"
#include "vellicor/sessions/sessionsform.h"
#include "vellicor/store/startupvalues.h"
#include "vellicor/store/useroptionsmediator.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QItemSelectionModel>
#include <QListWidget>
#include <QLoggingCategory>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QUrl>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTreeView>

#include <sys/stat.h>

using namespace Fixture;

// Qt Test calls init and cleanup around every test function, and around every row where a function
// of the same name ending in _data supplies rows. No state passes from one row to the next through
// the members, since init sets each of them again.
class tst_SessionsForm : public QObject
{
    Q_OBJECT

private:
    // Takes a name relative to the temporary directory, for what lies outside the user's own
    // sessions folder, such as the shared root.
    QString path(const QString &rel) const { return m_dir->filePath(rel); }
    // With no argument this is the sessions folder itself, without a trailing slash. init sets the
    // XDG variables before its first call to this.
    QString user(const QString &rel = {}) const
    {
        return userDataPath("Sessions") + (rel.isEmpty() ? QString() : "/" + rel);
    }
    // The form gets plain pointers to the record and the options. A test must therefore fill in
    // m_record before calling this, and the form must be gone before cleanup drops the options; a
    // local unique_ptr in the test sees to that.
    std::unique_ptr<SessionsForm> makeForm()
    {
        auto form = std::make_unique<SessionsForm>(&m_record, m_options.get());
        form->setWindowTitle("Corvane");
        return form;
    }
    // A path that is not in the tree gives an invalid index, which the reload tests use to see
    // that an item has gone.
    QModelIndex at(SessionsForm &form, const QString &absolute) const
    {
        return form.model()->indexForPath(absolute);
    }
    // Replaces the whole selection. The first path also becomes the current item, so the order of
    // the list matters; an empty list only clears the selection and leaves the current item as it
    // was.
    void select(SessionsForm &form, const QStringList &paths)
    {
        QItemSelectionModel *sel = form.treeView()->selectionModel();
        sel->clearSelection();
        for (const QString &p : paths)
            sel->select(at(form, p), QItemSelectionModel::Select);
        // NoUpdate moves the current item without touching the selection just built; a selecting
        // flag could reduce several items to one.
        if (!paths.isEmpty())
            sel->setCurrentIndex(at(form, paths.first()), QItemSelectionModel::NoUpdate);
    }
    // Lists one level only, in row order; the default parent gives the roots.
    QStringList displayed(SessionsForm &form, const QModelIndex &parent = {}) const
    {
        QStringList names;
        for (int r = 0; r < form.model()->rowCount(parent); ++r)
            names.append(form.model()->index(r, 0, parent).data().toString());
        return names;
    }
    // Every item: path, title, Uuid and menu flags, in tree order.
    static QStringList dump(const SessionModel *model, const QModelIndex &parent = {})
    {
        QStringList lines;
        for (int r = 0; r < model->rowCount(parent); ++r) {
            const QModelIndex i = model->index(r, 0, parent);
            // Flags are written in hexadecimal. A parent's line comes before those of its
            // children, so two dumps are equal only if order, nesting, titles, Uuids and flags all
            // agree.
            lines.append(QStringLiteral("%1|%2|%3|%4")
                             .arg(model->pathOfIndex(i), i.data().toString(),
                                 i.data(SessionModel::UuidRole).toString(),
                                 QString::number(model->nodeOfIndex(i)->menuFlags(), 16)));
            lines += dump(model, i);
        }
        return lines;
    }
    // Runs a command and waits up to ten seconds for it. The check macros return from this helper
    // only: a failure is recorded for the test, but the caller's next line still runs.
    static void run(const QString &program, const QStringList &arguments)
    {
        QProcess p;
        p.start(program, arguments);
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), 0);
    }

    // Deletes the directory with all its contents when it is reset.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<UserOptionsMediator> m_options;
    // The form writes to this record too: adding or removing a configured folder changes
    // SessionDirectories, and saveState stores the check boxes.
    StartupValues m_record;
    // Uuids of the connections in alpha.cvne and Lab/beta.cvne, kept so that tests can find them
    // after a rename or a move.
    QUuid m_alpha;
    QUuid m_beta;

private slots:
    void init();
    void cleanup();
    void onlyMyConnections();
    void rootsInDisplayNameOrder();
    void autostartMadeOnce();
    void enabling_data();
    void enabling();
    void reloadAfterOutsideChanges_data();
    void reloadAfterOutsideChanges();
    void burstOfReportsOneReload();
    void staleFilesRemovedWhenAsked();
    void backgroundRebuildMatchesFullScan();
    void treeReadAhead_data();
    void treeReadAhead();
    void oneSaveOneRebuild();
    void outsideChangeKeepsTheTree();
    void editDialogCloseMerges_data();
    void editDialogCloseMerges();
    void editorSavesIntoReplacedNode();
    void collapsedFoldersRemembered();
    void removeItems();
    void removeNeverFollowsLinks();
    void removeNeverFollowsSwappedFolder();
    void removeStopsAtHiddenFile();
    void removeConfiguredRoot();
    void treeReadForOldFolderListNotShown();
    void addFolder();
    void newFolderName();
    void shortcut_data();
    void shortcut();
    void settingsTab();
    void wizardSavesInFolder_data();
    void wizardSavesInFolder();
    void cloneWizardOnAFolderDoesNothing();
    void failuresAsAnotherUser_data();
    void failuresAsAnotherUser();
};

void tst_SessionsForm::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Set before the options and the first session are made, so that paths taken from these
    // variables lie inside the temporary directory.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(path("config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(path("data")));
    m_options = std::make_unique<UserOptionsMediator>(path("config/Vellicor.uo"));
    m_record = StartupValues();
    // The starting tree is alpha at the top, beta in Lab and gamma in Lab/Deep, which gives tests
    // a connection at three depths. Several tests name these files directly, so a change here
    // reaches them.
    m_alpha = writeSession(user("alpha.cvne"), "ssh", "Alpha", ssh("h", "u"));
    m_beta = writeSession(user("Lab/beta.cvne"), "telnet", "Beta", telnet("h", "u"));
    writeSession(user("Lab/Deep/gamma.cvne"), "ssh", "Gamma", ssh("h", "u"));
    // The shared folder lies outside the user's sessions and shows up only in tests that list it
    // in SessionDirectories.
    writeSession(path("shared/s.cvne"), "rexec", "S", rexec("h", "u"));
    // Sub stays empty on purpose: the run as another user drops into it and tries to remove it,
    // and there a refusal cannot be put down to its contents.
    QVERIFY(QDir().mkpath(path("shared/Sub")));
}

void tst_SessionsForm::cleanup()
{
    // A hook left behind by a test that ended early would otherwise answer boxes in the next one.
    TMessageBox::setShowHook({});
    // The options go first because their file lies in the directory removed next.
    m_options.reset();
    m_dir.reset();
}

void tst_SessionsForm::onlyMyConnections()
{
    auto form = makeForm();
    // With no configured folders there is a single root, and it is current from the start. It can
    // be launched but neither edited nor removed, which the button checks below pin down.
    QCOMPARE(displayed(*form), QStringList { "My Connections" });
    QCOMPARE(form->treeView()->currentIndex(), form->model()->index(0, 0));
    QVERIFY(!form->findChild<QPushButton *>("btnEdit")->isEnabled());
    QVERIFY(!form->findChild<QPushButton *>("btnRemove")->isEnabled());
    QVERIFY(form->findChild<QPushButton *>("btnLaunch")->isEnabled());
    QVERIFY(form->findChild<QPushButton *>("btnPasswords")->isEnabled());
}

void tst_SessionsForm::rootsInDisplayNameOrder()
{
    // Given as b, B, a and expected as B, a, b behind My Connections: the order is by character
    // code (0x42, 0x61, 0x62), neither the order of the list nor one that ignores case. The shared
    // folder sorts by its display name "a", not by its path. Folders b and B differ only in case,
    // so the file system must tell them apart.
    m_record.SessionDirectories = { SessionDirectory(path("b"), "b", true),
        SessionDirectory(path("B"), "B", true), SessionDirectory(path("shared"), "a", true) };
    MessageRecorder recorder;
    auto form = makeForm();
    QCOMPARE(displayed(*form), (QStringList { "My Connections", "B", "a", "b" }));
    // The folders b and B did not exist, so the form made them together with an Autostart inside.
    // The shared folder was there already and gets none.
    QVERIFY(QFileInfo(path("b/Autostart")).isDir());
    QVERIFY(QFileInfo(path("B/Autostart")).isDir());
    QVERIFY(!QFileInfo::exists(path("shared/Autostart")));
    QVERIFY(recorder.texts.isEmpty());
}

void tst_SessionsForm::autostartMadeOnce()
{
    // The option starts out true. Building a form makes the folder and turns the option off, so a
    // user who deletes Autostart does not find it back the next time, which the second form
    // checks.
    QVERIFY(m_options->createAutostart());
    {
        auto form = makeForm();
    }
    QVERIFY(QFileInfo(user("Autostart")).isDir());
    QVERIFY(!m_options->createAutostart());
    QVERIFY(QDir(user("Autostart")).removeRecursively());
    auto form = makeForm();
    QVERIFY(!QFileInfo::exists(user("Autostart")));
}

void tst_SessionsForm::enabling_data()
{
    // Items beginning with "user:" lie in the user's sessions folder, others in the temporary
    // directory. The menu column lists the enabled entries in any order, while the buttons column
    // must follow the order in which the test asks for them.
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QStringList>("menu");
    QTest::addColumn<QStringList>("buttons");

    QTest::newRow("one connection") << QStringList { "user:alpha.cvne" }
                                    << QStringList { "Folder", "Connection", "Manual", "Wizard",
                                           "Edit", "Remove", "Rename", "Shortcut", "Launch" }
                                    << QStringList { "btnAdd", "btnWizard", "btnEdit", "btnRemove",
                                           "btnShortcut", "btnLaunch" };
    // A configured root can be edited and removed but has no Rename and no Shortcut. An ordinary
    // sub-folder is the reverse for Edit and Rename.
    QTest::newRow("configured root")
        << QStringList { "shared" }
        << QStringList { "Folder", "Connection", "Edit", "Launch", "Remove" }
        << QStringList { "btnAdd", "btnWizard", "btnEdit", "btnRemove", "btnLaunch" };
    // With several items selected, only the actions that work on a whole set remain; adding,
    // renaming and shortcuts need a single item.
    QTest::newRow("two connections") << QStringList { "user:alpha.cvne", "user:Lab/beta.cvne" }
                                     << QStringList { "Edit", "Remove", "Launch" }
                                     << QStringList { "btnEdit", "btnRemove", "btnLaunch" };
    QTest::newRow("sub-folder") << QStringList { "user:Lab" }
                                << QStringList { "Folder", "Connection", "Remove", "Rename",
                                       "Launch" }
                                << QStringList { "btnAdd", "btnWizard", "btnRemove", "btnLaunch" };
    QTest::newRow("nothing") << QStringList {} << QStringList {} << QStringList {};
}

void tst_SessionsForm::enabling()
{
    QFETCH(QStringList, items);
    QFETCH(QStringList, menu);
    QFETCH(QStringList, buttons);

    m_record.SessionDirectories = { SessionDirectory(path("shared"), "Shared", true) };
    auto form = makeForm();
    QStringList paths;
    // Five is the length of "user:", so "user:Lab" becomes the folder Lab in the user's sessions,
    // while "shared" is taken as it stands.
    for (const QString &item : items)
        paths.append(item.startsWith("user:") ? user(item.mid(5)) : path(item));
    select(*form, paths);

    // Made without a parent, so the test owns the menu and has to delete it.
    std::unique_ptr<QMenu> contextMenu(form->createContextMenu(nullptr));
    QStringList enabled;
    // Goes down into submenus and notes only the entries at the end, not the titles of the
    // submenus. It is a std::function because a lambda held by auto could not name itself in its
    // own body.
    std::function<void(QMenu *)> collect = [&](QMenu *m) {
        for (QAction *a : m->actions()) {
            if (a->menu())
                collect(a->menu());
            else if (!a->isSeparator() && a->isEnabled())
                enabled.append(a->text());
        }
    };
    collect(contextMenu.get());
    // Both lists are sorted because the test is about which entries are enabled, not where they
    // stand in the menu.
    enabled.sort();
    menu.sort();
    QCOMPARE(enabled, menu);

    QStringList on;
    for (const char *name :
        { "btnAdd", "btnWizard", "btnEdit", "btnRemove", "btnShortcut", "btnLaunch" }) {
        if (form->findChild<QPushButton *>(name)->isEnabled())
            on.append(name);
    }
    QCOMPARE(on, buttons);
}

void tst_SessionsForm::reloadAfterOutsideChanges_data()
{
    // Arguments are relative to the user's sessions folder. An empty appears or vanishes means
    // that nothing is expected on that side.
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("appears");
    QTest::addColumn<QString>("vanishes");

    QTest::newRow("cp") << "cp" << QStringList { "alpha.cvne", "Lab/Deep/copy.cvne" }
                        << "Lab/Deep/copy.cvne"
                        << "";
    QTest::newRow("mv") << "mv" << QStringList { "alpha.cvne", "Lab/Deep/moved.cvne" }
                        << "Lab/Deep/moved.cvne"
                        << "alpha.cvne";
    QTest::newRow("rm") << "rm" << QStringList { "Lab/Deep/gamma.cvne" } << ""
                        << "Lab/Deep/gamma.cvne";
}

void tst_SessionsForm::reloadAfterOutsideChanges()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QString, appears);
    QFETCH(QString, vanishes);

    auto form = makeForm();
    QTreeView *tree = form->treeView();
    // Lab/Deep is expanded first and then hidden by collapsing Lab, so the reload has to keep an
    // expanded folder below a collapsed one. A reload that saved only what is visible would lose
    // it.
    tree->expand(at(*form, user("Lab")));
    tree->expand(at(*form, user("Lab/Deep")));
    tree->collapse(at(*form, user("Lab")));
    // Alpha comes first and so is the current item; it is also the file that the mv row moves
    // away.
    select(*form, { user("alpha.cvne"), user("Lab/beta.cvne") });
    QSignalSpy reloaded(form.get(), &SessionsForm::modelReloaded);

    QStringList absolute;
    for (const QString &a : arguments)
        absolute.append(user(a));
    run(program, absolute);
    // The first reload need not hold the whole change yet, so the paths below are polled as well.
    QTRY_VERIFY_WITH_TIMEOUT(reloaded.count() > 0, 10000);
    // The empty case must be skipped: user("") is the sessions folder itself, which is in the
    // tree, so waiting for it to vanish would only run into the timeout.
    if (!appears.isEmpty())
        QTRY_VERIFY_WITH_TIMEOUT(at(*form, user(appears)).isValid(), 10000);
    if (!vanishes.isEmpty())
        QTRY_VERIFY_WITH_TIMEOUT(!at(*form, user(vanishes)).isValid(), 10000);

    // Found by Uuid wherever the file went; folders by path, expanded below collapsed.
    const QModelIndex current = tree->currentIndex();
    // In the mv row alpha now sits in Lab/Deep under another file name, and it must still be the
    // current item.
    QCOMPARE(current.data(SessionModel::UuidRole).toString(), m_alpha.toString());
    const QModelIndexList selected = tree->selectionModel()->selectedIndexes();
    QCOMPARE(selected.size(), 2);
    QVERIFY(tree->selectionModel()->isSelected(form->model()->indexForUuid(m_beta)));
    QVERIFY(!tree->isExpanded(at(*form, user("Lab"))));
    QVERIFY(tree->isExpanded(at(*form, user("Lab/Deep"))));
}

// Reports that arrive while a rebuild is pending make one rebuild.
void tst_SessionsForm::burstOfReportsOneReload()
{
    auto form = makeForm();
    int reloads = 0;
    // Counts finished reloads from here on; building the form is not among them.
    connect(form.get(), &SessionsForm::modelReloaded, this, [&] { ++reloads; });
    writeSession(user("Lab/delta.cvne"), "ssh", "Delta", ssh("h", "u"));
    // One hundred rounds of two reports, 200 in all, emitted without going back to the event loop.
    // The copies named do not exist on disk, so only the reports matter, along with whatever the
    // watcher says of delta.
    for (int i = 0; i < 100; ++i) {
        emit form->watcher()->fileAdded(user(QStringLiteral("copy%1.cvne").arg(i)));
        emit form->watcher()->fileChanged(user(QStringLiteral("copy%1.cvne").arg(i)));
    }
    QTRY_COMPARE(reloads, 1);
    // The single rebuild read the disk, so the file that really was written is in the tree.
    QVERIFY(at(*form, user("Lab/delta.cvne")).isValid());
    // Nothing more is pending.
    QTest::qWait(200);
    QCOMPARE(reloads, 1);
}

// The tree read in the background after outside changes is the tree a full scan reads.
void tst_SessionsForm::backgroundRebuildMatchesFullScan()
{
    m_record.SessionDirectories = { SessionDirectory(path("shared"), "Shared", true) };
    auto form = makeForm();
    int reloads = 0;
    connect(form.get(), &SessionsForm::modelReloaded, this, [&] { ++reloads; });
    // Builds a second model from the same roots and reads the disk again on every call, so it
    // gives the tree as it stands at that moment.
    const auto fullScan = [&] {
        const SessionModel fresh(form->model()->roots());
        return dump(&fresh);
    };
    const QStringList before = dump(form->model());
    // Both ways of reading must agree before anything changes, or the comparison at the end would
    // say nothing about the rebuild.
    QCOMPARE(before, fullScan());

    // The changes cover a new file, a removed file, a new title in an unchanged file, a removed
    // folder and a new folder with content, spread over both roots.
    writeSession(user("Lab/Deep/new.cvne"), "ssh", "New", ssh("h", "u"));
    QVERIFY(QFile::remove(user("Lab/beta.cvne")));
    RefPtr<Session> alpha = Session::create();
    QVERIFY(alpha->load(user("alpha.cvne")));
    alpha->name() = "Alpha renamed";
    QVERIFY(alpha->save(user("alpha.cvne")));
    QVERIFY(QDir(path("shared/Sub")).removeRecursively());
    writeSession(path("shared/Fresh/t.cvne"), "telnet", "T", telnet("h", "u"));
    // Makes sure the changes can be seen in a dump at all; otherwise the last check could pass on
    // the old tree.
    QVERIFY(fullScan() != before);

    // A reload may fall between two of the changes, so one signal is not enough: the test waits
    // until the shown tree equals a scan made at the same moment.
    QTRY_VERIFY_WITH_TIMEOUT(reloads > 0 && dump(form->model()) == fullScan(), 10000);
}

namespace
{
// What the tab says of the tree read ahead, while it lives.
class SessionsLog
{
public:
    // Takes over the message handler of the whole process, so only one of these should live at a
    // time.
    SessionsLog()
    {
        // The lines are static and outlast the object, so those of an earlier row have to be
        // cleared.
        s_lines.clear();
        QLoggingCategory::setFilterRules(QStringLiteral("corvane.sessions.debug=true"));
        m_previous = qInstallMessageHandler(&SessionsLog::handle);
    }
    // Puts back the handler that was there before and drops the filter rule, so later tests log as
    // usual.
    ~SessionsLog()
    {
        qInstallMessageHandler(m_previous);
        QLoggingCategory::setFilterRules(QString());
    }
    QStringList lines() const { return s_lines; }

private:
    // Keeps the text of the one category and drops every other message while the object lives.
    static void handle(QtMsgType, const QMessageLogContext &context, const QString &text)
    {
        if (qstrcmp(context.category, "corvane.sessions") == 0)
            s_lines.append(text);
    }
    // Static because a message handler is a plain function pointer and carries no object.
    static inline QStringList s_lines;
    QtMessageHandler m_previous;
};
} // namespace

// The program reads the tree while it builds its window; the tab shows that tree only
// when it is the one the tab would read: same roots, and no folder made on the way.
void tst_SessionsForm::treeReadAhead_data()
{
    // The configured column is a folder in the temporary directory, autostart says whether the
    // user's Autostart exists beforehand, laterFolder adds a root after the read has begun, and
    // said is the one log line expected, empty for none.
    QTest::addColumn<QString>("configured");
    QTest::addColumn<bool>("autostart");
    QTest::addColumn<bool>("laterFolder");
    QTest::addColumn<QString>("said");

    QTest::newRow("taken") << "shared" << true << false
                           << "The connection tree read ahead is shown";
    QTest::newRow("folder list changed since") << "shared" << true << true
                                               << "The connection tree read ahead is set aside";
    // In this row and the next a folder has to be made while the form is built, so no tree read
    // ahead is shown and nothing is logged about one.
    QTest::newRow("configured folder to be made") << "missing" << true << false << "";
    QTest::newRow("Autostart to be made") << "shared" << false << false << "";
}

void tst_SessionsForm::treeReadAhead()
{
    QFETCH(QString, configured);
    QFETCH(bool, autostart);
    QFETCH(bool, laterFolder);
    QFETCH(QString, said);

    if (autostart)
        QVERIFY(QDir().mkpath(user("Autostart")));
    // The option is still on, so in the row without the folder the form itself has to make
    // Autostart.
    QVERIFY(m_options->createAutostart());
    m_record.SessionDirectories = { SessionDirectory(path(configured), "Configured", true) };
    SessionsLog log;
    // Reads for the record as it is now. The folder appended below comes after this call, so the
    // two lists differ when the form asks for the tree.
    SessionsForm::readTreeInBackground(m_record, m_options.get());
    if (laterFolder) {
        writeSession(path("later/l.cvne"), "ssh", "L", ssh("h", "u"));
        m_record.SessionDirectories.append(SessionDirectory(path("later"), "Later", true));
    }
    auto form = makeForm();

    QCOMPARE(log.lines(), said.isEmpty() ? QStringList() : QStringList { said });
    // Whichever way the tree came about, it must match a fresh read of the same roots.
    const SessionModel fresh(form->model()->roots());
    QCOMPARE(dump(form->model()), dump(&fresh));
    QStringList roots { "My Connections", "Configured" };
    if (laterFolder)
        roots.append("Later");
    QCOMPARE(displayed(*form), roots);
    // Holds in every row, whether the test or the form made the folder; the same goes for the
    // configured folder checked next.
    QVERIFY(displayed(*form, form->model()->index(0, 0)).contains("Autostart"));
    QVERIFY(QFileInfo(path(configured)).isDir());
}

// What killed saves left in a connection folder goes once the program asks, not while the
// tab is built (the window would wait for the thread); a fresh one stays.
void tst_SessionsForm::staleFilesRemovedWhenAsked()
{
    // Makes an empty file and sets its modification time back by the given number of hours, 48
    // hours being 172800 seconds. Returns false if either step fails.
    const auto make = [](const QString &name, qint64 ageHours) {
        QFile file(name);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        return file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-ageHours * 3600),
                                QFileDevice::FileModificationTime);
    };
    // Two files are two days old, one of them in a sub-folder to show that the removal goes down
    // the tree; the third is one hour old and must survive.
    QVERIFY(make(user("~cv3C.tmp"), 48));
    QVERIFY(make(user("Lab/~cv4D.tmp"), 48));
    QVERIFY(make(user("~cv5E.tmp"), 1));
    auto form = makeForm();
    // Lets any work begun by building the form finish first, so that finding the old file
    // afterwards shows it was not removed by then.
    QThreadPool::globalInstance()->waitForDone();
    QVERIFY(QFile::exists(user("~cv3C.tmp")));

    form->removeStaleFilesInBackground();
    // The removal runs on a worker, hence the polling for both old files.
    QTRY_VERIFY(!QFile::exists(user("~cv3C.tmp")) && !QFile::exists(user("Lab/~cv4D.tmp")));
    QVERIFY(QFile::exists(user("~cv5E.tmp")));
}

// One save is one rebuild, however far apart its reports come; the temporary file a
// save writes first never rebuilds the tree by itself.
void tst_SessionsForm::oneSaveOneRebuild()
{
    auto form = makeForm();
    int reloads = 0;
    connect(form.get(), &SessionsForm::modelReloaded, this, [&] { ++reloads; });
    QFile temporary(user("~cv1F.tmp"));
    QVERIFY(temporary.open(QIODevice::WriteOnly));
    temporary.close();
    // The reports are emitted by hand, so the test does not hang on the watcher noticing a file
    // that is gone again at once.
    emit form->watcher()->fileAdded(temporary.fileName());
    emit form->watcher()->fileChanged(temporary.fileName());
    QVERIFY(temporary.remove());
    emit form->watcher()->fileRemoved(temporary.fileName());
    // Longer than the rebuild waits for more reports.
    QTest::qWait(200);
    QCOMPARE(reloads, 0);

    // Loading the file into a separate Session and saving it back stands for another program's
    // save: the Uuid stays and only the title changes.
    RefPtr<Session> beta = Session::create();
    QVERIFY(beta->load(user("Lab/beta.cvne")));
    beta->name() = "Beta saved";
    QVERIFY(beta->save(user("Lab/beta.cvne")));
    QTRY_COMPARE_WITH_TIMEOUT(
        form->model()->indexForUuid(m_beta).data().toString(), QString("Beta saved"), 10000);
    // Leaves time for a second rebuild caused by a late report of the same save; the count runs
    // from the start of the test, so it also covers the temporary file.
    QTest::qWait(200);
    QCOMPARE(reloads, 1);

    // A folder of that name is a folder like any other.
    QVERIFY(QDir().mkpath(user("~cv2E.tmp")));
    QTRY_VERIFY_WITH_TIMEOUT(at(*form, user("~cv2E.tmp")).isValid(), 10000);
    QVERIFY(QDir().rmdir(user("~cv2E.tmp")));
    QTRY_VERIFY_WITH_TIMEOUT(!at(*form, user("~cv2E.tmp")).isValid(), 10000);
}

// A change on disk comes into the shown tree in place: the same model, no reset, the
// nodes that open editors hold still in the tree, the view's state untouched.
void tst_SessionsForm::outsideChangeKeepsTheTree()
{
    auto form = makeForm();
    QTreeView *tree = form->treeView();
    tree->expand(at(*form, user("Lab")));
    // A QPointer turns null if the model is deleted, so the comparison after the reload cannot be
    // met by a new model at the old address.
    const QPointer<SessionModel> model = form->model();
    // Holding references keeps both nodes alive. Without them a freed node's address could be used
    // again, and equal pointers would prove nothing.
    const RefPtr<SessionNode> lab(model->nodeOfIndex(at(*form, user("Lab"))));
    const RefPtr<SessionNode> alpha(model->nodeOfIndex(at(*form, user("alpha.cvne"))));
    // Listens for the signal that opens a reset, since a reset would make the view forget its
    // expanded folders and selection.
    QSignalSpy reset(model.data(), &QAbstractItemModel::modelAboutToBeReset);
    int reloads = 0;
    connect(form.get(), &SessionsForm::modelReloaded, this, [&] { ++reloads; });

    RefPtr<Session> beta = Session::create();
    QVERIFY(beta->load(user("Lab/beta.cvne")));
    beta->name() = "Beta saved";
    QVERIFY(beta->save(user("Lab/beta.cvne")));
    QTRY_COMPARE_WITH_TIMEOUT(reloads, 1, 10000);

    QCOMPARE(form->model(), model.data());
    QCOMPARE(reset.count(), 0);
    QCOMPARE(model->indexForUuid(m_beta).data().toString(), QString("Beta saved"));
    // Only beta changed, so Lab above it and alpha beside it must still be the very same node
    // objects, not equal copies.
    QCOMPARE(model->nodeOfIndex(at(*form, user("Lab"))), lab.get());
    QCOMPARE(model->nodeOfIndex(at(*form, user("alpha.cvne"))), alpha.get());
    QCOMPARE(alpha->parent(), RefPtr<SessionNode>(model->nodeOfIndex(at(*form, user()))));
    QVERIFY(tree->isExpanded(at(*form, user("Lab"))));
}

// Closing an edit dialog, saved or not, reads the tree again on a worker and brings it
// into the shown model in place: the same model, no reset; the edited connection stays
// current, found by its Uuid wherever its new name puts it, with the selection and the
// expanded folders as they were.
void tst_SessionsForm::editDialogCloseMerges_data()
{
    // The name is typed into the dialog, save chooses between Save and Cancel, and file is where
    // the connection must be found afterwards.
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("save");
    QTest::addColumn<QString>("file");

    // Keeping the name keeps the file: beta.cvne is not renamed to match the title Beta. A new
    // name moves it, so Zeta ends up in Lab/Zeta.cvne.
    QTest::newRow("saved unchanged") << "Beta" << true << "Lab/beta.cvne";
    QTest::newRow("renamed") << "Zeta" << true << "Lab/Zeta.cvne";
    QTest::newRow("cancelled") << "Zeta" << false << "Lab/beta.cvne";
}

void tst_SessionsForm::editDialogCloseMerges()
{
    QFETCH(QString, name);
    QFETCH(bool, save);
    QFETCH(QString, file);

    auto form = makeForm();
    QTreeView *tree = form->treeView();
    tree->expand(at(*form, user("Lab")));
    tree->expand(at(*form, user("Lab/Deep")));
    select(*form, { user("Lab/beta.cvne") });
    // The click returns while the dialog is still open, so the test finds it as a child of the
    // form and goes on working with both.
    form->findChild<QPushButton *>("btnEdit")->click();
    auto *dialog = form->findChild<SessionEditDialog *>();
    QVERIFY(dialog);
    // Alpha joins the selection after the dialog has opened, which makes two selected items. That
    // separates the outcomes below: Cancel keeps both, Save leaves only the saved connection.
    tree->selectionModel()->select(at(*form, user("alpha.cvne")), QItemSelectionModel::Select);
    const QPointer<SessionModel> model = form->model();
    QSignalSpy reset(model.data(), &QAbstractItemModel::modelAboutToBeReset);
    int reloads = 0;
    connect(form.get(), &SessionsForm::modelReloaded, this, [&] { ++reloads; });

    MessageRecorder messages;
    dialog->findChild<QLineEdit *>("txtSessionName")->setText(name);
    dialog->findChild<QPlainTextEdit *>("txtCommand")->setPlainText("xterm");
    // The slots are called by name through the meta-object system, so the check fails if one is
    // renamed.
    QVERIFY(QMetaObject::invokeMethod(dialog, save ? "on_btnSave_clicked" : "on_btnCancel_clicked"));
    QCOMPARE(form->model(), model.data());
    QTRY_VERIFY_WITH_TIMEOUT(reloads > 0, 10000);
    QCOMPARE(form->model(), model.data());
    QCOMPARE(reset.count(), 0);
    QCOMPARE(messages.texts, QStringList());

    QVERIFY(QFileInfo::exists(user(file)));
    // In the renamed row the old file must be gone; in the other two the expected file is the old
    // one, and it must still be there.
    QCOMPARE(QFileInfo::exists(user("Lab/beta.cvne")), file == "Lab/beta.cvne");
    // Read once, after the files have settled. The shown tree is polled against it because a later
    // reload may still be on its way.
    const SessionModel fresh(model->roots());
    QTRY_COMPARE_WITH_TIMEOUT(dump(model), dump(&fresh), 10000);
    QCOMPARE(model->indexForUuid(m_beta), at(*form, user(file)));
    QCOMPARE(tree->currentIndex(), at(*form, user(file)));
    // A save selects the saved connection alone, as it always did.
    const QModelIndexList selected = tree->selectionModel()->selectedIndexes();
    QCOMPARE(selected.size(), save ? 1 : 2);
    QVERIFY(selected.contains(at(*form, user(file))));
    QCOMPARE(selected.contains(at(*form, user("alpha.cvne"))), !save);
    QVERIFY(tree->isExpanded(at(*form, user("Lab"))));
    QVERIFY(tree->isExpanded(at(*form, user("Lab/Deep"))));
}

// The file of an open editor changed on disk, so a rebuild gave its row a fresh node;
// the editor's save puts its own node back into that row, never a second row beside it.
void tst_SessionsForm::editorSavesIntoReplacedNode()
{
    auto form = makeForm();
    select(*form, { user("Lab/beta.cvne") });
    // The reference keeps the editor's node alive after the reload has put another in its row, so
    // the two can be told apart by address.
    const RefPtr<SessionNode> opened(form->model()->nodeOfIndex(at(*form, user("Lab/beta.cvne"))));
    form->findChild<QPushButton *>("btnEdit")->click();
    auto *dialog = form->findChild<SessionEditDialog *>();
    QVERIFY(dialog);
    int reloads = 0;
    connect(form.get(), &SessionsForm::modelReloaded, this, [&] { ++reloads; });

    RefPtr<Session> elsewhere = Session::create();
    QVERIFY(elsewhere->load(user("Lab/beta.cvne")));
    elsewhere->name() = "Beta elsewhere";
    QVERIFY(elsewhere->save(user("Lab/beta.cvne")));
    QTRY_COMPARE_WITH_TIMEOUT(reloads, 1, 10000);
    // Makes sure the case under test has come about: the row now holds a node that the dialog does
    // not know.
    QVERIFY(form->model()->nodeOfIndex(at(*form, user("Lab/beta.cvne"))) != opened.get());

    MessageRecorder messages;
    dialog->findChild<QLineEdit *>("txtHost")->setText("saved.example");
    dialog->findChild<QPlainTextEdit *>("txtCommand")->setPlainText("xterm");
    bool saved = false;
    // Calls save directly and takes its bool result, so a refused save shows here and not only
    // through a missing row.
    QVERIFY(QMetaObject::invokeMethod(dialog, "save", Q_RETURN_ARG(bool, saved)));
    QCOMPARE(messages.texts, QStringList());
    QVERIFY(saved);
    const QModelIndex lab = at(*form, user("Lab"));
    // Beta's Uuid is counted among the rows of Lab: none would mean the save lost the row, two
    // that it added one beside it.
    QStringList uuids;
    for (int r = 0; r < form->model()->rowCount(lab); ++r)
        uuids.append(form->model()->index(r, 0, lab).data(SessionModel::UuidRole).toString());
    QCOMPARE(uuids.count(m_beta.toString()), 1);
    QCOMPARE(form->model()->nodeOfIndex(at(*form, user("Lab/beta.cvne"))), opened.get());
    QCOMPARE(form->treeView()->currentIndex(), at(*form, user("Lab/beta.cvne")));
}

// A folder collapsed by the user is no longer stored as expanded.
void tst_SessionsForm::collapsedFoldersRemembered()
{
    // Stored paths are built from display names and start with a slash, so they begin with "/My
    // Connections" and not with a folder on disk.
    m_options->expandedSessionPaths()
        = { "/My Connections", "/My Connections/Lab", "/My Connections/Lab/Deep" };
    auto form = makeForm();
    form->show();
    QTreeView *tree = form->treeView();
    QVERIFY(tree->isExpanded(at(*form, user("Lab"))));
    tree->collapse(at(*form, user("Lab/Deep")));
    // Hiding the form writes the expanded folders back to the options, so they can be compared
    // while the form still lives.
    form->hide();
    QCOMPARE(m_options->expandedSessionPaths(),
        (QSet<QString> { "/My Connections", "/My Connections/Lab" }));
    form->show();
    tree->collapse(at(*form, user("Lab")));
    // Destroying a form that is still shown must store them too; this time the collapsed Lab has
    // to drop out.
    form.reset();
    QCOMPARE(m_options->expandedSessionPaths(), QSet<QString> { "/My Connections" });
}

void tst_SessionsForm::removeItems()
{
    auto form = makeForm();
    // Beta lies inside Lab and goes with it, so the selection names something already gone by the
    // time its turn would come. That must not count as a failure.
    select(*form, { user("Lab"), user("Lab/beta.cvne"), user("alpha.cvne") });
    // Set up before the removal starts, because the question box is modal and the call does not
    // return until it is answered.
    whenModal([](QWidget *w) {
        if (auto *box = qobject_cast<QMessageBox *>(w))
            box->button(QMessageBox::Yes)->click();
    });
    QSignalSpy saved(form.get(), &SessionsForm::stateSaved);
    QMetaObject::invokeMethod(form.get(), "contextRemove");
    QVERIFY(!QFileInfo::exists(user("Lab")));
    QVERIFY(!QFileInfo::exists(user("alpha.cvne")));
    QVERIFY(QFileInfo(user()).isDir());
    // What is left is the Autostart folder made while the form was built; the sessions folder
    // itself stays.
    QCOMPARE(displayed(*form, form->model()->index(0, 0)), QStringList { "Autostart" });
    // Removing files leaves the list of configured folders alone, so no state is saved, unlike in
    // removeConfiguredRoot.
    QCOMPARE(saved.count(), 0);
    QVERIFY(!form->treeView()->currentIndex().isValid());
}

void tst_SessionsForm::removeNeverFollowsLinks()
{
    writeSession(path("precious/keep.cvne"), "ssh", "Keep", ssh("h", "u"));
    // One link points to a folder and one to a file, both outside the sessions folder. Removing
    // Lab has to take away the links themselves and leave their targets.
    QVERIFY(QFile::link(path("precious"), user("Lab/planted")));
    QVERIFY(QFile::link(path("precious/keep.cvne"), user("Lab/file-link.cvne")));
    auto form = makeForm();
    select(*form, { user("Lab") });
    whenModal([](QWidget *w) {
        if (auto *box = qobject_cast<QMessageBox *>(w))
            box->button(QMessageBox::Yes)->click();
    });
    QMetaObject::invokeMethod(form.get(), "contextRemove");
    QVERIFY(!QFileInfo::exists(user("Lab")));
    QVERIFY(QFileInfo::exists(path("precious/keep.cvne")));
}

// In a shared folder another user may swap a folder for a link while Remove walks
// the tree: the link's target is left whole, and the swapped entry is reported.
void tst_SessionsForm::removeNeverFollowsSwappedFolder()
{
    writeSession(path("precious/keep.cvne"), "ssh", "Keep", ssh("h", "u"));
    auto form = makeForm();
    MessageRecorder recorder;
    bool swapped = false;
    // The hook is called with each folder during the removal. On reaching Lab/Deep it moves the
    // real folder away and puts a link to the outside folder in its place, once only.
    setTreeRemovalHook([&](const QString &folder) {
        if (swapped || folder != user("Lab/Deep"))
            return;
        swapped = QDir().rename(folder, path("moved")) && QFile::link(path("precious"), folder);
    });
    // The hook refers to local variables, so it has to be cleared before they go. The guard does
    // this on an early return too.
    const auto unhook = qScopeGuard([] { setTreeRemovalHook({}); });
    // The call reports failure because one entry could not be removed, and exactly one message
    // names that entry by its path.
    QVERIFY(!form->deleteRecursively(user("Lab")));
    QVERIFY(swapped);
    QVERIFY(QFileInfo::exists(path("precious/keep.cvne")));
    QCOMPARE(recorder.texts.size(), 1);
    QVERIFY2(recorder.texts.first().contains("'" + user("Lab/Deep") + "'"),
        qPrintable(recorder.texts.first()));
}

void tst_SessionsForm::removeStopsAtHiddenFile()
{
    // The hidden file does not show in the tree, so the user could not have known of it when
    // agreeing to the removal; the folder holding it must stay.
    writeFile(user("Lab/Deep/.hidden"), "x");
    auto form = makeForm();
    MessageRecorder recorder(QMessageBox::Yes);
    select(*form, { user("Lab"), user("alpha.cvne") });
    QMetaObject::invokeMethod(form.get(), "contextRemove");
    // The first text is the question, answered with Yes, and the second is the error.
    QCOMPARE(recorder.texts.size(), 2);
    QCOMPARE(recorder.texts.at(1),
        "Cannot delete '" + user("Lab/Deep")
            + "': Access is denied.\n\nMake sure the disk is not full or write-protected\nand "
              "that the file is not currently in use.");
    QVERIFY(QFileInfo::exists(user("Lab/Deep/.hidden")));
    // Alpha was selected after Lab, and the failure at Lab ends the whole removal before its turn.
    QVERIFY(QFileInfo::exists(user("alpha.cvne")));
    QVERIFY(QFileInfo(user("Lab/Deep")).isDir());
}

void tst_SessionsForm::removeConfiguredRoot()
{
    // Removing a configured root only takes it off the list: the record is changed and stateSaved
    // comes once, but the files in the folder remain.
    m_record.SessionDirectories = { SessionDirectory(path("shared"), "Shared", true) };
    auto form = makeForm();
    MessageRecorder recorder(QMessageBox::Yes);
    QSignalSpy saved(form.get(), &SessionsForm::stateSaved);
    select(*form, { path("shared") });
    QMetaObject::invokeMethod(form.get(), "contextRemove");
    QCOMPARE(saved.count(), 1);
    QVERIFY(m_record.SessionDirectories.isEmpty());
    QVERIFY(QFileInfo::exists(path("shared/s.cvne")));
    QCOMPARE(displayed(*form), QStringList { "My Connections" });
}

// A tree read for the folder list as it stood before a root was removed is read again
// rather than shown: the removed root does not come back.
void tst_SessionsForm::treeReadForOldFolderListNotShown()
{
    m_record.SessionDirectories = { SessionDirectory(path("shared"), "Shared", true) };
    auto form = makeForm();
    int reloads = 0;
    connect(form.get(), &SessionsForm::modelReloaded, this, [&] { ++reloads; });
    // Every worker busy, so that the read waits until the root is gone.
    QThreadPool *pool = QThreadPool::globalInstance();
    // Shared with the workers' functions, so the semaphore lives until the last of them has
    // finished, even if the test has returned by then.
    const auto release = std::make_shared<QSemaphore>();
    // One blocking job for each thread the pool may run. With four threads, four jobs wait and the
    // read queued next has to wait behind them.
    const int busy = pool->maxThreadCount();
    for (int i = 0; i < busy; ++i)
        pool->start([release] { release->acquire(); });
    // Queued while the shared folder is still on the list, so the read belongs to the old list by
    // the time it runs.
    QVERIFY(QMetaObject::invokeMethod(form.get(), "reloadInBackground"));
    MessageRecorder recorder(QMessageBox::Yes);
    select(*form, { path("shared") });
    QVERIFY(QMetaObject::invokeMethod(form.get(), "contextRemove"));
    // The shown tree loses the root at once, without waiting for the blocked read.
    QCOMPARE(displayed(*form), QStringList { "My Connections" });
    // One permit for each blocked job, which frees every worker and lets the queued read run.
    release->release(busy);
    QTRY_VERIFY_WITH_TIMEOUT(reloads > 0, 10000);
    QCOMPARE(displayed(*form), QStringList { "My Connections" });
}

void tst_SessionsForm::addFolder()
{
    auto form = makeForm();
    QTreeView *tree = form->treeView();
    tree->expand(at(*form, user("Lab")));
    // The folder list changes in the shown tree: same model, no reset.
    const QPointer<SessionModel> model = form->model();
    QSignalSpy reset(model.data(), &QAbstractItemModel::modelAboutToBeReset);
    QSignalSpy saved(form.get(), &SessionsForm::stateSaved);
    // The dialog does not block the click, so it can be found by object name and filled in from
    // here.
    QTest::mouseClick(form->findChild<QPushButton *>("AddSessionPathButton"), Qt::LeftButton);
    QDialog *dialog = form->findChild<QDialog *>("SessionPathEditDialogClass");
    QVERIFY(dialog);
    auto *ok = dialog->findChild<QPushButton *>("OkButton");
    QVERIFY(!ok->isEnabled());
    // A single space is accepted as a name and shows up as the root's title below. OK stays off
    // here only because the path is still empty.
    dialog->findChild<QLineEdit *>("NameEditor")->setText(" ");
    QVERIFY(!ok->isEnabled());
    dialog->findChild<QLineEdit *>("PathEditor")->setText(path("added"));
    QVERIFY(ok->isEnabled());
    QTest::mouseClick(ok, Qt::LeftButton);
    QCOMPARE(saved.count(), 1);
    QCOMPARE(m_record.SessionDirectories.size(), 1);
    QCOMPARE(m_record.SessionDirectories.first().path(), path("added"));
    QVERIFY(m_record.SessionDirectories.first().isConfigured());
    // Polled because the new root may reach the tree after the click has returned. The model
    // object must stay the same, so the expanded Lab is kept.
    QTRY_COMPARE(displayed(*form), (QStringList { "My Connections", " " }));
    QCOMPARE(form->model(), model.data());
    QCOMPARE(reset.count(), 0);
    QVERIFY(tree->isExpanded(at(*form, user("Lab"))));
    // The folder did not exist, so it was made along with its Autostart.
    QVERIFY(QFileInfo(path("added/Autostart")).isDir());
}

void tst_SessionsForm::newFolderName()
{
    // With "New Folder" and "New Folder (2)" taken, the next free name is "New Folder (3)".
    QVERIFY(QDir().mkpath(user("Lab/New Folder")));
    QVERIFY(QDir().mkpath(user("Lab/New Folder (2)")));
    auto form = makeForm();
    form->show();
    // A connection is selected, not a folder, so the new folder belongs in the folder that holds
    // the connection.
    select(*form, { user("Lab/beta.cvne") });
    QMetaObject::invokeMethod(form.get(), "contextNewFolder");
    const QModelIndex lab = at(*form, user("Lab"));
    const QStringList names = displayed(*form, lab);
    QCOMPARE(names.last(), QString("New Folder (3)"));
    QVERIFY(form->treeView()->isExpanded(lab));
    // So far the folder is only a row with an open editor; nothing is made on disk until the name
    // is committed.
    QVERIFY(!QFileInfo::exists(user("Lab/New Folder (3)")));
    // Committing the proposed name makes the folder.
    QLineEdit *editor = form->treeView()->findChild<QLineEdit *>();
    QVERIFY(editor);
    QCOMPARE(editor->text(), QString("New Folder (3)"));
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_VERIFY(QFileInfo(user("Lab/New Folder (3)")).isDir());
}

void tst_SessionsForm::shortcut_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("link");
    // The ending is added to whatever the user answers, even if it is there already: "x" gives
    // x.lnk and "x.lnk" gives x.lnk.lnk.
    QTest::newRow("plain") << "x"
                           << "x.lnk";
    QTest::newRow("already .lnk") << "x.lnk"
                                  << "x.lnk.lnk";
}

void tst_SessionsForm::shortcut()
{
    QFETCH(QString, answer);
    QFETCH(QString, link);
    auto form = makeForm();
    const QModelIndex alpha = at(*form, user("alpha.cvne"));
    QVERIFY(form->createShortcut(alpha, path(answer)));
    QCOMPARE(QFileInfo(path(link)).symLinkTarget(), user("alpha.cvne"));
    // The link from the first call is still there, so a second one of the same name is refused and
    // not written over it.
    QVERIFY(!form->createShortcut(alpha, path(answer)));
}

void tst_SessionsForm::settingsTab()
{
    m_record.DisplayOnStartup = false;
    m_record.LastSessionTerminate = true;
    auto form = makeForm();
    QSignalSpy changed(form.get(), &SessionsForm::formChanged);
    QSignalSpy reset(form.get(), &SessionsForm::resetToDefaults);
    form->show();
    auto *display = form->findChild<QCheckBox *>("ckbDisplayOnStartup");
    QVERIFY(!display->isChecked());
    // takeLast gives the newest formChanged and empties that entry, so each check looks at the
    // latest state: false after loading, true after the click.
    QCOMPARE(changed.takeLast().first().toBool(), false);
    display->click();
    QVERIFY(!changed.isEmpty());
    QCOMPARE(changed.takeLast().first().toBool(), true);
    {
        MessageRecorder no(QMessageBox::No);
        QTest::mouseClick(form->findChild<QPushButton *>("btnDefaults"), Qt::LeftButton);
        QCOMPARE(no.texts.size(), 1);
    }
    // Answering No must leave everything alone, so no reset is signalled.
    QCOMPARE(reset.count(), 0);
    // The check box reaches the record only here; clicking it alone just marks the form as
    // changed.
    QVERIFY(form->saveState());
    QVERIFY(m_record.DisplayOnStartup);
    {
        MessageRecorder yes(QMessageBox::Yes);
        QTest::mouseClick(form->findChild<QPushButton *>("btnDefaults"), Qt::LeftButton);
    }
    QCOMPARE(reset.count(), 1);
    // After the defaults are confirmed, the last report says the form has no unsaved changes.
    QCOMPARE(changed.takeLast().first().toBool(), false);
}

void tst_SessionsForm::wizardSavesInFolder_data()
{
    // Clone chooses between the clone entry and the Wizard button; file and module are what the
    // saved connection must have.
    QTest::addColumn<QString>("selected");
    QTest::addColumn<bool>("clone");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("module");

    QTest::newRow("new, on a connection") << "Lab/beta.cvne" << false << "Lab/Made.cvne"
                                          << "xdmcp";
    QTest::newRow("new, on a folder") << "Lab" << false << "Lab/Made.cvne"
                                      << "xdmcp";
    // The copy keeps the name Beta and so becomes Beta.cvne beside beta.cvne. The two differ only
    // in case and need a file system that keeps them apart.
    QTest::newRow("copy beside the original") << "Lab/beta.cvne" << true << "Lab/Beta.cvne"
                                              << "telnet";
}

void tst_SessionsForm::wizardSavesInFolder()
{
    QFETCH(QString, selected);
    QFETCH(bool, clone);
    QFETCH(QString, file);
    QFETCH(QString, module);

    // The connection module is there, so the copy's type is offered.
    QVERIFY(QDir().mkpath(path("app")));
    // Opening a temporary QFile for writing makes an empty file, closed again at the end of the
    // statement.
    QVERIFY(QFile(path("app/rexec")).open(QIODevice::WriteOnly));
    setApplicationDirectory(path("app"));
    // The application directory holds for the whole process, so it is put back on every way out of
    // the test.
    const auto restore = qScopeGuard([] { setApplicationDirectory(QString()); });

    auto form = makeForm();
    select(*form, { user(selected) });
    QVERIFY(form->findChild<QPushButton *>("btnWizard")->isEnabled());

    bool driven = false;
    // Runs while the wizard is open, because the call that opens it returns only when the wizard
    // closes.
    whenModal([&](QWidget *modal) {
        auto *wizard = qobject_cast<SessionWizard *>(modal);
        if (!wizard)
            return;
        driven = true;
        if (!clone) {
            wizard->findChild<QLineEdit *>("editName")->setText("Made");
            auto *types = wizard->findChild<QListWidget *>("listType");
            // If the type is not offered, value(0) gives a null item and no type is chosen, which
            // shows later in the missing file or the wrong module.
            types->setCurrentItem(types->findItems("XDMCP", Qt::MatchExactly).value(0));
        }
        // Through every page as it stands, up to Finish.
        auto *finish = wizard->findChild<QPushButton *>("btnFinish");
        auto *next = wizard->findChild<QPushButton *>("btnNext");
        auto *command = wizard->findChild<QLineEdit *>("editCommand");
        // The limit of eight steps keeps a page that refuses to go on from trapping the test in
        // this loop.
        for (int step = 0; step < 8 && wizard->isVisible(); ++step) {
            // The command is filled in only where its page is showing and the field is empty, so a
            // command that came with the copy is kept.
            if (command->isVisible() && command->text().isEmpty())
                command->setText("xterm");
            (finish->isEnabled() ? finish : next)->click();
        }
        // Closes a wizard that never reached Finish, so the waiting call returns and the test
        // fails instead of hanging.
        if (wizard->isVisible())
            wizard->reject();
    });
    if (clone)
        QVERIFY(QMetaObject::invokeMethod(form.get(), "contextCloneSessionWizard"));
    else
        form->findChild<QPushButton *>("btnWizard")->click();
    // Without this, a wizard that never opened would show only as a missing file.
    QVERIFY(driven);
    QVERIFY2(QFileInfo::exists(user(file)), qPrintable(user(file)));
    RefPtr<Session> saved = Session::create();
    QVERIFY(saved->load(user(file)));
    QCOMPARE(saved->module(), module);
}

void tst_SessionsForm::cloneWizardOnAFolderDoesNothing()
{
    auto form = makeForm();
    select(*form, { user("Lab") });
    bool shown = false;
    QTimer closer;
    // Every ten milliseconds this looks for a modal window and closes any it finds. The timer also
    // fires in the event loop of a dialog, so one opened by mistake is noted and does not block
    // the test.
    connect(&closer, &QTimer::timeout, &closer, [&shown] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            shown = true;
            modal->close();
        }
    });
    closer.start(10);
    // The menu hides the entry for a folder; the slot must not rely on it.
    QVERIFY(QMetaObject::invokeMethod(form.get(), "contextCloneSessionWizard"));
    QVERIFY(!shown);
    QVERIFY(QFileInfo::exists(user("Lab/beta.cvne")));
}

void tst_SessionsForm::failuresAsAnotherUser_data()
{
    QTest::addColumn<QString>("operation");
    QTest::newRow("drop into a folder of root") << "drop";
    QTest::newRow("remove a folder of root") << "remove";
}

void tst_SessionsForm::failuresAsAnotherUser()
{
    QFETCH(QString, operation);
    // Filled in with the reason when the other user cannot be used; the test is then skipped, not
    // failed.
    QString why;
    if (!TestSupport::canRunAsUser("nobody", &why))
        QSKIP(qPrintable(why));
    // Let the other user reach the fixture, not change it.
    for (QString p = path("shared"); p.startsWith(QDir::tempPath()) && p != QDir::tempPath();
         p = QFileInfo(p).absolutePath())
        QCOMPARE(chmod(QFile::encodeName(p).constData(), 0755), 0);
    QCOMPARE(chmod(QFile::encodeName(path("config")).constData(), 0755), 0);
    writeSession(path("mine/m.cvne"), "ssh", "M", ssh("h", "u"));
    // The source is open to everyone, folder and file alike, since taking a file out needs write
    // access to its folder. A refused move can then only be due to the target.
    QCOMPARE(chmod(QFile::encodeName(path("mine")).constData(), 0777), 0);
    QCOMPARE(chmod(QFile::encodeName(path("mine/m.cvne")).constData(), 0666), 0);
    // Runs failureAction as the other user under the name registered at the end; its result is 0
    // only when the operation was refused as expected.
    QCOMPARE(
        TestSupport::runActionAsUser("nobody", "fail-as-other-user", { operation, m_dir->path() }),
        0);
}

// As another user, on the fixture in the folder of the second argument: the
// operation of the first is refused and leaves the files as they were (0).
static int failureAction(const QStringList &arguments)
{
    const QString operation = arguments.value(0);
    const QDir dir(arguments.value(1));
    const auto path = [&](const QString &rel) { return dir.filePath(rel); };
    // QApplication keeps references to argc and argv, so both have to outlive it.
    int argc = 1;
    char name[] = "tst_sessionsform";
    char *argv[] = { name, nullptr };
    QApplication app(argc, argv);
    UserOptionsMediator options(path("config/Vellicor.uo"));
    StartupValues record;
    record.SessionDirectories = { SessionDirectory(path("shared"), "Shared", true),
        SessionDirectory(path("mine"), "Mine", true) };
    SessionsForm form(&record, &options);
    form.setWindowTitle("Corvane");
    QStringList boxes;
    // Collects the texts of the boxes; with nobody there to answer, a box that really opened would
    // block the run.
    TMessageBox::setShowHook([&](QMessageBox *box) { boxes.append(box->text()); });
    const auto unhook = qScopeGuard([] { TMessageBox::setShowHook({}); });
    if (operation == "drop") {
        SessionModel *model = form.model();
        QMimeData data;
        data.setUrls({ QUrl::fromLocalFile(path("mine/m.cvne")) });
        QSignalSpy failed(model, &SessionModel::dropError);
        // Row -1 means the drop lands on the folder itself and not between its rows. As a move it
        // would also remove the source, so the check below looks at both ends.
        model->dropMimeData(
            &data, Qt::MoveAction, -1, 0, model->indexForPath(path("shared/Sub")));
        // Refused, and the source is still there.
        return failed.count() == 1 && QFileInfo::exists(path("mine/m.cvne"))
                && !QFileInfo::exists(path("shared/Sub/m.cvne"))
            ? 0
            : 1;
    }
    // Sub is empty, but taking it out needs write access to the shared folder above it, which mode
    // 0755 denies to this user.
    const bool removed = form.deleteRecursively(path("shared/Sub"));
    // The refusal must come back as false, show exactly one box that names the folder, and leave
    // the folder in place.
    return !removed && boxes.size() == 1 && boxes.first().contains(path("shared/Sub"))
            && QFileInfo(path("shared/Sub")).isDir()
        ? 0
        : 1;
}

// The name must match the one that failuresAsAnotherUser passes, as the action is looked up by it.
CORVANE_TEST_MAIN_WITH_ACTIONS(tst_SessionsForm, { "fail-as-other-user", &failureAction })
#include "tst_sessionsform.moc"
