#pragma once

#include "commonfields.h"
#include "editwidget.h"

#include <memory>

namespace Ui
{
class TelnetEditWidgetClass;
}
class PasswordFields;
class TokenResponseTable;

// The editor of connections of type "telnet": a login session on a host and port
// with a command, a password and the chat script that answers the host's prompts.
class TelnetEditWidget final : public EditWidget
{
    Q_OBJECT

public:
    explicit TelnetEditWidget(QWidget *parent = nullptr);
    ~TelnetEditWidget() override;

    void setSession(
        QAbstractItemModel *model, RefPtr<SessionNode> node, const QModelIndex &index) override;
    QString typeName() const override;
    bool validateData() override;
    bool saveData() override;

public slots:
    void clearData() override;

private:
    std::unique_ptr<Ui::TelnetEditWidgetClass> m_ui;
    CommonFields m_fields;
    PasswordFields *m_passwords = nullptr;
    TokenResponseTable *m_tokens = nullptr;
};
