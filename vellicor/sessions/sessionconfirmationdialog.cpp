/*
 * Shows the names under a question and blocks until the user answers. Both public questions supply
 * their own text and end in ask(), which turns the dialog's result into 1 or 0.
 */
#include "sessionconfirmationdialog.h"

#include "ui_sessionconfirmationdialog.h"

SessionConfirmationDialog::SessionConfirmationDialog(
    QString title, QString question, QStringList names, QWidget *parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::SessionConfirmationDialogClass>())
{
    m_ui->setupUi(this);
    setWindowTitle(title);
    m_ui->lblMessage->setText(question);
    m_ui->lwSessions->addItems(names);
}

// Defined here because the unique_ptr can delete the form class only where that class is complete.
SessionConfirmationDialog::~SessionConfirmationDialog() = default;

int SessionConfirmationDialog::ask(
    const QString &title, const QString &question, const QStringList &names, QWidget *parent)
{
    SessionConfirmationDialog dialog(title, question, names, parent);
    return dialog.exec() == QDialog::Accepted ? 1 : 0;
}

int SessionConfirmationDialog::askSaveChanges(
    const QStringList &names, QWidget *parent, const QString &title)
{
    return ask(title, tr("Save changes to the following items?"), names, parent);
}

int SessionConfirmationDialog::askClearPasswords(
    QWidget *parent, QString title, const QStringList &names)
{
    // An empty title stands for the default one, which the password manager relies on.
    if (title.isEmpty())
        title = tr("Clear Passwords");
    return ask(title, tr("Clear passwords for the following items?"), names, parent);
}
