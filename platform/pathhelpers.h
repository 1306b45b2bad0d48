#pragma once

#include <QString>

// Paths relative to the application folder, as stored in the configuration, and
// the availability test of the directory watcher. No state.

// A relative path (backslashes read as "/") becomes the application folder, "/"
// and the path, not cleaned; an absolute path comes back unchanged.
QString absoluteApplicationPath(const QString &path);

// A path below the application folder, written with forward slashes, comes back
// relative to it ("fonts/misc"); any other path comes back unchanged.
QString relativeApplicationPath(const QString &path);

// True when the path exists and its folder is there to be used. Write access is
// not asked for: a watched folder may well be read-only.
bool isPathAvailable(const QString &path);
