/*
 * Puts an algorithm and its use into two labels and offers a yes and a no button.
 */
#include "algdlg.h"

#include "dialogsupport_p.h"
#include "ui_algdlg.h"

namespace Halvern
{

AlgDlg::AlgDlg(QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::AlgDlgClass>())
{
    // Creates the button box, so it has to run before the buttons are added.
    ui->setupUi(this);
    DialogSupport::addYesNoButtons(ui->buttonBox, tr("Accept"), tr("Decline"));
    DialogSupport::setTitle(this, tr("Algorithm - %1"));
}

AlgDlg::~AlgDlg() = default;

void AlgDlg::setValues(QString use, QString algorithm)
{
    ui->lblAlgorithmType->setText(use);
    ui->lblAlgorithmName->setText(algorithm);
}

} // namespace Halvern
