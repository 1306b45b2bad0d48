#pragma once

#include <QString>

class QDialog;
class QDialogButtonBox;
class QPushButton;

// What the eight prompt dialogs share: the window title and the buttons that the forms
// leave to the code.
namespace Halvern::DialogSupport
{

// Sets the dialog's title: the translated title text with "%1" replaced by the
// application name.
void setTitle(QDialog *dialog, const QString &translatedTitle);

// Adds "Continue" (accept role) to a credential dialog's button box and returns it.
QPushButton *addContinueButton(QDialogButtonBox *buttonBox, const QString &translatedText);

// Adds "Accept" (yes role) and "Decline" (no role), or the log dialog's pair.
void addYesNoButtons(
    QDialogButtonBox *buttonBox, const QString &translatedYes, const QString &translatedNo);

// The rule of "Continue": enabled exactly while the watched field holds text.
void followField(QPushButton *continueButton, const QString &text);

} // namespace Halvern::DialogSupport
