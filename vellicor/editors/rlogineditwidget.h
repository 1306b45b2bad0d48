#pragma once

#include "commonfields.h"
#include "editwidget.h"

#include <memory>

namespace Ui
{
class RLoginEditWidgetClass;
}
class PasswordFields;
class TokenResponseTable;

// The editor of connections of type "rlogin": a login session on a host with a
// command, a password and the chat script that answers the host's prompts.
class RLoginEditWidget final : public EditWidget
{
    Q_OBJECT

public:
    explicit RLoginEditWidget(QWidget *parent = nullptr);
    ~RLoginEditWidget() override;

    void setSession(
        QAbstractItemModel *model, RefPtr<SessionNode> node, const QModelIndex &index) override;
    QString typeName() const override;
    bool validateData() override;
    bool saveData() override;

public slots:
    void clearData() override;

private:
    std::unique_ptr<Ui::RLoginEditWidgetClass> m_ui;
    CommonFields m_fields;
    PasswordFields *m_passwords = nullptr;
    TokenResponseTable *m_tokens = nullptr;
};
