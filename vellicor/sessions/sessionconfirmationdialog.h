#pragma once

#include <QDialog>
#include <QStringList>

#include <memory>

namespace Ui
{
class SessionConfirmationDialogClass;
}

// A yes-or-no question over a list of connection names. Used through the two static
// questions, which build, run and discard the dialog. GUI thread.
class SessionConfirmationDialog final : public QDialog
{
    Q_OBJECT

public:
    SessionConfirmationDialog(QString title, QString question, QStringList names,
        QWidget *parent = nullptr);
    ~SessionConfirmationDialog() override;

    // 1 for Yes; 0 for No, Escape or closing.
    static int askSaveChanges(const QStringList &names, QWidget *parent, const QString &title);
    static int askClearPasswords(QWidget *parent, QString title, const QStringList &names);

private:
    static int ask(const QString &title, const QString &question, const QStringList &names,
        QWidget *parent);

    std::unique_ptr<Ui::SessionConfirmationDialogClass> m_ui;
};
