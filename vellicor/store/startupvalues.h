#pragma once

#include "sessiondirectory.h"

#include <QList>

// The start and stop options and the configured connection folders. Group Mediator::StartupState.
// Fields are named after the "XServer.config" keys and attributes; a plain value that the settings
// tabs edit in place.
struct StartupValues {
    QList<SessionDirectory> SessionDirectories;
    bool DisplayOnStartup = true;
    bool LastSessionTerminate = false;

    bool operator==(const StartupValues &other) const = default;
};
