#include "uploadfile.h"

#include "platform/privatefolder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace Drennick
{

namespace
{

constexpr int FolderAttempts = 16;

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Time first, so that the folders list in the order the files came.
QString freshFolderName()
{
    return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-hhmmss-"))
        + QString::number(QRandomGenerator::system()->generate64(), 16).rightJustified(16, u'0');
}

} // namespace

UploadFile::UploadFile(QObject *parent)
    : QObject(parent)
{
}

UploadFile::~UploadFile()
{
    if (!m_finished)
        discard();
}

QString UploadFile::uploadsFolder()
{
    const QString base = PrivateFolder::defaultPath();
    return base.isEmpty() ? QString() : base + QStringLiteral("/Drennick");
}

bool UploadFile::create(const QString &name, QString *errorText)
{
    const auto fail = [&](const QString &why) {
        if (errorText)
            *errorText = why;
        return false;
    };
    m_path = uploadsFolder() + QLatin1Char('/') + name;
    // The private folder first, so that its check (mode 0700, owner) guards what follows.
    PrivateFolder base;
    PrivateFolder uploads;
    QString why;
    if (!base.open(&why) || !uploads.open(uploadsFolder(), &why))
        return fail(why);

    for (int attempt = 0; attempt < FolderAttempts && m_folder.isEmpty(); ++attempt) {
        const QString folder = uploads.path() + QLatin1Char('/') + freshFolderName();
        if (::mkdir(QFile::encodeName(folder).constData(), 0700) == 0)
            m_folder = folder;
        else if (errno != EEXIST)
            return fail(systemText(errno));
    }
    if (m_folder.isEmpty())
        return fail(systemText(EEXIST));
    m_path = m_folder + QLatin1Char('/') + name;

    PrivateFolder folder;
    if (!folder.open(m_folder, &why)) {
        discard();
        return fail(why);
    }
    m_fd = folder.createFileNamed(QFile::encodeName(name).constData());
    if (m_fd < 0) {
        const int error = errno;
        discard();
        return fail(systemText(error));
    }
    return true;
}

bool UploadFile::write(const char *data, qint64 size, QString *errorText)
{
    while (size > 0) {
        if (m_fd < 0) {
            if (errorText)
                *errorText = systemText(EBADF);
            return false;
        }
        const ssize_t written = ::write(m_fd, data, static_cast<size_t>(size));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            // A write that makes no progress is short for good (a full disk says so
            // on the next call): report the system's reason where there is one.
            if (errorText)
                *errorText = systemText(written < 0 ? errno : ENOSPC);
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

bool UploadFile::finish(QString *errorText)
{
    // close() can report a write that failed late (NFS, quotas).
    const int fd = m_fd;
    m_fd = -1;
    if (fd < 0 || ::close(fd) != 0) {
        if (errorText)
            *errorText = systemText(fd < 0 ? EBADF : errno);
        return false;
    }
    m_finished = true;
    return true;
}

void UploadFile::discard()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_folder.isEmpty())
        return;
    ::unlink(QFile::encodeName(m_path).constData());
    ::rmdir(QFile::encodeName(m_folder).constData());
    m_folder.clear();
}

} // namespace Drennick
