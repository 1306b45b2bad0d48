/*
 * Turns readability of a descriptor into gotData blocks: start() arms a notifier,
 * handleReadyRead() delivers at most one block per call, and finish() releases notifier and
 * descriptor before finished() goes out.
 */
#include "socketsource.h"

#include <QSocketNotifier>
#include <QString>

#include <cerrno>
#include <utility>

#include <sys/socket.h>
#include <unistd.h>

namespace Halvern
{

namespace
{
// Larger than standard input's blocks: the peer's output is the bulk of most sessions.
constexpr size_t s_readSize = 64 * 1024;
} // namespace

SocketSource::SocketSource(QObject *parent)
    : QObject(parent)
{
}

SocketSource::~SocketSource()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

void SocketSource::start(int descriptor, const QByteArray &alreadyRead)
{
    m_descriptor = descriptor;
    m_alreadyRead = alreadyRead;
    m_notifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SocketSource::handleReadyRead);
    // The notifier does not fire for bytes already taken off the socket, so they need a queued
    // call of their own.
    if (!m_alreadyRead.isEmpty())
        QMetaObject::invokeMethod(this, &SocketSource::handleReadyRead, Qt::QueuedConnection);
}

void SocketSource::handleReadyRead()
{
    if (!m_alreadyRead.isEmpty()) {
        // Emptied before the signal goes out, so a nested call cannot deliver it twice.
        Q_EMIT gotData(std::exchange(m_alreadyRead, QByteArray()));
        return;
    }
    if (m_descriptor < 0)
        return;
    QByteArray block(qsizetype(s_readSize), Qt::Uninitialized);
    ssize_t n;
    do {
        n = ::recv(m_descriptor, block.data(), s_readSize, MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n > 0) {
        block.truncate(n);
        Q_EMIT gotData(block);
        return;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return;
    if (n < 0) {
        m_failed = true;
        Q_EMIT gotError(qt_error_string(errno));
    }
    // The peer's close (n == 0) arrives here with m_failed still false.
    finish();
}

void SocketSource::finish()
{
    // Disabled before the descriptor closes; deleted later because this may run inside its
    // activated signal.
    m_notifier->setEnabled(false);
    m_notifier->deleteLater();
    m_notifier = nullptr;
    ::close(m_descriptor);
    m_descriptor = -1;
    Q_EMIT finished();
}

} // namespace Halvern
