#include "iosink.h"
#include "socketcloser.h"
#include "socketsource.h"
#include "stdinreadthread.h"

#include <QBuffer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>

#include <fcntl.h>
#include <unistd.h>

using namespace Halvern;

// The bridge pieces on real sockets and a real pipe in place of standard input.
class TestBridge : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void closerSendsEverythingFirst();
    void sourceReportsOnlyFailures_data();
    void sourceReportsOnlyFailures();
    void sinkWrites_data();
    void sinkWrites();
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
    std::unique_ptr<QTcpSocket> peer(server.nextPendingConnection());

    // Far more than the kernel takes at once: most of it still waits in the
    // socket's own buffer when the end of input comes.
    const QByteArray data(16 << 20, 'x');
    client.write(data);
    SocketCloser closer;
    closer.setSocket(&client);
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
    QTest::addColumn<bool>("peerCloses");
    QTest::addColumn<QStringList>("errors");
    QTest::newRow("peer closes: silent") << true << QStringList {};
    QTest::newRow("connection refused: reported") << false << QStringList { "Connection refused" };
}

void TestBridge::sourceReportsOnlyFailures()
{
    QFETCH(bool, peerCloses);
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    const quint16 port = server.serverPort();
    if (!peerCloses)
        server.close();

    QTcpSocket client;
    SocketSource source;
    source.setSocket(&client);
    QSignalSpy data(&source, &SocketSource::gotData);
    QSignalSpy errors(&source, &SocketSource::gotError);
    QSignalSpy failed(&client, &QTcpSocket::errorOccurred);
    client.connectToHost(QHostAddress::LocalHost, port);
    if (peerCloses) {
        QVERIFY(server.waitForNewConnection(10000));
        std::unique_ptr<QTcpSocket> peer(server.nextPendingConnection());
        peer->write("bye");
        peer->disconnectFromHost();
        QTRY_VERIFY_WITH_TIMEOUT(!failed.isEmpty(), 10000);
        QCOMPARE(data.count(), 1);
        QCOMPARE(data.at(0).at(0).toByteArray(), QByteArray("bye"));
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(!failed.isEmpty(), 10000);
    }
    QStringList got;
    for (const QList<QVariant> &call : errors)
        got.append(call.at(0).toString());
    QTEST(got, "errors");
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

void TestBridge::readerDecodesAcrossBlocks()
{
    int ends[2];
    QCOMPARE(::pipe(ends), 0);
    const int savedStdin = ::dup(STDIN_FILENO);
    QVERIFY(::dup2(ends[0], STDIN_FILENO) == STDIN_FILENO);
    ::close(ends[0]);

    StdinReadThread reader;
    QSignalSpy bytes(&reader, qOverload<const QByteArray &>(&StdinReadThread::gotData));
    QSignalSpy texts(&reader, qOverload<const QString &>(&StdinReadThread::gotData));
    QSignalSpy finished(&reader, &QThread::finished);
    reader.start();

    // The first byte of a two-byte character ends one block, its second byte
    // begins the next.
    QCOMPARE(::write(ends[1], "caf\xc3", 4), 4);
    QTRY_COMPARE_WITH_TIMEOUT(bytes.count(), 1, 10000);
    QCOMPARE(::write(ends[1], "\xa9!", 2), 2);
    QTRY_COMPARE_WITH_TIMEOUT(bytes.count(), 2, 10000);
    ::close(ends[1]);
    QVERIFY(finished.count() == 1 || finished.wait(10000));
    QVERIFY(reader.wait(10000));

    ::dup2(savedStdin, STDIN_FILENO);
    ::close(savedStdin);
    QCOMPARE(bytes.at(0).at(0).toByteArray(), QByteArray("caf\xc3"));
    QCOMPARE(bytes.at(1).at(0).toByteArray(), QByteArray("\xa9!"));
    QCOMPARE(texts.count(), 2);
    QCOMPARE(texts.at(0).at(0).toString(), QStringLiteral("caf"));
    QCOMPARE(texts.at(1).at(0).toString(), QString::fromUtf8("\xc3\xa9!"));
}

QTEST_GUILESS_MAIN(TestBridge)
#include "tst_bridge.moc"
