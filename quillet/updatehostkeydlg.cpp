/*
 * Shows a host and its key with Accept and Decline buttons, and reports whether the remember box
 * is ticked.
 */
#include "updatehostkeydlg.h"

#include "dialogsupport_p.h"
#include "ui_updatehostkeydlg.h"

namespace Halvern
{

UpdateHostKeyDlg::UpdateHostKeyDlg(QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::UpdateHostKeyDlgClass>())
{
    ui->setupUi(this);
    DialogSupport::addYesNoButtons(ui->buttonBox, tr("Accept"), tr("Decline"));
    DialogSupport::setTitle(this, tr("Update Host Key - %1"));
}

// The header only forward-declares the Ui class, so the destructor must stand where the full type
// is known.
UpdateHostKeyDlg::~UpdateHostKeyDlg() = default;

void UpdateHostKeyDlg::setHostKey(QString host, QString key)
{
    ui->lblHostName->setText(host);
    ui->lblHostKey->setText(key);
}

bool UpdateHostKeyDlg::isRememberChecked() const
{
    return ui->chkSave->isChecked();
}

} // namespace Halvern
