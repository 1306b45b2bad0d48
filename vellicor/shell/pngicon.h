#pragma once

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QStringList>

#include <functional>

// Our PNG images (resource paths such as ":/images/Resources/font16.png") read as PNG.
// QIcon(path) and QImage(path) ask every image plugin whether it reads "png" before the
// built-in reader does, and so load them all (libjpeg with them): a cost the first window
// has no use for. Null when the image cannot be read. GUI thread.
QImage pngImage(const QString &path);
QIcon pngIcon(const QString &path);

// The same reading as pngImage's, off the GUI thread too: a file read as PNG only. Any thread.
QImage readPngFile(const QString &path);

// Has start run, once and on some other thread, the reading of the images at paths, for
// pngImage and pngIcon to take instead of reading them: each once, the first time it is
// asked for (waiting for the reading if need be); later they read it again. Once per
// process; GUI thread.
void readPngImagesAhead(const QStringList &paths,
                        const std::function<void(std::function<void()>)> &start);

// Puts pixmap in the pixmap cache under the key that QPixmap(path) looks up first (the file's
// path, time and size), so that a style loading that file by name takes pixmap rather than
// reading the file, for which it would load every image plugin. A later change of the file
// gives another key: it is read again. GUI thread.
void cachePixmapOfFile(const QString &path, const QPixmap &pixmap);

// The image in the format a pixmap of it holds on the usual screens (premultiplied where it
// has alpha, else 32-bit RGB), so that a worker can convert it rather than the GUI thread
// when the pixmap is made; the same picture. Any thread.
QImage imageForPixmap(QImage image);

// Waits for that reading and drops what it read and nobody took. Call it before the
// application object goes: the reader needs Qt's image handlers, which go with it.
void endPngReadAhead();
