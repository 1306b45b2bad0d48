#include "qtproxy.h"

#include "proxycodec.h"

#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

// Five 7-bit groups hold every frame length a codec may allow.
constexpr int kMaxPrefixBytes = 5;
constexpr char kPause[] = { 0x00, 0x00 };
constexpr char kResume[] = { 0x00, 0x01 };
// What one read asks for: more than an X client writes at once, and a good share of what
// the kernel holds for a link.
constexpr size_t kReadChunk = 65536;
// Output is written once it reaches this much, and at the end of every batch.
constexpr size_t kWriteBatch = 65536;

int prefixOf(quint64 length, char *prefix)
{
    int shift = 0;
    while (shift + 7 < 64 && (length >> (shift + 7)) != 0)
        shift += 7;
    int n = 0;
    for (; shift > 0; shift -= 7)
        prefix[n++] = char(0x80 | ((length >> shift) & 0x7f));
    prefix[n++] = char(length & 0x7f);
    return n;
}

// Reads what there is, up to size: the count read, 0 when nothing waits now; ended is set
// at the end of the connection or on an error.
size_t readSome(int fd, char *room, size_t size, bool &ended)
{
    for (;;) {
        const ssize_t n = ::read(fd, room, size);
        if (n > 0)
            return size_t(n);
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            ended = true;
        return 0;
    }
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool isTcp(int fd)
{
    int domain = 0;
    socklen_t size = sizeof domain;
    return ::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &size) == 0
        && (domain == AF_INET || domain == AF_INET6);
}

} // namespace

QtProxy::QtProxy(
    int localFd, int proxyFd, bool flowControl, ProxyCodec *channel, QObject *parent)
    : QObject(parent)
    , m_channel(channel)
    , m_flowControl(flowControl)
{
    local().fd = localFd;
    link().fd = proxyFd;
    for (Connection &c : m_conn) {
        const int flags = ::fcntl(c.fd, F_GETFL);
        if (flags >= 0 && !(flags & O_NONBLOCK))
            (void)::fcntl(c.fd, F_SETFL, flags | O_NONBLOCK);
        c.tcp = isTcp(c.fd);
        // Frames go out in batches already: Nagle's wait would only delay the last one.
        const int on = 1;
        if (c.tcp)
            (void)::setsockopt(c.fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
}

QtProxy::~QtProxy()
{
    for (Connection &c : m_conn) {
        delete c.readNotifier;
        delete c.writeNotifier;
        if (c.fd >= 0)
            ::close(c.fd);
    }
}

QByteArray QtProxy::lengthPrefix(quint64 length)
{
    char prefix[10];
    const int n = prefixOf(length, prefix);
    return QByteArray(prefix, n);
}

void QtProxy::start(const QByteArray &localReadAhead, const QByteArray &proxyReadAhead)
{
    if (!m_started && !m_polling) {
        m_started = true;
        for (int i = 0; i < 2; ++i) {
            const Side side = i == 0 ? Side::Local : Side::Proxy;
            Connection &c = m_conn[i];
            c.readNotifier = new QSocketNotifier(c.fd, QSocketNotifier::Read);
            c.writeNotifier = new QSocketNotifier(c.fd, QSocketNotifier::Write);
            c.writeNotifier->setEnabled(false);
            connect(c.readNotifier, &QSocketNotifier::activated, this,
                i == 0 ? &QtProxy::Local_readyRead : &QtProxy::Proxy_readyRead);
            connect(c.writeNotifier, &QSocketNotifier::activated, this,
                [this, side] { writable(side); });
        }
    }
    if (!proxyReadAhead.isEmpty()) {
        m_in.assign(proxyReadAhead.begin(), proxyReadAhead.end());
        m_inRead = 0;
        m_inEnd = m_in.size();
    }
    if (!localReadAhead.isEmpty()) {
        char *room = m_channel->reserveLocalData(localReadAhead.size());
        if (!room) {
            fail(QStringLiteral("Failed to read data from the local device"));
            return;
        }
        std::memcpy(room, localReadAhead.constData(), size_t(localReadAhead.size()));
        m_held += localReadAhead.size();
    }
    Proxy_readyRead();
    if (!m_failed && !m_announced)
        Local_readyRead();
}

int QtProxy::run(const QByteArray &localReadAhead, const QByteArray &proxyReadAhead,
    int closeTimeoutMs)
{
    m_polling = true;
    start(localReadAhead, proxyReadAhead);
    for (;;) {
        if (m_failed)
            return 1;
        if (m_announced) {
            if (!flushAtClose(m_closedSide, closeTimeoutMs))
                return 1;
            awaitEnd(closeTimeoutMs);
            return 0;
        }
        pollfd fds[2];
        for (int i = 0; i < 2; ++i) {
            const Connection &c = m_conn[i];
            const short events = short((c.wantRead ? POLLIN : 0) | (c.wantWrite ? POLLOUT : 0));
            // A connection nothing is asked of is left out: its hang-up would wake us for nothing.
            fds[i] = { events ? c.fd : -1, events, 0 };
        }
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            fail(QStringLiteral("Failed to wait for the connections: %1").arg(systemError(errno)));
            return 1;
        }
        for (int i = 0; i < 2 && !m_failed && !m_announced; ++i) {
            const Side side = i == 0 ? Side::Local : Side::Proxy;
            const short got = fds[i].revents;
            if ((got & POLLOUT) || ((got & (POLLHUP | POLLERR)) && !m_conn[i].wantRead))
                writable(side);
            if ((got & (POLLIN | POLLHUP | POLLERR)) && m_conn[i].wantRead && !m_failed && !m_announced)
                i == 0 ? Local_readyRead() : Proxy_readyRead();
        }
    }
}

void QtProxy::fail(const QString &text)
{
    if (m_failed)
        return;
    m_failed = true;
    m_errorString = text;
    settle();
    emit error();
}

void QtProxy::Local_readyRead()
{
    if (m_failed || m_closing)
        return;
    takeLocal(false);
    if (!m_failed)
        (void)passLocal(false);
    settle();
}

void QtProxy::takeLocal(bool untilEnd)
{
    Connection &c = local();
    while (!c.ended && (untilEnd || m_held < kMaxPendingBytes)) {
        char *room = m_channel->reserveLocalData(qsizetype(kReadChunk));
        if (!room) {
            fail(QStringLiteral("Failed to read data from the local device"));
            return;
        }
        const size_t n = readSome(c.fd, room, kReadChunk, c.ended);
        m_channel->unreserveLocalData(qsizetype(kReadChunk - n));
        m_held += qint64(n);
        // A short read took all there was; the next wakeup brings more.
        if (n < kReadChunk && (!untilEnd || n == 0))
            return;
    }
}

bool QtProxy::passLocal(bool untilEnd)
{
    // Not encoding leaves the data with the codec and then in the kernel, so the local peer
    // feels the pause or the slow link, and our link buffer stays bounded.
    if (m_held == 0
        || (!untilEnd && (m_peerPaused || link().pending() >= kMaxPendingBytes)))
        return true;
    m_held = 0;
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
            break;
        char prefix[10];
        queue(Side::Proxy, prefix, size_t(prefixOf(quint64(frame.size()), prefix)));
        queue(Side::Proxy, frame.data(), size_t(frame.size()));
    }
    flush(Side::Proxy);
    return true;
}

void QtProxy::writable(Side side)
{
    if (m_failed)
        return;
    flush(side);
    if (!m_closing) {
        if (side == Side::Local)
            serveLink();
        else if (link().pending() < kMaxPendingBytes && !m_peerPaused)
            (void)passLocal(false);
    }
    settle();
}

void QtProxy::Proxy_readyRead()
{
    if (m_failed || m_closing)
        return;
    takeLink(false);
    if (!m_failed)
        serveLink();
    settle();
}

void QtProxy::takeLink(bool untilEnd)
{
    Connection &c = link();
    for (;;) {
        const size_t unread = m_inEnd - m_inRead;
        // Beyond the bound only a frame not yet whole is read on.
        const bool frameWaits = !m_readingLength && unread < m_length;
        if (c.ended || (!untilEnd && unread >= size_t(kMaxPendingBytes) && !frameWaits))
            return;
        if (m_inRead > 0 && (unread == 0 || m_in.size() - m_inEnd < kReadChunk)) {
            std::memmove(m_in.data(), m_in.data() + m_inRead, unread);
            m_inRead = 0;
            m_inEnd = unread;
        }
        size_t want = kReadChunk;
        if (frameWaits)
            want = std::max<size_t>(want, size_t(m_length) - unread);
        if (m_in.size() - m_inEnd < want)
            m_in.resize(std::max(m_inEnd + want, m_in.size() * 2));
        const size_t room = m_in.size() - m_inEnd;
        const size_t n = readSome(c.fd, m_in.data() + m_inEnd, room, c.ended);
        m_inEnd += n;
        if (n < room && (!untilEnd || n == 0))
            return;
    }
}

void QtProxy::serveLink()
{
    if (m_flowControl) {
        // An older peer expects a pause whenever the last batch is not all taken yet.
        const qint64 backlog = local().pending();
        const bool lagging = m_pauseBacklog > 0 ? backlog >= m_pauseBacklog : backlog > 0;
        if (!m_paused && lagging) {
            queue(Side::Proxy, kPause, sizeof kPause);
            m_paused = true;
        }
    }
    if (local().pending() < kMaxPendingBytes) {
        qint64 total = 0;
        (void)readFrames(false, total);
    }
    // Once the local side has taken everything, the peer may go on.
    if (m_paused && local().pending() == 0 && !m_failed) {
        queue(Side::Proxy, kResume, sizeof kResume);
        m_paused = false;
    }
    flush(Side::Proxy);
}

void QtProxy::setPeerPaused(bool paused)
{
    const bool resumed = m_peerPaused && !paused;
    m_peerPaused = paused;
    if (resumed && !m_closing)
        (void)passLocal(false);
}

bool QtProxy::readFrames(bool unbounded, qint64 &total)
{
    for (;;) {
        while (m_readingLength) {
            if (m_inRead == m_inEnd) {
                m_inRead = m_inEnd = 0;
                flush(Side::Local);
                return true;
            }
            const auto byte = quint8(m_in[m_inRead++]);
            if (m_readingFlowCode) {
                // Codes stand where a length would start; a length never starts with 0.
                m_readingFlowCode = false;
                if (byte > 1) {
                    // What came before a fault still goes out.
                    flush(Side::Local);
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
                flush(Side::Local);
                fail(QStringLiteral("Failed to read from the proxy: %1")
                         .arg(QStringLiteral("frame longer than %1 bytes").arg(limit)));
                return false;
            }
            m_readingLength = (byte & 0x80) != 0;
        }

        // The body is decoded where it was read, once all of it is there.
        if (m_inEnd - m_inRead < m_length) {
            flush(Side::Local);
            return true;
        }
        const QByteArrayView frame(m_in.data() + m_inRead, qsizetype(m_length));
        QByteArrayView decoded;
        if (m_length > 0 && !m_channel->decodeProxyData(frame, decoded)) {
            flush(Side::Local);
            fail(QStringLiteral("Failed to decode data from the proxy"));
            return false;
        }
        m_inRead += size_t(m_length);
        if (!decoded.isEmpty() && !local().broken)
            queue(Side::Local, decoded.data(), size_t(decoded.size()));
        total += decoded.size();
        m_readingLength = true;
        m_prefixBytes = 0;
        m_length = 0;
        if (local().pending() >= kMaxPendingBytes) {
            flush(Side::Local);
            if (unbounded && !waitUntilWritten(Side::Local))
                return false;
            if (!unbounded && local().pending() >= kMaxPendingBytes)
                return true;
        }
    }
}

void QtProxy::queue(Side side, const char *data, size_t size)
{
    Connection &c = m_conn[index(side)];
    if (c.sent == c.out.size()) {
        c.out.clear();
        c.sent = 0;
    }
    c.out.insert(c.out.end(), data, data + size);
    if (c.out.size() - c.sent >= kWriteBatch)
        flush(side);
}

void QtProxy::flush(Side side)
{
    Connection &c = m_conn[index(side)];
    while (c.sent < c.out.size() && !c.broken) {
        const ssize_t n = ::send(c.fd, c.out.data() + c.sent, c.out.size() - c.sent,
            MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            c.sent += size_t(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        } else {
            // The other side is gone; what waited for it cannot arrive.
            c.broken = true;
            c.out.clear();
            c.sent = 0;
        }
    }
    if (c.sent == c.out.size()) {
        c.out.clear();
        c.sent = 0;
    }
}

void QtProxy::settle()
{
    const bool reading = !m_failed && !m_closing;
    Connection &l = local();
    Connection &p = link();
    l.wantRead = reading && !l.ended && m_held < kMaxPendingBytes;
    const size_t unread = m_inEnd - m_inRead;
    const bool frameWaits = !m_readingLength && unread < m_length;
    p.wantRead = reading && !p.ended && (unread < size_t(kMaxPendingBytes) || frameWaits);
    for (Connection &c : m_conn) {
        c.wantWrite = !m_failed && !c.broken && c.pending() > 0;
        if (m_started) {
            c.readNotifier->setEnabled(c.wantRead);
            c.writeNotifier->setEnabled(c.wantWrite);
        }
    }
    if (m_failed || m_closing || m_announced)
        return;
    if (l.ended || l.broken || p.ended || p.broken) {
        m_announced = true;
        m_closedSide = l.ended || l.broken ? Side::Local : Side::Proxy;
        emit closed(m_closedSide);
    }
}

bool QtProxy::waitUntilWritten(Side side)
{
    Connection &c = m_conn[index(side)];
    for (;;) {
        flush(side);
        if (c.broken)
            return false;
        if (c.pending() == 0)
            return true;
        const int left = int(m_closeDeadline.remainingTime());
        if (left == 0)
            return false;
        pollfd p { c.fd, POLLOUT, 0 };
        if (::poll(&p, 1, left) < 0 && errno != EINTR)
            return false;
    }
}

void QtProxy::awaitEnd(int timeoutMs)
{
    if (m_shutDown < 0)
        return;
    Connection &c = m_conn[m_shutDown];
    m_shutDown = -1;
    // No event tells when the far end's system has acknowledged everything, the end of the
    // connection included; but what the far end sends acknowledges too, its own end mostly,
    // which comes at once when it is another end of ours or an X server. So a wait ends on what
    // comes in (read and dropped: a close with unread bytes resets the connection), and only
    // a far end that answers nothing makes us ask again, every kLookMs.
    constexpr int kLookMs = 50;
    const QDeadlineTimer deadline(timeoutMs);
    bool ended = false;
    char scratch[4096];
    for (;;) {
        int unacknowledged = 0;
        if (::ioctl(c.fd, SIOCOUTQ, &unacknowledged) != 0 || unacknowledged == 0)
            break;
        const qint64 left = deadline.remainingTime();
        if (left == 0)
            break;
        // Once the far end has ended, its connection would wake us at once: just wait.
        pollfd p { ended ? -1 : c.fd, POLLIN, 0 };
        if (::poll(&p, 1, left < 0 ? kLookMs : int(std::min<qint64>(kLookMs, left))) > 0) {
            while (readSome(c.fd, scratch, sizeof scratch, ended) > 0) {
            }
        }
    }
    // What came in meanwhile is read, so that the close resets nothing.
    while (!ended && readSome(c.fd, scratch, sizeof scratch, ended) > 0) { }
}

void QtProxy::shutDown(Side side)
{
    Connection &c = m_conn[index(side)];
    if (c.tcp && !c.broken && ::shutdown(c.fd, SHUT_WR) == 0)
        m_shutDown = index(side);
}

bool QtProxy::flushAtClose(Side closed, int timeoutMs)
{
    if (m_failed)
        return false;
    m_closing = true;
    m_closeDeadline = QDeadlineTimer(timeoutMs);
    settle();
    if (closed == Side::Local) {
        // What the local side sent before it closed still goes to the peer.
        takeLocal(true);
        if (m_failed || !passLocal(true))
            return false;
        if (!waitUntilWritten(Side::Proxy)) {
            fail(QStringLiteral("Failed to write to the proxy: %1")
                     .arg(link().broken ? systemError(EPIPE) : QStringLiteral("timed out")));
            return false;
        }
        shutDown(Side::Proxy);
        return true;
    }
    takeLink(true);
    qint64 total = 0;
    if (!readFrames(true, total)) {
        if (!m_failed)
            fail(QStringLiteral("Failed to write to the local device: %1")
                     .arg(local().broken ? systemError(EPIPE) : QStringLiteral("timed out")));
        return false;
    }
    if (!m_readingLength || m_prefixBytes > 0 || m_readingFlowCode) {
        fail(QStringLiteral("Failed to read from the proxy: %1")
                 .arg(QStringLiteral("the link closed inside a frame")));
        return false;
    }
    if (!waitUntilWritten(Side::Local)) {
        fail(QStringLiteral("Failed to write to the local device: %1")
                 .arg(local().broken ? systemError(EPIPE) : QStringLiteral("timed out")));
        return false;
    }
    shutDown(Side::Local);
    return true;
}
