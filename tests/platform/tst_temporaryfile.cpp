/*
 * Exercises unique file creation at two levels: the free functions that pick a name and make an
 * empty file, and the TemporaryFile object that opens such a file and may delete it on
 * destruction. Each test works in its own QTemporaryDir, so leftovers vanish with it and directory
 * listings can be compared exactly. Failure cases look at both the error text and the folder,
 * since a failed open must leave nothing behind. The lifetime tests put the object in an inner
 * block and look at the disk after the block ends.
 */
#include "platform/temporaryfile.h"
#include "platform/uniquefile.h"
#include "tests/support/fileprobe.h"
#include "tests/support/scopedmount.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace TestSupport;

namespace
{

// One to four upper-case hex digits follow the prefix: "~cv1A2F.tmp" matches, while "~cvne1.tmp"
// does not, because "n" is no hex digit.
const QRegularExpression s_uniqueName(QStringLiteral("^~cv[0-9A-F]{1,4}\\.tmp$"));

} // namespace

class TestTemporaryFile : public QObject
{
    Q_OBJECT

private slots:
    void uniqueNames_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("start");
        QTest::newRow("product prefix, first three characters") << "~cvne"
                                                                << "~cv";
        QTest::newRow("short prefix") << "ab"
                                      << "ab";
        QTest::newRow("empty prefix") << ""
                                      << "";
    }

    void uniqueNames()
    {
        QFETCH(QString, prefix);
        QFETCH(QString, start);
        QTemporaryDir dir;
        QSet<QString> seen;
        // The files of earlier rounds stay in place, so each round must find a name that is still
        // free.
        for (int i = 0; i < 20; ++i) {
            const QString path = createUniqueFileName(dir.path(), prefix);
            QVERIFY(!path.isEmpty());
            const QString name = QFileInfo(path).fileName();
            // The prefix is escaped so that it matches literally. With "~cvne" the expected start
            // is "~cv", which shows the cut to three characters.
            QVERIFY2(QRegularExpression(QStringLiteral("^%1[0-9A-F]{1,4}\\.tmp$")
                                            .arg(QRegularExpression::escape(start)))
                         .match(name)
                         .hasMatch(),
                qPrintable(name));
            QVERIFY(!name.endsWith(QLatin1String(".cvne")));
            QCOMPARE(QFileInfo(path).size(), 0);
            QCOMPARE(modeOf(path), 0600);
            QVERIFY(!seen.contains(path));
            seen.insert(path);
        }
    }

    // With every name taken, by links to a file that must stay untouched, no name
    // is made and no link is followed.
    void exhaustedFolderFollowsNoLink()
    {
        QTemporaryDir dir;
        const QString victim = dir.filePath(QStringLiteral("victim"));
        QVERIFY(writeContent(victim, "keep"));
        const QString folder = dir.filePath(QStringLiteral("full"));
        QVERIFY(QDir().mkdir(folder));
        const QByteArray target = QFile::encodeName(victim);
        // Takes each number from 1 to 0xffff, for example 0x1a as "~cv1A.tmp". Only the digits are
        // upper-cased, as file names are case-sensitive here and the prefix must stay in lower
        // case.
        for (int n = 1; n <= 0xffff; ++n) {
            const QByteArray link = QFile::encodeName(folder + QStringLiteral("/~cv")
                + QString::number(n, 16).toUpper() + QStringLiteral(".tmp"));
            QCOMPARE(::symlink(target.constData(), link.constData()), 0);
        }
        QString error;
        QString path;
        QCOMPARE(createUniqueFile(folder, QStringLiteral("~cvne"), &path, &error), -1);
        QVERIFY(error.contains(folder));
        QCOMPARE(createUniqueFileName(folder, QStringLiteral("~cvne")), QString());
        QCOMPARE(contentOf(victim), QByteArray("keep"));
    }

    void opensInMissingFolder()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("a/b/c"));
        TemporaryFile file(true);
        // The blanks around the path and the trailing "/./" must be gone from directory(), and the
        // three missing levels a, b and c must be made.
        QVERIFY(file.open(QStringLiteral("  ") + folder + QStringLiteral("/./ "),
            QIODevice::ReadWrite | QIODevice::Text));
        QCOMPARE(file.directory(), folder);
        QVERIFY(s_uniqueName.match(QFileInfo(file.fileName()).fileName()).hasMatch());
        QCOMPARE(QFileInfo(file.fileName()).path(), folder);
        QVERIFY(file.isOpen());
        // Ten characters of markup plus CR and LF make 12 bytes; Text mode must not add another
        // CR.
        QCOMPARE(file.write("<Session/>\r\n"), 12);
        // QFileInfo asks the file system, so bytes still in the write buffer would not count
        // without the flush.
        QVERIFY(file.flush());
        QCOMPARE(QFileInfo(file.fileName()).size(), 12);
    }

    void emptyFolderTouchesNothing()
    {
        QTemporaryDir dir;
        // An empty folder name could be taken as the current directory. Making that the temporary
        // folder lets the final listing catch a stray file.
        QVERIFY(QDir::setCurrent(dir.path()));
        TemporaryFile file(true);
        QVERIFY(!file.open(QString(), QIODevice::ReadWrite));
        QVERIFY(file.directory().isEmpty());
        QVERIFY(file.fileName().isEmpty());
        QVERIFY(!file.openErrorText().isEmpty());
        QCOMPARE(entriesOf(dir.path()), QStringList());
    }

    void removalOnDestruction_data()
    {
        QTest::addColumn<bool>("autoRemove");
        QTest::newRow("removed") << true;
        QTest::newRow("kept") << false;
    }

    void removalOnDestruction()
    {
        QFETCH(bool, autoRemove);
        QTemporaryDir dir;
        QString path;
        {
            TemporaryFile file(autoRemove);
            QVERIFY(file.open(dir.path(), QIODevice::ReadWrite));
            QCOMPARE(file.autoRemove(), autoRemove);
            path = file.fileName();
            QVERIFY(QFileInfo::exists(path));
        }
        QCOMPARE(QFileInfo::exists(path), !autoRemove);
    }

    // A file that took the name after the temporary file was released is not removed.
    void releasedNameIsNotRemoved()
    {
        QTemporaryDir dir;
        QString path;
        {
            TemporaryFile file(true);
            QVERIFY(file.open(dir.path(), QIODevice::ReadWrite));
            path = file.fileName();
            // The order matters: the file moves away, the object lets go, and a new file takes the
            // old name. At the end of the block the object is destroyed with autoRemove still on,
            // and must leave the newcomer alone.
            QVERIFY(QFile::rename(path, dir.filePath(QStringLiteral("moved"))));
            file.release();
            QFile other(path);
            QVERIFY(other.open(QIODevice::WriteOnly));
        }
        QVERIFY(QFileInfo::exists(path));
    }

    void readOnlyFolderFails()
    {
        QTemporaryDir dir;
        QString why;
        // Declared after dir and therefore destroyed before it, so the mount object is gone by the
        // time QTemporaryDir deletes the folder.
        auto readOnly = TestSupport::ScopedMount::bindReadOnly(dir.path(), &why);
        if (!readOnly)
            QSKIP(qPrintable(why));
        TemporaryFile file(true);
        QVERIFY(!file.open(dir.path(), QIODevice::ReadWrite));
        QVERIFY(file.openErrorText().contains(dir.path()));
        QVERIFY(!file.isOpen());
        QCOMPARE(entriesOf(dir.path()), QStringList());
        // Here the folder itself is missing and cannot be created on the read-only mount, so
        // open() fails a step earlier than above.
        TemporaryFile nested(true);
        QVERIFY(!nested.open(dir.filePath(QStringLiteral("sub")), QIODevice::ReadWrite));
    }
};

QTEST_GUILESS_MAIN(TestTemporaryFile)
#include "tst_temporaryfile.moc"
