/*
 * One macro list drives both the class here and its implementation. The three token fields take
 * their defaults from functions rather than from empty text. A field equal to its default is not
 * stored, so a file without LoginTokens follows whatever defaultLoginTokens() returns when it is
 * loaded.
 */
#pragma once

#include "sessionsettings.h"

// Fields in the order the connection-file writer visits them: F(kind, Name, getter, default).
#define CORVANE_RLOGIN_SETTINGS_FIELDS(F)                                                          \
    F(Text, Command, command, {})                                                                  \
    F(Text, Host, host, {})                                                                        \
    F(Text, Login, login, {})                                                                      \
    F(Text, LoginTokens, loginTokens, defaultLoginTokens())                                        \
    F(Text, Password, password, {})                                                                \
    F(Flag, PasswordIsShared, passwordIsShared, false)                                             \
    F(Text, PasswordTokens, passwordTokens, defaultPasswordTokens())                               \
    F(Text, PromptTokens, promptTokens, defaultPromptTokens())                                     \
    F(Flag, ShowStatus, showStatus, false)                                                         \
    F(Pairs, TokenResponsePairs, tokenResponsePairs, {})

// Settings of a connection of type "rlogin" (rlogin).
class RLoginSessionSettings final : public SessionSettings
{
    Q_OBJECT
    CORVANE_SETTINGS_CLASS(RLoginSessionSettings, CORVANE_RLOGIN_SETTINGS_FIELDS)
};

// Needed for QVariant to carry the class, as it does in Session; the class must be complete here.
Q_DECLARE_METATYPE(RLoginSessionSettings)
