/*
 * Ties each protocol number to its command word, options and TCP port, and gives the options
 * object its starting user. An unknown number yields an empty result or port 0 instead of an
 * error.
 */
#include "connectionoptions.h"

#include "arguments.h"
#include "secrets.h"

namespace Halvern
{

namespace
{

const QString s_verbose = QStringLiteral("-v");
const QString s_user = QStringLiteral("-l");
const QString s_password = QStringLiteral("-pw");

} // namespace

QString protocolName(int protocol)
{
    switch (protocol) {
    case 0:
        return QStringLiteral("rexec");
    case 1:
        return QStringLiteral("rsh");
    case 2:
        return QStringLiteral("rlogin");
    case 3:
        return QStringLiteral("telnet");
    default:
        return QString();
    }
}

QStringList validOptions(int protocol)
{
    switch (protocol) {
    case 0:
        return { s_verbose, s_user, s_password };
    case 1:
    // Without -pw in this list, processArguments rejects a password for rsh and rlogin.
    case 2:
        return { s_verbose, s_user };
    case 3:
        return { s_verbose };
    default:
        return {};
    }
}

QStringList requiredOptions(int protocol)
{
    if (protocol == 0)
        return { s_password };
    return {};
}

quint16 defaultPort(int protocol)
{
    switch (protocol) {
    case 0:
        return 512;
    case 1:
        return 514;
    case 2:
        return 513;
    case 3:
        return 23;
    default:
        return 0;
    }
}

// The local account name is the default user; -l replaces it later through setUser.
ConnectionOptions::ConnectionOptions()
    : m_user(localUserName())
{
}

void ConnectionOptions::wipePassword()
{
    wipe(m_password);
}

} // namespace Halvern
