#pragma once

#include "common/refbase.h"
#include "vellicor/model/sessionnode.h"

#include <QDialog>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QUuid>

#include <memory>

namespace Ui
{
class NewSessionDialogClass;
}
class QAbstractItemModel;
class QListWidgetItem;
class SessionEditDialog;
class UserOptionsMediator;

// The first step of a new or manually cloned connection: the user picks the
// connection method, and Next opens the edit dialog on a new connection or on the
// copy, converted to the chosen type. Methods whose program is missing from the
// application folder are not offered; the less common ones wait behind "More...".
// Deletes itself when closed. The tree model is held weakly (the Connections tab
// replaces it on every change). GUI thread only.
class NewSessionDialog final : public QDialog
{
    Q_OBJECT

public:
    NewSessionDialog(UserOptionsMediator *options, QWidget *parent = nullptr);
    ~NewSessionDialog() override;

    void initialize(
        QAbstractItemModel *model, const QModelIndex &index, RefPtr<SessionNode> node, bool clone);

    // The edit dialog that Next opened, while it is open.
    SessionEditDialog *editDialog() const { return m_editDialog; }

signals:
    void selectSession(const QUuid &uuid);

private slots:
    void on_btnNext_clicked();
    void on_btnCancel_clicked();
    void on_lwConnectMethods_currentItemChanged(QListWidgetItem *current);
    void on_lwConnectMethods_itemDoubleClicked(QListWidgetItem *item);

private:
    void showGroup(int group, bool shown);

    std::unique_ptr<Ui::NewSessionDialogClass> m_ui;
    QPointer<UserOptionsMediator> m_options;
    QPointer<QAbstractItemModel> m_model;
    QPersistentModelIndex m_index;
    RefPtr<SessionNode> m_node;
    bool m_clone = false;
    QPointer<SessionEditDialog> m_editDialog;
};
