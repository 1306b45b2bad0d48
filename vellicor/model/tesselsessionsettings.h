/*
 * Lists the fields of a tessel connection once, for both the class declaration and its
 * implementation, in the order in which they are written. In the second entry ConnectionType is
 * both the kind and the field name: the first argument selects how F treats the field, the second
 * names it, so renaming one must not touch the other. Its default is the plain number 2, while
 * HostSession, of kind Uuid, starts from an empty initialiser. HostOnly and Tunnel start out true,
 * so code that wants either off has to set it.
 */
#pragma once

#include "sessionsettings.h"

// Fields in the order the connection-file writer visits them: F(kind, Name, getter, default).
#define CORVANE_TESSEL_SETTINGS_FIELDS(F)                                                          \
    F(Text, AuthKeyFilename, authKeyFilename, {})                                                  \
    F(ConnectionType, ConnectionType, connectionType, 2)                                           \
    F(Flag, DelegateGSSCredentials, delegateGSSCredentials, true)                                  \
    F(Flag, FIPSMode, fipsMode, false)                                                             \
    F(Text, Host, host, {})                                                                        \
    F(Flag, HostOnly, hostOnly, true)                                                              \
    F(Uuid, HostSession, hostSession, {})                                                          \
    F(Text, Login, login, {})                                                                      \
    F(Text, Password, password, {})                                                                \
    F(Flag, PasswordIsShared, passwordIsShared, false)                                             \
    F(Int, Port, port, 22)                                                                         \
    F(Text, RSI, rsi, {})                                                                          \
    F(Flag, Tunnel, tunnel, true)                                                                  \
    F(Flag, ShowStatus, showStatus, false)

// Settings of a connection of type "tessel" (the remote-desktop product TESSEL).
class TesselSessionSettings final : public SessionSettings
{
    Q_OBJECT
    CORVANE_SETTINGS_CLASS(TesselSessionSettings, CORVANE_TESSEL_SETTINGS_FIELDS)
};

// Must follow the class, since Qt needs the complete type here.
Q_DECLARE_METATYPE(TesselSessionSettings)
