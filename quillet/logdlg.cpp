/*
 * Shows the log file's name above a yes and a no button and reports the overwrite box.
 */
#include "logdlg.h"

#include "dialogsupport_p.h"
#include "ui_logdlg.h"

namespace Halvern
{

LogDlg::LogDlg(QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::LogDlgClass>())
{
    ui->setupUi(this);
    DialogSupport::addYesNoButtons(ui->buttonBox, tr("Keep Logging"), tr("Don't Log"));
    DialogSupport::setTitle(this, tr("Log - %1"));
}

LogDlg::~LogDlg() = default;

void LogDlg::setLogFile(QString file)
{
    ui->lblLogFileName->setText(file);
}

bool LogDlg::overwriteExisting() const
{
    // Read apart from the button pressed, so it matters only after the dialog was accepted.
    return ui->chkOverwrite->isChecked();
}

} // namespace Halvern
