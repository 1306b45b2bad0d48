#pragma once

#include <QString>
#include <QStringList>

// The XDMCP host list as the editor and the wizard keep it: entries split at ";",
// trimmed, and blank ones dropped. Each mode uses at most so many hosts (Broadcast
// 10, Query any number, Indirect one); a save with more is refused rather than cut.
namespace XdmcpHosts
{

inline constexpr int BroadcastLimit = 10;

enum Mode : int { Broadcast = 0, Query = 1, Indirect = 2 };

// The entries of a hosts text.
QStringList parse(const QString &text);
// The entries of a list, trimmed, blanks dropped.
QStringList clean(const QStringList &hosts);
// The most hosts mode uses; -1 for no limit.
int limit(int mode);
bool fits(const QStringList &hosts, int mode);
// The first hosts that mode uses, for a user's switch of the mode.
QStringList cut(const QStringList &hosts, int mode);

} // namespace XdmcpHosts
