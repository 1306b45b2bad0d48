/*
 * Edits the host of a connection in a single text field that serves two kinds of settings: one
 * host for six types, a list for XDMCP. The module name decides which buttons are enabled and
 * where Back leads, while the type of the held settings decides how the text is loaded and saved.
 * Finish, Next and Back all write the field through saveData(); canFinish() judges an XDMCP list
 * while it is still only in the field.
 */
#include "sessionhostpage.h"

#include "ui_sessionhostpage.h"

#include "sessionwizard_p.h"
#include "wizard.h"

#include "common/productconstants.h"
#include "vellicor/editors/editorsupport.h"
#include "vellicor/editors/xdmcphosts.h"
#include "vellicor/model/rexecsessionsettings.h"
#include "vellicor/model/rloginsessionsettings.h"
#include "vellicor/model/rshsessionsettings.h"
#include "vellicor/model/sshsessionsettings.h"
#include "vellicor/model/telnetsessionsettings.h"
#include "vellicor/model/tesselsessionsettings.h"
#include "vellicor/model/xdmcpsessionsettings.h"

using namespace WizardSupport;

namespace
{

// True for the types that take one host and go on to the credentials page. XDMCP is not among
// them: it takes a list and finishes here.
bool isSingleHostModule(const QString &module)
{
    using namespace ProductConstants;
    for (const char *word : { SshTypeLower, RshTypeLower, RLoginTypeLower, RexecTypeLower,
             TelnetTypeLower, TesselTypeLower }) {
        if (module == QLatin1String(word))
            return true;
    }
    return false;
}

} // namespace

SessionHostPage::SessionHostPage(Wizard *wizard, RefPtr<Session> session)
    : WizardPage(wizard)
    , m_ui(std::make_unique<Ui::SessionHostPageClass>())
    , m_session(std::move(session))
{
    m_ui->setupUi(this);
}

SessionHostPage::~SessionHostPage() = default;

void SessionHostPage::initializePage()
{
    Session &session = *m_session;
    const bool single = withSettings<RexecSessionSettings, RLoginSessionSettings,
        RshSessionSettings, SshSessionSettings, TelnetSessionSettings, TesselSessionSettings>(
        session, [this](const auto &settings) {
            m_ui->editHost->setText(settings.host());
            return false;
        });
    // A list of two hosts, a and b, is shown as "a;b"; saveData() splits it again with
    // XdmcpHosts::parse().
    if (!single && holds<XdmcpSessionSettings>(session))
        m_ui->editHost->setText(session.xdmcpSettings().hosts().join(QLatin1Char(';')));
    // Called directly because setText() emits textChanged only when the text differs. Coming back
    // with the same host but another type must still recompute both flags.
    on_editHost_textChanged(m_ui->editHost->text());
    m_ui->editHost->setFocus();
}

void SessionHostPage::on_editHost_textChanged(const QString &text)
{
    const QString &module = m_session->module();
    if (isSingleHostModule(module)) {
        // Each branch sets both flags, so a flag left from a type chosen earlier cannot stay on.
        // With "alpha" in the field, ssh gives Next without Finish and XDMCP gives Finish without
        // Next.
        m_nextEnabled = !text.isEmpty();
        m_finishEnabled = false;
    } else if (module == QLatin1String(ProductConstants::XdmcpTypeLower)) {
        m_finishEnabled = !text.isEmpty();
        m_nextEnabled = false;
    }
    emit stateChanged();
}

void SessionHostPage::saveData()
{
    Session &session = *m_session;
    const QString host = m_ui->editHost->text().trimmed();
    const bool single = withSettings<RexecSessionSettings, RLoginSessionSettings,
        RshSessionSettings, SshSessionSettings, TelnetSessionSettings, TesselSessionSettings>(
        session, [&host](auto &settings) {
            settings.setHost(host);
            // True makes withSettings() store the changed copy back; with false the new host would
            // be lost.
            return true;
        });
    if (!single && holds<XdmcpSessionSettings>(session)) {
        XdmcpSessionSettings settings = session.xdmcpSettings();
        settings.setHosts(XdmcpHosts::parse(host));
        session.settings() = QVariant::fromValue(settings);
    }
}

bool SessionHostPage::isFinishEnabled()
{
    return m_finishEnabled;
}

bool SessionHostPage::isCancelEnabled()
{
    return true;
}

bool SessionHostPage::isNextEnabled()
{
    return m_nextEnabled;
}

bool SessionHostPage::isBackEnabled()
{
    return true;
}

bool SessionHostPage::canFinish()
{
    // Has to come before xdmcpSettings(), which would convert the settings of another type to
    // XDMCP.
    if (!holds<XdmcpSessionSettings>(*m_session))
        return true;
    // More hosts than the mode uses are refused, not cut; Query and Indirect need one.
    const int mode = m_session->xdmcpSettings().mode();
    // Read from the field, not from the settings, because the typed hosts get there only in
    // saveData(). An empty list can pass for Broadcast alone.
    const QStringList hosts = XdmcpHosts::parse(m_ui->editHost->text());
    if (XdmcpHosts::fits(hosts, mode) && (mode == XdmcpHosts::Broadcast || !hosts.isEmpty()))
        return true;
    return EditorSupport::reportInvalidFields(
        wizard(), wizard()->windowTitle(), EditorSupport::fieldNames({ m_ui->labelHost }));
}

void SessionHostPage::finish()
{
    saveData();
}

void SessionHostPage::next()
{
    saveData();
    wizard()->setCurrentPage(CredentialsPage);
}

void SessionHostPage::back()
{
    // Going back saves as well, so the host typed so far is there again when initializePage()
    // reloads the field.
    saveData();
    const QString &module = m_session->module();
    // Mirrors the way in: the single-host types came from the start page, XDMCP from its method
    // page.
    if (isSingleHostModule(module))
        wizard()->setCurrentPage(StartPage);
    else if (module == QLatin1String(ProductConstants::XdmcpTypeLower))
        wizard()->setCurrentPage(XdmcpMethodPageIndex);
}

bool SessionHostPage::validatePage()
{
    return checkStorableTexts({ { m_ui->labelHost, m_ui->editHost->text() } });
}
