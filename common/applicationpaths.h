#pragma once

#include <QString>

// The application folder: where the programs find their siblings, translations
// and help. It is the running executable's folder unless setApplicationDirectory
// or the environment variable CORVANE_APPLICATION_DIR (for tests and installs)
// names another. Call after QCoreApplication exists. No state besides the override.

// The path as QDir::path() gives it, with forward slashes.
QString normalizedPath(const QString &path);

// Stored texts written on Windows may hold backslashes ("fonts\misc"); they are
// turned into "/" before such a text is resolved as a path.
QString fromStoredPath(const QString &path);

// normalizedPath of the application folder.
QString applicationDirectory();

// The application folder joined with file (which may hold subfolders or a "%1"
// for the caller's arg()), cleaned and in native separators.
QString applicationFilePath(const QString &file);

// Points the application folder elsewhere; an empty path restores the default.
void setApplicationDirectory(const QString &path);
