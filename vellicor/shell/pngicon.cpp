#include "pngicon.h"

#include <QFile>
#include <QImageReader>
#include <QPixmap>

QImage pngImage(const QString &path)
{
    // The reader would warn about a device it could not open.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QImage();
    QImageReader reader(&file, "png");
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

QIcon pngIcon(const QString &path)
{
    const QImage image = pngImage(path);
    QIcon icon;
    if (!image.isNull())
        icon.addPixmap(QPixmap::fromImage(image));
    return icon;
}
