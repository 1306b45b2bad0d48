/*
 * Runs commands, or actions of this same program, as another user by way of runuser. For an
 * action, the parent starts its own executable with a marker, the action's name and its arguments;
 * the child's main finds the marker, runs the action and exits. The outcome travels back as the
 * exit code, so -1 and the two reserved codes tell a failed start, a throw and an unknown name
 * from the action's own results.
 */
#include "tests/support/otheruser.h"

#include <QCoreApplication>
#include <QDebug>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include <pwd.h>
#include <unistd.h>

namespace TestSupport
{

namespace
{

// Marks a start by runActionAsUser; the action's name follows.
constexpr char ActionOption[] = "--corvane-user-action";

const struct passwd *lookUp(const QString &user)
{
    return ::getpwnam(user.toLocal8Bit().constData());
}

QString runuserPath()
{
    // Only these folders are searched, not PATH. An empty result is how canRunAsUser notices that
    // runuser is missing.
    return QStandardPaths::findExecutable(QStringLiteral("runuser"),
        { QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"), QStringLiteral("/usr/bin") });
}

} // namespace

int userId(const QString &user)
{
    const struct passwd *entry = lookUp(user);
    return entry ? static_cast<int>(entry->pw_uid) : -1;
}

int groupId(const QString &user)
{
    const struct passwd *entry = lookUp(user);
    return entry ? static_cast<int>(entry->pw_gid) : -1;
}

bool canRunAsUser(const QString &user, QString *whyNot)
{
    QString reason;
    if (::geteuid() != 0)
        reason = QStringLiteral("running as another user needs root, and this test runs as uid %1")
                     .arg(::geteuid());
    else if (userId(user) < 0)
        reason = QStringLiteral("the user '%1' does not exist on this machine").arg(user);
    else if (runuserPath().isEmpty())
        reason = QStringLiteral("runuser (util-linux) is not installed");
    if (whyNot)
        *whyNot = reason;
    return reason.isEmpty();
}

CommandResult runCommandAsUser(
    const QString &user, const QString &program, const QStringList &arguments, int timeoutMs)
{
    CommandResult result;
    QProcess process;
    // The "--" ends runuser's own options, so that an option of the program, such as the -u of "id
    // -u", reaches the program.
    QStringList all { QStringLiteral("-u"), user, QStringLiteral("--"), program };
    all += arguments;
    process.start(runuserPath(), all);
    if (!process.waitForStarted(timeoutMs))
        return result;
    result.started = true;
    // A program that reads standard input gets end of file at once instead of waiting until the
    // timeout.
    process.closeWriteChannel();
    // On a timeout exitCode keeps its -1, and what was written before the kill is still collected
    // below.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
        result.crashed = true;
    } else {
        result.crashed = process.exitStatus() == QProcess::CrashExit;
        result.exitCode = process.exitCode();
    }
    result.standardOutput = process.readAllStandardOutput();
    result.standardError = process.readAllStandardError();
    return result;
}

void runUserActionIfAsked(int argc, char **argv, std::initializer_list<NamedUserAction> actions)
{
    // argv[1] is the marker, argv[2] the action's name, and the action's arguments start at
    // argv[3]. A normal test start falls through to Qt Test.
    if (argc < 3 || std::strcmp(argv[1], ActionOption) != 0)
        return;
    QStringList arguments;
    for (int i = 3; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const auto found = std::find_if(actions.begin(), actions.end(),
        [&](const NamedUserAction &entry) { return std::strcmp(entry.name, argv[2]) == 0; });
    if (found == actions.end()) {
        std::fprintf(stderr, "%s: no action named '%s'\n", argv[0], argv[2]);
        std::exit(UserActionUnknown);
    }
    // Stays in place when run throws, since the assignment is then never reached.
    int code = UserActionThrew;
    try {
        code = found->run(arguments);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s: action '%s' threw: %s\n", argv[0], argv[2], e.what());
    } catch (...) {
        std::fprintf(stderr, "%s: action '%s' threw\n", argv[0], argv[2]);
    }
    // Exits here so that the child never goes on to run the tests as the other user.
    std::exit(code);
}

int runActionAsUser(
    const QString &user, const char *action, const QStringList &arguments, int timeoutMs)
{
    // Checked first because runuser's own failure code for an unknown user would look like an exit
    // code of the action.
    if (!lookUp(user))
        return -1;
    QStringList all { QLatin1String(ActionOption), QLatin1String(action) };
    all += arguments;
    const CommandResult result
        = runCommandAsUser(user, QCoreApplication::applicationFilePath(), all, timeoutMs);
    if (!result.standardError.isEmpty())
        qWarning().noquote() << "action" << action << "as" << user << "said:"
                             << QString::fromLocal8Bit(result.standardError).trimmed();
    return result.started && !result.crashed ? result.exitCode : -1;
}

} // namespace TestSupport
