/*
 * Turns one typed password into two protected texts and delivers them only when both could be
 * made. The clear text passes from the fields to a string and then to bytes, and each stage is
 * wiped as soon as the next one holds it. The caller's texts must outlive the dialog's run.
 */
#include "passwordupdatedialog.h"

#include "ui_passwordupdatedialog.h"

#include "secretwipe.h"

#include "platform/dataprotection.h"
#include "vellicor/store/tmessagebox.h"

#include <QMessageBox>

PasswordUpdateDialog::PasswordUpdateDialog(
    QString *localMachine, QString *currentUser, QWidget *parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::PasswordUpdateDialogClass>())
    , m_localMachine(localMachine)
    , m_currentUser(currentUser)
{
    m_ui->setupUi(this);
}

PasswordUpdateDialog::~PasswordUpdateDialog()
{
    wipeLineEdit(m_ui->txtPassword);
    wipeLineEdit(m_ui->txtConfirmPassword);
}

void PasswordUpdateDialog::on_btnOk_clicked()
{
    if (m_ui->txtPassword->text() != m_ui->txtConfirmPassword->text()) {
        TMessageBox::message(false, this, windowTitle(),
            tr("Password and Confirm Password fields do not match."), QMessageBox::Critical,
            QMessageBox::Ok);
        return;
    }
    QString text = m_ui->txtPassword->text();
    QByteArray bytes = text.toUtf8();
    wipeString(text);
    // The fields are emptied before protecting is tried, so after a failure the dialog stays open
    // and the password has to be typed again.
    wipeLineEdit(m_ui->txtPassword);
    wipeLineEdit(m_ui->txtConfirmPassword);

    QByteArray machineBlob;
    QByteArray userBlob;
    QString why;
    // The flag selects the machine form (true) or the user form (false); the second is tried only
    // if the first succeeded.
    const bool ok = protectData(bytes, QString(), &machineBlob, true, &why)
        && protectData(bytes, QString(), &userBlob, false, &why);
    wipeBytes(bytes);
    if (!ok) {
        TMessageBox::messageWithDetails(true, this, windowTitle(),
            tr("Unable to encrypt password."), why, QMessageBox::Critical,
            QMessageBox::Ok | TMessageBox::DefaultFlag | TMessageBox::EscapeFlag);
        return;
    }
    if (m_localMachine)
        *m_localMachine = QString::fromLatin1(machineBlob.toBase64());
    if (m_currentUser)
        *m_currentUser = QString::fromLatin1(userBlob.toBase64());
    accept();
}

void PasswordUpdateDialog::on_btnCancel_clicked()
{
    reject();
}
