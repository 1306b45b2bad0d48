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

// Calls f with a copy of the connection's settings when they hold one of Types (tried
// in order) and stores the copy back when f returns true. False when none matches.
template <typename... Types, typename F> bool withSettings(Session &session, F &&f)
{
    auto tryType = [&](auto settings) {
        using Settings = decltype(settings);
        if (!holds<Settings>(session))
            return false;
        settings = session.settings().value<Settings>();
        if (f(settings))
            session.settings() = QVariant::fromValue(settings);
        return true;
    };
    return (tryType(Types()) || ...);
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
