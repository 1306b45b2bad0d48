/*
 * Serves folders of connection files as a tree for Qt item views, with one column in mode 0 and
 * three, with check boxes, in mode 1. Model indexes carry raw SessionNode pointers while the root
 * list owns the nodes, so rows must change between the matching begin and end calls. While the
 * tree is loaded, m_roots and m_rootNodes run in parallel, row for row. A new scan is merged into
 * the live tree by mergeTree and mergeFolder, which keep the nodes that still match the disk.
 * Drops enter through dropMimeData, which copies or moves files and folders on disk.
 */
#include "sessionmodel.h"

#include "foldericon.h"
#include "settingsaccess.h"

#include "common/exceptions.h"
#include "common/productconstants.h"
#include "vellicor/model/commandsessionsettings.h"
#include "vellicor/model/dirnode.h"
#include "vellicor/model/rexecsessionsettings.h"
#include "vellicor/model/rloginsessionsettings.h"
#include "vellicor/model/rshsessionsettings.h"
#include "vellicor/model/session.h"
#include "vellicor/model/sessionpaths.h"
#include "vellicor/model/sshsessionsettings.h"
#include "vellicor/model/telnetsessionsettings.h"
#include "vellicor/model/tesselsessionsettings.h"
#include "vellicor/model/xdmcpsessionsettings.h"

#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QMimeData>
#include <QScopeGuard>
#include <QQueue>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <limits>
#include <vector>

namespace
{

// Compares the exact stored type, without QVariant's conversions, so that value<T>() afterwards
// yields what was stored. An empty QVariant matches no settings type.
template <typename T> bool holds(const QVariant &value)
{
    return value.metaType() == QMetaType::fromType<T>();
}

QString cvne()
{
    return QString::fromLatin1(ProductConstants::SessionFileExtension);
}

QString nativeClean(const QString &path)
{
    return QDir::toNativeSeparators(QDir::cleanPath(path));
}

// QFileInfo's own equality calls any two missing entries equal (their canonical
// paths are both empty); compare canonical paths only when both exist.
bool sameEntry(const QFileInfo &a, const QFileInfo &b)
{
    const QString ca = a.canonicalFilePath();
    const QString cb = b.canonicalFilePath();
    if (!ca.isEmpty() && !cb.isEmpty())
        return ca == cb;
    // Reached when at least one of the two is missing: then only the spelling counts, once dots
    // and doubled slashes are tidied.
    return QDir::cleanPath(a.absoluteFilePath()) == QDir::cleanPath(b.absoluteFilePath());
}

QIcon resourceIcon(const char *name)
{
    return QIcon(QStringLiteral(":/images/Resources/") + QLatin1String(name));
}

} // namespace

// scanRoots runs as an argument of the delegated constructor, before any member exists, so it must
// not use the object. The other constructor takes nodes scanned beforehand, which must match the
// roots in number and order.
SessionModel::SessionModel(const QList<SessionDirectory> &roots, QObject *parent)
    : SessionModel(roots, scanRoots(roots), parent)
{
}

SessionModel::SessionModel(const QList<SessionDirectory> &roots,
    const QList<RefPtr<SessionNode>> &rootNodes, QObject *parent)
    : QAbstractItemModel(parent)
    , m_roots(roots)
    , m_rootNodes(rootNodes)
{
}

SessionModel::~SessionModel() = default;

void SessionModel::prepareIcons(const QSize &size)
{
    FolderIcon::icon().pixmap(size);
}

// Gives one folder node per root in the order of roots. That order lets m_roots and m_rootNodes
// share row numbers and lets mergeTree pair a scan with its roots by position.
QList<RefPtr<SessionNode>> SessionModel::scanRoots(const QList<SessionDirectory> &roots)
{
    QList<RefPtr<SessionNode>> nodes;
    for (const SessionDirectory &root : roots) {
        const QString path = resolveApplicationPath(root.path());
        const int flags = root.isConfigured() ? SessionNode::ConfiguredRootMenuFlags
                                              : SessionNode::UserRootMenuFlags;
        RefPtr<SessionNode> node;
        try {
            node = DirNode::fromPath(path, root.name(), true, flags);
        } catch (const ArgumentException &) {
            // A missing folder is still shown, empty.
            node = DirNode::create(path, flags, root.name());
        }
        nodes.append(node);
    }
    return nodes;
}

// Answers false before it has touched the tree or the scan, so the caller still has both whole. On
// success scanned is emptied: nodes that became rows belong to the model, the rest go to
// leftovers, and removed tells whether a row was taken out. Example: rows A, B, C and a scan of C,
// D, A first drop B, then move C up to row 0, insert D at row 1 and find A in place at row 2.
bool SessionModel::mergeTree(const QList<SessionDirectory> &roots,
    QList<RefPtr<SessionNode>> &scanned, QList<RefPtr<SessionNode>> *leftovers, bool *removed)
{
    *removed = false;
    // m_busy is raised while dropMimeData runs; a merge from a nested event loop would then change
    // rows in the middle of the drop.
    if (m_busy > 0 || scanned.size() != roots.size())
        return false;
    // Checked for the whole scan up front, because the static casts to DirNode further down rely
    // on it and a refusal must come before the first change.
    for (const RefPtr<SessionNode> &node : std::as_const(scanned)) {
        if (!dynamic_cast<DirNode *>(node.get()))
            return false;
    }

    // A root stays where the same entry still reads the same folder (a changed
    // environment variable may move it); the others go, and the new ones come.
    const int count = int(m_roots.size());
    std::vector<bool> kept(count, false);
    QList<SessionNode *> stays(roots.size(), nullptr);
    for (int i = 0; i < roots.size(); ++i) {
        for (int j = 0; j < count; ++j) {
            // The kept test lets an old root be claimed once only, so a folder listed twice needs
            // two old rows or gets a new one.
            if (!kept[j] && m_roots.at(j) == roots.at(i)
                && dynamic_cast<DirNode *>(m_rootNodes.at(j).get())
                && m_rootNodes.at(j)->name() == scanned.at(i)->name()) {
                kept[j] = true;
                stays[i] = m_rootNodes.at(j).get();
                break;
            }
        }
    }
    // Last first, so that removing row j leaves the lower rows and their kept flags in step.
    for (int j = count - 1; j >= 0; --j) {
        if (kept[j])
            continue;
        beginRemoveRows(QModelIndex(), j, j);
        m_roots.removeAt(j);
        m_rootNodes.removeAt(j);
        endRemoveRows();
        *removed = true;
    }
    for (int i = 0; i < roots.size(); ++i) {
        if (!stays[i]) {
            beginInsertRows(QModelIndex(), i, i);
            m_roots.insert(i, roots.at(i));
            // The exchange leaves a null in scanned[i]: the node is a row now and must not land in
            // leftovers below.
            m_rootNodes.insert(i, std::exchange(scanned[i], {}));
            endInsertRows();
            continue;
        }
        const int from = int(std::find_if(m_rootNodes.cbegin(), m_rootNodes.cend(),
                                  [&](const RefPtr<SessionNode> &node) {
                                      return node.get() == stays[i];
                                  })
            - m_rootNodes.cbegin());
        // Always a move up: the rows above i are in place already.
        if (from != i && beginMoveRows(QModelIndex(), from, from, QModelIndex(), i)) {
            m_roots.move(from, i);
            m_rootNodes.move(from, i);
            endMoveRows();
        }
    }
    // Equal entries may still differ in whether they are configured.
    m_roots = roots;
    // Contents are merged only after the roots have reached their final rows, since the index
    // handed down is made from the row number.
    for (int i = 0; i < roots.size(); ++i) {
        if (stays[i]) {
            mergeFolder(static_cast<DirNode *>(stays[i]), static_cast<DirNode *>(scanned.at(i).get()),
                index(i, 0), leftovers, removed);
        }
    }
    for (RefPtr<SessionNode> &node : scanned) {
        if (node)
            leftovers->append(std::move(node));
    }
    scanned.clear();
    return true;
}

// Turns the children of mine into what fresh holds while the views stay attached. It chooses for
// each scanned name between the old node and the new one, removes the rows that were not chosen,
// brings the rest into the scan's order and then descends into the folders that stayed. fresh ends
// up without children, and index must be the index of mine.
void SessionModel::mergeFolder(DirNode *mine, DirNode *fresh, const QModelIndex &index,
    QList<RefPtr<SessionNode>> *leftovers, bool *removed)
{
    if (mine->title() != fresh->title()) {
        mine->setTitle(fresh->title());
        emit dataChanged(index, index.siblingAtColumn(columnCount() - 1));
    }
    mine->setMenuFlags(fresh->menuFlags());

    // What the folder holds now, in the scan's order: its own nodes where they still
    // stand for what is on disk, the fresh ones elsewhere.
    const QList<RefPtr<SessionNode>> freshChildren = fresh->takeChildren();
    const int count = mine->childCount();
    // Rows by name, folders and files apart; of two alike the first counts.
    QHash<QString, int> rows[2];
    rows[0].reserve(count);
    rows[1].reserve(count);
    const auto rowsOf = [&rows](const SessionNode *node) -> QHash<QString, int> & {
        return rows[node->type() == SessionNode::FolderType ? 0 : 1];
    };
    // Backwards because insert overwrites: for two rows of one name the lower number is written
    // last and stays.
    for (int i = count - 1; i >= 0; --i) {
        const RefPtr<SessionNode> child = mine->child(i);
        rowsOf(child.get()).insert(child->name(), i);
    }
    std::vector<bool> kept(count, false);
    QList<RefPtr<SessionNode>> wanted;
    wanted.reserve(freshChildren.size());
    // The pairs of folders to merge further down.
    QList<std::pair<SessionNode *, DirNode *>> folders;
    for (const RefPtr<SessionNode> &node : freshChildren) {
        const int at = rowsOf(node.get()).value(node->name(), -1);
        // -1 means that the name is new here. A row already kept was claimed by an earlier scanned
        // node, so a second node of that name comes in as a new row.
        if (at >= 0 && !kept[at]) {
            const RefPtr<SessionNode> own = mine->child(at);
            bool same = true;
            // Folders are paired by name alone and their contents compared later. A file keeps its
            // node, and with it the views' indexes, only if its session reads the same; otherwise
            // the old row goes and the fresh node replaces it.
            if (node->type() == SessionNode::FolderType)
                folders.append({own.get(), static_cast<DirNode *>(node.get())});
            else
                same = own->session()->readsAs(*node->session());
            if (same) {
                kept[at] = true;
                wanted.append(own);
                // This reference also keeps a fresh folder alive for the last loop, as folders
                // holds plain pointers only.
                leftovers->append(node);
                continue;
            }
        }
        wanted.append(node);
    }

    // Rows that go, last first, a run at a time.
    for (int last = count - 1; last >= 0;) {
        if (kept[last]) {
            --last;
            continue;
        }
        int first = last;
        while (first > 0 && !kept[first - 1])
            --first;
        beginRemoveRows(index, first, last);
        for (int i = last; i >= first; --i)
            mine->takeChild(i);
        endRemoveRows();
        *removed = true;
        last = first - 1;
    }

    // Then the scan's order: kept rows moved where they belong (rare: a folder made
    // here lands at the end), fresh rows inserted a run at a time.
    for (int i = 0; i < wanted.size(); ++i) {
        const RefPtr<SessionNode> &node = wanted.at(i);
        if (i < mine->childCount() && mine->child(i) == node)
            continue;
        if (node->parent().get() == mine) {
            const int from = mine->indexOf(node);
            // Always a move up: the rows above i are in place already.
            if (beginMoveRows(index, from, from, index, i)) {
                mine->moveChild(from, i);
                endMoveRows();
            }
            continue;
        }
        int last = i;
        while (last + 1 < wanted.size() && !wanted.at(last + 1)->parent())
            ++last;
        beginInsertRows(index, i, last);
        for (int j = i; j <= last; ++j)
            mine->insertChild(j, wanted.at(j));
        endInsertRows();
        i = last;
    }

    // Descends last, when the rows of this folder are final, so the index computed for a subfolder
    // stays right during its merge. keep holds the subfolder through the signals of that merge,
    // and the parent test passes over one that no longer belongs to mine.
    for (const auto &[own, node] : std::as_const(folders)) {
        const RefPtr<SessionNode> keep(own);
        if (own->parent().get() == mine)
            mergeFolder(static_cast<DirNode *>(own), node, indexOfNode(own), leftovers, removed);
    }
}

// Lets go of the nodes inside a reset, because the views' indexes point to them and have to become
// invalid together with them. Refused while a drop is running.
void SessionModel::releaseTree()
{
    if (m_busy > 0)
        return;
    beginResetModel();
    m_rootNodes.clear();
    endResetModel();
}

// The tree itself stays as it is. The reset makes attached views ask again for columns, flags and
// data, and invalidates the indexes they hold.
void SessionModel::updateModel()
{
    beginResetModel();
    endResetModel();
}

// The model test guards the cast: the internal pointer of another model's index need not be a
// SessionNode. The result is borrowed and lasts only as long as something holds the node, so keep
// a RefPtr across a removal.
SessionNode *SessionModel::nodeOfIndex(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != this)
        return nullptr;
    return static_cast<SessionNode *>(index.internalPointer());
}

QString SessionModel::pathOfIndex(const QModelIndex &index) const
{
    const SessionNode *node = nodeOfIndex(index);
    return node ? node->path() : QString();
}

// Works out the row from the node's present place among its siblings or the roots, so the index is
// right even after rows moved. A node found in neither place gives an invalid index.
QModelIndex SessionModel::createNodeIndex(SessionNode *node, int column) const
{
    if (!node)
        return {};
    const RefPtr<SessionNode> parentNode = node->parent();
    int row = -1;
    if (parentNode) {
        row = parentNode->indexOf(RefPtr<SessionNode>(node));
    } else {
        for (int i = 0; i < m_rootNodes.size(); ++i) {
            if (m_rootNodes.at(i).get() == node) {
                row = i;
                break;
            }
        }
    }
    if (row < 0)
        return {};
    return createIndex(row, column, node);
}

QModelIndex SessionModel::indexOfNode(const SessionNode *node) const
{
    return createNodeIndex(const_cast<SessionNode *>(node), 0);
}

// Children hang under column 0 only, a rule that rowCount shares. A row past the end and a node
// that refuses to have children both end in an invalid index instead of an exception reaching Qt.
QModelIndex SessionModel::index(int row, int column, const QModelIndex &parent) const
{
    if (row < 0 || column < 0 || column >= columnCount(parent))
        return {};
    if (!parent.isValid()) {
        if (row >= m_rootNodes.size())
            return {};
        return createIndex(row, column, m_rootNodes.at(row).get());
    }
    if (parent.column() > 0)
        return {};
    SessionNode *node = nodeOfIndex(parent);
    try {
        if (!node || row >= node->childCount())
            return {};
        return createIndex(row, column, node->child(row).get());
    } catch (const InvalidOperationException &) {
        return {};
    } catch (const ArgumentException &) {
        return {};
    }
}

QModelIndex SessionModel::parent(const QModelIndex &child) const
{
    const SessionNode *node = nodeOfIndex(child);
    if (!node)
        return {};
    // Qt's contract: the parent is always in column 0.
    return createNodeIndex(node->parent().get(), 0);
}

int SessionModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return int(m_rootNodes.size());
    if (parent.column() > 0)
        return 0;
    const SessionNode *node = nodeOfIndex(parent);
    try {
        return node ? node->childCount() : 0;
    } catch (const InvalidOperationException &) {
        return 0;
    }
}

// A mode other than 0 and 1 has no columns, which also makes index() answer invalid for every
// position.
int SessionModel::columnCount(const QModelIndex &) const
{
    switch (m_mode) {
    case 0:
        return 1;
    case 1:
        return 3;
    default:
        return 0;
    }
}

// session stays null for a folder, so each use of it below stands behind an isFile test; a new
// role has to do the same.
QVariant SessionModel::data(const QModelIndex &index, int role) const
{
    const SessionNode *node = nodeOfIndex(index);
    if (!node)
        return {};
    const bool isFile = node->type() == SessionNode::FileType;
    const RefPtr<Session> session = isFile ? node->session() : RefPtr<Session>();

    switch (role) {
    case Qt::DisplayRole:
        if (m_mode == 0)
            return node->title();
        if (m_mode != 1)
            return {};
        if (index.column() == 0)
            return node->title();
        if (!isFile)
            return {};
        {
            const QString notStored = tr("<Not Stored>");
            // A false answer and an empty text both show as not stored. The password column tells
            // only whether there is a password; its text is given out under PasswordRole.
            QString text;
            if (index.column() == 1)
                return settingsLogin(session->settings(), &text) && !text.isEmpty() ? text : notStored;
            if (index.column() == 2)
                return settingsPassword(session->settings(), &text) && !text.isEmpty()
                    ? tr("<Stored>")
                    : notStored;
            return notStored;
        }
    case Qt::DecorationRole:
        if (index.column() != 0)
            return {};
        return decoration(node);
    case Qt::ToolTipRole:
        return toolTip(node);
    case Qt::WhatsThisRole:
        return m_whatsThis;
    case Qt::CheckStateRole:
        if (m_mode == 1 && index.column() == 0)
            return node->checkState();
        return {};
    case UuidRole:
        return isFile ? session->uuid().toString() : QUuid().toString();
    case TypeRole:
        return node->type();
    case ModuleRole:
        if (!isFile)
            return {};
        return session->module();
    case LoginRole: {
        QString login;
        if (isFile && settingsLogin(session->settings(), &login))
            return login;
        return {};
    }
    case PasswordRole: {
        QString password;
        if (isFile && settingsPassword(session->settings(), &password))
            return password;
        return {};
    }
    default:
        return {};
    }
}

// An empty result means no icon. That happens for an unknown module, an unknown XDMCP mode, and a
// tessel or xdmcp module whose settings are of another type, since the type is tested along with
// the name.
QVariant SessionModel::decoration(const SessionNode *node) const
{
    if (node->type() != SessionNode::FileType)
        return FolderIcon::icon();
    const RefPtr<Session> session = node->session();
    const QString &module = session->module();
    static const char *const plain[][2] = {
        {"command", "command16.png"},
        {"rexec", "rexec16.png"},
        {"rlogin", "rlogin16.png"},
        {"rsh", "rsh16.png"},
        {"ssh", "ssh16.png"},
        {"telnet", "telnet16.png"},
    };
    for (const auto &entry : plain) {
        if (module == QLatin1String(entry[0]))
            return resourceIcon(entry[1]);
    }
    const QVariant &settings = session->settings();
    if (module == QLatin1String("tessel") && holds<TesselSessionSettings>(settings))
        return resourceIcon("tessel16.png");
    if (module == QLatin1String("xdmcp") && holds<XdmcpSessionSettings>(settings)) {
        switch (settings.value<XdmcpSessionSettings>().mode()) {
        case 0:
            return resourceIcon("xdmcp_broadcast16.png");
        case 1:
            return resourceIcon("xdmcp_query_direct16.png");
        case 2:
            return resourceIcon("xdmcp_indirect16.png");
        default:
            return {};
        }
    }
    return {};
}

// The layout follows the type of the settings, not the module name. Connection values go in
// through one arg call with several strings, which fills the places in a single pass, so a command
// containing %2 is shown as it is. An exception gives an empty variant, and unknown settings give
// an empty text.
QVariant SessionModel::toolTip(const SessionNode *node) const
{
    try {
        if (node->type() != SessionNode::FileType)
            return tr("Name: %1\nLocation: %2\n").arg(node->title(), node->path());
        const RefPtr<Session> session = node->session();
        const QString &name = session->name();
        const QVariant &s = session->settings();
        const QString tokens = tr("\nLogin Tokens: %1\nPassword Tokens: %2\nPrompt Tokens: %3");
        const QString hostText = tr("Name: %1\nType: %2\nHost: %3\nLogin: %4\nCommand: %5");
        const QString portText = tr("Name: %1\nType: %2\nHost: %3\nPort: %4\nLogin: %5\nCommand: %6");

        if (holds<CommandSessionSettings>(s)) {
            const auto v = s.value<CommandSessionSettings>();
            return tr("Name: %1\nType: %2\nTarget: %3\nStart In: %4\n")
                .arg(name, QStringLiteral("command"), v.target(), v.startIn());
        }
        if (holds<RexecSessionSettings>(s)) {
            const auto v = s.value<RexecSessionSettings>();
            return hostText.arg(name, QStringLiteral("rexec"), v.host(), v.login(), v.command());
        }
        if (holds<RshSessionSettings>(s)) {
            const auto v = s.value<RshSessionSettings>();
            return hostText.arg(name, QStringLiteral("rsh"), v.host(), v.login(), v.command());
        }
        if (holds<RLoginSessionSettings>(s)) {
            const auto v = s.value<RLoginSessionSettings>();
            // The token text is filled on its own and appended afterwards, because its %1 to %3
            // would otherwise mix with the places of hostText.
            return hostText.arg(name, QStringLiteral("rlogin"), v.host(), v.login(), v.command())
                + tokens.arg(v.loginTokens(), v.passwordTokens(), v.promptTokens());
        }
        if (holds<SshSessionSettings>(s)) {
            const auto v = s.value<SshSessionSettings>();
            QString text = portText.arg(name, QStringLiteral("SSH"), v.host(),
                QString::number(v.port()), v.login(), v.command());
            if (!v.authKeyFilename().isEmpty())
                text += tr("\nKey: %1").arg(v.authKeyFilename());
            return text;
        }
        if (holds<TelnetSessionSettings>(s)) {
            const auto v = s.value<TelnetSessionSettings>();
            return portText.arg(name, QStringLiteral("telnet"), v.host(), QString::number(v.port()),
                       v.login(), v.command())
                + tokens.arg(v.loginTokens(), v.passwordTokens(), v.promptTokens());
        }
        if (holds<TesselSessionSettings>(s)) {
            const auto v = s.value<TesselSessionSettings>();
            return tr("Name: %1\nType: %2\nHost: %3\nPort: %4\nLogin: %5")
                .arg(name, QStringLiteral("TESSEL"), v.host(), QString::number(v.port()),
                    v.login());
        }
        if (holds<XdmcpSessionSettings>(s)) {
            const auto v = s.value<XdmcpSessionSettings>();
            QString text = tr("Name: %1\nType: %2\n").arg(name, QStringLiteral("XDMCP"));
            const QStringList hosts = v.hosts();
            switch (v.mode()) {
            case 0:
                text += tr("Mode: %1").arg(tr("Broadcast"));
                break;
            case 1:
                text += tr("Mode: %1").arg(tr("Query"));
                if (!hosts.isEmpty())
                    text += tr("\nHost: %1").arg(hosts.join(QLatin1Char(';')));
                break;
            case 2:
                text += tr("Mode: %1").arg(tr("Indirect"));
                if (!hosts.isEmpty())
                    text += tr("\nHost: %1").arg(hosts.first());
                break;
            default:
                break;
            }
            return text + tr("\nMonitor: %1").arg(v.monitor());
        }
        return QString();
    } catch (...) {
        return {};
    }
}

// Roots can be selected and dropped on, but neither renamed nor dragged. Files accept drops too,
// because dropMimeData passes those on to the folder around them. Mode 1 offers check boxes in
// column 0 and no dragging, dropping or renaming.
Qt::ItemFlags SessionModel::flags(const QModelIndex &index) const
{
    const SessionNode *node = nodeOfIndex(index);
    // Nothing is dropped beside the roots; Qt's contract wants no other flag here.
    if (!node)
        return Qt::NoItemFlags;
    const bool isRoot = !node->parent();
    if (m_mode == 0) {
        if (isRoot)
            return Qt::ItemIsSelectable | Qt::ItemIsDropEnabled | Qt::ItemIsEnabled;
        return Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsDragEnabled
            | Qt::ItemIsDropEnabled | Qt::ItemIsEnabled;
    }
    if (m_mode == 1) {
        if (index.column() == 0)
            return Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled;
        return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    }
    return Qt::ItemIsEnabled;
}

// checkState() hands out a reference, so the assignment writes into the node itself. Returning
// early on an equal state spares the views a signal for each untouched row.
void SessionModel::setCheckState(SessionNode *node, int state)
{
    if (node->checkState() == state)
        return;
    node->checkState() = state;
    const QModelIndex index = indexOfNode(node);
    emit dataChanged(index, index, {Qt::CheckStateRole});
}

// Sorts what lies below node into byState[0] to byState[2] by check state, folders included but
// node itself left out. The limit drops by one per level, so a walk started with a negative limit
// never meets 0 and goes down to the last level.
void SessionModel::collectDescendants(
    const SessionNode *node, QList<SessionNode *> *byState, int depthLimit) const
{
    if (node->type() != SessionNode::FolderType || depthLimit == 0)
        return;
    for (int i = 0; i < node->childCount(); ++i) {
        const RefPtr<SessionNode> child = node->child(i);
        const int state = child->checkState();
        if (state >= 0 && state <= 2)
            byState[state].append(child.get());
        collectDescendants(child.get(), byState, depthLimit - 1);
    }
}

// Takes check states in mode 1 and nothing else. The new state goes down to the contents first,
// then each ancestor is worked out from all that lies below it. Example: a folder with A at 2 and
// B at 0 stands at 1; checking B leaves only 2s below, so the folder becomes 2 and its own parent
// is counted next.
bool SessionModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    SessionNode *node = nodeOfIndex(index);
    if (m_mode != 1 || role != Qt::CheckStateRole || !node)
        return false;
    try {
        const int state = value.toInt();
        node->checkState() = state;
        const QModelIndex first = indexOfNode(node);
        emit dataChanged(first, first, {Qt::CheckStateRole});

        // Down first, so that the ancestors count the folder's new contents.
        if (node->type() == SessionNode::FolderType && state != 1) {
            QList<SessionNode *> byState[3];
            collectDescendants(node, byState);
            for (int from : {0, 1, 2}) {
                if (from == state)
                    continue;
                for (SessionNode *d : std::as_const(byState[from]))
                    setCheckState(d, state);
            }
        }

        // Nearest ancestor first, because the next one up counts this folder's own state among its
        // descendants.
        for (RefPtr<SessionNode> p = node->parent(); p; p = p->parent()) {
            QList<SessionNode *> byState[3];
            collectDescendants(p.get(), byState);
            const bool anyChecked = !byState[2].isEmpty();
            const bool anyUnchecked = !byState[0].isEmpty();
            if (anyChecked && anyUnchecked) {
                setCheckState(p.get(), 1);
            } else if (anyChecked) {
                // Nothing below is unchecked any more, so folders still marked 1 no longer hold a
                // mixture and follow to 2. The last branch does the same towards 0.
                for (SessionNode *h : std::as_const(byState[1]))
                    setCheckState(h, 2);
                setCheckState(p.get(), 2);
            } else {
                for (SessionNode *h : std::as_const(byState[1]))
                    setCheckState(h, 0);
                setCheckState(p.get(), 0);
            }
        }
        return true;
    } catch (...) {
        return false;
    }
}

namespace
{

// What a subtree contains: whether at least one node in it is checked and whether at least one is
// unchecked. Both can be true, and for an empty folder its own state decides.
struct Held {
    bool checked = false;
    bool unchecked = false;
};

// Sets the states below and at node, the deepest first; answers what node and
// everything below it hold, as an ancestor counts them.
Held settleCheckStates(SessionNode *node, const QSet<const SessionNode *> &files)
{
    if (node->type() != SessionNode::FolderType) {
        const bool checked = files.contains(node);
        node->checkState() = checked ? Qt::Checked : Qt::Unchecked;
        return {checked, !checked};
    }
    Held below;
    for (int i = 0; i < node->childCount(); ++i) {
        const Held held = settleCheckStates(node->child(i).get(), files);
        below.checked = below.checked || held.checked;
        below.unchecked = below.unchecked || held.unchecked;
    }
    // An empty folder has found neither, becomes Unchecked and reports that upwards. So a folder
    // with one checked file and one empty subfolder turns out PartiallyChecked, the same answer
    // that setData reaches by counting folders as well as files.
    const int state = below.checked && below.unchecked ? Qt::PartiallyChecked
        : below.checked                                ? Qt::Checked
                                                       : Qt::Unchecked;
    node->checkState() = state;
    return {below.checked || state == Qt::Checked, below.unchecked || state == Qt::Unchecked};
}

} // namespace

// Checks the files in the set, unchecks all others and derives the folders from them. The set is
// compared by pointer, so it must hold nodes of this tree. One reset stands in for a signal per
// node; views lose their selection and expanded folders through it.
void SessionModel::checkExactly(const QSet<const SessionNode *> &files)
{
    beginResetModel();
    for (const RefPtr<SessionNode> &root : std::as_const(m_rootNodes))
        settleCheckStates(root.get(), files);
    endResetModel();
}

QVariant SessionModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (m_mode != 1 || orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case 0:
        return tr("Connection Name");
    case 1:
        return tr("Login");
    case 2:
        return tr("Password");
    default:
        return {};
    }
}

// Changes the tree only; the file or folder on disk is the business of the caller. A node that is
// new to the parent lands in the last row, unless it replaces a file node of the same name.
void SessionModel::insertNode(const QModelIndex &parent, const RefPtr<SessionNode> &node)
{
    SessionNode *parentNode = nodeOfIndex(parent);
    if (!parentNode || !node)
        return;
    // The parent may come in with any column, but rows exist under column 0 only, and the signals
    // have to name that index.
    const QModelIndex parent0 = parent.sibling(parent.row(), 0);
    try {
        const int count = parentNode->childCount();
        if (node->parent().get() == parentNode) {
            // Already there (an edited connection): only tell the views to look again.
            if (count > 0)
                emit dataChanged(index(0, 0, parent0), index(count - 1, 0, parent0));
            return;
        }
        // Otherwise a folder would become its own descendant, and the recursive walks over the
        // tree would not end.
        if (parentNode->hasAncestor(node.get()))
            return;
        // A connection saved from a node that a rebuild replaced (its file changed
        // meanwhile) takes the row of its file back rather than standing beside it.
        auto *folder = dynamic_cast<DirNode *>(parentNode);
        if (folder && !node->parent() && node->type() == SessionNode::FileType
            && !node->name().isEmpty()) {
            for (int row = 0; row < count; ++row) {
                const RefPtr<SessionNode> other = folder->child(row);
                if (other->type() != SessionNode::FileType || other->name() != node->name())
                    continue;
                // Announced as a removal and an insertion, not as changed data: indexes carry the
                // node pointer, so those of the old node have to become invalid before it is let
                // go.
                beginRemoveRows(parent0, row, row);
                folder->takeChild(row);
                endRemoveRows();
                beginInsertRows(parent0, row, row);
                folder->insertChild(row, node);
                endInsertRows();
                return;
            }
        }
        beginInsertRows(parent0, count, count);
        parentNode->appendChild(node);
        endInsertRows();
        emit dataChanged(index(0, 0, parent0), index(parentNode->childCount() - 1, 0, parent0));
    } catch (const InvalidOperationException &) {
    } catch (const ArgumentException &) {
    }
}

// Takes the node out of the tree and leaves the disk alone. Both references are fetched before the
// removal, which may drop the tree's last hold on the node and cuts its link to the parent. A root
// leaves both lists, so that their rows stay in step.
void SessionModel::removeNode(const QModelIndex &index)
{
    SessionNode *node = nodeOfIndex(index);
    if (!node)
        return;
    const RefPtr<SessionNode> keep(node);
    const RefPtr<SessionNode> parentNode = node->parent();
    const int row = index.row();
    beginRemoveRows(this->parent(index), row, row);
    if (parentNode) {
        parentNode->removeChild(keep);
    } else {
        m_roots.removeAt(row);
        m_rootNodes.removeAt(row);
    }
    endRemoveRows();
}

// Compares names only and does not ask the disk. A root's name is its whole path, a child's name a
// single part. Example: for root /c and the path /c/x/a, at starts as /c and from as 3; the part
// up to the next slash is x, so at becomes /c/x, then a is found below it and the search ends at
// depth 2.
SessionNode *SessionModel::nodeSpelledAs(const QString &clean) const
{
    // Down the names of the path from each root it starts with; the shallowest wins,
    // as a search level by level finds it.
    SessionNode *best = nullptr;
    int bestDepth = std::numeric_limits<int>::max();
    for (const RefPtr<SessionNode> &root : m_rootNodes) {
        SessionNode *node = root.get();
        QString at = QDir::cleanPath(node->name());
        int depth = 0;
        while (node && at != clean && depth < bestDepth) {
            // A root such as / ends with the slash itself, so the next name starts right behind
            // it. For other roots the character after at must be a slash, or root /c would accept
            // the path /cd.
            const bool slashEnds = at.endsWith(QLatin1Char('/'));
            const qsizetype from = slashEnds ? at.size() : at.size() + 1;
            if (clean.size() <= from || !clean.startsWith(at)
                || (!slashEnds && clean.at(at.size()) != QLatin1Char('/'))) {
                node = nullptr;
                break;
            }
            qsizetype end = clean.indexOf(QLatin1Char('/'), from);
            if (end < 0)
                end = clean.size();
            const QStringView part = QStringView(clean).mid(from, end - from);
            SessionNode *next = nullptr;
            if (node->type() == SessionNode::FolderType) {
                for (int i = 0; i < node->childCount() && !next; ++i) {
                    SessionNode *child = node->child(i).get();
                    if (child->name() == part)
                        next = child;
                }
            }
            node = next;
            at = clean.left(end);
            ++depth;
        }
        // With roots /c and /c/x the path /c/x is found as the second root at depth 0, not as a
        // child at depth 1. The strict comparison leaves a tie to the earlier root.
        if (node && at == clean && depth < bestDepth) {
            best = node;
            bestDepth = depth;
        }
    }
    return best;
}

// The spelling is tried first because it needs no disk access per node, while the search below
// resolves the path of each node it meets. An empty path or no match gives an invalid index.
QModelIndex SessionModel::indexForPath(const QString &path) const
{
    if (path.isEmpty())
        return {};
    const QFileInfo wanted(path);
    if (SessionNode *node = nodeSpelledAs(QDir::cleanPath(wanted.absoluteFilePath())))
        return indexOfNode(node);
    // Nothing spelled so may still be the same folder through a link. A missing entry
    // equals only its own spelling, looked for already.
    if (!wanted.exists())
        return {};
    QQueue<SessionNode *> queue;
    for (const RefPtr<SessionNode> &root : m_rootNodes)
        queue.enqueue(root.get());
    // Taken from the front and filled at the back, so the search goes level by level and the
    // shallowest match wins here as well.
    while (!queue.isEmpty()) {
        SessionNode *node = queue.dequeue();
        if (sameEntry(QFileInfo(node->path()), wanted))
            return indexOfNode(node);
        if (node->type() == SessionNode::FolderType) {
            for (int i = 0; i < node->childCount(); ++i)
                queue.enqueue(node->child(i).get());
        }
    }
    return {};
}

QModelIndex SessionModel::indexForUuid(const QUuid &uuid) const
{
    // Depth first from the first root, as a recursive match on the Uuid role finds it;
    // folders answer the null Uuid.
    QList<SessionNode *> stack;
    // Pushed in reverse, as takeLast works from the end: the first root, and below it the first
    // child, is then visited first.
    for (auto it = m_rootNodes.crbegin(); it != m_rootNodes.crend(); ++it)
        stack.append(it->get());
    while (!stack.isEmpty()) {
        SessionNode *node = stack.takeLast();
        if (node->type() == SessionNode::FileType) {
            if (node->session()->uuid() == uuid)
                return indexOfNode(node);
            continue;
        }
        if (uuid.isNull())
            return indexOfNode(node);
        for (int i = node->childCount() - 1; i >= 0; --i)
            stack.append(node->child(i).get());
    }
    return {};
}

// Gives one index per Uuid in the order asked for. An unknown Uuid yields an invalid index in its
// place, so the two lists can be paired by position.
QList<QModelIndex> SessionModel::indexesForUuids(const QList<QUuid> &uuids) const
{
    QList<QModelIndex> result;
    result.reserve(uuids.size());
    for (const QUuid &uuid : uuids)
        result.append(indexForUuid(uuid));
    return result;
}

QStringList SessionModel::mimeTypes() const
{
    return {QStringLiteral("text/uri-list")};
}

// Writes one file URL per index. Only mode 0 lets items be dragged, and it has a single column, so
// a dragged node is not listed once for each column. The caller takes over the returned object, as
// Qt's contract has it.
QMimeData *SessionModel::mimeData(const QModelIndexList &indexes) const
{
    QList<QUrl> urls;
    for (const QModelIndex &index : indexes) {
        if (const SessionNode *node = nodeOfIndex(index))
            urls.append(QUrl::fromLocalFile(node->path()));
    }
    auto *data = new QMimeData;
    data->setUrls(urls);
    return data;
}

Qt::DropActions SessionModel::supportedDropActions() const
{
    return Qt::CopyAction | Qt::MoveAction;
}

// Both sides are made canonical, so a path that leads in through a link counts by its real place,
// and a missing path is never inside. The slash added keeps /c2 out of /c. It also means that a
// root does not lie inside itself, so dropping a root copies it unless another root contains it.
bool SessionModel::isInsideRoots(const QString &path) const
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty())
        return false;
    for (const RefPtr<SessionNode> &root : m_rootNodes) {
        const QString rootPath = QFileInfo(root->path()).canonicalFilePath();
        if (!rootPath.isEmpty() && canonical.startsWith(rootPath + QLatin1Char('/')))
            return true;
    }
    return false;
}

// The row is ignored, since the place within a folder comes from the scan. True says that the drop
// was dealt with, not that each item arrived: the answers of moveFolder and moveFile are not
// looked at, and the loop goes on to the next URL.
bool SessionModel::dropMimeData(
    const QMimeData *data, Qt::DropAction action, int, int column, const QModelIndex &parent)
{
    // A drop reports its failures in message boxes, whose event loops may see a reload.
    ++m_busy;
    // Lowers the count on each way out, exceptions included. Being a count and not a flag, it
    // still holds off a merge when a nested drop ends before the outer one.
    const auto done = qScopeGuard([this] { --m_busy; });
    if (!data || !data->hasFormat(QStringLiteral("text/uri-list")) || data->urls().isEmpty())
        return false;
    if (action == Qt::IgnoreAction)
        return true;
    SessionNode *target = nodeOfIndex(parent);
    if (column > 0 || !target)
        return false;
    try {
        if (target->type() == SessionNode::FileType)
            target = target->parent().get();
        if (!target)
            return false;
        const QString targetPath = target->path();
        for (const QUrl &url : data->urls()) {
            const QString source = url.toLocalFile();
            // A URL that names no local file gives an empty path and is passed over.
            if (source.isEmpty())
                continue;
            const QFileInfo info(source);
            // Only what already lies in the tree is moved; anything from outside is
            // copied, and a copy never removes its source.
            const bool copy = action == Qt::CopyAction || !isInsideRoots(source);
            if (info.isDir()) {
                moveFolder(source, targetPath, copy);
            } else if (info.isFile()) {
                if (!info.fileName().endsWith(cvne()))
                    emit dropNotSessionError(nativeClean(source));
                else
                    moveFile(source, targetPath, copy);
            }
        }
        return true;
    } catch (...) {
        return false;
    }
}

// Makes a folder of the same name below target and fills it: subfolders first, each by a recursive
// call, then the connection files of this level, and when moving the emptied source is removed
// last. The first failure stops it with false, and what was transferred before stays at the
// target.
bool SessionModel::moveFolder(const QString &source, const QString &target, bool copy)
{
    if (source.isEmpty() || target.isEmpty())
        return false;
    const QFileInfo sourceInfo(source);
    const QFileInfo targetInfo(target);
    if (!sourceInfo.exists() || !targetInfo.exists() || sameEntry(sourceInfo, targetInfo)
        || sameEntry(QFileInfo(sourceInfo.absolutePath()), targetInfo))
        return false;

    const QString sep = QDir::separator();
    // The separator is part of the comparison: /a/b into /a/b/c is refused, as the copy would keep
    // finding folders it had just made, while /a/b into /a/bc passes.
    if (nativeClean(target).startsWith(nativeClean(source) + sep)) {
        emit dropSameDirError(nativeClean(source));
        return false;
    }
    const QString name = sourceInfo.fileName();
    const QString newPath = target + QLatin1Char('/') + name;
    if (QFileInfo::exists(newPath)) {
        emit dropDirExistsError(nativeClean(newPath));
        return false;
    }

    // The row comes before the folder on disk and is taken back if mkdir fails. It is looked up
    // again for that, as insertNode adds nothing when target has no node in the tree.
    const RefPtr<SessionNode> node = DirNode::create(name, SessionNode::NewFolderMenuFlags);
    insertNode(indexForPath(target), node);
    if (!QDir(target).mkdir(name)) {
        const QModelIndex made = indexOfNode(node.get());
        if (made.isValid())
            removeNode(made);
        emit dropMkDirError(nativeClean(newPath));
        return false;
    }

    // Links are left out for folders and files alike, so the transfer does not follow them out of
    // source. Files without the connection extension are not transferred either.
    QDir dir(source);
    const QFileInfoList folders
        = dir.entryInfoList(QDir::Dirs | QDir::NoSymLinks | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo &folder : folders) {
        if (!moveFolder(folder.absoluteFilePath(), newPath, copy))
            return false;
    }
    const QFileInfoList files = dir.entryInfoList(QStringList {QLatin1Char('*') + cvne()},
        QDir::Files | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo &file : files) {
        if (!moveFile(file.absoluteFilePath(), newPath, copy))
            return false;
    }
    if (copy)
        return true;

    // dir still stands in the source, so it steps up before removing it by name. rmdir takes empty
    // folders only: one that still holds a link or another kind of file stays, and the signal says
    // so although the connections have moved.
    if (!dir.cdUp() || !dir.rmdir(name)) {
        emit dropRmDirError(nativeClean(source));
        return false;
    }
    return true;
}

// Copies first and removes the source only once the copy exists, so a failed copy costs nothing.
// Works on disk alone; no row is added here.
bool SessionModel::moveFile(const QString &source, const QString &target, bool copy)
{
    if (source.isEmpty() || target.isEmpty())
        return false;
    const QFileInfo sourceInfo(source);
    if (!sourceInfo.exists() || !QFileInfo::exists(target)
        || sameEntry(QFileInfo(sourceInfo.absolutePath()), QFileInfo(target)))
        return false;

    const QString fileName = sourceInfo.fileName();
    const QString ext = QRegularExpression::escape(cvne());
    QString base;
    // Takes off an earlier counter so that counters do not pile up: a file called name~3 before
    // its extension gets the base name, and the second pattern serves names without a counter.
    static const QRegularExpression counted(
        QRegularExpression::anchoredPattern(QStringLiteral("(.+)~\\d+") + ext));
    static const QRegularExpression plain(QStringLiteral("(.+)") + ext);
    const QRegularExpressionMatch countedMatch = counted.match(fileName);
    if (countedMatch.hasMatch()) {
        base = countedMatch.captured(1);
    } else {
        const QRegularExpressionMatch plainMatch = plain.match(fileName);
        if (plainMatch.hasMatch())
            base = plainMatch.captured(1);
    }

    const QDir targetDir(target);
    QString newName = base + cvne();
    // With name and name~1 both taken at the target, the loop stops at name~2. QFile::copy does
    // not overwrite, so a file that appears after this test makes the copy fail and is not
    // replaced.
    for (qint64 i = 1; targetDir.exists(newName); ++i)
        newName = QStringLiteral("%1~%2%3").arg(base).arg(i).arg(cvne());
    const QString newPath = target + QLatin1Char('/') + newName;

    QFile file(source);
    if (!file.copy(newPath)) {
        emit dropError(file.error(), nativeClean(source));
        return false;
    }
    if (copy)
        return true;
    if (!file.remove()) {
        // The error is kept for the signal before cleaning up. The copy is then deleted, so that a
        // move that could not remove its source does not leave the connection in two places.
        const QFile::FileError error = file.error();
        QFile::remove(newPath);
        emit dropError(error, nativeClean(source));
        return false;
    }
    return true;
}
