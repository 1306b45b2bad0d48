/*
 * Checks the proxy's start-up functions by playing the remote side from the same thread.
 * connectPair() joins m_ours, which the function under test reads, to m_peer, which the test
 * scripts; the tests send bytes, call the function, then look at its results and at what is left
 * unread. The global rows of initTestCase_data() repeat this for both kinds of device. The
 * connectTcp and listenTcp tests work on plain descriptors instead, and the display and xauth
 * tests steer the code through environment variables that init() saves and cleanup() puts back.
 */
#include "proxystart.h"

#include "channel.h"
#include "descriptordevice.h"
#include "linkpriming.h"
#include "startdictionary_p.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// The start-up steps against a scripted peer on loopback, the DISPLAY reader, and the
// cookie taken from xauth (a double for its failure modes, the real program for the rest).
class TestProxyStart : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase_data();
    void init();
    void cleanup();
    void hellos();
    void remoteHello_data();
    void remoteHello();
    void helloTimeout();
    void helloFollowedByFrames();
    void levelFourDigest();
    void linkLevel_data();
    void linkLevel();
    void linkLevelWithoutDigest();
    void connectTcp_data();
    void connectTcp();
    void listenTcp_data();
    void listenTcp();
    void display_data();
    void display();
    void xauthDouble_data();
    void xauthDouble();
    void xauthReal();

private:
    // A connected pair on loopback: m_ours is what the code under test reads, a Qt socket or
    // the program's own device on a descriptor.
    void connectPair();

    QTcpServer m_server;
    std::unique_ptr<QIODevice> m_ours;
    // Owned here alone once connectPair() has cleared its parent.
    std::unique_ptr<QTcpSocket> m_peer;
    QByteArray m_savedDisplay;
    QByteArray m_savedPath;
};

// Global data: Qt Test runs each test function once per row, including those that never fetch
// "descriptor".
void TestProxyStart::initTestCase_data()
{
    QTest::addColumn<bool>("descriptor");
    QTest::newRow("Qt socket") << false;
    QTest::newRow("descriptor") << true;
}

void TestProxyStart::init()
{
    m_savedDisplay = qgetenv("DISPLAY");
    m_savedPath = qgetenv("PATH");
}

// Runs after each row, also when a check failed and the test function returned early. That is why
// variables set inside tests are cleared here as well.
void TestProxyStart::cleanup()
{
    qputenv("DISPLAY", m_savedDisplay);
    qputenv("PATH", m_savedPath);
    qunsetenv("XAUTH_DOUBLE_MODE");
    qunsetenv("FERROW_ANNOUNCE_LEVEL");
    m_ours.reset();
    m_peer.reset();
    // listen() fails on a server that is already listening, so the next connectPair() depends on
    // this close.
    m_server.close();
}

// One thread can play both ends because the kernel completes the connection from the listen queue,
// before the server has accepted it.
void TestProxyStart::connectPair()
{
    QFETCH_GLOBAL(bool, descriptor);
    QVERIFY(m_server.listen(QHostAddress::LocalHost, 0));
    if (descriptor) {
        QString error;
        // The leading :: is needed, as the test method of the same name hides the function.
        const int fd
            = ::connectTcp(QStringLiteral("127.0.0.1"), m_server.serverPort(), 10000, error);
        QVERIFY2(fd >= 0, qPrintable(error));
        m_ours = std::make_unique<DescriptorDevice>(fd);
    } else {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, m_server.serverPort());
        QVERIFY(socket->waitForConnected(10000));
        m_ours = std::move(socket);
    }
    QVERIFY(m_server.waitForNewConnection(10000));
    m_peer.reset(m_server.nextPendingConnection());
    // The server makes the socket its child; clearing the parent leaves the unique_ptr as the one
    // owner.
    m_peer->setParent(nullptr);
}

void TestProxyStart::hellos()
{
    QCOMPARE(clientHello(4), QByteArray("TESSEL 1 4\n"));
    QCOMPARE(clientHello(3), QByteArray("TESSEL 1 3\n"));
    QCOMPARE(clientHello(2), QByteArray("TESSEL 1 2\n"));
    ServerOptions options;
    // Default options, written out in full so that a change to a default or to the order of the
    // words shows up here.
    QCOMPARE(serverHello(options, 3),
        QByteArray("TESSEL 1 3 --imageCacheSize 33554432 --compressionLevel 5 --linkType 4 "
                   "--resize 0 --keyboard pc105/us\n"));
    options.resize = true;
    options.compressionLevel = 9;
    QVERIFY(serverHello(options, 2)
                .startsWith("TESSEL 1 2 --imageCacheSize 33554432 "
                            "--compressionLevel 9 --linkType 4 --resize 1 "));

    // With the variable unset the highest level, 4, is announced.
    QCOMPARE(announcedLevel(), 4);
    for (int level : { 0, 2, 3, 4 }) {
        qputenv("FERROW_ANNOUNCE_LEVEL", QByteArray::number(level));
        QCOMPARE(announcedLevel(), level);
    }
    // Values out of range fall back to 4 and are not clamped: -1 gives 4, not 0.
    qputenv("FERROW_ANNOUNCE_LEVEL", "7");
    QCOMPARE(announcedLevel(), 4);
    qputenv("FERROW_ANNOUNCE_LEVEL", "-1");
    QCOMPARE(announcedLevel(), 4);
    qunsetenv("FERROW_ANNOUNCE_LEVEL");
}

void TestProxyStart::remoteHello_data()
{
    // "level" and "settings" count only in rows with an empty error; in the others they are
    // fillers that remoteHello() does not fetch.
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<bool>("closeAfter");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("level");
    QTest::addColumn<QStringList>("settings");

    using L = QList<QByteArray>;
    QTest::newRow("client hello") << L { "TESSEL 1 2\n" } << false << QString() << 2
                                  << QStringList();
    // The cuts fall inside the line and between \r and \n. The \r belongs to the line end, so the
    // last setting is "9" and not "9\r".
    QTest::newRow("server hello in chunks")
        << L { "TESSEL 1 3 --imageCacheSize", " 100 --compressionLevel 9\r", "\n" } << false
        << QString() << 3 << QStringList { "--imageCacheSize", "100", "--compressionLevel", "9" };
    // Level 0 is a valid answer and has to be told apart from a number that failed to parse.
    QTest::newRow("level 0") << L { "TESSEL 1 0\n" } << false << QString() << 0 << QStringList();
    // Tab, double space and vertical tab all part words, while byte 0xa0, the Latin-1 no-break
    // space, stays inside its word and comes out as U+00A0.
    QTest::newRow("words apart at ASCII white space only")
        << L { "TESSEL\t1  4\v--keyboard \xa0x\n" } << false << QString() << 4
        << QStringList { "--keyboard", QStringLiteral("\u00a0x") };
    QTest::newRow("other word") << L { "NX 1 2\n" } << false
                                << "The remote side is an unsupported version" << 0
                                << QStringList();
    QTest::newRow("other version")
        << L { "TESSEL 2 2\n" } << false << "The remote side is an unsupported version" << 0
        << QStringList();
    QTest::newRow("no numbers") << L { "TESSEL one two\n" } << false
                                << "Got an invalid hello from the remote side" << 0
                                << QStringList();
    QTest::newRow("too few words")
        << L { "TESSEL 1\n" } << false << "Got an invalid hello from the remote side" << 0
        << QStringList();
    QTest::newRow("empty line") << L { "\n" } << false
                                << "Got an invalid hello from the remote side" << 0
                                << QStringList();
    // The peer stays connected and sends no line end. The "invalid hello" error shows that the
    // reader gave up on the length; running out of time would give "Failed to get the remote
    // hello".
    QTest::newRow("endless line") << L { QByteArray(5000, 'T') } << false
                                  << "Got an invalid hello from the remote side" << 0
                                  << QStringList();
    QTest::newRow("closed before the line end")
        << L { "TESSEL 1 2" } << true << "Failed to get the remote hello" << 0 << QStringList();
}

void TestProxyStart::remoteHello()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(bool, closeAfter);
    QFETCH(QString, error);
    connectPair();
    for (const QByteArray &chunk : chunks) {
        m_peer->write(chunk);
        // No event loop runs here, so the wait is what pushes each chunk out. The whole hello has
        // been sent before verifyRemoteVersion() starts reading.
        QVERIFY(m_peer->waitForBytesWritten(5000));
    }
    if (closeAfter)
        m_peer->disconnectFromHost();
    int gotLevel = -1;
    QStringList gotSettings;
    QString message;
    QCOMPARE(
        verifyRemoteVersion(m_ours.get(), gotLevel, &gotSettings, message, 10000), error.isEmpty());
    QCOMPARE(message, error);
    if (error.isEmpty()) {
        QFETCH(int, level);
        QFETCH(QStringList, settings);
        QCOMPARE(gotLevel, level);
        QCOMPARE(gotSettings, settings);
    }
}

void TestProxyStart::helloTimeout()
{
    // The peer stays connected and silent; the wait ends at the deadline given.
    connectPair();
    // No line end follows, so the result is the same whether or not these bytes arrive in time.
    m_peer->write("TESSEL 1");
    int level = -1;
    QString message;
    // The settings pointer may be null when the caller does not want them.
    QVERIFY(!verifyRemoteVersion(m_ours.get(), level, nullptr, message, 300));
    QCOMPARE(message, QStringLiteral("Failed to get the remote hello"));
    // A failed call leaves the caller's level as it was.
    QCOMPARE(level, -1);
}

void TestProxyStart::helloFollowedByFrames()
{
    // Bytes after the hello line belong to the transport and must stay unread.
    connectPair();
    // The literal is split because a, b and c are hex digits and would otherwise be read as part
    // of the \x03 escape. The length is 11 bytes of hello plus 4 of frame.
    m_peer->write(QByteArray("TESSEL 1 3\n\x03"
                             "abc",
        15));
    QVERIFY(m_peer->waitForBytesWritten(5000));
    int level = 0;
    QString message;
    QVERIFY(verifyRemoteVersion(m_ours.get(), level, nullptr, message, 10000));
    QCOMPARE(level, 3);
    const QByteArray frame("\x03"
                           "abc",
        4);
    // Waits for the frame to arrive, and fails if the hello reader took any of its bytes.
    QTRY_COMPARE(m_ours->bytesAvailable(), frame.size());
    auto *device = qobject_cast<DescriptorDevice *>(m_ours.get());
    if (!device) {
        QCOMPARE(m_ours->readAll(), frame);
        return;
    }
    // The proxy that takes the descriptor over gets what the device read ahead, then the rest.
    QByteArray got;
    // From here on the descriptor belongs to the test, which has to close it; got starts with the
    // bytes the device had already read.
    const int fd = device->takeDescriptor(got);
    QVERIFY(fd >= 0);
    char rest[16];
    // Does not run at all if the device had read the whole frame ahead.
    while (got.size() < frame.size()) {
        pollfd p { fd, POLLIN, 0 };
        QVERIFY(::poll(&p, 1, 10000) == 1);
        const ssize_t n = ::read(fd, rest, sizeof rest);
        // A non-blocking descriptor may still report EAGAIN after poll; the -1 is then turned into
        // 0 so that nothing is appended.
        QVERIFY(n > 0 || (n < 0 && errno == EAGAIN));
        got.append(rest, std::max<ssize_t>(n, 0));
    }
    ::close(fd);
    QCOMPARE(got, frame);
}

// The build works the digest out; it must name what this end's level 4 is made of.
void TestProxyStart::levelFourDigest()
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // The order and form of the parts are part of the digest: the revision as decimal text, then
    // the dictionary bytes, then the serialised priming.
    hash.addData(QByteArray::number(Channel::kModelledRevision));
    hash.addData(QByteArrayView(StartDictionary::kBytes, qsizetype(StartDictionary::kSize)));
    // Kept in a variable because the view below does not own the bytes it points to.
    const std::vector<uint8_t> start = LinkPriming::builtIn().toBytes();
    hash.addData(QByteArrayView(start.data(), qsizetype(start.size())));
    // The first 8 of the 32 bytes of SHA-256 are used.
    QCOMPARE(::levelFourDigest(), hash.result().left(8));
}

void TestProxyStart::linkLevel_data()
{
    QTest::addColumn<int>("ownLevel");
    QTest::addColumn<int>("peerLevel");
    QTest::addColumn<QByteArray>("peerDigest");
    QTest::addColumn<int>("linkLevel");

    const QByteArray ours = ::levelFourDigest();
    QByteArray other = ours;
    // Flips one bit in the last of the 8 bytes, so a comparison that stops short would take the
    // two builds for the same.
    other[7] = char(other.at(7) ^ 1);
    QTest::newRow("same build at level 4") << 4 << 4 << ours << 4;
    // Differing digests lower the link to level 3 instead of failing the start.
    QTest::newRow("other build at level 4") << 4 << 4 << other << 3;
    // Peers below level 4 get no digest and send none: what follows the hello is a frame.
    QTest::newRow("level-3 peer") << 4 << 3 << QByteArray() << 3;
    QTest::newRow("level-2 peer") << 4 << 2 << QByteArray() << 2;
    // Our own level counts too: 3 against a peer's 4 gives 3, and no digest is exchanged.
    QTest::newRow("announcing level 3") << 3 << 4 << QByteArray() << 3;
}

void TestProxyStart::linkLevel()
{
    QFETCH(int, ownLevel);
    QFETCH(int, peerLevel);
    QFETCH(QByteArray, peerDigest);
    connectPair();
    const QByteArray frame("\x03"
                           "abc",
        4);
    // Digest and frame go out in one write, so agreeLinkLevel() has to stop exactly at the
    // digest's end, or read nothing when none is due.
    m_peer->write(peerDigest + frame);
    QVERIFY(m_peer->waitForBytesWritten(5000));
    int level = -1;
    QString message;
    QVERIFY(agreeLinkLevel(
        m_ours.get(), ownLevel, peerLevel, ::levelFourDigest(), level, message, 10000));
    QTEST(level, "linkLevel");
    QTRY_COMPARE(m_ours->bytesAvailable(), frame.size());
    QCOMPARE(m_ours->readAll(), frame);
    // The peer gets our digest exactly when it sent one, then the transport's bytes.
    m_ours->write("T");
    // With a digest the peer should see 8 + 1 = 9 bytes, without one just the "T"; a stray digest
    // would be taken for transport data.
    const QByteArray sent = peerDigest.isEmpty() ? QByteArray("T") : ::levelFourDigest() + "T";
    QTRY_COMPARE(m_peer->bytesAvailable(), sent.size());
    QCOMPARE(m_peer->readAll(), sent);
}

void TestProxyStart::linkLevelWithoutDigest()
{
    connectPair();
    // Half of the 8 bytes that are due when both ends are at level 4.
    m_peer->write("TESS");
    // Sent and closed before the wait: no event loop runs in this thread meanwhile, so
    // a close still waiting for its bytes would leave the wait to run out its time.
    QVERIFY(m_peer->waitForBytesWritten(5000));
    m_peer->disconnectFromHost();
    QCOMPARE(m_peer->state(), QAbstractSocket::UnconnectedState);
    int level = -1;
    QString message;
    // The closed connection should end the wait with an error, not with a lower level.
    QVERIFY(!agreeLinkLevel(m_ours.get(), 4, 4, ::levelFourDigest(), level, message, 10000));
    QCOMPARE(message, QStringLiteral("Failed to get the remote level-4 digest"));
}

void TestProxyStart::connectTcp_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("error");

    // The server listens on IPv4 loopback alone, so where the name also resolves to ::1 the call
    // still has to reach 127.0.0.1.
    QTest::newRow("a listening port by name") << "localhost" << QString();
    QTest::newRow("a listening port by address") << "127.0.0.1" << QString();
    QTest::newRow("a port nobody listens on") << "127.0.0.1"
                                              << "Connection refused";
    // The .invalid domain is reserved and does not resolve.
    QTest::newRow("an unknown host") << "nosuchhost.invalid"
                                     << "Host not found";
}

void TestProxyStart::connectTcp()
{
    QFETCH(QString, host);
    QFETCH(QString, error);
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    quint16 port = server.serverPort();
    // A socket bound but not listening refuses for certain; a port left free could be taken.
    const int bound = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    QVERIFY(bound >= 0);
    // Only this row moves the port over to the bound socket; the others leave that socket unused.
    if (error == QLatin1String("Connection refused")) {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        // The port in the zeroed address is 0, so the system picks a free one, which getsockname()
        // then reads back.
        QVERIFY(::bind(bound, reinterpret_cast<sockaddr *>(&address), size) == 0);
        QVERIFY(::getsockname(bound, reinterpret_cast<sockaddr *>(&address), &size) == 0);
        port = ntohs(address.sin_port);
    }
    QString message;
    // The bound socket is closed after this call and not before, so that its port stays taken
    // while the connection is tried.
    const int fd = ::connectTcp(host, port, 10000, message);
    ::close(bound);
    QCOMPARE(message, error);
    if (!error.isEmpty()) {
        QCOMPARE(fd, -1);
        return;
    }
    QVERIFY(fd >= 0);
    QVERIFY(server.waitForNewConnection(10000));
    std::unique_ptr<QTcpSocket> accepted(server.nextPendingConnection());
    // A byte that arrives at the accepted socket proves that the descriptor is connected to this
    // server and usable.
    QCOMPARE(::write(fd, "x", 1), ssize_t(1));
    QVERIFY(accepted->waitForReadyRead(10000));
    QCOMPARE(accepted->readAll(), QByteArray("x"));
    ::close(fd);
}

void TestProxyStart::listenTcp_data()
{
    QTest::addColumn<QString>("peer"); // who comes: a client, nobody, or a listener before us
    QTest::addColumn<QString>("error");

    QTest::newRow("a client connects") << "client" << QString();
    QTest::newRow("nobody connects") << "nobody"
                                     << "timed out";
    QTest::newRow("the port is taken") << "listener"
                                       << "The bound address is already in use";
}

void TestProxyStart::listenTcp()
{
    QFETCH(QString, peer);
    QFETCH(QString, error);
    // Port 0 takes a free port: one left free for us could be taken meanwhile.
    QTcpServer first;
    QVERIFY(first.listen(QHostAddress::Any, 0));
    const bool taken = peer == QLatin1String("listener");
    QString message;
    // For the "listener" row this is the port that first already holds; 0 otherwise lets the
    // system choose.
    const int listener = ::listenTcp(taken ? first.serverPort() : 0, message);
    if (taken) {
        QCOMPARE(listener, -1);
        QCOMPARE(message, error);
        return;
    }
    QVERIFY2(listener >= 0, qPrintable(message));
    sockaddr_storage address {};
    socklen_t size = sizeof address;
    QVERIFY(::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &size) == 0);
    // The listener may be IPv6 or IPv4, and the address family decides which structure holds the
    // port.
    const quint16 port = ntohs(address.ss_family == AF_INET6
            ? reinterpret_cast<sockaddr_in6 *>(&address)->sin6_port
            : reinterpret_cast<sockaddr_in *>(&address)->sin_port);
    // Declared outside the block so that the connection stays open through the accept and the read
    // below.
    QTcpSocket client;
    if (peer == QLatin1String("client")) {
        client.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(client.waitForConnected(10000));
    }
    bool timedOut = false;
    // The client has connected by now and waits in the listen queue, so 10000 is just an upper
    // bound. With nobody coming the wait runs its full length, hence the short 200.
    const int fd
        = acceptWithin(listener, peer == QLatin1String("client") ? 10000 : 200, timedOut, message);
    ::close(listener);
    // "timed out" in the row stands for this flag; the message text is not compared here.
    QCOMPARE(timedOut, error == QLatin1String("timed out"));
    QCOMPARE(fd >= 0, error.isEmpty());
    if (fd < 0)
        return;
    // The connection is the client's: what it sends arrives.
    QVERIFY(client.write("x") == 1 && client.waitForBytesWritten(10000));
    pollfd p { fd, POLLIN, 0 };
    // Bounds the wait, so that a lost byte fails the test instead of leaving read() blocked.
    QCOMPARE(::poll(&p, 1, 10000), 1);
    char got = 0;
    QCOMPARE(::read(fd, &got, 1), ssize_t(1));
    QCOMPARE(got, 'x');
    ::close(fd);
}

void TestProxyStart::display_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("number");

    // A missing host part means "localhost".
    QTest::newRow(":0") << QByteArray(":0") << true << "localhost" << 0;
    // The screen after the dot is not part of the display number.
    QTest::newRow("otherhost:3.1") << QByteArray("otherhost:3.1") << true << "otherhost" << 3;
    QTest::newRow("otherhost") << QByteArray("otherhost") << false << QString() << 0;
    QTest::newRow("empty") << QByteArray() << false << QString() << 0;
    QTest::newRow(":x") << QByteArray(":x") << false << QString() << 0;
    // Too big for the quint16 result; cut to 16 bits it would pass as display 4464.
    QTest::newRow(":70000") << QByteArray(":70000") << false << QString() << 0;
    QTest::newRow(":-1") << QByteArray(":-1") << false << QString() << 0;
    QTest::newRow("host:") << QByteArray("host:") << false << QString() << 0;
}

void TestProxyStart::display()
{
    QFETCH(QByteArray, value);
    QFETCH(bool, ok);
    QFETCH(QString, host);
    QFETCH(int, number);
    // The empty row stands for an unset variable.
    if (value.isEmpty())
        qunsetenv("DISPLAY");
    else
        qputenv("DISPLAY", value);
    // A number that no row expects, so a call that reports success without setting it is caught.
    quint16 display = 77;
    QString gotHost, screen;
    QCOMPARE(getDisplay(display, gotHost, screen), ok);
    if (ok) {
        QCOMPARE(gotHost, host);
        QCOMPARE(int(display), number);
    }
}

void TestProxyStart::xauthDouble_data()
{
    QTest::addColumn<QByteArray>("mode");
    QTest::addColumn<QByteArray>("cookie");

    // The same filler that xauthDouble() puts into its buffer. A row expecting it says that the
    // call fails and leaves the buffer alone.
    const QByteArray unchanged(16, 'u');
    QTest::newRow("one line") << QByteArray("plain")
                              << QByteArray::fromHex("fedcba9876543210fedcba9876543210");
    QTest::newRow("xdm line first")
        << QByteArray("xdm-first") << QByteArray::fromHex("0123456789abcdef0123456789abcdef");
    QTest::newRow("failure") << QByteArray("fail") << unchanged;
    QTest::newRow("empty output") << QByteArray("empty") << unchanged;
    QTest::newRow("short cookie") << QByteArray("short") << unchanged;
    QTest::newRow("bad hex") << QByteArray("bad-hex") << unchanged;
}

void TestProxyStart::xauthDouble()
{
    QFETCH(QByteArray, mode);
    QFETCH(QByteArray, cookie);
    QTemporaryDir dir;
    // Put in front, so that the double is found before any real xauth while the other programs
    // stay reachable.
    qputenv("PATH", qgetenv("XAUTH_DOUBLE_DIR") + ':' + m_savedPath);
    qputenv("XAUTH_DOUBLE_MODE", mode);
    const QString log = dir.filePath(QStringLiteral("args"));
    qputenv("XAUTH_DOUBLE_LOG", QFile::encodeName(log));
    QByteArray got(16, 'u');
    // The expected return value follows from the cookie: any cookie other than the filler means
    // success.
    QCOMPARE(getXauthCookie(QStringLiteral("box:3"), got), cookie != QByteArray(16, 'u'));
    QCOMPARE(got, cookie);
    QFile args(log);
    QVERIFY(args.open(QIODevice::ReadOnly));
    // The double logs its arguments; a single line shows one call, with the display name passed on
    // unchanged.
    QCOMPARE(args.readAll(), QByteArray("list box:3\n"));
    qunsetenv("XAUTH_DOUBLE_LOG");
}

void TestProxyStart::xauthReal()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("authority"));
    QProcess xauth;
    // With -f the entry goes into the temporary file, and the user's own authority file is not
    // touched.
    xauth.start(QStringLiteral("xauth"),
        { QStringLiteral("-f"), file, QStringLiteral("add"), QStringLiteral("localhost:7"),
            QStringLiteral("MIT-MAGIC-COOKIE-1"),
            QStringLiteral("00112233445566778899aabbccddeeff") });
    if (!xauth.waitForStarted(10000))
        QSKIP("xauth is not installed");
    QVERIFY(xauth.waitForFinished(10000));
    QCOMPARE(xauth.exitCode(), 0);

    const QByteArray saved = qgetenv("XAUTHORITY");
    qputenv("XAUTHORITY", QFile::encodeName(file));
    QByteArray cookie(16, '\0');
    const bool found = getXauthCookie(QStringLiteral("localhost:7"), cookie);
    QByteArray other(16, '\0');
    // Display 8 has no entry, so the lookup has to fail and leave the zeroed buffer as it is.
    const bool foundOther = getXauthCookie(QStringLiteral("localhost:8"), other);
    // Put back before the checks, because a failing QVERIFY returns from the function at once.
    qputenv("XAUTHORITY", saved);
    QVERIFY(found);
    QCOMPARE(cookie, QByteArray::fromHex("00112233445566778899aabbccddeeff"));
    QVERIFY(!foundOther);
    QCOMPARE(other, QByteArray(16, '\0'));
}

// A main without a GUI: sockets and timers need just the core event loop, and the tests change
// DISPLAY freely.
QTEST_GUILESS_MAIN(TestProxyStart)
#include "tst_proxystart.moc"
