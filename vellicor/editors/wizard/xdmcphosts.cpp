/*
 * Drops blank entries before cutting, so that they use up no place: " a ", "" and "b" in mode 2
 * give "a".
 */
#include "xdmcphosts.h"

namespace XdmcpHosts
{

QStringList forMode(const QStringList &hosts, int mode)
{
    QStringList kept;
    for (const QString &host : hosts) {
        const QString entry = host.trimmed();
        if (!entry.isEmpty())
            kept.append(entry);
    }
    switch (mode) {
    case 0:
        return kept.mid(0, BroadcastLimit);
    case 2:
        return kept.mid(0, 1);
    default:
        return kept;
    }
}

} // namespace XdmcpHosts
