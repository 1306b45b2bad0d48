/*
 * Shows whose password is wanted, takes it together with the remember choice, and ties "Continue"
 * to the password field.
 */
#include "passworddlg.h"

#include "dialogsupport_p.h"
#include "ui_passworddlg.h"

#include <QPushButton>

namespace Halvern
{

PasswordDlg::PasswordDlg(QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::PasswordDlgClass>())
{
    ui->setupUi(this);
    m_continue = DialogSupport::addContinueButton(ui->buttonBox, tr("Continue"));
    DialogSupport::setTitle(this, tr("Password - %1"));
}

PasswordDlg::~PasswordDlg() = default;

void PasswordDlg::setLogin(QString host, QString user)
{
    // Host comes first in the parameters but last on screen. Both go in with one arg call, so a
    // user name holding "%2" stays as it is.
    ui->lblUsername->setText(QStringLiteral("%1@%2").arg(user, host));
}

QString PasswordDlg::password() const
{
    return ui->txtPassword->text();
}

bool PasswordDlg::isRememberChecked() const
{
    return ui->chkSave->isChecked();
}

void PasswordDlg::on_txtPassword_textChanged(const QString &text)
{
    DialogSupport::followField(m_continue, text);
}

} // namespace Halvern
