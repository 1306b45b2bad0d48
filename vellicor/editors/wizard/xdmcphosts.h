#pragma once

#include <QStringList>

// The XDMCP host list as a connection keeps it: each entry trimmed, empty entries
// dropped, and only as many as the mode uses (Broadcast at most 10, Query all,
// Indirect the first).
namespace XdmcpHosts
{

inline constexpr int BroadcastLimit = 10;

QStringList forMode(const QStringList &hosts, int mode);

} // namespace XdmcpHosts
