/*
 * Lets the user edit a name and a folder path and hands both back as typed. The values given at
 * the start stay in m_name and m_path, so that a caller can still find the entry the edit belongs
 * to.
 */
#include "sessionpatheditdialog.h"

#include "ui_sessionpatheditdialog.h"

#include "vellicor/model/sessionpaths.h"

#include <QCoreApplication>
#include <QFileDialog>

SessionPathEditDialog::SessionPathEditDialog(
    const QString &name, const QString &path, QWidget *parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::SessionPathEditDialogClass>())
    , m_name(name)
    , m_path(path)
{
    m_ui->setupUi(this);
    setWindowTitle(tr("Edit Connection Path - %1").arg(QCoreApplication::applicationName()));
    m_ui->NameEditor->setText(name);
    m_ui->PathEditor->setText(path);
}

SessionPathEditDialog::~SessionPathEditDialog() = default;

QString SessionPathEditDialog::editedName() const
{
    return m_ui->NameEditor->text();
}

QString SessionPathEditDialog::editedPath() const
{
    return m_ui->PathEditor->text();
}

void SessionPathEditDialog::on_NameEditor_textChanged()
{
    // Both editors lead here, so both texts are tested at each change; a text of blanks counts as
    // filled.
    m_ui->OkButton->setEnabled(
        !m_ui->NameEditor->text().isEmpty() && !m_ui->PathEditor->text().isEmpty());
}

void SessionPathEditDialog::on_PathEditor_textChanged()
{
    on_NameEditor_textChanged();
}

void SessionPathEditDialog::on_PathButton_clicked()
{
    const QString text = m_ui->PathEditor->text();
    const QString start = text.isEmpty() ? QString() : resolveApplicationPath(text);
    // A cancelled choice gives an empty string, and the path typed before then stays.
    const QString chosen = QFileDialog::getExistingDirectory(
        this, tr("Select a location for a connections"), start, QFileDialog::ShowDirsOnly);
    if (!chosen.isEmpty())
        m_ui->PathEditor->setText(chosen);
}

void SessionPathEditDialog::on_OkButton_clicked()
{
    accept();
}

void SessionPathEditDialog::on_CancelButton_clicked()
{
    reject();
}
