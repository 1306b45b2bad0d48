#pragma once

#include <QDialog>

#include <memory>

class QPushButton;

namespace Ui
{
class PasswordDlgClass;
}

namespace Halvern
{

// Asks for the password of user@host, and whether the SSH client should remember it.
class PasswordDlg final : public QDialog
{
    Q_OBJECT

public:
    explicit PasswordDlg(QWidget *parent = nullptr);
    ~PasswordDlg() override;

    void setLogin(QString host, QString user);
    QString password() const;
    bool isRememberChecked() const;

private Q_SLOTS:
    void on_txtPassword_textChanged(const QString &text);

private:
    std::unique_ptr<Ui::PasswordDlgClass> ui;
    QPushButton *m_continue = nullptr;
};

} // namespace Halvern
