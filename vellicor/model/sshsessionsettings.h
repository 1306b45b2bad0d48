/*
 * Keeps the fields of an ssh connection in one list macro, which applies whatever macro it is
 * given as F to each entry in turn. The class declaration here and the implementation both take
 * that list, so a field added or removed in it reaches both. The order of the entries matters,
 * because the connection-file writer follows it. The preprocessor splits each entry at its commas,
 * so a default with a comma outside parentheses would reach F as extra arguments.
 */
#pragma once

#include "sessionsettings.h"

// Fields in the order the connection-file writer visits them: F(kind, Name, getter, default).
#define CORVANE_SSH_SETTINGS_FIELDS(F)                                                             \
    F(Text, AuthKeyFilename, authKeyFilename, {})                                                  \
    F(Text, Command, command, {})                                                                  \
    F(Flag, DelegateGSSCredentials, delegateGSSCredentials, true)                                  \
    F(Flag, DisableX11Forwarding, disableX11Forwarding, false)                                     \
    F(Flag, DisableAgentForwarding, disableAgentForwarding, true)                                  \
    F(Text, Host, host, {})                                                                        \
    F(Text, Login, login, {})                                                                      \
    F(Text, Password, password, {})                                                                \
    F(Flag, PasswordIsShared, passwordIsShared, false)                                             \
    F(Int, Port, port, 22)                                                                         \
    F(Flag, SendXAuth, sendXAuth, false)                                                           \
    F(Flag, UseCompression, useCompression, false)                                                 \
    F(Flag, ShowStatus, showStatus, false)                                                         \
    F(Flag, ForceProtocol1, forceProtocol1, false)                                                 \
    F(Int, PingInterval, pingInterval, 30)                                                         \
    F(Flag, FIPSMode, fipsMode, false)

// Settings of a connection of type "ssh" (SSH).
class SshSessionSettings final : public SessionSettings
{
    Q_OBJECT
    CORVANE_SETTINGS_CLASS(SshSessionSettings, CORVANE_SSH_SETTINGS_FIELDS)
};

// Specialises a Qt template for the class, so it must stand at global scope, after the complete
// class and before code that first stores the type in a QVariant.
Q_DECLARE_METATYPE(SshSessionSettings)
