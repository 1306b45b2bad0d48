#pragma once

#include <QByteArray>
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
// User, password and command are bytes: they reach the peer as the command line gave them.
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
    QByteArray user() const { return m_user; }
    void setUser(const QByteArray &user) { m_user = user; }
    QByteArray password() const { return m_password; }
    void setPassword(const QByteArray &password) { m_password = password; }
    QByteArray command() const { return m_command; }
    void setCommand(const QByteArray &command) { m_command = command; }

    // Overwrites the password's characters in place, then empties it.
    void wipePassword();

private:
    Protocol m_protocol = Protocol::Rexec;
    bool m_verbose = false;
    QString m_host;
    QByteArray m_user;
    QByteArray m_password;
    QByteArray m_command;
};

} // namespace Halvern
