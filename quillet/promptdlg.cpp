/*
 * Shows the prompt in a label and hands back the typed text; no code here ties a button to the
 * field, unlike in the credential dialogs.
 */
#include "promptdlg.h"

#include "dialogsupport_p.h"
#include "ui_promptdlg.h"

namespace Halvern
{

PromptDlg::PromptDlg(QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::PromptDlgClass>())
{
    ui->setupUi(this);
    DialogSupport::setTitle(this, tr("Answer Question - %1"));
}

PromptDlg::~PromptDlg() = default;

void PromptDlg::setPrompt(QString text)
{
    ui->lblPrompt->setText(text);
}

QString PromptDlg::answer() const
{
    return ui->txtResult->text();
}

} // namespace Halvern
