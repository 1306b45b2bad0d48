/*
 * Starts the real Ferrow binary and plays its surroundings: the peer on TCP port 9000, the X
 * server on port 6007, and X clients on the sockets in /tmp/.X11-unix. Port and display numbers
 * are fixed, so the tests rely on the private network namespace that initTestCase asks for, and
 * each has to end its own process before the next one can use port 9000. In server mode Ferrow
 * connects out, so the listener must be up before the start; in client mode it first waits for a
 * local X client and only then listens for its peer. Results are read from standard error,
 * compared in full, and from the exit code.
 */
#include "tst_proxysandbox.h"

#include "tests/support/otheruser.h"
#include "tests/support/scopedmount.h"
#include "proxystart.h"
#include "qtproxy.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace ProxySandbox;

// The Ferrow program itself: its messages and exit codes, its local display socket, its
// hello towards a scripted peer, and the link errors that end it.
class TestProxyProgram : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void startFailures_data();
    void startFailures();
    void serverHello_data();
    void serverHello();
    void cookieHiddenFromProcessList();
    void linkEnds_data();
    void linkEnds();
    void staleSocketReplaced();
    void liveSocketKept();
    void otherUserRefused();
    void rejectingEndSendsItsHello();
    void socketFolder_data();
    void socketFolder();
    void notDumpable();
    void socketNamedOnlyOnceListening();
    void webProxyNotUsed_data();
    void webProxyNotUsed();

private:
    // The path is fixed at build time through the CORVANE_BIN_DIR macro, so the tests run the
    // program of this build and not one found in PATH.
    QString ferrow() const { return QStringLiteral(CORVANE_BIN_DIR "/Ferrow"); }
    QProcessEnvironment environment(const QByteArray &display = ":7") const;
    // A server-mode Ferrow that reached its peer (a scripted one on port 9000).
    bool startServerEnd(QProcess &process, QTcpServer &peerListener,
        std::unique_ptr<QTcpSocket> &peer, const QStringList &extra = {},
        const QProcessEnvironment &env = {});

    // Serves only to name a file that does not exist, for XAUTHORITY.
    QTemporaryDir m_dir;
};

void TestProxyProgram::initTestCase()
{
    // A skip in initTestCase skips the whole class. Without a namespace of its own, the fixed
    // ports could collide with programs running on the machine.
    if (!problem().isEmpty())
        QSKIP(qPrintable(QStringLiteral("needs a private network namespace: %1").arg(problem())));
    QVERIFY(QFile::exists(ferrow()));
}

QProcessEnvironment TestProxyProgram::environment(const QByteArray &display) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
    // No cookie to find: xauth stays quiet and the program goes on.
    env.insert(QStringLiteral("XAUTHORITY"), m_dir.filePath(QStringLiteral("none")));
    // A level inherited from the developer's shell would change the hello: with 2 it begins
    // "TESSEL 1 2" instead of "TESSEL 1 4". serverHello sets the variable again where it wants it.
    env.remove(QStringLiteral("FERROW_ANNOUNCE_LEVEL"));
    return env;
}

// Starts that must fail before any link exists. The part of the message before the colon names the
// stage that gave up, the part after it the reason.
void TestProxyProgram::startFailures_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("display");
    QTest::addColumn<QByteArray>("message");

    QTest::newRow("unknown mode") << QStringList { "--proxy" } << QByteArray(":7")
                                  << QByteArray(
                                         "Failed to get a mode: Unrecognized mode '--proxy'\n");
    QTest::newRow("compression level 10")
        << QStringList { "--server", "--compressionLevel", "10" } << QByteArray(":7")
        << QByteArray("Failed to parse server arguments: Invalid compression level\n");
    QTest::newRow("second port") << QStringList {
        "--server", "--port", "1", "--port", "2"
    } << QByteArray(":7") << QByteArray("Failed to parse server arguments: Already seen a port\n");
    QTest::newRow("port above 65535")
        << QStringList { "--server", "--port", "65536" } << QByteArray(":7")
        << QByteArray("Failed to parse server arguments: Invalid port\n");
    QTest::newRow("client listen above 65535")
        << QStringList { "--client", "--listen", "70000" } << QByteArray(":7")
        << QByteArray("Failed to parse client arguments: Invalid listen\n");
    QTest::newRow("client with a server option")
        << QStringList { "--client", "--host", "box" } << QByteArray(":7")
        << QByteArray("Failed to parse client arguments: Unrecognized argument '--host'\n");
    // The arguments are valid here; it is the DISPLAY variable that cannot be understood.
    QTest::newRow("display without colon") << QStringList { "--server" } << QByteArray("otherhost")
                                           << QByteArray("Failed to get the display\n");
    // No arguments means server mode with the default host and port, and nothing listens on 9000
    // during this test.
    QTest::newRow("no peer listening") << QStringList() << QByteArray(":7")
                                       << QByteArray("Failed to connect to 'localhost:9000':"
                                                     "Connection refused\n");
    // The top-level name "invalid" is reserved and never resolves, so the row does not depend on
    // the network.
    QTest::newRow("unknown peer host")
        << QStringList { "--server", "--host", "nosuchhost.invalid" } << QByteArray(":7")
        << QByteArray("Failed to connect to 'nosuchhost.invalid:9000':Host not found\n");
}

void TestProxyProgram::startFailures()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, display);
    QFETCH(QByteArray, message);
    const Result r = run(ferrow(), arguments, environment(display), 30000);
    QVERIFY(r.finished);
    // The whole of standard error is compared, so even one additional warning from the program or
    // from a tool it runs fails the row.
    QCOMPARE(r.err, message);
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(r.out, QByteArray());
}

// Listens, starts the program and hands over the accepted connection. On false the process may be
// running or may never have started, and peer stays unset; callers stop at once through QVERIFY.
// The peer has sent nothing when this returns, so the caller decides what the program reads first.
bool TestProxyProgram::startServerEnd(QProcess &process, QTcpServer &peerListener,
    std::unique_ptr<QTcpSocket> &peer, const QStringList &extra, const QProcessEnvironment &env)
{
    // Must come before the start: with nobody listening the program gives up with "Connection
    // refused" instead of trying again.
    if (!peerListener.listen(QHostAddress::LocalHost, 9000))
        return false;
    dieWithTest(process);
    // An empty environment stands for "use the usual one", which is what the default argument
    // gives.
    process.setProcessEnvironment(env.isEmpty() ? environment() : env);
    process.start(ferrow(), QStringList { QStringLiteral("--server") } + extra);
    if (!peerListener.waitForNewConnection(30000))
        return false;
    // The server owns the sockets it returns as their QObject parent. The parent is removed on the
    // next line so that the unique_ptr is the sole owner; otherwise the socket could be deleted
    // twice.
    peer.reset(peerListener.nextPendingConnection());
    peer->setParent(nullptr);
    // One link is all a test needs; closing the listener frees port 9000 and leaves the accepted
    // socket open.
    peerListener.close();
    return true;
}

// An empty announce leaves FERROW_ANNOUNCE_LEVEL unset. In the second row the option "--resize
// yes" travels as "--resize 1", the numeric form that the remote parser expects.
void TestProxyProgram::serverHello_data()
{
    QTest::addColumn<QByteArray>("announce");
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<QByteArray>("hello");
    QTest::newRow("defaults") << QByteArray() << QStringList()
                              << QByteArray("TESSEL 1 4 --imageCacheSize 33554432 "
                                            "--compressionLevel 5 --linkType 4 --resize 0 "
                                            "--keyboard pc105/us\n");
    QTest::newRow("settings, announcing 2")
        << QByteArray("2")
        << QStringList { "--compressionLevel", "9", "--resize", "yes", "--imageCacheSize", "0" }
        << QByteArray("TESSEL 1 2 --imageCacheSize 0 --compressionLevel 9 --linkType 4 "
                      "--resize 1 --keyboard pc105/us\n");
}

void TestProxyProgram::serverHello()
{
    QFETCH(QByteArray, announce);
    QFETCH(QStringList, extra);
    QFETCH(QByteArray, hello);
    QProcessEnvironment env = environment();
    if (!announce.isEmpty())
        env.insert(QStringLiteral("FERROW_ANNOUNCE_LEVEL"), QString::fromLatin1(announce));
    QProcess process;
    QTcpServer listener;
    std::unique_ptr<QTcpSocket> peer;
    QVERIFY(startServerEnd(process, listener, peer, extra, env));
    // The hello is read before anything is sent, so the program must speak without waiting for its
    // peer.
    QVERIFY(waitFor([&] { return peer->canReadLine(); }, 30000));
    QCOMPARE(peer->readLine(), hello);
    // A peer of another kind ends the start-up.
    peer->write("NX 1 2\n");
    QVERIFY(peer->waitForBytesWritten(5000));
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.readAllStandardError(),
        QByteArray("Failed to verify the remote version: The remote side is an "
                   "unsupported version\n"));
    QCOMPARE(process.exitCode(), 1);
}

// The kernel lets other users read a process's command line, so cookies given as options must be
// overwritten in the process's own memory soon after the start.
void TestProxyProgram::cookieHiddenFromProcessList()
{
    const QString cookie = QStringLiteral("00112233445566778899aabbccddeeff");
    QProcess process;
    QTcpServer listener;
    std::unique_ptr<QTcpSocket> peer;
    QVERIFY(startServerEnd(process, listener, peer,
        { QStringLiteral("--realCookie"), cookie, QStringLiteral("--fakeCookie"),
            QStringLiteral("ffeeddccbbaa99887766554433221100") }));
    // It now waits for our hello: its command line is as others see it.
    QVERIFY(waitFor([&] { return peer->canReadLine(); }, 30000));
    // The file holds the words separated by zero bytes, as they stand in the process's memory now
    // and not as they were at the start.
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(process.processId()));
    QVERIFY(cmdline.open(QIODevice::ReadOnly));
    const QByteArray seen = cmdline.readAll();
    QVERIFY2(!seen.contains(cookie.toLatin1()), seen.constData());
    // Half of the fake cookie is enough to search for: a scrub that stopped early or left the
    // beginning would still be caught.
    QVERIFY(!seen.contains("ffeeddccbbaa9988"));
    // The option name stays. This also shows that the command line was really read, since an empty
    // result would pass the two checks before it.
    QVERIFY(seen.contains("--realCookie"));
    // Closing without a hello ends the waiting program, with a message of its own that differs
    // from the one for a wrong hello.
    peer->disconnectFromHost();
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.readAllStandardError(),
        QByteArray("Failed to verify the remote version: Failed to get the remote hello\n"));
    QCOMPARE(process.exitCode(), 1);
}

// Each row gives the peer's hello, the bytes that follow it, and the way the program must end. The
// hello settles the link's level, and the level settles the longest frame accepted, so the limits
// in the messages show which level was really in use.
void TestProxyProgram::linkEnds_data()
{
    QTest::addColumn<QByteArray>("hello");
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<int>("exitCode");
    // A level-4 hello goes on with the digest of what level 4 is built from.
    const QByteArray ours = "TESSEL 1 4\n" + levelFourDigest();
    QByteArray otherBuild = ours;
    // Flips the lowest bit of the last byte: the digest keeps its length but no longer matches, as
    // if the peer came from another build.
    otherBuild.back() = char(otherBuild.back() ^ 1);
    const QByteArray level3 = "TESSEL 1 3\n", older = "TESSEL 1 2\n";
    // A link closed between two frames is the normal end: nothing on standard error and exit code
    // 0.
    QTest::newRow("peer closes") << ours << QByteArray() << QByteArray() << 0;
    // The longest request frame: the frame target, then 16 MiB requests at 12 bytes a byte
    // on the modelled link, 9 on the extended stream, 256 KiB ones at 64 on the original one,
    // and an allowance.
    QTest::newRow("overlong length prefix")
        << ours << QByteArray("\xff\xff\xff\xff\xff\xff")
        << QByteArray("Failed to read from the proxy: frame longer than 201605072 bytes\n") << 1;
    // At level 3 the factor is 9 instead of 12: 9 * 16777216 is 150994944, and the other 278492
    // bytes are the frame target and the allowance.
    QTest::newRow("overlong length prefix from a level-3 peer")
        << level3 << QByteArray("\xff\xff\xff\xff\xff\xff")
        << QByteArray("Failed to read from the proxy: frame longer than 151273436 bytes\n") << 1;
    // A digest that differs is not an error. The program says so, goes on at level 3, and so
    // applies the same limit as in the row above.
    QTest::newRow("another build's level 4: level 3")
        << otherBuild << QByteArray("\xff\xff\xff\xff\xff\xff")
        << QByteArray("The remote side speaks another build's level 4; the link speaks level 3\n"
                      "Failed to read from the proxy: frame longer than 151273436 bytes\n")
        << 1;
    // 20 << 20 is 20971520 bytes, over the level-2 limit of 17055488 but far below the 151273436
    // of level 3. The row fails if the larger limit is applied to an older peer.
    QTest::newRow("frame beyond what a level-2 peer can send")
        << older << QtProxy::lengthPrefix(20 << 20)
        << QByteArray("Failed to read from the proxy: frame longer than 17055488 bytes\n") << 1;
    // The literal is split because a hex escape takes in all hex digits that follow it: written in
    // one piece, "abc" would become part of the last escape.
    QTest::newRow("frame cut by close")
        << ours
        << QByteArray("\x82\x2c"
                      "abc")
        << QByteArray("Failed to read from the proxy: the link closed inside a frame\n") << 1;
}

void TestProxyProgram::linkEnds()
{
    QFETCH(QByteArray, hello);
    QFETCH(QByteArray, wire);
    QFETCH(QByteArray, message);
    QFETCH(int, exitCode);
    // A stand-in X server on display 7 takes the connection and says nothing.
    QTcpServer xserver;
    // X display n is reached over TCP on port 6000 + n, so display 7 of environment() means 6007.
    QVERIFY(xserver.listen(QHostAddress::LocalHost, 6007));
    QProcess process;
    QTcpServer listener;
    std::unique_ptr<QTcpSocket> peer;
    QVERIFY(startServerEnd(process, listener, peer,
        { QStringLiteral("--realCookie"), QStringLiteral("00112233445566778899aabbccddeeff") }));
    peer->write(hello);
    QVERIFY(peer->waitForBytesWritten(5000));
    // The program connects to the X server once it has accepted the hello. Waiting for that before
    // sending the bytes makes sure that they are read as frames, after the start-up is over.
    QVERIFY(xserver.waitForNewConnection(30000));
    std::unique_ptr<QTcpSocket> x(xserver.nextPendingConnection());
    // As in startServerEnd, the unique_ptr has to be the only owner. The socket stays open to the
    // end of the test, so the X side is not what ends the program.
    x->setParent(nullptr);
    peer->write(wire);
    // waitForBytesWritten returns false when there is nothing to write, which is the case for the
    // row with empty bytes.
    QVERIFY(peer->waitForBytesWritten(5000) || wire.isEmpty());
    // Only the rows about closing hang up. In the others the link stays open, so the program must
    // end because of the length prefix itself.
    if (exitCode == 0 || message.contains("closed"))
        peer->disconnectFromHost();
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.readAllStandardError(), message);
    QCOMPARE(process.exitCode(), exitCode);
}

void TestProxyProgram::staleSocketReplaced()
{
    // A socket file nobody listens on, as a killed server leaves it.
    const QByteArray path = "/tmp/.X11-unix/X5";
    // bind() creates the socket file and close() leaves it there. As listen() is never called, a
    // connection to it is refused. Any older file is removed first because bind() fails on a name
    // that exists.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    qstrncpy(address.sun_path, path.constData(), sizeof address.sun_path);
    ::unlink(path.constData());
    QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ::close(fd);

    QProcess process;
    dieWithTest(process);
    process.setProcessEnvironment(environment());
    process.start(
        ferrow(), { QStringLiteral("--client"), QStringLiteral("--display"), QStringLiteral("5") });
    QLocalSocket client;
    // Tries again until the program has put its own socket in place; until then the stale file
    // refuses. The first success ends the loop, which matters because the program takes one
    // connection only.
    QVERIFY(waitFor(
        [&] {
            client.connectToServer(QString::fromLatin1(path));
            return client.waitForConnected(1000);
        },
        30000));
    // Taken: the name is gone, nobody else can connect.
    QVERIFY(waitFor([&] { return !QFile::exists(QString::fromLatin1(path)); }, 30000));
    // Next it listens on TCP 9000 for the peer.
    QVERIFY(waitFor([] { return tcpListening(9000); }, 30000));
    client.abort();
    // No peer ever comes, so the program would go on waiting.
    process.kill();
    process.waitForFinished(5000);
}

// The opposite of a stale socket: a name that is in use must be refused and left alone, whether a
// server listens on it or it is a plain file.
void TestProxyProgram::liveSocketKept()
{
    QLocalServer live;
    // Removes a leftover of that name, which would make listen() fail.
    QLocalServer::removeServer(QStringLiteral("/tmp/.X11-unix/X6"));
    QVERIFY(live.listen(QStringLiteral("/tmp/.X11-unix/X6")));
    // run() blocks this thread while the program tries the socket. That is enough, because the
    // kernel completes connections to a listening socket without the server calling accept.
    const Result r = run(ferrow(), { "--client", "--display", "6" }, environment(), 30000);
    QCOMPARE(r.err,
        QByteArray("Failed to listen at '/tmp/.X11-unix/X6': Another X server is "
                   "listening on it\n"));
    QCOMPARE(r.exitCode, 1);
    QVERIFY(QFile::exists(QStringLiteral("/tmp/.X11-unix/X6")));
    // The file alone proves little, since a replaced socket would have the same name. Connecting
    // again shows that the first server can still be reached through it.
    QLocalSocket stillThere;
    stillThere.connectToServer(QStringLiteral("/tmp/.X11-unix/X6"));
    QVERIFY(stillThere.waitForConnected(5000));

    QFile plain(QStringLiteral("/tmp/.X11-unix/X8"));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    const Result r2 = run(ferrow(), { "--client", "--display", "8" }, environment(), 30000);
    QCOMPARE(r2.err,
        QByteArray("Failed to listen at '/tmp/.X11-unix/X8': The name is taken by "
                   "a file that is not a socket\n"));
    QVERIFY(QFile::exists(QStringLiteral("/tmp/.X11-unix/X8")));
}

void TestProxyProgram::otherUserRefused()
{
    QString why;
    if (!TestSupport::canRunAsUser(QStringLiteral("nobody"), &why))
        QSKIP(qPrintable(why));
    QProcess process;
    dieWithTest(process);
    process.setProcessEnvironment(environment());
    process.start(
        ferrow(), { QStringLiteral("--client"), QStringLiteral("--display"), QStringLiteral("4") });
    const QByteArray path = "/tmp/.X11-unix/X4";
    // Waits for the file and does not try to connect: a connection would use up the one the
    // program accepts, and the checks below need it still waiting.
    QVERIFY(waitFor([&] { return QFile::exists(QString::fromLatin1(path)); }, 30000));
    struct stat st {
    };
    QCOMPARE(::lstat(path.constData(), &st), 0);
    // The mask drops the file type bits. Connecting to a Unix socket needs write permission on it,
    // so 0700 keeps other users out.
    QCOMPARE(st.st_mode & 0777, 0700u);
    QCOMPARE(st.st_uid, ::getuid());

    // Runs connectAction below in a process of user nobody. Its 0 means that the socket refused
    // the connection or closed it at once.
    QCOMPARE(TestSupport::runActionAsUser(
                 QStringLiteral("nobody"), "connect", { QString::fromLatin1(path) }),
        0);
    // Still waiting for its one connection, which the owner may make.
    QVERIFY(process.state() == QProcess::Running);
    QLocalSocket owner;
    // The refused attempt must not have counted as the one connection. That the program goes on to
    // listen on 9000 shows that it took the owner's.
    owner.connectToServer(QString::fromLatin1(path));
    QVERIFY(owner.waitForConnected(5000));
    QVERIFY(waitFor([] { return tcpListening(9000); }, 30000));
    owner.abort();
    process.kill();
    process.waitForFinished(5000);
}

void TestProxyProgram::rejectingEndSendsItsHello()
{
    // The peer's wrong hello is there before ours would have left: ours still reaches it.
    QProcess process;
    dieWithTest(process);
    process.setProcessEnvironment(environment());
    process.start(
        ferrow(), { QStringLiteral("--client"), QStringLiteral("--display"), QStringLiteral("3") });
    QLocalSocket client;
    QVERIFY(waitFor(
        [&] {
            client.connectToServer(QStringLiteral("/tmp/.X11-unix/X3"));
            return client.waitForConnected(1000);
        },
        30000));
    // Port 9000 opens only after the X client has connected, so the peer cannot come earlier.
    QVERIFY(waitFor([] { return tcpListening(9000); }, 30000));
    QTcpSocket peer;
    peer.connectToHost(QHostAddress::LocalHost, 9000);
    QVERIFY(peer.waitForConnected(5000));
    peer.write("NX 1 2\n");
    QVERIFY(peer.waitForBytesWritten(5000));
    // The program has ended before the peer reads anything, so its hello must have been sent
    // before the exit and not be lost with it.
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.readAllStandardError(),
        QByteArray("Failed to verify the remote version: The remote side is an "
                   "unsupported version\n"));
    QVERIFY(waitFor([&] { return peer.canReadLine(); }, 5000));
    // In client mode the first line ends after the level; the settings words seen in serverHello
    // are sent by the server end only.
    QCOMPARE(peer.readLine(), QByteArray("TESSEL 1 4\n"));
}

void TestProxyProgram::socketFolder_data()
{
    QTest::addColumn<QString>("setup"); // a shell command, run as the user below
    QTest::addColumn<QString>("user");
    QTest::addColumn<QByteArray>("refusal"); // empty: it listens
    QTest::addColumn<uint>("mode"); // of the folder afterwards
    const QByteArray prefix = "Failed to listen at '/tmp/.X11-unix/X5': '/tmp/.X11-unix' ";
    // The setup command "true" does nothing, so the program has to create the folder itself, with
    // the sticky bit: 01777.
    QTest::newRow("missing: made sticky") << "true"
                                          << "root" << QByteArray() << 01777u;
    // A folder that only root can enter is accepted, and its mode must not be widened to the usual
    // 01777.
    QTest::newRow("root's private folder stays private") << "mkdir -m 0700 /tmp/.X11-unix"
                                                         << "root" << QByteArray() << 0700u;
    QTest::newRow("made first by another user") << "mkdir -m 0777 /tmp/.X11-unix"
                                                << "nobody" << prefix + "belongs to another user\n"
                                                << 0777u;
    // The 0777 expected here is the mode of the link itself, which Linux reports for symbolic
    // links, and not that of /tmp/planted.
    QTest::newRow("a link planted by another user")
        << "mkdir -m 0777 /tmp/planted && ln -s /tmp/planted /tmp/.X11-unix"
        << "nobody" << prefix + "is a link or not a folder\n"
        << 0777u;
    // The chmod makes the expected mode independent of the umask, as "mkdir -m" does in the other
    // rows.
    QTest::newRow("a file in its place") << "touch /tmp/.X11-unix && chmod 0644 /tmp/.X11-unix"
                                         << "nobody" << prefix + "is a link or not a folder\n"
                                         << 0644u;
    // Without the sticky bit, anyone with write access to a folder may delete or rename the files
    // of others in it, so another user could swap the socket. This is refused even though root
    // owns the folder.
    QTest::newRow("root's folder open to all, not sticky")
        << "mkdir -m 0777 /tmp/.X11-unix"
        << "root" << prefix + "is open to others and not sticky\n"
        << 0777u;
}

// The socket folder is shared: who made it, and how, decides whether our socket is safe in it.
void TestProxyProgram::socketFolder()
{
    QFETCH(QString, setup);
    QFETCH(QString, user);
    QFETCH(QByteArray, refusal);
    QFETCH(uint, mode);
    QString why;
    if (user != QLatin1String("root") && !TestSupport::canRunAsUser(user, &why))
        QSKIP(qPrintable(why));
    // The tmpfs below would hide a program built inside /tmp.
    if (ferrow().startsWith(QLatin1String("/tmp/")))
        QSKIP("the build lies inside /tmp, which this test covers with a tmpfs");
    // A /tmp of our own, sticky like the real one, with no socket folder yet.
    auto tmp = TestSupport::ScopedMount::tmpfs(
        QStringLiteral("/tmp"), QStringLiteral("mode=1777"), &why);
    if (!tmp)
        QSKIP(qPrintable(why));
    // The setup runs as the user of the row, so that user becomes the owner of what it creates;
    // ownership is one of the things the program examines.
    const TestSupport::CommandResult made = TestSupport::runCommandAsUser(
        user, QStringLiteral("/bin/sh"), { QStringLiteral("-c"), setup });
    QVERIFY2(made.started && made.exitCode == 0, made.standardError.constData());

    QProcess process;
    dieWithTest(process);
    process.setProcessEnvironment(environment());
    process.start(
        ferrow(), { QStringLiteral("--client"), QStringLiteral("--display"), QStringLiteral("5") });
    // An accepted folder leaves the program waiting for an X client, so it is killed. A refusal
    // must end it without help.
    if (refusal.isEmpty()) {
        QVERIFY(waitFor([] { return QFile::exists(QStringLiteral("/tmp/.X11-unix/X5")); }, 30000));
        process.kill();
        process.waitForFinished(5000);
    } else {
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.readAllStandardError(), refusal);
        QCOMPARE(process.exitCode(), 1);
    }
    struct stat st {
    };
    // lstat does not follow links, so a planted link is examined itself. The mask 07777 keeps the
    // sticky bit, which 0777 would lose.
    QCOMPARE(::lstat("/tmp/.X11-unix", &st), 0);
    QCOMPARE(uint(st.st_mode & 07777), mode);
    // Nothing was made inside another user's folder.
    QVERIFY(!QFile::exists(QStringLiteral("/tmp/planted/X5")));
}

void TestProxyProgram::notDumpable()
{
    // Another user's Ferrow, started by exec alone: /proc shows whether it may be dumped
    // (a process that may not belongs to root there).
    QString why;
    if (!TestSupport::canRunAsUser(QStringLiteral("nobody"), &why))
        QSKIP(qPrintable(why));
    const int uid = TestSupport::userId(QStringLiteral("nobody"));
    const int gid = TestSupport::groupId(QStringLiteral("nobody"));
    QProcess process;
    dieWithTest(process);
    process.setProcessEnvironment(environment());
    // setpriv changes the user and then replaces itself with Ferrow, so the process id stays the
    // same and processId() below names Ferrow itself.
    process.start(QStringLiteral("setpriv"),
        { QStringLiteral("--reuid=%1").arg(uid), QStringLiteral("--regid=%1").arg(gid),
            QStringLiteral("--clear-groups"), ferrow(), QStringLiteral("--client"),
            QStringLiteral("--display"), QStringLiteral("2") });
    if (!process.waitForStarted(10000))
        QSKIP("setpriv cannot be started");
    // Once the socket has its name, the program is past its start-up steps and waits, so /proc
    // shows a settled state.
    QVERIFY2(waitFor([] { return QFile::exists(QStringLiteral("/tmp/.X11-unix/X2")); }, 30000),
        process.readAllStandardError().constData());
    struct stat socketFile {
    }, environ {};
    QCOMPARE(::lstat("/tmp/.X11-unix/X2", &socketFile), 0);
    QCOMPARE(int(socketFile.st_uid), uid); // the program does run as that user
    const QByteArray proc = "/proc/" + QByteArray::number(process.processId()) + "/environ";
    QCOMPARE(::stat(proc.constData(), &environ), 0);
    // The files in /proc/<pid> belong to the process's effective user while it may be dumped, and
    // to root otherwise. With the program running as nobody, the two cases can be told apart.
    QCOMPARE(int(environ.st_uid), 0);
    process.kill();
    process.waitForFinished(5000);
}

// An X client started as soon as the display's name appears must find it listening: the name
// is given to the socket only after listen(), never by bind() itself.
void TestProxyProgram::socketNamedOnlyOnceListening()
{
    const int watch = ::inotify_init1(IN_CLOEXEC);
    QVERIFY(watch >= 0);
    // The watch has to be in place before the program starts, or the event could be missed.
    // IN_CREATE is watched as well, so that a name made by bind() is seen and fails the test.
    QVERIFY(::inotify_add_watch(watch, "/tmp/.X11-unix", IN_CREATE | IN_MOVED_TO) >= 0);
    QProcess process;
    dieWithTest(process);
    process.setProcessEnvironment(environment());
    process.start(
        ferrow(), { QStringLiteral("--client"), QStringLiteral("--display"), QStringLiteral("9") });
    uint32_t how = 0;
    const QDeadlineTimer deadline(30000);
    // Waits in steps of at most 100 ms, so the deadline is checked even when no event arrives.
    while (!how && !deadline.hasExpired()) {
        pollfd ready { watch, POLLIN, 0 };
        if (::poll(&ready, 1, 100) <= 0)
            continue;
        // The events are read through a cast pointer, so the buffer needs the alignment of
        // inotify_event, which a plain char array does not promise.
        alignas(inotify_event) char buffer[4096];
        const ssize_t n = ::read(watch, buffer, sizeof buffer);
        // One read can return several events of different sizes. If it fails, n is -1 and the loop
        // body does not run.
        for (ssize_t at = 0; at < n;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            // Events about the watched folder itself carry no name, and then len is 0. Other names
            // in the folder are ignored.
            if (event->len && qstrcmp(event->name, "X9") == 0)
                how = event->mask & (IN_CREATE | IN_MOVED_TO);
            // len counts the name with its padding, so header plus len leads exactly to the next
            // event.
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
    ::close(watch);
    // Renaming a finished socket to X9 reports IN_MOVED_TO, while binding directly to the name
    // would report IN_CREATE.
    QCOMPARE(how, uint32_t(IN_MOVED_TO));
    QLocalSocket client;
    // A single attempt, unlike the retries in other tests: after the name has appeared, a refusal
    // would be the very error this test looks for.
    client.connectToServer(QStringLiteral("/tmp/.X11-unix/X9"));
    QVERIFY(client.waitForConnected(5000));
    client.abort();
    process.kill();
    process.waitForFinished(5000);
}

void TestProxyProgram::webProxyNotUsed_data()
{
    QTest::addColumn<QString>("variable");
    QTest::addColumn<bool>("remoteDisplay"); // else the peer is the remote host
    QTest::newRow("link, http_proxy") << QStringLiteral("http_proxy") << false;
    QTest::newRow("link, HTTP_PROXY") << QStringLiteral("HTTP_PROXY") << false;
    QTest::newRow("X server, http_proxy") << QStringLiteral("http_proxy") << true;
}

// A proxy named for web traffic never carries the link or the X connection, even to a host
// that is not this one (connections to loopback never go through a proxy anyway).
void TestProxyProgram::webProxyNotUsed()
{
    QFETCH(QString, variable);
    QFETCH(bool, remoteDisplay);
    const QString problem = addRemoteAddress();
    if (!problem.isEmpty())
        QSKIP(qPrintable(QStringLiteral("needs a second address: %1").arg(problem)));
    const QHostAddress remote { QString::fromLatin1(kRemoteAddress) };
    const QHostAddress local { QHostAddress::LocalHost };
    // It takes what it is sent, and answers nothing.
    QTcpServer webProxy;
    QVERIFY(webProxy.listen(local));
    QTcpServer xserver;
    // Just one of the two targets lies on the remote address. For the link rows that is the peer
    // on 9000, for the X server row the display on 6007; the other stays on loopback.
    QVERIFY(xserver.listen(remoteDisplay ? remote : local, 6007));
    QTcpServer listener;
    QVERIFY(listener.listen(remoteDisplay ? local : remote, 9000));

    QProcessEnvironment env = environment(remoteDisplay ? QByteArray(kRemoteAddress) + ":7" : ":7");
    // listen() was given no port for the web proxy and got a free one, so the number is asked for
    // here.
    env.insert(variable, QStringLiteral("http://127.0.0.1:%1").arg(webProxy.serverPort()));
    QProcess process;
    dieWithTest(process);
    process.setProcessEnvironment(env);
    process.start(ferrow(),
        { QStringLiteral("--server"), QStringLiteral("--host"),
            remoteDisplay ? QStringLiteral("localhost") : QString::fromLatin1(kRemoteAddress),
            QStringLiteral("--realCookie"), QStringLiteral("00112233445566778899aabbccddeeff") });
    // Waits for a connection at either place and succeeds only if the proxy got none. Watching
    // both ends a wrong run at once instead of after the full 30 seconds.
    const auto reached = [&](QTcpServer &server) {
        return waitFor(
                   [&] {
                       return server.hasPendingConnections() || webProxy.hasPendingConnections();
                   },
                   30000)
            && !webProxy.hasPendingConnections();
    };
    // The link comes first: the program turns to the X server only after the hello sent below.
    QVERIFY2(reached(listener), "the link went to the web proxy");
    std::unique_ptr<QTcpSocket> peer(listener.nextPendingConnection());
    peer->setParent(nullptr);
    peer->write("TESSEL 1 4\n" + levelFourDigest());
    QVERIFY(peer->waitForBytesWritten(5000));
    QVERIFY2(reached(xserver), "the X connection went to the web proxy");
    std::unique_ptr<QTcpSocket> x(xserver.nextPendingConnection());
    x->setParent(nullptr);
    peer->disconnectFromHost();
    QVERIFY(process.waitForFinished(30000));
    // Closing the link between frames is the normal end, so a complete run through both
    // connections leaves no message and exit code 0.
    QCOMPARE(process.readAllStandardError(), QByteArray());
    QCOMPARE(process.exitCode(), 0);
}

namespace
{

// As another user: 0 when the socket in the argument refuses them at the door or
// closes at once, 1 when it lets them in.
int connectAction(const QStringList &arguments)
{
    const QByteArray path = QFile::encodeName(arguments.value(0));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // qstrncpy always writes a terminating zero, so a path too long for the field is cut and does
    // not run over.
    qstrncpy(address.sun_path, path.constData(), sizeof address.sun_path);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
        return 0;
    char c;
    // read() returns 0 once the other end has closed. A byte received, or an error, counts as
    // having been let in.
    return ::read(fd, &c, 1) == 0 ? 0 : 1;
}

} // namespace

// The action runs in the sandbox the test made: the program it starts inherits it.
PROXY_SANDBOX_MAIN(TestProxyProgram, { "connect", &connectAction })
#include "tst_proxyprogram.moc"
