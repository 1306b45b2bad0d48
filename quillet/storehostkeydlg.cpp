/*
 * Shows a host key, returns the remember choice, and leaves the accept or decline answer to the
 * dialog's button box.
 */
#include "storehostkeydlg.h"

#include "dialogsupport_p.h"
#include "ui_storehostkeydlg.h"

namespace Halvern
{

StoreHostKeyDlg::StoreHostKeyDlg(QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::StoreHostKeyDlgClass>())
{
    ui->setupUi(this);
    DialogSupport::addYesNoButtons(ui->buttonBox, tr("Accept"), tr("Decline"));
    DialogSupport::setTitle(this, tr("Store Host Key - %1"));
}

// Defined here because unique_ptr needs the complete Ui class to delete it; the header only
// declares that class.
StoreHostKeyDlg::~StoreHostKeyDlg() = default;

void StoreHostKeyDlg::setHostKey(QString host, QString key)
{
    ui->lblHostName->setText(host);
    ui->lblHostKey->setText(key);
}

bool StoreHostKeyDlg::isRememberChecked() const
{
    return ui->chkSave->isChecked();
}

} // namespace Halvern
