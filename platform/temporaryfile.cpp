/*
 * Makes a uniquely named file and opens it through the descriptor that created it. m_fileName
 * links the steps: open() sets it, the destructor removes the file it names, and release() clears
 * it once the file has been moved.
 */
#include "platform/temporaryfile.h"

#include "common/productconstants.h"
#include "platform/uniquefile.h"

#include <QDir>
#include <QFileInfo>

#include <unistd.h>

TemporaryFile::TemporaryFile(bool autoRemove)
    : m_autoRemove(autoRemove)
{
}

TemporaryFile::~TemporaryFile()
{
    // Closed first, so buffered data is flushed before the file is removed or left.
    close();
    if (m_autoRemove && !m_fileName.isEmpty() && QFileInfo::exists(m_fileName))
        QFile::remove(m_fileName);
}

bool TemporaryFile::open(const QString &folder, QIODevice::OpenMode mode)
{
    m_errorText.clear();
    if (folder.isEmpty()) {
        m_directory.clear();
        m_errorText = QStringLiteral("No folder given for the temporary file");
        return false;
    }
    m_directory = QDir::toNativeSeparators(QDir::cleanPath(folder.trimmed()));
    if (!QDir().mkpath(m_directory)) {
        m_errorText = QStringLiteral("Cannot create the folder '%1'").arg(m_directory);
        return false;
    }
    QString path;
    const int fd = createUniqueFile(
        m_directory, QLatin1String(ProductConstants::TemporaryFilePrefix), &path, &m_errorText);
    if (fd < 0)
        return false;
    // Open the descriptor that made the file, never the name again: in a shared
    // folder the name could be replaced in between.
    m_fileName = QDir::toNativeSeparators(QDir::cleanPath(path));
    // The name is already stored, so the destructor can remove the file if this fails. QFile has
    // not taken the descriptor then, hence the close by hand.
    if (!QFile::open(fd, mode, QFileDevice::AutoCloseHandle)) {
        m_errorText = QStringLiteral("Cannot open '%1': %2").arg(fileName(), errorString());
        ::close(fd);
        return false;
    }
    return true;
}

void TemporaryFile::release()
{
    close();
    m_fileName.clear();
}
