#include "platform/singleinstance.h"

#include "platform/handover.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <memory>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

// The raise message as the wire carries it: 1125 as a uint32, little endian.
static const QByteArray RaiseBytes("\x65\x04\x00\x00", 4);

// Raise requests between starts of the same program, against raw sockets and socat,
// which know nothing of our code.
class TestSingleInstance : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_runtime;
    std::vector<std::unique_ptr<QProcess>> m_processes;
    std::vector<int> m_clients;

    QProcess *start(const QString &program, const QStringList &arguments)
    {
        m_processes.push_back(std::make_unique<QProcess>());
        QProcess *process = m_processes.back().get();
        // A group of its own: runuser forks the program it runs, and killing runuser alone
        // would leave that listening for ever.
        process->setChildProcessModifier([] { ::setpgid(0, 0); });
        process->start(program, arguments);
        return process;
    }

    static sockaddr_un unixAddress(const QString &path)
    {
        const QByteArray native = QFile::encodeName(path);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        memcpy(address.sun_path, native.constData(), size_t(native.size()));
        return address;
    }

    // A connected client socket, non-blocking, closed at cleanup; -1 on failure.
    int connectClient(const QString &path)
    {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return -1;
        m_clients.push_back(fd);
        const sockaddr_un address = unixAddress(path);
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
            return -1;
        fcntl(fd, F_SETFL, O_NONBLOCK);
        return fd;
    }

    // True when something listens at path.
    static bool accepts(const QString &path)
    {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_un address = unixAddress(path);
        const bool connected
            = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
        close(fd);
        return connected;
    }

    static bool sendAll(int fd, const QByteArray &bytes)
    {
        return send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
    }

    // True once the listener has closed its end (a reset when it left bytes unread).
    static bool closedByListener(int fd)
    {
        char byte;
        const ssize_t size = recv(fd, &byte, 1, 0);
        return size == 0 || (size < 0 && errno == ECONNRESET);
    }

    // A socket file with nothing behind it, as a killed listener leaves it.
    static bool leaveStaleSocket(const QString &path)
    {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        const sockaddr_un address = unixAddress(path);
        const bool bound
            = bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0
            && listen(fd, 1) == 0;
        close(fd);
        return bound && QFileInfo::exists(path);
    }

    static bool canRunSocatAsNobody()
    {
        return geteuid() == 0
            && !QStandardPaths::findExecutable(QStringLiteral("runuser")).isEmpty()
            && !QStandardPaths::findExecutable(QStringLiteral("socat")).isEmpty();
    }

private slots:
    void init()
    {
        m_runtime = std::make_unique<QTemporaryDir>();
        QVERIFY(m_runtime->isValid());
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime->path()));
    }

    void cleanup()
    {
        for (const int fd : m_clients)
            close(fd);
        m_clients.clear();
        for (auto &process : m_processes) {
            if (process->state() != QProcess::NotRunning) {
                ::kill(-pid_t(process->processId()), SIGKILL);
                process->waitForFinished(5000);
            }
        }
        m_processes.clear();
        m_runtime.reset();
    }

    void socketPath()
    {
        QCOMPARE(
            instanceSocketPath(4321), m_runtime->path() + QStringLiteral("/corvane/4321.instance"));
        InstanceListener listener;
        QCOMPARE(listener.socketPath(), QString());
        QVERIFY(listener.listen());
        const QString path = instanceSocketPath(getpid());
        QCOMPARE(listener.socketPath(), path);
        struct stat info {
        };
        QCOMPARE(lstat(QFile::encodeName(path).constData(), &info), 0);
        QVERIFY(S_ISSOCK(info.st_mode));
        QCOMPARE(info.st_mode & 0077, 0u);
        QCOMPARE(QFileInfo(handOverFolder()).permissions() & ~QFile::Permissions(0x7700),
            QFile::Permissions());
        QString error;
        QVERIFY(!listener.listen(&error));
        QVERIFY(error.contains(path));
    }

    // What the newcomer puts on the wire, as a plain listener receives it.
    void raiseMessageOnTheWire()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("socat")).isEmpty())
            QSKIP("socat is not installed");
        QVERIFY(QDir().mkpath(handOverFolder()));
        const pid_t pid = 4321;
        QProcess *listener = start(QStringLiteral("socat"),
            { "-u", QStringLiteral("UNIX-LISTEN:") + instanceSocketPath(pid), "STDOUT" });
        // socat makes the file before it listens; a refused attempt reaches nobody. QTRY_
        // evaluates its condition once more when it holds: socat serves only one.
        bool signalled = false;
        QTRY_VERIFY_WITH_TIMEOUT(signalled || (signalled = signalRunningInstance(pid)), 10000);
        QVERIFY(listener->waitForFinished(10000));
        QCOMPARE(listener->readAllStandardOutput(), RaiseBytes);
    }

    void listenerReads_data()
    {
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::addColumn<bool>("closeAfter");
        QTest::addColumn<int>("raises");
        QTest::newRow("whole message") << QList<QByteArray> { RaiseBytes } << false << 1;
        QTest::newRow("byte by byte") << QList<QByteArray> { "\x65", QByteArray(1, '\x04'),
            QByteArray(1, '\0'), QByteArray(1, '\0') }
                                      << false << 1;
        QTest::newRow("more than one message")
            << QList<QByteArray> { RaiseBytes + RaiseBytes + "tail" } << false << 1;
        QTest::newRow("another message number")
            << QList<QByteArray> { QByteArray("\x01\x04\x00\x00", 4) } << false << 0;
        QTest::newRow("big endian")
            << QList<QByteArray> { QByteArray("\x00\x00\x04\x65", 4) } << false << 0;
        QTest::newRow("short, then closed")
            << QList<QByteArray> { RaiseBytes.left(3) } << true << 0;
        QTest::newRow("nothing, then closed") << QList<QByteArray> {} << true << 0;
    }

    void listenerReads()
    {
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(bool, closeAfter);
        QFETCH(int, raises);
        InstanceListener listener;
        QSignalSpy spy(&listener, &InstanceListener::raiseRequested);
        QVERIFY(listener.listen());
        const int fd = connectClient(listener.socketPath());
        QVERIFY(fd >= 0);
        for (const QByteArray &piece : pieces) {
            QVERIFY(sendAll(fd, piece));
            // Lets the listener take this piece before the next one comes.
            for (int i = 0; i < 3; ++i)
                QCoreApplication::processEvents();
        }
        if (closeAfter)
            shutdown(fd, SHUT_WR);
        QTRY_VERIFY_WITH_TIMEOUT(closedByListener(fd), 10000);
        QCoreApplication::processEvents();
        QCOMPARE(spy.count(), raises);
    }

    // A newcomer raises the running instance; one that connects and stays silent
    // neither stops that nor stays connected for ever.
    void silentPeer()
    {
        InstanceListener listener;
        QSignalSpy spy(&listener, &InstanceListener::raiseRequested);
        QVERIFY(listener.listen());
        const int silent = connectClient(listener.socketPath());
        QVERIFY(silent >= 0);
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        QVERIFY(signalRunningInstance(getpid()));
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 10000);
        QVERIFY(!closedByListener(silent));
        QTRY_VERIFY_WITH_TIMEOUT(closedByListener(silent), 15000);
        QCOMPARE(spy.count(), 1);
    }

    // A socket file left behind by a killed instance: a newcomer finds nobody there
    // and starts as the running instance, and an instance with the dead one's pid
    // takes the name over.
    void staleSocket()
    {
        QVERIFY(QDir().mkpath(handOverFolder()));
        QVERIFY(QFile::setPermissions(
            handOverFolder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const pid_t gone = 4321;
        QVERIFY(leaveStaleSocket(instanceSocketPath(gone)));
        QVERIFY(!signalRunningInstance(gone));
        QVERIFY(leaveStaleSocket(instanceSocketPath(getpid())));
        {
            InstanceListener listener;
            QSignalSpy spy(&listener, &InstanceListener::raiseRequested);
            QVERIFY(listener.listen());
            QVERIFY(signalRunningInstance(getpid()));
            QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 10000);
        }
        // Gone with the listener: nobody is left to answer there.
        QVERIFY(!QFileInfo::exists(instanceSocketPath(getpid())));
        QVERIFY(!signalRunningInstance(getpid()));
    }

    void noFolder()
    {
        const QString runtime = m_runtime->filePath(QStringLiteral("shared"));
        QVERIFY(QDir().mkpath(runtime + QStringLiteral("/corvane")));
        QVERIFY(QFile::setPermissions(
            runtime + QStringLiteral("/corvane"), QFile::Permissions(0x7755)));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        InstanceListener listener;
        QString error;
        QVERIFY(!listener.listen(&error));
        QVERIFY(error.contains(runtime));
        QVERIFY(!QFileInfo::exists(instanceSocketPath(getpid())));
    }

    // A listener of another user at the instance's name gets no message.
    void listenerOfAnotherUser()
    {
        if (!canRunSocatAsNobody())
            QSKIP("needs root, runuser and socat");
        QVERIFY(QFile::setPermissions(m_runtime->path(), QFile::Permissions(0x7711)));
        QVERIFY(QDir().mkpath(handOverFolder()));
        QVERIFY(QFile::setPermissions(handOverFolder(), QFile::Permissions(0x7777)));
        const pid_t pid = 4321;
        // Serves every connection: the probe that it listens takes one.
        start(QStringLiteral("runuser"),
            { "-u", "nobody", "--", "socat", "-u",
                QStringLiteral("UNIX-LISTEN:") + instanceSocketPath(pid)
                    + QStringLiteral(",mode=666,fork"),
                "STDOUT" });
        QTRY_VERIFY_WITH_TIMEOUT(accepts(instanceSocketPath(pid)), 10000);
        QTest::ignoreMessage(
            QtWarningMsg, qPrintable(instanceSocketPath(pid) + " is served by another user"));
        QVERIFY(!signalRunningInstance(pid));
    }

    // A raise message from a process of another user is dropped unread.
    void peerOfAnotherUser()
    {
        if (!canRunSocatAsNobody())
            QSKIP("needs root, runuser and socat");
        InstanceListener listener;
        QSignalSpy spy(&listener, &InstanceListener::raiseRequested);
        QVERIFY(listener.listen());
        // Opened up only now: the listener insists on a private folder.
        QVERIFY(QFile::setPermissions(m_runtime->path(), QFile::Permissions(0x7711)));
        QVERIFY(QFile::setPermissions(handOverFolder(), QFile::Permissions(0x7711)));
        QVERIFY(QFile::setPermissions(listener.socketPath(), QFile::Permissions(0x6666)));
        QTest::ignoreMessage(QtWarningMsg, "Dropped a raise request from another user");
        QProcess *sender = start(QStringLiteral("runuser"),
            { "-u", "nobody", "--", "socat", "-u", "STDIN",
                QStringLiteral("UNIX-CONNECT:") + listener.socketPath() });
        QVERIFY(sender->waitForStarted(10000));
        sender->write(RaiseBytes);
        sender->closeWriteChannel();
        // Its exit code says nothing: the listener may close before socat writes.
        QVERIFY(sender->waitForFinished(10000));
        // Ours comes after theirs: once ours is read, theirs was taken too.
        const int fd = connectClient(listener.socketPath());
        QVERIFY(fd >= 0);
        QVERIFY(sendAll(fd, RaiseBytes));
        QTRY_VERIFY_WITH_TIMEOUT(closedByListener(fd), 10000);
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        QCOMPARE(spy.count(), 1);
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
