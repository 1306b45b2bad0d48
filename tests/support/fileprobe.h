#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Small looks at the file system for test checks, outside the code under test.
namespace TestSupport
{

// The permission bits of path itself (links not followed); -1 when it is missing.
int modeOf(const QString &path);

// Every entry of folder, hidden ones included, sorted by name.
QStringList entriesOf(const QString &folder);

// The whole content of path; empty when it cannot be read.
QByteArray contentOf(const QString &path);

// Writes content to path plainly (truncating); false on any failure.
bool writeContent(const QString &path, const QByteArray &content);

} // namespace TestSupport
