#pragma once

#include <QString>

// Unique file names made by creating the file: "<first three characters of the
// prefix><up to four hex digits>.tmp" in a folder, created O_CREAT|O_EXCL|
// O_NOFOLLOW with mode 0600, so that the name can never be taken over by someone
// else between choosing and opening it.

// Creates the empty file and returns its open descriptor (read-write, close-on-
// exec; the caller closes it) and its path in *filePath; -1 with *errorText set
// when the folder holds no free name or cannot be written.
int createUniqueFile(
    const QString &folder, const QString &prefix, QString *filePath, QString *errorText = nullptr);

// Creates the empty file and returns its path (normalizedPath); empty on failure.
QString createUniqueFileName(const QString &folder, const QString &prefix);
