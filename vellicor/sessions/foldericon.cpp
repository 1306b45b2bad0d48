#include "foldericon.h"

#include "vellicor/shell/pngicon.h"

#include <QApplication>
#include <QDirIterator>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QImage>
#include <QPixmap>
#include <QScopeGuard>
#include <QSet>
#include <QStyle>

#include <future>
#include <system_error>

#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>

namespace
{
// The names the style looks up for folders ("folder", "folder-open").
const QString &iconPrefix()
{
    static const QString prefix = QStringLiteral("folder");
    return prefix;
}

constexpr int StyleSides[] = {16, 32, 128};

// The style's folder pictures, closed and open, in each of StyleSides; empty where the
// themes may have their own, or where a picture cannot be read. Read on the worker: a
// decoded image is all the icon takes.
using StyleImages = QList<QImage>;

std::future<StyleImages> &themeSearch()
{
    static std::future<StyleImages> search;
    return search;
}

StyleImages readStyleImages()
{
    StyleImages images;
    const QString image = QStringLiteral(":/qt-project.org/styles/commonstyle/images/dir%1-%2.png");
    for (const int side : StyleSides) {
        for (const QLatin1String state : {QLatin1String("closed"), QLatin1String("open")}) {
            const QImage read(image.arg(state).arg(side), "PNG");
            if (read.isNull())
                return {};
            images.append(imageForPixmap(read));
        }
    }
    return images;
}

// The icon as the style makes it of its own pictures.
QIcon iconOf(const StyleImages &images)
{
    QIcon icon;
    for (qsizetype i = 0; i + 1 < images.size(); i += 2) {
        icon.addPixmap(QPixmap::fromImage(images.at(i)), QIcon::Normal, QIcon::Off);
        icon.addPixmap(QPixmap::fromImage(images.at(i + 1)), QIcon::Normal, QIcon::On);
    }
    return icon;
}

// Whether an entry whose name starts with prefix may lie in folder (or below it); true as
// well where that cannot be told: a folder that cannot be read, a link to a folder. Plain
// readdir: this walks hundreds of folders of a few files each, and the file type comes
// with the name.
bool folderMayHold(const QByteArray &folder, const QByteArray &prefix, bool below, int depth = 0)
{
    DIR *dir = opendir(folder.constData());
    if (!dir)
        return errno != ENOENT && errno != ENOTDIR;
    const auto closer = qScopeGuard([dir] { closedir(dir); });
    while (const dirent *entry = readdir(dir)) {
        const QByteArrayView name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        // Any case: more than the lookup takes, never less.
        if (qstrnicmp(entry->d_name, prefix.constData(), size_t(prefix.size())) == 0)
            return true;
        if (!below)
            continue;
        unsigned char type = entry->d_type;
        const QByteArray path = folder + '/' + name.toByteArray();
        if (type == DT_UNKNOWN || type == DT_LNK) {
            struct stat status;
            if (stat(path.constData(), &status) != 0)
                continue;
            if (S_ISDIR(status.st_mode) && type == DT_LNK)
                return true;
            type = S_ISDIR(status.st_mode) ? DT_DIR : DT_REG;
        }
        if (type == DT_DIR && (depth >= 32 || folderMayHold(path, prefix, true, depth + 1)))
            return true;
    }
    return false;
}

// The same for a folder of our resources (":/icons"), or one on disk.
bool mayHold(const QString &folder, const QString &prefix, bool below)
{
    if (!folder.startsWith(QLatin1Char(':')))
        return folderMayHold(QFile::encodeName(folder), QFile::encodeName(prefix), below);
    QDirIterator it(folder, {prefix + QLatin1Char('*')}, QDir::AllEntries | QDir::NoDotAndDotDot,
                    below ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
    return it.hasNext();
}

// The themes that the theme's index names as inherited; false when the index exists but
// cannot be read.
bool readInherited(const QString &themeFolder, QStringList &themes)
{
    QFile index(themeFolder + QStringLiteral("/index.theme"));
    if (!index.exists())
        return true;
    if (!index.open(QIODevice::ReadOnly))
        return false;
    // Any such line, in whichever group: more themes than the lookup visits, never fewer.
    const QByteArray key("Inherits");
    while (!index.atEnd()) {
        const QByteArray line = index.readLine().trimmed();
        if (!line.startsWith(key))
            continue;
        const qsizetype equals = line.indexOf('=');
        if (equals < 0 || line.left(equals).trimmed() != key)
            continue;
        for (const QByteArray &name : line.mid(equals + 1).split(',')) {
            const QString theme = QString::fromUtf8(name.trimmed());
            if (!theme.isEmpty())
                themes.append(theme);
        }
    }
    return true;
}
} // namespace

bool FolderIcon::themesMayHold(const ThemeSearch &search, const QString &prefix)
{
    QStringList pending{search.theme, search.fallbackTheme};
    QSet<QString> seen;
    while (!pending.isEmpty()) {
        const QString theme = pending.takeFirst();
        if (theme.isEmpty() || seen.contains(theme))
            continue;
        seen.insert(theme);
        for (const QString &path : search.themePaths) {
            const QString folder = path + QLatin1Char('/') + theme;
            if (mayHold(folder, prefix, true) || !readInherited(folder, pending))
                return true;
        }
    }
    for (const QString &path : search.fallbackPaths) {
        if (mayHold(path, prefix, false))
            return true;
    }
    return false;
}

QIcon FolderIcon::styleImages()
{
    return iconOf(readStyleImages());
}

FolderIcon::ThemeSearch FolderIcon::currentThemeSearch()
{
    return {QIcon::themeName(), QIcon::fallbackThemeName(), QIcon::themeSearchPaths(),
            QIcon::fallbackSearchPaths()};
}

void FolderIcon::lookAhead()
{
    static bool started = false;
    if (std::exchange(started, true))
        return;
    // The style's own images stand in for a theme's only under the style that has them,
    // and a style sheet may name others.
    if (QApplication::style()->name() != QLatin1String("fusion") || !qApp->styleSheet().isEmpty())
        return;
    try {
        themeSearch() = std::async(std::launch::async, [search = currentThemeSearch()] {
            return themesMayHold(search, iconPrefix()) ? StyleImages() : readStyleImages();
        });
    } catch (const std::system_error &) {
        // No thread: the style looks it up when the icon is first needed.
    }
}

const QIcon &FolderIcon::icon()
{
    static const QIcon icon = [] {
        std::future<StyleImages> search = std::exchange(themeSearch(), {});
        if (search.valid()) {
            const StyleImages images = search.get();
            if (!images.isEmpty())
                return iconOf(images);
        }
        return QFileIconProvider().icon(QFileIconProvider::Folder);
    }();
    return icon;
}
