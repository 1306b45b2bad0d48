#include "tests/support/otheruser.h"

#include <QProcess>
#include <QStandardPaths>

#include <cerrno>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace TestSupport
{

namespace
{

const struct passwd *lookUp(const QString &user)
{
    return ::getpwnam(user.toLocal8Bit().constData());
}

QString runuserPath()
{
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
    QStringList all { QStringLiteral("-u"), user, QStringLiteral("--"), program };
    all += arguments;
    process.start(runuserPath(), all);
    if (!process.waitForStarted(timeoutMs))
        return result;
    result.started = true;
    process.closeWriteChannel();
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

int runAsUser(const QString &user, const std::function<int()> &fn, int timeoutSeconds)
{
    const struct passwd *entry = lookUp(user);
    if (!entry)
        return -1;
    const uid_t uid = entry->pw_uid;
    const gid_t gid = entry->pw_gid;
    const QByteArray name = user.toLocal8Bit();

    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        ::alarm(static_cast<unsigned>(timeoutSeconds));
        if (::initgroups(name.constData(), gid) != 0 || ::setresgid(gid, gid, gid) != 0
            || ::setresuid(uid, uid, uid) != 0)
            ::_exit(126);
        int code = 125;
        try {
            code = fn();
        } catch (...) {
            code = 125;
        }
        ::_exit(code);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace TestSupport
