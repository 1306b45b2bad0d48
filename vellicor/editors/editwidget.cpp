/*
 * Carries one connection from the editor's fields to disk or to the X server. takeSession fixes
 * the node, model and folder that later steps use, so it has to succeed before saveToFile can
 * build a path. Both saveToFile and testSession let the derived editor's saveData write the fields
 * into the Session behind m_node, then write that Session out. A save adjusts the node's file name
 * last, once the disk holds the result. A test works on a clone and leaves its file for the X
 * server to read.
 */
#include "editwidget.h"

#include "editorsupport.h"
#include "sessionfilename.h"
#include "common/applicationpaths.h"
#include "common/exceptions.h"
#include "common/productconstants.h"
#include "platform/handover.h"
#include "platform/privatefolder.h"
#include "platform/uniquefile.h"
#include "vellicor/model/session.h"
#include "vellicor/model/sessionnode.h"
#include "vellicor/model/xmltext.h"
#include "vellicor/store/tmessagebox.h"

#include <QAbstractItemModel>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>

#include <unistd.h>

namespace
{

// Windows names its path limit in UTF-16 units; the longest accepted path is 254.
constexpr int MaxPathUnits = 255;

QString cannotSaveText()
{
    return EditWidget::tr(
        "Cannot save '%1': Access is denied.\n\nMake sure the disk is not full or "
        "write-protected and that\nthe file is not currently in use.");
}

} // namespace

RefPtr<Session> EditWidget::sessionOf(const RefPtr<SessionNode> &node)
{
    if (!node)
        return {};
    // A node without a connection answers session() with InvalidOperationException. Turning that
    // into null lets callers cover a missing node, a folder and an absent Session with one test.
    try {
        return node->session();
    } catch (const InvalidOperationException &) {
        return {};
    }
}

EditWidget::EditWidget(QWidget *parent)
    : QWidget(parent)
{
}

EditWidget::~EditWidget() = default;

// Does nothing here; a derived editor overrides it and starts with takeSession, which does the
// shared part.
void EditWidget::setSession(QAbstractItemModel *, RefPtr<SessionNode>, const QModelIndex &)
{
}

bool EditWidget::validateData()
{
    return true;
}

void EditWidget::clearData()
{
}

// The three slots take the argument types of common widget signals, drop the value and emit the
// signal without arguments, so listeners learn that something changed but not what.
void EditWidget::dataChanged(int)
{
    emit dataChanged();
}

void EditWidget::dataChanged(const QString &)
{
    emit dataChanged();
}

void EditWidget::dataChanged(bool)
{
    emit dataChanged();
}

bool EditWidget::takeSession(
    QAbstractItemModel *model, RefPtr<SessionNode> node, const QModelIndex &index)
{
    // Clearing comes before the arguments are checked, so an editor given unusable ones shows
    // defaults instead of the previous connection. The call is virtual and reaches the derived
    // editor's own reset.
    clearData();
    if (!model || !node || !index.isValid() || index.model() != model || !sessionOf(node))
        return false;
    m_model = model;
    m_node = node;
    // The index belongs to the folder row, or to the connection's own row.
    try {
        // The model keeps a SessionNode pointer in each index. For a connection's row the folder
        // is that node's parent, for a folder row it is the node itself; the local RefPtr keeps
        // the parent alive while the raw pointer is used.
        const SessionNode *folder = static_cast<const SessionNode *>(index.internalPointer());
        RefPtr<SessionNode> parent;
        if (folder && folder->type() == SessionNode::FileType) {
            parent = folder->parent();
            folder = parent.get();
        }
        if (folder)
            m_folder = folder->path();
    } catch (...) {
    }
    return true;
}

int EditWidget::showMessage(
    bool modal, const QString &text, int icon, int button0, int button1) const
{
    return TMessageBox::message(
        modal, const_cast<EditWidget *>(this), windowTitle(), text, icon, button0, button1);
}

bool EditWidget::checkRequiredFields(const QList<QLabel *> &invalidLabels) const
{
    return EditorSupport::reportInvalidFields(
        const_cast<EditWidget *>(this), windowTitle(), EditorSupport::fieldNames(invalidLabels));
}

void EditWidget::checkStorableText(QList<QLabel *> &invalidLabels, QLabel *label, QStringView text)
{
    // The contains test keeps a label from being listed twice when several checks fail on the same
    // field.
    if (!isXmlText(text) && !invalidLabels.contains(label))
        invalidLabels.append(label);
}

bool EditWidget::reportInvalidFields(
    QWidget *parent, const QString &title, const QList<QLabel *> &invalidLabels)
{
    return EditorSupport::reportInvalidFields(parent, title, EditorSupport::fieldNames(invalidLabels));
}

// Called after saveData has already changed the Session in memory. Reloading from oldPath makes
// the tree show what the file still holds; the result of load is ignored because the failure is
// reported either way.
void EditWidget::reportSaveFailure(const QString &oldPath, const QString &fileName)
{
    // Put the connection back as it is on disk; a new one has no file yet.
    if (RefPtr<Session> session = sessionOf(m_node); session && !oldPath.isEmpty())
        (void)session->load(oldPath);
    showMessage(false, cannotSaveText().arg(fileName), 3,
        QMessageBox::Ok | TMessageBox::DefaultFlag | TMessageBox::EscapeFlag);
}

// Works in a fixed order: remember the old names, fill the Session, check lengths, choose a file
// name, write, remove the old file, and only then update the node. True means that the file is
// written and the editor hidden; each false return leaves the editor open.
bool EditWidget::saveToFile()
{
    RefPtr<Session> session = sessionOf(m_node);
    if (!session)
        return false;
    // The old name must be read before saveData overwrites it, since the rename test below
    // compares the two.
    const QString oldName = session->name();
    const QString oldFileName = m_node->name();
    // A node with an empty name has no file yet, so oldPath stays empty and there is nothing to
    // reload or remove.
    const bool isNew = oldFileName.isEmpty();
    const QString oldPath = isNew ? QString() : m_folder + QLatin1Char('/') + oldFileName;

    if (!saveData())
        return false;
    // saveData is the derived editor's code, so the Session is fetched again instead of relying on
    // the earlier pointer.
    session = sessionOf(m_node);
    if (!session)
        return false;

    const QString baseName = SessionFileName::baseName(session->name());
    const QString extension = QString::fromLatin1(ProductConstants::SessionFileExtension);
    const int ok = QMessageBox::Ok | TMessageBox::DefaultFlag | TMessageBox::EscapeFlag;
    const QString pathTooLong = tr("Unable to create session file. The path will exceed the\n"
                                   "maximum path length. Please choose a shorter connection name.");

    // The 1 stands for the slash after the folder. A folder of 253 units gives 254 and passes; one
    // of 254 gives 255 and is refused before any name is considered.
    if (m_folder.size() + 1 >= MaxPathUnits) {
        showMessage(false,
            tr("Unable to create session file. The selected folder exceeds the\nmaximum path "
               "length.\n\n%1")
                .arg(QFileInfo(m_folder).fileName()),
            3, ok);
        return false;
    }
    // Counts the whole path. With a folder of 230 units, a base name and extension of 23 together
    // give 254 and pass, while 24 give 255 and are refused.
    if (m_folder.size() + 1 + baseName.size() + extension.size() >= MaxPathUnits) {
        showMessage(false, pathTooLong, 3, ok);
        return false;
    }

    // Compares the connection's Name, not its file name, so a connection whose Name is unchanged
    // is written back to the file it already has.
    const bool renamed = !isNew && session->name() != oldName;
    QString fileName = oldFileName;
    if (isNew || renamed)
        fileName = SessionFileName::unique(m_folder, baseName);
    // Tested on the final name, because the one chosen by unique() may differ from the base name
    // measured above.
    if (!SessionFileName::fits(fileName)) {
        showMessage(false, pathTooLong, 3, ok);
        return false;
    }

    // A rename writes the new file first and removes the old one only after
    // that, so that a failure never leaves two files of one connection.
    const QString newPath = m_folder + QLatin1Char('/') + fileName;
    if (!session->save(newPath)) {
        reportSaveFailure(oldPath, fileName);
        return false;
    }
    // A failed remove counts as an error only while the old file still exists; if it is already
    // gone, the rename has reached its goal. Otherwise the new file is taken away again and the
    // Session reloaded from the old one.
    if (renamed && !QFile::remove(oldPath) && QFileInfo::exists(oldPath)) {
        QFile::remove(newPath);
        if (!oldPath.isEmpty())
            (void)session->load(oldPath);
        showMessage(false,
            tr("Cannot rename '%1': Access is denied.\n\nMake sure the disk is not full or "
               "write-protected and that\nthe file is not currently in use.")
                .arg(fileName),
            3, ok);
        return false;
    }
    // Comes after all disk work, because the next save takes the old file's path from this name.
    m_node->setName(fileName);
    hide();
    return true;
}

bool EditWidget::testSession()
{
    if (!sessionOf(m_node))
        return false;
    RefPtr<SessionNode> copy = m_node->clone();
    RefPtr<Session> copySession = sessionOf(copy);
    // saveData writes to whatever m_node holds, so the clone is put in its place for that one call
    // and the original is put back before the result is looked at.
    if (!copySession)
        return false;
    // The fields go into the copy; the edited connection stays as it is.
    RefPtr<SessionNode> original = std::exchange(m_node, copy);
    const bool filled = saveData();
    m_node = original;
    if (!filled)
        return false;

    const int ok = QMessageBox::Ok | TMessageBox::DefaultFlag | TMessageBox::EscapeFlag;
    // The shared temporary folder would let other users read or swap the copy.
    PrivateFolder folder;
    QString path;
    // createUniqueFile reserves the name by creating the file. Its descriptor is closed at once,
    // since save() opens the file by path; an empty path afterwards means that either the folder
    // or the file could not be had.
    if (folder.open()) {
        const int fd = createUniqueFile(
            folder.path(), QString::fromLatin1(ProductConstants::TemporaryFilePrefix), &path);
        if (fd >= 0)
            ::close(fd);
        else
            path.clear();
    }
    if (path.isEmpty() || !copySession->save(path)) {
        if (!path.isEmpty())
            QFile::remove(path);
        showMessage(false,
            cannotSaveText().arg(path.isEmpty() ? copySession->name() : QFileInfo(path).fileName()),
            3, ok);
        return false;
    }

    try {
        // A running X server is looked for under its plain window class first, then under the
        // tabbed one, and gets the path as a string. Only when neither window exists is the
        // program started, with the path after --new. Both ways report failure through
        // SystemError.
        WindowHandle window = findWindow(QString::fromLatin1(XServerWindowClass));
        if (window.isNull())
            window = findWindow(QString::fromLatin1(XServerTabbedWindowClass));
        if (!window.isNull()) {
            sendStringToWindow(path, window);
        } else {
            const QString program
                = applicationFilePath(QString::fromLatin1(ProductConstants::XServerProgram)
                    + QString::fromLatin1(ProductConstants::ExecutableSuffix));
            if (!QProcess::startDetached(program, { QStringLiteral("--new"), path }))
                throw SystemError("The X server could not be started");
        }
    } catch (const SystemError &error) {
        TMessageBox::message(true, nullptr, windowTitle(),
            tr("Unable to launch '%1': %2.").arg(path, QString::fromUtf8(error.message)), 2,
            QMessageBox::Ok);
        return false;
    }
    // The copy stays on disk, because a detached program may open it only after this returns;
    // removeStaleTestCopies clears such files by age.
    return true;
}

int EditWidget::removeStaleTestCopies(qint64 maxAgeSeconds)
{
    const QString path = PrivateFolder::defaultPath();
    if (path.isEmpty())
        return 0;
    // Matches on the first three characters of the prefix together with the .tmp ending, so other
    // files in the folder are left alone.
    const QString prefix = QString::fromLatin1(ProductConstants::TemporaryFilePrefix).left(3);
    const QDateTime limit = QDateTime::currentDateTimeUtc().addSecs(-maxAgeSeconds);
    const QFileInfoList copies = QDir(path).entryInfoList(
        { prefix + QStringLiteral("*.tmp") }, QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    int removed = 0;
    for (const QFileInfo &copy : copies) {
        // Both times are in UTC, so a clock change does not shift the age. With the default of
        // 86400 seconds a copy from 25 hours ago goes and one from 23 hours ago stays. Files that
        // cannot be removed are skipped and not counted.
        if (copy.lastModified().toUTC() < limit && QFile::remove(copy.filePath()))
            ++removed;
    }
    return removed;
}
