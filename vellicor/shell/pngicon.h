#pragma once

#include <QIcon>
#include <QImage>

class QString;

// Our PNG images (resource paths such as ":/images/Resources/font16.png") read as PNG.
// QIcon(path) and QImage(path) ask every image plugin whether it reads "png" before the
// built-in reader does, and so load them all (libjpeg with them): a cost the first window
// has no use for. Null when the image cannot be read. GUI thread.
QImage pngImage(const QString &path);
QIcon pngIcon(const QString &path);
