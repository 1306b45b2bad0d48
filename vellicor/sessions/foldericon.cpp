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
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
// decoded image is all the icon takes. As PNG only: asked for "PNG", Qt's reader would
// load every image plugin first.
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
            const QImage read = readPngFile(image.arg(state).arg(side));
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

bool newer(const struct stat &a, const struct stat &b)
{
    return a.st_mtim.tv_sec != b.st_mtim.tv_sec ? a.st_mtim.tv_sec > b.st_mtim.tv_sec
                                                : a.st_mtim.tv_nsec > b.st_mtim.tv_nsec;
}

// The big-endian fields of an icon cache, each checked against the bytes read.
class CacheFields
{
public:
    explicit CacheFields(QByteArrayView data)
        : m_data(data)
    {
    }

    bool read16(quint32 offset, quint32 *value) const
    {
        if (offset > quint32(m_data.size()) || m_data.size() - offset < 2)
            return false;
        *value = quint32(quint8(m_data[offset])) << 8 | quint8(m_data[offset + 1]);
        return true;
    }

    bool read32(quint32 offset, quint32 *value) const
    {
        quint32 high = 0;
        quint32 low = 0;
        if (!read16(offset, &high) || !read16(offset + 2, &low))
            return false;
        *value = high << 16 | low;
        return true;
    }

    // The string that starts at offset; false when it does not end within the bytes.
    bool string(quint32 offset, QByteArrayView *value) const
    {
        if (offset >= quint32(m_data.size()))
            return false;
        const QByteArrayView rest = m_data.sliced(offset);
        const qsizetype end = rest.indexOf('\0');
        if (end < 0)
            return false;
        *value = rest.first(end);
        return true;
    }

private:
    QByteArrayView m_data;
};

enum class CacheAnswer { Unusable, MayHold, HoldsNone };

// What the icon cache of a theme folder says of names starting with prefix. Qt's lookup
// takes the cache in place of the folders while it is no older than the theme folder and
// each folder it lists; this takes it only then too, so its answer is the lookup's, at a
// stat call per folder where the walk opens and reads every folder (hicolor has hundreds).
// Unusable where the cache is missing, stale, of another version or malformed.
CacheAnswer cacheAnswer(const QByteArray &folder, const QByteArray &prefix)
{
    const int fd = open((folder + "/icon-theme.cache").constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return CacheAnswer::Unusable;
    const auto closer = qScopeGuard([fd] { close(fd); });
    struct stat cache;
    struct stat theme;
    // Adwaita's is 124 KB; a far larger one is not worth reading on the way.
    constexpr off_t MaxCacheSize = 16 << 20;
    if (fstat(fd, &cache) != 0 || !S_ISREG(cache.st_mode) || cache.st_size > MaxCacheSize
        || stat(folder.constData(), &theme) != 0 || newer(theme, cache))
        return CacheAnswer::Unusable;
    QByteArray data(qsizetype(cache.st_size), Qt::Uninitialized);
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t count = read(fd, data.data() + done, size_t(data.size() - done));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return CacheAnswer::Unusable;
        done += count;
    }

    const CacheFields fields(data);
    quint32 major = 0;
    quint32 minor = 0;
    quint32 hashOffset = 0;
    quint32 folderListOffset = 0;
    quint32 folderCount = 0;
    if (!fields.read16(0, &major) || !fields.read16(2, &minor) || major != 1 || minor != 0
        || !fields.read32(4, &hashOffset) || !fields.read32(8, &folderListOffset)
        || !fields.read32(folderListOffset, &folderCount))
        return CacheAnswer::Unusable;
    for (quint32 i = 0; i < folderCount; ++i) {
        quint32 nameOffset = 0;
        QByteArrayView name;
        struct stat listed;
        if (!fields.read32(folderListOffset + 4 + 4 * i, &nameOffset)
            || !fields.string(nameOffset, &name)
            || stat((folder + '/' + name.toByteArray()).constData(), &listed) != 0
            || newer(listed, cache))
            return CacheAnswer::Unusable;
    }

    quint32 bucketCount = 0;
    if (!fields.read32(hashOffset, &bucketCount))
        return CacheAnswer::Unusable;
    // Each icon takes 12 bytes: more steps than that can only be a loop in the chains.
    qsizetype steps = data.size() / 12;
    for (quint32 bucket = 0; bucket < bucketCount; ++bucket) {
        quint32 icon = 0;
        if (!fields.read32(hashOffset + 4 + 4 * bucket, &icon))
            return CacheAnswer::Unusable;
        while (icon != 0xffffffff) {
            quint32 nameOffset = 0;
            QByteArrayView name;
            if (--steps < 0 || !fields.read32(icon + 4, &nameOffset)
                || !fields.string(nameOffset, &name) || !fields.read32(icon, &icon))
                return CacheAnswer::Unusable;
            if (name.size() >= prefix.size()
                && qstrnicmp(name.data(), prefix.constData(), size_t(prefix.size())) == 0)
                return CacheAnswer::MayHold;
        }
    }
    return CacheAnswer::HoldsNone;
}

// The same for a folder of our resources (":/icons"), or one on disk.
bool mayHold(const QString &folder, const QString &prefix, bool below)
{
    if (!folder.startsWith(QLatin1Char(':'))) {
        const QByteArray path = QFile::encodeName(folder);
        const QByteArray start = QFile::encodeName(prefix);
        if (below) {
            const CacheAnswer answer = cacheAnswer(path, start);
            if (answer != CacheAnswer::Unusable)
                return answer == CacheAnswer::MayHold;
        }
        return folderMayHold(path, start, below);
    }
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
    // Read whole: hicolor's list of folders is one line of 20 KB, which line by line
    // reading grows in steps.
    const QByteArray text = index.readAll();
    const QByteArrayView key("Inherits");
    for (qsizetype start = 0; start < text.size();) {
        qsizetype end = text.indexOf('\n', start);
        if (end < 0)
            end = text.size();
        const QByteArrayView line = QByteArrayView(text).sliced(start, end - start).trimmed();
        start = end + 1;
        if (!line.startsWith(key))
            continue;
        const qsizetype equals = line.indexOf('=');
        if (equals < 0 || line.first(equals).trimmed() != key)
            continue;
        for (const QByteArray &name : line.sliced(equals + 1).toByteArray().split(',')) {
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
