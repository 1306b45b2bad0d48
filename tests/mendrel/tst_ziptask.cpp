/*
 * Checks the archive code in the test's own thread, without a worker: ZipArchive is called
 * directly, and zip tasks run with a Callback that stores the result code. orderErrors() covers
 * calls made in the wrong state, packs() has python3 read a finished archive back, and results()
 * goes through the outcomes row by row. Each test works in its own temporary folder, so they do
 * not depend on one another.
 */
#include "common/invalidoperationexception.h"
#include "mendrel/ziparchive.h"
#include "mendrel/ziptask.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// The archive wrapper's order of calls and the zip task's results; Python's
// zipfile module judges what was written.
class TestZipTask : public QObject
{
    Q_OBJECT

private:
    struct Callback final : WorkUnitCallback {
        bool cancelled = false;
        // Stays -1 when a task ends without reporting a result.
        int result = -1;
        bool isCancelled() override { return cancelled; }
        void progress(int, qint64, qint64) override { }
        void notification(int, const QVariant &) override { }
        void setResult(int code) override { result = code; }
    };

    // A short write counts as a failure. The file is closed on return, so the caller can read the
    // full content right away.
    static bool writeFile(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }

private slots:
    void orderErrors()
    {
        QTemporaryDir dir;
        const QString source = dir.filePath(QStringLiteral("dump"));
        QVERIFY(writeFile(source, "bytes"));
        ZipArchive archive;
        // Turns an exception into its text. A call that does not throw gives an empty string, so a
        // missing exception fails the comparison, while other exception types pass through.
        const auto message = [](const std::function<void()> &call) -> QString {
            try {
                call();
            } catch (const InvalidOperationException &error) {
                return QString::fromLatin1(error.message);
            }
            return QString();
        };
        QCOMPARE(message([&] { (void)archive.add(QStringLiteral("dump"), source); }),
            QStringLiteral("Zip file not open"));
        QVERIFY(archive.create(dir.filePath(QStringLiteral("a.zip"))));
        QCOMPARE(message([&] { (void)archive.create(dir.filePath(QStringLiteral("b.zip"))); }),
            QStringLiteral("Zip file is already open"));
        // Succeeds after the refused second create(), so that error must leave the first archive
        // open and usable.
        QVERIFY(archive.add(QStringLiteral("dump"), source));
        QVERIFY(archive.close());
        QCOMPARE(message([&] { (void)archive.add(QStringLiteral("dump"), source); }),
            QStringLiteral("Zip file not open"));
        // Closed, it can make another archive.
        QVERIFY(archive.create(dir.filePath(QStringLiteral("b.zip"))));
        QVERIFY(archive.close());
    }

    void packs()
    {
        const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
        if (python.isEmpty())
            QSKIP("python3 is needed (package python3)");
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
        // The file lies in a subfolder, while the entry name expected below has no folder: the
        // task stores the bare file name.
        const QString source = dir.filePath(QStringLiteral("folder/corvane-1-2.dmp"));
        // Over one 64 KiB chunk, and compressible, so Deflate shows.
        QByteArray bytes;
        // Stops at the first size of 200000 bytes or more. Three chunks of 64 KiB are 196608
        // bytes, so the data reaches into a fourth.
        for (int i = 0; bytes.size() < 200000; ++i)
            bytes += "line " + QByteArray::number(i) + "\n";
        QVERIFY(writeFile(source, bytes));
        const QString archivePath = dir.filePath(QStringLiteral("out._zp"));
        QVERIFY(writeFile(archivePath, "an older file that is replaced"));

        Callback callback;
        // run() works synchronously here, so the result is set when it returns.
        createZipTask(source, archivePath)->run(callback);
        QCOMPARE(callback.result, int(ZipTask::Packed));

        QProcess check;
        // The script prints one line for each entry, so a surplus entry would break the
        // comparison. testzip() reads the entries back and checks their CRCs, and a failed assert
        // writes to standard error.
        check.start(python,
            { QStringLiteral("-c"), QStringLiteral(R"(
import hashlib, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as archive:
    assert archive.testzip() is None
    for info in archive.infolist():
        data = archive.read(info)
        print(info.filename, info.compress_type, info.file_size, info.compress_size < info.file_size, hashlib.sha256(data).hexdigest())
)"),
                archivePath });
        QVERIFY(check.waitForFinished(30000));
        QCOMPARE(check.readAllStandardError(), QByteArray());
        // 8 is the zip format's number for Deflate, and True says that the packed size is below
        // the original one.
        const QByteArray expected = "corvane-1-2.dmp 8 " + QByteArray::number(bytes.size())
            + " True " + QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex() + "\n";
        QCOMPARE(check.readAllStandardOutput(), expected);
    }

    void results_data()
    {
        QTest::addColumn<bool>("sourceExists");
        QTest::addColumn<bool>("folderExists");
        QTest::addColumn<bool>("cancelled");
        QTest::addColumn<int>("result");
        // Each later row changes one condition from this one, so its result can be traced to that
        // condition alone.
        QTest::newRow("packed") << true << true << false << int(ZipTask::Packed);
        QTest::newRow("no file to pack") << false << true << false << int(ZipTask::Failed);
        QTest::newRow("archive folder missing") << true << false << false << int(ZipTask::Failed);
        QTest::newRow("cancelled") << true << true << true << int(ZipTask::Cancelled);
    }

    void results()
    {
        QFETCH(bool, sourceExists);
        QFETCH(bool, folderExists);
        QFETCH(bool, cancelled);
        QFETCH(int, result);
        QTemporaryDir dir;
        const QString source = dir.filePath(QStringLiteral("dump"));
        if (sourceExists)
            QVERIFY(writeFile(source, "dump bytes"));
        // The folder "missing" is never created, so the archive file cannot be opened for writing.
        const QString archivePath = dir.filePath(
            folderExists ? QStringLiteral("a.zip") : QStringLiteral("missing/a.zip"));
        Callback callback;
        // Set before run(), so the task finds the cancel the first time it asks.
        callback.cancelled = cancelled;
        createZipTask(source, archivePath)->run(callback);
        QCOMPARE(callback.result, result);
    }
};

QTEST_GUILESS_MAIN(TestZipTask)
#include "tst_ziptask.moc"
