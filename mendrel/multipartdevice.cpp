/*
 * Joins a head, a file and a tail into one readable device without loading the file. readData()
 * works out from the current position which pieces a read touches and may fill one buffer from
 * several of them. Sizes are fixed at construction, and all offsets rest on them.
 */
#include "mendrel/multipartdevice.h"

#include <QFile>

#include <algorithm>
#include <cstring>

// m_file is declared before m_fileSize and so is already set when its size is taken; a null file
// counts as empty.
MultipartDevice::MultipartDevice(
    const QByteArray &head, std::unique_ptr<QFile> file, const QByteArray &tail, QObject *parent)
    : QIODevice(parent)
    , m_head(head)
    , m_file(std::move(file))
    , m_fileSize(m_file ? m_file->size() : 0)
    , m_tail(tail)
{
}

MultipartDevice::~MultipartDevice() = default;

qint64 MultipartDevice::size() const
{
    return m_head.size() + m_fileSize + m_tail.size();
}

bool MultipartDevice::seek(qint64 position)
{
    // The position just past the last byte is allowed, as it is the end of the device.
    if (position < 0 || position > size())
        return false;
    return QIODevice::seek(position);
}

qint64 MultipartDevice::readData(char *data, qint64 maxSize)
{
    qint64 position = pos();
    qint64 copied = 0;
    // Copies the part of a piece that lies at the position, and nothing if the position is outside
    // it. With a head of 100, a file of 1000 and a tail of 20 bytes, a read of 200 at 1090 takes
    // 10 from the file and 20 from the tail, and returns 30.
    const auto copyFrom = [&](const QByteArray &part, qint64 partStart) {
        const qint64 offset = position - partStart;
        if (offset < 0 || offset >= part.size() || copied == maxSize)
            return;
        const qint64 n = std::min(maxSize - copied, part.size() - offset);
        std::memcpy(data + copied, part.constData() + offset, size_t(n));
        copied += n;
        position += n;
    };

    copyFrom(m_head, 0);
    const qint64 fileStart = m_head.size();
    if (copied < maxSize && position >= fileStart && position < fileStart + m_fileSize) {
        const qint64 offset = position - fileStart;
        const qint64 want = std::min(maxSize - copied, m_fileSize - offset);
        if (!m_file->seek(offset))
            return -1;
        const qint64 got = m_file->read(data + copied, want);
        // The size was promised when the device was made: a shorter file is an error.
        if (got != want)
            return -1;
        copied += got;
        position += got;
    }
    copyFrom(m_tail, fileStart + m_fileSize);
    return copied;
}
