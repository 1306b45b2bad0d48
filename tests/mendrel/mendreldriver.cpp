/*
 * Turns each user action into one or more short xdotool runs and judges each by its exit code.
 * waitForWindow supplies the window id that the other window calls take, and those that send keys
 * focus the window first, because the keys go to whatever has the focus. Only waitForExit works
 * without xdotool: it asks the kernel about a child process directly.
 */
#include "mendreldriver.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>

#include <csignal>

#include <sys/wait.h>

namespace MendrelDriver
{

bool xdotool(
    const QString &display, const QStringList &arguments, QByteArray *output, int timeoutMs)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral("xdotool"), arguments);
    // A program that could not be started ends up here too. After the kill, the second wait lets
    // the process end before its QProcess is destroyed.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    // Filled in even when the exit code then makes the call fail, but left untouched after a
    // timeout.
    if (output)
        *output = process.readAllStandardOutput().trimmed();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QString waitForWindow(const QString &display, const QString &title, int timeoutMs)
{
    // --sync would wait for ever; the time limit ends it.
    QByteArray output;
    if (!xdotool(display,
            { QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                QStringLiteral("--name"), title },
            &output, timeoutMs))
        return QString();
    // xdotool prints one id per line; with several matches the first is taken.
    return QString::fromLatin1(output.split('\n').value(0));
}

qint64 windowPid(const QString &display, const QString &window)
{
    QByteArray output;
    if (!xdotool(display, { QStringLiteral("getwindowpid"), window }, &output))
        return 0;
    return output.toLongLong();
}

static bool focus(const QString &display, const QString &window)
{
    return xdotool(display, { QStringLiteral("windowfocus"), QStringLiteral("--sync"), window });
}

bool fillAndSend(const QString &display, const QString &window, const QStringList &fields)
{
    if (!focus(display, window))
        return false;
    // An empty text types nothing but still sends Tab, so the texts after it land in their own
    // fields.
    for (const QString &text : fields) {
        if (!text.isEmpty()
            && !xdotool(display,
                { QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"), text }))
            return false;
        if (!xdotool(display, { QStringLiteral("key"), QStringLiteral("Tab") }))
            return false;
    }
    // Four fields filled and left: the focus is on Send.
    return xdotool(display, { QStringLiteral("key"), QStringLiteral("space") });
}

bool pressKey(const QString &display, const QString &window, const QString &key)
{
    return focus(display, window) && xdotool(display, { QStringLiteral("key"), key });
}

// Polls every 20 ms without blocking. A process ended by a signal gives 128 plus its number, so
// SIGKILL, which is 9, gives 137.
int waitForExit(qint64 pid, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid_t(pid), &status, WNOHANG);
        if (done == pid_t(pid))
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (done < 0 || deadline.hasExpired())
            break;
        QThread::msleep(20);
    }
    ::kill(pid_t(pid), SIGKILL);
    ::waitpid(pid_t(pid), nullptr, 0);
    return -1;
}

} // namespace MendrelDriver
