#pragma once

#include "common/refbase.h"
#include "editwidget.h"
#include "vellicor/model/sessionnode.h"

#include <QDialog>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QUuid>

#include <functional>
#include <memory>

namespace Ui
{
class SessionEditDialogClass;
}

class QAbstractItemModel;

// The window in which one connection is created (mode 0), edited (1) or cloned
// (2): the editor for the connection's Module above Save, Test, Cancel and Help.
// The tree model is held weakly, since the Connections tab replaces it on every
// change it is told of. Reports the connection's Uuid after a successful save
// (selectSession) and when it goes away (editSessionFinished). Callers set
// delete-on-close. GUI thread only.
class SessionEditDialog final : public QDialog
{
    Q_OBJECT

public:
    // What the dialog asks of the Connections tab's tree model when it saves: put
    // the node under the folder row, or take a row out again. The tab's library
    // installs them; without them the model is left to its owner's next reload.
    struct TreeOperations {
        std::function<void(QAbstractItemModel *, const QModelIndex &, const RefPtr<SessionNode> &)>
            insertNode;
        std::function<void(QAbstractItemModel *, const QModelIndex &)> removeNode;
    };
    static void setTreeOperations(const TreeOperations &operations);

    SessionEditDialog(QWidget *parent, int mode);
    ~SessionEditDialog() override;

    using QDialog::open;
    // Opens the editor on node, whose file lies (or will lie) in the folder row index.
    void open(QAbstractItemModel *model, const QModelIndex &index, RefPtr<SessionNode> node);
    // Validates and saves; also used to save every open editor before quitting.
    Q_INVOKABLE bool save();

    EditWidget *editor() const { return m_editor; }
    int mode() const { return m_mode; }

signals:
    void selectSession(const QUuid &uuid);
    void editSessionFinished(const QUuid &uuid);

private slots:
    void on_btnSave_clicked();
    void on_btnTest_clicked();
    void on_btnCancel_clicked();
    void on_btnHelp_clicked();
    void enableSaveButton();

private:
    QUuid sessionUuid() const;
    void setTitle(const QString &module);

    std::unique_ptr<Ui::SessionEditDialogClass> m_ui;
    QPointer<QAbstractItemModel> m_model;
    QPersistentModelIndex m_index;
    RefPtr<SessionNode> m_node;
    int m_mode;
    QPointer<EditWidget> m_editor;
};
