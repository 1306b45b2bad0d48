#include "common/applicationpaths.h"

#include <QCoreApplication>
#include <QDir>

namespace
{
QString s_applicationDirectory;
}

QString normalizedPath(const QString &path)
{
    return QDir(path).path();
}

QString fromStoredPath(const QString &path)
{
    QString result = path;
    result.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return result;
}

QString applicationDirectory()
{
    if (!s_applicationDirectory.isEmpty())
        return normalizedPath(s_applicationDirectory);
    const QString fromEnvironment = qEnvironmentVariable("CORVANE_APPLICATION_DIR");
    if (!fromEnvironment.isEmpty())
        return normalizedPath(fromEnvironment);
    return normalizedPath(QCoreApplication::applicationDirPath());
}

QString applicationFilePath(const QString &file)
{
    return QDir::toNativeSeparators(
        QDir::cleanPath(QStringLiteral("%1/%2").arg(applicationDirectory(), file)));
}

void setApplicationDirectory(const QString &path)
{
    s_applicationDirectory = path;
}
