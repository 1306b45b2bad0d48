/*
 * Lets the user edit two strings in line edits and copies them back through references on OK.
 */
#include "tokeneditdialog.h"

#include "ui_tokeneditdialog.h"

#include "commonfields.h"
#include "editorsupport.h"

// The strings are kept by reference, so they must outlive the dialog.
TokenEditDialog::TokenEditDialog(QString &token, QString &response, QWidget *parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::TokenEditDialogClass>())
    , m_token(token)
    , m_response(response)
{
    m_ui->setupUi(this);
    m_ui->txtToken->setText(token);
    m_ui->txtResponse->setText(response);
}

TokenEditDialog::~TokenEditDialog() = default;

void TokenEditDialog::on_btnOk_clicked()
{
    // Both tests run on both fields before anything is reported, so one message can cover the
    // token and the response.
    QList<QLabel *> invalid;
    requireText(invalid, m_ui->txtToken, m_ui->lblToken);
    requireText(invalid, m_ui->txtResponse, m_ui->lblResponse);
    requireStorable(invalid, m_ui->txtToken, m_ui->lblToken);
    requireStorable(invalid, m_ui->txtResponse, m_ui->lblResponse);
    if (!EditorSupport::reportInvalidFields(
            this, windowTitle(), EditorSupport::fieldNames(invalid)))
        return;
    m_token = m_ui->txtToken->text();
    m_response = m_ui->txtResponse->text();
    accept();
}

void TokenEditDialog::on_btnCancel_clicked()
{
    reject();
}
