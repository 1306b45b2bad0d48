/*
 * Tests the helpers for other users and for mounts against the real system. The user tests start
 * real commands, and this program again with one of the actions below, then compare exit codes and
 * output. The mount test writes before, during and after a mount to see which writes get through.
 * Where the machine lacks the rights or tools, the tests skip with the helper's reason.
 */
#include "tests/support/fileprobe.h"
#include "tests/support/otheruser.h"
#include "tests/support/scopedmount.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

#include <unistd.h>

using namespace TestSupport;

namespace
{

// Only the user's own uid, gid and groups: nothing of root's is left.
int identityAction(const QStringList &arguments)
{
    // The expected ids are looked up in the child itself, from the user name it was given.
    const int uid = userId(arguments.value(0));
    const int gid = groupId(arguments.value(0));
    // getgroups with size 0 only counts the supplementary groups; more than one would mean that
    // root's were kept. The 7 can't be mistaken for a plain success (0) or failure (1).
    return int(::getuid()) == uid && int(::geteuid()) == uid && int(::getgid()) == gid
            && int(::getegid()) == gid && ::getgroups(0, nullptr) <= 1
        ? 7
        : 1;
}

int argumentsAction(const QStringList &arguments)
{
    // A space, an empty string and a non-ASCII letter are what a shell or a wrong encoding would
    // split, drop or change. A full match returns the size, 3.
    return arguments == QStringList { QStringLiteral("a b"), QString(), QStringLiteral("\u00e9") }
        ? int(arguments.size())
        : 1;
}

int throwAction(const QStringList &)
{
    // Leaves the action uncaught, so that runUserActionIfAsked has to turn it into
    // UserActionThrew.
    throw std::runtime_error("thrown on purpose");
}

} // namespace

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

        // Uses a distinct exit code and both output channels, to show that none is lost or mixed
        // with another.
        const CommandResult failing
            = runCommandAsUser(QStringLiteral("nobody"), QStringLiteral("sh"),
                { QStringLiteral("-c"), QStringLiteral("echo out; echo err >&2; exit 3") });
        QCOMPARE(failing.exitCode, 3);
        QCOMPARE(failing.standardOutput, QByteArray("out\n"));
        QCOMPARE(failing.standardError, QByteArray("err\n"));
    }

    void actionRunsAsUser_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QByteArray>("action");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        // Here the exit codes come from the actions: 7 from identityAction, 3 from
        // argumentsAction.
        QTest::newRow("as the user, alone")
            << "nobody" << QByteArray("identity") << QStringList { "nobody" } << 7;
        QTest::newRow("arguments kept whole")
            << "nobody" << QByteArray("arguments") << QStringList { "a b", "", "\u00e9" } << 3;
        QTest::newRow("an exception") << "nobody" << QByteArray("throw") << QStringList() << 125;
        // No action is registered under this name, so the child starts but ends with
        // UserActionUnknown.
        QTest::newRow("no such action")
            << "nobody" << QByteArray("missing") << QStringList() << 124;
        // -1 stands for a child that never ran; actionRunsAsUser also takes it as the sign that
        // the user is unknown.
        QTest::newRow("no such user")
            << "no-such-user-here" << QByteArray("identity") << QStringList() << -1;
    }

    void actionRunsAsUser()
    {
        QFETCH(QString, user);
        QFETCH(QByteArray, action);
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QString why;
        // Asks about "nobody", not the row's user, so that the row with an unknown user is tested
        // instead of skipped.
        if (!canRunAsUser(QStringLiteral("nobody"), &why))
            QSKIP(qPrintable(why));
        QCOMPARE(runActionAsUser(user, action.constData(), arguments), exitCode);
        // The rows with 7, 3, 125 and 124 expect true; the row with -1 expects false and a reason
        // that names the user.
        QCOMPARE(canRunAsUser(user, &why), exitCode >= 0);
        QVERIFY(exitCode >= 0 || why.contains(user));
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
        // Written before the mount: a tmpfs hides this file, and it must be back once the mount is
        // gone.
        QVERIFY(writeContent(folder + QStringLiteral("/before"), "x"));
        QString why;
        {
            // Declared in an inner block so that the unmount happens before the checks that follow
            // it.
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
                // Empty shows that the new tmpfs covers the folder, since "before" lies beneath
                // it.
                QVERIFY(entriesOf(folder).isEmpty());
                QVERIFY(writeContent(folder + QStringLiteral("/small"), "y"));
                // 1 << 20 is 1048576 bytes, 64 times the 16384 that the mount holds, so the write
                // must fail for lack of space.
                QVERIFY(!writeContent(folder + QStringLiteral("/big"), QByteArray(1 << 20, 'z')));
            } else {
                // Mode bits would not stop root, so a refused write shows that the mount itself is
                // read-only.
                QVERIFY(!writeContent(folder + QStringLiteral("/new"), "y"));
            }
        }
        // Gone with the object: the folder is the old one again, and writable.
        QCOMPARE(entriesOf(folder), QStringList { QStringLiteral("before") });
        QVERIFY(writeContent(folder + QStringLiteral("/after"), "z"));
    }
};

// The names must match the action column of actionRunsAsUser_data.
CORVANE_TEST_GUILESS_MAIN_WITH_ACTIONS(TestTestSupport, { "identity", &identityAction },
    { "arguments", &argumentsAction }, { "throw", &throwAction })
#include "tst_testsupport.moc"
