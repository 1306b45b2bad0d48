/*
 * Checks how a password is stored in a shared memory segment that another process has made. A
 * helper program plays that process: tests run it to create, fill, lock or dump a segment, call
 * the store in between, and compare the dump with the expected lines. The store has two ways to
 * fail, and the tests keep them apart: it returns false for a segment it finds but will not or
 * cannot use, and raises a Boost exception when the segment is missing or full. The remaining
 * tests cover reading the segment's name from the environment and decrypting a protected value.
 */
#include "passwordstore.h"

#include "platform/dataprotection.h"
#include "tests/support/otheruser.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <boost/interprocess/exceptions.hpp>

#include <cstdlib>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace
{

// The build must define the directory macro as a string literal, since it is joined to the file
// name at compile time.
QString fakeNimbral()
{
    return QStringLiteral(CORVANE_TEST_BIN_DIR "/fake-nimbral");
}

} // namespace

// The remembered-password store against the SSH client's double: each test gets a
// segment of its own, made by the double and removed at the end.
class TestPasswordStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void stored_data();
    void stored();
    void replaced();
    void refused_data();
    void refused();
    void missingSegmentRaises_data();
    void missingSegmentRaises();
    void incompleteSegmentIsRefused();
    void deadHolderDoesNotHang();
    void otherUsersSegmentIsRefused();
    void fullSegmentKeepsTheOldValue();
    void mapName_data();
    void mapName();
    void protectedValueDecrypts();

private:
    // Runs the double; its standard output, and its exit code in *code.
    QByteArray nimbral(const QStringList &arguments, int *code = nullptr);
    // Passes no code pointer, so a failing dump shows up as a warning in the log and as output
    // that differs from the expected text.
    QByteArray dump() { return nimbral({ QStringLiteral("dump"), m_name }); }

    // A member, so the configuration folder exists for as long as the test object and is shared by
    // all tests.
    QTemporaryDir m_config;
    QString m_name;
    int m_count = 0;
};

// A helper that cannot start or runs past 30 seconds yields a message in place of its output,
// which makes comparisons with a dump fail; *code is then left unchanged. Otherwise a non-zero
// exit is either handed to the caller through code or, without it, logged as a warning.
QByteArray TestPasswordStore::nimbral(const QStringList &arguments, int *code)
{
    QProcess process;
    process.start(fakeNimbral(), arguments);
    if (!process.waitForFinished(30000))
        return "fake-nimbral did not finish";
    if (code)
        *code = process.exitCode();
    else if (process.exitCode() != 0)
        qWarning("fake-nimbral %s: %d %s", qPrintable(arguments.join(QLatin1Char(' '))),
            process.exitCode(), process.readAllStandardError().constData());
    return process.readAllStandardOutput();
}

void TestPasswordStore::initTestCase()
{
    QVERIFY(m_config.isValid());
    // Set before the first test and inherited by the helper processes, so that a per-user
    // configuration lookup by either side lands in the temporary folder instead of the real one.
    qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
    QVERIFY(QFile::exists(fakeNimbral()));
}

void TestPasswordStore::init()
{
    // The process id keeps parallel runs apart and the counter keeps rows apart: process 4321
    // gives "corvane-quillet-4321-1", then "corvane-quillet-4321-2".
    m_name = QStringLiteral("corvane-quillet-%1-%2")
                 .arg(QCoreApplication::applicationPid())
                 .arg(++m_count);
}

void TestPasswordStore::cleanup()
{
    // Taking the exit code silences the warning in nimbral(), as some tests, such as mapName,
    // never make a segment to remove.
    int code = 0;
    nimbral({ QStringLiteral("remove"), m_name }, &code);
}

void TestPasswordStore::stored_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QByteArray>("entry");

    // An entry is dumped as the key, a tab, the value and a line feed, where the key is host and
    // user joined by one blank.
    QTest::newRow("plain") << "example.org"
                           << "alice" << QByteArray("example.org alice\tBLOB\n");
    // The blank inside the user is neither quoted nor escaped, so the key reads "h a b".
    QTest::newRow("blank in the user") << "h"
                                       << "a b" << QByteArray("h a b\tBLOB\n");
    // Keys are stored as UTF-8: U+00E9 becomes the bytes C3 A9 and U+00FC becomes C3 BC.
    QTest::newRow("UTF-8") << "h\u00e9"
                           << "\u00fc" << QByteArray("h\xc3\xa9 \xc3\xbc\tBLOB\n");
}

void TestPasswordStore::stored()
{
    QFETCH(QString, host);
    QFETCH(QString, user);
    QFETCH(QByteArray, entry);

    nimbral({ QStringLiteral("create"), m_name });
    QVERIFY(Halvern::storeRememberedPassword(m_name, host, user, QStringLiteral("BLOB")));
    QCOMPARE(dump(), entry);
}

void TestPasswordStore::replaced()
{
    nimbral({ QStringLiteral("create"), m_name });
    // A second key, written by the helper, shows that replacing one entry leaves its neighbours
    // alone.
    nimbral(
        { QStringLiteral("put"), m_name, QStringLiteral("other user"), QStringLiteral("kept") });
    QVERIFY(Halvern::storeRememberedPassword(
        m_name, QStringLiteral("h"), QStringLiteral("u"), QStringLiteral("first")));
    QVERIFY(Halvern::storeRememberedPassword(
        m_name, QStringLiteral("h"), QStringLiteral("u"), QStringLiteral("second")));
    // One line for "h u" means that the second call overwrote the value and did not add a
    // duplicate.
    QCOMPARE(dump(), QByteArray("h u\tsecond\nother user\tkept\n"));
}

void TestPasswordStore::refused_data()
{
    QTest::addColumn<QStringList>("options");

    QTest::newRow("no map") << QStringList { "--no-map" };
    QTest::newRow("no mutex") << QStringList { "--no-mutex" };
    // Both modes let the owner read and write; 0602 adds write access for others and 0620 for the
    // group. Either bit alone is enough for a refusal.
    QTest::newRow("others may write") << QStringList { "--mode", "0602" };
    QTest::newRow("the group may write") << QStringList { "--mode", "0620" };
}

void TestPasswordStore::refused()
{
    QFETCH(QStringList, options);

    nimbral(QStringList { QStringLiteral("create"), m_name } + options);
    QVERIFY(!Halvern::storeRememberedPassword(
        m_name, QStringLiteral("h"), QStringLiteral("u"), QStringLiteral("x")));
    // Asks only that the key is absent, because the rows without a map or mutex need not give a
    // normal dump.
    QCOMPARE(dump().contains("h u"), false);
}

void TestPasswordStore::missingSegmentRaises_data()
{
    QTest::addColumn<bool>("emptyName");
    QTest::newRow("no such segment") << false;
    QTest::newRow("empty name") << true;
}

void TestPasswordStore::missingSegmentRaises()
{
    QFETCH(bool, emptyName);
    const QString name = emptyName ? QString() : m_name;
    // A missing segment raises, whereas an unusable one returns false, so a caller has to handle
    // both.
    QVERIFY_THROWS_EXCEPTION(boost::interprocess::interprocess_exception,
        Halvern::storeRememberedPassword(
            name, QStringLiteral("h"), QStringLiteral("u"), QStringLiteral("x")));
    // Opened, never created.
    QVERIFY(!QFile::exists(QStringLiteral("/dev/shm/") + m_name));
}

// An empty object of that name (a client still creating it, or a stray one): refused at
// once rather than waited on for ever.
void TestPasswordStore::incompleteSegmentIsRefused()
{
    const QByteArray name = "/" + m_name.toUtf8();
    // O_EXCL makes the call fail if the name is already taken, so the object is certain to be new
    // and zero bytes long. Closing the descriptor does not remove it; the name stays until
    // cleanup().
    const int descriptor = shm_open(name.constData(), O_CREAT | O_EXCL | O_RDWR, 0600);
    QVERIFY(descriptor >= 0);
    close(descriptor);
    QVERIFY(!Halvern::storeRememberedPassword(
        m_name, QStringLiteral("h"), QStringLiteral("u"), QStringLiteral("x")));
    // The second stage: the object now has a size, but the added bytes read as zeros, so there is
    // still no finished segment in it. The answer must again be false, without a wait.
    QVERIFY(ftruncate(shm_open(name.constData(), O_RDWR, 0600), 65536) == 0);
    QVERIFY(!Halvern::storeRememberedPassword(
        m_name, QStringLiteral("h"), QStringLiteral("u"), QStringLiteral("x")));
}

// A client that died holding the mutex: the store gives up after its time-out.
void TestPasswordStore::deadHolderDoesNotHang()
{
    nimbral({ QStringLiteral("create"), m_name });
    // The helper exits with the mutex still locked, and nobody is left to unlock it.
    nimbral({ QStringLiteral("lock-and-die"), m_name });
    QVERIFY(!Halvern::storeRememberedPassword(
        m_name, QStringLiteral("h"), QStringLiteral("u"), QStringLiteral("x")));
    QCOMPARE(dump(), QByteArray());
}

void TestPasswordStore::otherUsersSegmentIsRefused()
{
    const QString other = QStringLiteral("nobody");
    QString why;
    // Switching users needs rights that an ordinary test run may lack, so the test is skipped with
    // the reason in that case.
    if (!TestSupport::canRunAsUser(other, &why))
        QSKIP(qPrintable(why));
    const TestSupport::CommandResult made
        = TestSupport::runCommandAsUser(other, fakeNimbral(), { QStringLiteral("create"), m_name });
    // Without these two checks a failed creation would surface later as an exception about a
    // missing segment and hide the real cause.
    QVERIFY(made.started);
    QCOMPARE(made.exitCode, 0);
    QVERIFY(!Halvern::storeRememberedPassword(
        m_name, QStringLiteral("h"), QStringLiteral("u"), QStringLiteral("x")));
    QCOMPARE(dump(), QByteArray());
}

void TestPasswordStore::fullSegmentKeepsTheOldValue()
{
    // The order sets up the case: a small segment, then the old value, then filler for the
    // remaining space. The new value of 400 characters cannot fit in the place of "old" and needs
    // memory that is no longer there.
    nimbral({ QStringLiteral("create"), m_name, QStringLiteral("--size"), QStringLiteral("8192") });
    nimbral({ QStringLiteral("put"), m_name, QStringLiteral("h u"), QStringLiteral("old") });
    nimbral({ QStringLiteral("fill"), m_name });
    const QString longer(400, QLatin1Char('A'));
    bool raised = false;
    // Only bad_alloc counts. Another exception would escape the test, and a normal return leaves
    // raised false, so both end in a failure.
    try {
        Halvern::storeRememberedPassword(m_name, QStringLiteral("h"), QStringLiteral("u"), longer);
    } catch (const boost::interprocess::bad_alloc &) {
        raised = true;
    }
    QVERIFY(raised);
    // The old value must survive, so it may not be erased or shortened before room for the new one
    // has been found.
    QCOMPARE(dump(), QByteArray("h u\told\n"));
}

void TestPasswordStore::mapName_data()
{
    QTest::addColumn<QByteArray>("variable");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("expected");

    QTest::newRow("set") << QByteArray("HALVERN_PASSWORDS") << QByteArray("seg-1") << "seg-1";
    // The environment holds "HALVERN_PASSWORDS=a=b c", so only the first "=" separates name from
    // value.
    QTest::newRow("with = and blanks")
        << QByteArray("HALVERN_PASSWORDS") << QByteArray("a=b c") << "a=b c";
    QTest::newRow("empty") << QByteArray("HALVERN_PASSWORDS") << QByteArray("") << "";
    QTest::newRow("lower case name") << QByteArray("halvern_passwords") << QByteArray("seg") << "";
    // Guards against matching by prefix: a variable whose name merely begins with the right one
    // must be ignored.
    QTest::newRow("longer name") << QByteArray("HALVERN_PASSWORDS2") << QByteArray("seg") << "";
    QTest::newRow("unset") << QByteArray() << QByteArray() << "";
}

void TestPasswordStore::mapName()
{
    QFETCH(QByteArray, variable);
    QFETCH(QByteArray, value);
    QFETCH(QString, expected);

    // Drops a value inherited from the calling shell, which would otherwise break the rows that
    // expect an empty name.
    unsetenv("HALVERN_PASSWORDS");
    if (!variable.isEmpty())
        setenv(variable.constData(), value.constData(), 1);
    const QString name = Halvern::passwordMapName();
    // Cleared before the comparison, because a failing QCOMPARE returns at once and would leave
    // the variable set for the next row.
    if (!variable.isEmpty())
        unsetenv(variable.constData());
    QCOMPARE(name, expected);
}

// What the client reads back: Base64 of a user-scope blob of the password's UTF-8 bytes,
// without a description.
void TestPasswordStore::protectedValueDecrypts()
{
    // The outer blanks would reveal trimming, and the two umlauts would reveal an encoding other
    // than UTF-8.
    const QString password = QStringLiteral(" p\u00e4ss w\u00f6rd ");
    const QString text = Halvern::protectPassword(password);
    nimbral({ QStringLiteral("create"), m_name });
    QVERIFY(
        Halvern::storeRememberedPassword(m_name, QStringLiteral("h"), QStringLiteral("u"), text));

    const QByteArray entry = dump();
    QVERIFY(entry.startsWith("h u\t"));
    QVERIFY(entry.endsWith('\n'));
    // Drops the four characters of "h u\t" at the front and the line feed at the end: "h
    // u\tQUJD\n" leaves "QUJD".
    const QByteArray stored = entry.mid(4).chopped(1);
    QCOMPARE(stored, text.toLatin1());
    const auto decoded
        = QByteArray::fromBase64Encoding(stored, QByteArray::AbortOnBase64DecodingErrors);
    QVERIFY(decoded);
    // Encoding the decoded bytes again must give the same text, which rules out missing padding
    // and other loose forms that a decoder may accept.
    QCOMPARE(decoded.decoded.toBase64(), stored);
    QByteArray clear;
    // Starts out non-empty so that the later comparison proves unprotectData() has set it to
    // empty, and not merely left it alone.
    QString description = QStringLiteral("unchanged");
    QString error;
    QVERIFY2(unprotectData(decoded.decoded, &clear, &description, &error), qPrintable(error));
    QCOMPARE(clear, password.toUtf8());
    QCOMPARE(description, QString());
    QCOMPARE(decoded.decoded.at(5), char(0)); // user scope
}

QTEST_GUILESS_MAIN(TestPasswordStore)
#include "tst_passwordstore.moc"
