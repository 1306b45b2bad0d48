/*
 * Logs in to a real sshd with a real ssh client whose password prompt is answered in Quillet's
 * window, or cancelled there, and checks what ssh prints and returns. initTestCase() builds
 * everything in a fixed order: network namespace, display, folder, host key, configuration, user,
 * password, and last the server, which reads most of these. login() then runs one ssh per row
 * against that shared server. cleanupTestCase() stops the server before it removes the user and
 * the display.
 */
#include "rexecprocess.h"
#include "tests/support/xvfbserver.h"
#include "xdriver.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <unistd.h>

// End to end with OpenSSH: sshd with its own host key and configuration on loopback in a
// network namespace of the test's own, a test user with a password, and ssh asking
// Quillet for that password under Xvfb.
class TestSshLogin : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void login_data();
    void login();

private:
    // True only if the program started, ended by itself within 30 seconds and returned 0.
    bool run(const QString &program, const QStringList &arguments, const QByteArray &input = {});
    QString path(const QString &name) const { return m_dir->filePath(name); }

    // Declared before m_sshd and so destroyed after it: the server's files outlive the server.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<XvfbServer> m_xvfb;
    QProcess m_sshd;
    QString m_password;
    // Limits the clean-up to a user that this run has created.
    bool m_userMade = false;
};

namespace
{
// Per process, so that two runs of the suite never share a user.
const QString s_user = QStringLiteral("corvql%1").arg(QCoreApplication::applicationPid());
} // namespace

bool TestSshLogin::run(
    const QString &program, const QStringList &arguments, const QByteArray &input)
{
    QProcess process;
    // The program's errors show up in the test's own output, as the caller learns only true or
    // false.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    if (!process.waitForStarted(10000))
        return false;
    process.write(input);
    // Signals the end of input once the data is written; chpasswd reads until then and would
    // otherwise wait for the timeout.
    process.closeWriteChannel();
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

void TestSshLogin::initTestCase()
{
    // These tools are later started by the same absolute paths, so it does not matter whether PATH
    // includes the sbin folders.
    for (const char *tool : { "/usr/sbin/sshd", "/usr/bin/ssh", "/usr/bin/ssh-keygen",
             "/usr/sbin/useradd", "/usr/sbin/userdel", "/usr/sbin/chpasswd" }) {
        if (!QFile::exists(QLatin1String(tool)))
            QSKIP(
                qPrintable(QStringLiteral("%1 is missing (openssh-server, openssh-client, passwd)")
                               .arg(QLatin1String(tool))));
    }
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        QSKIP("xdotool is not installed");
    QString why;
    // Moves this process itself, so all children started from here on share the namespace. Port 22
    // is then free even if the machine runs its own sshd.
    if (!enterPrivateNetwork(&why))
        QSKIP(qPrintable(why));
    // After the namespace, so that Quillet reaches the display from inside it.
    m_xvfb = std::make_unique<XvfbServer>();
    if (!m_xvfb->start())
        QSKIP("Xvfb is not available");

    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // QTemporaryDir creates its folder for the owner alone. Mode 0755 lets the test user reach the
    // home folder inside it.
    QFile::setPermissions(m_dir->path(),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
            | QFile::ReadOther | QFile::ExeOther);
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("home")));
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("client")));
    // sshd's privilege separation needs its empty folder, which the service makes at boot.
    QVERIFY(QDir().mkpath(QStringLiteral("/run/sshd")));

    // The HostKey line of the configuration names this file, so it has to exist before sshd
    // starts.
    QVERIFY(run(QStringLiteral("/usr/bin/ssh-keygen"),
        { "-q", "-t", "ed25519", "-N", "", "-C", "", "-f", path(QStringLiteral("host_key")) }));
    QFile config(path(QStringLiteral("sshd_config")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    // Password is the only login method left on, so a successful login must have used the password
    // typed into Quillet. With UsePAM off, sshd checks it against the system's password database
    // itself, and the machine's PAM setup plays no part.
    config.write(QStringLiteral("ListenAddress 127.0.0.1\n"
                                "Port 22\n"
                                "HostKey %1\n"
                                "PidFile none\n"
                                "UsePAM no\n"
                                "PasswordAuthentication yes\n"
                                "KbdInteractiveAuthentication no\n"
                                "PubkeyAuthentication no\n"
                                "AuthorizedKeysFile none\n"
                                "PermitRootLogin no\n"
                                "StrictModes no\n"
                                "AllowUsers %2\n")
                     .arg(path(QStringLiteral("host_key")), s_user)
                     .toLocal8Bit());
    // Flushes the text; otherwise sshd could read an incomplete file.
    config.close();

    // Clears a user left by an earlier run that had the same process id. Usually there is none and
    // userdel fails, so the result is ignored.
    run(QStringLiteral("/usr/sbin/userdel"), { s_user });
    QVERIFY(run(QStringLiteral("/usr/sbin/useradd"),
        { "-M", "-d", path("home"), "-s", "/bin/sh", s_user }));
    // Set at once, because cleanupTestCase() also runs when a later step here fails.
    m_userMade = true;
    // A random 32-bit number in hexadecimal: 48879 would give "Pw beef". The space makes the test
    // cover passwords that contain one.
    m_password = QStringLiteral("Pw %1").arg(QRandomGenerator::system()->generate(), 0, 16);
    // chpasswd takes "user:password" lines on standard input, which keeps the password out of the
    // process list.
    QVERIFY(run(QStringLiteral("/usr/sbin/chpasswd"), {},
        QStringLiteral("%1:%2\n").arg(s_user, m_password).toLocal8Bit()));

    m_sshd.setProcessChannelMode(QProcess::ForwardedChannels);
    // -D keeps sshd in the foreground, so that m_sshd can stop it, and -e sends its log to
    // standard error. sshd needs its absolute path to execute itself again for connections.
    m_sshd.start(QStringLiteral("/usr/sbin/sshd"),
        { "-D", "-e", "-f", path(QStringLiteral("sshd_config")) });
    QVERIFY(m_sshd.waitForStarted(10000));
    // A started process is not yet a listening one. The macro evaluates the whole expression again
    // on each try, so every probe uses a new socket.
    QTRY_VERIFY_WITH_TIMEOUT(
        [] {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, 22);
            return probe.waitForConnected(1000);
        }(),
        10000);
}

void TestSshLogin::cleanupTestCase()
{
    if (m_sshd.state() != QProcess::NotRunning) {
        // Asks sshd to end first and uses force only after five seconds.
        m_sshd.terminate();
        if (!m_sshd.waitForFinished(5000))
            m_sshd.kill();
    }
    if (m_userMade)
        run(QStringLiteral("/usr/sbin/userdel"), { s_user });
    m_xvfb.reset();
}

void TestSshLogin::login_data()
{
    QTest::addColumn<bool>("answer");
    QTest::newRow("password answered") << true;
    QTest::newRow("password dialog cancelled") << false;
}

void TestSshLogin::login()
{
    QFETCH(bool, answer);

    QProcess ssh;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_xvfb->display());
    environment.insert(QStringLiteral("SSH_ASKPASS"), QStringLiteral(CORVANE_BIN_DIR "/Quillet"));
    // Without this, ssh started from a terminal would ask there, and no window would appear.
    environment.insert(QStringLiteral("SSH_ASKPASS_REQUIRE"), QStringLiteral("force"));
    // Gives Quillet an empty configuration. ssh finds its own files through the passwd entry and
    // not HOME, hence the explicit -F and UserKnownHostsFile below.
    environment.insert(QStringLiteral("HOME"), path(QStringLiteral("client")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("client")));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    ssh.setProcessEnvironment(environment);
    // The host key is new, so with checking on, ssh would ask about it before the password. A
    // single password prompt means that a cancelled dialog does not come back. No local shell is
    // involved, so $(id -un) is expanded on the server and names the user really logged in.
    ssh.start(QStringLiteral("/usr/bin/ssh"),
        { "-F", "/dev/null", "-o", "UserKnownHostsFile=" + path(QStringLiteral("known_hosts")),
            "-o", "StrictHostKeyChecking=no", "-o", "PreferredAuthentications=password", "-o",
            "NumberOfPasswordPrompts=1", "-o", "ConnectTimeout=10", "-p", "22",
            s_user + "@127.0.0.1", "echo logged-in-as-$(id -un)" });
    QVERIFY(ssh.waitForStarted(10000));
    ssh.closeWriteChannel();

    const QString display = m_xvfb->display();
    const QString window = XDriver::waitForWindow(display, QStringLiteral("Password - Quillet"));
    QVERIFY2(!window.isEmpty(), ssh.readAllStandardError().constData());
    QVERIFY(XDriver::xdotool(display, { "windowfocus", "--sync", window }));
    if (answer) {
        // The password is one argument, so its space is typed like any other character.
        QVERIFY(XDriver::xdotool(display, { "type", "--delay", "20", m_password }));
        QVERIFY(XDriver::xdotool(display, { "key", "Return" }));
    } else {
        QVERIFY(XDriver::xdotool(display, { "key", "Escape" }));
    }
    QVERIFY(ssh.waitForFinished(30000));
    const QByteArray output = ssh.readAllStandardOutput();
    // Both streams are read before the checks, so that a failure can show what ssh said.
    const QByteArray errors = ssh.readAllStandardError();
    if (answer) {
        QVERIFY2(ssh.exitCode() == 0, errors.constData());
        // For process id 4242 this expects "logged-in-as-corvql4242" and the newline from echo.
        QCOMPARE(output, "logged-in-as-" + s_user.toLatin1() + '\n');
    } else {
        // ssh returns 255 for its own failures and otherwise the remote command's exit code.
        QCOMPARE(ssh.exitCode(), 255);
        QCOMPARE(output, QByteArray());
        // A failed connection would give 255 as well; this text shows that the server was reached
        // and refused the login.
        QVERIFY2(errors.contains("Permission denied"), errors.constData());
    }
}

QTEST_GUILESS_MAIN(TestSshLogin)
#include "tst_sshlogin.moc"
