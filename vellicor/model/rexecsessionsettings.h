/*
 * One field list drives both the class and its implementation, so a new setting is one new F line.
 * Session leaves a field out of the file when it equals its default, so a changed default alters
 * how existing files read.
 */
#pragma once

#include "sessionsettings.h"

// Fields in the order the connection-file writer visits them: F(kind, Name, getter, default).
#define CORVANE_REXEC_SETTINGS_FIELDS(F)                                                           \
    F(Text, Command, command, {})                                                                  \
    F(Text, Host, host, {})                                                                        \
    F(Text, Login, login, {})                                                                      \
    F(Text, Password, password, {})                                                                \
    F(Flag, PasswordIsShared, passwordIsShared, false)                                             \
    F(Flag, SendXAuth, sendXAuth, false)                                                           \
    F(Flag, ShowStatus, showStatus, false)                                                         \
    F(Flag, ShutdownSocket, shutdownSocket, true)

// Settings of a connection of type "rexec" (rexec).
class RexecSessionSettings final : public SessionSettings
{
    Q_OBJECT
    CORVANE_SETTINGS_CLASS(RexecSessionSettings, CORVANE_REXEC_SETTINGS_FIELDS)
};

// Lets Session keep the settings by value in a QVariant; the class must be complete here.
Q_DECLARE_METATYPE(RexecSessionSettings)
