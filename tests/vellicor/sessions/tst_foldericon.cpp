/*
 * Tests how the folder icon is found. themesMayHold() looks at theme folders and icon caches on
 * disk: false has to mean that a lookup must fail, while true only means that it might succeed.
 * The data-driven tests build small themes in temporary folders, and the cached ones also ask
 * QIcon about the same theme. The last two compare the icons pixel by pixel with those of
 * QFileIconProvider. QIcon's theme name and search paths are shared by the whole process, so a
 * test that changes them affects those run after it.
 */
#include "vellicor/sessions/foldericon.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileIconProvider>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

// Only the private slots are run as tests, in the order they are declared; the static helpers
// above them are not.
class tst_FolderIcon : public QObject
{
    Q_OBJECT

private:
    // Same pictures in every size, mode and state the views ask for.
    static bool samePictures(const QIcon &a, const QIcon &b)
    {
        // QIcon has no comparison of its own, so 4 sizes, 3 modes and 2 states give 24 pairs of
        // images to compare. Two empty icons count as the same, so callers must make sure that
        // there is something to compare.
        for (const int side : {16, 22, 32, 128})
            for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled, QIcon::Selected})
                for (const QIcon::State state : {QIcon::Off, QIcon::On})
                    if (a.pixmap(side, mode, state).toImage() != b.pixmap(side, mode, state).toImage())
                        return false;
        return true;
    }

    // The format is given by name, so the file is a PNG whatever its suffix. Missing folders are
    // created, and the result must be checked by the caller.
    static bool writeImage(const QString &path, QRgb colour)
    {
        if (!QDir().mkpath(QFileInfo(path).path()))
            return false;
        QImage image(16, 16, QImage::Format_ARGB32);
        image.fill(colour);
        return image.save(path, "PNG");
    }

    // An icon cache laid out as GTK's update-icon-cache writes it (big-endian): header,
    // hash table, icons with their image lists, folder list, strings.
    static QByteArray iconCache(const QStringList &names, const QStringList &folders)
    {
        // High byte first; bits above the lower 16 are dropped. put32() builds on this, so 12 is
        // written as the bytes 0, 0, 0, 12.
        const auto put16 = [](QByteArray &to, quint32 value) {
            to.append(char(value >> 8)).append(char(value));
        };
        const auto put32 = [&put16](QByteArray &to, quint32 value) {
            put16(to, value >> 16);
            put16(to, value & 0xffff);
        };
        // Each step is h * 31 plus the next byte, wrapping at 32 bits: "ab" gives 97 * 31 + 98 =
        // 3105, which falls in bucket 3105 % 7 = 4. Bytes are taken as signed, which matters for
        // names outside ASCII. The name must not be empty, as its first byte starts the hash.
        const auto hash = [](const QByteArray &name) {
            quint32 h = quint32(qint32(static_cast<signed char>(name.at(0))));
            for (qsizetype i = 1; i < name.size(); ++i)
                h = (h << 5) - h + quint32(qint32(static_cast<signed char>(name.at(i))));
            return h;
        };
        // All offsets are worked out beforehand, so that the parts can point at later ones while
        // being written in one pass. With one name and one folder, the icons start at 12 + 4 + 28
        // = 44, the image lists at 56, the folder list at 68 and the strings at 76. A change to
        // what is written below must be matched here.
        const quint32 buckets = 7;
        const quint32 iconsAt = 12 + 4 + 4 * buckets;
        const quint32 imagesAt = iconsAt + 12 * quint32(names.size());
        const quint32 imageListSize = 4 + 8 * quint32(folders.size());
        const quint32 foldersAt = imagesAt + imageListSize * quint32(names.size());
        quint32 stringsAt = foldersAt + 4 + 4 * quint32(folders.size());
        QByteArray strings;
        // Collects the text and returns the offset it will have in the finished file, which holds
        // only if the strings are appended straight after the folder list.
        const auto addString = [&](const QString &text) {
            const quint32 at = stringsAt + quint32(strings.size());
            strings.append(text.toUtf8()).append('\0');
            return at;
        };

        // 0xffffffff marks an empty bucket and the end of a chain.
        QList<quint32> heads(buckets, 0xffffffff);
        QList<quint32> chains(names.size(), 0xffffffff);
        // A new icon goes to the front of its bucket and points to the one that was there before,
        // so names with the same bucket are all reachable from the head.
        for (qsizetype i = 0; i < names.size(); ++i) {
            const quint32 bucket = hash(names.at(i).toUtf8()) % buckets;
            chains[i] = heads[bucket];
            heads[bucket] = iconsAt + 12 * quint32(i);
        }
        // The header takes 2 + 2 + 4 + 4 = 12 bytes, which is why the hash table is said to start
        // at 12. The first number is the major version, whose low byte cachedThemes() overwrites.
        QByteArray data;
        put16(data, 1);
        put16(data, 0);
        put32(data, 12);
        put32(data, foldersAt);
        put32(data, buckets);
        for (const quint32 head : heads)
            put32(data, head);
        // Three numbers of 4 bytes for each icon: next in chain, name, image list. This is the 12
        // that the offsets above count with.
        for (qsizetype i = 0; i < names.size(); ++i) {
            put32(data, chains.at(i));
            put32(data, addString(names.at(i)));
            put32(data, imagesAt + imageListSize * quint32(i));
        }
        for (qsizetype i = 0; i < names.size(); ++i) {
            // Every name in every folder, as a PNG file.
            put32(data, quint32(folders.size()));
            for (qsizetype folder = 0; folder < folders.size(); ++folder) {
                // Folder index, file type flags and an offset of 0, since no image data is stored
                // in the cache. These are the 8 bytes per folder in imageListSize.
                put16(data, quint32(folder));
                put16(data, 4);
                put32(data, 0);
            }
        }
        put32(data, quint32(folders.size()));
        for (const QString &folder : folders)
            put32(data, addString(folder));
        return data + strings;
    }

    // Sets the access and the modification time. Creating a file in a folder renews that folder's
    // time, so call this only once the files are in place.
    static bool setModified(const QString &path, time_t seconds)
    {
        const timespec times[2] = {{seconds, 0}, {seconds, 0}};
        return utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
    }

private slots:
    void themesMayHold_data()
    {
        // Files below a fresh folder: "path" an empty file, "path=text" one holding text,
        // "path->target" a link. Themes lie in "themes" and "more"; images outside them in
        // "pixmaps". The theme is T, the one of last resort F.
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<bool>("mayHold");

        // The theme folders do not even exist here, which must give false and not an error.
        QTest::newRow("nothing") << QStringList() << false;
        QTest::newRow("themes without it")
            << QStringList{"themes/T/index.theme=[Icon Theme]\nName=T\n",
                           "themes/T/16x16/places/user-home.png", "themes/F/48x48/apps/x.svg",
                           "pixmaps/other.xpm"}
            << false;
        QTest::newRow("in the theme") << QStringList{"themes/T/16x16/places/folder.png"} << true;
        // An image for the open folder alone is enough, and upper or lower case in the name or
        // suffix makes no difference.
        QTest::newRow("open state only")
            << QStringList{"themes/T/scalable/places/folder-open.svg"} << true;
        QTest::newRow("other case") << QStringList{"themes/T/16x16/places/Folder.PNG"} << true;
        QTest::newRow("second theme folder")
            << QStringList{"themes/T/16x16/places/a.png", "more/T/16x16/places/folder.png"} << true;
        // The key has spaces around its equals sign, and the image is in the second theme of the
        // list; the first, U, does not exist.
        QTest::newRow("inherited")
            << QStringList{"themes/T/index.theme=[Icon Theme]\nInherits = U,V\n",
                           "themes/V/22x22/places/folder.png"}
            << true;
        // Follows T to U to W, with the index and image files spread over both theme folders.
        QTest::newRow("inherited through an index elsewhere")
            << QStringList{"more/T/index.theme=[Icon Theme]\nInherits=U\n",
                           "themes/U/index.theme=[Icon Theme]\nInherits=W\n",
                           "more/W/16x16/folder.xpm"}
            << true;
        QTest::newRow("theme not inherited")
            << QStringList{"themes/T/index.theme=[Icon Theme]\nInherits=U\n",
                           "themes/V/16x16/places/folder.png"}
            << false;
        // The search must come to an end although T and U name each other.
        QTest::newRow("inheritance loop")
            << QStringList{"themes/T/index.theme=[Icon Theme]\nInherits=U\n",
                           "themes/U/index.theme=[Icon Theme]\nInherits=T\n"}
            << false;
        QTest::newRow("theme of last resort")
            << QStringList{"themes/F/16x16/places/folder.png"} << true;
        QTest::newRow("fallback folder") << QStringList{"pixmaps/folder.png"} << true;
        // The fallback folder is searched itself, but not the folders below it.
        QTest::newRow("below the fallback folder") << QStringList{"pixmaps/sub/folder.png"} << false;
        // The name of the link counts, not that of its target. Its four steps up lead from
        // themes/T/16x16/places to the temporary folder.
        QTest::newRow("linked image")
            << QStringList{"elsewhere/x.png", "themes/T/16x16/places/folder.png->../../../../elsewhere/x.png"}
            << true;
        // The linked folder holds only x.png and the answer is still true: a link to a folder
        // counts as one that may hold the image.
        QTest::newRow("linked folder")
            << QStringList{"elsewhere/x.png", "themes/T/16x16/places->../../../elsewhere"} << true;
        QTest::newRow("broken link")
            << QStringList{"themes/T/16x16/places/a.png", "themes/T/16x16/places/b.png->nowhere"}
            << false;
    }

    void themesMayHold()
    {
        QFETCH(QStringList, files);
        QFETCH(bool, mayHold);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        for (const QString &file : std::as_const(files)) {
            // An arrow wins over an equals sign. Only the first equals sign splits, so the rest of
            // an index.theme text, such as "Name=T", stays in the content. With neither found,
            // left(-1) gives the whole entry as the path.
            const qsizetype arrow = file.indexOf(QLatin1String("->"));
            const qsizetype equals = file.indexOf(QLatin1Char('='));
            const QString name = file.left(arrow >= 0 ? arrow : equals);
            const QString path = dir.filePath(name);
            QVERIFY(QDir().mkpath(QFileInfo(path).path()));
            if (arrow >= 0) {
                // The target is stored as written and need not exist, which makes the relative and
                // the broken links of the rows possible.
                QVERIFY(QFile::link(file.mid(arrow + 2), path));
                continue;
            }
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly));
            if (equals >= 0)
                out.write(file.mid(equals + 1).toUtf8());
        }
        // In order: the theme, the theme of last resort, the theme folders and the fallback
        // folders.
        const FolderIcon::ThemeSearch search{QStringLiteral("T"), QStringLiteral("F"),
                                             {dir.filePath("themes"), dir.filePath("more")},
                                             {dir.filePath("pixmaps")}};
        QCOMPARE(FolderIcon::themesMayHold(search, QStringLiteral("folder")), mayHold);
    }

    void cachedThemes_data()
    {
        // Theme T's 16x16/places holds the images listed; its icon cache lists the names
        // cached in the folders cached, made older than the folders where stale says so.
        // The cache is cut to "cut" bytes where that is not negative (-2: all but its last
        // byte), its major version set to "version".
        QTest::addColumn<QStringList>("images");
        QTest::addColumn<QStringList>("cached");
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<QString>("stale");
        QTest::addColumn<int>("cut");
        QTest::addColumn<int>("version");
        QTest::addColumn<bool>("mayHold");

        const QStringList places{QStringLiteral("16x16/places")};
        const QStringList folder{QStringLiteral("folder.png")};
        const QStringList home{QStringLiteral("user-home")};
        QTest::newRow("without it") << QStringList{"user-home.png"} << home << places << QString()
                                    << -1 << 1 << false;
        // The cache lists the name and is up to date, so it must lead to true.
        QTest::newRow("with it") << folder << QStringList{"user-home", "folder"} << places
                                 << QString() << -1 << 1 << true;
        QTest::newRow("open state only")
            << QStringList{"folder-open.png"} << QStringList{"folder-open"} << places << QString()
            << -1 << 1 << true;
        QTest::newRow("other case") << QStringList{"Folder.png"} << QStringList{"Folder"} << places
                                    << QString() << -1 << 1 << true;
        // Qt's lookup trusts a cache no older than the folders it lists, as this does.
        QTest::newRow("image the cache does not list")
            << folder << home << places << QString() << -1 << 1 << false;
        // In this row and those below, the image is there but the cache does not list it. True
        // shows that the cache was not believed, since a believed one would give false as in the
        // row before.
        QTest::newRow("older than the theme folder")
            << folder << home << places << QStringLiteral(".") << -1 << 1 << true;
        QTest::newRow("older than a folder it lists")
            << folder << home << places << QStringLiteral("16x16/places") << -1 << 1 << true;
        // The age of a folder that does not exist cannot be compared with the cache, so the cache
        // must not be relied on.
        QTest::newRow("a listed folder gone")
            << folder << home << QStringList{"16x16/places", "16x16/gone"} << QString() << -1 << 1
            << true;
        QTest::newRow("another version") << folder << home << places << QString() << -1 << 2 << true;
        // 10 bytes end within the 12 of the header. 30 end within the hash table, which takes
        // bytes 12 to 43.
        QTest::newRow("cut in its header") << folder << home << places << QString() << 10 << 1 << true;
        QTest::newRow("cut in its hash table")
            << folder << home << places << QString() << 30 << 1 << true;
        // The last byte is the zero that ends the last folder name. For user-home and 16x16/places
        // the whole file has 76 + 10 + 13 = 99 bytes, and 98 are left.
        QTest::newRow("cut in its strings")
            << folder << home << places << QString() << -2 << 1 << true;
    }

    // A theme's icon cache answers for its folders where it is up to date, and agrees
    // with Qt's own lookup.
    void cachedThemes()
    {
        QFETCH(QStringList, images);
        QFETCH(QStringList, cached);
        QFETCH(QStringList, folders);
        QFETCH(QString, stale);
        QFETCH(int, cut);
        QFETCH(int, version);
        QFETCH(bool, mayHold);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString theme = dir.filePath(QStringLiteral("themes/T"));
        QVERIFY(QDir().mkpath(theme + QStringLiteral("/16x16/places")));
        // Qt's own lookup further down needs a proper index that lists the image folder. The file
        // is closed at once so that its content is on disk by then.
        QFile index(theme + QStringLiteral("/index.theme"));
        QVERIFY(index.open(QIODevice::WriteOnly));
        index.write("[Icon Theme]\nName=T\nDirectories=16x16/places\n\n"
                    "[16x16/places]\nSize=16\nType=Fixed\n");
        index.close();
        for (const QString &image : std::as_const(images))
            QVERIFY(writeImage(theme + QStringLiteral("/16x16/places/") + image, qRgb(0, 0, 200)));
        QByteArray cache = iconCache(cached, folders);
        // -1 leaves the cache whole. The version is set after the cut, which works because even
        // the shortest cut, 10 bytes, keeps byte 1.
        if (cut == -2)
            cache.chop(1);
        else if (cut >= 0)
            cache.truncate(cut);
        cache[1] = char(version);
        QFile cacheFile(theme + QStringLiteral("/icon-theme.cache"));
        QVERIFY(cacheFile.open(QIODevice::WriteOnly));
        QCOMPARE(cacheFile.write(cache), cache.size());
        cacheFile.close();

        // Comes after all the writing, which would renew the folder times. The cache is 100
        // seconds old and the folders 200, so it counts as up to date; only the folder named in
        // stale is set to now and is thus newer. An empty stale matches none of them.
        const time_t now = time(nullptr);
        for (const QString &folder : {QStringLiteral("."), QStringLiteral("16x16"),
                                      QStringLiteral("16x16/places")})
            QVERIFY(setModified(theme + QLatin1Char('/') + folder, folder == stale ? now : now - 200));
        QVERIFY(setModified(cacheFile.fileName(), now - 100));

        // Without a theme of last resort or fallback folders, the answer depends on theme T alone.
        const FolderIcon::ThemeSearch search{QStringLiteral("T"), QString(),
                                             {dir.filePath(QStringLiteral("themes"))}, {}};
        QCOMPARE(FolderIcon::themesMayHold(search, QStringLiteral("folder")), mayHold);

        // Whatever the cache, a lookup that can only fail must fail in Qt too.
        const QStringList themePaths = QIcon::themeSearchPaths();
        const QStringList fallbackPaths = QIcon::fallbackSearchPaths();
        const QString themeName = QIcon::themeName();
        QIcon::setThemeSearchPaths(search.themePaths);
        QIcon::setFallbackSearchPaths({});
        QIcon::setThemeName(QStringLiteral("T"));
        const bool qtFinds = !QIcon::fromTheme(QStringLiteral("folder")).isNull()
            || !QIcon::fromTheme(QStringLiteral("folder-open")).isNull();
        // Put back before the checks, because a failing QVERIFY leaves the function at once and
        // later tests would run with this theme.
        QIcon::setThemeName(themeName);
        QIcon::setThemeSearchPaths(themePaths);
        QIcon::setFallbackSearchPaths(fallbackPaths);
        // Only false is binding: true may go with a lookup that finds nothing. The row "with it"
        // must also succeed in Qt, which shows that the theme built here is one that Qt can read.
        if (!mayHold)
            QVERIFY(!qtFinds);
        else if (QTest::currentDataTag() == QLatin1String("with it"))
            QVERIFY(qtFinds);
    }

    // Where no theme has a folder image, the style draws its own: these are they.
    void styleImagesAreTheStyles()
    {
        QTemporaryDir empty;
        QVERIFY(empty.isValid());
        const QStringList themePaths = QIcon::themeSearchPaths();
        const QStringList fallbackPaths = QIcon::fallbackSearchPaths();
        // An empty folder as the only search path leaves Qt no theme to take a folder image from,
        // so the provider falls back on the style's. The paths are restored before the first check
        // can leave the function.
        QIcon::setThemeSearchPaths({empty.path()});
        QIcon::setFallbackSearchPaths({});
        const QIcon styles = QFileIconProvider().icon(QFileIconProvider::Folder);
        QIcon::setThemeSearchPaths(themePaths);
        QIcon::setFallbackSearchPaths(fallbackPaths);
        // Without this, two icons with no pictures would pass as equal.
        QVERIFY(!styles.availableSizes().isEmpty());
        QCOMPARE(FolderIcon::styleImages().availableSizes(), styles.availableSizes());
        QVERIFY(samePictures(FolderIcon::styleImages(), styles));
    }

    // A theme with a folder image of its own: the tree shows that one.
    void themeImageWins()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Red does duty as a mark that is easy to find again in the pixels.
        QVERIFY(writeImage(dir.filePath("Tinted/16x16/places/folder.png"), qRgb(200, 0, 0)));
        QFile index(dir.filePath("Tinted/index.theme"));
        QVERIFY(index.open(QIODevice::WriteOnly));
        index.write("[Icon Theme]\nName=Tinted\nDirectories=16x16/places\n\n"
                    "[16x16/places]\nSize=16\nType=Fixed\n");
        index.close();
        // Set before lookAhead() and icon() are called, so that both work with Tinted. These
        // settings are not put back, so a test added after this one would start with them.
        QIcon::setThemeSearchPaths({dir.path()});
        QIcon::setThemeName(QStringLiteral("Tinted"));

        FolderIcon::lookAhead();
        const QIcon icon = FolderIcon::icon();
        const QIcon themes = QFileIconProvider().icon(QFileIconProvider::Folder);
        // Makes sure first that the provider really shows the theme's red image; otherwise the
        // next check could pass with two style icons. The last check then rules out that the
        // style's pictures look the same.
        QCOMPARE(themes.pixmap(16).toImage().pixel(8, 8), qRgb(200, 0, 0));
        QVERIFY(samePictures(icon, themes));
        QVERIFY(!samePictures(icon, FolderIcon::styleImages()));
    }
};

// Pixmaps and the style's icons need a full QApplication, so the variant without a GUI would not
// do here.
QTEST_MAIN(tst_FolderIcon)
#include "tst_foldericon.moc"
