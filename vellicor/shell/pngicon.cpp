#include "pngicon.h"

#include <QFile>
#include <QHash>
#include <QImageReader>
#include <QPixmap>
#include <QScopeGuard>

#include <atomic>
#include <future>
#include <system_error>

namespace
{
QImage readPng(const QString &path)
{
    // The reader would warn about a device it could not open.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QImage();
    QImageReader reader(&file, "png");
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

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

// Set once the reading thread has read every image, or when none could start.
std::atomic_bool readAheadDone = false;

void markReadAheadDone()
{
    readAheadDone = true;
    readAheadDone.notify_all();
}
} // namespace

void readPngImagesAhead(const QStringList &paths)
{
    ReadAhead &ahead = readAhead();
    if (std::exchange(ahead.started, true))
        return;
    try {
        ahead.reading = std::async(std::launch::async, [paths] {
            // Whatever happens: the image plugins wait for it.
            const auto done = qScopeGuard(markReadAheadDone);
            QHash<QString, QImage> images;
            for (const QString &path : paths)
                images.insert(path, imageForPixmap(readPng(path)));
            return images;
        });
        ahead.paths = paths;
    } catch (const std::system_error &) {
        // No thread: each is read when asked for.
        markReadAheadDone();
    }
}

void waitForPngReadAhead()
{
    // started is set before any thread that may call this is started.
    if (readAhead().started)
        readAheadDone.wait(false);
}

void endPngReadAhead()
{
    ReadAhead &ahead = readAhead();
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
    if (!ahead.paths.removeOne(path))
        return readPng(path);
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
