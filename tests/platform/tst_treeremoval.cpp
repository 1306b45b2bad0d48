/*
 * Runs removeTree() on a small real tree and checks three things: what is gone, what survives
 * outside, and which path is reported on failure. init() builds a new fixture before every test
 * row, so rows may destroy it freely. Most checks rest on outside/keep.cvne, which would disappear
 * or change if a link were followed. A hook called during the walk lets one test change the tree
 * at a known moment, and a read-only mount provokes a failure that file permissions would not give
 * to root.
 */
#include "platform/treeremoval.h"
#include "tests/support/fileprobe.h"
#include "tests/support/scopedmount.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace TestSupport;

// Everything below a folder goes, a link goes as a link, and what a link points
// at stays, even when a folder is swapped for a link in the middle of the walk.
class TestTreeRemoval : public QObject
{
    Q_OBJECT

private:
    QString path(const QString &rel) const { return m_dir->filePath(rel); }

    // tree/{a.cvne, Sub/b.cvne, Sub/Deep/c.cvne, fifo} and outside/keep.cvne.
    bool makeFixture()
    {
        // The folders come first because the files are written into them; the && chain stops at
        // the first step that fails. The fifo adds an entry that is neither file, folder nor link.
        return QDir().mkpath(path("tree/Sub/Deep")) && QDir().mkpath(path("outside"))
            && writeContent(path("tree/a.cvne"), "a") && writeContent(path("tree/Sub/b.cvne"), "b")
            && writeContent(path("tree/Sub/Deep/c.cvne"), "c")
            && ::mkfifo(QFile::encodeName(path("tree/fifo")).constData(), 0600) == 0
            && writeContent(path("outside/keep.cvne"), "keep");
    }

    // Held by pointer so that init() can replace it: assigning a new one destroys the previous
    // QTemporaryDir, which deletes its folder.
    std::unique_ptr<QTemporaryDir> m_dir;

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        QVERIFY(makeFixture());
    }

    // The hook captures locals of the test by reference. Clearing it here, which also happens
    // after a failed check has returned early, keeps later tests from calling into a dead stack
    // frame.
    void cleanup() { setTreeRemovalHook({}); }

    void removesTree_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("target");
        QTest::newRow("plain tree") << QString() << QString();
        QTest::newRow("link to an outside folder") << "tree/Sub/planted" << "outside";
        QTest::newRow("link to an outside file") << "tree/Sub/Deep/file-link.cvne"
                                                 << "outside/keep.cvne";
        // The target "." is the fixture's top folder, which holds the tree itself and "outside".
        // Following it would lead back into the walk and out to the kept file.
        QTest::newRow("link to the folder above") << "tree/Sub/up" << ".";
        QTest::newRow("dangling link") << "tree/gone" << "nowhere";
    }

    void removesTree()
    {
        QFETCH(QString, link);
        QFETCH(QString, target);
        if (!link.isEmpty())
            QVERIFY(QFile::link(path(target), path(link)));
        QString failed;
        QVERIFY2(removeTree(path("tree"), HiddenEntries::Remove, &failed), qPrintable(failed));
        QVERIFY(!QFileInfo::exists(path("tree")));
        // The exact listing also proves that nothing was moved aside or left at the top of the
        // fixture.
        QCOMPARE(entriesOf(m_dir->path()), QStringList { "outside" });
        QCOMPARE(contentOf(path("outside/keep.cvne")), QByteArray("keep"));
    }

    // The start itself may be a file or a link: it goes alone.
    void removesSingleEntry_data()
    {
        QTest::addColumn<QString>("start");
        QTest::newRow("a file") << "tree/a.cvne";
        QTest::newRow("a link to a folder") << "link";
    }

    void removesSingleEntry()
    {
        QFETCH(QString, start);
        QVERIFY(QFile::link(path("outside"), path("link")));
        QVERIFY(removeTree(path(start), HiddenEntries::Remove));
        // exists() follows links and says false for a dangling one, so isSymLink() is needed to
        // show that the link itself is gone.
        QVERIFY(!QFileInfo(path(start)).isSymLink() && !QFileInfo::exists(path(start)));
        QCOMPARE(contentOf(path("outside/keep.cvne")), QByteArray("keep"));
        QVERIFY(QFileInfo::exists(path("tree/Sub/b.cvne")));
    }

    // A folder swapped for a link once it was opened: the walk stays in the folder it
    // opened, and the link's target is left whole; the link in its place is reported.
    void swapForLinkNeverFollowed_data()
    {
        QTest::addColumn<QString>("swapped");
        QTest::newRow("a folder below") << "tree/Sub";
        QTest::newRow("the start folder") << "tree";
    }

    void swapForLinkNeverFollowed()
    {
        QFETCH(QString, swapped);
        bool done = false;
        setTreeRemovalHook([&](const QString &folder) {
            // The swap happens once, when the walk reports the chosen folder. done becomes true
            // only if both the rename and the link succeed, so the later check on it proves that
            // the swap really took place.
            if (done || folder != path(swapped))
                return;
            done = QFile::rename(folder, path("moved")) && QFile::link(path("outside"), folder);
        });
        QString failed;
        QVERIFY(!removeTree(path("tree"), HiddenEntries::Remove, &failed));
        QVERIFY(done);
        QCOMPARE(failed, path(swapped));
        QCOMPARE(entriesOf(path("outside")), QStringList { "keep.cvne" });
        QCOMPARE(contentOf(path("outside/keep.cvne")), QByteArray("keep"));
        QVERIFY(QFileInfo(path(swapped)).isSymLink());
    }

    void hiddenEntries_data()
    {
        QTest::addColumn<bool>("keep");
        QTest::newRow("removed") << false;
        QTest::newRow("kept, and their folder reported") << true;
    }

    void hiddenEntries()
    {
        QFETCH(bool, keep);
        // The hidden file sits in the deepest folder. When it is kept, Deep cannot be emptied, and
        // the folder rather than the file is the path reported.
        QVERIFY(writeContent(path("tree/Sub/Deep/.hidden"), "h"));
        QString failed;
        QCOMPARE(removeTree(path("tree"), keep ? HiddenEntries::Keep : HiddenEntries::Remove,
                     &failed),
            !keep);
        if (keep) {
            QCOMPARE(failed, path("tree/Sub/Deep"));
            QCOMPARE(entriesOf(path("tree/Sub/Deep")), QStringList { ".hidden" });
        } else {
            QVERIFY(!QFileInfo::exists(path("tree")));
        }
    }

    // What cannot be removed is reported by its path, and the walk stops there.
    void failures_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("reported");
        // The mount covers tree/Sub while the walk starts below it, at Deep. Its only entry,
        // c.cvne, is the first thing that cannot be removed, so that path is reported and not the
        // folder's.
        QTest::newRow("read-only file system") << "tree/Sub/Deep" << "tree/Sub/Deep/c.cvne";
        QTest::newRow("missing") << "tree/none" << "tree/none";
        QTest::newRow("the root folder") << "/" << "/";
    }

    void failures()
    {
        QFETCH(QString, start);
        QFETCH(QString, reported);
        // Lives outside the if block so that the mount lasts until the checks are done; it stays
        // null for the other rows.
        std::unique_ptr<ScopedMount> mount;
        if (QTest::currentDataTag() == QLatin1String("read-only file system")) {
            QString why;
            mount = ScopedMount::bindReadOnly(path("tree/Sub"), &why);
            if (!mount)
                QSKIP(qPrintable(why));
        }
        // The root row is absolute and must not be placed under the fixture; the other rows are
        // relative, so "tree/none" becomes a path inside m_dir.
        const QString full = start.startsWith('/') ? start : path(start);
        QString failed;
        QVERIFY(!removeTree(full, HiddenEntries::Remove, &failed));
        QCOMPARE(failed, reported.startsWith('/') ? reported : path(reported));
        // Holds for every row, including those that never go near this file: a refused removal
        // must not have touched the tree.
        QCOMPARE(contentOf(path("tree/Sub/Deep/c.cvne")), QByteArray("c"));
    }
};

QTEST_GUILESS_MAIN(TestTreeRemoval)
#include "tst_treeremoval.moc"
