#include "platform/atomicreplace.h"

#include "platform/temporaryfile.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The process's umask without changing it: setting and restoring it would race
// with other threads that create files meanwhile.
mode_t currentUmask()
{
    if (FILE *status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned int mask = 0;
        bool found = false;
        while (std::fgets(line, sizeof line, status)) {
            if (std::sscanf(line, "Umask: %o", &mask) == 1) {
                found = true;
                break;
            }
        }
        std::fclose(status);
        if (found)
            return static_cast<mode_t>(mask);
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

bool fail(TemporaryFile &file, QString *errorText, const QString &text)
{
    file.close();
    if (!file.fileName().isEmpty())
        QFile::remove(file.fileName());
    file.release();
    if (errorText)
        *errorText = text;
    return false;
}

} // namespace

bool replaceFile(TemporaryFile &file, const QString &target, QString *errorText)
{
    const auto failure = [&](const QString &why) {
        return fail(file, errorText, QStringLiteral("Cannot save '%1': %2").arg(target, why));
    };
    if (!file.isOpen() || file.fileName().isEmpty())
        return failure(QStringLiteral("the temporary file is not open"));
    if (!file.flush())
        return failure(file.errorString());
    const int fd = file.handle();
    if (::fsync(fd) != 0)
        return failure(systemText(errno));

    const QByteArray targetName = QFile::encodeName(target);
    struct stat targetStatus;
    mode_t mode;
    if (::stat(targetName.constData(), &targetStatus) == 0) {
        mode = targetStatus.st_mode & 07777;
        // Replacing a file of another owner (root saving a user's file in a shared
        // folder) must not make it ours. Only a privileged process may; refusal is
        // no failure. Before the mode, since a change of owner clears the set-id bits.
        if (targetStatus.st_uid != ::geteuid() || targetStatus.st_gid != ::getegid())
            (void)::fchown(fd, targetStatus.st_uid, targetStatus.st_gid);
    } else if (errno == ENOENT) {
        mode = 0666 & ~currentUmask();
    } else {
        return failure(systemText(errno));
    }
    if (::fchmod(fd, mode) != 0)
        return failure(systemText(errno));

    file.close();
    if (file.error() != QFileDevice::NoError)
        return failure(file.errorString());
    if (::rename(QFile::encodeName(file.fileName()).constData(), targetName.constData()) != 0)
        return failure(systemText(errno));
    file.release();

    // The rename is done; flushing the folder only makes it outlast a power cut,
    // and some file systems refuse it, so a failure here is no failure of the save.
    const QByteArray folder = QFile::encodeName(QFileInfo(target).absolutePath());
    const int folderFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
    return true;
}

bool writeFileAtomically(const QString &target, const QByteArray &content, QString *errorText)
{
    TemporaryFile file(true);
    if (!file.open(QFileInfo(target).absolutePath(), QIODevice::WriteOnly)) {
        if (errorText)
            *errorText = QStringLiteral("Cannot save '%1': %2").arg(target, file.openErrorText());
        return false;
    }
    if (file.write(content) != content.size()) {
        return fail(file, errorText,
            QStringLiteral("Cannot save '%1': %2").arg(target, file.errorString()));
    }
    return replaceFile(file, target, errorText);
}
