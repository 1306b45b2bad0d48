/*
 * Builds the eight pages of the connection wizard over one shared Session and hands them out by
 * index. Each page keeps its own reference to that session, so what one page saves the next one
 * reads. The pages choose the order themselves by calling setCurrentPage(), which also raises the
 * TESSEL warning on the way to the host page.
 */
#include "sessionwizard.h"

#include "commandstartinpage.h"
#include "commandtargetpage.h"
#include "sessioncommandpage.h"
#include "sessioncredentialspage.h"
#include "sessionhostpage.h"
#include "sessionstartpage.h"
#include "sessionwizard_p.h"
#include "tesselinstallationpage.h"
#include "xdmcpmethodpage.h"

#include "common/productconstants.h"
#include "vellicor/editors/tesselwarningdlgsaver.h"
#include "vellicor/model/session.h"
#include "vellicor/store/geometrysaver.h"
#include "vellicor/store/useroptionsmediator.h"

#include <QCoreApplication>

using namespace WizardSupport;

SessionWizard::SessionWizard(UserOptionsMediator *options, RefPtr<Session> session, QWidget *parent)
    : Wizard(parent)
    , m_options(options)
    , m_session(std::move(session))
{
    setWindowTitle(tr("Connection Wizard - %1").arg(QCoreApplication::applicationName()));
    // The wizard is the saver's parent and deletes it; as an event filter the saver sees the
    // wizard's events before the wizard does.
    auto *saver = new GeometrySaver(m_options, QStringLiteral("SessionWizard"), this);
    installEventFilter(saver);

    // Without a session no page is created and page() returns null for every index.
    if (!m_session)
        return;
    // Each slot must hold the page that PageIndex names, because the pages navigate by these
    // numbers alone.
    m_pages[StartPage] = new SessionStartPage(this, m_session);
    m_pages[HostPage] = new SessionHostPage(this, m_session);
    auto *credentials = new SessionCredentialsPage(this, m_session);
    m_pages[CredentialsPage] = credentials;
    m_pages[CommandPage] = new SessionCommandPage(this, m_session);
    m_pages[XdmcpMethodPageIndex] = new XdmcpMethodPage(this, m_session);
    m_pages[TargetPage] = new CommandTargetPage(this, m_session);
    m_pages[StartInPage] = new CommandStartInPage(this, m_session);
    m_pages[InstallationPage] = new TesselInstallationPage(this, m_session);

    // However the wizard ends, the typed password does not stay on screen.
    connect(
        this, &QDialog::accepted, credentials, &SessionCredentialsPage::secureZeroMemoryPassword);
    connect(
        this, &QDialog::rejected, credentials, &SessionCredentialsPage::secureZeroMemoryPassword);

    // The base version is enough here: the override adds something only for HostPage.
    Wizard::setCurrentPage(StartPage);
}

SessionWizard::~SessionWizard() = default;

WizardPage *SessionWizard::page(int index)
{
    // The array has eight slots, so 0 to 7 are looked up, while -1 and 8 give null.
    if (index < 0 || index >= int(std::size(m_pages)))
        return nullptr;
    return m_pages[index];
}

void SessionWizard::setCurrentPage(int index)
{
    // The page changes first, so the host page is already current when the warning appears. The
    // start page has set the module by then, so the test below sees the newly chosen type.
    Wizard::setCurrentPage(index);
    // Once per wizard, when a remote-desktop connection reaches its host; the wizard
    // neither waits for the warning nor reads its answer.
    if (index != HostPage || m_warningShown || !m_session
        || m_session->module() != QLatin1String(ProductConstants::TesselTypeLower))
        return;
    // Only a true result counts as shown; after false, the next arrival at the host page tries
    // again.
    if (Corvane::showTesselWarning(this, m_options))
        m_warningShown = true;
}
