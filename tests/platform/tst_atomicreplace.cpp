/*
 * Checks that a save through writeFileAtomically leaves either the old file or the whole new one,
 * with the expected mode and owner and nothing extra in the folder. Most tests save inside the
 * test process, in a fresh temporary folder, and then inspect what is left. The tests that kill a
 * writer run atomicwriter as a separate process, follow it by the lines it prints and end it with
 * SIGKILL. The save as another user goes through writeAction, whose result comes back as a number.
 */
#include "platform/atomicreplace.h"
#include "platform/temporaryfile.h"
#include "tests/support/fileprobe.h"
#include "tests/support/otheruser.h"
#include "tests/support/scopedmount.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using namespace TestSupport;

namespace
{

const QString s_writer = QStringLiteral(CORVANE_TEST_BIN_DIR "/atomicwriter");

bool isWhole(const QByteArray &content, qsizetype size)
{
    // Two saves mixed together can have the right size, so the count matters too: 100 A followed
    // by 50 B is 150 bytes, but count gives 100. Checking the size first keeps at(0) in range for
    // any size above zero.
    if (content.size() != size)
        return false;
    const char first = content.at(0);
    return (first == 'A' || first == 'B') && content.count(first) == size;
}

// As another user: 0 when target was written, 1 when refused with its path in the message.
int writeAction(const QStringList &arguments)
{
    const QString target = arguments.value(0);
    QString error;
    if (writeFileAtomically(target, arguments.value(1).toUtf8(), &error))
        return 0;
    // 2 means refused with a message that does not name the target, so a caller that expects 1
    // fails on a poor message as well as on a save that went through.
    return error.contains(target) ? 1 : 2;
}

} // namespace

class TestAtomicReplace : public QObject
{
    Q_OBJECT

private slots:
    void newFileFollowsUmask_data()
    {
        QTest::addColumn<int>("mask");
        QTest::addColumn<int>("expected");
        // The expected mode is 0666 without the bits of the mask: 0666 & ~022 is 0644.
        QTest::newRow("022") << 022 << 0644;
        QTest::newRow("002, shared folder") << 002 << 0664;
        QTest::newRow("077") << 077 << 0600;
    }

    void newFileFollowsUmask()
    {
        QFETCH(int, mask);
        QFETCH(int, expected);
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("new.cvne"));
        // The mask belongs to the whole process. It is put back before the first check, because a
        // failing check returns from the function and would leave the mask to the tests that
        // follow.
        const mode_t old = ::umask(static_cast<mode_t>(mask));
        QString error;
        const bool saved = writeFileAtomically(target, "new", &error);
        ::umask(old);
        QVERIFY2(saved, qPrintable(error));
        QCOMPARE(contentOf(target), QByteArray("new"));
        QCOMPARE(modeOf(target), expected);
        QCOMPARE(entriesOf(dir.path()), QStringList { QStringLiteral("new.cvne") });
    }

    void existingModeKept_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("0640") << 0640;
        QTest::newRow("0600") << 0600;
        // Under the common mask 022 a newly created file cannot get 0666, so here the mode has to
        // come from the old file.
        QTest::newRow("0666") << 0666;
        QTest::newRow("0604") << 0604;
    }

    void existingModeKept()
    {
        QFETCH(int, mode);
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("XServer.config"));
        // The old content is the longer one, so that writing over it in place without cutting it
        // would leave a visible tail.
        QVERIFY(writeContent(target, "old content, longer than the new"));
        QCOMPARE(::chmod(QFile::encodeName(target).constData(), static_cast<mode_t>(mode)), 0);
        QVERIFY(writeFileAtomically(target, "new"));
        QCOMPARE(contentOf(target), QByteArray("new"));
        QCOMPARE(modeOf(target), mode);
        QCOMPARE(entriesOf(dir.path()), QStringList { QStringLiteral("XServer.config") });
    }

    // Root saving a file of another user in a shared folder leaves it that user's file.
    void existingOwnerKept()
    {
        if (::geteuid() != 0)
            QSKIP("only root may give a file to another user");
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("theirs.cvne"));
        QVERIFY(writeContent(target, "old"));
        const QByteArray name = QFile::encodeName(target);
        // Owner and group get different numbers, so that swapping them would show.
        QCOMPARE(::chown(name.constData(), 65534, 65533), 0);
        QCOMPARE(::chmod(name.constData(), 04640), 0);
        QVERIFY(writeFileAtomically(target, "new"));
        QCOMPARE(contentOf(target), QByteArray("new"));
        struct stat status;
        QCOMPARE(::stat(name.constData(), &status), 0);
        QCOMPARE(int(status.st_uid), 65534);
        QCOMPARE(int(status.st_gid), 65533);
        // The mode is set after the owner, so a change of owner clears no bit of it.
        QCOMPARE(int(status.st_mode & 07777), 04640);
    }

    void missingFolderIsCreated()
    {
        QTemporaryDir dir;
        // Two levels are missing here, Halvern and Corvane inside it, so creating just the last
        // folder is not enough.
        const QString target = dir.filePath(QStringLiteral("Halvern/Corvane/Vellicor.uo"));
        QVERIFY(writeFileAtomically(target, "<UserOptions/>"));
        QCOMPARE(contentOf(target), QByteArray("<UserOptions/>"));
    }

    // The link gives way to a regular file and the file it pointed to keeps its content, yet the
    // new file must carry that file's mode, 0640.
    void replacesLinkItself()
    {
        QTemporaryDir dir;
        const QString linked = dir.filePath(QStringLiteral("linked"));
        const QString target = dir.filePath(QStringLiteral("target"));
        QVERIFY(writeContent(linked, "linked"));
        QCOMPARE(::chmod(QFile::encodeName(linked).constData(), 0640), 0);
        QVERIFY(QFile::link(linked, target));
        QVERIFY(writeFileAtomically(target, "new"));
        QVERIFY(!QFileInfo(target).isSymLink());
        QCOMPARE(contentOf(target), QByteArray("new"));
        QCOMPARE(modeOf(target), 0640);
        QCOMPARE(contentOf(linked), QByteArray("linked"));
    }

    // Every failure leaves the old file and no temporary file.
    void failureLeavesTarget_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("read-only folder") << "readonly";
        QTest::newRow("full disk") << "full";
        QTest::newRow("target is a folder") << "folder";
        QTest::newRow("folder of another user") << "nobody";
    }

    void failureLeavesTarget()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("folder"));
        QVERIFY(QDir().mkdir(folder));
        QString target = folder + QStringLiteral("/file.cvne");
        QVERIFY(writeContent(target, "old"));
        QByteArray content("new");
        // Declared after dir and so destroyed before it: the mount object is gone when the
        // temporary folder is removed.
        std::unique_ptr<TestSupport::ScopedMount> mount;
        QString why;
        if (kind == QLatin1String("readonly")) {
            mount = TestSupport::ScopedMount::bindReadOnly(folder, &why);
        } else if (kind == QLatin1String("full")) {
            // The new file system hides the file written above, so the old content is written
            // again inside it. The 1 MiB to be saved is 16 times its 64 KiB. When the mount fails,
            // the check passes so that the skip below can give the reason.
            mount = TestSupport::ScopedMount::tmpfs(folder, QStringLiteral("size=64k"), &why);
            QVERIFY(!mount || writeContent(target, "old"));
            content = QByteArray(1 << 20, 'x');
        }
        if ((kind == QLatin1String("readonly") || kind == QLatin1String("full")) && !mount)
            QSKIP(qPrintable(why));
        if (kind == QLatin1String("folder")) {
            target = folder + QStringLiteral("/sub");
            QVERIFY(QDir().mkdir(target));
        }

        // Listed after the mount and the subfolder are in place, since both change what the folder
        // shows.
        const QStringList before = entriesOf(folder);
        QString error;
        if (kind == QLatin1String("nobody")) {
            if (!TestSupport::canRunAsUser(QStringLiteral("nobody"), &why))
                QSKIP(qPrintable(why));
            // The file may be written by all, the folder only by its owner.
            QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7705)));
            QCOMPARE(::chmod(QFile::encodeName(target).constData(), 0666), 0);
            // 1 is writeAction's answer for a refusal that names the target, which the other
            // branch checks directly.
            QCOMPARE(TestSupport::runActionAsUser(QStringLiteral("nobody"), "write",
                         { target, QString::fromUtf8(content) }),
                1);
        } else {
            QVERIFY(!writeFileAtomically(target, content, &error));
            QVERIFY2(error.contains(target), qPrintable(error));
        }
        QCOMPARE(entriesOf(folder), before);
        if (kind != QLatin1String("folder"))
            QCOMPARE(contentOf(target), QByteArray("old"));
    }

    // Killed with the new content written but not yet moved: the old file stays.
    // Killed right after the move: the new file is whole.
    void killedWriter_data()
    {
        QTest::addColumn<bool>("replace");
        QTest::newRow("killed before the move") << false;
        QTest::newRow("killed after the move") << true;
    }

    void killedWriter()
    {
        QFETCH(bool, replace);
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("file.cvne"));
        const qsizetype size = 1 << 20;
        // The old file is half as long and of another letter, so a cut or mixed file equals
        // neither expected content.
        QVERIFY(writeContent(target, QByteArray(size / 2, 'A')));
        QProcess writer;
        writer.start(s_writer,
            { QStringLiteral("pause"), target, QString::number(size), QStringLiteral("B") });
        QVERIFY2(writer.waitForStarted(10000), qPrintable(writer.errorString()));
        // After "written" the writer blocks until it gets a line, so without "replace" the kill is
        // certain to land before the move.
        QVERIFY(writer.waitForReadyRead(10000));
        const QByteArray written = writer.readLine().trimmed();
        QVERIFY2(written.startsWith("written "), written.constData());
        if (replace) {
            writer.write("replace\n");
            QVERIFY(writer.waitForReadyRead(10000));
            QCOMPARE(writer.readLine().trimmed(), QByteArray("replaced"));
        }
        ::kill(static_cast<pid_t>(writer.processId()), SIGKILL);
        QVERIFY(writer.waitForFinished(10000));
        // Tells death by the signal from a writer that gave up by itself with an exit code such as
        // 5.
        QCOMPARE(writer.exitStatus(), QProcess::CrashExit);
        const QByteArray content = contentOf(target);
        QCOMPARE(content, replace ? QByteArray(size, 'B') : QByteArray(size / 2, 'A'));
    }

    // A reader never sees a part of a file, however often the writer saves, and
    // wherever it is killed.
    void readersSeeWholeFiles()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("file.cvne"));
        const qsizetype size = 256 * 1024;
        QVERIFY(writeContent(target, QByteArray(size, 'A')));
        for (int round = 0; round < 4; ++round) {
            QProcess writer;
            writer.start(s_writer, { QStringLiteral("loop"), target, QString::number(size) });
            QVERIFY2(writer.waitForStarted(10000), qPrintable(writer.errorString()));
            int saves = 0;
            int reads = 0;
            // The rounds wait for 5, 12, 19 and 26 saves, so that the kills fall at different
            // moments.
            const int wanted = 5 + 7 * round;
            QDeadlineTimer deadline(30000);
            while (saves < wanted && !deadline.hasExpired()) {
                const QByteArray content = contentOf(target);
                QVERIFY2(isWhole(content, size),
                    qPrintable(
                        QStringLiteral("read %1 of %2 bytes").arg(content.size()).arg(size)));
                ++reads;
                // Waits at most one millisecond, so that the target is read again and again while
                // the writer works. One read may bring several "saved" lines, and all of them are
                // added.
                if (writer.waitForReadyRead(1))
                    saves += writer.readAll().count("saved");
                // A writer that ended early fails here with its own error text, instead of using
                // up the 30 seconds.
                QVERIFY2(
                    writer.state() == QProcess::Running, writer.readAllStandardError().constData());
            }
            QVERIFY(saves >= wanted);
            ::kill(static_cast<pid_t>(writer.processId()), SIGKILL);
            QVERIFY(writer.waitForFinished(10000));
            // The kill can fall in the middle of a save, and the target must be whole even then.
            QVERIFY(isWhole(contentOf(target), size));
            QVERIFY(reads > 0);
        }
    }
};

// The name "write" has to stay the same as the one failureLeavesTarget passes to runActionAsUser.
CORVANE_TEST_GUILESS_MAIN_WITH_ACTIONS(TestAtomicReplace, { "write", &writeAction })
#include "tst_atomicreplace.moc"
