/*
 * Serves reads from m_held first and the descriptor second, so bytes keep the order in which they
 * arrived. waitForReadyRead() is what moves new bytes into m_held, where canReadLine() can find a
 * newline. takeDescriptor() ends the device's use and leaves the destructor nothing to close.
 */
#include "descriptordevice.h"

#include <QDeadlineTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

// A hello's write never waits on a fresh connection; a peer that takes nothing for this long is
// gone.
constexpr int kWriteTimeoutMs = 30000;
constexpr qint64 kReadChunk = 65536;

} // namespace

DescriptorDevice::DescriptorDevice(int fd, const QByteArray &readAhead, QObject *parent)
    : QIODevice(parent)
    , m_fd(fd)
    , m_held(readAhead)
{
    // readData() goes on to the descriptor once m_held is used up, and that read must give EAGAIN
    // instead of blocking.
    const int flags = ::fcntl(m_fd, F_GETFL);
    if (flags >= 0 && !(flags & O_NONBLOCK))
        (void)::fcntl(m_fd, F_SETFL, flags | O_NONBLOCK);
    // Unbuffered keeps QIODevice from reading ahead into its own buffer, which takeDescriptor()
    // does not hand over.
    open(QIODevice::ReadWrite | QIODevice::Unbuffered);
}

DescriptorDevice::~DescriptorDevice()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

qint64 DescriptorDevice::bytesAvailable() const
{
    int queued = 0;
    if (m_fd < 0 || ::ioctl(m_fd, FIONREAD, &queued) != 0)
        queued = 0;
    return m_held.size() + queued + QIODevice::bytesAvailable();
}

bool DescriptorDevice::canReadLine() const
{
    return m_held.contains('\n') || QIODevice::canReadLine();
}

// Bytes already held do not end the wait, so a caller with half a line can wait for more. A
// negative msecs never expires: remainingTime() is then -1, which poll() takes as no limit.
bool DescriptorDevice::waitForReadyRead(int msecs)
{
    if (m_fd < 0)
        return false;
    const QDeadlineTimer deadline(msecs);
    for (;;) {
        pollfd p { m_fd, POLLIN, 0 };
        const int ready = ::poll(&p, 1, int(deadline.remainingTime()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        const qsizetype at = m_held.size();
        m_held.resize(at + kReadChunk);
        const ssize_t n = ::read(m_fd, m_held.data() + at, size_t(kReadChunk));
        // Cuts the unused part of the chunk off again; after a failed read m_held is back at its
        // old size.
        m_held.resize(at + std::max<ssize_t>(n, 0));
        if (n > 0) {
            emit readyRead();
            return true;
        }
        // the end of the connection, or an error other than a spurious wakeup
        if (n == 0 || (errno != EAGAIN && errno != EINTR))
            return false;
    }
}

qint64 DescriptorDevice::readData(char *data, qint64 maxSize)
{
    const qint64 fromHeld = std::min<qint64>(maxSize, m_held.size());
    std::memcpy(data, m_held.constData(), size_t(fromHeld));
    m_held.remove(0, fromHeld);
    if (fromHeld == maxSize || m_fd < 0)
        return fromHeld;
    ssize_t n;
    do
        n = ::read(m_fd, data + fromHeld, size_t(maxSize - fromHeld));
    while (n < 0 && errno == EINTR);
    if (n > 0)
        return fromHeld + n;
    // Held bytes are delivered even if the read met the end or an error, which the next call then
    // reports with -1. An empty but open connection gives 0.
    if (fromHeld > 0 || (n < 0 && errno == EAGAIN))
        return fromHeld;
    return -1;
}

qint64 DescriptorDevice::writeData(const char *data, qint64 size)
{
    // Set once for the whole call, so partial progress does not extend it.
    const QDeadlineTimer deadline(kWriteTimeoutMs);
    qint64 written = 0;
    while (m_fd >= 0 && written < size) {
        // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE.
        const ssize_t n
            = ::send(m_fd, data + written, size_t(size - written), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            written += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN && !deadline.hasExpired()) {
            pollfd p { m_fd, POLLOUT, 0 };
            (void)::poll(&p, 1, int(deadline.remainingTime()));
            continue;
        }
        return -1;
    }
    return m_fd >= 0 ? written : -1;
}

int DescriptorDevice::takeDescriptor(QByteArray &readAhead)
{
    readAhead += m_held;
    m_held.clear();
    const int fd = m_fd;
    // Cleared so that the destructor does not close a descriptor the caller now owns.
    m_fd = -1;
    close();
    return fd;
}
