/*
 * Tests the PNG helpers that turn files and resources into images, icons and cached pixmaps
 * without a Qt image plugin being loaded. The plugin checks look at the libraries mapped into the
 * running process, state that all the tests share and that earlier tests can change. The other
 * tests compare pixels, sizes and cache keys with what Qt gives for the same picture, or change
 * the file between two reads to show where a result came from.
 */
#include "vellicor/shell/pngicon.h"

#include <QFile>
#include <QPixmap>
#include <QTemporaryDir>
#include <QtTest>

// Our images are read as PNG, without the image plugins that QIcon(path) loads to ask.
class TestPngIcon : public QObject
{
    Q_OBJECT

private slots:
    // First: no earlier test may have loaded a plugin.
    void loadsNoImagePlugin();
    // Also checks the mappings of the whole process, so it stays ahead of the tests below that
    // save and read pictures through QImage.
    void loadByNameTakesCachedPixmap_data();
    void loadByNameTakesCachedPixmap();
    void changedFileIsReadAgain();
    void readsResources_data();
    void readsResources();
    void unreadableIsNull_data();
    void unreadableIsNull();
    void takesWhatWasReadAhead();
    void imageForPixmapSamePicture_data();
    void imageForPixmapSamePicture();
};

namespace
{
// Lists the mapped libraries that lie in an imageformats folder, as paths for a failure message. A
// library is mapped in several segments, so one plugin can appear more than once.
QStringList mappedImagePlugins()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    // The entry returned here makes the list non-empty, so a caller's isEmpty() check fails
    // instead of passing with nothing examined.
    if (!maps.open(QIODevice::ReadOnly))
        return {QStringLiteral("(no /proc/self/maps)")};
    QStringList plugins;
    // The path is the last field of a maps line, hence the text after the last space.
    for (const QByteArray &line : maps.readAll().split('\n'))
        if (line.contains("/imageformats/"))
            plugins.append(QString::fromLocal8Bit(line.mid(line.lastIndexOf(' ') + 1)));
    return plugins;
}
} // namespace

void TestPngIcon::loadsNoImagePlugin()
{
    // A plugin mapped before the first read would make the check at the end say nothing about
    // pngIcon and pngImage.
    QVERIFY(mappedImagePlugins().isEmpty());
    QVERIFY(!pngIcon(QStringLiteral(":/images/Resources/sessions16.png")).isNull());
    QVERIFY(!pngImage(QStringLiteral(":/images/Resources/Vellicor-32x32.png")).isNull());
    const QStringList plugins = mappedImagePlugins();
    QVERIFY2(plugins.isEmpty(), qPrintable(plugins.join(QLatin1Char(' '))));
}

void TestPngIcon::loadByNameTakesCachedPixmap_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("Fusion's group box frame")
        << ":/qt-project.org/styles/commonstyle/images/fusion_groupbox.png";
    QTest::newRow("our resource") << ":/images/Resources/window16.png";
}

// What a style does with a picture of its own: QPixmap(path), which takes the cached pixmap
// rather than loading the image plugins to read the file.
void TestPngIcon::loadByNameTakesCachedPixmap()
{
    QFETCH(QString, path);
    const QPixmap cached = QPixmap::fromImage(readPngFile(path));
    QVERIFY(!cached.isNull());
    cachePixmapOfFile(path, cached);
    // Equal cache keys mean that both pixmaps share the same data. A pixmap decoded afresh from
    // the file would have a key of its own.
    QCOMPARE(QPixmap(path).cacheKey(), cached.cacheKey());
    const QStringList plugins = mappedImagePlugins();
    QVERIFY2(plugins.isEmpty(), qPrintable(plugins.join(QLatin1Char(' '))));
}

void TestPngIcon::changedFileIsReadAgain()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("picture.png"));
    QImage red(4, 4, QImage::Format_RGB32);
    red.fill(qRgb(255, 0, 0));
    QVERIFY(red.save(path, "PNG"));
    const QPixmap cached = QPixmap::fromImage(readPngFile(path));
    cachePixmapOfFile(path, cached);
    QCOMPARE(QPixmap(path).cacheKey(), cached.cacheKey());

    QImage larger(8, 8, QImage::Format_RGB32);
    larger.fill(qRgb(0, 0, 255));
    QVERIFY(larger.save(path, "PNG"));
    // The same path now holds a picture of another size and colour, so a stale pixmap from the
    // cache would show in the key, the size and the pixel.
    const QPixmap loaded(path);
    QVERIFY(loaded.cacheKey() != cached.cacheKey());
    QCOMPARE(loaded.size(), QSize(8, 8));
    QCOMPARE(loaded.toImage().pixel(0, 0), qRgb(0, 0, 255));
}

void TestPngIcon::readsResources_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("size");
    QTest::newRow("window icon") << ":/images/Resources/Vellicor-64x64.png" << QSize(64, 64);
    QTest::newRow("tab icon") << ":/images/Resources/font16.png" << QSize(16, 16);
    QTest::newRow("window style picture") << ":/images/Resources/full_screen_96.png"
                                          << QSize(96, 96);
}

void TestPngIcon::readsResources()
{
    QFETCH(QString, path);
    QFETCH(QSize, size);
    QCOMPARE(pngImage(path).size(), size);
    const QIcon icon = pngIcon(path);
    // The icon offers just the size of the file, with no scaled sizes added.
    QCOMPARE(icon.availableSizes(), QList<QSize>{size});
    // The same pixels as Qt's own reader gives.
    constexpr QImage::Format format = QImage::Format_ARGB32;
    // Comparing two QImages also compares their formats, and a pixmap may hand back another format
    // than the reader does, so both sides are converted first.
    QCOMPARE(icon.pixmap(size).toImage().convertToFormat(format),
             QImage(path).convertToFormat(format));
}

void TestPngIcon::unreadableIsNull_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("exists");
    // Has the same content as the next row; only the flag tells a file that is not there from one
    // of zero bytes.
    QTest::newRow("missing") << QByteArray() << false;
    QTest::newRow("empty") << QByteArray() << true;
    // The length is given because the data holds zero bytes: without it the array would end at the
    // first one, after 7 bytes instead of 10.
    QTest::newRow("not a PNG") << QByteArray("GIF89a\x01\x00\x01\x00", 10) << true;
    // The 8 bytes of the PNG signature, a chunk length of 13 and the chunk name, 16 bytes in all;
    // the 13 bytes announced are absent.
    QTest::newRow("truncated PNG") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) << true;
}

void TestPngIcon::unreadableIsNull()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, exists);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("image.png"));
    // The block closes the file, and so writes out its buffer, before the path is read below.
    if (exists) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(content), content.size());
    }
    QVERIFY(pngImage(path).isNull());
    QVERIFY(pngIcon(path).isNull());
}

void TestPngIcon::takesWhatWasReadAhead()
{
    QTemporaryDir folder;
    const auto write = [&folder](const QString &name, QRgb colour) {
        QImage image(4, 4, QImage::Format_ARGB32);
        image.fill(colour);
        return image.save(folder.filePath(name), "PNG");
    };
    QVERIFY(write(QStringLiteral("a.png"), qRgb(255, 0, 0)));
    QVERIFY(write(QStringLiteral("b.png"), qRgb(0, 255, 0)));
    const QString a = folder.filePath(QStringLiteral("a.png"));
    const QString b = folder.filePath(QStringLiteral("b.png"));
    // Read where the start runs it.
    std::function<void()> reading;
    // The runner passed in only stores the task. The test can then run it on a thread of its own
    // and ask for a picture while the reading may still be under way.
    readPngImagesAhead({a, b}, [&reading](std::function<void()> task) { reading = std::move(task); });
    QVERIFY(reading);
    std::thread worker(std::move(reading));
    // Waits for the reading of both.
    QCOMPARE(pngImage(b).pixel(0, 0), qRgb(0, 255, 0));
    // The task has ended after this, so nothing is still reading the two files when they are
    // removed and rewritten.
    worker.join();
    QVERIFY(QFile::remove(a));
    // With a gone and b turned from green to blue, the colours below tell a picture kept in memory
    // from one read now.
    QVERIFY(write(QStringLiteral("b.png"), qRgb(0, 0, 255)));

    // a as read ahead, then as it is now; b, already taken, as it is now.
    QCOMPARE(pngIcon(a).pixmap(4).toImage().pixel(0, 0), qRgb(255, 0, 0));
    // The icon above used up the picture read ahead, so this request goes to the file, which no
    // longer exists.
    QVERIFY(pngImage(a).isNull());
    QCOMPARE(pngImage(b).pixel(0, 0), qRgb(0, 0, 255));
}

void TestPngIcon::imageForPixmapSamePicture_data()
{
    QTest::addColumn<QImage>("image");
    // True asks for the prepared image to have the pixmap's own format already. False only leaves
    // that check out; it does not demand another format.
    QTest::addColumn<bool>("converted");

    QImage translucent(8, 8, QImage::Format_ARGB32);
    // Colour under zero alpha is lost when the pixels are premultiplied: (200, 100, 50, 0) becomes
    // all zeros, while the half-transparent red below becomes about (128, 0, 0, 128).
    translucent.fill(qRgba(200, 100, 50, 0));
    translucent.setPixel(1, 2, qRgba(255, 0, 0, 128));
    translucent.setPixel(3, 4, qRgba(10, 20, 30, 255));
    QImage opaqueWithAlpha(8, 8, QImage::Format_ARGB32);
    opaqueWithAlpha.fill(qRgba(1, 2, 3, 255));
    QImage indexed(8, 8, QImage::Format_Indexed8);
    indexed.setColorTable({qRgba(0, 0, 0, 0), qRgba(9, 8, 7, 255)});
    // For an indexed image the fill value is a place in the colour table: 1 is the opaque colour,
    // and only the pixel set next uses the transparent entry 0.
    indexed.fill(1);
    indexed.setPixel(0, 0, 0);
    QImage grey(8, 8, QImage::Format_Grayscale8);
    grey.fill(77);
    QTest::newRow("translucent") << translucent << true;
    QTest::newRow("opaque with an alpha channel") << opaqueWithAlpha << false;
    QTest::newRow("indexed with a transparent colour") << indexed << true;
    QTest::newRow("grey") << grey << true;
    // Opaque, though stored with alpha.
    QTest::newRow("a window icon") << pngImage(QStringLiteral(":/images/Resources/Vellicor-32x32.png"))
                                   << false;
}

// The pixmap made of the converted image is the one made of the image, and where the
// image is not opaque after all, making it takes the converted image as it is.
void TestPngIcon::imageForPixmapSamePicture()
{
    QFETCH(QImage, image);
    QFETCH(bool, converted);
    QVERIFY(!image.isNull());
    const QImage ready = imageForPixmap(image);
    const QImage fromImage = QPixmap::fromImage(image).toImage();
    const QImage fromReady = QPixmap::fromImage(ready).toImage();
    QCOMPARE(fromReady, fromImage);
    if (converted)
        QCOMPARE(ready.format(), fromImage.format());
}

// QPixmap needs a GUI application object, which this macro creates before the tests run.
QTEST_MAIN(TestPngIcon)
#include "tst_pngicon.moc"
