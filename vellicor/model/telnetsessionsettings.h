/*
 * Lists the fields of a telnet connection once, for both the class declaration and its
 * implementation, in the order in which they are written. Port has the kind Port16 here, where the
 * ssh list uses Int, so the two are handled by different expansions of F. The login, password and
 * prompt tokens take their defaults from function calls; those functions need to be visible where
 * the list is expanded, not where it is defined.
 */
#pragma once

#include "sessionsettings.h"

// Fields in the order the connection-file writer visits them: F(kind, Name, getter, default).
#define CORVANE_TELNET_SETTINGS_FIELDS(F)                                                          \
    F(Text, Command, command, {})                                                                  \
    F(Text, Host, host, {})                                                                        \
    F(Port16, Port, port, 23)                                                                      \
    F(Text, Login, login, {})                                                                      \
    F(Text, LoginTokens, loginTokens, defaultLoginTokens())                                        \
    F(Text, Password, password, {})                                                                \
    F(Flag, PasswordIsShared, passwordIsShared, false)                                             \
    F(Text, PasswordTokens, passwordTokens, defaultPasswordTokens())                               \
    F(Text, PromptTokens, promptTokens, defaultPromptTokens())                                     \
    F(Flag, ShowStatus, showStatus, false)                                                         \
    F(Pairs, TokenResponsePairs, tokenResponsePairs, {})

// Settings of a connection of type "telnet" (telnet).
class TelnetSessionSettings final : public SessionSettings
{
    Q_OBJECT
    CORVANE_SETTINGS_CLASS(TelnetSessionSettings, CORVANE_TELNET_SETTINGS_FIELDS)
};

// Needs the complete class above it, and global scope.
Q_DECLARE_METATYPE(TelnetSessionSettings)
