#pragma once

#include "vellicor/model/dirnode.h"
#include "vellicor/model/filenode.h"
#include "vellicor/model/session.h"
#include "vellicor/store/tmessagebox.h"

#include <QAbstractItemModel>
#include <QAbstractButton>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QStringList>
#include <QTemporaryDir>

// Test fixtures of the editor tests: a one-folder tree model whose index carries
// the folder node, as the Connections tab's model does, the per-user folders
// pointed into a temporary folder, and a recorder of message boxes that answers
// them.
namespace EditorFixture
{

class FolderModel final : public QAbstractItemModel
{
public:
    explicit FolderModel(const QString &folder)
        : m_root(DirNode::create(folder, 0xb3))
    {
    }
    RefPtr<DirNode> root() const { return m_root; }
    QModelIndex folderIndex() const { return index(0, 0); }

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override
    {
        if (parent.isValid() || row != 0 || column != 0)
            return {};
        return createIndex(0, 0, static_cast<SessionNode *>(m_root.get()));
    }
    QModelIndex parent(const QModelIndex &) const override { return {}; }
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : 1; }
    int columnCount(const QModelIndex & = {}) const override { return 1; }
    QVariant data(const QModelIndex &, int = Qt::DisplayRole) const override { return {}; }

private:
    RefPtr<DirNode> m_root;
};

// Points the per-user folders (keys, private folder, hand-over sockets) into dir.
inline void usePrivateFolders(const QTemporaryDir &dir)
{
    for (const char *name : { "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME" }) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QDir().mkpath(path);
        qputenv(name, QFile::encodeName(path));
    }
    const QString runtime = dir.filePath(QStringLiteral("runtime"));
    QDir().mkpath(runtime);
    QFile::setPermissions(
        runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
}

// Writes a machine key usable for shared passwords and points the programs at it.
inline bool makeMachineKey(const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray bytes(32, '\0');
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 5 + 1);
    file.write(bytes);
    file.close();
    qputenv("CORVANE_MACHINE_KEY", QFile::encodeName(path));
    return file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner
        | QFileDevice::ReadGroup | QFileDevice::ReadOther);
}

// Records every message box and answers it with the next queued answer (or
// closes it), after it is shown, so that a modal box never blocks a test.
class MessageRecorder
{
public:
    MessageRecorder()
    {
        TMessageBox::setShowHook([this](QMessageBox *box) {
            texts << box->text();
            titles << box->windowTitle();
            const int answer = answers.isEmpty() ? 0 : answers.takeFirst();
            QMetaObject::invokeMethod(
                box,
                [box, answer] {
                    if (QAbstractButton *button = box->button(QMessageBox::StandardButton(answer)))
                        button->click();
                    else
                        box->close();
                },
                Qt::QueuedConnection);
        });
    }
    ~MessageRecorder() { TMessageBox::setShowHook({}); }

    QStringList texts;
    QStringList titles;
    QList<int> answers;
};

// A connection node of the given module, not yet saved.
inline RefPtr<FileNode> newConnection(const QString &module, const QString &name = {})
{
    RefPtr<Session> session = Session::create();
    session->module() = module;
    session->name() = name;
    return FileNode::create(QString(), session, 0x1ff);
}

} // namespace EditorFixture
