#include "platform/directorychangereader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class tst_DirectoryChangeReader : public QObject
{
    Q_OBJECT

private slots:
    void watchesWholeTree();
    void missingFolderFails();
    void overflowReportsRoot();
    void wakeEndsBlockedRead();
    void rootRemovedEnds();
};

static void touchFile(const QString &path)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
}

void tst_DirectoryChangeReader::watchesWholeTree()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath("a/b/c"));
    QVERIFY(QDir(dir.path()).mkpath("d"));
    DirectoryChangeReader reader;
    QVERIFY(reader.open(dir.path()));
    QCOMPARE(reader.watchCount(), 5);

    touchFile(dir.filePath("a/b/c/f"));
    QList<DirectoryChange> changes;
    QCOMPARE(reader.read(changes), DirectoryChangeReader::Status::Changes);
    const QList<DirectoryChange> expected { { DirectoryChange::Kind::Added,
                                                dir.filePath("a/b/c/f") },
        { DirectoryChange::Kind::Changed, dir.filePath("a/b/c/f") } };
    QCOMPARE(changes, expected);
}

void tst_DirectoryChangeReader::missingFolderFails()
{
    QTemporaryDir dir;
    DirectoryChangeReader reader;
    QString error;
    QVERIFY(!reader.open(dir.filePath("missing"), &error));
    QVERIFY2(error.contains("missing"), qPrintable(error));
}

// More events than the kernel queues: the loss must still reach the consumer.
void tst_DirectoryChangeReader::overflowReportsRoot()
{
    QTemporaryDir dir;
    DirectoryChangeReader reader;
    QVERIFY(reader.open(dir.path()));
    QFile limit("/proc/sys/fs/inotify/max_queued_events");
    QVERIFY(limit.open(QIODevice::ReadOnly));
    const int queued = limit.readAll().trimmed().toInt();
    if (queued <= 0 || queued > 200000)
        QSKIP("the queue limit of this machine is too large to overflow quickly");
    // Each file gives a creation and a close event.
    for (int i = 0; i < queued / 2 + 100; ++i)
        touchFile(dir.filePath(QString::number(i)));
    QList<DirectoryChange> changes;
    QCOMPARE(reader.read(changes), DirectoryChangeReader::Status::Changes);
    QVERIFY(changes.contains(DirectoryChange { DirectoryChange::Kind::Changed, dir.path() }));
}

void tst_DirectoryChangeReader::wakeEndsBlockedRead()
{
    QTemporaryDir dir;
    DirectoryChangeReader reader;
    QVERIFY(reader.open(dir.path()));
    // The wake-up arrives before the read starts; the read must still return at once.
    reader.wake();
    QList<DirectoryChange> changes;
    QCOMPARE(reader.read(changes), DirectoryChangeReader::Status::Woken);
    QVERIFY(changes.isEmpty());
}

void tst_DirectoryChangeReader::rootRemovedEnds()
{
    QTemporaryDir parent;
    const QString root = parent.filePath("root");
    QVERIFY(QDir().mkpath(root + "/sub"));
    touchFile(root + "/sub/f");
    DirectoryChangeReader reader;
    QVERIFY(reader.open(root));
    QVERIFY(QDir(root).removeRecursively());
    QList<DirectoryChange> changes;
    DirectoryChangeReader::Status status = DirectoryChangeReader::Status::Changes;
    QList<DirectoryChange> all;
    for (int i = 0; i < 10 && status == DirectoryChangeReader::Status::Changes; ++i) {
        status = reader.read(changes);
        all += changes;
    }
    QCOMPARE(status, DirectoryChangeReader::Status::Ended);
    QVERIFY(all.contains(DirectoryChange { DirectoryChange::Kind::Removed, root + "/sub/f" }));
    QVERIFY(all.contains(DirectoryChange { DirectoryChange::Kind::Removed, root + "/sub" }));
    QCOMPARE(reader.read(changes), DirectoryChangeReader::Status::Ended);
}

QTEST_GUILESS_MAIN(tst_DirectoryChangeReader)
#include "tst_directorychangereader.moc"
