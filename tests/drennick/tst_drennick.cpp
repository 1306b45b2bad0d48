/*
 * Runs the Drennick program against a fresh DesktopFixture for each test row and drives it with
 * curl over its real port. main enters the private network first and keeps the outcome for
 * initTestCase, which skips everything if that failed. A typical test takes the lock with
 * holdLock, then calls startDaemon, sends requests, and compares replies, stored files and
 * recorder output. cleanup stops the processes before the fixture's folder goes.
 */
#include "desktopfixture.h"
#include "privatenetwork.h"
#include "watcher.h"
#include "tests/support/otheruser.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTest>

#include <memory>

#include <signal.h>
#include <sys/prctl.h>

namespace
{

// Starts non-empty so that the tests are skipped unless main has really entered the network; empty
// means success.
QString s_networkProblem = QStringLiteral("not entered");

const QString Program = QStringLiteral(CORVANE_BIN_DIR "/Drennick");
// Filled with one two-argument arg() call, which replaces both markers in a single pass, so
// percent signs in an encoded name are not taken for markers. The name must already be
// percent-encoded.
const QString Url = QStringLiteral("http://127.0.0.1:17001/helper?name=%1&verb=%2");

// Must be called before start(): the modifier runs in the child between fork and exec. The kernel
// then kills the child if the test dies without reaching cleanup.
void dieWithTest(QProcess &process)
{
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

} // namespace

// Drennick as a program on its real port, in a network namespace of the test's own.
class TestDrennick : public QObject
{
    Q_OBJECT

private:
    // Starts the daemon and waits until it listens; false when it ended first.
    bool startDaemon()
    {
        m_daemon = std::make_unique<QProcess>();
        dieWithTest(*m_daemon);
        m_daemon->setProcessEnvironment(m_desktop->environment());
        m_daemon->setProcessChannelMode(QProcess::ForwardedChannels);
        m_daemon->start(Program, {});
        if (!m_daemon->waitForStarted(10000))
            return false;
        // The wait ends on either outcome, listening or exited, so a daemon that fails early does
        // not cost the full ten seconds. The state check afterwards tells the two apart. Any
        // listener on the port satisfies the wait, so the port must be free beforehand.
        return QTest::qWaitFor(
                   [&] {
                       return tcpPortListening(17001) || m_daemon->state() == QProcess::NotRunning;
                   },
                   10000)
            && m_daemon->state() == QProcess::Running;
    }

    // Takes the product's exclusive lock with util-linux flock, held until release.
    bool holdLock()
    {
        // Opening for writing creates the file if it is missing.
        QFile lock(m_desktop->lockFile());
        if (!lock.open(QIODevice::WriteOnly))
            return false;
        m_owner = std::make_unique<QProcess>();
        dieWithTest(*m_owner);
        // cat blocks on the input pipe that QProcess keeps open, and flock holds the lock for as
        // long as cat runs.
        m_owner->start(QStringLiteral("flock"),
            { QStringLiteral("--exclusive"), m_desktop->lockFile(), QStringLiteral("cat") });
        // A started flock process may not have the lock yet, so the lock itself is polled before
        // returning.
        return m_owner->waitForStarted(10000)
            && QTest::qWaitFor([&] { return Watcher::isOwned(m_desktop->lockFile()); }, 10000);
    }

    void releaseLock()
    {
        m_owner->closeWriteChannel(); // cat ends, flock with it
        QVERIFY(m_owner->waitForFinished(10000));
    }

    // Runs curl to its end; its standard output, or why it failed.
    QByteArray curl(const QStringList &arguments, QByteArray *errorOutput = nullptr)
    {
        QProcess process;
        dieWithTest(process);
        process.start(QStringLiteral("curl"), QStringList { QStringLiteral("-sS") } + arguments);
        // Also false when curl could not be started. The returned text matches no expected reply,
        // so the caller's comparison fails and shows it; errorOutput stays untouched.
        if (!process.waitForFinished(60000))
            return "curl did not finish";
        if (errorOutput)
            *errorOutput = process.readAllStandardError();
        return process.readAllStandardOutput();
    }

    // The processes are null until a test starts them, and all three are replaced for each row.
    std::unique_ptr<DesktopFixture> m_desktop;
    std::unique_ptr<QProcess> m_daemon;
    std::unique_ptr<QProcess> m_owner;

private slots:
    void initTestCase()
    {
        // A skip or failure here keeps every test function from running.
        if (!s_networkProblem.isEmpty())
            QSKIP(qPrintable(s_networkProblem));
        QVERIFY2(QFile::exists(Program), qPrintable(Program));
    }

    void init()
    {
        m_desktop = std::make_unique<DesktopFixture>();
        QVERIFY2(m_desktop->problem().isEmpty(), qPrintable(m_desktop->problem()));
    }

    // Runs after failed tests as well, so either process may be null or still running. Both must
    // have ended before the folder they use is deleted and before the next row needs the port.
    void cleanup()
    {
        if (m_daemon && m_daemon->state() != QProcess::NotRunning) {
            m_daemon->kill();
            m_daemon->waitForFinished(5000);
        }
        if (m_owner && m_owner->state() != QProcess::NotRunning) {
            m_owner->kill();
            m_owner->waitForFinished(5000);
        }
        m_daemon.reset();
        m_owner.reset();
        m_desktop.reset();
    }

    void curlUploads_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("encodedName");
        QTest::addColumn<QString>("verb");
        QTest::addColumn<int>("size");
        QTest::newRow("open") << QStringLiteral("letter.txt") << QStringLiteral("letter.txt")
                              << QStringLiteral("open") << 1000;
        QTest::newRow("print") << QStringLiteral("report.pdf") << QStringLiteral("report.pdf")
                               << QStringLiteral("print") << 5000;
        // The encoded form is the name's UTF-8 bytes: ü is C3 BC and the blank is 20. The stored
        // file must carry the decoded name.
        QTest::newRow("open, UTF-8 name with a blank")
            << QString::fromUtf8("über plan.txt") << QStringLiteral("%C3%BCber%20plan.txt")
            << QStringLiteral("open") << 20;
        QTest::newRow("print, 3 MB after 100 Continue")
            << QStringLiteral("scan.bin") << QStringLiteral("scan.bin") << QStringLiteral("print")
            << 3 * 1024 * 1024;
    }

    // The stored file is byte for byte what curl sent, and the opener or lp got its path.
    void curlUploads()
    {
        QFETCH(QString, name);
        QFETCH(QString, encodedName);
        QFETCH(QString, verb);
        QFETCH(int, size);
        QVERIFY(holdLock());
        QVERIFY(startDaemon());

        QByteArray content;
        // Numbered lines make lost, repeated or swapped blocks visible. The loop overshoots and is
        // then cut: for size 20 one line of 23 bytes is written and truncated.
        for (int i = 0; content.size() < size; ++i)
            content += "line " + QByteArray::number(i) + " of the document\n";
        content.truncate(size);
        const QString upload = m_desktop->path(QStringLiteral("upload"));
        QFile file(upload);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(content), qint64(content.size()));
        file.close();

        QByteArray trace;
        // The explicit Expect header asks for the interim reply even with small bodies. -v puts
        // the exchange on standard error, which leaves standard output with the reply body alone.
        const QByteArray reply = curl(
            { QStringLiteral("-v"), QStringLiteral("-H"), QStringLiteral("Expect: 100-continue"),
                QStringLiteral("-T"), upload, Url.arg(encodedName, verb) },
            &trace);
        QCOMPARE(reply, QByteArray("Ok\n"));
        // Without the interim reply curl would only send after a second of waiting.
        QVERIFY2(trace.contains("< HTTP/1.1 100 Continue"), trace.constData());

        const QStringList stored = m_desktop->storedFiles();
        QCOMPARE(stored.size(), 1);
        QCOMPARE(QFileInfo(stored.first()).fileName(), name);
        QVERIFY(DesktopFixture::fileContent(stored.first()) == content);
        // The opener may run after the reply, so its record is polled. The lp record is compared
        // at once, so printing must have been recorded before "Ok" arrives. The "--" ends lp's
        // options, which keeps a path from being read as one.
        if (verb == QLatin1String("open")) {
            QTRY_COMPARE_WITH_TIMEOUT(
                DesktopFixture::recorded(m_desktop->openRecord()), stored, 20000);
        } else {
            QCOMPARE(DesktopFixture::recorded(m_desktop->lpRecord()),
                QStringList({ QStringLiteral("--"), stored.first() }));
        }
    }

    void otherUserRefused()
    {
        QString why;
        if (!TestSupport::canRunAsUser(QStringLiteral("nobody"), &why))
            QSKIP(qPrintable(why));
        QVERIFY(holdLock());
        QVERIFY(startDaemon());
        const TestSupport::CommandResult result
            = TestSupport::runCommandAsUser(QStringLiteral("nobody"), QStringLiteral("curl"),
                { QStringLiteral("-sS"), QStringLiteral("-T"), QStringLiteral("/etc/os-release"),
                    Url.arg(QStringLiteral("os-release.txt"), QStringLiteral("print")) });
        QVERIFY(result.started);
        QCOMPARE(result.standardOutput, QByteArray("Forbidden\n"));
        // Counting folders as well shows that the refused request left nothing behind, not even an
        // empty folder.
        QCOMPARE(m_desktop->uploadEntries(), 0);
        QCOMPARE(DesktopFixture::recorded(m_desktop->lpRecord()), QStringList());

        // The same request from this user goes through: the refusal was about the user.
        QCOMPARE(curl({ QStringLiteral("-T"), QStringLiteral("/etc/os-release"),
                     Url.arg(QStringLiteral("os-release.txt"), QStringLiteral("print")) }),
            QByteArray("Ok\n"));
    }

    // removeWhileHeld matters only in rows that hold the lock.
    void lockFile_data()
    {
        QTest::addColumn<bool>("create");
        QTest::addColumn<bool>("hold");
        QTest::addColumn<bool>("removeWhileHeld");
        QTest::newRow("missing at start") << false << false << false;
        QTest::newRow("present, nobody holds it") << true << false << false;
        QTest::newRow("held, then released") << true << true << false;
        QTest::newRow("held, then removed") << true << true << true;
    }

    // The daemon serves while the product holds the lock file and ends with 0 soon after
    // the lock or the file is gone.
    void lockFile()
    {
        QFETCH(bool, create);
        QFETCH(bool, hold);
        QFETCH(bool, removeWhileHeld);
        // The file is closed at the end of this block without being locked, so it merely exists.
        if (create) {
            QFile lock(m_desktop->lockFile());
            QVERIFY(lock.open(QIODevice::WriteOnly));
        }
        if (hold)
            QVERIFY(holdLock());
        // Even in rows without a lock the daemon has to be seen listening before it ends.
        QVERIFY(startDaemon());
        QElapsedTimer gone;
        if (hold) {
            // Several checks pass while the lock is held, and requests are served.
            QTest::qWait(3 * Watcher::IntervalMs);
            QCOMPARE(m_daemon->state(), QProcess::Running);
            QCOMPARE(curl({ QStringLiteral("-T"), QStringLiteral("/etc/os-release"),
                         Url.arg(QStringLiteral("a.txt"), QStringLiteral("print")) }),
                QByteArray("Ok\n"));
            // Removing the name does not release the lock: flock keeps running on the deleted
            // file, so this row shows that the missing file alone ends the daemon. cleanup stops
            // flock later.
            if (removeWhileHeld)
                QVERIFY(QFile::remove(m_desktop->lockFile()));
            else
                releaseLock();
        }
        // In rows without a lock the time counts from the end of startDaemon.
        gone.start();
        QVERIFY(m_daemon->waitForFinished(10000));
        qInfo("ended %lld ms after the lock went", gone.elapsed());
        // Checked before the exit code, which means nothing after a crash.
        QCOMPARE(m_daemon->exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_daemon->exitCode(), 0);
    }

    // startDaemon is not used here because it would take the squatter's listener for the daemon's.
    // The lock is held so that a missing lock cannot be the cause of the exit; code 1 also differs
    // from the 0 of an ordinary end.
    void portTaken()
    {
        QTcpServer squatter;
        QVERIFY(squatter.listen(QHostAddress::LocalHost, 17001));
        QVERIFY(holdLock());
        QProcess daemon;
        dieWithTest(daemon);
        daemon.setProcessEnvironment(m_desktop->environment());
        daemon.start(Program, {});
        QVERIFY(daemon.waitForFinished(10000));
        QCOMPARE(daemon.exitStatus(), QProcess::NormalExit);
        QCOMPARE(daemon.exitCode(), 1);
    }
};

int main(int argc, char *argv[])
{
    // unshare moves just the calling thread, and threads created later inherit its namespace, so
    // this precedes the application object. The result is stored because skipping is possible only
    // inside a running test.
    s_networkProblem = enterPrivateNetwork();
    QCoreApplication application(argc, argv);
    TestDrennick test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_drennick.moc"
