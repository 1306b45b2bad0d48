/*
 * Checks the session tree by building it from real files and folders and comparing the nodes with
 * what lies on disk. Before a test function or data row runs, init() copies a fixture tree into a
 * fresh temporary folder, so a test may add links, pipes or broken entries and take permissions
 * away without touching the next one. The tests then read the copy through DirNode::fromPath or
 * FileNode::fromPath and look at child names, parents, titles and flags. Refused operations are
 * checked through helpers that turn an exception into text. The program can also run one helper as
 * another user, which reports back by number. The last tests cover expanding variables and
 * resolving paths, which need no tree.
 */
#include "vellicor/model/dirnode.h"
#include "vellicor/model/filenode.h"
#include "vellicor/model/rshsessionsettings.h"
#include "vellicor/model/session.h"
#include "vellicor/model/sessionnodevisitor.h"
#include "vellicor/model/sessionpaths.h"
#include "vellicor/model/staletemporaryfiles.h"

#include "common/applicationpaths.h"
#include "common/exceptions.h"
#include "tests/support/otheruser.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

namespace
{

// The two literals are joined at compile time, so CORVANE_TEST_DATA has to be a string literal
// itself.
const QString fixtureTree = QStringLiteral(CORVANE_TEST_DATA "/vellicor/model/tree");

// Copies depth first and stops at the first entry that fails, leaving a partial copy behind. The
// caller has to check the result.
bool copyTree(const QString &from, const QString &to)
{
    QDir().mkpath(to);
    const QDir source(from);
    // Without QDir::Hidden the copy would lack .dot.cvne and the hidden folder, and the tests on
    // hidden entries would check nothing.
    for (const QFileInfo &entry :
        source.entryInfoList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
        const QString target = to + QLatin1Char('/') + entry.fileName();
        // Both branches yield true on failure: a folder is copied by recursion, anything else by
        // QFile::copy, which refuses to overwrite a target that exists.
        if (entry.isDir() ? !copyTree(entry.filePath(), target)
                          : !QFile::copy(entry.filePath(), target))
            return false;
    }
    return true;
}

// Lists one level only, in child order, so comparing the result checks the order as well as the
// content. A file node passed here throws, since it has no child count.
QStringList childNames(const RefPtr<SessionNode> &node)
{
    QStringList names;
    for (int i = 0; i < node->childCount(); ++i)
        names.append(node->child(i)->name());
    return names;
}

// As another user: the tree of the folder in the argument holds just what they may read.
int readableTreeAction(const QStringList &arguments)
{
    // The outcome has to leave as a number: 0 for the expected tree, 1 for a different one, 2 for
    // an exception of whatever type.
    try {
        // value(0) gives an empty string when there is no argument, where at(0) would run off the
        // list.
        RefPtr<DirNode> node = DirNode::fromPath(arguments.value(0));
        // Zeta and a.cvne are missing here because unreadableEntriesSkipped() takes their
        // permissions away before it starts this action.
        return childNames(node)
                == QStringList { "Lab", ".dot.cvne", "A.cvne", "b.cvne", "latin1.cvne",
                       "utf16.cvne" }
            ? 0
            : 1;
    } catch (...) {
        return 2;
    }
}

// Runs fn and tells which argument exception it threw, "" when none.
QString argumentFailure(const std::function<void()> &fn)
{
    // Only ArgumentException is turned into text, as "argument: message". Another exception type
    // goes on to the test framework, so a wrong type cannot pass for a right message.
    try {
        fn();
    } catch (const ArgumentException &e) {
        return QString::fromLatin1(e.argumentName) + QStringLiteral(": ")
            + QString::fromLatin1(e.message);
    }
    return QString();
}

// Counterpart of argumentFailure() for InvalidOperationException, which is reported by its message
// alone. An empty result means that fn returned normally or that the message was empty.
QString operationFailure(const std::function<void()> &fn)
{
    try {
        fn();
    } catch (const InvalidOperationException &e) {
        return QString::fromLatin1(e.message);
    }
    return QString();
}

// Builds a session in memory, without a file. The accessors are assigned through, so they have to
// hand out references.
RefPtr<Session> rshSession(const QString &name)
{
    RefPtr<Session> s = Session::create();
    s->name() = name;
    s->module() = QStringLiteral("rsh");
    s->rshSettings();
    return s;
}

// Counts the nodes it is handed and does not walk down by itself, so the numbers show how far
// accept() goes.
struct CountingVisitor : SessionNodeVisitor {
    int folders = 0;
    int files = 0;
    void visitFolder(DirNode &) override { ++folders; }
    void visitFile(FileNode &) override { ++files; }
};

} // namespace

// Qt Test runs the private slots in the order declared here. A slot ending in _data fills the rows
// for the slot of the same name, and init() runs again before each row.
class TestSessionTree : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void scan();
    void scanFailures();
    void linkedFolders();
    void otherEntries_data();
    void otherEntries();
    void manyFilesKeepTheirFolders();
    void unreadableEntriesSkipped();
    void childOperations();
    void moveAndRemove();
    void insertions();
    void nodeKinds();
    void clone();
    void releaseOrder();
    void expandEnvironmentVariables_data();
    void expandEnvironmentVariables();
    void resolveApplicationPath_data();
    void resolveApplicationPath();
    void staleTemporaryFiles_data();
    void staleTemporaryFiles();

private:
    // Owns the temporary folder. Tests put things that must lie outside the scanned tree directly
    // in it, beside m_root. Replacing the pointer deletes the old folder with its content.
    std::unique_ptr<QTemporaryDir> m_dir;
    // The copied tree, one level below m_dir, so that there is room beside it for link targets and
    // pipes.
    QString m_root;
};

// The rows differ from a removable file in one respect at a time: age, owner, number or case of
// digits, prefix, or suffix. A failing row thus points at the rule that broke.
void TestSessionTree::staleTemporaryFiles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("ageHours");
    QTest::addColumn<bool>("otherOwner");
    QTest::addColumn<bool>("removed");

    QTest::newRow("killed save, two days old") << "~cv1A2B.tmp" << 48 << false << true;
    QTest::newRow("in a sub-folder") << "Deep/~cvF.tmp" << 30 << false << true;
    // Hidden folders are swept too, although the tree itself does not show them.
    QTest::newRow("hidden folder") << ".hidden/~cv9.tmp" << 30 << false << true;
    QTest::newRow("an hour old: a save may be under way") << "~cv1A2B.tmp" << 1 << false << false;
    QTest::newRow("another user's") << "~cv77.tmp" << 48 << true << false;
    // The accepted rows have one or four digits after the prefix; five is the first count refused
    // here.
    QTest::newRow("five digits") << "~cv12345.tmp" << 48 << false << false;
    QTest::newRow("lower-case digits") << "~cvab.tmp" << 48 << false << false;
    QTest::newRow("other prefix") << "~cx12.tmp" << 48 << false << false;
    QTest::newRow("connection file") << "~cv12.cvne" << 48 << false << false;
}

// What a killed save leaves goes after a day; nothing else in a shared folder does.
void TestSessionTree::staleTemporaryFiles()
{
    QFETCH(QString, name);
    QFETCH(int, ageHours);
    QFETCH(bool, otherOwner);
    QFETCH(bool, removed);

    if (otherOwner && ::geteuid() != 0)
        QSKIP("only root can make a file of another user");
    const QString path = m_root + QLatin1Char('/') + name;
    // Creates the folder part of the row's name, such as Deep, which the fixture copy need not
    // have. For a folder that exists mkpath simply succeeds.
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const QByteArray encoded = QFile::encodeName(path);
    if (otherOwner)
        QCOMPARE(::chown(encoded.constData(), 65534, 65534), 0);
    // setFileTime needs an open file. ReadWrite keeps the file as it is, and nothing is written
    // afterwards, since a write would bring the time back to now. For 48 hours the time goes back
    // 172800 seconds.
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(
        QDateTime::currentDateTimeUtc().addSecs(-qint64(ageHours) * 3600), QFileDevice::FileModificationTime));
    file.close();
    // A link to an old temporary file elsewhere is no file of ours to remove.
    const QString outside = m_dir->filePath(QStringLiteral("~cv1.tmp"));
    // The target has a fitting name and is five days old, and the link below has a fitting name
    // too. A sweep that judged the link by its target would take it for a leftover.
    QFile target(outside);
    QVERIFY(target.open(QIODevice::WriteOnly));
    QVERIFY(target.setFileTime(QDateTime::currentDateTimeUtc().addDays(-5), QFileDevice::FileModificationTime));
    target.close();
    QVERIFY(QFile::link(outside, m_root + QStringLiteral("/~cv2.tmp")));

    // The count covers the whole tree, so removing the link or a fixture file by mistake would
    // make it too high even if the row's own file is treated correctly.
    QCOMPARE(removeStaleTemporaryFiles({ m_root }), removed ? 1 : 0);
    QCOMPARE(QFileInfo::exists(path), !removed);
    QVERIFY(QFileInfo::exists(outside));
    // Asks about the link itself; exists() would follow it and tell about the target.
    QVERIFY(QFileInfo(m_root + QStringLiteral("/~cv2.tmp")).isSymLink());
}

// A failed check in here makes Qt Test skip the test function, so no test runs on a half-copied
// tree.
void TestSessionTree::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_root = m_dir->filePath(QStringLiteral("Sessions"));
    QVERIFY(copyTree(fixtureTree, m_root));
}

// Sub-folders first, then connection files; names by UTF-16 units; hidden folders and
// wrong suffixes out; hidden connection files in; broken files skipped silently.
void TestSessionTree::scan()
{
    // With true as third argument the root is named by its absolute path, while the title given
    // stays separate from the name.
    RefPtr<DirNode> root = DirNode::fromPath(
        m_root, QStringLiteral("My Connections"), true, SessionNode::UserRootMenuFlags);
    QCOMPARE(root->name(), QFileInfo(m_root).absoluteFilePath());
    QCOMPARE(root->title(), QStringLiteral("My Connections"));
    QCOMPARE(root->menuFlags(), 0x83);
    QCOMPARE(root->type(), 0);
    QVERIFY(!root->parent());
    // Plain code unit order puts '.' (46) before 'A' (65) and 'A' before 'a' (97), so A.cvne and
    // a.cvne are two neighbours and not equal names. No locale takes part.
    QCOMPARE(childNames(root),
        (QStringList { "Lab", "Zeta", ".dot.cvne", "A.cvne", "a.cvne", "b.cvne", "latin1.cvne",
            "utf16.cvne" }));

    const RefPtr<SessionNode> lab = root->child(0);
    QCOMPARE(lab->menuFlags(), 0xe3);
    QCOMPARE(lab->title(), QStringLiteral("Lab"));
    QCOMPARE(lab->parent().get(), root.get());
    const RefPtr<SessionNode> labFile = lab->child(0);
    // The path is put together from the names up to the root, which is why the root needs its
    // absolute name here.
    QCOMPARE(labFile->path(), m_root + QStringLiteral("/Lab/a.cvne"));
    QCOMPARE(labFile->title(), QStringLiteral("lab a"));
    QCOMPARE(labFile->menuFlags(), 0x1ff);
    QCOMPARE(labFile->type(), 1);
    QCOMPARE(labFile->session()->rshSettings().host(), QStringLiteral("h6"));

    // .dot.cvne has an empty title and is in the tree all the same; a file's title is not replaced
    // by its file name.
    QCOMPARE(root->child(2)->title(), QString());
    QCOMPARE(root->child(3)->title(), QStringLiteral("Upper A"));
    // Files in other encodings than UTF-8 are in the tree like any other.
    QCOMPARE(root->child(6)->title(), QStringLiteral("caf\u00e9"));
    QCOMPARE(root->child(7)->title(), QStringLiteral("\u65e5\u672c"));
    QCOMPARE(root->indexOf(root->child(5)), 5);

    // accept() visits just the node it is called on. The root, Lab and Zeta make 3 folders and the
    // root's own files make 6; had it gone down, the file in Lab would have raised the second
    // number.
    CountingVisitor visitor;
    root->accept(visitor);
    for (int i = 0; i < root->childCount(); ++i)
        root->child(i)->accept(visitor);
    QCOMPARE(visitor.folders, 3);
    QCOMPARE(visitor.files, 6);

    // A sub-folder root without absolute path is named by its own name.
    RefPtr<DirNode> sub = DirNode::fromPath(m_root + QStringLiteral("/Zeta"), QString(), false);
    QCOMPARE(sub->name(), QStringLiteral("Zeta"));
    // An empty title falls back to the name for a folder.
    QCOMPARE(sub->title(), QStringLiteral("Zeta"));
    QCOMPARE(sub->menuFlags(), 0xe3);
}

void TestSessionTree::scanFailures()
{
    // A path that does not exist is an ArgumentException, while one that exists but gives no
    // connection is an InvalidOperationException. Callers can tell the two apart by type.
    const QString missing = m_root + QStringLiteral("/nothing");
    QCOMPARE(argumentFailure([&] { (void)DirNode::fromPath(missing); }),
        QStringLiteral("path: The given path is invalid"));
    QCOMPARE(argumentFailure([&] { (void)FileNode::fromPath(missing); }),
        QStringLiteral("path: The given path is invalid"));
    // A folder counts as existing but unparsable here, so "/Lab" fails like the bad files do.
    for (const char *bad : { "/broken.cvne", "/foreign.cvne", "/notes.txt", "/Lab" }) {
        QCOMPARE(operationFailure([&] { (void)FileNode::fromPath(m_root + QLatin1String(bad)); }),
            QStringLiteral("Unable to parse the given connection file"));
    }
}

// Links are followed, but never into a folder on the current branch.
void TestSessionTree::linkedFolders()
{
    QVERIFY(QFile::link(m_root, m_root + QStringLiteral("/Zeta/up")));
    QVERIFY(QFile::link(m_root + QStringLiteral("/Lab"), m_root + QStringLiteral("/Zeta/lab")));
    QVERIFY(QFile::link(m_root + QStringLiteral("/Zeta"), m_root + QStringLiteral("/Zeta/self")));
    // Back up to the folder holding the root: the root is found there again by name.
    QVERIFY(QFile::link(m_dir->path(), m_root + QStringLiteral("/Zeta/outside")));
    RefPtr<DirNode> root = DirNode::fromPath(m_root);
    const RefPtr<SessionNode> zeta = root->child(1);
    // "up" leads to the root and "self" to Zeta, both on the branch being read, so they are
    // dropped; otherwise the scan would go round in circles. "lab" leads to a folder beside the
    // branch and is read a second time.
    QCOMPARE(childNames(zeta), (QStringList { "lab", "outside", "z.cvne" }));
    QCOMPARE(childNames(zeta->child(0)), QStringList { "a.cvne" });
    // "outside" is not on the branch itself, so it is kept. The one folder in it is the root
    // again, which is dropped, and nothing remains.
    QCOMPARE(childNames(zeta->child(1)), QStringList {});
}

// Entries of other kinds beside the connections: a link counts as what it leads to.
void TestSessionTree::otherEntries_data()
{
    // The kind picks how otherEntries() makes the entry. The name is held as bytes because some
    // rows are not valid UTF-8. The target is a link's content or the file to copy, and is unused
    // for pipes and folders.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QStringList>("children");

    const QStringList files { ".dot.cvne", "A.cvne", "a.cvne", "b.cvne", "latin1.cvne",
        "utf16.cvne" };
    QTest::newRow("link to a connection")
        << "link" << QByteArray("linked.cvne") << "A.cvne"
        << QStringList { "Lab", "Zeta", ".dot.cvne", "A.cvne", "a.cvne", "b.cvne",
               "latin1.cvne", "linked.cvne", "utf16.cvne" };
    QTest::newRow("broken link") << "link" << QByteArray("gone.cvne") << "nothing.cvne"
                                 << QStringList { "Lab", "Zeta" } + files;
    // Opening a pipe for reading normally waits for a writer, so a scan that opened this entry
    // like a file could hang instead of failing.
    QTest::newRow("pipe") << "pipe" << QByteArray("pipe.cvne") << ""
                          << QStringList { "Lab", "Zeta" } + files;
    // The target is relative to the folder holding the link, so it reaches the pipe that
    // otherEntries() makes beside the root.
    QTest::newRow("link to a pipe") << "link" << QByteArray("piped.cvne") << "../pipe"
                                    << QStringList { "Lab", "Zeta" } + files;
    // The suffix does not make a connection of a folder: it is sorted among the folders, between
    // Lab and Zeta.
    QTest::newRow("folder with the suffix")
        << "folder" << QByteArray("Mid.cvne") << ""
        << QStringList { "Lab", "Mid.cvne", "Zeta" } + files;
    QTest::newRow("link to a folder") << "link" << QByteArray("Near") << "Lab"
                                      << QStringList { "Lab", "Near", "Zeta" } + files;
    // Whether an entry is hidden goes by the link's own name, not by the name of its target. This
    // row and the next but one show both directions.
    QTest::newRow("link to a hidden folder")
        << "link" << QByteArray("Shown") << ".hidden"
        << QStringList { "Lab", "Shown", "Zeta" } + files;
    QTest::newRow("hidden link to a folder") << "link" << QByteArray(".lab") << "Lab"
                                             << QStringList { "Lab", "Zeta" } + files;
    QTest::newRow("folder before capitals")
        << "folder" << QByteArray("$") << "" << QStringList { "$", "Lab", "Zeta" } + files;
    // The first character lies beyond ASCII and so sorts after the 'Z' of Zeta, yet the folder
    // still comes before the files.
    QTest::newRow("folder after small letters")
        << "folder" << QByteArray("Ã©tÃ©") << ""
        << QStringList { "Lab", "Zeta", QString::fromUtf8("Ã©tÃ©") } + files;
    // Opened by the name the folder gave, read and placed by its decoded name.
    QTest::newRow("file name beyond ASCII")
        << "copy" << QByteArray("\xc3\xa9t\xc3\xa9.cvne") << "A.cvne"
        << QStringList { "Lab", "Zeta" } + files
            + QStringList { QString::fromUtf8("\xc3\xa9t\xc3\xa9.cvne") };
    // The byte E9 opens a three-byte sequence in UTF-8, and a '.' cannot continue it. Such a name
    // has no decoded form to place the file by, so it is left out.
    QTest::newRow("name that is no UTF-8") << "copy" << QByteArray("caf\xe9.cvne") << "A.cvne"
                                           << QStringList { "Lab", "Zeta" } + files;
    QTest::newRow("folder name that is no UTF-8")
        << "folder" << QByteArray("caf\xe9") << "" << QStringList { "Lab", "Zeta" } + files;
}

void TestSessionTree::otherEntries()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, name);
    QFETCH(QString, target);
    QFETCH(QStringList, children);

    // Paths are built as bytes and handed to the system calls directly, since a QString cannot
    // carry a name that is no UTF-8 unchanged.
    const QByteArray root = QFile::encodeName(m_root);
    const QByteArray path = root + '/' + name;
    // Made for each row though only one links to it. It lies beside the root, so the other rows do
    // not see it.
    QCOMPARE(::mkfifo(QFile::encodeName(m_dir->filePath("pipe")).constData(), 0600), 0);
    if (kind == "link") {
        QCOMPARE(::symlink(QFile::encodeName(target).constData(), path.constData()), 0);
    } else if (kind == "pipe") {
        QCOMPARE(::mkfifo(path.constData(), 0600), 0);
    } else if (kind == "folder") {
        QCOMPARE(::mkdir(path.constData(), 0700), 0);
    } else {
        QFile source(m_root + QLatin1Char('/') + target);
        QVERIFY(source.open(QIODevice::ReadOnly));
        const QByteArray bytes = source.readAll();
        // O_EXCL makes the row fail if the name is already in the fixture, where it would
        // otherwise overwrite a file and prove nothing.
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
        ::close(fd);
    }
    RefPtr<DirNode> node = DirNode::fromPath(m_root);
    QCOMPARE(childNames(node), children);
    // A folder reached by a link has to be read as well as listed: Lab and .hidden hold one
    // connection each.
    for (int i = 0; i < node->childCount(); ++i) {
        if (node->child(i)->name() == "Near" || node->child(i)->name() == "Shown")
            QCOMPARE(node->child(i)->childCount(), 1);
    }
}

// A library large enough to be read on several threads: every file in its own
// folder, in name order, broken ones left out.
void TestSessionTree::manyFilesKeepTheirFolders()
{
    const QString big = m_dir->filePath(QStringLiteral("Big"));
    QStringList expected[3];
    // Files are made from the last name to the first, so that creation order is no help in getting
    // name order. Prepending turns the expected lists the right way round.
    for (int i = 299; i >= 0; --i) {
        // Neighbouring numbers go to different folders: 299 to F2, 298 to F1, 297 to F0.
        const QString folder = QStringLiteral("F%1").arg(i % 3);
        // Three digits with leading zeros make text order equal to number order; without them c10
        // would come before c9.
        const QString name = QStringLiteral("c%1.cvne").arg(i, 3, 10, QLatin1Char('0'));
        QVERIFY(QDir().mkpath(big + QLatin1Char('/') + folder));
        QFile file(big + QLatin1Char('/') + folder + QLatin1Char('/') + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Multiples of 7 are cut off in the middle of an element and never enter the expected
        // lists. That is 43 of the 300 files, spread over the three folders.
        if (i % 7 == 0) {
            file.write("<Session><Name>broken");
            continue;
        }
        // The session name repeats folder and file name, so a session that ends up on the wrong
        // node shows in the title.
        file.write(QStringLiteral("<Session><Module>rsh</Module><Name>%1/%2</Name>"
                                  "<Uuid value=\"%3\"/></Session>")
                       .arg(folder, name, QUuid::createUuid().toString())
                       .toUtf8());
        expected[i % 3].prepend(folder + QLatin1Char('/') + name);
    }
    RefPtr<DirNode> root = DirNode::fromPath(big);
    QCOMPARE(childNames(root), (QStringList { "F0", "F1", "F2" }));
    for (int f = 0; f < 3; ++f) {
        const RefPtr<SessionNode> folder = root->child(f);
        QStringList titles;
        for (int i = 0; i < folder->childCount(); ++i) {
            // The parent is checked too, since a node can sit in the right list and still point to
            // another folder.
            QCOMPARE(folder->child(i)->parent().get(), folder.get());
            titles.append(folder->child(i)->title());
        }
        QCOMPARE(titles, expected[f]);
    }
}

// Files and folders this user cannot read stay out of the tree; the rest is there.
void TestSessionTree::unreadableEntriesSkipped()
{
    QString why;
    if (!TestSupport::canRunAsUser(QStringLiteral("nobody"), &why))
        QSKIP(qPrintable(why));
    // A temporary folder is open to its owner only, so the other user needs read and search rights
    // on each level from m_dir down to reach the tree.
    for (const QString &folder : { m_dir->path(), m_root, m_root + QStringLiteral("/Lab"),
             m_root + QStringLiteral("/Zeta") })
        QVERIFY(QFile::setPermissions(folder,
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                | QFile::ExeOther));
    for (const QString &file : QDir(m_root).entryList(QDir::Files | QDir::Hidden))
        QVERIFY(QFile::setPermissions(m_root + QLatin1Char('/') + file,
            QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    // Has to follow the loops above, which would give the permissions back.
    QVERIFY(QFile::setPermissions(m_root + QStringLiteral("/a.cvne"), QFile::Permissions()));
    QVERIFY(QFile::setPermissions(m_root + QStringLiteral("/Zeta"), QFile::Permissions()));

    // The action name must match the one registered at the end with the main macro. 0 means that
    // the other user saw the expected names.
    QCOMPARE(TestSupport::runActionAsUser(QStringLiteral("nobody"), "readable-tree", { m_root }),
        0);
}

void TestSessionTree::childOperations()
{
    RefPtr<DirNode> root = DirNode::fromPath(m_root);
    QCOMPARE(
        argumentFailure([&] { root->child(-1); }), QStringLiteral("i: There is no such child"));
    // The child count is the first index past the end and is refused like a negative one.
    QCOMPARE(argumentFailure([&] { root->child(root->childCount()); }),
        QStringLiteral("i: There is no such child"));
    QCOMPARE(argumentFailure([&] { root->indexOf(RefPtr<SessionNode>()); }),
        QStringLiteral("node: The given node is invalid"));
    const RefPtr<SessionNode> stranger = DirNode::create(QStringLiteral("x"), 0x63);
    QCOMPARE(argumentFailure([&] { root->indexOf(stranger); }),
        QStringLiteral("node: The given node is not my child"));

    QCOMPARE(argumentFailure([&] { root->appendChild(RefPtr<SessionNode>()); }),
        QStringLiteral("node: The given node is invalid"));
    // A node counts as its own ancestor here, so a folder can be put neither into itself nor below
    // itself.
    QCOMPARE(argumentFailure([&] { root->appendChild(root); }),
        QStringLiteral("node: The given node is my ancestor"));
    const RefPtr<SessionNode> lab = root->child(0);
    QCOMPARE(argumentFailure([&] { lab->appendChild(root); }),
        QStringLiteral("node: The given node is my ancestor"));

    const QStringList before = childNames(root);
    // Appending a node the folder already holds is not a move to the end. A.cvne is taken because
    // it is not the last child, so a move would show.
    root->appendChild(root->child(3));
    QCOMPARE(childNames(root), before);
}

void TestSessionTree::moveAndRemove()
{
    RefPtr<DirNode> root = DirNode::fromPath(m_root);
    const RefPtr<SessionNode> lab = root->child(0);
    const RefPtr<SessionNode> zeta = root->child(1);
    const RefPtr<SessionNode> moved = lab->child(0);
    // appendChild() takes the node out of its old parent, so it is never in two folders. The new
    // child goes to the end, not into name order, hence z.cvne before a.cvne.
    zeta->appendChild(moved);
    QCOMPARE(lab->childCount(), 0);
    QCOMPARE(childNames(zeta), (QStringList { "z.cvne", "a.cvne" }));
    QCOMPARE(moved->parent().get(), zeta.get());
    QVERIFY(moved->hasAncestor(root.get()));
    QVERIFY(!moved->hasAncestor(lab.get()));

    // Moving a folder by the reference its old parent holds.
    root->child(1)->appendChild(root->child(0));
    QCOMPARE(childNames(root).first(), QStringLiteral("Zeta"));
    // Only Lab was moved, but its path changed, because the path is worked out from the present
    // parents.
    QCOMPARE(lab->path(), root->name() + QStringLiteral("/Zeta/Lab"));

    // removeChild() looks at direct children only; this node is now one level further down, in
    // Zeta.
    QCOMPARE(argumentFailure([&] { root->removeChild(moved); }),
        QStringLiteral("node: The given node is not my child"));
    QCOMPARE(argumentFailure([&] { root->removeChild(RefPtr<SessionNode>()); }),
        QStringLiteral("node: The given node is invalid"));
    // The removed node lives on through the reference held here. Without parents its path shrinks
    // to its bare name.
    zeta->removeChild(moved);
    QVERIFY(!moved->parent());
    QCOMPARE(moved->name(), QStringLiteral("a.cvne"));
    QCOMPARE(moved->path(), QStringLiteral("a.cvne"));
}

void TestSessionTree::insertions()
{
    RefPtr<DirNode> root = DirNode::fromPath(m_root);
    const int count = root->childCount();
    // An index out of range is brought to the nearest end: -5 becomes the front, 1000 the back.
    const RefPtr<SessionNode> first = root->insertFolder(-5, QStringLiteral("New"));
    QCOMPARE(root->child(0).get(), first.get());
    QCOMPARE(first->menuFlags(), 0x63);
    QCOMPARE(first->title(), QStringLiteral("New"));
    QCOMPARE(first->childCount(), 0);
    const RefPtr<SessionNode> last = root->insertFolder(1000, QStringLiteral("Last"));
    QCOMPARE(root->child(root->childCount() - 1).get(), last.get());

    // The file is already in the tree; a second node for the same path is allowed.
    const RefPtr<SessionNode> file = root->insertFile(1, m_root + QStringLiteral("/b.cvne"));
    QVERIFY(file);
    QCOMPARE(root->childCount(), count + 3);
    QCOMPARE(root->child(1).get(), file.get());
    QCOMPARE(file->parent().get(), root.get());
    // A missing file gives a null reference, while a broken one throws. Callers have to handle
    // both, and neither leaves a node behind, as the count below shows.
    QVERIFY(!root->insertFile(0, m_root + QStringLiteral("/missing.cvne")));
    QCOMPARE(
        operationFailure([&] { root->insertFile(0, m_root + QStringLiteral("/broken.cvne")); }),
        QStringLiteral("Unable to parse the given connection file"));
    QCOMPARE(root->childCount(), count + 3);

    // insertPath() chooses the node kind by what the path leads to: type 0 for a folder, 1 for a
    // file. Its index comes after the path, unlike in insertFile().
    const RefPtr<SessionNode> folder = root->insertPath(m_root + QStringLiteral("/Lab"), 2);
    QVERIFY(folder);
    QCOMPARE(folder->name(), QStringLiteral("Lab"));
    QCOMPARE(folder->type(), 0);
    QCOMPARE(root->insertPath(m_root + QStringLiteral("/a.cvne"), 0)->type(), 1);
    QVERIFY(!root->insertPath(m_root + QStringLiteral("/missing"), 0));
    // The five are New, Last, b.cvne, Lab and a.cvne; the failed attempts add nothing.
    QCOMPARE(root->childCount(), count + 5);
}

// What the base gives a node kind that lacks an operation.
void TestSessionTree::nodeKinds()
{
    const RefPtr<SessionNode> file
        = FileNode::create(QStringLiteral("f.cvne"), rshSession(QStringLiteral("t")), 0x1ff);
    QCOMPARE(
        operationFailure([&] { file->childCount(); }), QStringLiteral("I can't have children"));
    QCOMPARE(operationFailure([&] { file->child(0); }), QStringLiteral("I can't have children"));
    // The node kind is checked before the argument. Otherwise passing the node to itself would
    // give the ancestor error, which operationFailure() does not catch.
    QCOMPARE(operationFailure([&] { file->appendChild(file); }),
        QStringLiteral("I can't have children"));
    QCOMPARE(operationFailure([&] { file->removeChild(file); }),
        QStringLiteral("I can't have children"));
    QCOMPARE(
        operationFailure([&] { file->indexOf(file); }), QStringLiteral("I can't have children"));
    QCOMPARE(operationFailure([&] { file->insertPath(m_root, 0); }),
        QStringLiteral("I can't have children"));
    // A file's title is the name of its session, so setTitle() has no effect while setName() does.
    // For the folder below it is the other way round.
    file->setTitle(QStringLiteral("ignored"));
    QCOMPARE(file->title(), QStringLiteral("t"));
    file->setName(QStringLiteral("g.cvne"));
    QCOMPARE(file->name(), QStringLiteral("g.cvne"));
    file->checkState() = 2;
    // as_const picks the const accessor, so the value written through the reference is read back
    // by the other overload.
    QCOMPARE(std::as_const(*file).checkState(), 2);

    const RefPtr<SessionNode> folder = DirNode::create(QStringLiteral("d"), 0x63);
    QCOMPARE(
        operationFailure([&] { folder->session(); }), QStringLiteral("I can't have a connection"));
    folder->setName(QStringLiteral("other"));
    QCOMPARE(folder->name(), QStringLiteral("d"));
    folder->setTitle(QStringLiteral("Shown"));
    QCOMPARE(folder->title(), QStringLiteral("Shown"));
    // A folder cannot be cloned and answers with null instead of an exception, so callers have to
    // check.
    QVERIFY(!folder->clone());
    QCOMPARE(folder->checkState(), 0);

    QCOMPARE(argumentFailure(
                 [] { (void)FileNode::create(QStringLiteral("x"), RefPtr<Session>(), 0x1ff); }),
        QStringLiteral("session: The given connection is invalid"));
}

void TestSessionTree::clone()
{
    RefPtr<Session> session = rshSession(QStringLiteral("original"));
    // Set to a real id so that the null check on the clone below means something.
    session->uuid() = QUuid::createUuid();
    session->newInstance() = Session::NewInstanceAlways;
    session->windowMode() = Session::WindowModeMultiple;
    session->hideOnStart() = true;
    session->showStatus() = Session::ShowStatusOnError;
    // This is a copy of the settings; the changed host reaches the session only when the copy is
    // stored again two lines further down.
    RshSessionSettings rsh = session->rshSettings();
    rsh.setHost(QStringLiteral("host"));
    session->settings() = QVariant::fromValue(rsh);

    RefPtr<DirNode> parent = DirNode::create(QStringLiteral("/p"), 0xb3);
    const RefPtr<SessionNode> original = parent->insertFile(0, m_root + QStringLiteral("/b.cvne"));
    const RefPtr<SessionNode> node = FileNode::create(QStringLiteral("o.cvne"), session, 0x1ff);
    // The node gets a parent first, to show that the clone does not take it over.
    parent->appendChild(node);
    const RefPtr<SessionNode> copy = node->clone();
    QVERIFY(copy);
    QVERIFY(copy.get() != node.get());
    QCOMPARE(copy->name(), QString());
    QCOMPARE(copy->menuFlags(), 0x1ff);
    QVERIFY(!copy->parent());
    const RefPtr<Session> cloned = copy->session();
    QVERIFY(cloned.get() != session.get());
    // The id is the one session field here that is not copied, so that two sessions never share
    // one.
    QVERIFY(cloned->uuid().isNull());
    QCOMPARE(cloned->name(), QStringLiteral("original"));
    QCOMPARE(cloned->module(), QStringLiteral("rsh"));
    QCOMPARE(int(cloned->newInstance()), int(Session::NewInstanceAlways));
    QCOMPARE(int(cloned->windowMode()), int(Session::WindowModeMultiple));
    QCOMPARE(cloned->hideOnStart(), true);
    QCOMPARE(int(cloned->showStatus()), int(Session::ShowStatusOnError));
    QCOMPARE(cloned->rshSettings().host(), QStringLiteral("host"));

    // A clone that is changed leaves the original alone.
    RshSessionSettings changed = cloned->rshSettings();
    changed.setHost(QStringLiteral("other"));
    cloned->settings() = QVariant::fromValue(changed);
    QCOMPARE(session->rshSettings().host(), QStringLiteral("host"));

    // Without a settings value of one of the eight types the clone has none.
    RefPtr<Session> bare = Session::create();
    bare->settings() = QVariant(42);
    const RefPtr<SessionNode> bareCopy = FileNode::create(QString(), bare, 0x1ff)->clone();
    QVERIFY(!bareCopy->session()->settings().isValid());
}

// A folder that goes first leaves the children others still hold without a parent.
void TestSessionTree::releaseOrder()
{
    // Outlives the tree: the inner block drops the only reference to the root, and Lab goes with
    // it, but this file stays.
    RefPtr<SessionNode> kept;
    {
        RefPtr<DirNode> root = DirNode::fromPath(m_root);
        kept = root->child(0)->child(0);
        QVERIFY(kept->parent());
    }
    // The parent has to be cleared when the folder goes, or it would point to a destroyed node.
    QVERIFY(!kept->parent());
    QCOMPARE(kept->path(), QStringLiteral("a.cvne"));
    // One reference is left, the one held here, so the destroyed folder gave its own back.
    QCOMPARE(kept->referenceCount(), 1);
}

// The rows fit one rule: percents are paired from the left, and a pair is replaced only if its
// name is set. What is not replaced stays as written, percents included.
void TestSessionTree::expandEnvironmentVariables_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("one") << "%CORVANE_T_HOME%/s"
                         << "/home/t/s";
    QTest::newRow("twice") << "%CORVANE_T_A%-%CORVANE_T_A%"
                           << "x-x";
    QTest::newRow("two names") << "%CORVANE_T_A%%CORVANE_T_HOME%"
                               << "x/home/t";
    QTest::newRow("unset stays") << "%CORVANE_T_UNSET%/s"
                                 << "%CORVANE_T_UNSET%/s";
    QTest::newRow("case-sensitive") << "%corvane_t_a%"
                                    << "%corvane_t_a%";
    QTest::newRow("empty reference") << "a%%b"
                                     << "a%%b";
    QTest::newRow("lone percent") << "100% sure"
                                  << "100% sure";
    // A value is put in as it is and not expanded again, so the result still holds a reference.
    QTest::newRow("value with percent") << "%CORVANE_T_P%"
                                        << "%CORVANE_T_A%";
    QTest::newRow("no percent") << "/home/t/Sessions"
                                << "/home/t/Sessions";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("percent at end") << "%CORVANE_T_A"
                                    << "%CORVANE_T_A";
    QTest::newRow("percent at start only") << "CORVANE_T_A%"
                                           << "CORVANE_T_A%";
    // "%b%" is taken as a pair first and stays, being unset. It has used up the second percent, so
    // what follows has only a closing one.
    QTest::newRow("last two percents") << "a%b%CORVANE_T_A%"
                                       << "a%b%CORVANE_T_A%";
    // The first two percents form a pair with an empty name, which leaves the real name without an
    // opening percent.
    QTest::newRow("reference after lone start") << "%%CORVANE_T_A%"
                                                << "%%CORVANE_T_A%";
    QTest::newRow("adjacent percents only") << "%%"
                                            << "%%";
    // The first two percents enclose the name and give "x"; the third has no partner and stays.
    QTest::newRow("reference then lone") << "%CORVANE_T_A%%"
                                         << "x%";
}

void TestSessionTree::expandEnvironmentVariables()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    qputenv("CORVANE_T_HOME", "/home/t");
    qputenv("CORVANE_T_A", "x");
    qputenv("CORVANE_T_P", "%CORVANE_T_A%");
    // Removes a value that the surrounding environment might bring along.
    qunsetenv("CORVANE_T_UNSET");
    // The leading :: is needed because the test slot has the same name and would hide the global
    // function inside the class.
    QCOMPARE(::expandEnvironmentVariables(text), expected);
}

void TestSessionTree::resolveApplicationPath_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // The variable gives "/srv" and the backslash becomes a slash. The result is absolute, so the
    // application directory is not put in front.
    QTest::newRow("windows backslashes") << "%CORVANE_T_DRIVE%\\Sessions"
                                         << "/srv/Sessions";
    QTest::newRow("relative") << "Sessions"
                              << "/opt/corvane/Sessions";
    // ".." is taken out of the text itself; no folder named a has to exist.
    QTest::newRow("dot dot") << "a/../b"
                             << "/opt/corvane/b";
    QTest::newRow("relative backslashes") << "fonts\\misc"
                                          << "/opt/corvane/fonts/misc";
    // Doubled slashes, "." and the slash at the end all disappear, also at the very start.
    QTest::newRow("absolute doubled") << "//srv//x/./y/"
                                      << "/srv/x/y";
}

void TestSessionTree::resolveApplicationPath()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    qputenv("CORVANE_T_DRIVE", "/srv");
    setApplicationDirectory(QStringLiteral("/opt/corvane"));
    QCOMPARE(::resolveApplicationPath(text), expected);
    // The directory is kept outside this object and init() does not reset it, so it is cleared
    // here before other tests run.
    setApplicationDirectory(QString());
}

// Registers the action under the name that unreadableEntriesSkipped() asks for; the two strings
// have to stay the same.
CORVANE_TEST_GUILESS_MAIN_WITH_ACTIONS(TestSessionTree, { "readable-tree", &readableTreeAction })
#include "tst_sessiontree.moc"
