/*
 * Drives a telnet client against a server socket on loopback and compares, byte by byte, what it
 * sends, and the text and signals it gives out. init() builds a fresh server and client, and
 * connectClient() joins them and takes the initial offers off the stream, so that a test starts
 * with an empty one. A marker command that the client refuses can be sent last: its answer shows
 * that everything before it was handled, so even silence can be checked. The encoder is also
 * tested alone, without a connection.
 */
#include "nvtencoder.h"
#include "qttelnet.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>

#include <sys/socket.h>

using Bytes = QList<QByteArray>;

namespace
{

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out += char(v);
    return out;
}

// Eighteen bytes, six commands of three. They are compared in this order, so an offer added or
// moved in the client has to be entered here too.
const QByteArray s_initialOffers
    = bytes({ 255, 251, 37, 255, 253, 3, 255, 251, 34, 255, 253, 5, 255, 251, 35, 255, 251, 39 });
// WILL of an option nobody accepts: its DONT tells that everything before it was handled.
const QByteArray s_marker = bytes({ 255, 251, 99 });
const QByteArray s_markerAnswer = bytes({ 255, 254, 99 });

} // namespace

// The client against a peer on loopback that the test scripts byte by byte.
class TestQtTelnet : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void initialOffers();
    void negotiation_data();
    void negotiation();
    void received_data();
    void received();
    void encoder_data();
    void encoder();
    void sendDataTranslates();
    void inputBeforeConnectIsKept_data();
    void inputBeforeConnectIsKept();
    void endOfFileSettlesCarriageReturn();
    void interruptSendsSynch();
    void windowSizeEscapesIac();
    void wontLogoutCloses();
    void loginByPattern();
    void refusedConnection();

private:
    void connectClient();
    QByteArray peerRead(qsizetype count);
    // Sends each segment only after the client has received the one before.
    void sendSegments(const Bytes &segments);

    std::unique_ptr<QTcpServer> m_server;
    std::unique_ptr<QtTelnet> m_telnet;
    // A child object of the server, so it is deleted together with m_server and must not be
    // deleted here.
    QTcpSocket *m_peer = nullptr;
    QByteArray m_fromClient;
};

void TestQtTelnet::init()
{
    m_server = std::make_unique<QTcpServer>();
    QVERIFY(m_server->listen(QHostAddress::LocalHost));
    m_telnet = std::make_unique<QtTelnet>();
    m_fromClient.clear();
    m_peer = nullptr;
}

void TestQtTelnet::cleanup()
{
    m_telnet.reset();
    m_server.reset();
}

void TestQtTelnet::connectClient()
{
    m_telnet->connectToHost(QStringLiteral("127.0.0.1"), m_server->serverPort());
    QVERIFY(m_server->waitForNewConnection(10000));
    m_peer = m_server->nextPendingConnection();
    QTRY_VERIFY_WITH_TIMEOUT(m_telnet->isConnected(), 10000);
    QCOMPARE(peerRead(s_initialOffers.size()), s_initialOffers);
}

QByteArray TestQtTelnet::peerRead(qsizetype count)
{
    // A short read leaves what did arrive for the comparison to show.
    (void)QTest::qWaitFor(
        [&] { return (m_fromClient += m_peer->readAll()).size() >= count; }, 10000);
    const QByteArray head = m_fromClient.left(count);
    m_fromClient.remove(0, count);
    return head;
}

void TestQtTelnet::sendSegments(const Bytes &segments)
{
    for (const QByteArray &segment : segments) {
        // The spy watches the client's socket and exists before the write. Without the wait, TCP
        // could join two segments into one read, and the rows for cut commands would no longer cut
        // anything.
        QSignalSpy arrived(m_telnet->socket(), &QTcpSocket::readyRead);
        m_peer->write(segment);
        m_peer->flush();
        QVERIFY(arrived.wait(10000));
    }
}

void TestQtTelnet::initialOffers()
{
    connectClient();
    m_peer->write(s_marker);
    QCOMPARE(peerRead(3), s_markerAnswer);
}

void TestQtTelnet::negotiation_data()
{
    QTest::addColumn<QByteArray>("fromPeer");
    QTest::addColumn<QByteArray>("answer");

    QTest::newRow("DO SUPPRESS-GO-AHEAD is accepted")
        << bytes({ 255, 253, 3 }) << bytes({ 255, 251, 3 });
    // An answer to a confirmation could start an endless exchange of confirmations, so the row
    // expects silence.
    QTest::newRow("WILL SUPPRESS-GO-AHEAD confirms our DO, no answer")
        << bytes({ 255, 251, 3 }) << QByteArray();
    QTest::newRow("WILL ECHO is refused") << bytes({ 255, 251, 1 }) << bytes({ 255, 254, 1 });
    QTest::newRow("DO NAWS without a size is refused")
        << bytes({ 255, 253, 31 }) << bytes({ 255, 252, 31 });
    QTest::newRow("second DO for an enabled option is ignored")
        << bytes({ 255, 253, 24, 255, 253, 24 }) << bytes({ 255, 251, 24 });
    QTest::newRow("DONT for an option never enabled is ignored")
        << bytes({ 255, 254, 0 }) << QByteArray();
    QTest::newRow("DO then DONT") << bytes({ 255, 253, 24, 255, 254, 24 })
                                  << bytes({ 255, 251, 24, 255, 252, 24 });
    QTest::newRow("DO of an unknown option is refused")
        << bytes({ 255, 253, 200 }) << bytes({ 255, 252, 200 });
    QTest::newRow("terminal type") << bytes({ 255, 250, 24, 1, 255, 240 })
                                   << bytes({ 255, 250, 24, 0 }) + "UNKNOWN" + bytes({ 255, 240 });
    QTest::newRow("terminal type IS is not answered")
        << bytes({ 255, 250, 24, 0, 'x', 255, 240 }) << QByteArray();
    QTest::newRow("display location, none set")
        << bytes({ 255, 250, 35, 1, 255, 240 }) << bytes({ 255, 250, 35, 0, 255, 240 });
    QTest::newRow("new environment") << bytes({ 255, 250, 39, 1, 255, 240 })
                                     << bytes({ 255, 250, 39, 0, 255, 240, 255, 250, 39, 2, 0 })
            + "DISPLAY" + bytes({ 1, 255, 240 });
    QTest::newRow("authentication, any type list") << bytes(
        { 255, 250, 37, 1, 5, 2, 6, 0, 255, 240 }) << bytes({ 255, 250, 37, 0, 0, 0, 255, 240 });
    QTest::newRow("window size data are ignored")
        << bytes({ 255, 250, 31, 0, 80, 0, 24, 255, 240 }) << QByteArray();
    // Of 255, 255, 255, 240 the first two are one data byte and the last two end the
    // sub-negotiation. Paired in another way, the end would be missed.
    QTest::newRow("escaped 255 inside sub-negotiation data")
        << bytes({ 255, 250, 24, 1, 255, 255, 255, 240 })
        << bytes({ 255, 250, 24, 0 }) + "UNKNOWN" + bytes({ 255, 240 });
}

void TestQtTelnet::negotiation()
{
    QFETCH(QByteArray, fromPeer);
    QFETCH(QByteArray, answer);
    connectClient();
    m_peer->write(fromPeer + s_marker);
    // The marker's answer has to follow the expected one directly. In a row without an answer the
    // next three bytes must be 255, 254, 99, and anything sent before them would shift the
    // comparison.
    const QByteArray expected = answer + s_markerAnswer;
    QCOMPARE(peerRead(expected.size()), expected);
}

void TestQtTelnet::received_data()
{
    // Each element of segments is sent as a piece of its own, and messages holds one text for each
    // signal, so the rows fix where the text is cut and not only what it says.
    QTest::addColumn<Bytes>("segments");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QByteArray>("answer");

    QTest::newRow("plain text") << Bytes { "hello\r\n" } << QStringList { "hello\r\n" }
                                << QByteArray();
    QTest::newRow("NUL is dropped")
        << Bytes { QByteArray("ab\0cd", 5) } << QStringList { "abcd" } << QByteArray();
    QTest::newRow("CR NUL is a bare CR")
        << Bytes { QByteArray("a\r\0b", 4) } << QStringList { "a\rb" } << QByteArray();
    QTest::newRow("NULs only") << Bytes { QByteArray(3, '\0') } << QStringList {} << QByteArray();
    QTest::newRow("command inside text ends the run")
        << Bytes { QByteArray("ab") + bytes({ 255, 253, 3 }) + "cd" } << QStringList { "ab", "cd" }
        << bytes({ 255, 251, 3 });
    QTest::newRow("two-byte commands are consumed")
        << Bytes { QByteArray("a") + bytes({ 255, 241 }) + "b" + bytes({ 255, 249 }) + "c"
               + bytes({ 255, 246 }) + "d" + bytes({ 255, 242 }) + "e" }
        << QStringList { "a", "b", "c", "d", "e" } << QByteArray();
    QTest::newRow("IAC IAC is the data byte 255")
        << Bytes { QByteArray("a") + bytes({ 255, 255 }) + "b" }
        << QStringList { "a", QString(QChar::ReplacementCharacter), "b" } << QByteArray();
    // The first segment ends with a lone 255. It must be kept until 253, 3 arrive, and ab is
    // reported without it.
    QTest::newRow("command split after IAC")
        << Bytes { QByteArray("ab") + bytes({ 255 }), bytes({ 253, 3 }) + "cd" }
        << QStringList { "ab", "cd" } << bytes({ 255, 251, 3 });
    QTest::newRow("command split before the option")
        << Bytes { bytes({ 255, 253 }), bytes({ 3 }) } << QStringList {} << bytes({ 255, 251, 3 });
    QTest::newRow("sub-negotiation split in two")
        << Bytes { bytes({ 255, 250, 24 }), bytes({ 1, 255, 240 }) + "x" } << QStringList { "x" }
        << bytes({ 255, 250, 24, 0 }) + "UNKNOWN" + bytes({ 255, 240 });
    QTest::newRow("sub-negotiation split inside IAC SE")
        << Bytes { bytes({ 255, 250, 24, 1, 255 }), bytes({ 240 }) } << QStringList {}
        << bytes({ 255, 250, 24, 0 }) + "UNKNOWN" + bytes({ 255, 240 });
    // Byte 242 has two meanings, and this row and the next tell them apart. After text it is data,
    // here not valid UTF-8; right after a complete command it is a data mark and vanishes. What
    // came last must be remembered across the segment border.
    QTest::newRow("byte 242 in text cut by a segment is text")
        << Bytes { "a", bytes({ 242 }) + "b" }
        << QStringList { "a", QString(QChar::ReplacementCharacter) + u'b' } << QByteArray();
    QTest::newRow("byte 242 after a command is a data mark")
        << Bytes { bytes({ 255, 253, 3 }), bytes({ 242 }) + "b" } << QStringList { "b" }
        << bytes({ 255, 251, 3 });
    // The byte \xc2 waits for a second one. $ does not fit, so the second message starts with the
    // replacement character and still holds $ and b.
    QTest::newRow("broken character cut by a segment loses nothing")
        << Bytes { "a\xc2", "$b" }
        << QStringList { "a", QString(QChar::ReplacementCharacter) + u'$' + u'b' } << QByteArray();
    QTest::newRow("character split across segments")
        << Bytes { "caf\xc3", "\xa9!" } << QStringList { "caf", QString::fromUtf8("\xc3\xa9!") }
        << QByteArray();
    // Three floods of 40000 bytes are far above the limit of 4096 named in the warning. The end is
    // still looked for, so ok gets through, but the dropped request gets no answer.
    const QByteArray flood(40000, 'z');
    QTest::newRow("endless sub-negotiation is skipped, not kept")
        << Bytes { bytes({ 255, 250, 24 }) + flood, flood, flood + bytes({ 255, 240 }) + "ok" }
        << QStringList { "ok" } << QByteArray();
    // The pairs must be followed even while skipping: 255, 255 is data, and the third 255 joins
    // with the 240 of the next segment to form the end.
    QTest::newRow("skipped sub-negotiation split inside IAC SE")
        << Bytes { bytes({ 255, 250, 24 }) + flood + bytes({ 255, 255, 255 }),
               bytes({ 240 }) + "ok" }
        << QStringList { "ok" } << QByteArray();
    QTest::newRow("unknown sub-negotiation is consumed")
        << Bytes { bytes({ 255, 250, 34, 1, 3, 255, 240 }) + "ok" } << QStringList { "ok" }
        << QByteArray();
}

void TestQtTelnet::received()
{
    QFETCH(Bytes, segments);
    QFETCH(QStringList, messages);
    QFETCH(QByteArray, answer);
    connectClient();
    QSignalSpy texts(m_telnet.get(), &QtTelnet::message);
    // ignoreMessage() also fails the test if the warning does not come. The rows are picked by
    // words in their names, so renaming one of them can lose its expected warning.
    if (QByteArray(QTest::currentDataTag()).contains("unknown sub"))
        QTest::ignoreMessage(QtWarningMsg, "QtTelnetPrivate::parseIAC: unknown suboption 34");
    if (QByteArray(QTest::currentDataTag()).contains("skipped")
        || QByteArray(QTest::currentDataTag()).contains("endless"))
        QTest::ignoreMessage(QtWarningMsg, "subnegotiation longer than 4096 bytes dropped");
    sendSegments(segments);
    m_peer->write(s_marker);
    const QByteArray expected = answer + s_markerAnswer;
    QCOMPARE(peerRead(expected.size()), expected);
    QStringList got;
    for (const QList<QVariant> &call : texts)
        got.append(call.at(0).toString());
    QCOMPARE(got, messages);
}

void TestQtTelnet::encoder_data()
{
    QTest::addColumn<Bytes>("blocks");
    QTest::addColumn<QByteArray>("wire");

    QTest::newRow("plain") << Bytes { "ab" } << QByteArray("ab");
    QTest::newRow("bare LF") << Bytes { "a\nb\n" } << QByteArray("a\r\nb\r\n");
    QTest::newRow("CR LF kept") << Bytes { "a\r\nb" } << QByteArray("a\r\nb");
    QTest::newRow("bare CR") << Bytes { "a\rb" } << QByteArray("a\r\0b", 4);
    QTest::newRow("255 doubled") << Bytes { bytes({ 'a', 255, 'b' }) }
                                 << bytes({ 'a', 255, 255, 'b' });
    // At the end of a block the CR is undecided: a LF next makes it a line end, while a byte such
    // as b makes it a bare CR that needs a NUL. The encoder has to remember it between calls.
    QTest::newRow("CR LF across blocks") << Bytes { "a\r", "\nb" } << QByteArray("a\r\nb");
    QTest::newRow("bare CR across blocks") << Bytes { "a\r", "b" } << QByteArray("a\r\0b", 4);
    QTest::newRow("CR at the end") << Bytes { "a\r" } << QByteArray("a\r\0", 3);
    QTest::newRow("CR CR LF") << Bytes { "\r\r\n" } << QByteArray("\r\0\r\n", 4);
    QTest::newRow("empty") << Bytes { "" } << QByteArray();
}

void TestQtTelnet::encoder()
{
    QFETCH(Bytes, blocks);
    NvtEncoder encoder;
    QByteArray wire;
    for (const QByteArray &block : blocks)
        wire += encoder.encode(block);
    // finish() settles a CR that nothing followed: a, CR becomes a, CR, NUL, three bytes.
    wire += encoder.finish();
    QTEST(wire, "wire");
}

void TestQtTelnet::sendDataTranslates()
{
    connectClient();
    m_telnet->sendData(QStringLiteral("ls\n"));
    m_telnet->sendData(QStringLiteral("a\rb"));
    m_telnet->sendData(QString::fromUtf8("\xc3\xa9"));
    // 4 + 4 + 2 bytes: ls with CR LF, then a, CR, NUL, b, then the two UTF-8 bytes unchanged. The
    // length is given because of the NUL inside.
    const QByteArray expected = QByteArray("ls\r\na\r\0b\xc3\xa9", 10);
    QCOMPARE(peerRead(expected.size()), expected);
}

void TestQtTelnet::inputBeforeConnectIsKept_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("wire");
    QTest::newRow("a line") << QStringLiteral("early\n") << QByteArray("early\r\n");
    // Qt's write buffer shares a block of 4 KiB or more instead of copying it.
    QTest::newRow("a 5 KB block") << QString(5000, QLatin1Char('y')) << QByteArray(5000, 'y');
}

void TestQtTelnet::inputBeforeConnectIsKept()
{
    QFETCH(QString, typed);
    QFETCH(QByteArray, wire);
    m_telnet->connectToHost(QStringLiteral("127.0.0.1"), m_server->serverPort());
    // Both calls come before the connection is known to be up. Text and end-of-file command have
    // to be kept in this order and go out behind the offers: 18 + 7 + 2 = 27 bytes in the first
    // row.
    m_telnet->sendData(typed);
    m_telnet->sendControl(QtTelnet::EndOfFile);
    QVERIFY(m_server->waitForNewConnection(10000));
    m_peer = m_server->nextPendingConnection();
    const QByteArray expected = s_initialOffers + wire + bytes({ 255, 236 });
    QCOMPARE(peerRead(expected.size()), expected);
}

void TestQtTelnet::endOfFileSettlesCarriageReturn()
{
    connectClient();
    m_telnet->sendData(QStringLiteral("x\r"));
    // The end-of-file command must not slip in before the open CR is settled: the NUL goes first,
    // then 255, 236.
    m_telnet->sendControl(QtTelnet::EndOfFile);
    const QByteArray expected = QByteArray("x\r\0", 3) + bytes({ 255, 236 });
    QCOMPARE(peerRead(expected.size()), expected);
}

void TestQtTelnet::interruptSendsSynch()
{
    connectClient();
    const int on = 1;
    // The urgent byte then arrives in line, after everything sent before it.
    QCOMPARE(
        ::setsockopt(int(m_peer->socketDescriptor()), SOL_SOCKET, SO_OOBINLINE, &on, sizeof on), 0);
    m_telnet->sendControl(QtTelnet::InterruptProcess);
    // 255, 244 is the interrupt and 255, 242 the data mark. An urgent byte kept out of line would
    // make this read come up short.
    const QByteArray expected = bytes({ 255, 244, 255, 242 });
    QCOMPARE(peerRead(expected.size()), expected);
}

void TestQtTelnet::windowSizeEscapesIac()
{
    QtTelnet unconnected;
    unconnected.setWindowSize(80, 24);
    QCOMPARE(unconnected.windowSize(), QSize(-1, -1)); // only shown once NAWS is on

    connectClient();
    m_peer->write(bytes({ 255, 253, 31 }));
    QCOMPARE(peerRead(3), bytes({ 255, 252, 31 }));
    // The first size turns the refused option into an offer; the second call finds the option on
    // and sends the size itself, though it has not changed.
    m_telnet->setWindowSize(80, 255);
    QCOMPARE(peerRead(3), bytes({ 255, 251, 31 }));
    QCOMPARE(m_telnet->windowSize(), QSize(80, 255));
    m_telnet->setWindowSize(80, 255);
    // Each number takes two bytes, high byte first: 80 is 0, 80 and 255 is 0, 255. That 255 is
    // doubled, or it would be read as the start of a command.
    const QByteArray expected = bytes({ 255, 250, 31, 0, 80, 0, 255, 255, 255, 240 });
    QCOMPARE(peerRead(expected.size()), expected);
}

void TestQtTelnet::wontLogoutCloses()
{
    connectClient();
    QSignalSpy out(m_telnet.get(), &QtTelnet::loggedOut);
    QSignalSpy closed(m_peer, &QTcpSocket::disconnected);
    m_peer->write(bytes({ 255, 252, 18 }));
    QVERIFY(out.wait(10000));
    QVERIFY(closed.count() == 1 || closed.wait(10000));
    QCOMPARE(out.count(), 1);
    QVERIFY(!m_telnet->isConnected());
}

void TestQtTelnet::loginByPattern()
{
    connectClient();
    QSignalSpy required(m_telnet.get(), &QtTelnet::loginRequired);
    m_telnet->login(QStringLiteral("bob"), QStringLiteral("pw"));
    // DONT AUTHENTICATION: the peer does without it, so the prompts are watched.
    m_peer->write(bytes({ 255, 254, 37 }));
    m_peer->write("login: ");
    QCOMPARE(peerRead(5), QByteArray("bob\r\n"));
    m_peer->write("Password: ");
    QCOMPARE(peerRead(4), QByteArray("pw\r\n"));
    // Two prompts were answered, yet loginRequired was emitted only once.
    QCOMPARE(required.count(), 1);
}

void TestQtTelnet::refusedConnection()
{
    // The port is read first, because a closed server reports 0. Nothing listens on it after
    // close(), so the loopback connection is refused.
    const quint16 port = m_server->serverPort();
    m_server->close();
    QSignalSpy errors(m_telnet.get(), &QtTelnet::connectionError);
    m_telnet->connectToHost(QStringLiteral("127.0.0.1"), port);
    QVERIFY(errors.wait(10000));
    QCOMPARE(errors.at(0).at(0).value<QAbstractSocket::SocketError>(),
        QAbstractSocket::ConnectionRefusedError);
    QVERIFY(!m_telnet->hasConnected());
}

QTEST_GUILESS_MAIN(TestQtTelnet)
#include "tst_qttelnet.moc"
