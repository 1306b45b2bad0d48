#include "proxycodec.h"
#include "qtproxy.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>

namespace
{

// Messages are lines: only complete lines are encoded, a frame is the lines as they are,
// and a frame starting with '!' does not decode. A line starting with '#' travels alone in
// its frame, as a setup message does. Enough to watch the transport alone.
class LineCodec final : public ProxyCodec
{
public:
    char *reserveLocalData(qsizetype n) override
    {
        const qsizetype old = m_input.size();
        m_input.resize(old + n);
        return m_input.data() + old;
    }
    bool encodeLocalData(QByteArrayView &frame) override
    {
        qsizetype end = m_input.lastIndexOf('\n') + 1;
        if (m_input.startsWith('#'))
            end = m_input.indexOf('\n') + 1;
        else if (const qsizetype alone = m_input.indexOf("\n#"); alone >= 0 && alone < end)
            end = alone + 1;
        m_frame = m_input.left(end);
        m_input.remove(0, end);
        frame = m_frame;
        return !m_frame.startsWith("!");
    }
    bool decodeProxyData(QByteArrayView frame, QByteArrayView &local) override
    {
        ++decoded;
        m_output = frame.toByteArray();
        local = m_output;
        return !m_output.startsWith("!");
    }
    quint64 maxIncomingFrame() const override { return maxFrame; }
    quint64 maxOutgoingFrame() const override { return maxFrame; }
    int decoded = 0;
    quint64 maxFrame = quint64(1) << 30;

private:
    QByteArray m_input, m_frame, m_output;
};

// Splits what the proxy sent into frame bodies, across reads.
struct FrameReader {
    void feed(const QByteArray &bytes)
    {
        pending += bytes;
        for (;;) {
            quint64 length = 0;
            qsizetype i = 0;
            quint8 b = 0x80;
            while ((b & 0x80) && i < pending.size()) {
                b = quint8(pending[i++]);
                length = (length << 7) | (b & 0x7f);
            }
            if ((b & 0x80) || pending.size() - i < qsizetype(length))
                return;
            bodies += pending.mid(i, qsizetype(length));
            pending.remove(0, i + qsizetype(length));
        }
    }
    QByteArray pending;
    QByteArray bodies;
};

QByteArray frame(const QByteArray &body)
{
    return QtProxy::lengthPrefix(quint64(body.size())) + body;
}

} // namespace

// One proxy between two loopback connections: the local one (its far end plays the X
// client or X server) and the link (its far end plays the other Ferrow, scripted here).
class TestProxyTransport : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void lengthPrefix_data();
    void lengthPrefix();
    void framesBothWays_data();
    void framesBothWays();
    void partialMessageSendsNothing();
    void everyFrameOfOneRead();
    void badPeerData_data();
    void badPeerData();
    void pauseAndResume_data();
    void pauseAndResume();
    void slowLinkStopsLocalReading();
    void flowControlWithSlowLocal();
    void pauseOnlyPastBacklog_data();
    void pauseOnlyPastBacklog();
    void frameCutByClose();
    void flushAtLocalClose();
    void flushAtLinkClose();
    void startTakesWaitingBytes();

private:
    void makeProxy(bool flowControl);
    std::pair<std::unique_ptr<QTcpSocket>, std::unique_ptr<QTcpSocket>> connectedPair();
    QByteArray readPeer(qint64 n);
    // What the local far end has received so far (QTRY_COMPARE evaluates twice).
    QByteArray appReceived()
    {
        m_appGot += m_app->readAll();
        return m_appGot;
    }

    QTcpServer m_server;
    std::unique_ptr<QTcpSocket> m_app; // the X client or X server
    std::unique_ptr<QTcpSocket> m_local; // the proxy's local device
    std::unique_ptr<QTcpSocket> m_link; // the proxy's link device
    std::unique_ptr<QTcpSocket> m_peer; // the other Ferrow
    LineCodec m_codec;
    std::unique_ptr<QtProxy> m_proxy;
    QByteArray m_appGot;
};

std::pair<std::unique_ptr<QTcpSocket>, std::unique_ptr<QTcpSocket>>
TestProxyTransport::connectedPair()
{
    auto a = std::make_unique<QTcpSocket>();
    a->connectToHost(QHostAddress::LocalHost, m_server.serverPort());
    if (!a->waitForConnected(10000) || !m_server.waitForNewConnection(10000))
        return {};
    std::unique_ptr<QTcpSocket> b(m_server.nextPendingConnection());
    b->setParent(nullptr);
    return { std::move(a), std::move(b) };
}

void TestProxyTransport::init()
{
    m_codec = LineCodec();
    m_appGot.clear();
    QVERIFY(m_server.listen(QHostAddress::LocalHost, 0));
    auto [app, local] = connectedPair();
    auto [link, peer] = connectedPair();
    QVERIFY(app && local && link && peer);
    m_app = std::move(app);
    m_local = std::move(local);
    m_link = std::move(link);
    m_peer = std::move(peer);
    // As the program does: unread local data stays in the kernel.
    m_local->setReadBufferSize(QtProxy::kMaxPendingBytes);
    m_link->setReadBufferSize(QtProxy::kMaxPendingBytes);
}

void TestProxyTransport::cleanup()
{
    m_proxy.reset();
    m_app.reset();
    m_local.reset();
    m_link.reset();
    m_peer.reset();
    m_server.close();
}

void TestProxyTransport::makeProxy(bool flowControl)
{
    m_proxy = std::make_unique<QtProxy>(m_local.get(), m_link.get(), flowControl, &m_codec);
}

QByteArray TestProxyTransport::readPeer(qint64 n)
{
    // Through the event loop, so that the proxy runs meanwhile.
    QByteArray got;
    for (int i = 0; i < 100 && got.size() < n; ++i) {
        if (m_peer->bytesAvailable() == 0) {
            QSignalSpy arrived(m_peer.get(), &QIODevice::readyRead);
            arrived.wait(100);
        }
        got += m_peer->read(n - got.size());
    }
    return got;
}

void TestProxyTransport::lengthPrefix_data()
{
    QTest::addColumn<quint64>("length");
    QTest::addColumn<QByteArray>("prefix");
    QTest::newRow("1") << quint64(1) << QByteArray("\x01");
    QTest::newRow("127") << quint64(127) << QByteArray("\x7f");
    QTest::newRow("128") << quint64(128) << QByteArray("\x81\x00", 2);
    QTest::newRow("300") << quint64(300) << QByteArray("\x82\x2c");
    QTest::newRow("16384") << quint64(16384) << QByteArray("\x81\x80\x00", 3);
    QTest::newRow("2^30") << (quint64(1) << 30) << QByteArray("\x84\x80\x80\x80\x00", 5);
}

void TestProxyTransport::lengthPrefix()
{
    QFETCH(quint64, length);
    QFETCH(QByteArray, prefix);
    QCOMPARE(QtProxy::lengthPrefix(length), prefix);
}

void TestProxyTransport::framesBothWays_data()
{
    QTest::addColumn<int>("chunkSize");
    QTest::newRow("whole") << 0;
    QTest::newRow("byte by byte") << 1;
    QTest::newRow("prefix split") << 2;
}

void TestProxyTransport::framesBothWays()
{
    QFETCH(int, chunkSize);
    makeProxy(false);

    m_app->write("request one\nrequest two\n");
    QCOMPARE(readPeer(25), frame("request one\nrequest two\n"));

    const QByteArray body = QByteArray(300, 'r').append('\n');
    const QByteArray wire = frame(body) + frame("second\n");
    if (chunkSize == 0) {
        m_peer->write(wire);
    } else {
        for (qsizetype i = 0; i < wire.size(); i += chunkSize) {
            m_peer->write(wire.mid(i, chunkSize));
            QVERIFY(m_peer->waitForBytesWritten(5000));
            QTest::qWait(0);
        }
    }
    QByteArray got;
    QTRY_VERIFY((got += m_app->readAll()).size() >= body.size() + 7);
    QCOMPARE(got, body + "second\n");
    QCOMPARE(m_codec.decoded, 2); // each frame decoded once, when complete
    QVERIFY(!m_proxy->failed());
}

void TestProxyTransport::partialMessageSendsNothing()
{
    makeProxy(false);
    QSignalSpy localRead(m_local.get(), &QIODevice::readyRead);
    m_app->write("half a mess");
    QVERIFY(localRead.wait(5000));
    QCOMPARE(m_local->bytesAvailable(), 0); // taken, held by the codec
    m_app->write("age\n");
    const QByteArray whole = frame("half a message\n");
    QCOMPARE(readPeer(whole.size()), whole);
    QCOMPARE(m_peer->bytesAvailable(), 0);
}

void TestProxyTransport::everyFrameOfOneRead()
{
    // A message that travels alone, with more behind it in the same read: all of it goes
    // out now, not when the local side next writes.
    makeProxy(false);
    m_app->write("#setup\nfirst\nsecond\n#alone\nlast\n");
    const QByteArray expected
        = frame("#setup\n") + frame("first\nsecond\n") + frame("#alone\n") + frame("last\n");
    QCOMPARE(readPeer(expected.size()), expected);
}

void TestProxyTransport::badPeerData_data()
{
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<QString>("error");
    QTest::newRow("undecodable frame") << frame("!bad\n") << "Failed to decode data from the proxy";
    QTest::newRow("overlong prefix")
        << QByteArray("\xff\xff\xff\xff\xff\xff\x01")
        << "Failed to read from the proxy: frame longer than 1000 bytes";
    QTest::newRow("unknown flow code") << QByteArray(
        "\x00\x07", 2) << "Failed to read from the proxy: invalid flow control code 7";
    // The codec's bound, judged on the prefix before any of the body arrives.
    QTest::newRow("prefix above the codec's bound") << QtProxy::lengthPrefix(
        1001) << "Failed to read from the proxy: frame longer than 1000 bytes";
}

void TestProxyTransport::badPeerData()
{
    QFETCH(QByteArray, wire);
    QFETCH(QString, error);
    m_codec.maxFrame = 1000;
    makeProxy(false);
    QSignalSpy failed(m_proxy.get(), &QtProxy::error);
    m_peer->write(frame("good\n") + wire + frame("never\n"));
    QVERIFY(failed.wait(5000));
    QCOMPARE(failed.count(), 1);
    QCOMPARE(m_proxy->errorString(), error);
    QTRY_COMPARE(appReceived(), QByteArray("good\n"));
    // Nothing after the fault reaches the local side.
    m_peer->write(frame("more\n"));
    QVERIFY(!m_app->waitForReadyRead(200));
}

void TestProxyTransport::pauseAndResume_data()
{
    QTest::addColumn<bool>("splitCodes");
    QTest::newRow("codes whole") << false;
    QTest::newRow("codes split") << true;
}

void TestProxyTransport::pauseAndResume()
{
    QFETCH(bool, splitCodes);
    makeProxy(false);
    if (splitCodes) {
        m_peer->write(QByteArray(1, '\0'));
        QVERIFY(m_peer->waitForBytesWritten(5000));
        QTRY_COMPARE(m_link->bytesAvailable(), 0);
        m_peer->write(frame("between\n").prepend('\0'));
    } else {
        m_peer->write(QByteArray(2, '\0') + frame("between\n"));
    }
    QTRY_VERIFY(m_proxy->pausedByPeer());
    // Frames still come in while paused.
    QTRY_COMPARE(appReceived(), QByteArray("between\n"));

    QSignalSpy localRead(m_local.get(), &QIODevice::readyRead);
    m_app->write("held back\n");
    QVERIFY(localRead.wait(5000));
    QCOMPARE(m_local->bytesAvailable(), 10); // left unread while paused
    QCOMPARE(m_peer->bytesAvailable(), 0);

    if (splitCodes) {
        m_peer->write(QByteArray(1, '\0'));
        QVERIFY(m_peer->waitForBytesWritten(5000));
        QTRY_COMPARE(m_link->bytesAvailable(), 0);
        m_peer->write("\x01");
    } else {
        m_peer->write(QByteArray("\x00\x01", 2));
    }
    QCOMPARE(readPeer(11), frame("held back\n"));
    QVERIFY(!m_proxy->pausedByPeer());
}

void TestProxyTransport::slowLinkStopsLocalReading()
{
    // The peer does not read: the proxy stops taking local data once the link's write
    // buffer is full, so the local side's own writes back up.
    makeProxy(false);
    m_peer->setReadBufferSize(1);
    const QByteArray line = QByteArray(1023, 'x').append('\n');
    QByteArray all;
    for (int i = 0; i < 16 * 1024; ++i)
        all += line;
    m_app->write(all);
    QTRY_VERIFY_WITH_TIMEOUT(
        m_link->bytesToWrite() >= QtProxy::kMaxPendingBytes && m_local->bytesAvailable() > 0,
        20000);
    QTRY_VERIFY(m_app->bytesToWrite() > 0);
    QVERIFY(m_link->bytesToWrite() < 2 * QtProxy::kMaxPendingBytes + 64);

    m_peer->setReadBufferSize(0);
    FrameReader reader;
    QTRY_VERIFY_WITH_TIMEOUT(
        (reader.feed(m_peer->readAll()), reader.bodies.size() >= all.size()), 30000);
    QVERIFY(reader.bodies == all);
}

void TestProxyTransport::flowControlWithSlowLocal()
{
    // The end with flow control asks the peer to pause while the local side lags, stops
    // decoding past the backlog limit, and resumes the peer once the local side took all.
    makeProxy(true);
    m_app->setReadBufferSize(1);
    const QByteArray body = QByteArray(65535, 'y').append('\n');
    const int frames = 256;
    for (int i = 0; i < frames; ++i)
        m_peer->write(frame(body));
    QTRY_VERIFY_WITH_TIMEOUT(m_local->bytesToWrite() >= QtProxy::kMaxPendingBytes, 20000);
    QVERIFY(m_codec.decoded < frames);
    QVERIFY(m_local->bytesToWrite() < QtProxy::kMaxPendingBytes + body.size() + 1);

    m_app->setReadBufferSize(0);
    qint64 got = 0;
    QTRY_VERIFY_WITH_TIMEOUT((got += m_app->readAll().size()) == frames * body.size(), 30000);
    QTRY_COMPARE(m_local->bytesToWrite(), 0);
    QCOMPARE(m_codec.decoded, frames);
    // Codes alternate pause and resume, and the last one resumes.
    QByteArray codes;
    QTRY_VERIFY((codes += m_peer->readAll(), codes.endsWith(QByteArray("\x00\x01", 2))));
    QVERIFY(codes.size() >= 4);
    QCOMPARE(codes.size() % 2, 0);
    for (qsizetype i = 0; i < codes.size(); i += 2) {
        QCOMPARE(int(codes[i]), 0);
        QCOMPARE(int(codes[i + 1]), (i / 2) % 2);
    }
}

void TestProxyTransport::pauseOnlyPastBacklog_data()
{
    QTest::addColumn<qint64>("backlog");
    QTest::addColumn<bool>("pauses");
    // The local side still holds most of one large frame when the next one comes.
    QTest::newRow("older peer: a batch not yet taken") << qint64(0) << true;
    QTest::newRow("ours: lagging past the backlog") << qint64(1) << true;
    QTest::newRow("ours: within the backlog") << qint64(1) << false;
}

void TestProxyTransport::pauseOnlyPastBacklog()
{
    QFETCH(qint64, backlog);
    QFETCH(bool, pauses);
    const QByteArray body = QByteArray(16 << 20, 'z').append('\n');
    // Past what the kernel takes in for a local side that does not read, or far above it.
    if (backlog)
        backlog = pauses ? 1 << 20 : qint64(body.size()) * 4;
    makeProxy(true);
    m_proxy->setPauseBacklog(backlog);
    m_app->setReadBufferSize(1);
    m_peer->write(frame(body));
    QTRY_COMPARE_WITH_TIMEOUT(m_codec.decoded, 1, 20000);
    QVERIFY(m_local->bytesToWrite() > (1 << 20));
    // The next frame finds the local side behind.
    const QByteArray next = frame("next\n");
    m_peer->write(next);
    QTRY_COMPARE(m_link->bytesAvailable(), next.size());

    m_app->setReadBufferSize(0);
    qint64 got = 0;
    QTRY_VERIFY_WITH_TIMEOUT(
        (got += m_app->readAll().size()) == body.size() + qint64(sizeof "next"), 30000);
    QTRY_COMPARE(m_local->bytesToWrite(), 0);
    // A frame from the local side marks the end of what the peer may see.
    m_app->write("end\n");
    QByteArray link;
    QTRY_VERIFY((link += m_peer->readAll(), link.endsWith(frame("end\n"))));
    link.chop(frame("end\n").size());
    if (pauses)
        QCOMPARE(link.left(4), QByteArray("\x00\x00\x00\x01", 4));
    else
        QCOMPARE(link, QByteArray());
}

void TestProxyTransport::frameCutByClose()
{
    makeProxy(false);
    m_peer->write(frame("whole\n") + QByteArray("\x82\x2c") + QByteArray(10, 'c'));
    QTRY_COMPARE(appReceived(), QByteArray("whole\n"));
    QSignalSpy gone(m_link.get(), &QAbstractSocket::disconnected);
    m_peer->disconnectFromHost();
    QVERIFY(gone.wait(5000));
    QSignalSpy failed(m_proxy.get(), &QtProxy::error);
    QVERIFY(!m_proxy->flushAtClose(QtProxy::Side::Proxy, 5000));
    QCOMPARE(failed.count(), 1);
    QCOMPARE(m_proxy->errorString(),
        QStringLiteral("Failed to read from the proxy: the link closed inside a frame"));
}

void TestProxyTransport::flushAtLocalClose()
{
    // Whatever the local side sent before it closed goes out, even while paused.
    makeProxy(false);
    m_peer->write(QByteArray(2, '\0'));
    QTRY_VERIFY(m_proxy->pausedByPeer());
    m_app->write("last words\n");
    m_app->disconnectFromHost();
    QSignalSpy gone(m_local.get(), &QAbstractSocket::disconnected);
    QVERIFY(gone.wait(5000));
    QVERIFY(m_proxy->flushAtClose(QtProxy::Side::Local, 5000));
    QCOMPARE(readPeer(12), frame("last words\n"));
}

void TestProxyTransport::flushAtLinkClose()
{
    // Frames left when the link closes reach the local side, whatever its backlog.
    makeProxy(false);
    m_app->setReadBufferSize(1);
    const QByteArray body = QByteArray(99999, 'z').append('\n');
    for (int i = 0; i < 20; ++i)
        m_peer->write(frame(body));
    m_peer->disconnectFromHost();
    QSignalSpy gone(m_link.get(), &QAbstractSocket::disconnected);
    QVERIFY(gone.wait(10000));
    m_app->setReadBufferSize(0);
    qint64 got = 0;
    connect(m_app.get(), &QIODevice::readyRead, this, [&] { got += m_app->readAll().size(); });
    QVERIFY(m_proxy->flushAtClose(QtProxy::Side::Proxy, 20000));
    QCOMPARE(m_codec.decoded, 20);
    QTRY_COMPARE(got, 20 * body.size());
}

void TestProxyTransport::startTakesWaitingBytes()
{
    // Bytes that arrived during the hello exchange are handled before the event loop.
    m_peer->write(frame("early\n"));
    m_app->write("first\n");
    QTRY_VERIFY(m_link->bytesAvailable() > 0 && m_local->bytesAvailable() > 0);
    makeProxy(false);
    m_proxy->start();
    QCOMPARE(readPeer(7), frame("first\n"));
    QTRY_COMPARE(appReceived(), QByteArray("early\n"));
}

QTEST_GUILESS_MAIN(TestProxyTransport)
#include "tst_proxytransport.moc"
