#include "arguments.h"

#include "rexecprocess.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/mount.h>
#include <unistd.h>

// The start-up exchanges against a scripted peer (tests/doubles/rexecpeer) on the
// protocols' own ports, in a network namespace of the test's own: what the client
// sends byte for byte, and the answers real servers won't give on demand.
class TestStartup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void handshakeBytes_data();
    void handshakeBytes();
    void peerAnswers_data();
    void peerAnswers();
    void passwordLeavesCommandLine();
    void allReservedPortsTaken();
    void triesEachAddress();

private:
    // Starts the peer on the port with its steps; it records into the returned path.
    QString startPeer(QProcess &peer, quint16 port, const QStringList &steps);

    std::unique_ptr<QTemporaryDir> m_dir;
    int m_peers = 0;
};

namespace
{

QString peerProgram()
{
    return QStringLiteral(CORVANE_TEST_BIN_DIR "/rexecpeer");
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

} // namespace

void TestStartup::initTestCase()
{
    QString why;
    if (!enterPrivateNetwork(&why))
        QSKIP(qPrintable(why));
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

QString TestStartup::startPeer(QProcess &peer, quint16 port, const QStringList &steps)
{
    const QString record = m_dir->filePath(QStringLiteral("peer-%1").arg(++m_peers));
    peer.start(peerProgram(), QStringList { QString::number(port), record } + steps);
    if (!peer.waitForStarted(10000))
        return QString();
    while (!peer.canReadLine() && peer.waitForReadyRead(10000)) { }
    return peer.readLine() == "ready\n" ? record : QString();
}

void TestStartup::handshakeBytes_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("port");
    QTest::addColumn<QByteArray>("sent");

    const QByteArray local = Halvern::localUserName().toLocal8Bit();
    // Every field is followed by NUL; the first is the empty error-channel port.
    const auto fields = [](const QList<QByteArray> &values) {
        QByteArray wire;
        for (const QByteArray &value : values)
            wire += value + '\0';
        return wire;
    };
    QTest::newRow("rexec cuts user and password to 15 bytes") << QStringList { "rexec", "-l",
        "user-with-a-long-name", "-pw", "password-of-20-bytes", "127.0.0.1", "echo",
        "a  b" } << 512 << fields({ "", "user-with-a-lon", "password-of-20-", "echo a  b" });
    QTest::newRow("rsh cuts both users to 15 bytes")
        << QStringList { "rsh", "-l", "user-with-a-long-name", "127.0.0.1", "ls", "-l" } << 514
        << fields({ "", local.left(15), "user-with-a-lon", "ls -l" });
    QTest::newRow("rlogin sends both users whole")
        << QStringList { "rlogin", "-l", "user-with-a-long-name", "127.0.0.1" } << 513
        << fields({ "", local, "user-with-a-long-name", "vt100/9600" });
}

void TestStartup::handshakeBytes()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, port);
    QFETCH(QByteArray, sent);
    QProcess peer;
    const QString record = startPeer(peer, quint16(port), { "nuls=4", "send=00", "close" });
    QVERIFY(!record.isEmpty());
    const RexecRun run = runRexec(arguments);
    QVERIFY(run.finished);
    QVERIFY(peer.waitForFinished(10000));
    QCOMPARE(readFile(record), sent);
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.exitCode, 0);
}

void TestStartup::peerAnswers_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("port");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");
    QTest::addColumn<int>("exitCode");

    const QStringList rexec { "rexec", "-pw", "pw", "127.0.0.1", "id" };
    const QStringList rsh { "rsh", "127.0.0.1", "id" };
    const QStringList rlogin { "rlogin", "127.0.0.1" };
    QTest::newRow("rexec refusal with the server's text")
        << rexec << 512
        << QStringList { "nuls=4", "send=01", "send=4e6f2077617921", "send=0a", "close" }
        << QByteArray() << QByteArray("No way!\n") << 1;
    QTest::newRow("rsh refusal with the server's text")
        << rsh << 514
        << QStringList { "nuls=4", "send=024c6f67696e20696e636f72726563742e0d0a", "close" }
        << QByteArray() << QByteArray("Login incorrect.\n") << 1;
    QTest::newRow("rexec, closed before any byte")
        << rexec << 512 << QStringList { "nuls=4", "close" } << QByteArray()
        << QByteArray("The remote host closed the connection\n") << 1;
    QTest::newRow("rlogin, closed before any byte")
        << rlogin << 513 << QStringList { "close" } << QByteArray()
        << QByteArray("The remote host closed the connection\n") << 1;
    QTest::newRow("output with the reply byte")
        << rsh << 514 << QStringList { "nuls=4", "send=006f7574707574", "close" }
        << QByteArray("output") << QByteArray() << 0;
    QTest::newRow("rlogin does not judge its reply byte")
        << rlogin << 513 << QStringList { "nuls=4", "send=01", "send=68656c6c6f", "close" }
        << QByteArray("hello") << QByteArray() << 0;
    // A reset reads as the peer's close in Qt 6: the output is kept, nothing is reported.
    QTest::newRow("reset after output")
        << rsh << 514 << QStringList { "nuls=4", "send=00ff00ff", "reset" }
        << QByteArray("\xff\0\xff", 3) << QByteArray() << 0;
}

void TestStartup::peerAnswers()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, port);
    QFETCH(QStringList, steps);
    QProcess peer;
    QVERIFY(!startPeer(peer, quint16(port), steps).isEmpty());
    RexecOptions options;
    options.closeInput = false; // the peer alone ends these sessions
    const RexecRun run = runRexec(arguments, options);
    QVERIFY(run.finished);
    QVERIFY(peer.waitForFinished(10000));
    QTEST(run.out, "out");
    QTEST(run.err, "err");
    QTEST(run.exitCode, "exitCode");
}

void TestStartup::passwordLeavesCommandLine()
{
    QProcess peer;
    const QString record = startPeer(peer, 512, { "nuls=4", "hold" });
    QVERIFY(!record.isEmpty());
    QProcess rexec;
    rexec.start(rexecProgram(), { "rexec", "-pw", "TopSecret-Value", "127.0.0.1", "id" });
    QVERIFY(rexec.waitForStarted(10000));
    // Once the peer has the start-up bytes, the program is past its argument checks.
    QVERIFY(QTest::qWaitFor([&] { return readFile(record).count('\0') >= 4; }, 10000));
    const QByteArray commandLine
        = readFile(QStringLiteral("/proc/%1/cmdline").arg(rexec.processId()));
    QVERIFY2(commandLine.contains("127.0.0.1"), commandLine.constData());
    QVERIFY(!commandLine.contains("TopSecret"));
    QVERIFY(readFile(record).contains(QByteArray("TopSecret-Value\0", 16)));
    rexec.kill();
    QVERIFY(rexec.waitForFinished(10000));
    QVERIFY(peer.waitForFinished(10000));
}

// With every reserved port taken, rsh still connects, from a port the system chooses.
void TestStartup::allReservedPortsTaken()
{
    QProcess peer;
    QVERIFY(!startPeer(peer, 514, { "nuls=4", "send=00", "close" }).isEmpty());
    std::vector<int> taken;
    for (int port = 512; port <= 1023; ++port) {
        const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(quint16(port));
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        if (::bind(descriptor, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0)
            taken.push_back(descriptor);
        else
            ::close(descriptor); // the peer's own port
    }
    const RexecRun run = runRexec({ "rsh", "-v", "127.0.0.1", "id" });
    for (int descriptor : taken)
        ::close(descriptor);
    QVERIFY(run.finished);
    QVERIFY(peer.waitForFinished(10000));
    const QStringList lines = QString::fromLocal8Bit(run.err).split(QLatin1Char('\n'));
    const auto match
        = QRegularExpression(QStringLiteral("^Connected from address 127\\.0\\.0\\.1 port (\\d+)$"))
              .match(lines.value(2));
    QVERIFY2(match.hasMatch(), run.err.constData());
    QVERIFY(match.captured(1).toInt() > 1023);
    QCOMPARE(lines.size(), 4); // three progress lines and no message
    QCOMPARE(run.exitCode, 0);
}

// A name whose first address does not answer (IPv6 here: the peer listens on IPv4
// only) is reached through its next one.
void TestStartup::triesEachAddress()
{
    if (unshare(CLONE_NEWNS) != 0
        || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        QSKIP("no private mount namespace to replace /etc/hosts in");
    const QString hosts = m_dir->filePath(QStringLiteral("hosts"));
    QFile file(hosts);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("::1 dualhost\n127.0.0.1 dualhost\n");
    file.close();
    QCOMPARE(mount(qPrintable(hosts), "/etc/hosts", nullptr, MS_BIND, nullptr), 0);

    QProcess peer;
    QVERIFY(!startPeer(peer, 514, { "nuls=4", "send=006f6b", "close" }).isEmpty());
    const RexecRun run = runRexec({ "rsh", "-v", "dualhost", "id" });
    umount("/etc/hosts");
    QVERIFY(run.finished);
    QVERIFY(peer.waitForFinished(10000));
    const QStringList lines = QString::fromLocal8Bit(run.err).split(QLatin1Char('\n'));
    QCOMPARE(lines.mid(0, 4),
        QStringList({ "Using protocol rsh", "Looking up host dualhost",
            "Connecting to address ::1 port 514", "Connecting to address 127.0.0.1 port 514" }));
    QCOMPARE(run.out, QByteArray("ok"));
    QCOMPARE(run.exitCode, 0);
}

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
