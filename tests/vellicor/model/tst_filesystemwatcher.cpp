/*
 * Runs a FileSystemWatcher against real temporary folders and compares its reports with expected
 * lists. A Recorder turns the watcher's three signals into lines such as "added a/b/f", and a
 * shell helper makes the changes from a separate process. The table-driven test ends its operation
 * by creating a marker file, so the end of the log is known without a fixed wait; for some rows
 * inotifywait watches the same folder as a second opinion. The other tests cover the list of
 * watched folders, the life of the watcher's threads and the shutdown at application quit. Setup
 * has to be finished before addPath, or its own changes could land in the log.
 */
#include "vellicor/model/filesystemwatcher.h"

#include "platform/atomicreplace.h"
#include "tests/support/scopedmount.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <memory>

// Records every report of a watcher as "kind relative-path", in arrival order.
class Recorder : public QObject
{
public:
    // The recorder itself is the context object of the three connections, so they end with it. In
    // the tests it is declared after the watcher and is therefore destroyed first.
    Recorder(FileSystemWatcher *watcher, const QString &root)
        : m_root(root)
    {
        connect(watcher, &FileSystemWatcher::fileAdded, this,
            [this](const QString &p) { add("added", p); });
        connect(watcher, &FileSystemWatcher::fileChanged, this,
            [this](const QString &p) { add("changed", p); });
        connect(watcher, &FileSystemWatcher::fileRemoved, this,
            [this](const QString &p) { add("removed", p); });
    }

    QStringList log;

private:
    // Shortens the path against the root so that expectations do not depend on the temporary
    // folder's name: with root /tmp/x/root, a report for /tmp/x/root/a/f becomes "added a/f". The
    // root itself is written as a dot.
    void add(const char *kind, const QString &path)
    {
        const QString rel
            = path == m_root ? QStringLiteral(".") : QDir(m_root).relativeFilePath(path);
        log.append(QStringLiteral("%1 %2").arg(QLatin1String(kind), rel));
    }
    QString m_root;
};

class tst_FileSystemWatcher : public QObject
{
    Q_OBJECT

private slots:
    void operations_data();
    void operations();
    void addFileWatchesFolder();
    void addMissingPath();
    void keysAreCleaned_data();
    void keysAreCleaned();
    void directoriesInOrder();
    void removePath();
    void nestedWatchedFolderDeleted();
    void vanishedFolderDropsKey();
    void watchesReadOnlyFolder();
    void quitStopsAllThreads();

private:
    static bool sh(const QString &script, const QString &cwd);
};

// Runs a script in the given folder and waits for it, at most 20 seconds. A start failure, a
// timeout, a crash and a nonzero exit code all give false; stderr is printed for the nonzero code
// to make a failed row readable.
bool tst_FileSystemWatcher::sh(const QString &script, const QString &cwd)
{
    QProcess p;
    p.setWorkingDirectory(cwd);
    // With -e the script stops at its first failing command, so a broken setup step is not hidden
    // by a later one that succeeds.
    p.start("sh", { "-ec", script });
    if (!p.waitForFinished(20000))
        return false;
    if (p.exitCode() != 0)
        qWarning() << script << p.readAllStandardError();
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Each row: what exists before watching, the operation (a shell script run in the
// watched folder; $OUT is a folder outside it), the reports expected in order, the
// reports left out of the comparison, and whether inotifywait is asked to agree.
void tst_FileSystemWatcher::operations_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("ignored");
    QTest::addColumn<bool>("crossCheck");

    QTest::newRow("create at root")
        << ""
        << "printf x > f" << QStringList { "added f", "changed f" } << "" << true;
    QTest::newRow("create nested")
        << "mkdir -p a/b"
        << "printf x > a/b/f" << QStringList { "added a/b/f", "changed a/b/f" } << "" << true;
    // The file may be written before the new folder's watch exists: it is found by the
    // folder's scan then, without a change report.
    QTest::newRow("mkdir then file")
        << ""
        << "mkdir d; printf x > d/f" << QStringList { "added d", "added d/f" } << "^changed"
        << false;
    // Three folders appear at once, so deeper ones may exist before their parent is watched. The
    // parents must still be reported before their children. Change reports depend on timing here
    // and are left out, and inotifywait has the same race, so it is not asked.
    QTest::newRow("mkdir -p") << ""
                              << "mkdir -p d/e/g; : > d/e/g/f"
                              << QStringList { "added d", "added d/e", "added d/e/g",
                                     "added d/e/g/f" }
                              << "^changed" << false;
    QTest::newRow("append") << "printf x > f"
                            << "printf y >> f" << QStringList { "changed f" } << "" << true;
    // touch sets the times (attributes) and closes a file opened for writing.
    QTest::newRow("touch") << "printf x > f"
                           << "touch f" << QStringList { "changed f", "changed f" } << "" << true;
    // Inside the watched tree a rename is two reports, first the old name, then the new one. No
    // change report follows, since the content was not written.
    QTest::newRow("rename") << "printf x > f"
                            << "mv f g" << QStringList { "removed f", "added g" } << "" << true;
    QTest::newRow("move out") << "mkdir -p a; printf x > a/f"
                              << "mv a/f \"$OUT\"/f" << QStringList { "removed a/f" } << "" << true;
    QTest::newRow("move in") << "printf x > \"$OUT\"/f"
                             << "mv \"$OUT\"/f f" << QStringList { "added f" } << "" << true;
    QTest::newRow("delete") << "printf x > f"
                            << "rm f" << QStringList { "removed f" } << "" << true;
    // The content goes before the folder that held it: both files are reported, then s itself.
    QTest::newRow("delete subfolder")
        << "mkdir s; printf x > s/f; printf y > s/g"
        << "rm -r s" << QStringList { "removed s/f", "removed s/g", "removed s" } << "" << false;
    // The old name gives one report for the folder and none for a/f. The new name is treated like
    // a new folder, so b/f is reported as added although the file merely moved along.
    QTest::newRow("rename folder")
        << "mkdir a; printf x > a/f"
        << "mv a b; printf y > b/g"
        << QStringList { "removed a", "added b", "added b/f", "added b/g" } << "^changed" << false;
    QTest::newRow("move folder in")
        << "mkdir -p \"$OUT\"/t/u; printf x > \"$OUT\"/t/u/f"
        << "mv \"$OUT\"/t t" << QStringList { "added t", "added t/u", "added t/u/f" } << ""
        << false;
    // After the move the folder lies outside the root, and the write to g in it must leave no
    // trace: the log goes straight from "removed t" to the reports for h. A watch still attached
    // to the moved folder would show up between them.
    QTest::newRow("move folder out")
        << "mkdir -p t; printf x > t/f"
        << "mv t \"$OUT\"/t; printf y > \"$OUT\"/t/g; : > h"
        << QStringList { "removed t", "added h", "changed h" } << "" << false;
    // sed writes a temporary file whose name starts with "sed" and renames it over f. The pattern
    // drops the reports on that file, and the rename arrives as "added f", with no "removed f"
    // before it.
    QTest::newRow("sed -i") << "printf 'a\\n' > f"
                            << "sed -i s/a/b/ f" << QStringList { "added f" } << " sed" << true;
    // cp writes into the existing file instead of replacing it, hence a change and not an
    // addition.
    QTest::newRow("cp over") << "printf x > f; printf yy > \"$OUT\"/src"
                             << "cp \"$OUT\"/src f" << QStringList { "changed f" } << "" << true;
    // Creating, writing and renaming away .f.new give reports of their own, which the pattern
    // drops. What is left is the arrival of the new file under the name f.
    QTest::newRow("rename over") << "printf x > f"
                                 << "printf y > .f.new; mv .f.new f" << QStringList { "added f" }
                                 << " \\.f\\.new" << true;
    // The program's own save: a temporary file beside the target, renamed over it.
    QTest::newRow("our atomic save")
        << "printf x > f"
        << "@atomic f" << QStringList { "added f" } << " ~cv[^/]*\\.tmp$" << true;
}

void tst_FileSystemWatcher::operations()
{
    QFETCH(QString, setup);
    QFETCH(QString, operation);
    QFETCH(QStringList, expected);
    QFETCH(QString, ignored);
    QFETCH(bool, crossCheck);

    // root is watched and out is not. Both lie in one temporary folder, so that mv between them is
    // a plain rename and not a copy followed by a delete.
    QTemporaryDir base;
    QVERIFY(QDir(base.path()).mkpath("root"));
    QVERIFY(QDir(base.path()).mkpath("out"));
    const QString root = base.filePath("root");
    // Set in the test's own environment, which the shells started by sh() inherit.
    qputenv("OUT", base.filePath("out").toLocal8Bit());
    QVERIFY(sh(setup.isEmpty() ? QStringLiteral(":") : setup, root));

    FileSystemWatcher watcher;
    Recorder recorder(&watcher, root);
    QVERIFY(watcher.addPath(root));

    std::unique_ptr<QProcess> judge;
    // The judge starts after the setup, like the watcher, so neither sees those files being
    // created as events.
    if (crossCheck) {
        judge = std::make_unique<QProcess>();
        judge->start("inotifywait",
            { "-m", "-r", "-e", "create,delete,moved_from,moved_to,close_write,attrib", "--format",
                "%e|%w%f", root });
        if (!judge->waitForStarted(5000))
            QSKIP("inotifywait (inotify-tools) is not available");
        QByteArray errors;
        // The macro evaluates its expression again and again, so the comma operator is used to
        // collect new output before each check. The operation must wait for this message: until
        // the watches stand, inotifywait would miss events.
        QTRY_VERIFY_WITH_TIMEOUT(
            (errors += judge->readAllStandardError(), errors.contains("Watches established")),
            10000);
    }

    if (operation.startsWith("@atomic "))
        QVERIFY(writeFileAtomically(root + "/" + operation.section(' ', 1), "saved"));
    else
        QVERIFY(sh(operation, root));
    // Reports arrive in order: once the marker's own report is here, so is every
    // report of the operation, and nothing late can slip past the comparison.
    QVERIFY(sh(": > .end-marker", root));
    // The pattern (?!) matches nowhere. An empty pattern would match each line and drop the whole
    // log.
    const QRegularExpression ignore(ignored.isEmpty() ? QStringLiteral("(?!)") : ignored);
    // Returns the lines before the marker without the ignored ones, and tells through complete
    // whether the marker was seen. The marker is tested before the ignore pattern, so no pattern
    // can hide the end of the log.
    auto untilMarker = [&](const QStringList &log, bool *complete) {
        QStringList out;
        *complete = false;
        for (const QString &line : log) {
            if (line.endsWith(" .end-marker")) {
                *complete = true;
                break;
            }
            if (!ignore.match(line).hasMatch())
                out.append(line);
        }
        return out;
    };
    bool complete = false;
    // Polls with the event loop running, which lets reports from the watcher's thread be
    // delivered. The comma expression refreshes complete and then yields it.
    QTRY_VERIFY_WITH_TIMEOUT((untilMarker(recorder.log, &complete), complete), 10000);
    const QStringList ours = untilMarker(recorder.log, &complete);
    QCOMPARE(ours.join(", "), expected.join(", "));

    if (judge) {
        // inotifywait's events in our words: the same reports in the same order.
        QStringList theirs;
        QByteArray output;
        QTRY_VERIFY_WITH_TIMEOUT(
            (output += judge->readAllStandardOutput(), output.contains(".end-marker")), 10000);
        for (const QString &line : QString::fromLocal8Bit(output).split('\n')) {
            // A line looks like "CREATE|/tmp/x/root/f". The path is taken from the first bar to
            // the end of the line, so a bar in a file name would stay part of it.
            const QString events = line.section('|', 0, 0);
            const QString path = line.section('|', 1);
            // Skipped are the empty piece after the last line feed, events on the root itself and
            // attribute changes of folders, for which the expected lists have no reports.
            if (path.isEmpty() || path == root
                || (events.contains("ISDIR") && events.contains("ATTRIB")))
                continue;
            const QString rel = QDir(root).relativeFilePath(path);
            // What is neither an arrival nor a departure is a finished write or an attribute
            // change. For "printf x > f" the lines CREATE and CLOSE_WRITE thus become "added f"
            // and "changed f".
            QString kind = "changed";
            if (events.contains("CREATE") || events.contains("MOVED_TO"))
                kind = "added";
            else if (events.contains("DELETE") || events.contains("MOVED_FROM"))
                kind = "removed";
            theirs.append(kind + ' ' + rel);
        }
        QCOMPARE(untilMarker(theirs, &complete).join(", "), ours.join(", "));
        // With -m inotifywait runs until it is stopped.
        judge->kill();
        judge->waitForFinished(5000);
    }
}

void tst_FileSystemWatcher::addFileWatchesFolder()
{
    QTemporaryDir dir;
    QVERIFY(sh(": > one; : > two", dir.path()));
    FileSystemWatcher watcher;
    Recorder recorder(&watcher, dir.path());
    // Adding a file puts its folder on the list. The second file lies in the same folder, so there
    // is nothing new to watch and addPath returns false, yet changes to both files are reported.
    QVERIFY(watcher.addPath(dir.filePath("one")));
    QVERIFY(!watcher.addPath(dir.filePath("two")));
    QCOMPARE(watcher.directories(), QStringList { QDir::cleanPath(dir.path()) });
    QVERIFY(sh("printf x >> one; printf x >> two", dir.path()));
    QTRY_COMPARE(recorder.log, (QStringList { "changed one", "changed two" }));
}

void tst_FileSystemWatcher::addMissingPath()
{
    QTemporaryDir dir;
    FileSystemWatcher watcher;
    // The first path has an existing parent folder, but a missing file does not cause that folder
    // to be watched instead. A refused path must leave neither a key nor a thread behind.
    QVERIFY(!watcher.addPath(dir.filePath("missing")));
    QVERIFY(!watcher.addPath(dir.filePath("missing/file")));
    QVERIFY(!watcher.addPath(QString()));
    QVERIFY(watcher.directories().isEmpty());
    QVERIFY(watcher.findChildren<QThread *>().isEmpty());
}

// Different spellings of one folder. sub/x is created by the test, so the last one also exists on
// disk as spelled.
void tst_FileSystemWatcher::keysAreCleaned_data()
{
    QTest::addColumn<QString>("spelling");
    QTest::newRow("plain") << "sub";
    QTest::newRow("trailing slash") << "sub/";
    QTest::newRow("dot") << "./sub/.";
    QTest::newRow("double slashes") << "sub//";
    QTest::newRow("dot-dot") << "sub/x/..";
}

void tst_FileSystemWatcher::keysAreCleaned()
{
    QFETCH(QString, spelling);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath("sub/x"));
    FileSystemWatcher watcher;
    QVERIFY(watcher.addPath(dir.path() + "/" + spelling));
    QCOMPARE(watcher.directories(), QStringList { QDir::cleanPath(dir.path() + "/sub") });
    // A second spelling of a watched folder counts as already present, and removal through yet
    // another spelling finds the same key.
    QVERIFY(!watcher.addPath(dir.path() + "/sub"));
    watcher.removePath(dir.path() + "//sub/./");
    QVERIFY(watcher.directories().isEmpty());
}

void tst_FileSystemWatcher::directoriesInOrder()
{
    QTemporaryDir dir;
    const QStringList names { "b", "B", "a", "a b", "a-b" };
    for (const QString &name : names)
        QVERIFY(QDir(dir.path()).mkpath(name));
    FileSystemWatcher watcher;
    for (const QString &name : names)
        QVERIFY(watcher.addPath(dir.filePath(name)));
    QStringList expected;
    for (const QString &name : names)
        expected.append(dir.filePath(name));
    // QString's comparison goes by code units, not by locale: B, a, "a b", a-b, b. The paths share
    // their prefix, so the names decide.
    std::sort(expected.begin(), expected.end());
    QCOMPARE(watcher.directories(), expected);
}

void tst_FileSystemWatcher::removePath()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath("w"));
    FileSystemWatcher watcher;
    Recorder recorder(&watcher, dir.path());
    QVERIFY(watcher.addPath(dir.filePath("w")));
    watcher.removePath(dir.filePath("elsewhere"));
    QCOMPARE(watcher.directories().size(), 1);
    // The guarded pointer turns null when the thread object is deleted. On return from removePath
    // the thread must be finished or already gone; the object itself may be deleted a little later
    // by the event loop.
    QPointer<QThread> thread = watcher.findChild<QThread *>();
    QVERIFY(thread);
    watcher.removePath(dir.filePath("w"));
    QVERIFY(watcher.directories().isEmpty());
    QVERIFY(!thread || thread->isFinished());
    QTRY_VERIFY(!thread);
    // Nothing is reported once the folder is no longer watched, and it can be added again.
    QVERIFY(sh(": > w/f", dir.path()));
    QVERIFY(watcher.addPath(dir.filePath("w")));
    QVERIFY(sh(": > w/g", dir.path()));
    // w/f was created while the folder was not watched. Adding the folder again reports neither
    // that file nor anything else already in it, so the log starts with w/g.
    QTRY_COMPARE(recorder.log, (QStringList { "added w/g", "changed w/g" }));
}

void tst_FileSystemWatcher::nestedWatchedFolderDeleted()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath("outer/inner"));
    FileSystemWatcher watcher;
    QVERIFY(watcher.addPath(dir.filePath("outer")));
    QVERIFY(watcher.addPath(dir.filePath("outer/inner")));
    QCOMPARE(watcher.directories().size(), 2);
    // The inner folder has a key of its own and also lies in the outer one's tree. Its deletion
    // drops just its own key.
    QVERIFY(QDir(dir.filePath("outer/inner")).removeRecursively());
    QTRY_COMPARE(watcher.directories(), QStringList { dir.filePath("outer") });
}

void tst_FileSystemWatcher::vanishedFolderDropsKey()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath("gone/sub"));
    FileSystemWatcher watcher;
    QVERIFY(watcher.addPath(dir.filePath("gone")));
    QVERIFY(QDir(dir.filePath("gone")).removeRecursively());
    QTRY_VERIFY(watcher.directories().isEmpty());
    QVERIFY(QDir(dir.path()).mkpath("gone"));
    // Connected after the folder is gone, so the log holds reports of the second watch alone. The
    // same path must be usable again once its key has dropped.
    Recorder recorder(&watcher, dir.path());
    QVERIFY(watcher.addPath(dir.filePath("gone")));
    QVERIFY(sh(": > gone/f", dir.path()));
    QTRY_COMPARE(recorder.log, (QStringList { "added gone/f", "changed gone/f" }));
}

// A folder that cannot be written (a system copy's) is still watched.
void tst_FileSystemWatcher::watchesReadOnlyFolder()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath("ro/sub"));
    QVERIFY(sh(": > ro/f", dir.path()));
    QString why;
    auto readOnly = TestSupport::ScopedMount::bindReadOnly(dir.filePath("ro"), &why);
    if (!readOnly)
        QSKIP(qPrintable(why));
    // Shows that the mount really refuses writing before anything is concluded from the watcher's
    // success.
    QVERIFY(!QFile(dir.filePath("ro/g")).open(QIODevice::WriteOnly));
    FileSystemWatcher watcher;
    QVERIFY(watcher.addPath(dir.filePath("ro/f")));
    QCOMPARE(watcher.directories(), QStringList { dir.filePath("ro") });
    // One watch for ro and one for ro/sub.
    QCOMPARE(watcher.watchCount(), 2);
}

void tst_FileSystemWatcher::quitStopsAllThreads()
{
    QTemporaryDir dir;
    std::vector<std::unique_ptr<FileSystemWatcher>> watchers;
    for (int i = 0; i < 16; ++i) {
        QVERIFY(QDir(dir.path()).mkpath(QString("w%1/a/b").arg(i)));
        watchers.push_back(std::make_unique<FileSystemWatcher>());
        QVERIFY(watchers.back()->addPath(dir.filePath(QString("w%1").arg(i))));
    }
    // Run the event loop once, so that quitting emits aboutToQuit as a real quit does.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
    for (const auto &watcher : watchers) {
        // Quitting stops the thread but leaves its object a child of the watcher, so it can still
        // be found and asked. One thread serves the whole tree w/a/b, not one per folder.
        const auto threads = watcher->findChildren<QThread *>();
        QCOMPARE(threads.size(), 1);
        QVERIFY(threads.first()->isFinished());
        // The key stays; removing it finds the thread finished.
        QCOMPARE(watcher->directories().size(), 1);
        watcher->removePaths(watcher->directories());
        QVERIFY(watcher->directories().isEmpty());
    }
}

// A core application without a GUI is enough, as signals and timers need just its event loop.
QTEST_GUILESS_MAIN(tst_FileSystemWatcher)
#include "tst_filesystemwatcher.moc"
