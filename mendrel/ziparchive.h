#pragma once

#include <QString>

#include <functional>

// Writes one ZIP archive (PKWARE format, Deflate, Zip64 entries) through minizip.
// Holds at most one open archive: create() while one is open, and add() without
// one, throw InvalidOperationException ("Zip file is already open", "Zip file not
// open"); everything else reports failure through its result. One thread at a time.
class ZipArchive final
{
public:
    ZipArchive() = default;
    ~ZipArchive();
    ZipArchive(const ZipArchive &) = delete;
    ZipArchive &operator=(const ZipArchive &) = delete;

    // Creates (or replaces) the archive file at path.
    [[nodiscard]] bool create(const QString &path);

    // Adds the file at sourcePath as the entry entryName, read and compressed in
    // chunks of 64 KiB; stops with false as soon as isCancelled (if given) is true.
    [[nodiscard]] bool add(const QString &entryName, const QString &sourcePath,
        const std::function<bool()> &isCancelled = {});

    // Completes the archive file and releases the handle; false when the file
    // could not be completed. Does nothing without an open archive.
    bool close();

    bool isOpen() const { return m_handle != nullptr; }

private:
    void *m_handle = nullptr;
};
