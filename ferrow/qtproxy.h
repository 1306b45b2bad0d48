#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QObject>
#include <QString>

#include <vector>

class QAbstractSocket;
class QLocalSocket;
class QSocketNotifier;
class ProxyCodec;

// Joins the local connection (X client or X server) and the link to the other Ferrow
// through a codec: local bytes go out as length-prefixed frames, frames from the link come
// back as local bytes. Pause and resume codes keep both directions bounded: the end with
// flow control asks the peer to pause while its local side lags, and an end asked to pause
// stops passing on its local side. Works on the connections' descriptors with plain system
// calls, one read per wakeup for as much as is there, straight into the codec's buffer or
// into a buffer whose frames are decoded where they lie, and one write per batch of frames.
// Failures are reported once through error(), the end of a connection through closed().
// Owns both descriptors, not the codec. One thread.
class QtProxy final : public QObject
{
    Q_OBJECT

public:
    // Data queued towards one connection beyond which this end stops feeding it; also what
    // it takes in from each connection ahead of passing it on.
    static constexpr qint64 kMaxPendingBytes = 262144;

    enum class Side { Local, Proxy };
    Q_ENUM(Side)

    // Both descriptors are connected stream sockets; they are made non-blocking.
    QtProxy(int localFd, int proxyFd, bool flowControl, ProxyCodec *channel,
        QObject *parent = nullptr);
    ~QtProxy() override;
    QtProxy(const QtProxy &) = delete;
    QtProxy &operator=(const QtProxy &) = delete;

    // Takes over a socket's connection for a proxy: returns a descriptor of its own for it
    // (-1 on failure) and appends to readAhead what the socket had already read. What the
    // socket still had to write is written first; the socket is left unconnected.
    [[nodiscard]] static int takeDescriptor(QAbstractSocket *socket, QByteArray &readAhead);
    [[nodiscard]] static int takeDescriptor(QLocalSocket *socket, QByteArray &readAhead);

    // Passes on what was read ahead of the proxy and what waits, then watches both
    // connections through the event loop.
    void start(const QByteArray &localReadAhead = {}, const QByteArray &proxyReadAhead = {});
    // In place of start() and an event loop: carries both connections on this thread with
    // one poll() over the two descriptors, until one closes (then flushAtClose and awaitEnd
    // with closeTimeoutMs) or the proxy fails. Returns 0 after a close, 1 after a failure,
    // which error() has reported.
    [[nodiscard]] int run(
        const QByteArray &localReadAhead, const QByteArray &proxyReadAhead, int closeTimeoutMs);
    // The end with flow control asks the peer to pause once this many bytes wait for the
    // local side; 0 (the default) pauses whenever the last batch written is not all taken
    // yet, as an older peer expects. A link between two ends of ours sets a real backlog,
    // so that a local side which merely has not caught up yet costs no codes on the link.
    void setPauseBacklog(qint64 bytes) { m_pauseBacklog = bytes; }
    [[nodiscard]] QString errorString() const { return m_errorString; }
    [[nodiscard]] bool failed() const { return m_failed; }
    [[nodiscard]] bool pausedByPeer() const { return m_peerPaused; }
    // Bytes for that side's connection that it has not taken yet.
    [[nodiscard]] qint64 bytesToWrite(Side side) const { return m_conn[index(side)].pending(); }

    // At the close of one connection: passes on what that side sent before closing, waits
    // (bounded) until the other side's connection has taken it, and shuts that connection
    // down for writing, so that its far end sees the end. A frame cut off by the close of the
    // link is a failure. Returns false after reporting an error.
    [[nodiscard]] bool flushAtClose(Side closed, int timeoutMs);
    // After flushAtClose: waits (bounded) until the far end's system has acknowledged all
    // that went on the connection it shut down, then reads and drops what came in on it. A
    // TCP connection closed with unread bytes is reset, and the reset throws away whatever
    // is not yet acknowledged.
    void awaitEnd(int timeoutMs);

    // The prefix for a frame of the given length: 7-bit groups, most significant first.
    [[nodiscard]] static QByteArray lengthPrefix(quint64 length);

signals:
    void error();
    // The connection of that side ended or failed; flushAtClose passes on what is left.
    void closed(QtProxy::Side side);

public slots:
    void Local_readyRead();
    void Proxy_readyRead();

private:
    struct Connection {
        int fd = -1;
        bool tcp = false;
        bool ended = false; // its end was read, or reading it failed
        bool broken = false; // writing to it failed
        bool wantRead = false; // what the proxy waits for on it
        bool wantWrite = false;
        QSocketNotifier *readNotifier = nullptr;
        QSocketNotifier *writeNotifier = nullptr;
        std::vector<char> out; // out[sent, size) waits for the connection
        size_t sent = 0;
        qint64 pending() const { return qint64(out.size() - sent); }
    };

    static constexpr int index(Side side) { return side == Side::Local ? 0 : 1; }
    Connection &local() { return m_conn[0]; }
    Connection &link() { return m_conn[1]; }

    void fail(const QString &text);
    void writable(Side side);
    // Reads what the local side sent into the codec, while less than the bound waits there
    // (or all of it, untilEnd).
    void takeLocal(bool untilEnd);
    // Encodes what waits into frames for the link, unless the link is paused or backed up.
    [[nodiscard]] bool passLocal(bool untilEnd);
    // Reads what the peer sent, while less than the bound waits undecoded (or all of it).
    void takeLink(bool untilEnd);
    // Flow control, then the frames waiting, then more from the link.
    void serveLink();
    // Decodes the frames available; with unbounded set, ignores the local backlog.
    [[nodiscard]] bool readFrames(bool unbounded, qint64 &total);
    void setPeerPaused(bool paused);
    void queue(Side side, const char *data, size_t size);
    // Writes what waits for a side, as far as its connection takes it now.
    void flush(Side side);
    [[nodiscard]] bool waitUntilWritten(Side side);
    // TCP only: a Unix socket's close loses nothing the far end has not read.
    void shutDown(Side side);
    // Notifiers follow the state; a side whose connection ended is announced once.
    void settle();

    Connection m_conn[2];
    ProxyCodec *m_channel;
    bool m_flowControl;
    bool m_started = false;
    bool m_polling = false; // run() waits, not the event loop
    bool m_paused = false; // we asked the peer to pause
    bool m_peerPaused = false; // the peer asked us to pause
    bool m_failed = false;
    bool m_closing = false;
    bool m_announced = false;
    Side m_closedSide = Side::Local;
    int m_shutDown = -1; // the connection flushAtClose shut down for writing
    qint64 m_pauseBacklog = 0;
    qint64 m_held = 0; // local bytes in the codec that wait to be encoded
    QDeadlineTimer m_closeDeadline;

    // Receive state of the link; a partly received frame survives between calls.
    std::vector<char> m_in; // m_in[m_inRead, m_inEnd) is unread
    size_t m_inRead = 0;
    size_t m_inEnd = 0;
    bool m_readingLength = true;
    bool m_readingFlowCode = false;
    int m_prefixBytes = 0;
    quint64 m_length = 0;

    QString m_errorString;
};
