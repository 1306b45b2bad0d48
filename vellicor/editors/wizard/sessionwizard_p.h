#pragma once

#include "vellicor/model/session.h"

#include <QMetaType>

// What the wizard's pages share about the connection they edit.
namespace WizardSupport
{

// True when the connection's settings value holds exactly Settings.
template <typename Settings> bool holds(const Session &session)
{
    return session.settings().metaType() == QMetaType::fromType<Settings>();
}

// The page indexes of SessionWizard.
enum PageIndex : int {
    StartPage = 0,
    HostPage = 1,
    CredentialsPage = 2,
    CommandPage = 3,
    XdmcpMethodPageIndex = 4,
    TargetPage = 5,
    StartInPage = 6,
    InstallationPage = 7
};

} // namespace WizardSupport
