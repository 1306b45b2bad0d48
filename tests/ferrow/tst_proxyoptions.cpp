/*
 * Calls the functions that parse Ferrow's command line, parse the settings words from a peer and
 * overwrite cookies in argv, without starting a process or opening a socket. Qt Test runs a test
 * function once for each row that the function of the same name ending in _data adds, and the
 * row's columns come back through QFETCH by name. The parsers report through a bool and a message,
 * and both are compared, so the wording of an error is part of the contract checked here. The
 * tests share no state, so they can run alone and in any order.
 */
#include "proxyoptions.h"

#include <QTest>

#include <cstring>
#include <vector>

class TestProxyOptions : public QObject
{
    Q_OBJECT

private slots:
    void mode_data();
    void mode();
    void clientArguments_data();
    void clientArguments();
    void serverErrors_data();
    void serverErrors();
    void serverValues();
    void remoteArguments_data();
    void remoteArguments();
    void cookieScrubbing();
};

void TestProxyOptions::mode_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("isClient");
    QTest::addColumn<QStringList>("rest");
    QTest::addColumn<QString>("error");

    // An empty command line is valid and selects the server, so the program can be started without
    // a mode word.
    QTest::newRow("none means server")
        << QStringList() << true << false << QStringList() << QString();
    QTest::newRow("client") << QStringList { "--client", "--display", "5" } << true << true
                            << QStringList { "--display", "5" } << QString();
    QTest::newRow("server") << QStringList { "--server" } << true << false << QStringList()
                            << QString();
    // The mode word is taken off the list even when it is refused: from "--display", "5" only "5"
    // is left.
    QTest::newRow("other word") << QStringList { "--display", "5" } << false << false
                                << QStringList { "5" } << "Unrecognized mode '--display'";
}

void TestProxyOptions::mode()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, ok);
    QFETCH(bool, isClient);
    QFETCH(QStringList, rest);
    QFETCH(QString, error);
    // Starts as the opposite of the expected answer, so a getMode that returns true without
    // setting the flag fails the comparison below.
    bool client = !isClient;
    QString message;
    QCOMPARE(getMode(arguments, client, message), ok);
    QCOMPARE(message, error);
    // After a refusal the flag carries no meaning and is not compared. The message and the
    // remaining words are checked in both cases.
    if (ok)
        QCOMPARE(client, isClient);
    QCOMPARE(arguments, rest);
}

void TestProxyOptions::clientArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("display");
    QTest::addColumn<int>("listen");

    QTest::newRow("defaults") << QStringList() << QString() << 100 << 9000;
    QTest::newRow("display 5") << QStringList { "--display", "5" } << QString() << 5 << 9000;
    QTest::newRow("both") << QStringList { "--listen", "9100", "--display", "0" } << QString() << 0
                          << 9100;
    // From here on the two zeros only fill the columns: clientArguments fetches display and listen
    // just for rows whose error is empty.
    QTest::newRow("display twice")
        << QStringList { "--display", "1", "--display", "2" } << "Already seen a display" << 0 << 0;
    QTest::newRow("display last") << QStringList { "--display" } << "Display requires a value" << 0
                                  << 0;
    QTest::newRow("display negative")
        << QStringList { "--display", "-1" } << "Invalid display" << 0 << 0;
    // Numbers are decimal only. A parser that detected the base from the prefix would take this as
    // display 16.
    QTest::newRow("display hex") << QStringList { "--display", "0x10" } << "Invalid display" << 0
                                 << 0;
    QTest::newRow("listen twice") << QStringList { "--listen", "1", "--listen", "2" }
                                  << "Already seen a listen" << 0 << 0;
    QTest::newRow("listen last") << QStringList { "--listen" } << "Listen requires a value" << 0
                                 << 0;
    QTest::newRow("listen text") << QStringList { "--listen", "x" } << "Invalid listen" << 0 << 0;
    // One above 65535, the largest number a 16-bit TCP port can hold.
    QTest::newRow("listen above 65535")
        << QStringList { "--listen", "65536" } << "Invalid listen" << 0 << 0;
    QTest::newRow("server option")
        << QStringList { "--port", "1" } << "Unrecognized argument '--port'" << 0 << 0;
}

void TestProxyOptions::clientArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    ClientOptions options;
    QString message;
    // The expected error decides the expected result: an empty one means that parsing must succeed
    // and leave the message empty.
    QCOMPARE(parseClientArguments(arguments, options, message), error.isEmpty());
    QCOMPARE(message, error);
    if (error.isEmpty()) {
        QFETCH(int, display);
        QFETCH(int, listen);
        QCOMPARE(options.display, display);
        QCOMPARE(options.listenPort, listen);
    }
}

// Builds most rows from one table, giving each option a "twice" row, a "last" row and, where it
// has a bad value, a "bad" row. A new server option needs one more table entry; cases that don't
// fit the pattern follow the loop.
void TestProxyOptions::serverErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");

    const QString cookie = QStringLiteral("00112233445566778899aabbccddeeff");
    // word is the option as typed, good a value that parses, bad one that must not, or null if the
    // option has no such case. name and article are the pieces the messages are put together from.
    struct Option {
        const char *word, *good, *bad, *name, *article;
    };
    const std::vector<Option> options = {
        { "--host", "box", nullptr, "host", "a" },
        { "--port", "9001", "65536", "port", "a" },
        { "--fakeCookie", "00112233445566778899aabbccddeeff", "0011", "fake cookie", "a" },
        { "--realCookie", "00112233445566778899aabbccddeeff", "zz112233445566778899aabbccddeeff",
            "real cookie", "a" },
        { "--imageCacheSize", "0", "-1", "image cache size", "an" },
        { "--compressionLevel", "9", "10", "compression level", "a" },
        { "--linkType", "0", "5", "link type", "a" },
        { "--resize", "yes", "1", "resize", "a" },
        { "--keyboard", "pc104/de", nullptr, "keyboard", "a" },
    };
    for (const Option &o : options) {
        QString name = QString::fromLatin1(o.name);
        QString capital = name;
        // The "requires a value" messages begin with the name, so it needs a capital: "fake
        // cookie" gives "Fake cookie requires a value".
        capital[0] = capital[0].toUpper();
        // The good value is given both times, so the repetition is the only possible complaint.
        // The article matters: the image cache size row expects "Already seen an image cache
        // size".
        QTest::addRow("%s twice", o.word) << QStringList { o.word, o.good, o.word,
            o.good } << QStringLiteral("Already seen %1 %2").arg(QLatin1String(o.article), name);
        // A complete pair comes first, so the option without a value is not also the first word.
        // That pair is --keyboard, except when --keyboard itself is tested: there it would be a
        // repetition too, so --host takes its place. qstrcmp returns 0 on equality, hence the
        // reversed look of the choice.
        QTest::addRow("%s last", o.word)
            << (qstrcmp(o.word, "--keyboard") ? QStringList { "--keyboard", "k", o.word }
                                              : QStringList { "--host", "h", o.word })
            << QStringLiteral("%1 requires a value").arg(capital);
        // --host and --keyboard have no bad value in the table and get no such row.
        if (o.bad) {
            QTest::addRow("%s bad", o.word)
                << QStringList { o.word, o.bad } << QStringLiteral("Invalid %1").arg(name);
        }
    }
    QTest::newRow("compression level 10")
        << QStringList { "--compressionLevel", "10" } << "Invalid compression level";
    QTest::newRow("compression level -1")
        << QStringList { "--compressionLevel", "-1" } << "Invalid compression level";
    // 32 hex digits and two more make 34, or 17 bytes, where a cookie has 16.
    QTest::newRow("cookie 17 bytes")
        << QStringList { "--fakeCookie", cookie + "00" } << "Invalid fake cookie";
    // All 32 digits are valid and only the line end is too much, so trimming the value or matching
    // just its beginning would wrongly accept it.
    QTest::newRow("cookie and a line end")
        << QStringList { "--realCookie", cookie + "\n" } << "Invalid real cookie";
    // This is 2 to the power 32, one more than an unsigned 32-bit size can hold; a parser that cut
    // it down to 32 bits would see 0, which is a valid size.
    QTest::newRow("image cache above 32 bits")
        << QStringList { "--imageCacheSize", "4294967296" } << "Invalid image cache size";
    QTest::newRow("client option")
        << QStringList { "--display", "1" } << "Unrecognized argument '--display'";
    // Both the value "x" and the word "--bogus" are wrong. Parsing must stop at the first, not
    // report the last.
    QTest::newRow("first error wins") << QStringList { "--port", "x", "--bogus" } << "Invalid port";
}

void TestProxyOptions::serverErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    ServerOptions options;
    QString message;
    QVERIFY(!parseServerArguments(arguments, options, message));
    QCOMPARE(message, error);
}

void TestProxyOptions::serverValues()
{
    ServerOptions defaults;
    QString error;
    // With no words at all parsing succeeds, and the fields keep the defaults compared below.
    QVERIFY(parseServerArguments({}, defaults, error));
    QCOMPARE(defaults.host, QStringLiteral("localhost"));
    QCOMPARE(defaults.port, 9000);
    QCOMPARE(defaults.fakeCookie, QByteArray(16, '\0'));
    QCOMPARE(defaults.realCookie, QByteArray(16, '\0'));
    // 32 MiB, that is 32 * 1024 * 1024 bytes.
    QCOMPARE(defaults.imageCacheSize, 33554432u);
    QCOMPARE(defaults.compressionLevel, 5);
    QCOMPARE(defaults.linkType, 4);
    QCOMPARE(defaults.resize, false);
    QCOMPARE(defaults.keyboard, QStringLiteral("pc105/us"));

    ServerOptions o;
    // Sets each option once, to something other than its default, so a value stored in the wrong
    // field shows up. The fake cookie is in capitals to check that hex digits of either case give
    // the same bytes.
    QVERIFY(parseServerArguments(
        { "--host", "box", "--port", "9100", "--fakeCookie", "00112233445566778899AABBCCDDEEFF",
            "--realCookie", "ffeeddccbbaa99887766554433221100", "--imageCacheSize", "0",
            "--compressionLevel", "0", "--linkType", "2", "--resize", "yes", "--keyboard",
            "pc104/de" },
        o, error));
    QCOMPARE(o.host, QStringLiteral("box"));
    QCOMPARE(o.port, 9100);
    QCOMPARE(o.fakeCookie, QByteArray::fromHex("00112233445566778899aabbccddeeff"));
    QCOMPARE(o.realCookie, QByteArray::fromHex("ffeeddccbbaa99887766554433221100"));
    QCOMPARE(o.imageCacheSize, 0u);
    QCOMPARE(o.compressionLevel, 0);
    QCOMPARE(o.linkType, 2);
    QCOMPARE(o.resize, true);
    QCOMPARE(o.keyboard, QStringLiteral("pc104/de"));
}

// The words here come from the peer's hello, not from a user, and the rules differ: unknown words
// are passed over, and resize is a number.
void TestProxyOptions::remoteArguments_data()
{
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QString>("error");
    QTest::addColumn<quint32>("cacheSize");
    QTest::addColumn<int>("level");

    QTest::newRow("none") << QStringList() << QString() << 33554432u << 5;
    QTest::newRow("server hello") << QStringList { "--imageCacheSize", "1000", "--compressionLevel",
        "9", "--linkType", "4", "--resize", "0", "--keyboard", "pc105/us" }
                                  << QString() << 1000u << 9;
    // "--future" is skipped alone, without taking the next word as its value; otherwise the level
    // would stay at 5 instead of becoming 1.
    QTest::newRow("unknown words skipped")
        << QStringList { "--future", "--compressionLevel", "1" } << QString() << 33554432u << 1;
    // The reverse of the command line, where "yes" is the good value and "1" is refused.
    QTest::newRow("resize yes is not a number")
        << QStringList { "--resize", "yes" } << "Invalid resize" << 0u << 0;
    QTest::newRow("level 10") << QStringList { "--compressionLevel", "10" }
                              << "Invalid compression level" << 0u << 0;
    QTest::newRow("level twice") << QStringList { "--compressionLevel", "1", "--compressionLevel",
        "1" } << "Already seen a compression level"
                                 << 0u << 0;
    QTest::newRow("size last") << QStringList { "--imageCacheSize" }
                               << "Image cache size requires a value" << 0u << 0;
}

void TestProxyOptions::remoteArguments()
{
    QFETCH(QStringList, words);
    QFETCH(QString, error);
    RemoteSettings settings;
    QString message;
    QCOMPARE(parseRemoteArguments(words, settings, message), error.isEmpty());
    QCOMPARE(message, error);
    // The settings are compared only after a success; the zeros in the failing rows are never
    // read.
    if (error.isEmpty()) {
        QFETCH(quint32, cacheSize);
        QFETCH(int, level);
        QCOMPARE(settings.imageCacheSize, cacheSize);
        QCOMPARE(settings.compressionLevel, level);
    }
}

void TestProxyOptions::cookieScrubbing()
{
    // The last word is a cookie option with nothing after it, so looking for its value would run
    // past the end of the array.
    std::vector<QByteArray> storage = { "Ferrow", "--server", "--realCookie",
        "00112233445566778899aabbccddeeff", "--fakeCookie", "ffeeddccbbaa99887766554433221100",
        "--keyboard", "pc105/us", "--realCookie" };
    std::vector<char *> argv;
    // data() gives writable pointers into the arrays' own buffers, so storage must outlive argv
    // and stay unchanged. No null pointer is appended, which leaves the count as the only bound.
    for (QByteArray &a : storage)
        argv.push_back(a.data());
    scrubCookieArguments(int(argv.size()), argv.data());
    // The value is overwritten in place at its full length, 32 characters. The words after it and
    // the option names must stay as they were.
    QCOMPARE(QByteArray(argv[3]), QByteArray(32, 'x'));
    QCOMPARE(QByteArray(argv[5]), QByteArray(32, 'x'));
    QCOMPARE(QByteArray(argv[7]), QByteArray("pc105/us"));
    QCOMPARE(QByteArray(argv[8]), QByteArray("--realCookie"));
}

// Runs with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestProxyOptions)
#include "tst_proxyoptions.moc"
