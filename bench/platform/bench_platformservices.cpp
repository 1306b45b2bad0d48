// Prints how long the platform services take that a user waits on: protecting and
// unprotecting a password (both read their key from disk each time), and handing a
// path to a listening X server.
//
//   bench_platformservices [rounds]

#include "platform/dataprotection.h"
#include "platform/handover.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{

// Prints the average of one round: the total divided by the rounds, then by 1,000 to turn
// nanoseconds into microseconds. 2,000 rounds in 50,000,000 ns print as 25.0 us.
void report(const char *what, int rounds, qint64 nanoseconds)
{
    std::printf(
        "%-34s %8d rounds %10.1f us each\n", what, rounds, double(nanoseconds) / rounds / 1000.0);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? QByteArray(argv[1]).toInt() : 2000;
    QTemporaryDir dir;
    // Both variables are set before the first service call, so that paths derived from them lie in
    // the temporary directory, which is deleted when main returns.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(QStringLiteral("config"))));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir.path()));

    const QByteArray password("correct horse battery staple");
    QByteArray blob;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < rounds; ++i) {
        // Each round overwrites the blob; the one left by the last round is the input of the
        // unprotect loop below.
        if (!protectData(password, QStringLiteral("SSH password"), &blob, false))
            return 1;
    }
    report("protectData (user key)", rounds, timer.nsecsElapsed());

    QByteArray clear;
    QString description;
    timer.restart();
    for (int i = 0; i < rounds; ++i) {
        if (!unprotectData(blob, &clear, &description))
            return 1;
    }
    report("unprotectData (user key)", rounds, timer.nsecsElapsed());

    // A listener that accepts and drains, in the way of the X server.
    QDir().mkpath(handOverFolder());
    const QByteArray path
        = QFile::encodeName(handOverSocketPath(QLatin1String(XServerWindowClass)));
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // The copy leaves out the terminating NUL; for a path shorter than sun_path the zeroed
    // structure supplies it.
    memcpy(address.sun_path, path.constData(), size_t(path.size()));
    // Once listen succeeds the kernel queues connections, so a client need not wait for the thread
    // to reach accept.
    if (bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || listen(listener, 64) != 0)
        return 1;
    // The thread ends after exactly `rounds` accepted connections, and join() below depends on
    // that.
    std::thread server([listener, rounds] {
        char buffer[HandOverMessageSize];
        for (int i = 0; i < rounds; ++i) {
            const int fd = accept(listener, nullptr, nullptr);
            while (read(fd, buffer, sizeof buffer) > 0) { }
            close(fd);
        }
    });
    const QString file = QStringLiteral("/home/user/.config/Halvern/Corvane/Sessions/host.cvne");
    timer.restart();
    for (int i = 0; i < rounds; ++i) {
        // The lookup is repeated inside the loop so that its cost counts in every round.
        const WindowHandle window = findWindow(QLatin1String(XServerWindowClass));
        if (window.isNull())
            return 1;
        sendStringToWindow(file, window);
    }
    report("findWindow + sendStringToWindow", rounds, timer.nsecsElapsed());
    // Joined after the report, so the wait for the last drain is not timed, and before the close,
    // because the thread still accepts on this descriptor.
    server.join();
    close(listener);
    return 0;
}
