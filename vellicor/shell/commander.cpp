#include "commander.h"

#include "firstexposure.h"
#include "inputform.h"
#include "tabbedview.h"

#include "common/applicationpaths.h"
#include "common/productconstants.h"
#include "platform/knownfolders.h"
#include "vellicor/sessions/foldericon.h"
#include "vellicor/sessions/sessionsform.h"
#include "vellicor/store/configmediator.h"
#include "vellicor/store/useroptionsmediator.h"

#include <QLoggingCategory>
#include <QTimer>

Q_LOGGING_CATEGORY(lcShell, "corvane.shell")

Commander::Commander(bool showSessions, const std::function<void()> &beforeShow,
                     QObject *parent)
    : QObject(parent)
{
    // On a worker while the window is built, like the tree below.
    FolderIcon::lookAhead();
    const QString configName = QLatin1String(ProductConstants::ServerConfigFileName);
    m_config = new ConfigMediator({applicationFilePath(configName), localDataPath(configName)},
                                  userDataPath(configName), this);
    m_options = new UserOptionsMediator(
        userDataPath(QLatin1String(ProductConstants::UserOptionsFileName)), this);
    // Read on workers while the window is built: the tab takes what was read.
    SessionsForm::readTreeInBackground(*m_config->startupValues(), m_options);
    m_view = new TabbedView(m_config, m_options);
    connect(m_view, qOverload<Mediator::StateTypes>(&TabbedView::resetToDefaults), m_config,
            &ConfigMediator::resetToDefaults);
    if (beforeShow)
        beforeShow();
    m_view->show();
    whenFirstExposed(m_view->windowHandle(), [view = m_view] {
        qCDebug(lcShell, "Main window shown");
        // What the window does not show is read now, and what old runs left is cleared:
        // each thread started before would have held up the window.
        view->inputForm()->fillListsInBackground();
        view->sessionsForm()->removeStaleFilesInBackground();
    });
    // Queued, so that the wizard opens over a main window already on screen.
    if (showSessions)
        QTimer::singleShot(0, m_view, &TabbedView::openNewSession);
}

Commander::~Commander()
{
    delete m_view;
}

void Commander::saveUserOptions()
{
    m_options->saveToFile();
}

void Commander::raiseWindow()
{
    m_view->setWindowState(m_view->windowState() & ~Qt::WindowMinimized);
    m_view->show();
    m_view->raise();
    m_view->activateWindow();
    qCInfo(lcShell, "Raised the main window for another start");
}
