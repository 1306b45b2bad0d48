/*
 * Turns host text into clean lists and measures them by mode. Both fits and cut take their bound
 * from limit, so checking and shortening agree.
 */
#include "xdmcphosts.h"

namespace XdmcpHosts
{

QStringList parse(const QString &text)
{
    return clean(text.split(QLatin1Char(';')));
}

QStringList clean(const QStringList &hosts)
{
    QStringList kept;
    for (const QString &host : hosts) {
        const QString entry = host.trimmed();
        if (!entry.isEmpty())
            kept.append(entry);
    }
    return kept;
}

int limit(int mode)
{
    switch (mode) {
    case Broadcast:
        return BroadcastLimit;
    case Indirect:
        return 1;
    // Query, and any number outside the enum, has no limit.
    default:
        return -1;
    }
}

bool fits(const QStringList &hosts, int mode)
{
    const int most = limit(mode);
    return most < 0 || hosts.size() <= most;
}

QStringList cut(const QStringList &hosts, int mode)
{
    // Twelve hosts become ten for Broadcast and one for Indirect; a list shorter than the limit
    // comes back whole.
    const int most = limit(mode);
    return most < 0 ? hosts : hosts.mid(0, most);
}

} // namespace XdmcpHosts
