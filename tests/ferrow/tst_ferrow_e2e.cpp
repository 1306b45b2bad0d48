/*
 * Runs real X programs twice against one Xvfb, directly and through a pair of Ferrow processes,
 * and requires the same outcome; other tests check pixels or input that passed through the pair.
 * The Xvfb and the client's authority file are made once in initTestCase and shared by the tests,
 * while each test builds its own FerrowPair. startPair brings up the three processes in a fixed
 * order, and a test then waits for the X client first and for the two Ferrow ends after it. Both
 * ends must exit with 0 once the client is gone, so a clean shutdown is part of what is tested.
 */
#include "tst_proxysandbox.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace ProxySandbox;

namespace
{

constexpr int kServerDisplay = 1;
constexpr int kProxyDisplay = 100;
// 32 hex digits, so 16 bytes. The same value goes into the client's authority file and to the
// server end as --fakeCookie, so the two uses must stay in step.
const QByteArray kFakeCookie = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";

// Two Ferrow copies around one X client: the client end on :100, the server end talking
// to the Xvfb on :1. Started in the order the listeners need (they take one connection
// each and are never probed).
struct FerrowPair {
    QProcess ferrowClient;
    QProcess client;
    QProcess ferrowServer;

    // Ties the children to the test process before they are started, as the destructor does not
    // run if the test itself is killed.
    FerrowPair()
    {
        for (QProcess *p : { &client, &ferrowClient, &ferrowServer })
            dieWithTest(*p);
    }

    // A failed QVERIFY returns from the test at once, so this is where children of a broken run
    // are ended. Display 100 and port 9000 are fixed, and a survivor would hold them against the
    // next row. The wait after kill() lets the process be gone before the next pair starts.
    ~FerrowPair()
    {
        for (QProcess *p : { &client, &ferrowClient, &ferrowServer }) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
    }
};

// What varies between pairs. A default-constructed value, passed as {} by the input tests, means
// level 5 and no announced level at either end.
struct PairSettings {
    // Given to the server end only, on its command line; the client end is started without it.
    int compressionLevel = 5;
    QByteArray clientAnnounces; // FERROW_ANNOUNCE_LEVEL of each end, empty for ours
    QByteArray serverAnnounces;
};

// A 24-bit picture as 0xRRGGBB values, row by row.
struct Image {
    int width = 0;
    int height = 0;
    QList<quint32> pixels;
};

// Deterministic, so a failure can be repeated. The top byte of a pixel stays 0, which contains()
// relies on because readXwd() masks that byte away.
Image testImage(int width, int height)
{
    // Gradients, stripes and noise, so that every path of the image coder has work.
    Image image { width, height, {} };
    quint32 noise = 12345;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The generator steps for each pixel, also in the upper half where its value is
            // unused. Unsigned overflow wraps, so the sequence is well defined.
            noise = noise * 1103515245 + 12345;
            // The division keeps both channels below 255: at width 173 the last column gives 172 *
            // 255 / 173 = 253 for red.
            quint32 p = (quint32(x * 255 / width) << 16) | (quint32(y * 255 / height) << 8);
            // A checkerboard of 8 by 8 squares: blue is 0xc0 where the square numbers add up to an
            // odd value, for example at x = 8, y = 0.
            if ((x / 8 + y / 8) % 2)
                p |= 0xc0;
            // Noise changes just the low four bits of each channel. At height 111 it starts in row
            // 56, so the rows above stay smooth.
            if (y > height / 2)
                p ^= (noise >> 8) & 0x0f0f0f;
            image.pixels.append(p);
        }
    }
    return image;
}

// Appends the highest byte first: 108 becomes 00 00 00 6c.
void putBig32(QByteArray &out, quint32 v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(char((v >> shift) & 0xff));
}

// The caller must make sure that four bytes exist at this offset. The cast to quint8 matters where
// char is signed: a byte such as 0xff would otherwise be extended to a negative value and spoil
// the bytes already gathered.
quint32 getBig32(const QByteArray &in, qsizetype at)
{
    quint32 v = 0;
    for (int i = 0; i < 4; ++i)
        v = (v << 8) | quint8(in[at + i]);
    return v;
}

// An XWD file: big-endian header, ZPixmap, 32 bits per pixel, least significant byte first.
bool writeXwd(const QString &path, const Image &image)
{
    const QByteArray name = "fixture";
    QByteArray out;
    // 25 fields of four bytes make the 100-byte fixed part. The first field is the size including
    // the name and its final zero, here 100 + 7 + 1 = 108. The field at byte 76 counts colour
    // entries; it is 0, so the pixels follow the name directly.
    const quint32 fields[] = { quint32(100 + name.size() + 1), 7, 2, 24, quint32(image.width),
        quint32(image.height), 0, 0, 32, 0, 32, 32, quint32(image.width * 4), 4, 0xff0000, 0xff00,
        0xff, 8, 256, 0, quint32(image.width), quint32(image.height), 0, 0, 0 };
    for (quint32 f : fields)
        putBig32(out, f);
    out.append(name).append('\0');
    // 0x00RRGGBB is written as BB GG RR 00, matching the byte order 0 and the masks in the header.
    // Rows need no padding, since a line is exactly width * 4 bytes.
    for (quint32 p : image.pixels) {
        for (int i = 0; i < 4; ++i)
            out.append(char((p >> (8 * i)) & 0xff));
    }
    QFile file(path);
    // Opening for writing truncates, so data rows that reuse the path replace the earlier file. A
    // short write counts as failure.
    return file.open(QIODevice::WriteOnly) && file.write(out) == out.size();
}

// Reads what "xwd -root" writes for a 24-bit TrueColor screen.
bool readXwd(const QByteArray &in, Image &image)
{
    // The highest field read below starts at byte 76, so 100 bytes cover each getBig32() call. On
    // a false return the caller's image is left as it was.
    if (in.size() < 100)
        return false;
    const quint32 headerSize = getBig32(in, 0);
    const quint32 format = getBig32(in, 8);
    const int width = int(getBig32(in, 16));
    const int height = int(getBig32(in, 20));
    const quint32 byteOrder = getBig32(in, 28);
    const quint32 bitsPerPixel = getBig32(in, 44);
    const quint32 bytesPerLine = getBig32(in, 48);
    const quint32 colours = getBig32(in, 76);
    // The header size already includes the window name. Each colour entry takes 12 bytes, so a
    // header of 108 with 256 entries puts the first pixel at 108 + 3072 = 3180.
    const qsizetype start = qsizetype(headerSize) + qsizetype(colours) * 12;
    if (format != 2 || bitsPerPixel != 32 || start + qsizetype(bytesPerLine) * height > in.size())
        return false;
    image = Image { width, height, {} };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Rows are stepped by the line length from the header, not by width * 4, because a
            // line may end in padding.
            const qsizetype at = start + qsizetype(y) * bytesPerLine + x * 4;
            quint32 p = 0;
            for (int i = 0; i < 4; ++i) {
                const quint32 b = quint8(in[at + i]);
                // Byte order 0 means least significant byte first; otherwise the first byte is the
                // highest one.
                p |= byteOrder == 0 ? b << (8 * i) : b << (8 * (3 - i));
            }
            // The fourth byte carries no colour in a 24-bit picture and may hold anything, so it
            // is dropped before comparing.
            image.pixels.append(p & 0xffffff);
        }
    }
    return true;
}

// True when the picture appears unchanged somewhere on the screen.
bool contains(const Image &screen, const Image &picture)
{
    for (int top = 0; top + picture.height <= screen.height; ++top) {
        for (int left = 0; left + picture.width <= screen.width; ++left) {
            bool same = true;
            for (int y = 0; same && y < picture.height; ++y) {
                for (int x = 0; same && x < picture.width; ++x) {
                    same = screen.pixels[(top + y) * screen.width + left + x]
                        == picture.pixels[y * picture.width + x];
                }
            }
            if (same)
                return true;
        }
    }
    return false;
}

// Applied to the direct and the proxied output alike, so what is removed here cannot cause a
// difference, nor can it be noticed by the test.
QString normalized(QByteArray output, bool oldPeer)
{
    // Only the display's name and the hidden shared-memory extension may differ; towards
    // a level-2 peer also the extensions its stream cannot carry (their names hidden the
    // same way, so they sort elsewhere), and with them the request size.
    QString text = QString::fromLocal8Bit(output);
    text.remove(QRegularExpression(QStringLiteral("name of display:[^\n]*\n")));
    // Renaming in both texts makes the hidden and the plain name equal while the line itself
    // stays, so an extension that is missing altogether is still noticed.
    text.replace(QStringLiteral("MIT-SHM"), QStringLiteral("NOT-SHM"));
    if (oldPeer) {
        // Hiding replaces the first four letters with "NOT-", so Present appears as NOT-ent and
        // BIG-REQUESTS as NOT-REQUESTS. Both spellings are removed with their line, which also
        // settles the different sort position. MultilineOption lets ^ match at each line start
        // instead of only at the start of the text.
        text.remove(QRegularExpression(
            QStringLiteral("^((maximum request size|number of extensions):.*| *(BIG-REQUESTS|"
                           "XInputExtension|Present|NOT-REQUESTS|NOT-utExtension|NOT-ent))\n"),
            QRegularExpression::MultilineOption));
    }
    return text;
}

} // namespace

// Qt Test runs initTestCase first and cleanupTestCase last, and calls a slot ending in _data
// before the test of that name to get its rows.
class TestFerrowE2e : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void differential_data();
    void differential();
    void imagePixels_data();
    void imagePixels();
    void keyboardIntoXterm();
    void qtWindowInput();
    void megabytePutImage_data();
    void megabytePutImage();

private:
    QProcessEnvironment directEnvironment() const;
    QProcessEnvironment proxyEnvironment() const;
    bool startPair(FerrowPair &pair, const QString &program, const QStringList &arguments,
        const PairSettings &settings, QString &error);
    QString ferrow() const { return QStringLiteral(CORVANE_BIN_DIR "/Ferrow"); }

    // Declared before m_xvfb so that it is destroyed after it: the server works in this directory
    // and must be gone before the directory is removed.
    QTemporaryDir m_dir;
    std::unique_ptr<Xvfb> m_xvfb;
    QString m_clientAuth;
};

// A skip or failure here keeps the test functions from running, so they may rely on m_xvfb and
// m_clientAuth being set.
void TestFerrowE2e::initTestCase()
{
    if (!problem().isEmpty())
        QSKIP(qPrintable(QStringLiteral("needs a private network namespace: %1").arg(problem())));
    QVERIFY(m_dir.isValid());
    m_xvfb = std::make_unique<Xvfb>(kServerDisplay, m_dir.path());
    QString error;
    if (!m_xvfb->start(error))
        QFAIL(qPrintable(error));
    m_clientAuth = m_dir.filePath(QStringLiteral("client.auth"));
    QVERIFY(writeAuthority(m_clientAuth, kProxyDisplay, kFakeCookie));
}

void TestFerrowE2e::cleanupTestCase()
{
    // Harmless when setup stopped early, since resetting an empty pointer does nothing.
    m_xvfb.reset();
}

// For programs that talk to the Xvfb itself: the direct runs, xwd, xdotool and the server end.
// Needs m_xvfb, so it must not be called before initTestCase.
QProcessEnvironment TestFerrowE2e::directEnvironment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":%1").arg(kServerDisplay));
    env.insert(QStringLiteral("XAUTHORITY"), m_xvfb->authFile());
    return env;
}

// For the X client behind the pair. Its authority file holds the fake cookie for display 100, not
// the credentials of the Xvfb.
QProcessEnvironment TestFerrowE2e::proxyEnvironment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":%1").arg(kProxyDisplay));
    env.insert(QStringLiteral("XAUTHORITY"), m_clientAuth);
    return env;
}

// Starts the client end, the X client and the server end, waiting for a visible sign between the
// steps. On false, error holds the text to show, and processes already started are left to the
// destructor of the pair. True does not mean that the server end is running, just that it was
// launched; the callers notice a failure when they wait for the processes.
bool TestFerrowE2e::startPair(FerrowPair &pair, const QString &program,
    const QStringList &arguments, const PairSettings &settings, QString &error)
{
    QProcessEnvironment clientEnv = QProcessEnvironment::systemEnvironment();
    // An empty value inserts nothing, so the variable stays as it is in the test's own
    // environment.
    if (!settings.clientAnnounces.isEmpty())
        clientEnv.insert(
            QStringLiteral("FERROW_ANNOUNCE_LEVEL"), QString::fromLatin1(settings.clientAnnounces));
    pair.ferrowClient.setProcessEnvironment(clientEnv);
    pair.ferrowClient.start(ferrow(),
        { QStringLiteral("--client"), QStringLiteral("--display"),
            QString::number(kProxyDisplay) });
    const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(kProxyDisplay);
    // Looks for the socket file instead of connecting, since a trial connection would use up the
    // one the listener accepts.
    if (!waitFor([&] { return QFile::exists(socket); }, 20000)) {
        error = QStringLiteral("the client end did not listen: %1")
                    .arg(QString::fromLocal8Bit(pair.ferrowClient.readAllStandardError()));
        return false;
    }
    // Empty means that the caller has set no environment. A test needing extra variables sets its
    // own before this call, and then has to include DISPLAY and XAUTHORITY, as qtWindowInput does.
    if (pair.client.processEnvironment().isEmpty())
        pair.client.setProcessEnvironment(proxyEnvironment());
    // A read from standard input then ends at once instead of waiting on a pipe that the test does
    // not feed.
    pair.client.setStandardInputFile(QProcess::nullDevice());
    pair.client.start(program, arguments);
    // Must come after the X client's start: waiting for this port earlier would run into the
    // timeout, as the port belongs to the step after the client is accepted.
    if (!waitFor([&] { return tcpListening(9000); }, 20000)) {
        error = QStringLiteral("the client end took no X client: %1")
                    .arg(QString::fromLocal8Bit(pair.ferrowClient.readAllStandardError()));
        return false;
    }
    QProcessEnvironment serverEnv = directEnvironment();
    if (!settings.serverAnnounces.isEmpty())
        serverEnv.insert(
            QStringLiteral("FERROW_ANNOUNCE_LEVEL"), QString::fromLatin1(settings.serverAnnounces));
    pair.ferrowServer.setProcessEnvironment(serverEnv);
    pair.ferrowServer.start(ferrow(),
        { QStringLiteral("--server"), QStringLiteral("--compressionLevel"),
            QString::number(settings.compressionLevel), QStringLiteral("--fakeCookie"),
            QString::fromLatin1(kFakeCookie) });
    return true;
}

void TestFerrowE2e::differential_data()
{
    // The columns must match in order and type what differential() fetches and what each row
    // streams in.
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("level");
    QTest::addColumn<QByteArray>("clientAnnounces");
    QTest::addColumn<QByteArray>("serverAnnounces");

    // A named QStringList, because a row value must have exactly the type of its column.
    const QStringList none;
    for (int level : { 0, 1, 5, 9 }) {
        QTest::addRow("xdpyinfo level %d", level)
            << "xdpyinfo" << none << level << QByteArray() << QByteArray();
    }
    QTest::newRow("xprop -root") << "xprop" << QStringList { "-root" } << 5 << QByteArray()
                                 << QByteArray();
    QTest::newRow("xlsfonts") << "xlsfonts" << none << 9 << QByteArray() << QByteArray();
    QTest::newRow("xwininfo -tree -root")
        << "xwininfo" << QStringList { "-tree", "-root" } << 1 << QByteArray() << QByteArray();
    QTest::newRow("xlsfonts, client end at level 2")
        << "xlsfonts" << none << 5 << QByteArray("2") << QByteArray();
    QTest::newRow("xprop -root, server end at level 2")
        << "xprop" << QStringList { "-root" } << 5 << QByteArray() << QByteArray("2");
    QTest::newRow("xdpyinfo, client end at level 2")
        << "xdpyinfo" << none << 5 << QByteArray("2") << QByteArray();
    QTest::newRow("xdpyinfo, client end at level 3")
        << "xdpyinfo" << none << 5 << QByteArray("3") << QByteArray();
    QTest::newRow("xlsfonts, server end at level 3")
        << "xlsfonts" << none << 0 << QByteArray() << QByteArray("3");
    // rendercheck judges drawing by the pixels it reads back, so it runs at level 0, like the rows
    // of imagePixels.
    QTest::newRow("rendercheck level 0")
        << "rendercheck"
        << QStringList { "-t",
               "fill,dcoords,scoords,mcoords,tscoords,tmcoords,triangles,bug7366,"
               "gtk_argb_xbgr,libreoffice_xrgb",
               "-f", "a8r8g8b8,x8r8g8b8" }
        << 0 << QByteArray() << QByteArray();
    QTest::newRow("xwininfo, both at level 2") << "xwininfo" << QStringList { "-tree", "-root" }
                                               << 9 << QByteArray("2") << QByteArray("2");
}

void TestFerrowE2e::differential()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(int, level);
    QFETCH(QByteArray, clientAnnounces);
    QFETCH(QByteArray, serverAnnounces);

    // rendercheck ends with 1 when some of its checks fail on Xvfb: the same list through the
    // pair is what counts.
    const Result direct = run(program, arguments, directEnvironment(), 120000);
    QVERIFY2(direct.finished, direct.err.constData());

    FerrowPair pair;
    QString error;
    QVERIFY2(
        startPair(pair, program, arguments, { level, clientAnnounces, serverAnnounces }, error),
        qPrintable(error));
    // The client goes first: the two ends are expected to finish by themselves after it has closed
    // its connection, and get a shorter time for it.
    QVERIFY(pair.client.waitForFinished(120000));
    QVERIFY(pair.ferrowClient.waitForFinished(30000));
    QVERIFY(pair.ferrowServer.waitForFinished(30000));
    const QByteArray clientErr = pair.client.readAllStandardError();
    QVERIFY2(pair.client.exitCode() == direct.exitCode, clientErr.constData());
    // Silence is required too: a warning from either end fails the row even if the client's output
    // is right.
    QCOMPARE(pair.ferrowClient.readAllStandardError(), QByteArray());
    QCOMPARE(pair.ferrowServer.readAllStandardError(), QByteArray());
    QCOMPARE(pair.ferrowClient.exitCode(), 0);
    QCOMPARE(pair.ferrowServer.exitCode(), 0);
    // a peer below level 3 hides what its stream cannot carry
    const auto old = [](const QByteArray &announces) {
        return !announces.isEmpty() && announces.toInt() < 3;
    };
    // One old end is enough, since both ends share the stream between them.
    const bool oldPeer = old(clientAnnounces) || old(serverAnnounces);
    QCOMPARE(
        normalized(pair.client.readAllStandardOutput(), oldPeer), normalized(direct.out, oldPeer));
}

void TestFerrowE2e::imagePixels_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QByteArray>("clientAnnounces");
    QTest::newRow("level 0") << 0 << QByteArray();
    QTest::newRow("level 0, client end at level 2") << 0 << QByteArray("2");
    QTest::newRow("level 0, client end at level 3") << 0 << QByteArray("3");
}

void TestFerrowE2e::imagePixels()
{
    QFETCH(int, level);
    QFETCH(QByteArray, clientAnnounces);
    // Neither side is a multiple of 8: 173 is 21 * 8 + 5 and 111 is 13 * 8 + 7, so the right and
    // bottom edges cut through the pattern's squares.
    const Image image = testImage(173, 111);
    const QString file = m_dir.filePath(QStringLiteral("fixture.xwd"));
    QVERIFY(writeXwd(file, image));

    FerrowPair pair;
    QString error;
    QVERIFY2(startPair(pair, QStringLiteral("xwud"), { QStringLiteral("-in"), file },
                 { level, clientAnnounces, QByteArray() }, error),
        qPrintable(error));
    // xwud draws on exposure; the root window's pixels then hold the image unchanged.
    Image root;
    // There is no event to wait for, so the root window is dumped from the Xvfb again and again
    // until the picture is there. A failed or unreadable dump counts as "not yet".
    const bool shown = waitFor(
        [&] {
            const Result dump = run(QStringLiteral("xwd"),
                { QStringLiteral("-root"), QStringLiteral("-silent") }, directEnvironment(), 20000);
            return dump.exitCode == 0 && readXwd(dump.out, root) && contains(root, image);
        },
        30000);
    // xwud keeps its window open until it is told to stop. It is ended by a signal here, so its
    // own exit code is not checked, unlike those of the two ends.
    pair.client.terminate();
    QVERIFY(pair.ferrowClient.waitForFinished(30000));
    QVERIFY(pair.ferrowServer.waitForFinished(30000));
    // Checked after the shutdown, so that a missing picture is reported with what xwud wrote until
    // its end.
    QVERIFY2(shown, pair.client.readAllStandardError().constData());
    QCOMPARE(pair.ferrowClient.exitCode(), 0);
    QCOMPARE(pair.ferrowServer.exitCode(), 0);
}

void TestFerrowE2e::keyboardIntoXterm()
{
    const QString out = m_dir.filePath(QStringLiteral("typed.txt"));
    FerrowPair pair;
    QString error;
    // The shell reads one line and writes it to the file, then ends, and xterm with it. The whole
    // chain thus stops by itself once Return has arrived. The geometry puts the window in the top
    // left corner, where the pointer is sent below.
    QVERIFY2(startPair(pair, QStringLiteral("xterm"),
                 { QStringLiteral("-geometry"), QStringLiteral("60x10+0+0"), QStringLiteral("-e"),
                     QStringLiteral("sh"), QStringLiteral("-c"),
                     QStringLiteral("read line && echo \"$line\" > '%1'").arg(out) },
                 {}, error),
        qPrintable(error));
    // xdotool talks to the X server directly; its key events reach xterm through the pair.
    QString window;
    QVERIFY(waitFor(
        [&] {
            const Result found = run(QStringLiteral("xdotool"),
                { QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                    QStringLiteral("--class"), QStringLiteral("xterm") },
                directEnvironment(), 10000);
            // The search prints one window id per line; the first is taken, and an empty result
            // means another try.
            window = QString::fromLatin1(found.out.trimmed()).section(QLatin1Char('\n'), 0, 0);
            return found.exitCode == 0 && !window.isEmpty();
        },
        30000));
    // Pointer into the window and a click, then the keys; each a command of its own.
    const QList<QStringList> commands = {
        { QStringLiteral("mousemove"), QStringLiteral("30"), QStringLiteral("30") },
        { QStringLiteral("click"), QStringLiteral("1") },
        { QStringLiteral("windowfocus"), window },
        { QStringLiteral("type"), QStringLiteral("through ferrow") },
        { QStringLiteral("key"), QStringLiteral("Return") },
    };
    for (const QStringList &command : commands) {
        const Result r = run(QStringLiteral("xdotool"), command, directEnvironment(), 20000);
        QVERIFY2(r.exitCode == 0, r.err.constData());
    }
    // Waiting for xterm's end also makes sure that the file is complete before it is opened.
    QVERIFY(pair.client.waitForFinished(30000));
    QVERIFY(pair.ferrowClient.waitForFinished(30000));
    QVERIFY(pair.ferrowServer.waitForFinished(30000));
    QFile result(out);
    QVERIFY(result.open(QIODevice::ReadOnly));
    // The newline comes from echo, as read strips the one that was typed.
    QCOMPARE(result.readAll(), QByteArray("through ferrow\n"));
    QCOMPARE(pair.ferrowClient.exitCode(), 0);
    QCOMPARE(pair.ferrowServer.exitCode(), 0);
}

void TestFerrowE2e::qtWindowInput()
{
    FerrowPair pair;
    QProcessEnvironment env = proxyEnvironment();
    // Overrides a platform inherited from the test's environment, such as offscreen, with which
    // the window would not use X at all.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // Has to come before startPair(), which fills in the plain proxy environment just when none is
    // set.
    pair.client.setProcessEnvironment(env);
    QString error;
    QVERIFY2(startPair(pair, QStringLiteral(CORVANE_TEST_BIN_DIR "/tst_ferrow_e2e_window"), {}, {},
                 error),
        qPrintable(error));
    // The exit code suffices here: xdotool search fails while no visible window has the name, and
    // the id is not needed later.
    const bool shown = waitFor(
        [&] {
            return run(QStringLiteral("xdotool"),
                       { QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                           QStringLiteral("--name"), QStringLiteral("ferrow-input") },
                       directEnvironment(), 10000)
                       .exitCode
                == 0;
        },
        90000); // a first Qt start may build the font cache
    QVERIFY2(shown,
        (pair.client.readAllStandardError() + pair.ferrowClient.readAllStandardError()
            + pair.ferrowServer.readAllStandardError())
            .constData());
    const QList<QStringList> commands = {
        { QStringLiteral("mousemove"), QStringLiteral("50"), QStringLiteral("40") },
        { QStringLiteral("click"), QStringLiteral("1") },
        { QStringLiteral("type"), QStringLiteral("aq") },
    };
    for (const QStringList &command : commands) {
        const Result r = run(QStringLiteral("xdotool"), command, directEnvironment(), 20000);
        QVERIFY2(r.exitCode == 0, r.err.constData());
    }
    QVERIFY(pair.client.waitForFinished(30000));
    QVERIFY(pair.ferrowClient.waitForFinished(30000));
    QVERIFY(pair.ferrowServer.waitForFinished(30000));
    QCOMPARE(pair.client.exitCode(), 0);
    const QList<QByteArray> lines = pair.client.readAllStandardOutput().split('\n');
    // Guards the at() calls below, which assert on a missing index. Output ending in a newline
    // gives one more, empty element, hence "at least".
    QVERIFY2(lines.size() >= 3, lines.join('|').constData());
    // The same numbers as in the mousemove above, so position in the window and on the screen must
    // agree.
    QVERIFY2(lines.at(0).startsWith("press 50 40"), lines.at(0).constData());
    // The XInput 2 master pointer: Qt took its devices and events through XInput 2.
    QVERIFY2(lines.at(0).contains("Virtual core pointer"), lines.at(0).constData());
    QCOMPARE(lines.at(1), QByteArray("key a"));
    QCOMPARE(lines.at(2), QByteArray("key q"));
    QCOMPARE(pair.ferrowClient.exitCode(), 0);
    QCOMPARE(pair.ferrowServer.exitCode(), 0);
}

void TestFerrowE2e::megabytePutImage_data()
{
    QTest::addColumn<int>("level");
    QTest::newRow("level 0") << 0;
    QTest::newRow("level 9") << 9;
}

void TestFerrowE2e::megabytePutImage()
{
    QFETCH(int, level);
    const QString helper = QStringLiteral(CORVANE_TEST_BIN_DIR "/tst_ferrow_e2e_putimage");
    // The direct run comes first, so a helper that fails on the plain Xvfb is not blamed on the
    // pair.
    const Result direct = run(helper, {}, directEnvironment());
    QVERIFY2(direct.exitCode == 0, direct.err.constData());

    FerrowPair pair;
    QString error;
    QVERIFY2(startPair(pair, helper, {}, { level, {}, {} }, error), qPrintable(error));
    QVERIFY(pair.client.waitForFinished(60000));
    QVERIFY(pair.ferrowClient.waitForFinished(30000));
    QVERIFY(pair.ferrowServer.waitForFinished(30000));
    // The verdict is the helper's exit code; its output is not compared here.
    QVERIFY2(pair.client.exitCode() == 0, pair.client.readAllStandardError().constData());
    QCOMPARE(pair.ferrowClient.exitCode(), 0);
    QCOMPARE(pair.ferrowServer.exitCode(), 0);
}

// The test class is declared in a .cpp file, so the moc output has to be included after it for the
// class's meta-object code to be compiled.
PROXY_SANDBOX_MAIN(TestFerrowE2e)
#include "tst_ferrow_e2e.moc"
