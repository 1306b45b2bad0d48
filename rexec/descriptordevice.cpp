/*
 * Passes each write to the descriptor and loops until all bytes are out or an error other than a
 * signal or a full pipe stops it.
 */
#include "descriptordevice.h"

#include <cerrno>

#include <poll.h>
#include <unistd.h>

namespace Halvern
{

DescriptorDevice::DescriptorDevice(int descriptor, QObject *parent)
    : QIODevice(parent)
    , m_descriptor(descriptor)
{
    // Unbuffered, so that write() reaches writeData at once and its result is the real outcome.
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

qint64 DescriptorDevice::readData(char *, qint64)
{
    return -1;
}

qint64 DescriptorDevice::writeData(const char *data, qint64 size)
{
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::write(m_descriptor, data + done, size_t(size - done));
        if (n >= 0) {
            done += n;
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // Someone else's non-blocking pipe: wait for room rather than drop output.
            pollfd entry { m_descriptor, POLLOUT, 0 };
            if (::poll(&entry, 1, -1) >= 0 || errno == EINTR)
                continue;
        }
        // Saved first, because later calls may change errno.
        m_systemError = errno;
        setErrorString(qt_error_string(m_systemError));
        return -1;
    }
    return done;
}

} // namespace Halvern
