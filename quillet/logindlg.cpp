/*
 * Fills the name field from the password database entry of the real user ID and ties the
 * "Continue" button to that field, so an empty name cannot be sent with it.
 */
#include "logindlg.h"

#include "dialogsupport_p.h"
#include "ui_logindlg.h"

#include <QEvent>
#include <QPushButton>

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace Halvern
{

LoginDlg::LoginDlg(QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::LoginDlgClass>())
{
    ui->setupUi(this);
    // Must come before fillUserName: setting the text there runs the slot, which uses this
    // pointer.
    m_continue = DialogSupport::addContinueButton(ui->buttonBox, tr("Continue"));
    fillUserName();
    DialogSupport::setTitle(this, tr("Login - %1"));
}

LoginDlg::~LoginDlg() = default;

QString LoginDlg::userName() const
{
    return ui->txtUserName->text();
}

void LoginDlg::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        ui->retranslateUi(this);
        // The form's title still holds "%1".
        DialogSupport::setTitle(this, tr("Login - %1"));
    }
    QDialog::changeEvent(event);
}

void LoginDlg::on_txtUserName_textChanged(const QString &text)
{
    DialogSupport::followField(m_continue, text);
}

// Set after the slots are connected, so a known user name enables "Continue" at once;
// selected, so that typing replaces it.
void LoginDlg::fillUserName()
{
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system names no size; 16384 bytes are tried then.
    std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
    passwd entry {};
    passwd *found = nullptr;
    // Doubles while the entry does not fit: from 16384, six doublings reach 1 MiB, where the last
    // try is made.
    while (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE
        && buffer.size() < 1024 * 1024)
        buffer.resize(buffer.size() * 2);
    if (!found || !found->pw_name)
        return;
    ui->txtUserName->setText(QString::fromLocal8Bit(found->pw_name));
    ui->txtUserName->selectAll();
}

} // namespace Halvern
