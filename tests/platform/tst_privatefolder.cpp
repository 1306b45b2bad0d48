/*
 * Exercises a per-user folder of mode 0700 that hands out new files of mode 0600 and refuses to
 * open when its path holds a link, a file, a folder with another mode or one owned by someone
 * else. init moves XDG_CACHE_HOME into a new temporary folder, so the default path does not exist
 * when a test starts. A test opens the folder first and then creates files through it, as creation
 * fails on a folder that was never opened. The view from another user runs through
 * otherUserAction, registered by name in the main macro, which reports by return code.
 */
#include "platform/privatefolder.h"
#include "tests/support/fileprobe.h"
#include "tests/support/otheruser.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

using namespace TestSupport;

namespace
{

// Uses lstat so that a link is described as itself and not as its target. If the call fails, the
// zeroed struct is returned, and its mode is not that of a regular file.
struct stat statusOf(const QString &path)
{
    struct stat status = {};
    ::lstat(QFile::encodeName(path).constData(), &status);
    return status;
}

// As another user: this user's file stays closed (3), and a folder of their own
// (arguments: mine, theirs) gives them a file they own (0).
int otherUserAction(const QStringList &arguments)
{
    // Return codes tell the failures apart: 3 means this user's file could be read, 1 that the
    // folder did not open, and 2 that no file was made or that it has the wrong owner.
    QFile file(arguments.value(0));
    if (file.open(QIODevice::ReadOnly))
        return 3;
    PrivateFolder folder;
    if (!folder.open(arguments.value(1) + QStringLiteral("/corvane")))
        return 1;
    QString path;
    const int created = folder.createFile(QStringLiteral("dump"), QString(), &path);
    return created >= 0 && statusOf(path).st_uid == ::getuid() ? 0 : 2;
}

} // namespace

class TestPrivateFolder : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_dir.reset(new QTemporaryDir);
        QVERIFY(m_dir->isValid());
        qputenv("XDG_CACHE_HOME", QFile::encodeName(m_dir->filePath(QStringLiteral("cache"))));
    }

    void createdOnDemand_data()
    {
        QTest::addColumn<int>("mask");
        QTest::newRow("no umask") << 0;
        QTest::newRow("usual umask") << 022;
        // This mask would reduce a folder asked for as 0700 to 0500 and a file asked for as 0600
        // to 0400. The exact modes checked below therefore cannot come from the creation call
        // alone.
        QTest::newRow("umask taking the owner's bits") << 0277;
    }

    void createdOnDemand()
    {
        QFETCH(int, mask);
        const QString expected = m_dir->filePath(QStringLiteral("cache/corvane"));
        QCOMPARE(PrivateFolder::defaultPath(), expected);
        QVERIFY(!QFileInfo::exists(expected));
        // The umask belongs to the whole process. It is put back before the first check, because a
        // failing QVERIFY returns at once and would leave the mask to later tests.
        const mode_t old = ::umask(static_cast<mode_t>(mask));
        PrivateFolder folder;
        QString error;
        const bool opened = folder.open(&error);
        ::umask(old);
        QVERIFY2(opened, qPrintable(error));
        QVERIFY(folder.isOpen());
        QCOMPARE(folder.path(), expected);
        QCOMPARE(modeOf(expected), 0700);
        QString file;
        const mode_t before = ::umask(static_cast<mode_t>(mask));
        const int fd = folder.createFile(QStringLiteral("x"), QString(), &file);
        ::umask(before);
        QVERIFY(fd >= 0);
        ::close(fd);
        QCOMPARE(modeOf(file), 0600);

        // A folder left by an earlier open is accepted again as long as it still passes the
        // checks, so opening twice is normal.
        PrivateFolder again;
        QVERIFY(again.open());
    }

    void files_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("crash dump") << "corvane-"
                                    << ".dmp";
        QTest::newRow("test copy") << "~cvne"
                                   << ".tmp";
        QTest::newRow("no suffix") << "upload"
                                   << "";
    }

    void files()
    {
        QFETCH(QString, prefix);
        QFETCH(QString, suffix);
        PrivateFolder folder;
        QVERIFY(folder.open());
        QString first;
        // This overload returns a bare descriptor, which the caller has to close; the one below
        // hands over an open QFile instead.
        const int fd = folder.createFile(prefix, suffix, &first);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, "dump", 4), ssize_t(4));
        ::close(fd);
        QCOMPARE(QFileInfo(first).path(), folder.path());
        const QString name = QFileInfo(first).fileName();
        QVERIFY(name.startsWith(prefix));
        QVERIFY(name.endsWith(suffix));
        // Something unique must stand between the two parts. With "corvane-" and ".dmp", 8 and 4
        // characters, the name needs at least 13.
        QVERIFY(name.size() > prefix.size() + suffix.size());
        QCOMPARE(modeOf(first), 0600);
        QVERIFY(S_ISREG(statusOf(first).st_mode));

        QFile file;
        QVERIFY(folder.createFile(prefix, suffix, &file));
        QVERIFY(file.isOpen());
        // The same prefix and suffix are used twice in one folder, and the second call must still
        // give a new name.
        QVERIFY(file.fileName() != first);
        QCOMPARE(QFileInfo(file.fileName()).path(), folder.path());
        QCOMPARE(file.write("zip"), 3);
        // Closing flushes the buffered bytes, so that the size read from disk is 3. The file name
        // stays available afterwards.
        file.close();
        QCOMPARE(QFileInfo(file.fileName()).size(), 3);
        QCOMPARE(modeOf(file.fileName()), 0600);
    }

    void badNamesRefused()
    {
        PrivateFolder folder;
        QVERIFY(folder.open());
        QString error;
        // A separator in the prefix would put the file outside the folder. The cast picks an
        // overload, since a plain nullptr fits both the QString and the QFile pointer.
        QCOMPARE(folder.createFile(QStringLiteral("../escape"), QString(),
                     static_cast<QString *>(nullptr), &error),
            -1);
        QVERIFY(!error.isEmpty());
        QCOMPARE(folder.createFileNamed("a/b"), -1);
        QCOMPARE(folder.createFileNamed(""), -1);

        PrivateFolder closed;
        QCOMPARE(closed.createFile(
                     QStringLiteral("x"), QString(), static_cast<QString *>(nullptr), &error),
            -1);
        char path[16];
        QCOMPARE(closed.createFileSignalSafe("x", "", path, sizeof path), -1);
    }

    void signalSafeCreation()
    {
        PrivateFolder folder;
        QVERIFY(folder.open());
        // The caller supplies the buffer, and the path comes back as native bytes, which
        // decodeName turns into a QString for the checks.
        char path[4096];
        const int fd = folder.createFileSignalSafe("corvane-", ".dmp", path, sizeof path);
        QVERIFY(fd >= 0);
        ::close(fd);
        const QString created = QFile::decodeName(path);
        QCOMPARE(QFileInfo(created).path(), folder.path());
        QVERIFY(QFileInfo(created).fileName().startsWith(QLatin1String("corvane-")));
        QCOMPARE(modeOf(created), 0600);

        // The 8 characters of "corvane-" alone fill this buffer and leave no room for the
        // terminating null, let alone the rest of the path. The call must fail instead of
        // returning a shortened path.
        char tooSmall[8];
        QCOMPARE(folder.createFileSignalSafe("corvane-", ".dmp", tooSmall, sizeof tooSmall), -1);
        QCOMPARE(errno, ENAMETOOLONG);
    }

    // A link planted under the name a file is to get is never followed.
    void plantedLinkNotFollowed()
    {
        PrivateFolder folder;
        QVERIFY(folder.open());
        const QString victim = m_dir->filePath(QStringLiteral("victim"));
        QVERIFY(writeContent(victim, "keep"));
        QVERIFY(QFile::link(victim, folder.path() + QStringLiteral("/corvane.dmp")));
        // Points at a file that does not exist. A plain create would follow the link and make
        // "nothing"; an exclusive create fails on the link itself.
        QVERIFY(QFile::link(m_dir->filePath(QStringLiteral("nothing")),
            folder.path() + QStringLiteral("/dangling")));
        QCOMPARE(folder.createFileNamed("corvane.dmp"), -1);
        QCOMPARE(errno, EEXIST);
        QCOMPARE(folder.createFileNamed("dangling"), -1);
        QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("nothing"))));
        QCOMPARE(contentOf(victim), QByteArray("keep"));
    }

    // "link", "file" and "foreign" each name a setup of their own, and any other kind is read as
    // an octal mode. The reason is a piece of text the error must contain; a plain file shares its
    // wording with a link.
    void unsafeFolderRefused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("open to the group") << "0750"
                                           << "mode";
        QTest::newRow("open to all") << "0777"
                                     << "mode";
        QTest::newRow("link to a folder of ours") << "link"
                                                  << "link";
        QTest::newRow("a file") << "file"
                                << "link";
        QTest::newRow("another user's") << "foreign"
                                        << "another user";
    }

    void unsafeFolderRefused()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        const QString path = PrivateFolder::defaultPath();
        // Creates only the parent, because each kind below puts something different at the path
        // itself.
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        if (kind == QLatin1String("link")) {
            const QString real = m_dir->filePath(QStringLiteral("real"));
            // The target is a folder of this user with mode 0700, so it would pass on its own and
            // only the link in front of it can be the reason to refuse.
            QCOMPARE(::mkdir(QFile::encodeName(real).constData(), 0700), 0);
            QVERIFY(QFile::link(real, path));
        } else if (kind == QLatin1String("file")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else {
            QCOMPARE(::mkdir(QFile::encodeName(path).constData(), 0700), 0);
            if (kind == QLatin1String("foreign")) {
                QString why;
                if (!TestSupport::canRunAsUser(QStringLiteral("nobody"), &why))
                    QSKIP(qPrintable(why));
                // The mode stays 0700, which leaves the owner as the only thing wrong.
                QCOMPARE(::chown(QFile::encodeName(path).constData(),
                             static_cast<uid_t>(TestSupport::userId(QStringLiteral("nobody"))),
                             static_cast<gid_t>(TestSupport::groupId(QStringLiteral("nobody")))),
                    0);
            } else {
                // chmod is not subject to the umask, whereas mkdir with 0777 under a umask of 022
                // would give 0755. "0750" is read in base 8, giving 488 in decimal.
                QCOMPARE(::chmod(QFile::encodeName(path).constData(),
                             static_cast<mode_t>(kind.toInt(nullptr, 8))),
                    0);
            }
        }
        const int modeBefore = modeOf(path);
        PrivateFolder folder;
        QString error;
        QVERIFY(!folder.open(&error));
        QVERIFY(!folder.isOpen());
        QVERIFY2(error.contains(reason) && error.contains(path), qPrintable(error));
        // Refused, never repaired.
        QCOMPARE(modeOf(path), modeBefore);
    }

    // Another user gets a private folder of their own, which this user's files cannot reach.
    void otherUserHasOwnFolder()
    {
        QString why;
        if (!TestSupport::canRunAsUser(QStringLiteral("nobody"), &why))
            QSKIP(qPrintable(why));
        PrivateFolder mine;
        QVERIFY(mine.open());
        QString mineFile;
        const int fd = mine.createFile(QStringLiteral("dump"), QString(), &mineFile);
        QVERIFY(fd >= 0);
        ::close(fd);
        const QString theirs = m_dir->filePath(QStringLiteral("nobody-cache"));
        QVERIFY(QDir().mkpath(theirs));
        // The other user must own this folder to be able to create "corvane" inside it.
        QCOMPARE(::chown(QFile::encodeName(theirs).constData(),
                     static_cast<uid_t>(TestSupport::userId(QStringLiteral("nobody"))), 0),
            0);
        // Qt keeps permissions as hexadecimal digits for owner, user, group and other, so 0x7755
        // lets everyone pass through. With the outer folders open, only the private folder and the
        // file's own mode keep the other user out.
        QVERIFY(QFile::setPermissions(m_dir->path(), QFileDevice::Permissions(0x7755)));
        QVERIFY(QFile::setPermissions(
            m_dir->filePath(QStringLiteral("cache")), QFileDevice::Permissions(0x7755)));
        QCOMPARE(TestSupport::runActionAsUser(
                     QStringLiteral("nobody"), "other-user", { mineFile, theirs }),
            0);
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

CORVANE_TEST_GUILESS_MAIN_WITH_ACTIONS(TestPrivateFolder, { "other-user", &otherUserAction })
#include "tst_privatefolder.moc"
