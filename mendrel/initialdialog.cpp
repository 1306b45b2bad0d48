/*
 * Asks the user for optional contact details and a description, and either passes control to the
 * status window or closes. The accessors read the widgets directly, so ThePeople gets the text as
 * it stands when it composes the upload.
 */
#include "mendrel/initialdialog.h"

#include "ui_initialdialog.h"

#include "common/productconstants.h"
#include "mendrel/emailstatus.h"
#include "mendrel/thepeople.h"

InitialDialog::InitialDialog(ThePeople *people)
    : m_ui(std::make_unique<Ui::InitialDialogClass>())
    , m_people(people)
{
    m_ui->setupUi(this);
    setWindowTitle(tr("Crash Reporting Tool - %1").arg(QCoreApplication::applicationName()));
    // The form's own text holds the %1 placeholder that is filled here.
    m_ui->lblProblemEncountered->setText(m_ui->lblProblemEncountered->text().arg(
        QLatin1String(ProductConstants::ProductNameWithYear)));
    m_ui->lblPleaseTellUs->setText(
        m_ui->lblPleaseTellUs->text().arg(QLatin1String(ProductConstants::MakerName)));
}

InitialDialog::~InitialDialog() = default;

QString InitialDialog::fullName() const
{
    return m_ui->editName->text();
}

QString InitialDialog::emailAddress() const
{
    return m_ui->editAddress->text();
}

QString InitialDialog::application() const
{
    return m_ui->editApplication->text();
}

QString InitialDialog::description() const
{
    return m_ui->editDescription->toPlainText();
}

// Connected by its name when setupUi() runs, so renaming the slot or the button breaks the link.
// The dialog is hidden, not destroyed, because its fields are read later.
void InitialDialog::on_btnSendViaEmail_clicked()
{
    hide();
    m_people->emailStatus()->show();
}

void InitialDialog::on_btnDontSend_clicked()
{
    close();
}
