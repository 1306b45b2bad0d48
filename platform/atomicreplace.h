#pragma once

#include <QByteArray>
#include <QString>

class TemporaryFile;

// Replacing a file in one step: readers see the old content or the new, never a
// part, even when the writer dies on the way.
//
// The new content is written to a TemporaryFile in the target's own folder,
// flushed to the disk (fsync), given the target's permission bits (or
// 0666 & ~umask for a new file, since connection folders may be shared between
// users), then renamed over the target (rename(2)), and the folder is flushed so
// the new name survives a power cut. A failed replace leaves the target as it
// was and removes the temporary file. A symbolic link at the target is replaced
// by the file itself.

// Replaces target with the open temporary file, which must lie in the target's
// folder. The file is closed either way; on success it is released (see
// TemporaryFile::release), on failure it is removed.
[[nodiscard]] bool replaceFile(
    TemporaryFile &file, const QString &target, QString *errorText = nullptr);

// Writes content to a new temporary file beside target and replaces target with it.
[[nodiscard]] bool writeFileAtomically(
    const QString &target, const QByteArray &content, QString *errorText = nullptr);
