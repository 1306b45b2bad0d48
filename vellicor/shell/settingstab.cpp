/*
 * Carries what the tabs share: loading on show, the Defaults question, change reports and the
 * check of texts before a save. Derived tabs supply setData and isFormChanged, which showEvent and
 * checkFormChanged call; results leave as signals for the owning window to act on.
 */
#include "settingstab.h"

#include "vellicor/model/xmltext.h"
#include "vellicor/store/tmessagebox.h"

#include <QMessageBox>
#include <QShowEvent>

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
    // No is both the default and the Escape answer, so a stray Enter or Escape keeps the settings.
    const int answer = TMessageBox::message(
        true, this, windowTitle(), restoreDefaultsQuestion(), QMessageBox::Warning,
        QMessageBox::Yes, QMessageBox::No | TMessageBox::DefaultFlag | TMessageBox::EscapeFlag);
    if (answer != QMessageBox::Yes)
        return;
    // Reset first: a listener connected directly has finished with it before formChanged(false)
    // goes out.
    emit resetToDefaults();
    emit formChanged(false);
}

void SettingsTab::checkFormChanged()
{
    emit formChanged(isFormChanged());
}

void SettingsTab::showEvent(QShowEvent *event)
{
    // A window restored from its minimised state shows its tabs again (a spontaneous
    // event): that must not throw away the edits on them.
    if (m_reload && !event->spontaneous())
        setData();
    QWidget::showEvent(event);
}

void SettingsTab::warnInvalidInput(const QString &text)
{
    TMessageBox::message(true, this, windowTitle(), text, QMessageBox::Warning,
                         QMessageBox::Ok | TMessageBox::DefaultFlag | TMessageBox::EscapeFlag);
}

bool SettingsTab::checkStorableTexts(
    std::initializer_list<std::pair<QString, QStringList>> fields)
{
    for (const auto &[name, texts] : fields) {
        for (const QString &text : texts) {
            if (isXmlText(text))
                continue;
            // The first bad text ends the check with one message. The name is a widget's label, so
            // its mnemonic mark and final colon go: "&Font path:" is shown as "Font path".
            QString shown = name;
            shown.remove(QLatin1Char('&'));
            if (shown.endsWith(QLatin1Char(':')))
                shown.chop(1);
            warnInvalidInput(tr("Invalid value entered for %1.").arg(shown));
            return false;
        }
    }
    return true;
}
