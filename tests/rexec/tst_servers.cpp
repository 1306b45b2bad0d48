#include "rexecprocess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// rexec against Debian's own servers (in.rexecd, in.rshd, in.rlogind, telnetd), each
// started per connection by socat on its standard port, in a network namespace of the
// test's own, with a test user that has a password and trusts root@localhost.
class TestServers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void binaryOutput_data();
    void binaryOutput();
    void rloginBinaryOutput();
    void pipedInput_data();
    void pipedInput();
    void rloginPipedInput();
    void telnetPipedInput();
    void failsWithLine_data();
    void failsWithLine();
    void reservedLocalPort();
    void reservedPortNeedsPrivilege();
    void telnetInteractiveLine();

private:
    bool run(const QString &program, const QStringList &arguments, QString *output = nullptr);
    void startServer(quint16 port, const QString &command);
    void writeScript(const QString &name, const QByteArray &body);
    QString path(const QString &name) const { return m_dir->filePath(name); }

    std::unique_ptr<QTemporaryDir> m_dir;
    QList<QProcess *> m_servers;
    QString m_password;
    bool m_usersMade = false;
};

namespace
{
// Per process, so that two runs of the suite on one machine never share a user; short,
// since rexec and rsh cut user names to 15 bytes.
const QString s_user = QStringLiteral("corvrx%1").arg(QCoreApplication::applicationPid());
const QString s_homeless = QStringLiteral("corvrh%1").arg(QCoreApplication::applicationPid());
} // namespace

bool TestServers::run(const QString &program, const QStringList &arguments, QString *output)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(30000))
        return false;
    if (output)
        *output = QString::fromLocal8Bit(process.readAll());
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

void TestServers::writeScript(const QString &name, const QByteArray &body)
{
    QFile file(path(name));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("#!/bin/sh\n" + body);
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
        | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
}

void TestServers::startServer(quint16 port, const QString &command)
{
    auto *socat = new QProcess(this);
    socat->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // stderr: the servers answer on their standard error too (the start-up reply byte).
    socat->start(QStringLiteral("socat"),
        { QStringLiteral("TCP-LISTEN:%1,reuseaddr,fork").arg(port),
            QStringLiteral("EXEC:%1,nofork,stderr").arg(command) });
    QVERIFY(socat->waitForStarted(10000));
    m_servers.append(socat);
    QTRY_VERIFY_WITH_TIMEOUT(
        [port] {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, port);
            return probe.waitForConnected(1000);
        }(),
        10000);
}

void TestServers::initTestCase()
{
    for (const char *tool : { "socat", "useradd", "chpasswd", "runuser", "script" }) {
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty()
            && !QFile::exists(QStringLiteral("/usr/sbin/") + QLatin1String(tool)))
            QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QLatin1String(tool))));
    }
    for (const char *server : { "/usr/sbin/in.rexecd", "/usr/sbin/in.rshd", "/usr/sbin/in.rlogind",
             "/usr/sbin/telnetd" }) {
        if (!QFile::exists(QLatin1String(server)))
            QSKIP(qPrintable(
                QStringLiteral("%1 is missing (rsh-server, telnetd)").arg(QLatin1String(server))));
    }
    QString why;
    if (!enterPrivateNetwork(&why))
        QSKIP(qPrintable(why));

    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The servers run as the test user, who must reach the scripts.
    QFile::setPermissions(m_dir->path(),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther
            | QFile::ReadGroup | QFile::ExeGroup);
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("home")));

    // The login shell: a command for rexec and rsh, the scripted session for rlogin.
    writeScript(QStringLiteral("shell"),
        "if [ \"$1\" = -c ]; then exec /bin/sh -c \"$2\"; fi\nexec /bin/sh "
            + path(QStringLiteral("rlogin-case")).toLocal8Bit() + "\n");
    writeScript(QStringLiteral("telnet-session"),
        "exec /bin/sh " + path(QStringLiteral("telnet-case")).toLocal8Bit() + "\n");

    run(QStringLiteral("userdel"), { s_user });
    run(QStringLiteral("userdel"), { s_homeless });
    QVERIFY(
        run(QStringLiteral("useradd"), { "-M", "-d", path("home"), "-s", path("shell"), s_user }));
    QVERIFY(run(
        QStringLiteral("useradd"), { "-M", "-d", path("nowhere"), "-s", "/bin/sh", s_homeless }));
    m_usersMade = true;
    m_password = QStringLiteral("Pw-%1").arg(QRandomGenerator::system()->generate(), 0, 16);
    {
        QProcess chpasswd;
        chpasswd.start(QStringLiteral("chpasswd"));
        QVERIFY(chpasswd.waitForStarted(10000));
        chpasswd.write(
            QStringLiteral("%1:%3\n%2:%3\n").arg(s_user, s_homeless, m_password).toLocal8Bit());
        chpasswd.closeWriteChannel();
        QVERIFY(chpasswd.waitForFinished(30000));
        QCOMPARE(chpasswd.exitCode(), 0);
    }
    {
        QFile rhosts(path(QStringLiteral("home/.rhosts")));
        QVERIFY(rhosts.open(QIODevice::WriteOnly));
        rhosts.write("localhost root\n127.0.0.1 root\n");
        rhosts.close();
        QFile hush(path(QStringLiteral("home/.hushlogin")));
        QVERIFY(hush.open(QIODevice::WriteOnly));
    }
    QVERIFY(run(QStringLiteral("chown"), { "-R", s_user, path("home") }));
    QVERIFY(run(QStringLiteral("chmod"), { "600", path("home/.rhosts") }));

    startServer(512, QStringLiteral("/usr/sbin/in.rexecd"));
    startServer(514, QStringLiteral("/usr/sbin/in.rshd"));
    startServer(513, QStringLiteral("/usr/sbin/in.rlogind"));
    startServer(23, QStringLiteral("\"/usr/sbin/telnetd -h -E %1\"").arg(path("telnet-session")));
}

void TestServers::cleanupTestCase()
{
    for (QProcess *server : std::as_const(m_servers)) {
        server->terminate();
        if (!server->waitForFinished(5000))
            server->kill();
    }
    if (m_usersMade) {
        run(QStringLiteral("userdel"), { s_user });
        run(QStringLiteral("userdel"), { s_homeless });
    }
}

void TestServers::binaryOutput_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("expected");

    const QString command = QStringLiteral("printf 'a\\000b\\377c\\n\\r\\n'");
    const QByteArray expected("a\0b\xff"
                              "c\n\r\n",
        8);
    QTest::newRow("rexec") << QStringList { "rexec", "-l", s_user, "-pw", m_password, "127.0.0.1",
        command } << expected;
    QTest::newRow("rsh, looked up")
        << QStringList { "rsh", "-l", s_user, "localhost", command } << expected;
}

void TestServers::binaryOutput()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, expected);
    const RexecRun run = runRexec(arguments);
    QVERIFY(run.finished);
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.out, expected);
    QCOMPARE(run.exitCode, 0);
}

// rlogin: a terminal session whose terminal passes bytes untouched. The session waits
// for one byte of input before it ends, so that its output is not cut off by its end.
void TestServers::rloginBinaryOutput()
{
    const QByteArray expected("a\0b\xff"
                              "c\n\r\n",
        8);
    writeScript(QStringLiteral("rlogin-case"),
        "stty raw -echo\nprintf 'a\\000b\\377c\\n\\r\\n'\nhead -c 1 >/dev/null\n");
    RexecOptions options;
    options.waitFor = expected;
    options.input = "x";
    options.closeInput = false; // the end of input would end the session at once
    const RexecRun run = runRexec({ "rlogin", "-l", s_user, "127.0.0.1" }, options);
    QVERIFY(run.finished);
    QVERIFY2(run.out.endsWith(expected), run.out.toHex(' ').constData());
    QCOMPARE(run.exitCode, 0);
}

void TestServers::pipedInput_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("rexec") << QStringList { "rexec", "-l", s_user, "-pw", m_password, "127.0.0.1",
        "cat" };
    QTest::newRow("rsh") << QStringList { "rsh", "-l", s_user, "127.0.0.1", "cat" };
}

// A megabyte of binary input comes back whole and in order, and only the end of input
// lets cat end.
void TestServers::pipedInput()
{
    QFETCH(QStringList, arguments);
    QByteArray input(1 << 20, Qt::Uninitialized);
    QRandomGenerator generator(42);
    generator.fillRange(reinterpret_cast<quint32 *>(input.data()), input.size() / 4);
    RexecOptions options;
    options.input = input;
    const RexecRun run = runRexec(arguments, options);
    QVERIFY(run.finished);
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.out.size(), input.size());
    QVERIFY(run.out == input);
    QCOMPARE(run.exitCode, 0);
}

void TestServers::rloginPipedInput()
{
    // rlogin's input reaches a terminal; 0xFF 0xFF would start the protocol's
    // window-size escape, so the bytes stay below it.
    QByteArray input(1 << 20, Qt::Uninitialized);
    for (qsizetype i = 0; i < input.size(); ++i)
        input[i] = char((i * 7 + i / 251) % 255);
    writeScript(QStringLiteral("rlogin-case"),
        "stty raw -echo\necho READY\nhead -c " + QByteArray::number(input.size()) + " > "
            + path(QStringLiteral("home/rlogin.got")).toLocal8Bit() + "\n");
    RexecOptions options;
    options.input = input;
    options.waitFor = "READY";
    options.closeInput = false;
    const RexecRun run = runRexec({ "rlogin", "-l", s_user, "127.0.0.1" }, options);
    QVERIFY2(run.finished, qPrintable(QString::number(QFileInfo(path("home/rlogin.got")).size())));
    // in.rlogind may drop the last output of a session that ends at once, so the
    // received bytes are judged by the file alone.
    QFile got(path(QStringLiteral("home/rlogin.got")));
    QVERIFY(got.open(QIODevice::ReadOnly));
    QVERIFY(got.readAll() == input);
    QCOMPARE(run.exitCode, 0);
}

void TestServers::telnetPipedInput()
{
    // Lines of text through the terminal: each LF goes out as CR LF and reaches the
    // program as LF; the end of input (telnet EOF) ends cat.
    QByteArray input;
    for (int i = 0; input.size() < (1 << 20); ++i)
        input += "line " + QByteArray::number(i) + QByteArray(50, char('a' + i % 26)) + '\n';
    writeScript(QStringLiteral("telnet-case"),
        "stty -echo\necho READY\ncat > " + path(QStringLiteral("telnet.got")).toLocal8Bit() + "\n");
    RexecOptions options;
    options.input = input;
    options.waitFor = "READY";
    const RexecRun run = runRexec({ "telnet", "127.0.0.1" }, options);
    QVERIFY(run.finished);
    // telnetd, like in.rlogind, may drop the last output of a session that ends at
    // once, so the received bytes are judged by the file alone.
    QFile got(path(QStringLiteral("telnet.got")));
    QVERIFY(got.open(QIODevice::ReadOnly));
    const QByteArray received = got.readAll();
    QCOMPARE(received.size(), input.size());
    QVERIFY(received == input);
    QCOMPARE(run.exitCode, 0);
}

void TestServers::failsWithLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");

    // Debian's in.rexecd closes without a word on a wrong password.
    QTest::newRow("rexec, wrong password") << QStringList { "rexec", "-l", s_user, "-pw", "wrong",
        "127.0.0.1", "id" } << "The remote host closed the connection";
    QTest::newRow("rsh, not trusted")
        << QStringList { "rsh", "-l", s_homeless, "127.0.0.1", "id" } << "Permission denied.";

    const QString unknown = QStringLiteral("no-such-host.invalid");
    const QString notFound = QHostInfo::fromName(unknown).errorString();
    // The servers listen on IPv4 only.
    QTest::newRow("rsh, refused") << QStringList { "rsh", "::1", "id" } << "Connection refused";
    QTest::newRow("rlogin, refused") << QStringList { "rlogin", "::1" } << "Connection refused";
    QTest::newRow("telnet, refused") << QStringList { "telnet", "::1" } << "Connection refused";
    QTest::newRow("rexec, unknown host")
        << QStringList { "rexec", "-pw", "x", unknown, "id" } << notFound;
    QTest::newRow("telnet, unknown host") << QStringList { "telnet", unknown } << "Host not found";
}

// Each failure is one line on standard error, nothing on standard output, exit code 1.
void TestServers::failsWithLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    const RexecRun run = runRexec(arguments);
    QVERIFY(run.finished);
    QCOMPARE(QString::fromLocal8Bit(run.err), message + QLatin1Char('\n'));
    QCOMPARE(run.out, QByteArray());
    QCOMPARE(run.exitCode, 1);
}

void TestServers::reservedLocalPort()
{
    const RexecRun run = runRexec({ "rsh", "-v", "-l", s_user, "127.0.0.1", "true" });
    QVERIFY(run.finished);
    const QStringList lines = QString::fromLocal8Bit(run.err).split(QLatin1Char('\n'));
    QCOMPARE(lines.value(0), QStringLiteral("Using protocol rsh"));
    QCOMPARE(lines.value(1), QStringLiteral("Connecting to address 127.0.0.1 port 514"));
    const auto match
        = QRegularExpression(QStringLiteral("^Connected from address 127\\.0\\.0\\.1 port (\\d+)$"))
              .match(lines.value(2));
    QVERIFY2(match.hasMatch(), qPrintable(lines.value(2)));
    const int port = match.captured(1).toInt();
    QVERIFY(port >= 512 && port <= 1023);
    QCOMPARE(run.exitCode, 0);
}

void TestServers::reservedPortNeedsPrivilege()
{
    RexecOptions options;
    options.user = QStringLiteral("nobody");
    const RexecRun run = runRexec({ "rsh", "-l", s_user, "127.0.0.1", "true" }, options);
    QVERIFY(run.finished);
    QCOMPARE(QString::fromLocal8Bit(run.err), QStringLiteral("Permission denied\n"));
    QCOMPARE(run.exitCode, 1);
}

// A line typed at a terminal reaches the remote program once, with its line end.
void TestServers::telnetInteractiveLine()
{
    writeScript(QStringLiteral("telnet-case"),
        "stty -echo\necho READY\nread line\necho \"GOT:$line:\"\nread ack\n");
    QProcess terminal;
    terminal.start(QStringLiteral("script"),
        { "-q", "-e", "-c", rexecProgram() + QStringLiteral(" telnet 127.0.0.1"), "/dev/null" });
    QVERIFY(terminal.waitForStarted(10000));
    QByteArray seen;
    QVERIFY(QTest::qWaitFor(
        [&] {
            seen += terminal.readAllStandardOutput();
            return seen.contains("READY");
        },
        30000));
    terminal.write("hello there\n");
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     seen += terminal.readAllStandardOutput();
                     return seen.contains("GOT:hello there:");
                 },
                 30000),
        seen.constData());
    // The session ends only on this second line, so its output is never cut short.
    terminal.write("bye\n");
    terminal.closeWriteChannel();
    QVERIFY(terminal.waitForFinished(30000));
    QCOMPARE(terminal.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestServers)
#include "tst_servers.moc"
