#pragma once

#include <QDialog>

#include <memory>

namespace Ui
{
class PasswordUpdateDialogClass;
}

// Takes a new password twice and hands back its two protected forms (Base64), for
// the local machine and for the current user, into texts the caller owns. Typed
// text is wiped as soon as it has been protected. GUI thread.
class PasswordUpdateDialog final : public QDialog
{
    Q_OBJECT

public:
    PasswordUpdateDialog(QString *localMachine, QString *currentUser, QWidget *parent = nullptr);
    ~PasswordUpdateDialog() override;

private slots:
    void on_btnOk_clicked();
    void on_btnCancel_clicked();

private:
    std::unique_ptr<Ui::PasswordUpdateDialogClass> m_ui;
    QString *m_localMachine;
    QString *m_currentUser;
};
