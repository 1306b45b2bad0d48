/*
 * Works only on the widgets it is handed and keeps no state between calls.
 */
#include "dialogsupport_p.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>

namespace Halvern::DialogSupport
{

void setTitle(QDialog *dialog, const QString &translatedTitle)
{
    // The name is read at each call, so it must be set before a dialog is built.
    dialog->setWindowTitle(translatedTitle.arg(QCoreApplication::applicationName()));
}

QPushButton *addContinueButton(QDialogButtonBox *buttonBox, const QString &translatedText)
{
    return buttonBox->addButton(translatedText, QDialogButtonBox::AcceptRole);
}

void addYesNoButtons(
    QDialogButtonBox *buttonBox, const QString &translatedYes, const QString &translatedNo)
{
    // The box reports a yes-role click as accepted and a no-role click as rejected.
    buttonBox->addButton(translatedYes, QDialogButtonBox::YesRole);
    buttonBox->addButton(translatedNo, QDialogButtonBox::NoRole);
}

void followField(QPushButton *continueButton, const QString &text)
{
    continueButton->setEnabled(!text.isEmpty());
}

} // namespace Halvern::DialogSupport
