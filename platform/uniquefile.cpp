/*
 * Lets open itself test each candidate name: a number counts as taken when the exclusive create
 * fails because the file exists. createUniqueFileName runs the same search and then closes the
 * descriptor, so the empty file stays behind to hold the name.
 */
#include "platform/uniquefile.h"

#include "common/applicationpaths.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace
{
constexpr quint32 NameCount = 0xffff;
}

int createUniqueFile(
    const QString &folder, const QString &prefix, QString *filePath, QString *errorText)
{
    const QString stem = normalizedPath(folder) + QLatin1Char('/') + prefix.left(3);
    // Start at a random number so that concurrent savers seldom collide; then walk
    // the whole range once, as the system's own name maker does.
    const quint32 start = QRandomGenerator::global()->bounded(NameCount);
    int error = 0;
    for (quint32 i = 0; i < NameCount; ++i) {
        // Runs from 1 to 0xffff, never 0: with start 0xfffe the first number is 0xffff and the
        // next wraps to 1.
        const quint32 number = (start + i) % NameCount + 1;
        const QString path = stem + QString::number(number, 16).toUpper() + QStringLiteral(".tmp");
        const int fd = ::open(QFile::encodeName(path).constData(),
            O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            if (filePath)
                *filePath = path;
            return fd;
        }
        error = errno;
        // Other errors, such as a missing folder, would meet the next name too, so the search
        // ends.
        if (error != EEXIST && error != EINTR)
            break;
    }
    if (errorText) {
        *errorText = QStringLiteral("Cannot create a temporary file in '%1': %2")
                         .arg(folder, QString::fromLocal8Bit(std::strerror(error)));
    }
    return -1;
}

QString createUniqueFileName(const QString &folder, const QString &prefix)
{
    QString path;
    const int fd = createUniqueFile(folder, prefix, &path);
    if (fd < 0)
        return QString();
    ::close(fd);
    return normalizedPath(path);
}
