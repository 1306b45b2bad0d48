/*
 * Opens one folder, checks it through its descriptor, and then creates uniquely named files
 * relative to that descriptor. A successful open() has to come first, since it sets m_fd, m_path
 * and m_encodedPath together. Both createFile() overloads end in createFileSignalSafe(), which
 * builds a name, writes the full path and lets createFileNamed() make the file. The path is
 * encoded once in open(), so that the signal-handler route has no conversion or allocation left to
 * do.
 */
#include "platform/privatefolder.h"

#include "common/applicationpaths.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <utility>

namespace
{

// Shared by all folders and threads of the process. Relaxed order is enough, because only the
// distinct value matters and no other data is published with it.
std::atomic<unsigned> s_sequence { 0 };

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Appends text to out at *length; false when it does not fit with the final NUL.
bool append(char *out, std::size_t size, std::size_t *length, const char *text) noexcept
{
    const std::size_t n = std::strlen(text);
    // The 1 is for the NUL: with size 8 and 5 characters held, "ab" fits exactly and "abc" does
    // not. On failure out and *length stay as they were.
    if (*length + n + 1 > size)
        return false;
    std::memcpy(out + *length, text, n);
    *length += n;
    out[*length] = '\0';
    return true;
}

bool appendHex(char *out, std::size_t size, std::size_t *length, unsigned long long value) noexcept
{
    // Sixteen hexadecimal digits hold any 64-bit value; the same size with a NUL serves for text
    // below.
    char digits[17];
    int n = 0;
    // Digits come out lowest first, so 0x3f9 is collected as "9f3" and turned round below. The
    // test at the end makes 0 come out as "0", not as an empty text.
    do {
        digits[n++] = "0123456789abcdef"[value & 0xf];
        value >>= 4;
    } while (value && n < 16);
    char text[17];
    for (int i = 0; i < n; ++i)
        text[i] = digits[n - 1 - i];
    text[n] = '\0';
    return append(out, size, length, text);
}

// The unique part: process, time and a sequence number, made with
// async-signal-safe calls only; O_EXCL settles any collision.
bool makeName(char *out, std::size_t size, const char *prefix, const char *suffix) noexcept
{
    struct timespec now = {};
    clock_gettime(CLOCK_REALTIME, &now);
    std::size_t length = 0;
    out[0] = '\0';
    // Prefix "a-", process 255, time 16 ns, sequence 1 and suffix ".dmp" give "a-ff-10-1.dmp". The
    // chain stops at the first part that does not fit.
    return append(out, size, &length, prefix)
        && appendHex(out, size, &length, static_cast<unsigned long long>(getpid()))
        && append(out, size, &length, "-")
        && appendHex(out, size, &length,
            static_cast<unsigned long long>(now.tv_sec) * 1000000000ULL
                + static_cast<unsigned long long>(now.tv_nsec))
        && append(out, size, &length, "-")
        && appendHex(out, size, &length, s_sequence.fetch_add(1, std::memory_order_relaxed))
        && append(out, size, &length, suffix);
}

// Bounds the search for a free name, so that a signal handler cannot loop without end.
constexpr int Attempts = 100;

} // namespace

PrivateFolder::~PrivateFolder()
{
    close();
}

// The source is left with -1, so exactly one object closes the descriptor.
PrivateFolder::PrivateFolder(PrivateFolder &&other) noexcept
    : m_path(std::move(other.m_path))
    , m_encodedPath(std::move(other.m_encodedPath))
    , m_fd(std::exchange(other.m_fd, -1))
{
}

PrivateFolder &PrivateFolder::operator=(PrivateFolder &&other) noexcept
{
    // Without this test a self-assignment would close the folder it is meant to keep.
    if (this != &other) {
        close();
        m_path = std::move(other.m_path);
        m_encodedPath = std::move(other.m_encodedPath);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

// Leaves both paths alone; m_fd by itself tells whether the folder is open.
void PrivateFolder::close() noexcept
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

QString PrivateFolder::defaultPath()
{
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    // Tested before the subfolder is added, which would turn an empty base into a path that open()
    // would try to use.
    if (cache.isEmpty())
        return QString();
    return normalizedPath(cache) + QStringLiteral("/corvane");
}

bool PrivateFolder::open(QString *errorText)
{
    const QString path = defaultPath();
    if (path.isEmpty()) {
        // A failed open() leaves the object closed on this route too, even when another folder was
        // open before.
        close();
        if (errorText)
            *errorText = QStringLiteral("The system names no cache folder for the private folder");
        return false;
    }
    return open(path, errorText);
}

bool PrivateFolder::open(const QString &path, QString *errorText)
{
    close();
    const QString cleaned = QDir::cleanPath(path);
    const auto refuse = [&](const QString &why) {
        if (errorText)
            *errorText = QStringLiteral("Cannot use the private folder '%1': %2").arg(cleaned, why);
        return false;
    };
    if (cleaned.isEmpty())
        return refuse(QStringLiteral("no path given"));
    const QByteArray encoded = QFile::encodeName(cleaned);

    const QString parent = QFileInfo(cleaned).path();
    // Only the parents go through mkpath(); the folder itself needs mkdir() so that it has its
    // narrow mode from the first moment.
    if (!QDir().mkpath(parent))
        return refuse(QStringLiteral("its parent folder cannot be created"));
    // An existing folder is no error here: the checks on the descriptor decide whether it is
    // accepted.
    const bool created = ::mkdir(encoded.constData(), 0700) == 0;
    if (!created && errno != EEXIST)
        return refuse(systemText(errno));

    // Check what was opened, not the name: the descriptor cannot change under us.
    const int fd = ::open(encoded.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error == ELOOP || error == ENOTDIR)
            return refuse(QStringLiteral("it is not a folder of its own (a link or a file)"));
        return refuse(systemText(error));
    }
    struct stat status;
    if (::fstat(fd, &status) != 0) {
        // Kept because close() may overwrite errno before the text is made.
        const int error = errno;
        ::close(fd);
        return refuse(systemText(error));
    }
    if (status.st_uid != ::geteuid()) {
        ::close(fd);
        return refuse(QStringLiteral("it belongs to another user"));
    }
    // Mode 0755 leaves 055 here and is refused; the owner's own bits play no part in this test.
    if ((status.st_mode & 077) != 0) {
        ::close(fd);
        return refuse(QStringLiteral("others may use it (mode %1, 0700 expected)")
                          .arg(status.st_mode & 07777, 4, 8, QLatin1Char('0')));
    }
    // A strict umask may have taken the owner's own bits from a folder just made.
    if (created && (status.st_mode & 0700) != 0700 && ::fchmod(fd, 0700) != 0) {
        const int error = errno;
        ::close(fd);
        return refuse(systemText(error));
    }
    // Set only after the last check, so m_fd is never a folder that was refused.
    m_fd = fd;
    m_path = cleaned;
    m_encodedPath = encoded;
    return true;
}

int PrivateFolder::createFileNamed(const char *name) const noexcept
{
    // A separator would let the name lead out of the folder, as openat() follows a relative path
    // wherever it goes.
    if (m_fd < 0 || !name || !*name || std::strchr(name, '/')) {
        errno = EINVAL;
        return -1;
    }
    const int fd = ::openat(m_fd, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // 0600 whatever the umask, so that the owner can open the file again by name.
    if (fd >= 0)
        ::fchmod(fd, 0600);
    return fd;
}

int PrivateFolder::createFileSignalSafe(
    const char *prefix, const char *suffix, char *pathOut, std::size_t pathOutSize) const noexcept
{
    // Checked before pathOut is touched, since the loop writes its first byte at once.
    if (m_fd < 0 || !pathOut || pathOutSize == 0) {
        errno = EBADF;
        return -1;
    }
    char name[256];
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        std::size_t length = 0;
        pathOut[0] = '\0';
        // The whole path is built before the file is made, so a path that does not fit leaves no
        // file behind.
        if (!makeName(name, sizeof name, prefix ? prefix : "", suffix ? suffix : "")
            || !append(pathOut, pathOutSize, &length, m_encodedPath.constData())
            || !append(pathOut, pathOutSize, &length, "/")
            || !append(pathOut, pathOutSize, &length, name)) {
            errno = ENAMETOOLONG;
            return -1;
        }
        const int fd = createFileNamed(name);
        // Only a taken name is worth another try, and the sequence number makes the next one
        // differ. Other errors, such as a full disk, go straight to the caller with errno intact.
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

int PrivateFolder::createFile(
    const QString &prefix, const QString &suffix, QString *filePath, QString *errorText) const
{
    const auto failure = [&](const QString &why) {
        if (errorText)
            *errorText = QStringLiteral("Cannot create a file in '%1': %2").arg(m_path, why);
        return -1;
    };
    if (m_fd < 0)
        return failure(QStringLiteral("the private folder is not open"));
    // createFileNamed() would refuse this as well, but only with EINVAL; here the caller gets a
    // readable reason.
    if (prefix.contains(QLatin1Char('/')) || suffix.contains(QLatin1Char('/')))
        return failure(QStringLiteral("a file name may not hold \"/\""));
    const QByteArray encodedPrefix = QFile::encodeName(prefix);
    const QByteArray encodedSuffix = QFile::encodeName(suffix);
    // The 64 spare bytes cover the "/", two "-", the NUL and at most 16 hexadecimal digits for the
    // time, with 8 each for the 32-bit process and sequence numbers: 36 in all.
    QByteArray path(m_encodedPath.size() + encodedPrefix.size() + encodedSuffix.size() + 64, '\0');
    const int fd = createFileSignalSafe(encodedPrefix.constData(), encodedSuffix.constData(),
        path.data(), static_cast<std::size_t>(path.size()));
    if (fd < 0)
        return failure(systemText(errno));
    // Read up to the NUL through constData(); the array itself is longer than the path and padded
    // with zeros.
    if (filePath)
        *filePath = QFile::decodeName(path.constData());
    return fd;
}

bool PrivateFolder::createFile(
    const QString &prefix, const QString &suffix, QFile *file, QString *errorText) const
{
    QString path;
    const int fd = createFile(prefix, suffix, &path, errorText);
    if (fd < 0)
        return false;
    // QFile forgets the name of a file opened from a descriptor, so open it by
    // name: in a folder only this user can change, the name cannot be swapped.
    ::close(fd);
    file->close();
    file->setFileName(path);
    // ExistingOnly makes the open fail if the file has gone, where ReadWrite alone would create a
    // new one.
    if (!file->open(QIODevice::ReadWrite | QIODevice::ExistingOnly)) {
        if (errorText)
            *errorText = QStringLiteral("Cannot open '%1': %2").arg(path, file->errorString());
        return false;
    }
    return true;
}
