#pragma once

#include <QString>

// How a connection's Name becomes its file name, alike for the editors and the
// wizard: the characters a file name cannot hold become "_", and "~1", "~2"...
// go before the extension while the name is taken in the folder.
namespace SessionFileName
{

// One file name component here holds at most this many bytes.
inline constexpr int MaxComponentBytes = 255;

QString baseName(const QString &name);
// baseName plus the extension, made unique in folder.
QString unique(const QString &folder, const QString &baseName);
// True when fileName fits in one component of the file system.
bool fits(const QString &fileName);

} // namespace SessionFileName
