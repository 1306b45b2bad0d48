#include "tests/support/fileprobe.h"
#include "tests/support/otheruser.h"
#include "tests/support/scopedmount.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace TestSupport;

// The helpers themselves: a fixture that silently ran as root or wrote through
// a "read-only" mount would let failure tests pass for the wrong reason.
class TestTestSupport : public QObject
{
    Q_OBJECT

private slots:
    void commandRunsAsUser()
    {
        QString why;
        if (!canRunAsUser(QStringLiteral("nobody"), &why))
            QSKIP(qPrintable(why));
        const CommandResult result = runCommandAsUser(
            QStringLiteral("nobody"), QStringLiteral("id"), { QStringLiteral("-u") });
        QVERIFY(result.started);
        QVERIFY(!result.crashed);
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(
            result.standardOutput.trimmed(), QByteArray::number(userId(QStringLiteral("nobody"))));

        const CommandResult failing
            = runCommandAsUser(QStringLiteral("nobody"), QStringLiteral("sh"),
                { QStringLiteral("-c"), QStringLiteral("echo out; echo err >&2; exit 3") });
        QCOMPARE(failing.exitCode, 3);
        QCOMPARE(failing.standardOutput, QByteArray("out\n"));
        QCOMPARE(failing.standardError, QByteArray("err\n"));
    }

    void functionRunsAsUser()
    {
        QString why;
        if (!canRunAsUser(QStringLiteral("nobody"), &why))
            QSKIP(qPrintable(why));
        const int nobody = userId(QStringLiteral("nobody"));
        QCOMPARE(runAsUser(QStringLiteral("nobody"),
                     [nobody] {
                         return int(::getuid()) == nobody && int(::geteuid()) == nobody
                                 && int(::getegid()) == groupId(QStringLiteral("nobody"))
                                 && ::getgroups(0, nullptr) <= 1
                             ? 7
                             : 1;
                     }),
            7);
        QCOMPARE(runAsUser(QStringLiteral("nobody"), []() -> int { throw 1; }), 125);
        QCOMPARE(runAsUser(QStringLiteral("no-such-user-here"), [] { return 0; }), -1);
        QVERIFY(!canRunAsUser(QStringLiteral("no-such-user-here"), &why));
        QVERIFY(why.contains(QLatin1String("no-such-user-here")));
    }

    void mounts_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("read-only bind") << "bind";
        QTest::newRow("read-only tmpfs") << "tmpfs-ro";
        QTest::newRow("small tmpfs") << "tmpfs-small";
    }

    void mounts()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("m"));
        QVERIFY(QDir().mkdir(folder));
        QVERIFY(writeContent(folder + QStringLiteral("/before"), "x"));
        QString why;
        {
            std::unique_ptr<ScopedMount> mount;
            if (kind == QLatin1String("bind"))
                mount = ScopedMount::bindReadOnly(folder, &why);
            else if (kind == QLatin1String("tmpfs-ro"))
                mount = ScopedMount::tmpfs(folder, QStringLiteral("ro"), &why);
            else
                mount = ScopedMount::tmpfs(folder, QStringLiteral("size=16k"), &why);
            if (!mount)
                QSKIP(qPrintable(why));
            QCOMPARE(mount->folder(), folder);
            if (kind == QLatin1String("tmpfs-small")) {
                QVERIFY(entriesOf(folder).isEmpty());
                QVERIFY(writeContent(folder + QStringLiteral("/small"), "y"));
                QVERIFY(!writeContent(folder + QStringLiteral("/big"), QByteArray(1 << 20, 'z')));
            } else {
                QVERIFY(!writeContent(folder + QStringLiteral("/new"), "y"));
            }
        }
        // Gone with the object: the folder is the old one again, and writable.
        QCOMPARE(entriesOf(folder), QStringList { QStringLiteral("before") });
        QVERIFY(writeContent(folder + QStringLiteral("/after"), "z"));
    }
};

QTEST_GUILESS_MAIN(TestTestSupport)
#include "tst_testsupport.moc"
