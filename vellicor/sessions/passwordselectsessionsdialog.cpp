/*
 * Collects the criteria and keeps the form consistent while it is edited: text in the password
 * field disables the check box, and a set check box disables the password field. The getters
 * honour those enabled states, so the caller gets at most one of the two. The on_ slots are
 * connected by name in setupUi(), so a widget and its slot must be renamed together.
 */
#include "passwordselectsessionsdialog.h"

#include "ui_passwordselectsessionsdialog.h"

#include "secretwipe.h"

PasswordSelectSessionsDialog::PasswordSelectSessionsDialog(QWidget *parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::PasswordSelectSessionsDialogClass>())
{
    m_ui->setupUi(this);
}

PasswordSelectSessionsDialog::~PasswordSelectSessionsDialog()
{
    wipeLineEdit(m_ui->txtOldPassword);
}

QString PasswordSelectSessionsDialog::login() const
{
    return m_ui->txtLogin->text();
}

QString PasswordSelectSessionsDialog::oldPassword() const
{
    return m_ui->txtOldPassword->isEnabled() ? m_ui->txtOldPassword->text() : QString();
}

bool PasswordSelectSessionsDialog::isNotStored() const
{
    return m_ui->chkNotStored->isEnabled() && m_ui->chkNotStored->isChecked();
}

// The select button needs at least one criterion in force; a disabled field does not count.
void PasswordSelectSessionsDialog::checkFormChanged()
{
    m_ui->btnSelect->setEnabled(!m_ui->txtLogin->text().isEmpty()
        || (m_ui->txtOldPassword->isEnabled() && !m_ui->txtOldPassword->text().isEmpty())
        || isNotStored());
}

void PasswordSelectSessionsDialog::on_txtLogin_textChanged(const QString &)
{
    checkFormChanged();
}

void PasswordSelectSessionsDialog::on_txtOldPassword_textChanged(const QString &text)
{
    m_ui->chkNotStored->setEnabled(text.isEmpty());
    checkFormChanged();
}

void PasswordSelectSessionsDialog::on_chkNotStored_toggled(bool checked)
{
    m_ui->txtOldPassword->setEnabled(!checked);
    checkFormChanged();
}

void PasswordSelectSessionsDialog::on_btnSelect_clicked()
{
    accept();
}

void PasswordSelectSessionsDialog::on_btnCancel_clicked()
{
    reject();
}
