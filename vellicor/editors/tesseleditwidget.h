#pragma once

#include "editwidget.h"

#include <memory>

namespace Ui
{
class TesselEditWidgetClass;
}
class PasswordFields;

// The editor of connections of type "tessel": a session on the remote-desktop server
// reached over SSH (host, login, password or key file, port), with the launcher
// command on the host, the connection speed and whether all traffic is encrypted.
// Texts are saved as typed. The host-session link (HostOnly, HostSession) has no
// field and keeps its stored value.
class TesselEditWidget final : public EditWidget
{
    Q_OBJECT

public:
    explicit TesselEditWidget(QWidget *parent = nullptr);
    ~TesselEditWidget() override;

    void setSession(
        QAbstractItemModel *model, RefPtr<SessionNode> node, const QModelIndex &index) override;
    QString typeName() const override;
    bool validateData() override;
    bool saveData() override;

public slots:
    void clearData() override;

private slots:
    void on_btnAuthKeyFilename_clicked();

private:
    std::unique_ptr<Ui::TesselEditWidgetClass> m_ui;
    PasswordFields *m_passwords = nullptr;
    QString m_lastKeyFile;
};
