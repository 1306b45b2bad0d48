/*
 * Shows the key's name, takes the pass phrase and enables "Continue" only while the field holds
 * text.
 */
#include "passphrasedlg.h"

#include "dialogsupport_p.h"
#include "ui_passphrasedlg.h"

#include <QPushButton>

namespace Halvern
{

PassphraseDlg::PassphraseDlg(QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::PassphraseDlgClass>())
{
    ui->setupUi(this);
    // Has to follow setupUi, which creates the button box; the text slot then relies on this
    // pointer.
    m_continue = DialogSupport::addContinueButton(ui->buttonBox, tr("Continue"));
    DialogSupport::setTitle(this, tr("Key Passphrase - %1"));
}

PassphraseDlg::~PassphraseDlg() = default;

void PassphraseDlg::setKey(QString name)
{
    ui->lblComment->setText(name);
}

QString PassphraseDlg::passphrase() const
{
    return ui->txtPassphrase->text();
}

void PassphraseDlg::on_txtPassphrase_textChanged(const QString &text)
{
    DialogSupport::followField(m_continue, text);
}

} // namespace Halvern
