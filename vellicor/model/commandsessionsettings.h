#pragma once

#include "sessionsettings.h"

// Fields in the order the connection-file writer visits them: F(kind, Name, getter, default).
#define CORVANE_COMMAND_SETTINGS_FIELDS(F)                                                         \
    F(Flag, ShowStatus, showStatus, false)                                                         \
    F(Text, StartIn, startIn, {})                                                                  \
    F(Text, Target, target, {})

// Settings of a connection of type "command" (a local program).
class CommandSessionSettings final : public SessionSettings
{
    Q_OBJECT
    CORVANE_SETTINGS_CLASS(CommandSessionSettings, CORVANE_COMMAND_SETTINGS_FIELDS)
};

Q_DECLARE_METATYPE(CommandSessionSettings)
