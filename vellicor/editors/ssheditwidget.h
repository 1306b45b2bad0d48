#pragma once

#include "editwidget.h"

#include <memory>

namespace Ui
{
class SshEditWidgetClass;
}
class PasswordFields;

// The editor of connections of type "ssh": host, port, login, command, password,
// key file, forwarding and keep-alive. Only the user's own edits report a change.
class SshEditWidget final : public EditWidget
{
    Q_OBJECT

public:
    explicit SshEditWidget(QWidget *parent = nullptr);
    ~SshEditWidget() override;

    void setSession(
        QAbstractItemModel *model, RefPtr<SessionNode> node, const QModelIndex &index) override;
    QString typeName() const override;
    bool validateData() override;
    bool saveData() override;

public slots:
    void clearData() override;

private slots:
    void on_btnAuthKey_clicked();

private:
    void setKeepAlive(int minutes);

    std::unique_ptr<Ui::SshEditWidgetClass> m_ui;
    PasswordFields *m_passwords = nullptr;
    QString m_lastKeyFile;
};
