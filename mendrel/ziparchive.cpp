/*
 * Packs files into an archive by driving one minizip handle through create, add and close. add
 * opens an entry, streams the source into it chunk by chunk and closes it again, so the handle is
 * ready for another entry or for close. A failed add leaves the archive open, and the caller still
 * has to close it.
 */
#include "mendrel/ziparchive.h"

#include "common/invalidoperationexception.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <minizip/zip.h>

#include <memory>

namespace
{

constexpr qint64 ChunkSize = 64 * 1024;
// General purpose flag bit 11: the entry name is UTF-8.
constexpr uLong Utf8NameFlag = 1 << 11;

zip_fileinfo entryInfo(const QFileInfo &source)
{
    zip_fileinfo info {};
    const QDateTime stamp = source.lastModified();
    const QDate date = stamp.date();
    const QTime time = stamp.time();
    // DOS times cover 1980 to 2107 only.
    if (date.year() >= 1980 && date.year() <= 2107) {
        // With the DOS date left at zero, minizip packs these fields itself. It counts months from
        // 0 and QDate from 1, so March is passed as 2.
        info.tmz_date.tm_year = uInt(date.year());
        info.tmz_date.tm_mon = uInt(date.month() - 1);
        info.tmz_date.tm_mday = uInt(date.day());
        info.tmz_date.tm_hour = uInt(time.hour());
        info.tmz_date.tm_min = uInt(time.minute());
        info.tmz_date.tm_sec = uInt(time.second());
    } else {
        // An invalid time has year 0 and also ends here; the zeroed fields make it 1 January 1980,
        // midnight.
        info.tmz_date.tm_year = 1980;
        info.tmz_date.tm_mday = 1;
    }
    return info;
}

bool isAscii(const QByteArray &text)
{
    // The cast matters where char is signed: the byte 0xC3 would be negative there and pass for
    // ASCII.
    for (char c : text)
        if (uchar(c) >= 0x80)
            return false;
    return true;
}

} // namespace

ZipArchive::~ZipArchive()
{
    // The result is lost here; a caller who must know whether the archive was completed calls
    // close() first.
    close();
}

bool ZipArchive::create(const QString &path)
{
    if (m_handle)
        throw InvalidOperationException("Zip file is already open");
    const QByteArray encoded = QFile::encodeName(path);
    m_handle = zipOpen64(encoded.constData(), APPEND_STATUS_CREATE);
    return m_handle != nullptr;
}

bool ZipArchive::add(
    const QString &entryName, const QString &sourcePath, const std::function<bool()> &isCancelled)
{
    if (!m_handle)
        throw InvalidOperationException("Zip file not open");
    QFile source(sourcePath);
    // Opened before the entry is begun, so an unreadable source adds nothing to the archive.
    if (!source.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return false;
    const QByteArray name = entryName.toUtf8();
    const zip_fileinfo info = entryInfo(QFileInfo(source));
    // Negative window bits give raw Deflate data without a zlib header, as ZIP entries require.
    if (zipOpenNewFileInZip4_64(m_handle, name.constData(), &info, nullptr, 0, nullptr, 0, nullptr,
            Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY,
            nullptr, 0, 0, isAscii(name) ? 0 : Utf8NameFlag, 1)
        != ZIP_OK)
        return false;

    const auto buffer = std::make_unique<char[]>(ChunkSize);
    bool ok = true;
    for (;;) {
        // Asked before each read: a file of 200 KiB takes four reads with data and one that finds
        // the end, so five polls.
        if (isCancelled && isCancelled()) {
            ok = false;
            break;
        }
        const qint64 got = source.read(buffer.get(), ChunkSize);
        if (got < 0) {
            ok = false;
            break;
        }
        if (got == 0)
            break;
        if (zipWriteInFileInZip(m_handle, buffer.get(), unsigned(got)) != ZIP_OK) {
            ok = false;
            break;
        }
    }
    // The entry is closed first even after an error or cancellation, since ok is tested second.
    return zipCloseFileInZip(m_handle) == ZIP_OK && ok;
}

bool ZipArchive::close()
{
    if (!m_handle)
        return true;
    const int status = zipClose(m_handle, nullptr);
    // Cleared even when zipClose fails, because the handle is gone either way; a second close()
    // then returns true.
    m_handle = nullptr;
    return status == ZIP_OK;
}
