#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

// Running code as another user, for failure fixtures: root reads and writes
// whatever the modes say, so "no access" is shown by a user who has none.
// Both helpers need root; check canRunAsUser first and skip with its reason:
//
//     QString why;
//     if (!TestSupport::canRunAsUser(QStringLiteral("nobody"), &why))
//         QSKIP(qPrintable(why));
//     QCOMPARE(TestSupport::runAsUser("nobody", [&] { return save(path) ? 0 : 1; }), 1);
namespace TestSupport
{

// True when this process may switch to user (running as root, the user exists,
// and runuser is installed); otherwise false with the reason in *whyNot.
bool canRunAsUser(const QString &user, QString *whyNot);

// The uid and gid of user, or -1 when there is no such user.
int userId(const QString &user);
int groupId(const QString &user);

struct CommandResult {
    bool started = false; // false: runuser could not be started or timed out
    bool crashed = false; // ended by a signal
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;
};

// Runs program with arguments as user through "runuser -u USER --", waiting at
// most timeoutMs; a command still running then is killed (started stays true,
// crashed is set).
CommandResult runCommandAsUser(const QString &user, const QString &program,
    const QStringList &arguments, int timeoutMs = 30000);

// Forks; the child drops to user (supplementary groups, gid, uid) and returns
// fn()'s value as its exit code. An exception in fn gives 125, a failed switch
// 126; the child is killed after timeoutSeconds. Returns the exit code, or -1
// when the fork failed or the child died by a signal. Keep fn small: the child
// is a copy of this process and runs no event loop.
int runAsUser(const QString &user, const std::function<int()> &fn, int timeoutSeconds = 30);

} // namespace TestSupport
