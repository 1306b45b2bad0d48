/*
 * Edits the target of a command session on a wizard page. The text is loaded by initializePage,
 * m_complete follows whether it is empty and decides about Next, and leaving in either direction
 * saves it to the session first.
 */
#include "commandtargetpage.h"

#include "ui_commandtargetpage.h"

#include "sessionwizard_p.h"
#include "wizard.h"

#include "vellicor/editors/editorsupport.h"
#include "vellicor/model/commandsessionsettings.h"

#include <QFileDialog>

using namespace WizardSupport;

CommandTargetPage::CommandTargetPage(Wizard *wizard, RefPtr<Session> session)
    : WizardPage(wizard)
    , m_ui(std::make_unique<Ui::CommandTargetPageClass>())
    , m_session(std::move(session))
{
    m_ui->setupUi(this);
}

CommandTargetPage::~CommandTargetPage() = default;

void CommandTargetPage::initializePage()
{
    if (holds<CommandSessionSettings>(*m_session))
        m_ui->txtTarget->setText(m_session->commandSettings().target());
    // Needed even after setText, which stays silent when the session's text equals the one shown.
    m_complete = !m_ui->txtTarget->text().isEmpty();
    emit stateChanged();
    m_ui->txtTarget->setFocus();
}

void CommandTargetPage::on_txtTarget_textChanged(const QString &text)
{
    m_complete = !text.isEmpty();
    emit stateChanged();
}

void CommandTargetPage::on_btnTarget_clicked()
{
    // The present text is where the file dialog starts; cancelling it returns an empty string and
    // changes nothing.
    const QString start = m_ui->txtTarget->text();
    const QString chosen = QFileDialog::getOpenFileName(this, tr("Select Target"), start);
    if (chosen.isEmpty())
        return;
    // Only a browsed path goes through commandLinePath; typed text is taken as a command line
    // already.
    m_ui->txtTarget->setText(EditorSupport::commandLinePath(chosen));
}

void CommandTargetPage::saveData()
{
    // A session that holds another type of settings is left alone, since writing here would
    // replace them.
    if (!holds<CommandSessionSettings>(*m_session))
        return;
    CommandSessionSettings settings = m_session->commandSettings();
    settings.setTarget(m_ui->txtTarget->text().trimmed());
    m_session->settings() = QVariant::fromValue(settings);
}

bool CommandTargetPage::isCancelEnabled()
{
    return true;
}

bool CommandTargetPage::isNextEnabled()
{
    return m_complete;
}

bool CommandTargetPage::isBackEnabled()
{
    return true;
}

void CommandTargetPage::next()
{
    // Saving precedes the page change, so the following page already sees the new target.
    saveData();
    wizard()->setCurrentPage(StartInPage);
}

void CommandTargetPage::back()
{
    saveData();
    wizard()->setCurrentPage(StartPage);
}

bool CommandTargetPage::validatePage()
{
    return checkStorableTexts({ { m_ui->lblTarget, m_ui->txtTarget->text() } });
}
