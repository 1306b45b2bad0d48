/*
 * Maps three radio buttons to the XDMCP mode of the session and to the wizard's Next and Finish
 * buttons. Query and Indirect are saved on the way to another page, while Broadcast is written by
 * finish, once canFinish has accepted the host list. Settings are changed in a local value and
 * then put back into the session as a whole.
 */
#include "xdmcpmethodpage.h"

#include "ui_xdmcpmethodpage.h"

#include "sessionwizard_p.h"
#include "wizard.h"

#include "vellicor/editors/editorsupport.h"
#include "vellicor/editors/xdmcphosts.h"
#include "vellicor/model/xdmcpsessionsettings.h"

using namespace WizardSupport;

using XdmcpHosts::Broadcast;
using XdmcpHosts::Indirect;
using XdmcpHosts::Query;

XdmcpMethodPage::XdmcpMethodPage(Wizard *wizard, RefPtr<Session> session)
    : WizardPage(wizard)
    , m_ui(std::make_unique<Ui::XdmcpMethodPageClass>())
    , m_session(std::move(session))
{
    m_ui->setupUi(this);
    if (holds<XdmcpSessionSettings>(*m_session)) {
        switch (m_session->xdmcpSettings().mode()) {
        case Broadcast:
            m_ui->rbBroadcast->setChecked(true);
            break;
        case Query:
            m_ui->rbQuery->setChecked(true);
            break;
        case Indirect:
            m_ui->rbIndirect->setChecked(true);
            break;
        // An unknown mode leaves the buttons as the form set them.
        default:
            break;
        }
    } else {
        m_ui->rbBroadcast->setChecked(true);
    }
    // Read from the buttons rather than left to the slots, because checking a button that is
    // already checked emits no toggled signal.
    m_nextEnabled = m_ui->rbQuery->isChecked() || m_ui->rbIndirect->isChecked();
    m_finishEnabled = m_ui->rbBroadcast->isChecked();
}

XdmcpMethodPage::~XdmcpMethodPage() = default;

void XdmcpMethodPage::on_rbQuery_toggled(bool checked)
{
    // Shared with on_rbIndirect_toggled. Qt unchecks the old button of an exclusive group before
    // the new one reports, so a change from Query to Indirect sets false first and true last.
    m_nextEnabled = checked;
    emit stateChanged();
}

void XdmcpMethodPage::on_rbIndirect_toggled(bool checked)
{
    m_nextEnabled = checked;
    emit stateChanged();
}

void XdmcpMethodPage::on_rbBroadcast_toggled(bool checked)
{
    m_finishEnabled = checked;
    emit stateChanged();
}

void XdmcpMethodPage::saveData()
{
    if (!holds<XdmcpSessionSettings>(*m_session))
        return;
    XdmcpSessionSettings settings = m_session->xdmcpSettings();
    // With Broadcast checked the stored mode stays as it is.
    if (m_ui->rbQuery->isChecked())
        settings.setMode(Query);
    else if (m_ui->rbIndirect->isChecked())
        settings.setMode(Indirect);
    m_session->settings() = QVariant::fromValue(settings);
}

bool XdmcpMethodPage::isFinishEnabled()
{
    return m_finishEnabled;
}

bool XdmcpMethodPage::isCancelEnabled()
{
    return true;
}

bool XdmcpMethodPage::isNextEnabled()
{
    return m_nextEnabled;
}

bool XdmcpMethodPage::isBackEnabled()
{
    return true;
}

// Blank entries do not count: eleven entries of which one is blank fit the limit of ten. A session
// without XDMCP settings has nothing to check, and finish then leaves it alone.
bool XdmcpMethodPage::canFinish()
{
    // A copy may bring more hosts than Broadcast uses: refused, not cut.
    if (!holds<XdmcpSessionSettings>(*m_session)
        || XdmcpHosts::fits(XdmcpHosts::clean(m_session->xdmcpSettings().hosts()), Broadcast))
        return true;
    return EditorSupport::reportInvalidFields(wizard(), wizard()->windowTitle(), { tr("Host") });
}

void XdmcpMethodPage::finish()
{
    if (!holds<XdmcpSessionSettings>(*m_session))
        return;
    XdmcpSessionSettings settings = m_session->xdmcpSettings();
    settings.setMode(Broadcast);
    // Stores the same cleaned list that canFinish measured.
    settings.setHosts(XdmcpHosts::clean(settings.hosts()));
    m_session->settings() = QVariant::fromValue(settings);
}

void XdmcpMethodPage::next()
{
    // Saved before the move, since setCurrentPage runs the next page's initializePage at once.
    saveData();
    wizard()->setCurrentPage(HostPage);
}

void XdmcpMethodPage::back()
{
    saveData();
    wizard()->setCurrentPage(StartPage);
}
