/*
 * Checks how command words become connection options, first by calling the parser directly and
 * then by running the built program. The refusal table serves both routes, so its messages must
 * match the exception text and the program's standard error alike. Two tests without a table pass
 * raw bytes, to follow the position of the password and values that are not ASCII.
 */
#include "arguments.h"
#include "connectionoptions.h"
#include "runtimeerror.h"

#include "rexecprocess.h"

#include <QTest>

using namespace Halvern;

// Qt Test finds the private slots by name and runs X() once for each row that X_data() adds, so
// the two have to be renamed together.
class TestArguments : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void protocolTable_data();
    void protocolTable();
    void refused_data();
    void refused();
    void accepted_data();
    void accepted();
    void programExitsWithLine_data();
    void programExitsWithLine();
    void passwordPosition();
    void bytesPassUnchanged();
};

namespace
{

QByteArrayList toBytes(const QStringList &arguments)
{
    QByteArrayList bytes;
    for (const QString &argument : arguments)
        bytes.append(argument.toLocal8Bit());
    return bytes;
}

} // namespace

void TestArguments::protocolTable_data()
{
    QTest::addColumn<int>("protocol");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("valid");
    QTest::addColumn<QStringList>("required");
    QTest::addColumn<int>("port");

    QTest::newRow("rexec") << 0 << "rexec" << QStringList { "-v", "-l", "-pw" }
                           << QStringList { "-pw" } << 512;
    QTest::newRow("rsh") << 1 << "rsh" << QStringList { "-v", "-l" } << QStringList {} << 514;
    QTest::newRow("rlogin") << 2 << "rlogin" << QStringList { "-v", "-l" } << QStringList {} << 513;
    QTest::newRow("telnet") << 3 << "telnet" << QStringList { "-v" } << QStringList {} << 23;
    // Protocols 0 to 3 are the known ones. The numbers just outside, 4 and -1, must give an empty
    // name, empty lists and port 0.
    QTest::newRow("out of range") << 4 << "" << QStringList {} << QStringList {} << 0;
    QTest::newRow("negative") << -1 << "" << QStringList {} << QStringList {} << 0;
}

void TestArguments::protocolTable()
{
    QFETCH(int, protocol);
    QFETCH(QString, name);
    QCOMPARE(protocolName(protocol), name);
    QFETCH(QStringList, valid);
    QCOMPARE(validOptions(protocol), valid);
    QFETCH(QStringList, required);
    QCOMPARE(requiredOptions(protocol), required);
    QFETCH(int, port);
    QCOMPARE(int(defaultPort(protocol)), port);
}

void TestArguments::refused_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");

    QTest::newRow("nothing") << QStringList {} << "No protocol given";
    QTest::newRow("unknown protocol")
        << QStringList { "ssh", "host" } << "Invalid protocol option ssh";
    // The first word is taken as the protocol whatever it looks like, so -v in front is reported
    // as a wrong protocol and not as an option.
    QTest::newRow("protocol not first")
        << QStringList { "-v", "rsh", "host", "ls" } << "Invalid protocol option -v";
    QTest::newRow("protocol word is case-sensitive")
        << QStringList { "RSH", "host", "ls" } << "Invalid protocol option RSH";
    QTest::newRow("user with telnet") << QStringList { "telnet", "-l", "bob", "host" }
                                      << "Argument -l is not valid for protocol telnet";
    QTest::newRow("password with rsh") << QStringList { "rsh", "-pw", "x", "host", "ls" }
                                       << "Argument -pw is not valid for protocol rsh";
    // A single dash counts as an option and not as a host name, though nothing follows the dash.
    QTest::newRow("lone dash") << QStringList { "rsh", "-", "host", "ls" }
                               << "Argument - is not valid for protocol rsh";
    QTest::newRow("unknown option")
        << QStringList { "rlogin", "-x", "host" } << "Argument -x is not valid for protocol rlogin";
    QTest::newRow("verbose twice")
        << QStringList { "rsh", "-v", "-v", "host", "ls" } << "Already processed argument -v";
    QTest::newRow("user twice") << QStringList { "rsh", "-l", "a", "-l", "b", "host", "ls" }
                                << "Already processed argument -l";
    QTest::newRow("password missing")
        << QStringList { "rexec", "-l", "bob", "host", "ls" } << "Missing argument -pw";
    // The host is missing here as well, but the missing value is what gets reported.
    QTest::newRow("password value missing")
        << QStringList { "rexec", "-pw" } << "No argument given for -pw";
    QTest::newRow("user value missing")
        << QStringList { "rsh", "-l" } << "No argument given for -l";
    QTest::newRow("no host") << QStringList { "rsh", "-v" } << "No host given";
    QTest::newRow("no host for rexec") << QStringList { "rexec", "-pw", "x" } << "No host given";
    QTest::newRow("rsh without command") << QStringList { "rsh", "host" } << "No command given";
    QTest::newRow("rexec without command")
        << QStringList { "rexec", "-pw", "x", "host" } << "No command given";
    QTest::newRow("rlogin with command")
        << QStringList { "rlogin", "host", "ls" } << "Command not valid for protocol rlogin";
    QTest::newRow("telnet with command")
        << QStringList { "telnet", "host", "ls" } << "Command not valid for protocol telnet";
    // The word holds a placeholder of QString::arg(). If the word and the protocol were filled in
    // one after the other, the %2 inside the word would be replaced as well, and the text would
    // read "Argument -telnet is not valid for protocol telnet".
    QTest::newRow("placeholder in word stays literal") << QStringList { "telnet", "-%2",
        "host" } << "Argument -%2 is not valid for protocol telnet";
}

void TestArguments::refused()
{
    QFETCH(QStringList, arguments);
    ConnectionOptions options;
    try {
        processArguments(toBytes(arguments), options);
        QFAIL("accepted");
    } catch (const RuntimeError &error) {
        QFETCH(QString, message);
        QCOMPARE(error.message(), message);
    }
}

void TestArguments::accepted_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("protocol");
    QTest::addColumn<bool>("verbose");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<QByteArray>("command");

    // Without -l the user is what localUserName() returns, so the expected value is asked for at
    // run time. Telnet does not take -l and gets the same default.
    const QByteArray me = localUserName();
    const QByteArray none;
    QTest::newRow("rsh, local user")
        << QStringList { "rsh", "host", "ls" } << 1 << false << "host" << me << none
        << QByteArray("ls");
    // The word after -l is its value even when it looks like an option: -v becomes the user here
    // and verbose stays false.
    QTest::newRow("user named like an option")
        << QStringList { "rsh", "-l", "-v", "host", "ls" } << 1 << false << "host"
        << QByteArray("-v") << none << QByteArray("ls");
    // Option parsing stops at the host. Of rsh host -l x ls, the words -l, x and ls form the
    // command and the user stays the local one.
    QTest::newRow("options after the host are command words")
        << QStringList { "rsh", "host", "-l", "x", "ls" } << 1 << false << "host" << me << none
        << QByteArray("-l x ls");
    QTest::newRow("words joined by one blank")
        << QStringList { "rexec", "-pw", "pw", "host", "ls", "-la", "/tmp" } << 0 << false << "host"
        << me << QByteArray("pw") << QByteArray("ls -la /tmp");
    QTest::newRow("rexec, all options")
        << QStringList { "rexec", "-v", "-l", "bob", "-pw", "s3cret", "10.0.0.1", "id" } << 0
        << true << "10.0.0.1" << QByteArray("bob") << QByteArray("s3cret") << QByteArray("id");
    QTest::newRow("rlogin") << QStringList { "rlogin", "-l", "bob", "host" } << 2 << false << "host"
                            << QByteArray("bob") << none << none;
    QTest::newRow("telnet verbose")
        << QStringList { "telnet", "-v", "host" } << 3 << true << "host" << me << none << none;
}

void TestArguments::accepted()
{
    QFETCH(QStringList, arguments);
    ConnectionOptions options;
    processArguments(toBytes(arguments), options);
    QFETCH(int, protocol);
    QCOMPARE(int(options.protocol()), protocol);
    QFETCH(bool, verbose);
    QCOMPARE(options.verbose(), verbose);
    QFETCH(QString, host);
    QCOMPARE(options.host(), host);
    QFETCH(QByteArray, user);
    QCOMPARE(options.user(), user);
    QFETCH(QByteArray, password);
    QCOMPARE(options.password(), password);
    QFETCH(QByteArray, command);
    QCOMPARE(options.command(), command);
}

void TestArguments::programExitsWithLine_data()
{
    refused_data();
}

// The same table through the program: one line on standard error, nothing on
// standard output, exit code 1.
void TestArguments::programExitsWithLine()
{
    QFETCH(QStringList, arguments);
    const RexecRun run = runRexec(arguments);
    // Checked first: a program that did not start or had to be killed leaves finished false, and
    // its exit code of -1 alone would not tell why.
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.out, QByteArray());
    QFETCH(QString, message);
    QCOMPARE(QString::fromLocal8Bit(run.err), message + QLatin1Char('\n'));
}

void TestArguments::passwordPosition()
{
    ConnectionOptions options;
    // Neither expected result is -2, so a call that leaves index untouched shows up.
    int index = -2;
    // Counted from the protocol word: rexec is 0, -l is 1, the first -pw is 2 and is the user, the
    // second -pw is 3 and is the option, secret is 4. The index is that of the value, not of the
    // option.
    processArguments({ "rexec", "-l", "-pw", "-pw", "secret", "host", "ls" }, options, &index);
    QCOMPARE(options.user(), QByteArray("-pw"));
    QCOMPARE(options.password(), QByteArray("secret"));
    QCOMPARE(index, 4);
    options.wipePassword();
    QVERIFY(options.password().isEmpty());

    // The same index variable is used again: without -pw the old 4 must be overwritten by -1.
    processArguments({ "rsh", "host", "ls" }, options, &index);
    QCOMPARE(index, -1);
}

// Whatever the encoding, user, password and command are the bytes the process got.
void TestArguments::bytesPassUnchanged()
{
    ConnectionOptions options;
    // The bytes are passed directly, as toBytes() would encode them anew from text. The literal is
    // cut after \xe9 because a hex escape takes in all hex digits that follow, and the c of cret
    // is one.
    processArguments({ "rexec", "-l", "m\xfcller", "-pw", "s\xe9" "cret\xff", "host", "cat",
                         "caf\xe9-in-Latin-1.txt" },
        options);
    QCOMPARE(options.user(), QByteArray("m\xfcller"));
    QCOMPARE(options.password(), QByteArray("s\xe9" "cret\xff"));
    QCOMPARE(options.command(), QByteArray("cat caf\xe9-in-Latin-1.txt"));
}

QTEST_GUILESS_MAIN(TestArguments)
#include "tst_arguments.moc"
