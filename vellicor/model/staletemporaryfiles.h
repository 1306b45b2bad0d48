#pragma once

#include <QStringList>

// A save that was killed leaves its temporary file ("~cv" and up to four upper-case
// hexadecimal digits, ".tmp", mode 0600) in the connection folder. This removes,
// from the folders and everything below them, those of this process's user whose
// last change lies more than maxAgeSeconds back; connection folders may be shared,
// so files of other users, links and any other name stay. Returns how many went.
// Safe on any thread.
// Whether fileName is one TemporaryFile makes for a save ("~cv" and up to four
// upper-case hexadecimal digits, ".tmp").
bool isTemporaryFileName(const QString &fileName);

int removeStaleTemporaryFiles(const QStringList &folders, qint64 maxAgeSeconds = 24 * 60 * 60);
