// Throughput of rexec's rsh bridge on loopback, with socat piping the same bytes over
// plain TCP as the reference, and rexec's peak memory when the far side reads slowly
// (reading standard input must pause while the socket cannot take more).
//
// Needs root: it makes a private network namespace, a user "corvbench" trusted over
// .rhosts, and starts in.rshd through socat. Run: bench_rsh [MiB, default 1024].

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

// main deletes any account of this name before creating its own, and deletes it again at the end.
const char *const s_user = "corvbench";

// What one child run cost. The status is the raw value from wait4, so readers apply WEXITSTATUS;
// the initial -1 comes out of that as 255.
struct Figures {
    double seconds = 0;
    long maxRssKiB = 0;
    int status = -1;
};

// In a forked child: becomes the command, or exits 127.
[[noreturn]] void execCommand(const QStringList &command)
{
    // These arrays own the bytes that argv points into, so they must live until execvp. The
    // pointers are taken in a second loop, when the vector has stopped growing.
    std::vector<QByteArray> words;
    for (const QString &word : command)
        words.push_back(word.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // _exit skips the exit handlers and stdio buffers copied from the parent, which would
    // otherwise run or be written twice.
    _exit(127);
}

// Waits for the child and takes its time since the timer started and its peak memory.
Figures collect(pid_t child, const QElapsedTimer &timer)
{
    Figures figures;
    rusage usage {};
    // wait4 reports the usage of this one child, so the peak of one run does not leak into the
    // figures of the next.
    wait4(child, &figures.status, 0, &usage);
    figures.seconds = timer.nsecsElapsed() / 1e9;
    figures.maxRssKiB = usage.ru_maxrss;
    return figures;
}

// Runs the program with `bytes` bytes of zeros on its standard input.
Figures feed(const QStringList &command, qint64 bytes)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return {};
    // Started before the fork, so the program's own start-up is part of the time.
    QElapsedTimer timer;
    timer.start();
    const pid_t child = fork();
    if (child == 0) {
        dup2(pipeEnds[0], STDIN_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        close(pipeEnds[0]);
        // The child must drop its copy of the write end, or the program would never see the end of
        // its input.
        close(pipeEnds[1]);
        execCommand(command);
    }
    // With the parent's read end closed, a child that dies early makes write fail instead of
    // blocking for ever; main ignores SIGPIPE, so the failure arrives as an error code.
    close(pipeEnds[0]);
    std::vector<char> block(1 << 20, '\0');
    qint64 left = bytes;
    while (left > 0) {
        // The pipe blocks when full, so a program that stops reading also stops this loop. A write
        // may take less than asked; only what was taken is subtracted.
        const ssize_t n
            = write(pipeEnds[1], block.data(), size_t(qMin<qint64>(left, block.size())));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        left -= n;
    }
    // This is the program's end of input, and has to come before the wait: a program reading to
    // the end would otherwise never exit.
    close(pipeEnds[1]);
    return collect(child, timer);
}

// Runs the program with nothing on its standard input and its output thrown away.
Figures fetch(const QStringList &command)
{
    QElapsedTimer timer;
    timer.start();
    const pid_t child = fork();
    if (child == 0) {
        // One descriptor serves as both input and output, hence read and write access.
        const int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        execCommand(command);
    }
    return collect(child, timer);
}

// True only when the program finished within 60 seconds with exit code 0; one that cannot be
// started also gives false.
bool run(const QString &program, const QStringList &arguments, bool quiet = false)
{
    QProcess process;
    if (!quiet)
        process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(program, arguments);
    return process.waitForFinished(60000) && process.exitCode() == 0;
}

// The caller owns the returned process and must stop and delete it. Having started does not mean
// that socat is listening yet, which is why main pauses before the first run.
QProcess *serve(const QStringList &arguments)
{
    auto *socat = new QProcess;
    socat->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    socat->start(QStringLiteral("socat"), arguments);
    socat->waitForStarted(10000);
    return socat;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    signal(SIGPIPE, SIG_IGN);
    const qint64 mebibytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1024;
    const qint64 bytes = mebibytes << 20;

    // The order matters: unshare needs root, and the loopback of a new namespace is down until ip
    // brings it up. Children started later inherit the namespace, so the fixed ports below cannot
    // clash with the host's.
    if (geteuid() != 0 || unshare(CLONE_NEWNET) != 0 || !run("ip", { "link", "set", "lo", "up" })) {
        out << "bench_rsh needs root and a private network namespace\n";
        return 1;
    }
    QTemporaryDir dir;
    // Qt's permission digits for owner, user, group and others: 0755 in the usual notation. A
    // QTemporaryDir is open to its owner alone, and the new user has to pass through it to reach
    // its home.
    QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7755));
    QDir(dir.path()).mkdir("home");
    const QString home = dir.filePath("home");
    // Clears an account left by an interrupted run; failing because there is none does not matter.
    run("userdel", { s_user });
    if (!run("useradd", { "-M", "-d", home, "-s", "/bin/sh", s_user })) {
        out << "cannot create the user " << s_user << "\n";
        return 1;
    }
    QFile rhosts(home + "/.rhosts");
    rhosts.open(QIODevice::WriteOnly);
    rhosts.write("127.0.0.1 root\nlocalhost root\n");
    rhosts.close();
    // Files made by root are handed to the user, since the .rhosts check refuses a file owned by
    // an ordinary third account or writable by others.
    run("chown", { "-R", s_user, home });
    run("chmod", { "600", home + "/.rhosts" });

    // With nofork, in.rshd runs directly on the accepted socket, from which it can ask the peer's
    // address; a pipe in between would hide it.
    QProcess *rshd
        = serve({ "TCP-LISTEN:514,reuseaddr,fork", "EXEC:/usr/sbin/in.rshd,nofork,stderr" });
    QProcess *sink = serve({ "-u", "TCP-LISTEN:7000,reuseaddr,fork", "OPEN:/dev/null" });
    // -U reverses the direction: each client that connects receives the output of head.
    QProcess *source = serve({ "-U", "TCP-LISTEN:7001,reuseaddr,fork",
        QStringLiteral("SYSTEM:head -c %1 /dev/zero").arg(bytes) });
    QThread::msleep(300);

    const QString rexec = QCoreApplication::applicationDirPath() + "/../bin/rexec";
    const Figures bridge
        = feed({ rexec, "rsh", "-l", s_user, "127.0.0.1", "cat > /dev/null" }, bytes);
    const Figures reference = feed({ "socat", "-u", "STDIN", "TCP:127.0.0.1:7000" }, bytes);
    const Figures download = fetch(
        { rexec, "rsh", "-l", s_user, "127.0.0.1", QStringLiteral("head -c %1 /dev/zero").arg(bytes) });
    const Figures downloadReference = fetch({ "socat", "-u", "TCP:127.0.0.1:7001", "STDOUT" });
    // At most 256 MiB: the default 1,024 is cut to 256, while 100 stays 100. Nothing reads on the
    // far side for five seconds, so input that rexec kept taking in would show up in its peak
    // memory.
    const qint64 slowBytes = qMin<qint64>(bytes, qint64(256) << 20);
    const Figures slow
        = feed({ rexec, "rsh", "-l", s_user, "127.0.0.1", "sleep 5; cat > /dev/null" }, slowBytes);

    const auto report = [&](const char *direction, const Figures &viaRexec, const Figures &plain) {
        // Assumes the full byte count, so the slow run, which may send less, is printed
        // separately. 1,024 MiB in 2 s give 512.0 MiB/s.
        const auto rate = [bytes](const Figures &f) { return bytes / double(1 << 20) / f.seconds; };
        out << QString("%1, rsh through rexec: %2 MiB in %3 s = %4 MiB/s, peak memory %5 KiB "
                       "(exit %6)\n")
                   .arg(direction)
                   .arg(mebibytes)
                   .arg(viaRexec.seconds, 0, 'f', 2)
                   .arg(rate(viaRexec), 0, 'f', 1)
                   .arg(viaRexec.maxRssKiB)
                   .arg(WEXITSTATUS(viaRexec.status));
        out << QString("%1, socat over plain TCP: %2 MiB in %3 s = %4 MiB/s\n")
                   .arg(direction)
                   .arg(mebibytes)
                   .arg(plain.seconds, 0, 'f', 2)
                   .arg(rate(plain), 0, 'f', 1);
        // Above 1 means that rexec took longer: 2.4 s against 2.0 s print as 1.20.
        out << QString("%1, time rexec / socat: %2\n")
                   .arg(direction)
                   .arg(viaRexec.seconds / plain.seconds, 0, 'f', 2);
    };
    report("to the host", bridge, reference);
    report("from the host", download, downloadReference);
    out << QString("slow reader (5 s):   %1 MiB, peak memory %2 KiB (exit %3)\n")
               .arg(slowBytes >> 20)
               .arg(slow.maxRssKiB)
               .arg(WEXITSTATUS(slow.status));
    out.flush();

    for (QProcess *server : { rshd, sink, source }) {
        // The listeners fork for each connection and go on listening, so they have to be killed.
        server->kill();
        server->waitForFinished(5000);
        delete server;
    }
    run("userdel", { s_user });
    return 0;
}
