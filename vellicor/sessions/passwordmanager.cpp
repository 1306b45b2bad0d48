/*
 * Keeps the user's selection as check marks in the model: the filter sets them from the criteria,
 * and the clear and update buttons read them back. Both buttons go through collectTargets, which
 * sorts out what can be changed, then ask the user, then hand the targets to applyPassword, which
 * writes and saves one file after the other. The tree is walked into plain lists of raw node
 * pointers, so such a list is good only while the model keeps those nodes. The old password used
 * as a criterion is wiped once the filter started by the select button has run.
 */
#include "passwordmanager.h"

#include "ui_passwordmanager.h"

#include "passwordselectsessionsdialog.h"
#include "passwordupdatedialog.h"
#include "secretwipe.h"
#include "sessionconfirmationdialog.h"
#include "sessionedittracker.h"
#include "sessionmodel.h"
#include "settingsaccess.h"

#include "platform/dataprotection.h"
#include "vellicor/model/session.h"
#include "vellicor/model/sessionnode.h"
#include "vellicor/store/tmessagebox.h"

#include <QMessageBox>

#include <algorithm>

namespace
{

// Appends node and then, for a folder, its contents depth first. The list is a snapshot, so
// callers may change check marks or remove files from the model while they go through it.
void collectNodes(SessionNode *node, QList<SessionNode *> *out)
{
    out->append(node);
    if (node->type() != SessionNode::FolderType)
        return;
    for (int i = 0; i < node->childCount(); ++i)
        collectNodes(node->child(i).get(), out);
}

// Every node of the model in tree order, each folder before its contents.
QList<SessionNode *> allNodes(const SessionModel *model)
{
    QList<SessionNode *> nodes;
    for (int r = 0; r < model->rowCount(); ++r)
        collectNodes(model->nodeOfIndex(model->index(r, 0)), &nodes);
    return nodes;
}

// Compares in clear text: the stored form is the Base64 of a protected blob, so it has to be
// unprotected first. An empty stored password, or one that cannot be unprotected here, counts as
// no match.
bool matchesPassword(const QString &stored, const QString &wanted)
{
    if (stored.isEmpty())
        return false;
    QByteArray clear;
    QString description;
    if (!unprotectData(QByteArray::fromBase64(stored.toLatin1()), &clear, &description))
        return false;
    QByteArray wantedBytes = wanted.toUtf8();
    const bool equal = clear == wantedBytes;
    // Both clear copies are wiped before returning, whatever the comparison gave.
    wipeBytes(clear);
    wipeBytes(wantedBytes);
    return equal;
}

} // namespace

// Builds the model, drops the connections without a password, then restores the folders'
// expansion. The signals are connected last, so that expanding many folders here does not resize
// the columns for each of them; one resizeColumns() at the end is enough.
PasswordManager::PasswordManager(const QList<SessionDirectory> &roots,
    const QSet<QString> *expandedPaths, SessionEditTracker *tracker, QWidget *parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::PasswordManagerClass>())
    , m_expandedPaths(expandedPaths)
    , m_tracker(tracker)
{
    m_ui->setupUi(this);
    m_model = new SessionModel(roots, this);
    m_model->setMode(1);
    m_ui->tvSessions->setModel(m_model);
    purgeNoPasswordItems();

    for (SessionNode *node : allNodes(m_model)) {
        if (node->type() != SessionNode::FolderType)
            continue;
        // The key is the chain of titles from the topmost node down, each with a slash before it:
        // a folder "Web" inside a top folder "All" gives "/All/Web". The paths in m_expandedPaths
        // must be built the same way to match. Without that set every folder is collapsed.
        QString key;
        for (const SessionNode *n = node; n; n = n->parent().get())
            key.prepend(QLatin1Char('/') + n->title());
        m_ui->tvSessions->setExpanded(
            m_model->indexOfNode(node), m_expandedPaths && m_expandedPaths->contains(key));
    }
    resizeColumns();
    connect(m_model, &QAbstractItemModel::dataChanged, this, &PasswordManager::dataChanged);
    connect(m_ui->tvSessions, &QTreeView::expanded, this, &PasswordManager::expanded);
}

PasswordManager::~PasswordManager()
{
    wipeString(m_oldPassword);
}

void PasswordManager::resizeColumns()
{
    m_ui->tvSessions->resizeColumnToContents(1);
    m_ui->tvSessions->resizeColumnToContents(0);
}

void PasswordManager::expanded(const QModelIndex &)
{
    resizeColumns();
}

// The changed range is ignored, since the buttons depend on the check marks of the whole tree.
void PasswordManager::dataChanged(const QModelIndex &, const QModelIndex &)
{
    updateButtons();
}

void PasswordManager::updateButtons()
{
    const bool any = !checkedNodes().isEmpty();
    m_ui->btnClear->setEnabled(any);
    m_ui->btnUpdate->setEnabled(any);
}

// Collects checked folders as well as checked connections; collectTargets() leaves the folders
// out.
QList<SessionNode *> PasswordManager::checkedNodes() const
{
    QList<SessionNode *> result;
    if (!m_model)
        return result;
    for (SessionNode *node : allNodes(m_model)) {
        if (node->checkState() == Qt::Checked)
            result.append(node);
    }
    return result;
}

// Removes the connections whose module has no password to manage. Each module gets a fresh list,
// because the nodes removed in the round before must not be touched again. Within a round only
// files are removed, and they have nothing below them in the list, so the remaining pointers stay
// usable.
void PasswordManager::purgeNoPasswordItems()
{
    if (!m_model)
        return;
    try {
        for (const char *module : {"command", "rsh", "xdmcp"}) {
            for (SessionNode *node : allNodes(m_model)) {
                if (node->type() == SessionNode::FileType
                    && node->session()->module() == QLatin1String(module))
                    m_model->removeNode(m_model->indexOfNode(node));
            }
        }
    } catch (...) {
    }
    // Reached after an exception too, so the model is brought up to date with whatever was removed
    // until then.
    m_model->updateModel();
}

void PasswordManager::setCriteria(const QString &login, const QString &oldPassword, bool notStored)
{
    m_login = login;
    m_oldPassword = oldPassword;
    m_notStored = notStored;
}

void PasswordManager::clearCheckedItems()
{
    if (!m_model)
        return;
    m_model->checkExactly({});
    updateButtons();
}

void PasswordManager::checkFilteredItems()
{
    if (!m_model)
        return;
    const bool byLogin = !m_login.isEmpty();
    // Asking for connections with no stored password switches the password criterion off, as no
    // connection could meet both.
    const bool byPassword = !m_notStored && !m_oldPassword.isEmpty();
    // Every criterion given must hold; none given selects nothing. The choice is made
    // first and set in one walk: checking one connection at a time re-counted its
    // folders each time.
    QSet<const SessionNode *> chosen;
    if (byLogin || byPassword || m_notStored) {
        for (SessionNode *node : allNodes(m_model)) {
            if (node->type() != SessionNode::FileType)
                continue;
            const QVariant &settings = node->session()->settings();
            QString login;
            QString password;
            const bool hasPassword = settingsPassword(settings, &password);
            if (byLogin && (!settingsLogin(settings, &login) || login != m_login))
                continue;
            if (byPassword && !(hasPassword && matchesPassword(password, m_oldPassword)))
                continue;
            // A connection must have a password setting that is empty; one without such a setting
            // is not chosen. With the login "root" and this criterion, only connections of "root"
            // with an empty password are checked.
            if (m_notStored && !(hasPassword && password.isEmpty()))
                continue;
            chosen.insert(node);
        }
    }
    m_model->checkExactly(chosen);
    updateButtons();
}

void PasswordManager::on_btnSelectSessions_clicked()
{
    if (!m_model)
        return;
    PasswordSelectSessionsDialog dialog(this);
    dialog.show();
    dialog.raise();
    dialog.activateWindow();
    if (dialog.exec() != QDialog::Accepted)
        return;
    setCriteria(dialog.login(), dialog.oldPassword(), dialog.isNotStored());
    checkFilteredItems();
    // From here on the password criterion is gone while login and the not-stored flag stay, so
    // setCriteria() must be called again before filtering by password another time.
    wipeString(m_oldPassword);
}

// Works on a snapshot of the checked nodes, so unchecking some of them on the way does not disturb
// the loop. Connections open in an editor are reported in one message at the end and keep their
// check marks.
QList<PasswordManager::Target> PasswordManager::collectTargets(bool needStoredPassword)
{
    const QList<QUuid> open = m_tracker ? m_tracker->openSessions() : QList<QUuid>();
    QList<Target> targets;
    QStringList openNames;
    for (SessionNode *node : checkedNodes()) {
        if (node->type() != SessionNode::FileType)
            continue;
        const RefPtr<Session> session = node->session();
        QString password;
        const bool hasPassword = settingsPassword(session->settings(), &password);
        // Clearing needs a password that is there to clear, while updating also takes connections
        // whose password is still empty.
        if (!hasPassword || (needStoredPassword && password.isEmpty())) {
            m_model->setData(m_model->indexOfNode(node), Qt::Unchecked, Qt::CheckStateRole);
            continue;
        }
        // An editor would write its own copy back over ours.
        if (open.contains(session->uuid())) {
            openNames.append(session->name());
            continue;
        }
        targets.append({node, m_model->indexOfNode(node).row()});
    }
    if (!openNames.isEmpty()) {
        TMessageBox::message(true, this, windowTitle(),
            tr("These connections are open in an editor and were left unchanged:") + u'\n'
                + openNames.join(u'\n'),
            QMessageBox::Information,
            QMessageBox::Ok | TMessageBox::DefaultFlag | TMessageBox::EscapeFlag);
    }
    // The row counts within the parent folder, not within the whole tree, and equal rows keep
    // their tree order. Rows 0 and 2 of folder A and row 0 of folder B come out as A0, B0, A2.
    std::stable_sort(targets.begin(), targets.end(),
        [](const Target &a, const Target &b) { return a.row < b.row; });
    return targets;
}

// Writes the protected password into each target and saves it at once. The targets hold raw node
// pointers, so the model must not lose nodes between collectTargets() and this call.
bool PasswordManager::applyPassword(const QList<Target> &targets, const QString &machine,
    const QString &user, const QString &failureText)
{
    try {
        for (const Target &target : targets) {
            const RefPtr<Session> session = target.node->session();
            if (!session)
                continue;
            // Kept so that the settings in memory can be put back when the file cannot be written.
            const QVariant kept = session->settings();
            bool shared = false;
            if (!settingsPasswordIsShared(kept, &shared))
                continue;
            // The connection's own shared flag decides which form it gets: the one protected for
            // the machine or the one for the current user.
            if (!settingsSetPassword(session->settings(), shared ? machine : user))
                continue;
            if (!session->save(target.node->path())) {
                TMessageBox::message(true, this, windowTitle(),
                    tr("Cannot save '%1': Access is denied.\n\nMake sure the disk is not full or "
                       "write-protected and that\nthe file is not currently in use.")
                        .arg(target.node->name()),
                    QMessageBox::Critical, QMessageBox::Ok);
                session->settings() = kept;
                // The first failed save ends the run. If the second of three targets fails, the
                // first is saved and unchecked, while the second and third keep their check marks
                // and old passwords.
                break;
            }
            m_model->setData(
                m_model->indexOfNode(target.node), Qt::Unchecked, Qt::CheckStateRole);
        }
    } catch (...) {
        TMessageBox::message(false, this, windowTitle(), failureText, QMessageBox::Critical,
            QMessageBox::Ok | TMessageBox::DefaultFlag | TMessageBox::EscapeFlag);
    }
    m_model->updateModel();
    return true;
}

void PasswordManager::on_btnClear_clicked()
{
    if (!m_model)
        return;
    const QList<Target> targets = collectTargets(true);
    if (targets.isEmpty())
        return;
    QStringList names;
    for (const Target &target : targets)
        names.append(target.node->session()->name());
    if (SessionConfirmationDialog::askClearPasswords(this, QString(), names) != 1)
        return;
    // Both forms are empty, so the password is emptied whichever of them the shared flag picks.
    applyPassword(targets, QString(), QString(),
        tr("An error occured while clearing the selected passwords."));
}

void PasswordManager::on_btnUpdate_clicked()
{
    if (!m_model)
        return;
    const QList<Target> targets = collectTargets(false);
    if (targets.isEmpty())
        return;
    QString machine;
    QString user;
    {
        // The inner block destroys the dialog, and with it wipes its input fields, before the
        // files are written. The two texts are filled only when the dialog is accepted.
        PasswordUpdateDialog dialog(&machine, &user, this);
        if (dialog.exec() != QDialog::Accepted)
            return;
    }
    applyPassword(
        targets, machine, user, tr("An error occured while updating the selected passwords."));
}
