#pragma once

#include <QDialog>

#include <memory>

namespace Ui
{
class PasswordSelectSessionsDialogClass;
}

// The password manager's selection criteria: a login, the current password, or no
// stored password (the last two exclude each other). Wipes the typed password when
// destroyed. GUI thread.
class PasswordSelectSessionsDialog final : public QDialog
{
    Q_OBJECT

public:
    explicit PasswordSelectSessionsDialog(QWidget *parent = nullptr);
    ~PasswordSelectSessionsDialog() override;

    QString login() const;
    // Empty while the field is disabled.
    QString oldPassword() const;
    bool isNotStored() const;

private slots:
    void checkFormChanged();
    void on_txtLogin_textChanged(const QString &text);
    void on_txtOldPassword_textChanged(const QString &text);
    void on_chkNotStored_toggled(bool checked);
    void on_btnSelect_clicked();
    void on_btnCancel_clicked();

private:
    std::unique_ptr<Ui::PasswordSelectSessionsDialogClass> m_ui;
};
