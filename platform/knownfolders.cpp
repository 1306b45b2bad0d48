#include "platform/knownfolders.h"

#include "common/applicationpaths.h"
#include "common/productconstants.h"
#include "common/systemerror.h"

#include <QDir>
#include <QStandardPaths>

namespace
{

QString baseFolder(QStandardPaths::StandardLocation location)
{
    const QString base = QStandardPaths::writableLocation(location);
    return base.isEmpty() ? QString() : normalizedPath(base);
}

QString productFolder(const QString &base)
{
    if (base.isEmpty())
        return QString();
    return QDir::toNativeSeparators(
        QDir::cleanPath(QStringLiteral("%1/%2/%3")
                            .arg(base, QLatin1String(ProductConstants::MakerFolder),
                                QLatin1String(ProductConstants::ProductFolder))));
}

QString pathIn(
    QStandardPaths::StandardLocation location, const QString &folder, const QString &file)
{
    if (folder.isEmpty())
        return QString();
    // Only the base folder is made here, as the system's "create" flag does; the
    // maker and product folders come with the first save.
    QDir().mkpath(baseFolder(location));
    return QDir::toNativeSeparators(QDir::cleanPath(folder + QLatin1Char('/') + file));
}

} // namespace

QString roamingDataFolder()
{
    return productFolder(baseFolder(QStandardPaths::GenericConfigLocation));
}

QString localDataFolder()
{
    const QString local = productFolder(baseFolder(QStandardPaths::GenericDataLocation));
    // The two hold different copies of "XServer.config"; should both XDG folders
    // name one place, keep the local copy apart.
    if (!local.isEmpty() && local == roamingDataFolder())
        return local + QStringLiteral("/Local");
    return local;
}

QString userDataPath(const QString &file)
{
    return pathIn(QStandardPaths::GenericConfigLocation, roamingDataFolder(), file);
}

QString localDataPath(const QString &file)
{
    return pathIn(QStandardPaths::GenericDataLocation, localDataFolder(), file);
}

QString desktopPath()
{
    const QString path = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (path.isEmpty())
        throw SystemError("Failed to get the desktop path");
    return QDir::toNativeSeparators(QDir::cleanPath(path));
}

QString documentsPath()
{
    const QString path = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (path.isEmpty())
        return QString();
    return QDir::toNativeSeparators(QDir::cleanPath(path));
}
