#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

class QHostAddress;
class QTcpSocket;

namespace Halvern
{

// The blocking start-up of the rexec, rsh and rlogin protocols: the TCP connection
// (from a reserved local port where the protocol asks for one) and the exchange
// that precedes the session. Every failure throws RuntimeError with a text for the user.

// Looks the name up (blocking); throws with the lookup's text when it fails or finds nothing.
QList<QHostAddress> lookupHost(const QString &host);

// Connects to each address in turn until one answers, with a socket of the address's
// own family. The returned socket has no parent; the caller owns it.
QTcpSocket *connectRaw(
    const QList<QHostAddress> &addresses, quint16 port, bool reservedPort, bool verbose);

// Binds the descriptor to the first free local port from 512 to 1023; when all are in
// use it leaves the descriptor unbound. Any failure other than "in use" throws.
void bindReservedPort(int descriptor, int family);

void rexecHandshake(
    const QByteArray &user, QByteArray password, const QByteArray &command, QTcpSocket *socket);
void rshHandshake(const QByteArray &remoteUser, const QByteArray &command, QTcpSocket *socket);
void rloginHandshake(const QByteArray &remoteUser, QTcpSocket *socket);

} // namespace Halvern
