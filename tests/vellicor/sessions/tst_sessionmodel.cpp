/*
 * Checks SessionModel against session files written to a temporary folder that is rebuilt before
 * each data row. The tests build models over the same three roots, "user", "shared" and "gone", in
 * tree mode (0) or password list mode (1), look items up by path, and then read roles, change the
 * model or change the disk. Models scan the folder when they are constructed, so files a test
 * wants in the first scan have to be written before makeModel(). The merge tests work the other
 * way round: they change the disk under a living model, merge a new scan into it and compare the
 * result with a model built from scratch. Tests that alter the structure attach a
 * QAbstractItemModelTester, so a wrong row announcement fails them even where the final tree is
 * right.
 */
#include "sessionfixture.h"

#include "vellicor/model/dirnode.h"
#include "vellicor/sessions/sessionmodel.h"

#include <QAbstractItemModelTester>
#include <QFileInfo>
#include <QIcon>
#include <QMimeData>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace Fixture;

// Qt Test calls the private slots in the order of their declaration. A slot ending in "_data"
// fills the table for the slot of the same name, which then runs once per row, each time after a
// new call of init().
class tst_SessionModel : public QObject
{
    Q_OBJECT

private:
    // Turns a name relative to the temporary folder into a full path. It needs m_dir, which init()
    // sets, and Qt Test calls a "_data" slot before init(), so the data tables hold relative names
    // and the test bodies call path().
    QString path(const QString &rel) const { return m_dir->filePath(rel); }
    // The order matters, as tests address roots by row: 0 is "user", 1 is "shared", 2 is "gone".
    // init() never creates "gone", so it stands for a root whose folder is missing and which still
    // has to appear in the model. The last argument goes with different menu flags in
    // rolesTree_data(): 0x83 for the root with false, 0xb3 for those with true.
    QList<SessionDirectory> roots() const
    {
        return {SessionDirectory(path("user"), "My Connections", false),
            SessionDirectory(path("shared"), "Shared", true),
            SessionDirectory(path("gone"), "Gone", true)};
    }
    // Mode 0 gives the tree with one name column in use, mode 1 the password list with three
    // columns and check boxes.
    std::unique_ptr<SessionModel> makeModel(int mode)
    {
        auto model = std::make_unique<SessionModel>(roots());
        model->setMode(mode);
        return model;
    }
    // An unknown path gives an invalid index, whose sibling is invalid too, so callers can test
    // the result with isValid(). Plain model indexes go stale when rows move, so tests look items
    // up again by path after a change.
    QModelIndex at(const SessionModel &m, const QString &rel, int column = 0) const
    {
        const QModelIndex i = m.indexForPath(path(rel));
        return i.sibling(i.row(), column);
    }

    // Every item with what the tree shows of it, in tree order.
    static QStringList dump(const SessionModel &model, const QModelIndex &parent = {})
    {
        QStringList lines;
        for (int r = 0; r < model.rowCount(parent); ++r) {
            const QModelIndex i = model.index(r, 0, parent);
            lines.append(QStringLiteral("%1|%2|%3|%4|%5")
                             .arg(model.pathOfIndex(i), i.data().toString(),
                                 i.data(SessionModel::UuidRole).toString(),
                                 QString::number(model.nodeOfIndex(i)->menuFlags(), 16),
                                 i.data(Qt::ToolTipRole).toString()));
            lines += dump(model, i);
        }
        return lines;
    }
    // Gathers the address of each node reachable from the parent, to tell whether a particular
    // node object is in the shown tree, which paths and texts can't answer when a node was
    // replaced by an equal one.
    static void collectNodes(const SessionModel &model, QSet<const SessionNode *> *nodes,
        const QModelIndex &parent = {})
    {
        for (int r = 0; r < model.rowCount(parent); ++r) {
            const QModelIndex i = model.index(r, 0, parent);
            nodes->insert(model.nodeOfIndex(i));
            collectNodes(model, nodes, i);
        }
    }

    // Owns the folder on disk. Assigning a new one in init() destroys the old QTemporaryDir, which
    // deletes its files, so no row sees what an earlier one left behind.
    std::unique_ptr<QTemporaryDir> m_dir;
    // UUID that writeSession() returned for user/alpha.cvne in the current run of init(), used by
    // lookups().
    QUuid m_alpha;

private slots:
    void init();
    void rolesTree_data();
    void rolesTree();
    void rolesPasswordList_data();
    void rolesPasswordList();
    void iconAndTipFollowTheHeldSettings();
    void modelContract_data();
    void modelContract();
    void lookups();
    void insertExistingChildAnnouncesNoRow();
    void checkFolderFixesAncestorsAfterDescendants();
    void checkPartly();
    void drops_data();
    void drops();
    void mimeDataListsNodePaths();
    void mergeMatchesFreshModel_data();
    void mergeMatchesFreshModel();
    void mergeFollowsOtherRoots_data();
    void mergeFollowsOtherRoots();
};

// Writes the files that the tests count on. Expected texts, flags and drop results elsewhere are
// tied to these names and values, so a change here has to be carried into the data tables.
void tst_SessionModel::init()
{
    // The new folder is created before the assignment drops the old one. If it can't be created,
    // the QVERIFY below fails init() and Qt Test skips the test function.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_alpha = writeSession(path("user/alpha.cvne"), "ssh", "Alpha",
        ssh("h1", "alice", "c2VjcmV0"));
    writeSession(path("user/Lab/telnet.cvne"), "telnet", "Tel", telnet("h2", "", "c2VjcmV0"));
    writeSession(path("user/Lab/cmd.cvne"), "command", "Cmd", command("xterm"));
    writeSession(path("user/Lab/Deep/xq.cvne"), "xdmcp", "XQ", xdmcp(1, {"a", "b"}));
    writeSession(path("shared/rexec.cvne"), "rexec", "Rx", rexec("h3", "alice"));
    writeSession(path("shared/rsh.cvne"), "rsh", "Rs", rsh("h4", "bob"));
    writeSession(path("shared/xb.cvne"), "xdmcp", "XB", xdmcp(0, {"c"}));
    // An empty folder has no session file to bring it into being, so it needs its own mkpath().
    // The drop tests use it as a target.
    QVERIFY(QDir().mkpath(path("shared/Empty")));
}

// In rows of type 0 the tool tip keeps %1 and %2 open, because the temporary path isn't known
// while the table is built; rolesTree() fills them in. An invalid QVariant means that the role
// gives nothing, while QVariant("") means that the session has such a field and it is empty.
void tst_SessionModel::rolesTree_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("toolTip");
    QTest::addColumn<int>("type");
    QTest::addColumn<QVariant>("module");
    QTest::addColumn<QVariant>("login");
    QTest::addColumn<QVariant>("password");
    QTest::addColumn<int>("flags");
    QTest::addColumn<int>("menuFlags");
    QTest::addColumn<QString>("icon");

    // Roots accept drops but can be neither renamed nor dragged. Sub-folders and sessions add
    // those two flags, and sessions take drops as well, which land in the folder that holds them.
    const int rootFlags = Qt::ItemIsSelectable | Qt::ItemIsDropEnabled | Qt::ItemIsEnabled;
    const int itemFlags = rootFlags | Qt::ItemIsEditable | Qt::ItemIsDragEnabled;
    QTest::newRow("user root") << "user" << "My Connections" << "Name: %1\nLocation: %2\n" << 0
                               << QVariant() << QVariant() << QVariant() << rootFlags << 0x83
                               << "folder";
    QTest::newRow("configured root") << "shared" << "Shared" << "Name: %1\nLocation: %2\n" << 0
                                     << QVariant() << QVariant() << QVariant() << rootFlags
                                     << 0xb3 << "folder";
    QTest::newRow("missing root") << "gone" << "Gone" << "Name: %1\nLocation: %2\n" << 0
                                  << QVariant() << QVariant() << QVariant() << rootFlags << 0xb3
                                  << "folder";
    QTest::newRow("sub-folder") << "user/Lab" << "Lab" << "Name: %1\nLocation: %2\n" << 0
                                << QVariant() << QVariant() << QVariant() << itemFlags << 0xe3
                                << "folder";
    QTest::newRow("ssh") << "user/alpha.cvne" << "Alpha"
                         << "Name: Alpha\nType: SSH\nHost: h1\nPort: 22\nLogin: alice\nCommand: "
                         << 1 << QVariant("ssh") << QVariant("alice") << QVariant("c2VjcmV0")
                         << itemFlags << 0x1ff << "ssh16.png";
    QTest::newRow("command") << "user/Lab/cmd.cvne" << "Cmd"
                             << "Name: Cmd\nType: command\nTarget: xterm\nStart In: \n" << 1
                             << QVariant("command") << QVariant() << QVariant() << itemFlags
                             << 0x1ff << "command16.png";
    QTest::newRow("xdmcp query") << "user/Lab/Deep/xq.cvne" << "XQ"
                                 << "Name: XQ\nType: XDMCP\nMode: Query\nHost: a;b\nMonitor: -1"
                                 << 1 << QVariant("xdmcp") << QVariant() << QVariant()
                                 << itemFlags << 0x1ff << "xdmcp_query_direct16.png";
    // The broadcast session was written with host "c", yet its tool tip has no host line. The
    // query session above lists its hosts joined by a semicolon: "a" and "b" become "a;b".
    QTest::newRow("xdmcp broadcast") << "shared/xb.cvne" << "XB"
                                     << "Name: XB\nType: XDMCP\nMode: Broadcast\nMonitor: -1" << 1
                                     << QVariant("xdmcp") << QVariant() << QVariant()
                                     << itemFlags << 0x1ff << "xdmcp_broadcast16.png";
    // This row and the next tell two cases apart: rsh has no password field, so the role is
    // invalid, while rexec has one that is empty, so the role is a valid empty string.
    QTest::newRow("rsh has a login, no password")
        << "shared/rsh.cvne" << "Rs" << "Name: Rs\nType: rsh\nHost: h4\nLogin: bob\nCommand: " << 1
        << QVariant("rsh") << QVariant("bob") << QVariant() << itemFlags << 0x1ff << "rsh16.png";
    QTest::newRow("rexec without password")
        << "shared/rexec.cvne" << "Rx" << "Name: Rx\nType: rexec\nHost: h3\nLogin: alice\nCommand: "
        << 1 << QVariant("rexec") << QVariant("alice") << QVariant("") << itemFlags << 0x1ff
        << "rexec16.png";
}

void tst_SessionModel::rolesTree()
{
    QFETCH(QString, item);
    QFETCH(QString, display);
    QFETCH(QString, toolTip);
    QFETCH(int, type);
    QFETCH(QVariant, module);
    QFETCH(QVariant, login);
    QFETCH(QVariant, password);
    QFETCH(int, flags);
    QFETCH(int, menuFlags);
    QFETCH(QString, icon);

    auto model = makeModel(0);
    model->setWhatsThis("tree help");
    const QModelIndex index = at(*model, item);
    QVERIFY(index.isValid());
    QCOMPARE(index.data(Qt::DisplayRole).toString(), display);
    // Folders only, since session tips have no placeholders. For "user/Lab" the result is "Name:
    // Lab", then "Location: " with the absolute path of that folder. The arg() call with two
    // strings replaces both marks in one pass, so a percent sign in the path would not be taken
    // for a mark.
    if (type == 0)
        toolTip = toolTip.arg(display, QFileInfo(path(item)).absoluteFilePath());
    QCOMPARE(index.data(Qt::ToolTipRole).toString(), toolTip);
    QCOMPARE(index.data(Qt::WhatsThisRole).toString(), QString("tree help"));
    QCOMPARE(index.data(SessionModel::TypeRole).toInt(), type);
    QCOMPARE(index.data(SessionModel::ModuleRole), module);
    QCOMPARE(index.data(SessionModel::LoginRole), login);
    QCOMPARE(index.data(SessionModel::PasswordRole), password);
    QVERIFY(!index.data(Qt::CheckStateRole).isValid());
    QCOMPARE(int(model->flags(index)), flags);
    QCOMPARE(model->nodeOfIndex(index)->menuFlags(), menuFlags);
    // Folders report the null UUID as text instead of an empty string. For sessions it is enough
    // that the text parses to a UUID that is not null, as the values differ from run to run.
    if (type == 0)
        QCOMPARE(index.data(SessionModel::UuidRole).toString(), QUuid().toString());
    else
        QVERIFY(!QUuid::fromString(index.data(SessionModel::UuidRole).toString()).isNull());

    // QIcon has no comparison of its own, so the 16 pixel images are compared. For folders it is
    // enough that there is an icon.
    const QIcon shown = index.data(Qt::DecorationRole).value<QIcon>();
    QVERIFY(!shown.isNull());
    if (icon != "folder") {
        const QIcon wanted(":/images/Resources/" + icon);
        // Without this check a wrong resource name would give an empty image as the expected
        // value, and the comparison below would say nothing about the icon.
        QVERIFY(!wanted.pixmap(16).isNull());
        QCOMPARE(shown.pixmap(16).toImage(), wanted.pixmap(16).toImage());
    }
}

// Login and password columns are empty for roots and folders. For sessions an empty login and a
// missing field both read "<Not Stored>", as the telnet and command rows show. The login itself is
// displayed, but of a password the list tells no more than whether one is stored.
void tst_SessionModel::rolesPasswordList_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QStringList>("columns");
    QTest::addColumn<bool>("isRoot");

    QTest::newRow("root") << "user" << QStringList {"My Connections", "", ""} << true;
    QTest::newRow("folder") << "user/Lab" << QStringList {"Lab", "", ""} << false;
    QTest::newRow("telnet, empty login, stored")
        << "user/Lab/telnet.cvne" << QStringList {"Tel", "<Not Stored>", "<Stored>"} << false;
    QTest::newRow("command") << "user/Lab/cmd.cvne"
                             << QStringList {"Cmd", "<Not Stored>", "<Not Stored>"} << false;
    QTest::newRow("ssh") << "user/alpha.cvne" << QStringList {"Alpha", "alice", "<Stored>"}
                         << false;
    QTest::newRow("rexec without password")
        << "shared/rexec.cvne" << QStringList {"Rx", "alice", "<Not Stored>"} << false;
}

void tst_SessionModel::rolesPasswordList()
{
    QFETCH(QString, item);
    QFETCH(QStringList, columns);
    QFETCH(bool, isRoot);

    auto model = makeModel(1);
    QCOMPARE(model->columnCount(), 3);
    QCOMPARE(model->headerData(1, Qt::Horizontal).toString(), QString("Login"));
    for (int c = 0; c < 3; ++c) {
        const QModelIndex index = at(*model, item, c);
        QVERIFY(index.isValid());
        QCOMPARE(index.data().toString(), columns.at(c));
        // Check box and icon belong to column 0. The list offers no editing, dragging or dropping,
        // and in contrast to the tree the flags are the same for roots, folders and sessions.
        const int flags = c == 0
            ? Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled
            : Qt::ItemIsSelectable | Qt::ItemIsEnabled;
        QCOMPARE(int(model->flags(index)), flags);
        QCOMPARE(index.data(Qt::CheckStateRole).isValid(), c == 0);
        QCOMPARE(index.data(Qt::DecorationRole).isValid(), c == 0);
    }
    QCOMPARE(!at(*model, item).parent().isValid(), isRoot);
    // Columns run from 0 to 2, so asking for column 3 has to give an invalid index.
    QCOMPARE(model->index(0, 3), QModelIndex());
}

// Changes the module name in the session held by the node, without saving or telling the model.
// The icon is looked up by that name when it is asked for, so an unknown name gives none, while
// the tool tip still reads SSH and so doesn't depend on the name.
void tst_SessionModel::iconAndTipFollowTheHeldSettings()
{
    auto model = makeModel(0);
    const QModelIndex index = at(*model, "user/alpha.cvne");
    model->nodeOfIndex(index)->session()->module() = "tessel";
    QVERIFY(!index.data(Qt::DecorationRole).isValid());
    QVERIFY(index.data(Qt::ToolTipRole).toString().contains("Type: SSH"));
}

void tst_SessionModel::modelContract_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("tree") << 0;
    QTest::newRow("password list") << 1;
}

void tst_SessionModel::modelContract()
{
    QFETCH(int, mode);
    auto model = makeModel(mode);
    // Checks the model when it is attached and again at each signal, and turns a broken rule into
    // a test failure. Being declared after the model, it is destroyed before it.
    QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    const QModelIndex lab = at(*model, "user/Lab");
    // In the password list this is the last cell of the Lab row, in the tree Lab itself. Children
    // hang on column 0 alone, so in the list rowCount() of this cell has to be 0, and the parent
    // of a child has to name column 0.
    const QModelIndex column2 = lab.sibling(lab.row(), mode == 1 ? 2 : 0);
    QCOMPARE(model->index(0, 0, lab).parent().column(), 0);
    if (mode == 1)
        QCOMPARE(model->rowCount(column2), 0);
    // Each of these calls has to announce its rows correctly to the tester. The lab index stays
    // usable, because the insertion is below Lab and both removals are in later roots.
    model->insertNode(lab, DirNode::create("Fresh", SessionNode::NewFolderMenuFlags));
    model->removeNode(at(*model, "shared/rexec.cvne"));
    // Row 2 is the missing root "gone". Removing a root node also takes its entry out of roots(),
    // which leaves two.
    model->removeNode(model->index(2, 0));
    QCOMPARE(model->roots().size(), 2);
    if (mode == 1)
        QVERIFY(model->setData(lab, Qt::Checked, Qt::CheckStateRole));
    model->updateModel();
}

void tst_SessionModel::lookups()
{
    auto model = makeModel(0);
    // Folders carry the null UUID, so a search for it ends at the first one, the root in row 0.
    // The model without roots at the end of this test has no folder and gives an invalid index.
    QCOMPARE(model->indexForUuid(QUuid()), model->index(0, 0));
    const QModelIndex alpha = model->indexForUuid(m_alpha);
    QCOMPARE(model->pathOfIndex(alpha), QFileInfo(path("user/alpha.cvne")).absoluteFilePath());
    // The path is normalised before the search: "user/./Lab/../alpha.cvne" comes down to
    // "user/alpha.cvne".
    QCOMPARE(model->indexForPath(path("user/./Lab/../alpha.cvne")), alpha);
    QVERIFY(!model->indexForPath(path("user/none.cvne")).isValid());
    QVERIFY(!model->indexForUuid(QUuid::createUuid()).isValid());
    // Results keep the order and number of the UUIDs asked for. An unknown one leaves an invalid
    // index in its place, so callers can match answers to questions by position.
    const QList<QModelIndex> found = model->indexesForUuids({QUuid::createUuid(), m_alpha});
    QCOMPARE(found.size(), 2);
    QVERIFY(!found.at(0).isValid());
    QCOMPARE(found.at(1), alpha);
    QCOMPARE(model->pathOfIndex(QModelIndex()), QString());

    // Another spelling of the same entry, through a link, still finds it.
    QVERIFY(QFile::link(path("user/Lab"), path("link")));
    // The link was made after the scan and lies outside the roots, so no node has this path. The
    // lookup has to resolve it to the real entry, and pathOfIndex() then gives the path the node
    // was scanned under.
    const QModelIndex telnet = model->indexForPath(path("link/telnet.cvne"));
    QVERIFY(telnet.isValid());
    QCOMPARE(model->pathOfIndex(telnet), path("user/Lab/telnet.cvne"));
    QVERIFY(!model->indexForPath(path("link/none.cvne")).isValid());
    // A root inside another root is found as the root, the shallower of the two.
    SessionModel nested({SessionDirectory(path("user"), "My Connections", false),
        SessionDirectory(path("user/Lab"), "Lab root", true)});
    const QModelIndex labRoot = nested.indexForPath(path("user/Lab"));
    QCOMPARE(labRoot.row(), 1);
    QVERIFY(!labRoot.parent().isValid());
    // Deep exists twice in this model: at depth 2 as My Connections, Lab, Deep, and at depth 1
    // below the second root. The shallower one wins, as for Lab itself.
    QCOMPARE(nested.indexForPath(path("user/Lab/Deep")).parent(), labRoot);

    SessionModel empty({});
    QVERIFY(!empty.indexForUuid(QUuid()).isValid());
}

void tst_SessionModel::insertExistingChildAnnouncesNoRow()
{
    auto model = makeModel(0);
    QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    const QModelIndex lab = at(*model, "user/Lab");
    const int rows = model->rowCount(lab);
    QSignalSpy inserted(model.get(), &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
    // Goes up to the parent and down to child 0 again, which yields the node already sitting in
    // row 0 of Lab. The RefPtr holds a reference to it during the insertion.
    RefPtr<SessionNode> child = model->nodeOfIndex(model->index(0, 0, lab))->parent()->child(0);
    model->insertNode(lab, child);
    QCOMPARE(inserted.count(), 0);
    // Inserting a node where it already is counts as a change of its data: one dataChanged, no new
    // row. A rowsInserted here would make views and the tester expect one row more than there is.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(model->rowCount(lab), rows);
    // A folder under itself is refused without a trace.
    model->insertNode(lab, RefPtr<SessionNode>(model->nodeOfIndex(lab)));
    QCOMPARE(inserted.count(), 0);
}

// A parent's state is derived from its children, so the descendants have to be set before the
// ancestors are worked out. In the other order "shared" would be judged by the old state of
// "Only". The numbers are those of Qt::CheckState: 0 unchecked, 1 partly, 2 checked.
void tst_SessionModel::checkFolderFixesAncestorsAfterDescendants()
{
    // "shared" holds one folder only; checking the folder checks everything.
    QDir(path("shared")).removeRecursively();
    writeSession(path("shared/Only/a.cvne"), "ssh", "A", ssh("h", "u"));
    writeSession(path("shared/Only/b.cvne"), "ssh", "B", ssh("h", "u"));
    auto model = makeModel(1);
    const QModelIndex only = at(*model, "shared/Only");
    QVERIFY(model->setData(only, Qt::Checked, Qt::CheckStateRole));
    QCOMPARE(at(*model, "shared/Only/a.cvne").data(Qt::CheckStateRole).toInt(), 2);
    QCOMPARE(at(*model, "shared/Only/b.cvne").data(Qt::CheckStateRole).toInt(), 2);
    QCOMPARE(at(*model, "shared").data(Qt::CheckStateRole).toInt(), 2);

    // With a unchecked and b still checked, "Only" becomes partly checked, and "shared", whose one
    // child is partly checked, follows it to 1.
    QVERIFY(model->setData(at(*model, "shared/Only/a.cvne"), Qt::Unchecked, Qt::CheckStateRole));
    QCOMPARE(only.data(Qt::CheckStateRole).toInt(), 1);
    QCOMPARE(at(*model, "shared").data(Qt::CheckStateRole).toInt(), 1);
    QVERIFY(model->setData(only, Qt::Unchecked, Qt::CheckStateRole));
    QCOMPARE(at(*model, "shared").data(Qt::CheckStateRole).toInt(), 0);
    QCOMPARE(at(*model, "shared/Only/b.cvne").data(Qt::CheckStateRole).toInt(), 0);

    auto tree = makeModel(0);
    // The tree has no check boxes, so setting a check state there is refused.
    QVERIFY(!tree->setData(tree->index(0, 0), Qt::Checked, Qt::CheckStateRole));
}

// "user" holds alpha and Lab. Checking Lab reaches down to Deep/xq.cvne, but alpha stays
// unchecked, so "user" ends at 1. The last line shows that a value given for another role is
// refused.
void tst_SessionModel::checkPartly()
{
    auto model = makeModel(1);
    QVERIFY(model->setData(at(*model, "user/Lab"), Qt::Checked, Qt::CheckStateRole));
    QCOMPARE(at(*model, "user/Lab/Deep/xq.cvne").data(Qt::CheckStateRole).toInt(), 2);
    QCOMPARE(at(*model, "user").data(Qt::CheckStateRole).toInt(), 1);
    QVERIFY(!model->setData(at(*model, "user"), Qt::Checked, Qt::DisplayRole));
}

// Paths in "present" must exist after the drop and those in "absent" must not. "signal" names the
// one error signal expected, and an empty string means that none may come. The enum values travel
// as int and are cast back in drops().
void tst_SessionModel::drops_data()
{
    QTest::addColumn<QStringList>("sources");
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("action");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("absent");
    QTest::addColumn<QString>("signal");

    const int move = Qt::MoveAction;
    const int copy = Qt::CopyAction;
    QTest::newRow("move a file") << QStringList {"user/alpha.cvne"} << "shared/Empty" << move
                                 << QStringList {"shared/Empty/alpha.cvne"}
                                 << QStringList {"user/alpha.cvne"} << "";
    QTest::newRow("drop on a file goes to its folder")
        << QStringList {"user/alpha.cvne"} << "shared/rexec.cvne" << move
        << QStringList {"shared/alpha.cvne"} << QStringList {"user/alpha.cvne"} << "";
    QTest::newRow("copy keeps the source")
        << QStringList {"user/alpha.cvne"} << "shared" << copy
        << QStringList {"shared/alpha.cvne", "user/alpha.cvne"} << QStringList {} << "";
    // The target folder holds a.cvne and a~1.cvne, so the dropped a~3.cvne does not keep its
    // number but takes the first free one and becomes a~2.cvne. Its source stays, as it lies
    // outside the roots.
    QTest::newRow("counter fills the gap")
        << QStringList {"outside/a~3.cvne"} << "shared/Empty" << move
        << QStringList {"shared/Empty/a~2.cvne", "outside/a~3.cvne"}
        << QStringList {"shared/Empty/a~3.cvne"} << "";
    // Although the action is a move, a file from outside the model's roots is copied and the
    // original stays where it was. The same goes for the outside folder below, of which the
    // session files are taken and "readme" is not.
    QTest::newRow("outside file is copied")
        << QStringList {"outside/ext.cvne"} << "user" << move
        << QStringList {"user/ext.cvne", "outside/ext.cvne"} << QStringList {} << "";
    QTest::newRow("other files are refused")
        << QStringList {"outside/notes.txt"} << "user" << move << QStringList {"outside/notes.txt"}
        << QStringList {"user/.cvne", "user/notes.txt"} << "dropNotSessionError";
    QTest::newRow("outside folder is copied")
        << QStringList {"outside/Pack"} << "user" << move
        << QStringList {"user/Pack/p.cvne", "outside/Pack/p.cvne", "outside/Pack/readme"}
        << QStringList {"user/Pack/readme"} << "";
    QTest::newRow("move a folder") << QStringList {"user/Lab"} << "shared" << move
                                   << QStringList {"shared/Lab/cmd.cvne", "shared/Lab/Deep/xq.cvne",
                                          "shared/Lab/Empty"}
                                   << QStringList {"user/Lab"} << "";
    QTest::newRow("folder into its own sub-folder")
        << QStringList {"user/Lab"} << "user/Lab/Deep" << move << QStringList {"user/Lab/cmd.cvne"}
        << QStringList {"user/Lab/Deep/Lab"} << "dropSameDirError";
    // The folder is already where it is dropped, so nothing happens and no error is signalled, in
    // contrast to the drop into its own sub-folder.
    QTest::newRow("folder onto its own parent")
        << QStringList {"user/Lab"} << "user" << move << QStringList {"user/Lab/cmd.cvne"}
        << QStringList {} << "";
    // drops() creates user/Lab/Empty, so the name is taken. Files get a new number in such a case,
    // whereas a folder is refused and stays at its source.
    QTest::newRow("folder name taken") << QStringList {"shared/Empty"} << "user/Lab" << move
                                       << QStringList {"shared/Empty"} << QStringList {}
                                       << "dropDirExistsError";
    // The session file moves, but other.txt is left behind, so the source folder isn't empty and
    // can't be removed. The drop is therefore half done and reports dropRmDirError.
    QTest::newRow("folder holding another kind of file")
        << QStringList {"user/Odd"} << "shared" << move
        << QStringList {"shared/Odd/o.cvne", "user/Odd/other.txt"}
        << QStringList {"user/Odd/o.cvne"} << "dropRmDirError";
}

void tst_SessionModel::drops()
{
    QFETCH(QStringList, sources);
    QFETCH(QString, target);
    QFETCH(int, action);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);
    QFETCH(QString, signal);

    // These files have to be on disk before makeModel() scans the roots. "outside" lies beside the
    // roots, so its entries are unknown to the model.
    writeSession(path("outside/a~3.cvne"), "ssh", "A3", ssh("h", "u"));
    writeSession(path("outside/ext.cvne"), "ssh", "Ext", ssh("h", "u"));
    writeSession(path("outside/Pack/p.cvne"), "ssh", "P", ssh("h", "u"));
    writeFile(path("outside/Pack/readme"), "not a connection");
    writeFile(path("outside/notes.txt"), "notes");
    writeSession(path("shared/Empty/a.cvne"), "ssh", "A", ssh("h", "u"));
    writeSession(path("shared/Empty/a~1.cvne"), "ssh", "A1", ssh("h", "u"));
    QVERIFY(QDir().mkpath(path("user/Lab/Empty")));
    writeFile(path("user/Odd/other.txt"), "x");
    writeSession(path("user/Odd/o.cvne"), "ssh", "O", ssh("h", "u"));

    auto model = makeModel(0);
    QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    const QStringList signalNames {"dropError", "dropDirExistsError", "dropMkDirError",
        "dropRmDirError", "dropSameDirError", "dropNotSessionError"};
    QList<std::shared_ptr<QSignalSpy>> spies;
    for (const QString &name : signalNames) {
        // Builds the signature from the name, as dropError carries a file error and a string and
        // the others just a string, and takes it from the meta object in its normalised form.
        const QByteArray sig = model->metaObject()
                                   ->method(model->metaObject()->indexOfSignal(
                                       QMetaObject::normalizedSignature(
                                           (name + (name == "dropError" ? "(QFile::FileError,QString)"
                                                                        : "(QString)"))
                                               .toLatin1())))
                                   .methodSignature();
        // The leading "2" is what the SIGNAL() macro puts before a signature, giving for example
        // "2dropSameDirError(QString)". QSignalSpy can't be copied, so the list holds shared
        // pointers.
        spies.append(std::make_shared<QSignalSpy>(model.get(), ("2" + sig).constData()));
    }

    QMimeData data;
    QList<QUrl> urls;
    for (const QString &s : sources)
        urls.append(QUrl::fromLocalFile(path(s)));
    data.setUrls(urls);
    const QModelIndex targetIndex = at(*model, target);
    QVERIFY(targetIndex.isValid());
    // Row -1 with column 0 means a drop on the item itself, not between rows. The call returns
    // true for refused sources too; a refusal shows in the signals and on disk.
    QVERIFY(model->dropMimeData(&data, Qt::DropAction(action), -1, 0, targetIndex));

    for (const QString &p : present)
        QVERIFY2(QFileInfo::exists(path(p)), qPrintable(p));
    for (const QString &p : absent)
        QVERIFY2(!QFileInfo::exists(path(p)), qPrintable(p));
    // The spies stand in the order of signalNames. The expected signal has to come exactly once
    // and the others not at all, so an additional error fails the row as well.
    for (int i = 0; i < signalNames.size(); ++i)
        QCOMPARE(spies.at(i)->count(), signalNames.at(i) == signal ? 1 : 0);
}

void tst_SessionModel::mimeDataListsNodePaths()
{
    auto model = makeModel(0);
    std::unique_ptr<QMimeData> data(
        model->mimeData({at(*model, "user/alpha.cvne"), QModelIndex(), at(*model, "user/Lab")}));
    // Three indexes went in and two URLs come out: the invalid one is skipped without leaving an
    // empty entry.
    QCOMPARE(data->urls().size(), 2);
    QCOMPARE(data->urls().at(1).toLocalFile(), QFileInfo(path("user/Lab")).absoluteFilePath());
    QCOMPARE(model->mimeTypes(), QStringList {"text/uri-list"});
    // A drop needs column 0, a valid target and URLs in the data; each of the refused calls lacks
    // one of these. Qt::IgnoreAction is accepted with true.
    QVERIFY(!model->dropMimeData(&*data, Qt::MoveAction, -1, 1, at(*model, "shared")));
    QVERIFY(!model->dropMimeData(&*data, Qt::MoveAction, -1, 0, QModelIndex()));
    QVERIFY(model->dropMimeData(&*data, Qt::IgnoreAction, -1, 0, at(*model, "shared")));
    QMimeData none;
    QVERIFY(!model->dropMimeData(&none, Qt::MoveAction, -1, 0, at(*model, "shared")));
}

// A scan after changes on disk, brought into the shown model in place, gives what a
// fresh model shows; nodes of what did not change stay (with whoever holds them), and
// every row that moves, goes or comes is announced as such (the tester checks), never
// by a reset.
void tst_SessionModel::mergeMatchesFreshModel_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("nothing") << "";
    QTest::newRow("file added") << "add";
    QTest::newRow("file removed") << "remove";
    QTest::newRow("file rewritten") << "rewrite";
    QTest::newRow("folder added") << "folder";
    QTest::newRow("folder removed") << "rmdir";
    QTest::newRow("connection changed in memory") << "memory";
    QTest::newRow("folder made here") << "made";
    QTest::newRow("all at once") << "add remove rewrite folder rmdir memory made";
}

void tst_SessionModel::mergeMatchesFreshModel()
{
    QFETCH(QString, change);
    const QStringList changes = change.split(' ', Qt::SkipEmptyParts);
    auto model = makeModel(0);
    QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Held as open editors hold them.
    const RefPtr<SessionNode> lab(model->nodeOfIndex(at(*model, "user/Lab")));
    const RefPtr<SessionNode> alpha(model->nodeOfIndex(at(*model, "user/alpha.cvne")));
    const RefPtr<SessionNode> tel(model->nodeOfIndex(at(*model, "user/Lab/telnet.cvne")));
    const RefPtr<SessionNode> rx(model->nodeOfIndex(at(*model, "shared/rexec.cvne")));

    if (changes.contains("add"))
        writeSession(path("user/Lab/Deep/new.cvne"), "ssh", "New", ssh("h", "u"));
    if (changes.contains("remove"))
        QVERIFY(QFile::remove(path("user/Lab/cmd.cvne")));
    if (changes.contains("rewrite")) {
        RefPtr<Session> s = Session::create();
        QVERIFY(s->load(path("user/alpha.cvne")));
        s->name() = "Alpha renamed";
        QVERIFY(s->save(path("user/alpha.cvne")));
    }
    if (changes.contains("folder"))
        writeSession(path("shared/Fresh/t.cvne"), "telnet", "T", telnet("h", "u"));
    if (changes.contains("rmdir"))
        QVERIFY(QDir(path("user/Lab/Deep")).removeRecursively());
    // Only the held session changes, not its file. The scan therefore differs from the node, and
    // the merge has to bring back the state on disk with another node.
    if (changes.contains("memory"))
        tel->session()->name() = "Not saved";
    if (changes.contains("made")) {
        // Made here after the scan: flags of a new folder, and at the end of the rows.
        model->insertNode(at(*model, "user"), DirNode::create("Made", SessionNode::NewFolderMenuFlags));
        // The folder also has to exist on disk, or the scan would not contain it. After the merge
        // its flags and row must be those of a scanned folder, since dump() compares both.
        QVERIFY(QDir().mkpath(path("user/Made")));
    }

    QSignalSpy reset(model.get(), &QAbstractItemModel::modelAboutToBeReset);
    QList<RefPtr<SessionNode>> scanned = SessionModel::scanRoots(roots());
    QList<RefPtr<SessionNode>> leftovers;
    bool removed = false;
    // The merge empties the scanned list: nodes it needs go into the model, and those it does not
    // take are handed over in leftovers. The last argument reports whether nodes left the shown
    // tree.
    QVERIFY(model->mergeTree(roots(), scanned, &leftovers, &removed));
    QVERIFY(scanned.isEmpty());
    QCOMPARE(reset.count(), 0);

    const SessionModel fresh(roots());
    QCOMPARE(dump(*model), dump(fresh));

    // A folder keeps its node even when its contents changed, so Lab stays in each row. Sessions
    // keep theirs as long as node and file agree, which fails for alpha after "rewrite" and for
    // telnet after "memory".
    QCOMPARE(model->nodeOfIndex(at(*model, "user/Lab")), lab.get());
    QCOMPARE(model->nodeOfIndex(at(*model, "shared/rexec.cvne")), rx.get());
    QCOMPARE(model->nodeOfIndex(at(*model, "user/alpha.cvne")) == alpha.get(),
        !changes.contains("rewrite"));
    QCOMPARE(model->nodeOfIndex(at(*model, "user/Lab/telnet.cvne")) == tel.get(),
        !changes.contains("memory"));
    // A replaced session counts as a removal, because its old node leaves the tree. Additions
    // alone, including the folder made in the model, leave the flag false.
    QCOMPARE(removed,
        changes.contains("remove") || changes.contains("rewrite") || changes.contains("rmdir")
            || changes.contains("memory"));

    // What the model did not take is not in it.
    QSet<const SessionNode *> shown;
    collectNodes(*model, &shown);
    for (const RefPtr<SessionNode> &node : std::as_const(leftovers))
        QVERIFY(!shown.contains(node.get()));
}

// A changed folder list comes into the shown model in place too: roots that stay keep
// their nodes and move where the list puts them, the others go and the new ones come.
void tst_SessionModel::mergeFollowsOtherRoots_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("root removed") << "remove";
    QTest::newRow("root added") << "add";
    QTest::newRow("root's folder changed") << "path";
    QTest::newRow("roots in another order") << "order";
    QTest::newRow("same root twice") << "twice";
}

void tst_SessionModel::mergeFollowsOtherRoots()
{
    QFETCH(QString, change);
    auto model = makeModel(0);
    QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    const RefPtr<SessionNode> user(model->nodeOfIndex(at(*model, "user")));
    const RefPtr<SessionNode> lab(model->nodeOfIndex(at(*model, "user/Lab")));
    const RefPtr<SessionNode> shared(model->nodeOfIndex(at(*model, "shared")));
    const SessionDirectory more(path("more"), "More", true);
    // Written for each row, but it matters just where the list names "more": in "add" and "path".
    writeSession(path("more/m.cvne"), "ssh", "M", ssh("h", "u"));

    // The starting list is user, shared, gone. "remove" drops gone, "order" gives user, gone,
    // shared, and "twice" gives user, shared, shared, gone. In "path" the second root keeps its
    // name "Shared" but points to another folder.
    QList<SessionDirectory> other = roots();
    if (change == "remove")
        other.removeLast();
    else if (change == "add")
        other.append(more);
    else if (change == "path")
        other[1] = SessionDirectory(path("more"), "Shared", true);
    else if (change == "order")
        other.move(2, 1);
    else if (change == "twice")
        other.insert(2, other.at(1));

    QSignalSpy reset(model.get(), &QAbstractItemModel::modelAboutToBeReset);
    QList<RefPtr<SessionNode>> scanned = SessionModel::scanRoots(other);
    QList<RefPtr<SessionNode>> leftovers;
    bool removed = false;
    QVERIFY(model->mergeTree(other, scanned, &leftovers, &removed));
    QVERIFY(scanned.isEmpty());
    QCOMPARE(reset.count(), 0);
    QCOMPARE(model->roots(), other);
    const SessionModel fresh(other);
    QCOMPARE(dump(*model), dump(fresh));
    // Moving a root or listing it twice takes no node out. Changing a root's folder does, as the
    // entries of the old folder go, even though the name stays the same.
    QCOMPARE(removed, change == "remove" || change == "path");

    // "user" comes first in each of the changed lists, so its node has to be in row 0 still. In
    // "path" no root covers the "shared" folder any more, so that lookup is left out.
    QCOMPARE(model->nodeOfIndex(model->index(0, 0)), user.get());
    QCOMPARE(model->nodeOfIndex(at(*model, "user/Lab")), lab.get());
    if (change != "path")
        QCOMPARE(model->nodeOfIndex(at(*model, "shared")), shared.get());
    QSet<const SessionNode *> shown;
    collectNodes(*model, &shown);
    for (const RefPtr<SessionNode> &node : std::as_const(leftovers))
        QVERIFY(!shown.contains(node.get()));
}

// Creates the application object before running the tests, which the icons and pixmaps compared
// here need. The moc output is included below because the Q_OBJECT class is defined in this source
// file and not in a header.
QTEST_MAIN(tst_SessionModel)
#include "tst_sessionmodel.moc"
