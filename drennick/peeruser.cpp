#include "peeruser.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QFile>
#include <QHostAddress>

#include <arpa/inet.h>

namespace Drennick
{

namespace
{

// The kernel prints an address as its network-order 32 bits read as a host integer, then
// the port: "0100007F:4269" for 127.0.0.1:17001 on a little-endian machine.
QByteArray endpointText(const QHostAddress &address, quint16 port)
{
    const quint32 network = htonl(address.toIPv4Address());
    return QByteArray::number(network, 16).toUpper().rightJustified(8, '0') + ':'
        + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
}

} // namespace

qint64 tcpPeerUserId(const QAbstractSocket &socket)
{
    bool ipv4 = false;
    socket.peerAddress().toIPv4Address(&ipv4);
    if (!ipv4)
        return -1;
    const QByteArray peer = endpointText(socket.peerAddress(), socket.peerPort());
    const QByteArray local = endpointText(socket.localAddress(), socket.localPort());

    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return -1;
    // "sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid ..."
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 8 || fields.at(1) != peer || fields.at(2) != local)
            continue;
        bool ok = false;
        const qint64 uid = fields.at(7).toLongLong(&ok);
        return ok ? uid : -1;
    }
    return -1;
}

} // namespace Drennick
