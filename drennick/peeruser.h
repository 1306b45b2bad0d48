#pragma once

#include <QtGlobal>

class QAbstractSocket;

namespace Drennick
{

// The uid that owns the other end of an accepted IPv4 loopback TCP connection: the row of
// /proc/net/tcp whose local end is the peer's address and port and whose remote end is
// ours. -1 when the table has no such row (the peer is gone, or not on this machine).
[[nodiscard]] qint64 tcpPeerUserId(const QAbstractSocket &socket);

} // namespace Drennick
