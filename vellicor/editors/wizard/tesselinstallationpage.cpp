/*
 * Turns the choice between a root and a nonroot installation into the RSI of the session, written
 * on Back and on Finish. setupUi connects the on_ slots by name, so they can already run while the
 * constructor fills the page. The slots keep m_complete current, and the wizard reads it through
 * isFinishEnabled after each stateChanged.
 */
#include "tesselinstallationpage.h"

#include "ui_tesselinstallationpage.h"

#include "sessionwizard_p.h"
#include "wizard.h"

#include "vellicor/model/tesselsessionsettings.h"

using namespace WizardSupport;

namespace
{
const char defaultLauncher[] = "TESSELServer/bin/vastel6 sci";
}

TesselInstallationPage::TesselInstallationPage(Wizard *wizard, RefPtr<Session> session)
    : WizardPage(wizard)
    , m_ui(std::make_unique<Ui::TesselInstallationPageClass>())
    , m_session(std::move(session))
{
    m_ui->setupUi(this);
    if (holds<TesselSessionSettings>(*m_session)) {
        const QString rsi = m_session->tesselSettings().rsi();
        if (!rsi.isEmpty()) {
            // The path goes in before the button is switched, so the toggle slot finds text and
            // does not put the default launcher there.
            m_ui->txtSCI->setText(rsi);
            m_ui->rbNonroot->setChecked(true);
        }
    }
}

TesselInstallationPage::~TesselInstallationPage() = default;

void TesselInstallationPage::initializePage()
{
}

void TesselInstallationPage::on_rbRoot_toggled()
{
    if (m_ui->rbRoot->isChecked()) {
        m_complete = true;
        emit stateChanged();
        return;
    }
    // Only an empty field gets the default, so a typed path survives a switch to root and back.
    // Setting the text runs on_txtSCI_textChanged, which makes the page complete.
    if (m_ui->txtSCI->text().isEmpty())
        m_ui->txtSCI->setText(QLatin1String(defaultLauncher));
}

void TesselInstallationPage::on_txtSCI_textChanged()
{
    m_complete = !m_ui->txtSCI->text().isEmpty();
    emit stateChanged();
}

void TesselInstallationPage::saveData()
{
    if (!holds<TesselSessionSettings>(*m_session))
        return;
    TesselSessionSettings settings = m_session->tesselSettings();
    // Root stores the RSI of newly made settings, so a path left in the field is not kept.
    settings.setRSI(
        m_ui->rbRoot->isChecked() ? TesselSessionSettings().rsi() : m_ui->txtSCI->text());
    m_session->settings() = QVariant::fromValue(settings);
}

bool TesselInstallationPage::isFinishEnabled()
{
    return m_complete;
}

bool TesselInstallationPage::isCancelEnabled()
{
    return true;
}

bool TesselInstallationPage::isBackEnabled()
{
    return true;
}

void TesselInstallationPage::finish()
{
    saveData();
}

void TesselInstallationPage::back()
{
    // Back saves without validatePage, which the wizard calls only for Next and Finish.
    saveData();
    wizard()->setCurrentPage(CredentialsPage);
}

bool TesselInstallationPage::validatePage()
{
    // The path is stored only for a nonroot installation.
    if (m_ui->rbRoot->isChecked())
        return true;
    return checkStorableTexts({ { m_ui->labelSCI, m_ui->txtSCI->text() } });
}
