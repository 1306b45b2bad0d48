#include "settingstab.h"

#include "vellicor/store/tmessagebox.h"

#include <QMessageBox>

SettingsTab::SettingsTab(QWidget *parent)
    : QWidget(parent)
{
}

SettingsTab::~SettingsTab() = default;

QString SettingsTab::restoreDefaultsQuestion()
{
    return tr("You are about to restore the default settings for this form.\n\n(Note: Restoring "
              "the default settings will delete all modifications\nthat you have made to this "
              "form. You cannot undo these changes.)\n\nAre you sure you want to continue?");
}

void SettingsTab::on_btnDefaults_clicked()
{
    const int answer = TMessageBox::message(
        true, this, windowTitle(), restoreDefaultsQuestion(), QMessageBox::Warning,
        QMessageBox::Yes, QMessageBox::No | TMessageBox::DefaultFlag | TMessageBox::EscapeFlag);
    if (answer != QMessageBox::Yes)
        return;
    emit resetToDefaults();
    emit formChanged(false);
}

void SettingsTab::checkFormChanged()
{
    emit formChanged(isFormChanged());
}

void SettingsTab::showEvent(QShowEvent *event)
{
    if (m_reload)
        setData();
    QWidget::showEvent(event);
}

void SettingsTab::warnInvalidInput(const QString &text)
{
    TMessageBox::message(true, this, windowTitle(), text, QMessageBox::Warning,
                         QMessageBox::Ok | TMessageBox::DefaultFlag | TMessageBox::EscapeFlag);
}
