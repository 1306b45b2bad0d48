/*
 * Renames connections and folders in place in the tree, on disk as well as in the model.
 * createEditor() claims the connection with the tracker and remembers its uuid, setModelData()
 * carries out the rename, and editorFinished() reports the remembered uuid when the editor is
 * done. Only one uuid is remembered, so the delegate serves one editor at a time. A connection
 * takes its file name from its own name, with unsafe characters replaced, whereas a folder's name
 * is used as typed or refused.
 */
#include "sessiondelegate.h"

#include "sessionedittracker.h"
#include "sessionmodel.h"

#include "common/exceptions.h"
#include "common/productconstants.h"
#include "vellicor/model/session.h"
#include "vellicor/model/sessionnode.h"
#include "vellicor/store/tmessagebox.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpression>

namespace
{

// Compared with >=, so a path of 254 characters is the longest one accepted.
constexpr int MaxPathLength = 255;

} // namespace

SessionDelegate::SessionDelegate(SessionEditTracker *tracker, QObject *parent)
    : QItemDelegate(parent)
    , m_tracker(tracker)
{
}

SessionDelegate::~SessionDelegate() = default;

void SessionDelegate::setCurrentUuid(const QUuid &uuid)
{
    m_currentUuid = uuid;
}

void SessionDelegate::editorFinished()
{
    emit editSessionFinished(m_currentUuid);
    emit selectSession(m_currentUuid);
}

void SessionDelegate::showError(const QString &text)
{
    TMessageBox::message(false, nullptr,
        QCoreApplication::applicationName() + tr(" - Configuration"), text, QMessageBox::Critical,
        QMessageBox::Ok | TMessageBox::DefaultFlag | TMessageBox::EscapeFlag);
}

// A separator would make the name point into another folder, and the two dot names stand for
// existing ones. Other characters are left for the file system to accept or refuse.
bool SessionDelegate::isInvalidFolderName(const QString &name)
{
    return name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))
        || name == QLatin1String(".") || name == QLatin1String("..");
}

QWidget *SessionDelegate::createEditor(
    QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const
{
    const auto *model = qobject_cast<const SessionModel *>(index.model());
    SessionNode *node = model ? model->nodeOfIndex(index) : nullptr;
    if (!node)
        return nullptr;
    // The view calls this as a const method, but the uuid must be remembered and the slots
    // connected on the delegate itself.
    auto *self = const_cast<SessionDelegate *>(this);
    try {
        if (node->type() == SessionNode::FileType && node->session()) {
            const QUuid uuid = node->session()->uuid();
            // When the tracker refuses the registration, no editor is opened and no uuid is kept.
            if (m_tracker && !m_tracker->registerOrRaise(uuid, nullptr)) {
                self->setCurrentUuid(QUuid());
                return nullptr;
            }
            self->setCurrentUuid(uuid);
        } else {
            // Folders have no uuid, so a null one is reported when their editor finishes.
            self->setCurrentUuid(QUuid());
        }
    } catch (...) {
        return nullptr;
    }
    auto *editor = new QLineEdit(parent);
    editor->setMaxLength(255);
    editor->installEventFilter(self);
    // Destruction covers an editor that goes away without editingFinished. An ordinary edit can
    // raise both signals, so receivers must cope with the same uuid being reported twice.
    connect(editor, &QObject::destroyed, self, &SessionDelegate::editorFinished);
    connect(editor, &QLineEdit::editingFinished, self, &SessionDelegate::editorFinished);
    return editor;
}

void SessionDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *line = qobject_cast<QLineEdit *>(editor);
    if (!line || !index.isValid())
        return;
    line->setText(index.data(Qt::DisplayRole).toString());
    line->selectAll();
}

void SessionDelegate::updateEditorGeometry(
    QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &) const
{
    if (!editor)
        return;
    QRect rect = option.rect;
    // Moves only the left edge, so the folder or connection icon stays visible: with the item at
    // 20 and an icon 16 wide, the editor starts at 41 and still ends where the item ends.
    rect.setLeft(rect.left() + option.decorationSize.width() + 5);
    editor->setGeometry(rect);
}

void SessionDelegate::setModelData(
    QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    auto *line = qobject_cast<QLineEdit *>(editor);
    auto *sessionModel = qobject_cast<SessionModel *>(model);
    if (!line || !sessionModel || !index.isValid())
        return;
    const QString newName = line->text();
    if (newName.isEmpty())
        return;
    try {
        SessionNode *node = sessionModel->nodeOfIndex(index);
        if (!node)
            return;
        if (node->type() == SessionNode::FolderType) {
            renameFolder(newName, model, index);
            return;
        }
        const RefPtr<Session> session = node->session();
        const QString old = node->title();
        if (!session || newName == old)
            return;
        // The new name is set first because renameSessionFile() derives the file name from it; if
        // that fails, the old one is put back.
        session->name() = newName;
        if (!renameSessionFile(node))
            session->name() = old;
    } catch (...) {
        // A rename that cannot be carried out leaves everything as it was.
    }
}

// Handles a folder that is already on disk by renaming it, and one that exists only in the tree by
// creating it under the new name. A top-level node has no parent folder to work in and is left
// alone.
void SessionDelegate::renameFolder(
    const QString &newName, QAbstractItemModel *model, const QModelIndex &index) const
{
    auto *sessionModel = static_cast<SessionModel *>(model);
    SessionNode *node = sessionModel->nodeOfIndex(index);
    const QModelIndex parentIndex = index.parent();
    if (!parentIndex.isValid())
        return;
    const QString old = node->title().isEmpty() ? node->name() : node->title();
    const QString accessDenied = tr("Cannot rename '%1': Access is denied.\n\nMake sure the "
                                    "disk is not full or write-protected and that\nthe file is "
                                    "not currently in use.")
                                     .arg(old);
    if (isInvalidFolderName(newName)) {
        showError(tr("The following fields have invalid input:\n\n%1").arg(tr("Name")));
        // A folder that was not created yet has nothing to fall back to, so its node goes away
        // with the refused name.
        if (!QFileInfo::exists(node->path()))
            sessionModel->removeNode(index);
        return;
    }

    const QString folder = sessionModel->pathOfIndex(parentIndex);
    const QString target = QDir::toNativeSeparators(QDir::cleanPath(folder + u'/' + newName));
    QDir dir(folder);
    const QString onDisk = node->name();
    if (dir.exists() && dir.exists(newName) && newName == onDisk)
        return;
    // Plain files count here as well, since a file and a folder cannot share a name.
    if (dir.exists(newName)) {
        showError(tr("Cannot rename %1: A file with the name you specified already\nexists. "
                     "Specify a different folder name.")
                      .arg(old));
        return;
    }
    if (dir.exists(onDisk)) {
        if (!dir.rename(onDisk, newName)) {
            showError(accessDenied);
            return;
        }
    } else if (!dir.mkdir(newName)) {
        showError(accessDenied);
        sessionModel->removeNode(index);
        return;
    }
    node->setTitle(newName);
    emit const_cast<SessionDelegate *>(this)->selectFolder(target);
}

// Gives the node a free file name, saves the connection and moves its file there. False tells
// setModelData() to take the new connection name back.
bool SessionDelegate::renameSessionFile(SessionNode *node) const
{
    if (!node)
        return false;
    try {
        const RefPtr<Session> session = node->session();
        if (!session)
            return false;
        // Must be read before setName(), because the node's path follows its name.
        const QString oldPath = node->path();
        const QString oldName = node->name();
        static const QRegularExpression unsafe(QStringLiteral("[\\\\/:*?\"<>|]"));
        // Each character that is unsafe in a file name becomes an underscore, so "a/b:c" gives
        // "a_b_c". The connection keeps its name as typed.
        const QString safe = QString(session->name()).replace(unsafe, QStringLiteral("_"));
        const QString ext = QString::fromLatin1(ProductConstants::SessionFileExtension);

        node->setName(safe + ext);
        // Counts up until no file has the name: if "web" is taken, "web~1" is tried and then
        // "web~2", each with the extension. The connection's own present file counts as taken too.
        for (qint64 i = 1; QFileInfo::exists(node->path()); ++i)
            node->setName(QStringLiteral("%1~%2%3").arg(safe).arg(i).arg(ext));

        // Puts the node's old file name back before the message is shown, so the tree again points
        // at the file that is there.
        const auto fail = [&](const QString &text) {
            node->setName(oldName);
            showError(text);
            return false;
        };
        if (node->path().size() >= MaxPathLength)
            return fail(tr("Unable to create connection file. The path will exceed the\nmaximum "
                           "path length. Please choose a shorter connection name."));
        const QString denied = tr("Make sure the disk is not full or write-protected and "
                                  "that\nthe file is not currently in use.");
        // Saved at the old path and moved afterwards, so a failed save leaves no second file under
        // the new name.
        if (!session->save(oldPath))
            return fail(tr("Cannot save '%1': Access is denied.\n\n").arg(node->name()) + denied);
        if (!QFile::rename(oldPath, node->path()))
            return fail(tr("Cannot rename '%1': Access is denied.\n\n").arg(node->name()) + denied);
        return true;
    } catch (...) {
        return false;
    }
}
