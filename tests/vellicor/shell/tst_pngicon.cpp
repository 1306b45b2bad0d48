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
    void readsResources_data();
    void readsResources();
    void unreadableIsNull_data();
    void unreadableIsNull();
};

namespace
{
QStringList mappedImagePlugins()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return {QStringLiteral("(no /proc/self/maps)")};
    QStringList plugins;
    for (const QByteArray &line : maps.readAll().split('\n'))
        if (line.contains("/imageformats/"))
            plugins.append(QString::fromLocal8Bit(line.mid(line.lastIndexOf(' ') + 1)));
    return plugins;
}
} // namespace

void TestPngIcon::loadsNoImagePlugin()
{
    QVERIFY(mappedImagePlugins().isEmpty());
    QVERIFY(!pngIcon(QStringLiteral(":/images/Resources/sessions16.png")).isNull());
    QVERIFY(!pngImage(QStringLiteral(":/images/Resources/Vellicor-32x32.png")).isNull());
    const QStringList plugins = mappedImagePlugins();
    QVERIFY2(plugins.isEmpty(), qPrintable(plugins.join(QLatin1Char(' '))));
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
    QCOMPARE(icon.availableSizes(), QList<QSize>{size});
    // The same pixels as Qt's own reader gives.
    constexpr QImage::Format format = QImage::Format_ARGB32;
    QCOMPARE(icon.pixmap(size).toImage().convertToFormat(format),
             QImage(path).convertToFormat(format));
}

void TestPngIcon::unreadableIsNull_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("exists");
    QTest::newRow("missing") << QByteArray() << false;
    QTest::newRow("empty") << QByteArray() << true;
    QTest::newRow("not a PNG") << QByteArray("GIF89a\x01\x00\x01\x00", 10) << true;
    QTest::newRow("truncated PNG") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) << true;
}

void TestPngIcon::unreadableIsNull()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, exists);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("image.png"));
    if (exists) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(content), content.size());
    }
    QVERIFY(pngImage(path).isNull());
    QVERIFY(pngIcon(path).isNull());
}

QTEST_MAIN(TestPngIcon)
#include "tst_pngicon.moc"
