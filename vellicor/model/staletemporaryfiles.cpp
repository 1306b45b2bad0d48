/*
 * Walks each folder tree for names that look like leftover temporary files, then checks each
 * candidate's own file status before deleting it. The name pattern, file type, owner and age must
 * all agree, and one mismatch keeps the file.
 */
#include "staletemporaryfiles.h"

#include "common/productconstants.h"

#include <QDateTime>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

#include <sys/stat.h>
#include <unistd.h>

bool isTemporaryFileName(const QString &fileName)
{
    // The names TemporaryFile makes, and no others.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(
            QString::fromLatin1(ProductConstants::TemporaryFilePrefix).left(3))
        + QStringLiteral("[0-9A-F]{1,4}\\.tmp")));
    // The pattern is anchored, so the whole name must fit: with the prefix "~cv", "~cv1A2F.tmp"
    // matches, but "~cv1a.tmp" and "~cv12345.tmp" do not.
    return pattern.match(fileName).hasMatch();
}

int removeStaleTemporaryFiles(const QStringList &folders, qint64 maxAgeSeconds)
{
    const qint64 limit = QDateTime::currentSecsSinceEpoch() - maxAgeSeconds;
    const uid_t self = ::geteuid();
    int removed = 0;
    for (const QString &folder : folders) {
        // The wildcard is only a coarse first filter. Hidden also lets the walk enter hidden
        // subfolders.
        QDirIterator it(folder, { QStringLiteral("~*.tmp") },
            QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
            QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (!isTemporaryFileName(it.fileName()))
                continue;
            struct stat status;
            // lstat describes a link itself, not its target, so a link fails the regular-file
            // test. With now at 1000000 and the default age of 86400, the limit is 913600: a file
            // changed at 913599 goes, one at 913600 stays.
            if (::lstat(QFile::encodeName(path).constData(), &status) != 0
                || !S_ISREG(status.st_mode) || status.st_uid != self || status.st_mtime >= limit)
                continue;
            // A failed delete is just not counted, and the walk goes on.
            if (::unlink(QFile::encodeName(path).constData()) == 0)
                ++removed;
        }
    }
    return removed;
}
