/*
 * Reads PNG files into images and icons, and can read a known set of them in advance on another
 * thread. readPngImagesAhead starts that single run, pngImage hands out its results, and
 * endPngReadAhead waits for it and drops what was not used. The shared state belongs to the
 * calling thread; the worker fills its own table and passes it over through the future.
 */
#include "pngicon.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QPixmap>
#include <QPixmapCache>

#include <future>
#include <memory>

QImage readPngFile(const QString &path)
{
    // The reader would warn about a device it could not open.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QImage();
    QImageReader reader(&file, "png");
    // With detection off, content that is not PNG gives a null image.
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

namespace
{
struct ReadAhead
{
    bool started = false;
    QStringList paths; // asked for and not yet taken
    std::future<QHash<QString, QImage>> reading;
    QHash<QString, QImage> images;
};

ReadAhead &readAhead()
{
    static ReadAhead ahead;
    return ahead;
}

// QPixmap::load's key spells each number's bytes in memory order, low digit first.
template <typename Number>
QString keyDigits(Number value)
{
    static constexpr char Digits[] = "0123456789abcdef";
    const auto *bytes = reinterpret_cast<const unsigned char *>(&value);
    QString text;
    for (size_t i = 0; i < sizeof value; ++i) {
        text += QLatin1Char(Digits[bytes[i] & 0xf]);
        text += QLatin1Char(Digits[bytes[i] >> 4]);
    }
    return text;
}
} // namespace

void readPngImagesAhead(const QStringList &paths,
                        const std::function<void(std::function<void()>)> &start)
{
    ReadAhead &ahead = readAhead();
    // Only the first call starts a read; the flag stays set even after endPngReadAhead.
    if (std::exchange(ahead.started, true))
        return;
    const auto read = [paths] {
        QHash<QString, QImage> images;
        for (const QString &path : paths)
            images.insert(path, imageForPixmap(readPngFile(path)));
        return images;
    };
    // A packaged_task can only be moved, while std::function needs a copyable target, hence the
    // shared pointer.
    auto reading = std::make_shared<std::packaged_task<QHash<QString, QImage>()>>(read);
    // The future and the paths are stored first, since start may run the function at once.
    ahead.reading = reading->get_future();
    ahead.paths = paths;
    start([reading] { (*reading)(); });
}

// Stores the pixmap under the key QPixmap::load looks up. Time and size are part of it, so a
// changed file misses the old entry.
void cachePixmapOfFile(const QString &path, const QPixmap &pixmap)
{
    const QFileInfo info(path);
    if (pixmap.isNull() || !info.exists())
        return;
    // The last number is the kind of pixmap loaded into: a plain one.
    QPixmapCache::insert(QLatin1String("qt_pixmap") + info.absoluteFilePath()
                             + keyDigits(uint(info.lastModified().toSecsSinceEpoch()))
                             + keyDigits(quint64(info.size())) + keyDigits(uint(0)),
                         pixmap);
}

void endPngReadAhead()
{
    ReadAhead &ahead = readAhead();
    // The future is no longer valid once pngImage has taken the result, and waiting on it then
    // would be undefined.
    if (ahead.reading.valid())
        ahead.reading.wait();
    ahead.reading = {};
    ahead.paths.clear();
    ahead.images.clear();
}

QImage imageForPixmap(QImage image)
{
    if (image.isNull())
        return image;
    const QImage::Format format
        = image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    return std::move(image).convertToFormat(format);
}

QImage pngImage(const QString &path)
{
    ReadAhead &ahead = readAhead();
    // Each listed path is served once from the advance read; asking again reads the file.
    if (!ahead.paths.removeOne(path))
        return readPngFile(path);
    // The first request waits for the whole batch. get empties the future, so later requests go
    // straight to the table.
    if (ahead.reading.valid())
        ahead.images = ahead.reading.get();
    return ahead.images.take(path);
}

QIcon pngIcon(const QString &path)
{
    const QImage image = pngImage(path);
    QIcon icon;
    if (!image.isNull())
        icon.addPixmap(QPixmap::fromImage(image));
    return icon;
}
