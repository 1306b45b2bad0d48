#pragma once

#include <QDialog>
#include <QString>

#include <memory>

namespace Ui
{
class TokenEditDialogClass;
}

// Asks for one token (a text the remote host prints) and the response to send to it.
// The caller's two strings are written only when the user confirms with both filled
// in; an empty one is named in the invalid-input message and the dialog stays open.
// Run modally by the rlogin and telnet editors; GUI thread only.
class TokenEditDialog final : public QDialog
{
    Q_OBJECT

public:
    TokenEditDialog(QString &token, QString &response, QWidget *parent = nullptr);
    ~TokenEditDialog() override;

private slots:
    void on_btnOk_clicked();
    void on_btnCancel_clicked();

private:
    std::unique_ptr<Ui::TokenEditDialogClass> m_ui;
    QString &m_token;
    QString &m_response;
};
