/*
 * Converts paths between the stored and the absolute form around the application folder, and tests
 * whether a path can be used.
 */
#include "platform/pathhelpers.h"

#include "common/applicationpaths.h"

#include <QDir>
#include <QFileInfo>

QString absoluteApplicationPath(const QString &path)
{
    const QString stored = fromStoredPath(path);
    if (QDir::isRelativePath(stored))
        return applicationDirectory() + QLatin1Char('/') + stored;
    return stored;
}

QString relativeApplicationPath(const QString &path)
{
    const QString relative = normalizedPath(QDir(applicationDirectory()).relativeFilePath(path));
    // Below "/opt/app", "/opt/app/fonts/misc" gives "fonts/misc", an ending of path; "/opt/x"
    // gives "../x", which is not.
    if (path.endsWith(relative, Qt::CaseSensitive))
        return relative;
    return path;
}

bool isPathAvailable(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    return QFileInfo(info.path()).isDir() && info.exists();
}
