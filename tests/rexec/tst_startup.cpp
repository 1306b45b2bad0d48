#include "arguments.h"

#include "tests/support/otheruser.h"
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
#include <signal.h>
#include <sys/socket.h>
#include <sys/mount.h>
#include <sys/stat.h>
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
    void linkLocalScope_data();
    void linkLocalScope();
    void argumentBytesUnchanged();
    void failedOutput_data();
    void failedOutput();
    void noCoreDump();

private:
    // Starts the peer on the port with its steps; it records into the returned path.
    QString startPeer(QProcess &peer, quint16 port, const QStringList &steps);
    // The same on a port given as the peer takes it ("6:514" listens on IPv6).
    QString startPeer(QProcess &peer, const QString &port, const QStringList &steps);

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
    return startPeer(peer, QString::number(port), steps);
}

QString TestStartup::startPeer(QProcess &peer, const QString &port, const QStringList &steps)
{
    const QString record = m_dir->filePath(QStringLiteral("peer-%1").arg(++m_peers));
    peer.start(peerProgram(), QStringList { port, record } + steps);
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

    const QByteArray local = Halvern::localUserName();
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
    // Qt's write buffer shares blocks of 4 KiB or more: the wipe after sending must not
    // reach the bytes still to go.
    const QByteArray longWord(5000, 'x');
    QTest::newRow("rsh command over 4 KiB")
        << QStringList { "rsh", "127.0.0.1", "echo", QString::fromLatin1(longWord) } << 514
        << fields({ "", local.left(15), local.left(15), "echo " + longWord });
    QTest::newRow("rexec command over 4 KiB")
        << QStringList { "rexec", "-l", "u", "-pw", "p", "127.0.0.1", "echo",
               QString::fromLatin1(longWord) }
        << 512 << fields({ "", "u", "p", "echo " + longWord });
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
    // The peer reads the start-up first: closing on unread bytes would be a reset.
    QTest::newRow("rlogin, closed before any byte")
        << rlogin << 513 << QStringList { "nuls=4", "close" } << QByteArray()
        << QByteArray("The remote host closed the connection\n") << 1;
    QTest::newRow("output with the reply byte")
        << rsh << 514 << QStringList { "nuls=4", "send=006f7574707574", "close" }
        << QByteArray("output") << QByteArray() << 0;
    QTest::newRow("rlogin does not judge its reply byte")
        << rlogin << 513 << QStringList { "nuls=4", "send=01", "send=68656c6c6f", "close" }
        << QByteArray("hello") << QByteArray() << 0;
    // A failed session must not look like success: the output is kept, the reset named.
    QTest::newRow("reset after output")
        << rsh << 514 << QStringList { "nuls=4", "send=00ff00ff", "reset" }
        << QByteArray("\xff\0\xff", 3) << QByteArray("Connection reset by peer\n") << 1;
    QTest::newRow("refusal text cut at 4 KiB")
        << rsh << 514
        << QStringList { "nuls=4", "send=01", "send=" + QByteArray(5000, 'A').toHex(), "hold" }
        << QByteArray() << QByteArray(4096, 'A') + '\n' << 1;
    QTest::newRow("refusal that never ends is cut in time")
        << rexec << 512 << QStringList { "nuls=4", "send=01736c6f77", "hold" } << QByteArray()
        << QByteArray("slow\n") << 1;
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

void TestStartup::linkLocalScope_data()
{
    QTest::addColumn<QString>("address");
    QTest::newRow("interface by name") << QStringLiteral("fe80::99%lo");
    // The scope's "%1" must not be taken for a placeholder of the progress line.
    QTest::newRow("interface by number") << QStringLiteral("fe80::99%1");
}

// A link-local address reaches the interface its scope names.
void TestStartup::linkLocalScope()
{
    QFETCH(QString, address);
    QProcess ip;
    ip.start(QStringLiteral("ip"),
        { "-6", "addr", "replace", "fe80::99/64", "dev", "lo", "nodad" });
    if (!ip.waitForFinished(10000) || ip.exitCode() != 0)
        QSKIP("no link-local IPv6 address on the loopback interface here");
    QProcess peer;
    QVERIFY(!startPeer(peer, QStringLiteral("6:514"), { "nuls=4", "send=006f6b", "close" })
                 .isEmpty());
    const RexecRun run = runRexec({ "rsh", "-v", address, "id" });
    QVERIFY(run.finished);
    QVERIFY(peer.waitForFinished(10000));
    const QStringList lines = QString::fromLocal8Bit(run.err).split(QLatin1Char('\n'));
    QCOMPARE(lines.value(1), QStringLiteral("Connecting to address %1 port 514").arg(address));
    QCOMPARE(run.out, QByteArray("ok"));
    QCOMPARE(run.exitCode, 0);
}

// Bytes that are not UTF-8 reach the peer as given (here through the shell, which
// passes them on untouched; QProcess would encode its arguments).
void TestStartup::argumentBytesUnchanged()
{
    QProcess peer;
    const QString record = startPeer(peer, 512, { "nuls=4", "send=00", "close" });
    QVERIFY(!record.isEmpty());
    QProcess rexec;
    rexec.start(QStringLiteral("/bin/sh"),
        { "-c",
            "exec \"$0\" rexec -l \"$(printf 'm\\374ller')\" -pw \"$(printf 's\\351')\" "
            "127.0.0.1 cat \"$(printf 'caf\\351.txt')\" </dev/null",
            rexecProgram() });
    QVERIFY(rexec.waitForFinished(30000));
    QVERIFY(peer.waitForFinished(10000));
    QCOMPARE(readFile(record), QByteArray("\0m\xfcller\0s\xe9\0cat caf\xe9.txt\0", 24));
    QCOMPARE(rexec.exitCode(), 0);
}

void TestStartup::failedOutput_data()
{
    QTest::addColumn<QString>("shell");
    QTest::addColumn<QByteArray>("err");
    // A pipe into head: quiet, but not success.
    QTest::newRow("reader went away")
        << QStringLiteral("\"$0\" rsh 127.0.0.1 flood 2>\"$1\" | head -c 10 >/dev/null; "
                          "exit ${PIPESTATUS[0]}")
        << QByteArray();
    QTest::newRow("disk full")
        << QStringLiteral("\"$0\" rsh 127.0.0.1 flood >/dev/full 2>\"$1\"")
        << QByteArray("No space left on device\n");
}

// Output that cannot be written ends the session with 1 instead of being dropped.
void TestStartup::failedOutput()
{
    QFETCH(QString, shell);
    QProcess peer;
    QVERIFY(!startPeer(peer, 514, { "nuls=4", "send=00", "flood=100000000", "hold" }).isEmpty());
    const QString errors = m_dir->filePath(QStringLiteral("errors-%1").arg(m_peers));
    QProcess rexec;
    rexec.setStandardInputFile(QProcess::nullDevice());
    rexec.start(QStringLiteral("/bin/bash"), { "-c", shell, rexecProgram(), errors });
    QVERIFY(rexec.waitForFinished(30000));
    QVERIFY(peer.waitForFinished(10000));
    QCOMPARE(rexec.exitCode(), 1);
    QTEST(readFile(errors), "err");
}

// The program holds a password: it must not end up in a core file, and a process
// that cannot dump is also closed to ptrace and /proc readers of the same user.
void TestStartup::noCoreDump()
{
    QString why;
    if (!TestSupport::canRunAsUser(QStringLiteral("nobody"), &why))
        QSKIP(qPrintable(why));
    QProcess peer;
    const QString record = startPeer(peer, 512, { "nuls=4", "hold" });
    QVERIFY(!record.isEmpty());
    QProcess rexec;
    rexec.start(QStringLiteral("runuser"),
        { "-u", "nobody", "--", rexecProgram(), "rexec", "-pw", "pw", "127.0.0.1", "id" });
    QVERIFY(rexec.waitForStarted(10000));
    const auto rexecPid = [&]() -> QString {
        QProcess pgrep;
        pgrep.start(QStringLiteral("pgrep"),
            { "-u", "nobody", "-x", "-P", QString::number(rexec.processId()), "rexec" });
        pgrep.waitForFinished(10000);
        return QString::fromLatin1(pgrep.readAllStandardOutput()).trimmed();
    };
    QString pid;
    QVERIFY(QTest::qWaitFor([&] { return !(pid = rexecPid()).isEmpty(); }, 10000));
    // Once the peer has the start-up bytes the program is well past its start.
    QVERIFY(QTest::qWaitFor([&] { return readFile(record).count('\0') >= 4; }, 10000));
    struct stat status {};
    QCOMPARE(::stat(qPrintable(QStringLiteral("/proc/%1/environ").arg(pid)), &status), 0);
    // The program itself: runuser would leave it behind, and the peer waiting for it.
    ::kill(pid.toInt(), SIGKILL);
    rexec.waitForFinished(10000);
    peer.waitForFinished(10000);
    QCOMPARE(int(status.st_uid), 0); // not nobody's: the process is not dumpable
}

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
