/*
 * Runs the rexec program as a child process, feeds it input and gathers its output, and moves the
 * test process into a private network namespace. A child inherits the namespace of its parent, so
 * enterPrivateNetwork() has to come before the runRexec() calls that are to use it.
 */
#include "rexecprocess.h"

#include <QProcess>

#include <sched.h>
#include <unistd.h>

QString rexecProgram()
{
    return QStringLiteral(CORVANE_BIN_DIR "/rexec");
}

RexecRun runRexec(const QStringList &arguments, const RexecOptions &options)
{
    QProcess process;
    if (options.user.isEmpty()) {
        process.start(rexecProgram(), arguments);
    } else {
        process.start(QStringLiteral("runuser"),
            QStringList { QStringLiteral("-u"), options.user, QStringLiteral("--"), rexecProgram() }
                + arguments);
    }
    RexecRun run;
    if (!process.waitForStarted(10000))
        return run;
    // Output read here is gone from the process, so it is kept in run.out and the read at the end
    // appends to it.
    if (!options.waitFor.isEmpty()) {
        while (!run.out.contains(options.waitFor) && process.waitForReadyRead(options.timeoutMs))
            run.out += process.readAllStandardOutput();
    }
    if (!options.input.isEmpty())
        process.write(options.input);
    if (options.closeInput)
        process.closeWriteChannel();
    run.finished = process.waitForFinished(options.timeoutMs);
    if (!run.finished) {
        process.kill();
        process.waitForFinished(5000);
    }
    run.out += process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    // A child that was killed above or ended by a signal gives -1, the same value as one that
    // never started.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return run;
}

bool enterPrivateNetwork(QString *why)
{
    if (geteuid() != 0) {
        *why = QStringLiteral("needs root to create a private network namespace");
        return false;
    }
    // The ip child started below inherits the new namespace, so the lo it brings up is the private
    // one, which starts out down.
    if (unshare(CLONE_NEWNET) != 0) {
        *why = QStringLiteral("unshare(CLONE_NEWNET) failed: %1").arg(qt_error_string(errno));
        return false;
    }
    QProcess ip;
    ip.start(QStringLiteral("ip"),
        { QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"),
            QStringLiteral("up") });
    if (!ip.waitForFinished(10000) || ip.exitCode() != 0) {
        *why = QStringLiteral("ip link set lo up failed: %1")
                   .arg(QString::fromLocal8Bit(ip.readAllStandardError()));
        return false;
    }
    return true;
}
