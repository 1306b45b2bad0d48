/*
 * Edits the start folder of a command session on a wizard page. initializePage loads the text,
 * each change of it updates m_complete and emits stateChanged, and isFinishEnabled returns that
 * flag. Both finish and back write the text into the session.
 */
#include "commandstartinpage.h"

#include "ui_commandstartinpage.h"

#include "sessionwizard_p.h"
#include "wizard.h"

#include "vellicor/editors/editorsupport.h"
#include "vellicor/model/commandsessionsettings.h"

#include <QFileDialog>

using namespace WizardSupport;

CommandStartInPage::CommandStartInPage(Wizard *wizard, RefPtr<Session> session)
    : WizardPage(wizard)
    , m_ui(std::make_unique<Ui::CommandStartInPageClass>())
    , m_session(std::move(session))
{
    m_ui->setupUi(this);
}

CommandStartInPage::~CommandStartInPage() = default;

void CommandStartInPage::initializePage()
{
    if (holds<CommandSessionSettings>(*m_session))
        m_ui->txtStartIn->setText(m_session->commandSettings().startIn());
    // Computed here as well because setText emits textChanged only when the text differs.
    m_complete = !m_ui->txtStartIn->text().isEmpty();
    emit stateChanged();
    m_ui->txtStartIn->setFocus();
}

void CommandStartInPage::on_txtStartIn_textChanged(const QString &text)
{
    m_complete = !text.isEmpty();
    emit stateChanged();
}

void CommandStartInPage::on_btnStartIn_clicked()
{
    const QString chosen = QFileDialog::getExistingDirectory(
        this, QString(), m_ui->txtStartIn->text(), QFileDialog::ShowDirsOnly);
    // An empty result means the user cancelled, so the old folder stays.
    if (chosen.isEmpty())
        return;
    // setText triggers the textChanged slot, so a browsed folder enables Finish just as a typed
    // one does.
    m_ui->txtStartIn->setText(EditorSupport::folderPath(chosen));
}

void CommandStartInPage::saveData()
{
    if (!holds<CommandSessionSettings>(*m_session))
        return;
    // The settings are copied, changed and put back whole, which keeps their other values. Blanks
    // around the folder are dropped.
    CommandSessionSettings settings = m_session->commandSettings();
    settings.setStartIn(m_ui->txtStartIn->text().trimmed());
    m_session->settings() = QVariant::fromValue(settings);
}

bool CommandStartInPage::isFinishEnabled()
{
    return m_complete;
}

bool CommandStartInPage::isCancelEnabled()
{
    return true;
}

bool CommandStartInPage::isBackEnabled()
{
    return true;
}

void CommandStartInPage::finish()
{
    saveData();
}

void CommandStartInPage::back()
{
    // Saved before leaving, so that initializePage finds the text again on return.
    saveData();
    wizard()->setCurrentPage(TargetPage);
}

bool CommandStartInPage::validatePage()
{
    return checkStorableTexts({ { m_ui->lblStartIn, m_ui->txtStartIn->text() } });
}
