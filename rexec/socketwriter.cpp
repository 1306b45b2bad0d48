/*
 * A write goes straight to the socket while nothing is queued; bytes the socket does not take are
 * appended to m_queue, and the write notifier then calls flushQueue() until the queue is empty.
 * Both paths use send(), which records the error that ends the connection. The unsent bytes are
 * those of m_queue from m_queueStart on.
 */
#include "socketwriter.h"

#include <QSocketNotifier>

#include <cerrno>

#include <sys/socket.h>
#include <unistd.h>

namespace Halvern
{

SocketWriter::SocketWriter(int descriptor, QObject *parent)
    : QIODevice(parent)
    , m_notifier(new QSocketNotifier(descriptor, QSocketNotifier::Write, this))
    , m_descriptor(descriptor)
{
    // A socket with room is writable all the time, so the notifier is enabled only while bytes
    // wait; otherwise it would fire without end.
    m_notifier->setEnabled(false);
    connect(m_notifier, &QSocketNotifier::activated, this, &SocketWriter::flushQueue);
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

SocketWriter::~SocketWriter()
{
    // The notifier must go before the descriptor is closed, or it would still watch a closed
    // number.
    delete m_notifier;
    ::close(m_descriptor);
}

qint64 SocketWriter::bytesToWrite() const
{
    return m_queue.size() - m_queueStart;
}

qint64 SocketWriter::readData(char *, qint64)
{
    return -1;
}

qint64 SocketWriter::writeData(const char *data, qint64 size)
{
    if (m_systemError != 0)
        return -1;
    qint64 sent = 0;
    // New bytes may go out directly only when none wait, or they would overtake the queued ones.
    if (bytesToWrite() == 0) {
        if (!send(data, size, &sent))
            return -1;
        if (sent > 0)
            Q_EMIT bytesWritten(sent);
    }
    if (sent < size) {
        m_queue.append(data + sent, size - sent);
        m_notifier->setEnabled(true);
    }
    // The full size counts as accepted because the rest is queued; bytesWritten tells what has
    // really left.
    return size;
}

void SocketWriter::flushQueue()
{
    qint64 sent = 0;
    const bool ok = send(m_queue.constData() + m_queueStart, bytesToWrite(), &sent);
    m_queueStart += sent;
    // Compact only now and then: moving the rest after every send would be quadratic.
    if (m_queueStart == m_queue.size() || !ok) {
        m_queue.clear();
        // With 100 KiB queued and 70 KiB of it sent, both tests hold and the last 30 KiB move to
        // the front; with 200 KiB queued they stay put.
        m_queueStart = 0;
    } else if (m_queueStart > 64 * 1024 && m_queueStart * 2 > m_queue.size()) {
        m_queue.remove(0, m_queueStart);
        m_queueStart = 0;
    }
    m_notifier->setEnabled(ok && bytesToWrite() > 0);
    if (sent > 0)
        Q_EMIT bytesWritten(sent);
}

bool SocketWriter::send(const char *data, qint64 size, qint64 *sent)
{
    *sent = 0;
    while (*sent < size) {
        const ssize_t n
            = ::send(m_descriptor, data + *sent, size_t(size - *sent), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) {
            *sent += n;
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return true;
        m_systemError = errno;
        setErrorString(qt_error_string(m_systemError));
        m_notifier->setEnabled(false);
        Q_EMIT failed();
        return false;
    }
    return true;
}

} // namespace Halvern
