#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QIODevice;
class ProxyCodec;

// Joins the local connection (X client or X server) and the link to the other Ferrow
// through a codec: local bytes go out as length-prefixed frames, frames from the link come
// back as local bytes. Pause and resume codes keep both directions bounded: the end with
// flow control asks the peer to pause while its local side lags, and an end asked to pause
// stops reading its local side. Failures are reported once through error(). Neither the
// devices nor the codec are owned. One thread.
class QtProxy final : public QObject
{
    Q_OBJECT

public:
    // Data queued towards one device beyond which this end stops feeding it.
    static constexpr qint64 kMaxPendingBytes = 262144;

    QtProxy(QIODevice *local, QIODevice *proxy, bool flowControl, ProxyCodec *channel,
        QObject *parent = nullptr);

    void start();
    // The end with flow control asks the peer to pause once this many bytes wait for the
    // local side; 0 (the default) pauses whenever the last batch written is not all taken
    // yet, as an older peer expects. A link between two ends of ours sets a real backlog,
    // so that a local side which merely has not caught up yet costs no codes on the link.
    void setPauseBacklog(qint64 bytes) { m_pauseBacklog = bytes; }
    [[nodiscard]] QString errorString() const { return m_errorString; }
    [[nodiscard]] bool failed() const { return m_failed; }
    [[nodiscard]] bool pausedByPeer() const { return m_peerPaused; }

    enum class Side { Local, Proxy };

    // At the close of one connection: passes on what that side sent before closing, and
    // waits (bounded) until the other side has taken it. A frame cut off by the close of
    // the link is a failure. Returns false after reporting an error.
    [[nodiscard]] bool flushAtClose(Side closed, int timeoutMs);

    // The prefix for a frame of the given length: 7-bit groups, most significant first.
    [[nodiscard]] static QByteArray lengthPrefix(quint64 length);

signals:
    void error();

public slots:
    void Local_readyRead();
    void Local_bytesWritten(qint64 n);
    void Proxy_readyRead();

private:
    void Proxy_bytesWritten(qint64 n);
    void fail(const QString &text);
    [[nodiscard]] bool writeAll(QIODevice *device, const char *data, qint64 size);
    [[nodiscard]] bool readLocal(bool untilEnd);
    // Decodes the frames available; with unbounded set, ignores the local backlog.
    [[nodiscard]] bool readFrames(bool unbounded, qint64 &total);
    void setPeerPaused(bool paused);
    [[nodiscard]] bool waitUntilWritten(QIODevice *device, int timeoutMs);

    QIODevice *m_local;
    QIODevice *m_proxy;
    ProxyCodec *m_channel;
    bool m_flowControl;
    bool m_paused = false; // we asked the peer to pause
    bool m_peerPaused = false; // the peer asked us to pause
    bool m_failed = false;
    bool m_closing = false;
    qint64 m_written = 0;
    qint64 m_confirmed = 0;
    qint64 m_pauseBacklog = 0;

    // Receive state; a partly received frame survives between calls.
    bool m_readingLength = true;
    bool m_readingFlowCode = false;
    int m_prefixBytes = 0;
    quint64 m_length = 0;
    QByteArray m_frame;

    QString m_errorString;
};
