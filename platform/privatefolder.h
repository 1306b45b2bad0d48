#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>

class QFile;

// The user's private folder (GenericCacheLocation + "/corvane", so XDG_CACHE_HOME
// moves it) for files no other user may read or replace: crash dumps, test
// copies of connections, archives, uploads.
//
// open() creates the folder on demand with mode 0700 and accepts it only when it
// is a real folder (not a symbolic link), owned by this user and closed to group
// and others; a loose or foreign folder is refused, never repaired. The folder
// stays open as a descriptor, and files are made relative to it with
// O_CREAT|O_EXCL|O_NOFOLLOW and mode 0600, so neither the folder nor a planted
// link can redirect them. Move-only; one thread at a time, except that
// createFileSignalSafe may run in a signal handler.
class PrivateFolder final
{
public:
    PrivateFolder() = default;
    ~PrivateFolder();
    PrivateFolder(PrivateFolder &&other) noexcept;
    PrivateFolder &operator=(PrivateFolder &&other) noexcept;
    PrivateFolder(const PrivateFolder &) = delete;
    PrivateFolder &operator=(const PrivateFolder &) = delete;

    // GenericCacheLocation + "/corvane"; empty when the system names no cache folder.
    static QString defaultPath();

    // Opens the default folder, or the one given (its parents are created as
    // needed, the folder itself with 0700). False with *errorText when refused.
    [[nodiscard]] bool open(QString *errorText = nullptr);
    [[nodiscard]] bool open(const QString &path, QString *errorText = nullptr);

    bool isOpen() const { return m_fd >= 0; }
    QString path() const { return m_path; }

    // Creates a new empty file named prefix, a unique part and suffix
    // ("corvane-3f9a…-1.dmp"), and returns its descriptor (read-write,
    // close-on-exec; the caller closes it) with the path in *filePath; -1 with
    // *errorText on failure.
    int createFile(const QString &prefix, const QString &suffix, QString *filePath,
        QString *errorText = nullptr) const;

    // The same, opened read-write into file, which takes the descriptor over.
    [[nodiscard]] bool createFile(const QString &prefix, const QString &suffix, QFile *file,
        QString *errorText = nullptr) const;

    // Creates exactly name (no path separators) in the folder; fails when
    // anything, a link included, already has that name. Returns the descriptor or
    // -1 with errno set.
    int createFileNamed(const char *name) const noexcept;

    // createFile for a signal handler: async-signal-safe, no allocation. Writes
    // the full path into pathOut (NUL-terminated) and returns the descriptor, or
    // -1 when the folder is not open, the path does not fit or creation fails.
    int createFileSignalSafe(const char *prefix, const char *suffix, char *pathOut,
        std::size_t pathOutSize) const noexcept;

private:
    void close() noexcept;

    QString m_path;
    QByteArray m_encodedPath;
    int m_fd = -1;
};
