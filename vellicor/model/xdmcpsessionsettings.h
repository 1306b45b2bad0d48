#pragma once

#include "sessionsettings.h"

// Fields in the order the connection-file writer visits them: F(kind, Name, getter, default).
#define CORVANE_XDMCP_SETTINGS_FIELDS(F)                                                           \
    F(Hosts, Hosts, hosts, {})                                                                     \
    F(XdmcpMode, Mode, mode, 0)                                                                    \
    F(Int, Monitor, monitor, -1)

// Settings of a connection of type "xdmcp" (XDMCP).
class XdmcpSessionSettings final : public SessionSettings
{
    Q_OBJECT
    CORVANE_SETTINGS_CLASS(XdmcpSessionSettings, CORVANE_XDMCP_SETTINGS_FIELDS)
};

Q_DECLARE_METATYPE(XdmcpSessionSettings)
