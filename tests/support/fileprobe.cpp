/*
 * Looks at the file system directly, with nothing kept between calls.
 */
#include "tests/support/fileprobe.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

namespace TestSupport
{

int modeOf(const QString &path)
{
    struct stat status;
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return -1;
    // Drops the file type and keeps the permission, setuid, setgid and sticky bits: 0100644 gives
    // 0644.
    return static_cast<int>(status.st_mode & 07777);
}

QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeContent(const QString &path, const QByteArray &content)
{
    QFile file(path);
    // QFile buffers, so flush is needed to show an error such as a full disk here.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(content) == content.size() && file.flush();
}

} // namespace TestSupport
