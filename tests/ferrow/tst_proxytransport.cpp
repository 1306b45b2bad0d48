#include "proxycodec.h"
#include "qtproxy.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <atomic>
#include <memory>
#include <thread>

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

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
    void unreserveLocalData(qsizetype n) override { m_input.chop(n); }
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

// Bytes the kernel holds for a descriptor that nobody has read yet.
qint64 unread(int fd)
{
    int n = 0;
    return ::ioctl(fd, FIONREAD, &n) == 0 ? n : -1;
}

// The far end of one connection on a thread of its own, as a real peer would be while the
// proxy blocks in its close: reads until the end, answers what it expected with a few
// bytes the proxy will not read, and tells how the connection ended.
struct FarEnd {
    FarEnd(int descriptor, qint64 expected)
        : fd(descriptor)
    {
        thread = std::thread([this, expected] {
            char buffer[65536];
            bool answered = false;
            for (;;) {
                pollfd p { fd, POLLIN, 0 };
                if (::poll(&p, 1, 20000) <= 0) {
                    error = ETIMEDOUT;
                    break;
                }
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n < 0 && (errno == EAGAIN || errno == EINTR))
                    continue;
                if (n <= 0) {
                    error = n < 0 ? errno : 0;
                    break;
                }
                got.append(buffer, n);
                if (!answered && got.size() >= expected) {
                    answered = ::write(fd, "\x00\x01", 2) == 2;
                    wroteAnswer = answered;
                }
            }
            ::close(fd);
            done = true;
        });
    }
    ~FarEnd()
    {
        if (thread.joinable())
            thread.join();
    }
    int fd;
    std::thread thread;
    QByteArray got;
    int error = -1;
    std::atomic<bool> wroteAnswer { false };
    std::atomic<bool> done { false };
};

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
    void takeOverKeepsReadAhead();
    void closeEndsCleanly_data();
    void closeEndsCleanly();
    void runWithoutEventLoop_data();
    void runWithoutEventLoop();

private:
    void makeProxy(bool flowControl);
    // A loopback connection: the far end as a socket, the near end as the proxy takes it.
    std::pair<std::unique_ptr<QTcpSocket>, int> connectedPair();
    QByteArray readPeer(qint64 n);
    // What the local far end has received so far (QTRY_COMPARE evaluates twice).
    QByteArray appReceived()
    {
        m_appGot += m_app->readAll();
        return m_appGot;
    }

    QTcpServer m_server;
    std::unique_ptr<QTcpSocket> m_app; // the X client or X server
    int m_localFd = -1; // the proxy's local connection
    int m_linkFd = -1; // the proxy's link
    std::unique_ptr<QTcpSocket> m_peer; // the other Ferrow
    LineCodec m_codec;
    std::unique_ptr<QtProxy> m_proxy;
    QByteArray m_appGot;
};

std::pair<std::unique_ptr<QTcpSocket>, int> TestProxyTransport::connectedPair()
{
    auto a = std::make_unique<QTcpSocket>();
    a->connectToHost(QHostAddress::LocalHost, m_server.serverPort());
    if (!a->waitForConnected(10000) || !m_server.waitForNewConnection(10000))
        return { nullptr, -1 };
    std::unique_ptr<QTcpSocket> b(m_server.nextPendingConnection());
    QByteArray readAhead;
    const int fd = QtProxy::takeDescriptor(b.get(), readAhead);
    return { std::move(a), fd };
}

void TestProxyTransport::init()
{
    m_codec = LineCodec();
    m_appGot.clear();
    QVERIFY(m_server.listen(QHostAddress::LocalHost, 0));
    auto [app, local] = connectedPair();
    auto [peer, link] = connectedPair();
    QVERIFY(app && local >= 0 && link >= 0 && peer);
    m_app = std::move(app);
    m_localFd = local;
    m_linkFd = link;
    m_peer = std::move(peer);
}

void TestProxyTransport::cleanup()
{
    if (!m_proxy) {
        ::close(m_localFd);
        ::close(m_linkFd);
    }
    m_proxy.reset();
    m_localFd = m_linkFd = -1;
    m_app.reset();
    m_peer.reset();
    m_server.close();
}

void TestProxyTransport::makeProxy(bool flowControl)
{
    m_proxy = std::make_unique<QtProxy>(m_localFd, m_linkFd, flowControl, &m_codec);
    m_proxy->start();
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
    m_app->write("half a mess");
    QVERIFY(m_app->waitForBytesWritten(5000));
    QTRY_COMPARE(unread(m_localFd), 0); // taken, held by the codec
    QVERIFY(!m_peer->waitForReadyRead(200));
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
        QTRY_COMPARE(unread(m_linkFd), 0);
        m_peer->write(frame("between\n").prepend('\0'));
    } else {
        m_peer->write(QByteArray(2, '\0') + frame("between\n"));
    }
    QTRY_VERIFY(m_proxy->pausedByPeer());
    // Frames still come in while paused.
    QTRY_COMPARE(appReceived(), QByteArray("between\n"));

    m_app->write("held back\n");
    QVERIFY(m_app->waitForBytesWritten(5000));
    QTRY_COMPARE(unread(m_localFd), 0); // taken in, but not passed on while paused
    QVERIFY(!m_peer->waitForReadyRead(200));
    QCOMPARE(m_peer->bytesAvailable(), 0);

    if (splitCodes) {
        m_peer->write(QByteArray(1, '\0'));
        QVERIFY(m_peer->waitForBytesWritten(5000));
        QTRY_COMPARE(unread(m_linkFd), 0);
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
    QTRY_VERIFY_WITH_TIMEOUT(m_proxy->bytesToWrite(QtProxy::Side::Proxy)
                >= QtProxy::kMaxPendingBytes
            && unread(m_localFd) > 0,
        20000);
    QTRY_VERIFY(m_app->bytesToWrite() > 0);
    // What waits for the link and what was taken in ahead of it, each at most the bound and
    // one read beyond it.
    QVERIFY(m_proxy->bytesToWrite(QtProxy::Side::Proxy) < 3 * QtProxy::kMaxPendingBytes);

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
    QTRY_VERIFY_WITH_TIMEOUT(
        m_proxy->bytesToWrite(QtProxy::Side::Local) >= QtProxy::kMaxPendingBytes, 20000);
    QVERIFY(m_codec.decoded < frames);
    QVERIFY(
        m_proxy->bytesToWrite(QtProxy::Side::Local) < QtProxy::kMaxPendingBytes + body.size() + 1);

    m_app->setReadBufferSize(0);
    qint64 got = 0;
    QTRY_VERIFY_WITH_TIMEOUT((got += m_app->readAll().size()) == frames * body.size(), 30000);
    QTRY_COMPARE(m_proxy->bytesToWrite(QtProxy::Side::Local), 0);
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
    QVERIFY(m_proxy->bytesToWrite(QtProxy::Side::Local) > (1 << 20));
    // The next frame finds the local side behind.
    const QByteArray next = frame("next\n");
    m_peer->write(next);
    QVERIFY(m_peer->waitForBytesWritten(5000));
    QTRY_COMPARE(unread(m_linkFd), 0);
    QCOMPARE(m_codec.decoded, 1);

    m_app->setReadBufferSize(0);
    qint64 got = 0;
    QTRY_VERIFY_WITH_TIMEOUT(
        (got += m_app->readAll().size()) == body.size() + qint64(sizeof "next"), 30000);
    QTRY_COMPARE(m_proxy->bytesToWrite(QtProxy::Side::Local), 0);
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
    QSignalSpy gone(m_proxy.get(), &QtProxy::closed);
    m_peer->disconnectFromHost();
    QVERIFY(gone.wait(5000));
    QCOMPARE(gone.at(0).at(0).value<QtProxy::Side>(), QtProxy::Side::Proxy);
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
    QSignalSpy gone(m_proxy.get(), &QtProxy::closed);
    m_app->write("last words\n");
    m_app->disconnectFromHost();
    QVERIFY(gone.wait(5000));
    QCOMPARE(gone.at(0).at(0).value<QtProxy::Side>(), QtProxy::Side::Local);
    QVERIFY(m_proxy->flushAtClose(QtProxy::Side::Local, 5000));
    QCOMPARE(readPeer(12), frame("last words\n"));
    // The peer sees the end of the link at once.
    QTRY_COMPARE(m_peer->state(), QAbstractSocket::UnconnectedState);
}

void TestProxyTransport::flushAtLinkClose()
{
    // Frames left when the link closes reach the local side, whatever its backlog.
    makeProxy(false);
    m_app->setReadBufferSize(1);
    const QByteArray body = QByteArray(99999, 'z').append('\n');
    for (int i = 0; i < 20; ++i)
        m_peer->write(frame(body));
    QSignalSpy gone(m_proxy.get(), &QtProxy::closed);
    m_peer->disconnectFromHost();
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
    // Bytes that arrived during the hello exchange, read by then or still in the kernel, are
    // handled before the event loop.
    const QByteArray early = frame("early\n");
    m_peer->write(early.mid(3));
    m_app->write("first\n");
    QVERIFY(m_peer->waitForBytesWritten(5000) && m_app->waitForBytesWritten(5000));
    QTRY_VERIFY(unread(m_linkFd) > 0 && unread(m_localFd) > 0);
    m_proxy = std::make_unique<QtProxy>(m_localFd, m_linkFd, false, &m_codec);
    m_proxy->start("ahead ", early.left(3));
    QCOMPARE(readPeer(13), frame("ahead first\n"));
    QTRY_COMPARE(appReceived(), QByteArray("early\n"));
}

void TestProxyTransport::takeOverKeepsReadAhead()
{
    // What the socket had read stays the caller's; the connection lives on in the descriptor.
    auto far = std::make_unique<QTcpSocket>();
    far->connectToHost(QHostAddress::LocalHost, m_server.serverPort());
    QVERIFY(far->waitForConnected(10000) && m_server.waitForNewConnection(10000));
    std::unique_ptr<QTcpSocket> near(m_server.nextPendingConnection());
    far->write("read by the socket");
    QVERIFY(far->waitForBytesWritten(5000));
    QVERIFY(near->waitForReadyRead(5000));
    QTRY_COMPARE(near->bytesAvailable(), 18);
    near->write("written by the socket");
    QByteArray readAhead("kept ");
    const int fd = QtProxy::takeDescriptor(near.get(), readAhead);
    QVERIFY(fd >= 0);
    QCOMPARE(readAhead, QByteArray("kept read by the socket"));
    QCOMPARE(near->state(), QAbstractSocket::UnconnectedState);
    far->write("then");
    QVERIFY(far->waitForBytesWritten(5000));
    QTRY_COMPARE(unread(fd), 4);
    char buffer[8] = {};
    QCOMPARE(::read(fd, buffer, sizeof buffer), 4);
    QCOMPARE(QByteArray(buffer, 4), QByteArray("then"));
    QCOMPARE(::write(fd, "back", 4), 4);
    QByteArray got;
    QTRY_VERIFY((got += far->readAll()) == "written by the socketback");
    ::close(fd);
}

void TestProxyTransport::closeEndsCleanly_data()
{
    QTest::addColumn<bool>("localCloses");
    QTest::newRow("the local side closes: the peer sees the last frame and the end")
        << true;
    QTest::newRow("the link closes: the local side sees the last bytes and the end") << false;
}

void TestProxyTransport::closeEndsCleanly()
{
    // The side left open has sent bytes the proxy no longer reads when it closes; closing a
    // TCP connection then resets it, and the reset loses what is still on its way. The far
    // end must see all of it and a plain end.
    QFETCH(bool, localCloses);
    makeProxy(false);
    QSignalSpy gone(m_proxy.get(), &QtProxy::closed);
    const QByteArray last = "last words\n";
    const QByteArray expected = localCloses ? frame(last) : last;
    QByteArray readAhead;
    QTcpSocket *open = localCloses ? m_peer.get() : m_app.get();
    FarEnd far(QtProxy::takeDescriptor(open, readAhead), expected.size());
    QVERIFY(far.fd >= 0);
    if (localCloses) {
        m_app->write(last);
        m_app->disconnectFromHost();
    } else {
        m_peer->write(frame(last));
        m_peer->disconnectFromHost();
    }
    QVERIFY(gone.wait(5000));
    QVERIFY(m_proxy->flushAtClose(
        localCloses ? QtProxy::Side::Local : QtProxy::Side::Proxy, 5000));
    const int openFd = localCloses ? m_linkFd : m_localFd;
    QTRY_VERIFY(far.wroteAnswer && (unread(openFd) > 0 || far.done));
    m_proxy->awaitEnd(5000);
    m_proxy.reset();
    QTRY_VERIFY_WITH_TIMEOUT(far.done, 20000);
    QCOMPARE(far.got, expected);
    QCOMPARE(far.error, 0); // an end, not a reset
}

void TestProxyTransport::runWithoutEventLoop_data()
{
    QTest::addColumn<bool>("fault");
    QTest::newRow("both ways until the local side closes") << false;
    QTest::newRow("until the peer sends a fault") << true;
}

void TestProxyTransport::runWithoutEventLoop()
{
    // The program's way: the proxy waits on its own thread, with no event loop; its far
    // ends here are driven on this one.
    QFETCH(bool, fault);
    m_proxy = std::make_unique<QtProxy>(m_localFd, m_linkFd, false, &m_codec);
    int code = -1;
    std::thread carrier([&] { code = m_proxy->run("ahead ", {}, 5000); });
    // A check that fails ends the far ends, and with them the proxy.
    const auto joined = qScopeGuard([&] {
        if (carrier.joinable()) {
            m_app->abort();
            m_peer->abort();
            carrier.join();
        }
    });
    m_app->write("one\ntwo\n");
    QCOMPARE(readPeer(15), frame("ahead one\ntwo\n"));
    m_peer->write(fault ? frame("back\n") + QByteArray("\x00\x07", 2) : frame("back\n"));
    QTRY_COMPARE(appReceived(), QByteArray("back\n"));
    if (!fault) {
        m_app->write("last\n");
        m_app->disconnectFromHost();
        QCOMPARE(readPeer(6), frame("last\n"));
        // The link is shut down once all went out.
        QTRY_COMPARE(m_peer->state(), QAbstractSocket::UnconnectedState);
    }
    carrier.join();
    QCOMPARE(code, fault ? 1 : 0);
    QCOMPARE(m_proxy->errorString(),
        fault ? QStringLiteral("Failed to read from the proxy: invalid flow control code 7")
              : QString());
}

QTEST_GUILESS_MAIN(TestProxyTransport)
#include "tst_proxytransport.moc"
