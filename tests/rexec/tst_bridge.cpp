/*
 * Exercises the pieces that carry bytes between a socket and the standard streams: sending
 * everything before the end of input, reading until a close or a reset, writing to a broken or
 * full pipe, and decoding text that is cut between blocks. The socket tests connect a client over
 * loopback, duplicate its descriptor for the class under test and then drop the client, so that
 * the duplicate alone holds that end of the connection.
 */
#include "descriptordevice.h"
#include "iosink.h"
#include "socketcloser.h"
#include "socketsource.h"
#include "socketwriter.h"
#include "stdinreadthread.h"

#include <QBuffer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>
#include <thread>

#include <csignal>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Halvern;

// The bridge pieces on real sockets and a real pipe in place of standard input.
class TestBridge : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A write to a pipe or socket whose reader is gone raises SIGPIPE, which would end the test
    // program. With the signal ignored the write fails with EPIPE, the value
    // sinkReportsFailedOutput() expects.
    void initTestCase() { std::signal(SIGPIPE, SIG_IGN); }
    void closerSendsEverythingFirst();
    void sourceReportsOnlyFailures_data();
    void sourceReportsOnlyFailures();
    void sinkReportsFailedOutput();
    void sinkWaitsForFullPipe();
    void sinkWrites_data();
    void sinkWrites();
    void readerDecodesAcrossBlocks_data();
    void readerDecodesAcrossBlocks();
};

void TestBridge::closerSendsEverythingFirst()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.serverPort());
    QVERIFY(client.waitForConnected(10000));
    QVERIFY(server.waitForNewConnection(10000));
    // Declared after the server, so it is destroyed before the server that is its parent; the
    // other way round it would be deleted twice.
    std::unique_ptr<QTcpSocket> peer(server.nextPendingConnection());

    // The duplicate refers to the same connection, so abort() on the client closes one descriptor
    // and leaves the connection open.
    SocketWriter writer(::fcntl(int(client.socketDescriptor()), F_DUPFD_CLOEXEC, 0));
    client.abort(); // only the writer's descriptor is left
    // Far more than the kernel takes at once: most of it still waits in the
    // writer's own queue when the end of input comes.
    const QByteArray data(16 << 20, 'x');
    // 16 << 20 is 16777216 bytes, accepted in full by one call. The check of bytesToWrite() proves
    // that the queue is in use when sendEOF() is called; an end of input that overtook it would
    // leave received shorter than data.
    QCOMPARE(writer.write(data), data.size());
    QVERIFY(writer.bytesToWrite() > 0);
    SocketCloser closer;
    closer.setSocket(&writer);
    closer.sendEOF();

    QByteArray received;
    QSignalSpy finished(peer.get(), &QTcpSocket::readChannelFinished);
    QVERIFY(QTest::qWaitFor(
        [&] {
            received += peer->readAll();
            return !finished.isEmpty();
        },
        30000));
    received += peer->readAll();
    QCOMPARE(received.size(), data.size());
}

void TestBridge::sourceReportsOnlyFailures_data()
{
    QTest::addColumn<bool>("reset");
    QTest::addColumn<QByteArray>("early");
    QTest::addColumn<QStringList>("errors");
    QTest::newRow("peer closes: silent") << false << QByteArray() << QStringList {};
    QTest::newRow("bytes read before come first")
        << false << QByteArray("reply:") << QStringList {};
    QTest::newRow("peer resets: reported")
        << true << QByteArray() << QStringList { "Connection reset by peer" };
}

// The source reads the descriptor itself: a reset is no longer an orderly close.
void TestBridge::sourceReportsOnlyFailures()
{
    QFETCH(bool, reset);
    QFETCH(QByteArray, early);
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.serverPort());
    QVERIFY(client.waitForConnected(10000));
    QVERIFY(server.waitForNewConnection(10000));
    std::unique_ptr<QTcpSocket> peer(server.nextPendingConnection());

    SocketSource source;
    QSignalSpy data(&source, &SocketSource::gotData);
    QSignalSpy errors(&source, &SocketSource::gotError);
    QSignalSpy finished(&source, &SocketSource::finished);
    source.start(::fcntl(int(client.socketDescriptor()), F_DUPFD_CLOEXEC, 0), early);
    client.abort(); // only the source's descriptor is left

    peer->write("bye");
    QVERIFY(peer->waitForBytesWritten(10000));
    // A reset can throw away bytes the receiver has not read yet, so it waits until bye has
    // arrived. In the row with early bytes these may satisfy the wait alone, but that row ends
    // with an orderly close, which still delivers bye.
    QTRY_VERIFY_WITH_TIMEOUT(!data.isEmpty(), 10000);
    if (reset) {
        // A close with a zero linger time sends a reset instead of the orderly end.
        const linger hard { 1, 0 };
        QCOMPARE(::setsockopt(
                     int(peer->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard),
            0);
    }
    peer->abort();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);

    QByteArray received;
    for (const QList<QVariant> &call : data)
        received += call.at(0).toByteArray();
    QCOMPARE(received, early + "bye");
    QStringList got;
    for (const QList<QVariant> &call : errors)
        got.append(call.at(0).toString());
    QTEST(got, "errors");
    QCOMPARE(source.failed(), reset);
}

// Standard output that fails ends the session: the sink says so once and then drops.
void TestBridge::sinkReportsFailedOutput()
{
    int ends[2];
    QCOMPARE(::pipe(ends), 0);
    ::close(ends[0]);
    DescriptorDevice device(ends[1]);
    IOSink sink;
    sink.setDevice(&device);
    QSignalSpy failed(&sink, &IOSink::writeFailed);
    // The read end is closed already, so the first write meets EPIPE. The second goes through the
    // text overload and must not report again, which keeps the count at 1.
    sink.writeData(QByteArray("lost"));
    sink.writeData(QStringLiteral("lost too"));
    ::close(ends[1]);
    QCOMPARE(failed.count(), 1);
    QCOMPARE(device.systemError(), EPIPE);
}

// A non-blocking pipe that is full is waited for: nothing is dropped.
void TestBridge::sinkWaitsForFullPipe()
{
    int ends[2];
    QCOMPARE(::pipe2(ends, O_NONBLOCK), 0);
    const QByteArray data(1 << 20, 'z');
    QByteArray received;
    // O_NONBLOCK was set on both ends, but each end has its own flags. Cleared on the read end, so
    // that read() waits for data, it stays set on the write end, where the sink has to cope with
    // it.
    std::thread drain([&] {
        ::fcntl(ends[0], F_SETFL, 0);
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(ends[0], buffer, sizeof buffer)) > 0)
            received.append(buffer, n);
    });
    {
        DescriptorDevice device(ends[1]);
        IOSink sink;
        sink.setDevice(&device);
        QSignalSpy failed(&sink, &IOSink::writeFailed);
        // 1 << 20 is 1048576 bytes, more than a Linux pipe holds by default, so the write meets a
        // full pipe unless the reader keeps pace.
        sink.writeData(data);
        QCOMPARE(failed.count(), 0);
    }
    ::close(ends[1]);
    // The write end must be closed before the join, as read() returns 0 only then and ends the
    // loop. The thread fills received without a lock, so it is looked at only after the join.
    drain.join();
    ::close(ends[0]);
    QCOMPARE(received.size(), data.size());
}

void TestBridge::sinkWrites_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QByteArray>("written");
    QTest::newRow("bytes unchanged")
        << QVariant(QByteArray("a\0\xff\n", 4)) << QByteArray("a\0\xff\n", 4);
    QTest::newRow("text in the local encoding, no line end added")
        << QVariant(QString::fromUtf8("caf\xc3\xa9\r\n")) << QByteArray("caf\xc3\xa9\r\n");
}

void TestBridge::sinkWrites()
{
    QFETCH(QVariant, value);
    QBuffer buffer;
    QVERIFY(buffer.open(QIODevice::WriteOnly));
    IOSink sink;
    if (value.typeId() == QMetaType::QByteArray)
        sink.writeData(value.toByteArray()); // dropped: no device yet
    else
        sink.writeData(value.toString());
    sink.setDevice(&buffer);
    if (value.typeId() == QMetaType::QByteArray)
        sink.writeData(value.toByteArray());
    else
        sink.writeData(value.toString());
    QTEST(buffer.data(), "written");
}

void TestBridge::readerDecodesAcrossBlocks_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<QString>("firstText");
    QTest::addColumn<QString>("secondText");

    // The first byte of a two-byte character ends one block, its second byte begins the
    // next.
    QTest::newRow("character cut") << QByteArray("caf\xc3") << QByteArray("\xa9!")
                                   << QStringLiteral("caf") << QString::fromUtf8("\xc3\xa9!");
    // A broken sequence cut at the end of a block: what follows it is still text.
    QTest::newRow("broken sequence cut") << QByteArray("\xc2") << QByteArray("$")
                                         << QString() << QStringLiteral("\uFFFD$");
}

void TestBridge::readerDecodesAcrossBlocks()
{
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    int ends[2];
    QCOMPARE(::pipe(ends), 0);
    // The reader works on standard input, so the pipe takes its place and a copy keeps the real
    // one for the end of the test.
    const int savedStdin = ::dup(STDIN_FILENO);
    QVERIFY(::dup2(ends[0], STDIN_FILENO) == STDIN_FILENO);
    ::close(ends[0]);

    StdinReadThread reader;
    QSignalSpy bytes(&reader, qOverload<const QByteArray &>(&StdinReadThread::gotData));
    QSignalSpy texts(&reader, qOverload<const QString &>(&StdinReadThread::gotData));
    QSignalSpy finished(&reader, &QThread::finished);
    reader.start();

    QCOMPARE(::write(ends[1], first.constData(), first.size()), first.size());
    // The second block is written only after the first was reported. Otherwise one read could
    // return both and no character would be cut.
    QTRY_COMPARE_WITH_TIMEOUT(bytes.count(), 1, 10000);
    QCOMPARE(::write(ends[1], second.constData(), second.size()), second.size());
    QTRY_COMPARE_WITH_TIMEOUT(bytes.count(), 2, 10000);
    ::close(ends[1]);
    // The signal may have come while the events above ran, and wait() would then wait in vain for
    // another. reader.wait() makes sure the thread has ended before the real standard input is put
    // back.
    QVERIFY(finished.count() == 1 || finished.wait(10000));
    QVERIFY(reader.wait(10000));

    ::dup2(savedStdin, STDIN_FILENO);
    ::close(savedStdin);
    QCOMPARE(bytes.at(0).at(0).toByteArray(), first);
    QCOMPARE(bytes.at(1).at(0).toByteArray(), second);
    // One text for each block, even an empty one: \xc2 alone gives an empty text, and the block
    // with $ gives the replacement character and $.
    QCOMPARE(texts.count(), 2);
    QTEST(texts.at(0).at(0).toString(), "firstText");
    QTEST(texts.at(1).at(0).toString(), "secondText");
}

QTEST_GUILESS_MAIN(TestBridge)
#include "tst_bridge.moc"
