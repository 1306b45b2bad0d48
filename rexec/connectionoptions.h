#pragma once

#include <QString>
#include <QStringList>

namespace Halvern
{

// Protocol values as the command line's first word selects them.
enum class Protocol { Rexec = 0, Rsh = 1, Rlogin = 2, Telnet = 3 };

QString protocolName(int protocol);
QStringList validOptions(int protocol);
QStringList requiredOptions(int protocol);
quint16 defaultPort(int protocol);

// What the command line asked for; filled once by processArguments, then only read.
class ConnectionOptions final
{
public:
    ConnectionOptions();

    Protocol protocol() const { return m_protocol; }
    void setProtocol(Protocol protocol) { m_protocol = protocol; }
    bool verbose() const { return m_verbose; }
    void setVerbose(bool verbose) { m_verbose = verbose; }

    QString host() const { return m_host; }
    void setHost(const QString &host) { m_host = host; }
    QString user() const { return m_user; }
    void setUser(const QString &user) { m_user = user; }
    QString password() const { return m_password; }
    void setPassword(const QString &password) { m_password = password; }
    QString command() const { return m_command; }
    void setCommand(const QString &command) { m_command = command; }

    // Overwrites the password's characters in place, then empties it.
    void wipePassword();

private:
    Protocol m_protocol = Protocol::Rexec;
    bool m_verbose = false;
    QString m_host;
    QString m_user;
    QString m_password;
    QString m_command;
};

} // namespace Halvern
