#pragma once

#include "sessionsettings.h"

// Fields in the order the connection-file writer visits them: F(kind, Name, getter, default).
#define CORVANE_RSH_SETTINGS_FIELDS(F)                                                             \
    F(Text, Command, command, {})                                                                  \
    F(Text, Host, host, {})                                                                        \
    F(Text, Login, login, {})                                                                      \
    F(Flag, SendXAuth, sendXAuth, false)                                                           \
    F(Flag, ShowStatus, showStatus, false)                                                         \
    F(Flag, ShutdownSocket, shutdownSocket, true)

// Settings of a connection of type "rsh" (rsh).
class RshSessionSettings final : public SessionSettings
{
    Q_OBJECT
    CORVANE_SETTINGS_CLASS(RshSessionSettings, CORVANE_RSH_SETTINGS_FIELDS)
};

Q_DECLARE_METATYPE(RshSessionSettings)
