#include "vellicor/sessions/foldericon.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileIconProvider>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

class tst_FolderIcon : public QObject
{
    Q_OBJECT

private:
    // Same pictures in every size, mode and state the views ask for.
    static bool samePictures(const QIcon &a, const QIcon &b)
    {
        for (const int side : {16, 22, 32, 128})
            for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled, QIcon::Selected})
                for (const QIcon::State state : {QIcon::Off, QIcon::On})
                    if (a.pixmap(side, mode, state).toImage() != b.pixmap(side, mode, state).toImage())
                        return false;
        return true;
    }

    static bool writeImage(const QString &path, QRgb colour)
    {
        if (!QDir().mkpath(QFileInfo(path).path()))
            return false;
        QImage image(16, 16, QImage::Format_ARGB32);
        image.fill(colour);
        return image.save(path, "PNG");
    }

private slots:
    void themesMayHold_data()
    {
        // Files below a fresh folder: "path" an empty file, "path=text" one holding text,
        // "path->target" a link. Themes lie in "themes" and "more"; images outside them in
        // "pixmaps". The theme is T, the one of last resort F.
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<bool>("mayHold");

        QTest::newRow("nothing") << QStringList() << false;
        QTest::newRow("themes without it")
            << QStringList{"themes/T/index.theme=[Icon Theme]\nName=T\n",
                           "themes/T/16x16/places/user-home.png", "themes/F/48x48/apps/x.svg",
                           "pixmaps/other.xpm"}
            << false;
        QTest::newRow("in the theme") << QStringList{"themes/T/16x16/places/folder.png"} << true;
        QTest::newRow("open state only")
            << QStringList{"themes/T/scalable/places/folder-open.svg"} << true;
        QTest::newRow("other case") << QStringList{"themes/T/16x16/places/Folder.PNG"} << true;
        QTest::newRow("second theme folder")
            << QStringList{"themes/T/16x16/places/a.png", "more/T/16x16/places/folder.png"} << true;
        QTest::newRow("inherited")
            << QStringList{"themes/T/index.theme=[Icon Theme]\nInherits = U,V\n",
                           "themes/V/22x22/places/folder.png"}
            << true;
        QTest::newRow("inherited through an index elsewhere")
            << QStringList{"more/T/index.theme=[Icon Theme]\nInherits=U\n",
                           "themes/U/index.theme=[Icon Theme]\nInherits=W\n",
                           "more/W/16x16/folder.xpm"}
            << true;
        QTest::newRow("theme not inherited")
            << QStringList{"themes/T/index.theme=[Icon Theme]\nInherits=U\n",
                           "themes/V/16x16/places/folder.png"}
            << false;
        QTest::newRow("inheritance loop")
            << QStringList{"themes/T/index.theme=[Icon Theme]\nInherits=U\n",
                           "themes/U/index.theme=[Icon Theme]\nInherits=T\n"}
            << false;
        QTest::newRow("theme of last resort")
            << QStringList{"themes/F/16x16/places/folder.png"} << true;
        QTest::newRow("fallback folder") << QStringList{"pixmaps/folder.png"} << true;
        QTest::newRow("below the fallback folder") << QStringList{"pixmaps/sub/folder.png"} << false;
        QTest::newRow("linked image")
            << QStringList{"elsewhere/x.png", "themes/T/16x16/places/folder.png->../../../../elsewhere/x.png"}
            << true;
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
            const qsizetype arrow = file.indexOf(QLatin1String("->"));
            const qsizetype equals = file.indexOf(QLatin1Char('='));
            const QString name = file.left(arrow >= 0 ? arrow : equals);
            const QString path = dir.filePath(name);
            QVERIFY(QDir().mkpath(QFileInfo(path).path()));
            if (arrow >= 0) {
                QVERIFY(QFile::link(file.mid(arrow + 2), path));
                continue;
            }
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly));
            if (equals >= 0)
                out.write(file.mid(equals + 1).toUtf8());
        }
        const FolderIcon::ThemeSearch search{QStringLiteral("T"), QStringLiteral("F"),
                                             {dir.filePath("themes"), dir.filePath("more")},
                                             {dir.filePath("pixmaps")}};
        QCOMPARE(FolderIcon::themesMayHold(search, QStringLiteral("folder")), mayHold);
    }

    // Where no theme has a folder image, the style draws its own: these are they.
    void styleImagesAreTheStyles()
    {
        QTemporaryDir empty;
        QVERIFY(empty.isValid());
        const QStringList themePaths = QIcon::themeSearchPaths();
        const QStringList fallbackPaths = QIcon::fallbackSearchPaths();
        QIcon::setThemeSearchPaths({empty.path()});
        QIcon::setFallbackSearchPaths({});
        const QIcon styles = QFileIconProvider().icon(QFileIconProvider::Folder);
        QIcon::setThemeSearchPaths(themePaths);
        QIcon::setFallbackSearchPaths(fallbackPaths);
        QVERIFY(!styles.availableSizes().isEmpty());
        QCOMPARE(FolderIcon::styleImages().availableSizes(), styles.availableSizes());
        QVERIFY(samePictures(FolderIcon::styleImages(), styles));
    }

    // A theme with a folder image of its own: the tree shows that one.
    void themeImageWins()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(writeImage(dir.filePath("Tinted/16x16/places/folder.png"), qRgb(200, 0, 0)));
        QFile index(dir.filePath("Tinted/index.theme"));
        QVERIFY(index.open(QIODevice::WriteOnly));
        index.write("[Icon Theme]\nName=Tinted\nDirectories=16x16/places\n\n"
                    "[16x16/places]\nSize=16\nType=Fixed\n");
        index.close();
        QIcon::setThemeSearchPaths({dir.path()});
        QIcon::setThemeName(QStringLiteral("Tinted"));

        FolderIcon::lookAhead();
        const QIcon icon = FolderIcon::icon();
        const QIcon themes = QFileIconProvider().icon(QFileIconProvider::Folder);
        QCOMPARE(themes.pixmap(16).toImage().pixel(8, 8), qRgb(200, 0, 0));
        QVERIFY(samePictures(icon, themes));
        QVERIFY(!samePictures(icon, FolderIcon::styleImages()));
    }
};

QTEST_MAIN(tst_FolderIcon)
#include "tst_foldericon.moc"
