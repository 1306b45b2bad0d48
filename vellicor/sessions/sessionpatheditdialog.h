#pragma once

#include <QDialog>

#include <memory>

namespace Ui
{
class SessionPathEditDialogClass;
}

// Asks for the display name and location of one configured connection folder; the
// caller reads the edited values when it is accepted. Checks only that both hold
// text. GUI thread.
class SessionPathEditDialog final : public QDialog
{
    Q_OBJECT

public:
    SessionPathEditDialog(const QString &name, const QString &path, QWidget *parent = nullptr);
    ~SessionPathEditDialog() override;

    // The values the dialog was opened with.
    const QString &name() const { return m_name; }
    const QString &path() const { return m_path; }
    QString editedName() const;
    QString editedPath() const;

private slots:
    void on_NameEditor_textChanged();
    void on_PathEditor_textChanged();
    void on_PathButton_clicked();
    void on_OkButton_clicked();
    void on_CancelButton_clicked();

private:
    std::unique_ptr<Ui::SessionPathEditDialogClass> m_ui;
    QString m_name;
    QString m_path;
};
