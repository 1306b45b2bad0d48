/*
 * Builds report bodies from fixed input and checks them at several levels: the boundary, the
 * reduction of text to Latin-1, the assembled bytes, and the device that joins head, file and tail
 * into one stream. Most tests go through deviceOver(), which opens that device over a file on
 * disk, and compare what it yields with bytes known beforehand. The last test makes a real archive
 * with the zip task and hands the whole body to outside programs, so that a mistake shared by
 * builder and expectation would still show.
 */
#include "common/systemerror.h"
#include "mendrel/multipartbody.h"
#include "mendrel/multipartdevice.h"
#include "mendrel/ziptask.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// The report body byte for byte: pinned by a golden file, read back through the
// streaming device in odd chunks and after seeks, and judged by independent
// readers (Python's e-mail parser, unzip).
class TestMultipartBody : public QObject
{
    Q_OBJECT

private:
    // Takes the place of the random source, so the boundary is the same on each run. It has 8
    // bytes to give, which is the count boundary() expects makeBoundary to ask for.
    static QByteArray fixedBytes(int count)
    {
        const QByteArray bytes = QByteArray::fromHex("0123456789abcdef");
        return bytes.left(count);
    }

    // A file that can't be opened reads as empty, so callers must check for that before comparing.
    static QByteArray readFile(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Returns null when the file or the device can't be opened, so each caller checks first. The
    // device takes over the file; head and tail come from the body.
    static std::unique_ptr<MultipartDevice> deviceOver(
        const MultipartBody &body, const QString &path)
    {
        auto file = std::make_unique<QFile>(path);
        if (!file->open(QIODevice::ReadOnly))
            return nullptr;
        auto device = std::make_unique<MultipartDevice>(body.head, std::move(file), body.tail);
        // Without Unbuffered, QIODevice would read ahead in large blocks, and small reads would be
        // served from its buffer instead of reaching the device one by one.
        if (!device->open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            return nullptr;
        return device;
    }

    static QByteArray readInChunks(QIODevice *device, qint64 chunk)
    {
        QByteArray all;
        for (;;) {
            // read() gives an empty array at the end and on an error alike. A failure in the
            // middle therefore shows as a result that is too short.
            const QByteArray part = device->read(chunk);
            if (part.isEmpty())
                return all;
            all += part;
        }
    }

private slots:
    void boundary_data()
    {
        QTest::addColumn<QByteArray>("random"); // empty: the source fails
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("fixed bytes") << QByteArray::fromHex("0123456789abcdef")
                                     << QByteArray("----------------0123456789abcdef");
        // The bytes are ff 80 a0 00 0f f0 de ad. Those from 80 up must not be widened as negative
        // numbers, and 00 and 0f must keep their leading zero.
        QTest::newRow("high bytes lower-case") << QByteArray::fromHex("ff80a0000fF0deAD")
                                               << QByteArray("----------------ff80a0000ff0dead");
        // A failing source is not passed on to the caller: a fixed ending takes the place of the
        // hex digits.
        QTest::newRow("no random bytes") << QByteArray() << QByteArray("----------------AaBb0y");
    }

    void boundary()
    {
        QFETCH(QByteArray, random);
        QFETCH(QByteArray, expected);
        int asked = 0;
        const QByteArray boundary = makeBoundary([&](int count) {
            // Recorded before the throw, so that the count can be checked in the failing row too.
            asked = count;
            if (random.isEmpty())
                throw SystemError("Failed to generate the bytes");
            return random;
        });
        QCOMPARE(asked, 8);
        QCOMPARE(boundary, expected);
    }

    void systemBoundaryIsRandom()
    {
        const QByteArray first = makeBoundary();
        const QByteArray second = makeBoundary();
        // 16 dashes and two hex digits for each of 8 bytes. The fixed ending used on failure would
        // give only 22 characters.
        QCOMPARE(first.size(), 32);
        QVERIFY(first.startsWith(QByteArray(16, '-')));
        for (char c : first.mid(16))
            QVERIFY2(QByteArrayView("0123456789abcdef").contains(c), first.constData());
        // With 64 random bits, two equal boundaries in a row are as good as impossible.
        QVERIFY(first != second);
    }

    void latin1Reduction_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("ascii") << QStringLiteral("plain") << QByteArray("plain");
        // Characters below U+0100 become the one byte of their code, ë (U+00EB) giving EB. In the
        // expected literal a hex escape runs on through hex digits; it ends after \xdc only
        // because n is not one.
        QTest::newRow("latin-1 kept")
            << QStringLiteral("Zoë Ünal ÿ") << QByteArray("Zo\xeb \xdcnal \xff");
        QTest::newRow("beyond latin-1") << QStringLiteral("a—b") << QByteArray("a?b");
        // In a QString this character is a surrogate pair, so "x🙁y" has four units but must give
        // three bytes. Replacing unit by unit would give two question marks.
        QTest::newRow("one ? per character outside the BMP")
            << QStringLiteral("x🙁y") << QByteArray("x?y");
        QTest::newRow("line ends stay") << QStringLiteral("a\nb\r\n") << QByteArray("a\nb\r\n");
    }

    void latin1Reduction()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, expected);
        QCOMPARE(toLatin1Reduced(text), expected);
    }

    void golden_data()
    {
        QTest::addColumn<qint64>("chunk");
        QTest::newRow("whole") << qint64(1 << 20);
        // An odd size, so the ends of the reads drift against the borders between head, file and
        // tail, and reads that span two parts get tested.
        QTest::newRow("7-byte reads") << qint64(7);
        QTest::newRow("1-byte reads") << qint64(1);
    }

    void golden()
    {
        QFETCH(qint64, chunk);
        const QByteArray boundary = makeBoundary(fixedBytes);
        // The texts mix characters that Latin-1 has with some it lacks, such as the dash and the
        // emoji, so the golden file also pins how those are written.
        const MultipartBody body = buildMultipartBody(boundary, QStringLiteral("Vellicor"),
            QStringLiteral("zoë.Ünal@exämple.org ✉"),
            QStringLiteral("Full Name: Zoë Ünal\n\nApplication In Use: Vellicor 12 — Connections"
                           "\n\nProblem Description:\nIt crashed 🙁 on Save.\nTwice."));
        const auto device
            = deviceOver(body, QStringLiteral(CORVANE_TEST_DATA "/mendrel/report-archive.bin"));
        QVERIFY(device);
        const QByteArray golden
            = readFile(QStringLiteral(CORVANE_TEST_DATA "/mendrel/report-body.golden"));
        // A missing golden file would read as empty; this names the cause before the comparisons.
        QVERIFY(!golden.isEmpty());
        // The size has to be right before anything is read, since an upload announces its length
        // first.
        QCOMPARE(device->size(), golden.size());
        QCOMPARE(readInChunks(device.get(), chunk), golden);
        QVERIFY(device->atEnd());
        QCOMPARE(multipartHeader(boundary),
            QByteArray("Content-Type: multipart/form-data; "
                       "boundary=----------------0123456789abcdef\r\n"));
    }

    void seeksAcrossParts()
    {
        const MultipartBody body { "HEAD", "tail" };
        QTemporaryDir dir;
        QFile archive(dir.filePath(QStringLiteral("a")));
        QVERIFY(archive.open(QIODevice::WriteOnly));
        archive.write("0123456789");
        archive.close();
        const auto device = deviceOver(body, archive.fileName());
        QVERIFY(device);
        const QByteArray all = "HEAD0123456789tail";
        // The head covers 0 to 3, the file 4 to 13 and the tail 14 to 17. The list takes the first
        // and last byte of each, one in the middle, and the end at 18, where nothing is left; from
        // 13 the rest is "9tail".
        for (qint64 at : { 0, 3, 4, 9, 13, 14, 17, 18 }) {
            QVERIFY(device->seek(at));
            QCOMPARE(device->readAll(), all.mid(at));
        }
        // The end itself is a valid position, one past it is not.
        QVERIFY(!device->seek(19));
    }

    void shrunkFileFailsTheRead()
    {
        QTemporaryDir dir;
        QFile archive(dir.filePath(QStringLiteral("a")));
        QVERIFY(archive.open(QIODevice::WriteOnly));
        archive.write("0123456789");
        archive.close();
        const auto device = deviceOver(MultipartBody { "HEAD", "tail" }, archive.fileName());
        QVERIFY(device);
        // Cut after the device was opened, when the file still had its 10 bytes.
        QVERIFY(archive.resize(5));
        QVERIFY(device->seek(4));
        char buffer[32];
        // Five bytes of the file are left where ten were counted. The read must fail rather than
        // go on with the tail, or the body would come out five bytes shorter than announced.
        QCOMPARE(device->read(buffer, sizeof buffer), qint64(-1));
    }

    // A real archive of a dump in a body, taken apart by Python's e-mail parser;
    // the archive part passes unzip -t and gives back the dump.
    void independentReaders()
    {
        const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
        const QString unzip = QStandardPaths::findExecutable(QStringLiteral("unzip"));
        if (python.isEmpty() || unzip.isEmpty())
            QSKIP("python3 and unzip are needed (packages python3, unzip)");
        QTemporaryDir dir;
        const QString dumpPath = dir.filePath(QStringLiteral("corvane-1-2-3.dmp"));
        QByteArray dump(300 * 1024, Qt::Uninitialized);
        // The fixed seed gives the same dump on each run. fillRange counts 32-bit words, hence
        // 307200 / 4 = 76800.
        QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(dump.data()), dump.size() / 4);
        // Noise hardly compresses, a run of 100000 equal bytes compresses very well; the archive
        // has to bring back both.
        dump.append("CORVANE CRASH DUMP 1\nrepeated text\n").append(QByteArray(100000, 'x'));
        QFile dumpFile(dumpPath);
        QVERIFY(dumpFile.open(QIODevice::WriteOnly));
        dumpFile.write(dump);
        dumpFile.close();

        struct Callback final : WorkUnitCallback {
            // Starts at -1, so the 0 checked below can only come from the task.
            int result = -1;
            bool isCancelled() override { return false; }
            void progress(int, qint64, qint64) override { }
            void notification(int, const QVariant &) override { }
            void setResult(int code) override { result = code; }
        } callback;
        const QString archivePath = dir.filePath(QStringLiteral("corvane-x._zp"));
        // Runs on this thread, with no worker, so the archive is finished when the call returns.
        createZipTask(dumpPath, archivePath)->run(callback);
        QCOMPARE(callback.result, 0);

        const QByteArray boundary = makeBoundary(fixedBytes);
        const MultipartBody body = buildMultipartBody(boundary, QStringLiteral("crashme"),
            QStringLiteral("ann@example.org"),
            QStringLiteral("Full Name: Ann\n\nApplication In Use: \n\nProblem Description:\n"));
        const auto device = deviceOver(body, archivePath);
        QVERIFY(device);
        const QString bodyPath = dir.filePath(QStringLiteral("body"));
        QFile bodyFile(bodyPath);
        QVERIFY(bodyFile.open(QIODevice::WriteOnly));
        // The parser wants a whole message, so the header that HTTP would carry goes in front,
        // with a blank line to end it.
        bodyFile.write("Content-Type: multipart/form-data; boundary=" + boundary + "\r\n\r\n");
        bodyFile.write(device->readAll());
        bodyFile.close();

        const QString extracted = dir.filePath(QStringLiteral("File1.zip"));
        QProcess parser;
        // After -c, sys.argv[1] is the body's path and sys.argv[2] the file for the extracted
        // archive. Each part prints a line with its name, file name, type and length; a field's
        // value follows on a line that starts with spaces, with its newlines turned into '|' to
        // keep it on one line.
        parser.start(python,
            { QStringLiteral("-c"), QStringLiteral(R"(
import email, email.policy, sys
# From bytes: reading a file goes through universal newlines, which eats CRs.
message = email.message_from_bytes(open(sys.argv[1], 'rb').read(), policy=email.policy.HTTP)
assert message.is_multipart(), 'not multipart'
for part in message.iter_parts():
    name = part.get_param('name', header='content-disposition')
    payload = part.get_payload(decode=True)
    print(name, part.get_filename(), part.get_content_type(), len(payload))
    if name == 'File1':
        open(sys.argv[2], 'wb').write(payload)
    else:
        print(' ', payload.decode('latin-1').replace('\n', '|'))
)"),
                bodyPath, extracted });
        QVERIFY(parser.waitForFinished(30000));
        // A failed assert or any other Python error leaves its traceback here, so comparing this
        // before the exit code shows the reason.
        QCOMPARE(parser.readAllStandardError(), QByteArray());
        QCOMPARE(parser.exitCode(), 0);
        const QByteArray printed = parser.readAllStandardOutput();
        const QList<QByteArray> lines = printed.split('\n');
        // Only lines that describe a part start without a space, and their first word is the
        // field's name.
        QStringList names;
        for (const QByteArray &line : lines)
            if (!line.isEmpty() && !line.startsWith(' '))
                names << QString::fromLatin1(line.split(' ').value(0));
        // A list, not a set: it pins the order of the parts and that "app" comes twice.
        QCOMPARE(names,
            QStringList(
                { "email", "description", "app", "app", "product_name", "nFileCount", "File1" }));
        QVERIFY(lines.contains("  crashme"));
        QVERIFY(lines.contains("  103"));
        QVERIFY(lines.contains("  Corvane 2012"));
        QVERIFY(lines.contains("  Full Name: Ann||Application In Use: ||Problem Description:|"));
        // The length must equal the archive's on disk: the line break before the closing delimiter
        // belongs to the delimiter, not to the file.
        const QByteArray fileLine = "File1 corvane._zp application/zip "
            + QByteArray::number(QFileInfo(archivePath).size());
        QVERIFY2(lines.contains(fileLine), (fileLine + " not in\n" + printed).constData());

        QProcess test;
        // Tests each entry against its stored checksum.
        test.start(unzip, { QStringLiteral("-t"), extracted });
        QVERIFY(test.waitForFinished(30000));
        QCOMPARE(test.exitCode(), 0);
        QVERIFY(test.readAllStandardOutput().contains("testing: corvane-1-2-3.dmp"));
        QProcess content;
        content.start(
            unzip, { QStringLiteral("-p"), extracted, QStringLiteral("corvane-1-2-3.dmp") });
        QVERIFY(content.waitForFinished(30000));
        // Compared as hashes, so that a mismatch prints two short values instead of some 400 KB of
        // dump.
        QCOMPARE(
            QCryptographicHash::hash(content.readAllStandardOutput(), QCryptographicHash::Sha256),
            QCryptographicHash::hash(dump, QCryptographicHash::Sha256));
    }
};

QTEST_GUILESS_MAIN(TestMultipartBody)
#include "tst_multipartbody.moc"
