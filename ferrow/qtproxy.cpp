#include "qtproxy.h"

#include "proxycodec.h"

#include <QDeadlineTimer>
#include <QIODevice>

#include <algorithm>

namespace
{

// Five 7-bit groups hold every frame length a codec may allow.
constexpr int kMaxPrefixBytes = 5;
constexpr char kPause[] = { 0x00, 0x00 };
constexpr char kResume[] = { 0x00, 0x01 };

} // namespace

QtProxy::QtProxy(
    QIODevice *local, QIODevice *proxy, bool flowControl, ProxyCodec *channel, QObject *parent)
    : QObject(parent)
    , m_local(local)
    , m_proxy(proxy)
    , m_channel(channel)
    , m_flowControl(flowControl)
{
    connect(local, &QIODevice::readyRead, this, &QtProxy::Local_readyRead);
    connect(local, &QIODevice::bytesWritten, this, &QtProxy::Local_bytesWritten);
    connect(proxy, &QIODevice::readyRead, this, &QtProxy::Proxy_readyRead);
    connect(proxy, &QIODevice::bytesWritten, this, &QtProxy::Proxy_bytesWritten);
}

QByteArray QtProxy::lengthPrefix(quint64 length)
{
    QByteArray prefix;
    int shift = 0;
    while (shift + 7 < 64 && (length >> (shift + 7)) != 0)
        shift += 7;
    for (; shift > 0; shift -= 7)
        prefix.append(char(0x80 | ((length >> shift) & 0x7f)));
    prefix.append(char(length & 0x7f));
    return prefix;
}

void QtProxy::start()
{
    if (m_proxy->bytesAvailable() > 0)
        Proxy_readyRead();
    if (!m_failed && m_local->bytesAvailable() > 0)
        Local_readyRead();
}

void QtProxy::fail(const QString &text)
{
    if (m_failed)
        return;
    m_failed = true;
    m_errorString = text;
    emit error();
}

bool QtProxy::writeAll(QIODevice *device, const char *data, qint64 size)
{
    return device->write(data, size) == size;
}

void QtProxy::Local_readyRead()
{
    if (m_failed || m_closing)
        return;
    (void)readLocal(false);
}

bool QtProxy::readLocal(bool untilEnd)
{
    // Not reading leaves the data in the kernel, so the local peer feels the pause or
    // the slow link, and our link buffer stays bounded.
    if (!untilEnd && (m_peerPaused || m_proxy->bytesToWrite() >= kMaxPendingBytes))
        return true;
    const qint64 n = m_local->bytesAvailable();
    if (n <= 0)
        return true;
    char *room = m_channel->reserveLocalData(n);
    if (!room || m_local->read(room, n) != n) {
        fail(QStringLiteral("Failed to read data from the local device"));
        return false;
    }
    // One read may hold several frames' worth (the setup message travels alone): encode
    // until nothing complete is left, or the rest would wait for the next local write.
    for (;;) {
        QByteArrayView frame;
        if (!m_channel->encodeLocalData(frame)
            || quint64(frame.size()) > m_channel->maxOutgoingFrame()) {
            fail(QStringLiteral("Failed to encode data from the local device"));
            return false;
        }
        if (frame.isEmpty())
            return true;
        const QByteArray prefix = lengthPrefix(quint64(frame.size()));
        if (!writeAll(m_proxy, prefix.constData(), prefix.size())
            || !writeAll(m_proxy, frame.data(), frame.size())) {
            fail(QStringLiteral("Failed to write to the proxy: %1").arg(m_proxy->errorString()));
            return false;
        }
    }
}

void QtProxy::Local_bytesWritten(qint64 n)
{
    m_confirmed += n;
    Proxy_readyRead();
}

void QtProxy::Proxy_bytesWritten(qint64)
{
    if (m_failed || m_closing || m_peerPaused)
        return;
    if (m_local->bytesAvailable() > 0 && m_proxy->bytesToWrite() < kMaxPendingBytes)
        (void)readLocal(false);
}

void QtProxy::Proxy_readyRead()
{
    if (m_failed || m_closing)
        return;
    if (m_flowControl) {
        // A failed code write is left to the link's own error reporting.
        const bool lagging = m_pauseBacklog > 0 ? m_local->bytesToWrite() >= m_pauseBacklog
                                                : m_written > m_confirmed;
        if (!m_paused && lagging) {
            if (writeAll(m_proxy, kPause, sizeof kPause))
                m_paused = true;
        } else if (m_paused && m_local->bytesToWrite() == 0) {
            if (writeAll(m_proxy, kResume, sizeof kResume))
                m_paused = false;
        }
    }
    if (m_local->bytesToWrite() >= kMaxPendingBytes)
        return;
    qint64 total = 0;
    if (!readFrames(false, total))
        return;
    if (total > 0) {
        m_written = total;
        m_confirmed = 0;
    }
}

void QtProxy::setPeerPaused(bool paused)
{
    const bool resumed = m_peerPaused && !paused;
    m_peerPaused = paused;
    if (resumed && !m_closing)
        (void)readLocal(false);
}

bool QtProxy::readFrames(bool unbounded, qint64 &total)
{
    for (;;) {
        while (m_readingLength) {
            char c = 0;
            if (m_proxy->bytesAvailable() <= 0)
                return true;
            if (!m_proxy->getChar(&c)) {
                fail(QStringLiteral("Failed to read from the proxy: %1")
                         .arg(m_proxy->errorString()));
                return false;
            }
            const auto byte = quint8(c);
            if (m_readingFlowCode) {
                // Codes stand where a length would start; a length never starts with 0.
                m_readingFlowCode = false;
                if (byte > 1) {
                    fail(QStringLiteral("Failed to read from the proxy: %1")
                             .arg(QStringLiteral("invalid flow control code %1").arg(byte)));
                    return false;
                }
                setPeerPaused(byte == 0);
                if (m_failed)
                    return false;
                continue;
            }
            if (m_prefixBytes == 0 && byte == 0) {
                m_readingFlowCode = true;
                continue;
            }
            m_length = (m_length << 7) | (byte & 0x7f);
            // Judged on the prefix alone: no byte of a frame the peer cannot have made is kept.
            const quint64 limit = m_channel->maxIncomingFrame();
            if (++m_prefixBytes > kMaxPrefixBytes || m_length > limit) {
                fail(QStringLiteral("Failed to read from the proxy: %1")
                         .arg(QStringLiteral("frame longer than %1 bytes").arg(limit)));
                return false;
            }
            m_readingLength = (byte & 0x80) != 0;
            if (!m_readingLength)
                m_frame.resize(0);
        }

        // The body is taken as it arrives, so the link's read buffer can stay small.
        const qint64 need = qint64(m_length) - m_frame.size();
        const qint64 chunk = std::min(need, m_proxy->bytesAvailable());
        if (chunk > 0) {
            const qsizetype old = m_frame.size();
            m_frame.resize(old + chunk);
            if (m_proxy->read(m_frame.data() + old, chunk) != chunk) {
                fail(QStringLiteral("Failed to read from the proxy: %1")
                         .arg(m_proxy->errorString()));
                return false;
            }
        }
        if (quint64(m_frame.size()) < m_length)
            return true;

        QByteArrayView decoded;
        if (m_length > 0 && !m_channel->decodeProxyData(m_frame, decoded)) {
            fail(QStringLiteral("Failed to decode data from the proxy"));
            return false;
        }
        if (!decoded.isEmpty() && !writeAll(m_local, decoded.data(), decoded.size())) {
            fail(QStringLiteral("Failed to write to the local device: %1")
                     .arg(m_local->errorString()));
            return false;
        }
        total += decoded.size();
        m_readingLength = true;
        m_prefixBytes = 0;
        m_length = 0;
        m_frame.resize(0);
        if (!unbounded && m_local->bytesToWrite() >= kMaxPendingBytes)
            return true;
    }
}

bool QtProxy::waitUntilWritten(QIODevice *device, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (device->bytesToWrite() > 0) {
        const int left = int(deadline.remainingTime());
        if (left <= 0 || !device->waitForBytesWritten(left))
            return false;
    }
    return true;
}

bool QtProxy::flushAtClose(Side closed, int timeoutMs)
{
    if (m_failed)
        return false;
    m_closing = true;
    if (closed == Side::Local) {
        // What the local side sent before it closed still goes to the peer.
        if (!readLocal(true))
            return false;
        if (!waitUntilWritten(m_proxy, timeoutMs)) {
            fail(QStringLiteral("Failed to write to the proxy: %1").arg(m_proxy->errorString()));
            return false;
        }
        return true;
    }
    qint64 total = 0;
    if (!readFrames(true, total))
        return false;
    if (!m_readingLength || m_prefixBytes > 0 || m_readingFlowCode) {
        fail(QStringLiteral("Failed to read from the proxy: %1")
                 .arg(QStringLiteral("the link closed inside a frame")));
        return false;
    }
    if (!waitUntilWritten(m_local, timeoutMs)) {
        fail(QStringLiteral("Failed to write to the local device: %1").arg(m_local->errorString()));
        return false;
    }
    return true;
}
