#pragma once

#include "commonfields.h"
#include "editwidget.h"

#include <memory>

namespace Ui
{
class RexecEditWidgetClass;
}
class PasswordFields;

// The editor of connections of type "rexec": a command started on a host with rexec,
// which needs a login and a password. The form limits login and password to 16
// characters as typed; a longer stored one still loads and saves whole.
class RexecEditWidget final : public EditWidget
{
    Q_OBJECT

public:
    explicit RexecEditWidget(QWidget *parent = nullptr);
    ~RexecEditWidget() override;

    void setSession(
        QAbstractItemModel *model, RefPtr<SessionNode> node, const QModelIndex &index) override;
    QString typeName() const override;
    bool validateData() override;
    bool saveData() override;

public slots:
    void clearData() override;

private:
    std::unique_ptr<Ui::RexecEditWidgetClass> m_ui;
    CommonFields m_fields;
    PasswordFields *m_passwords = nullptr;
};
