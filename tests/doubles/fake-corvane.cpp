// Stand-in for the X server "corvane", which is outside the system. It listens
// for hand-overs under one or both window class names and logs what it gets; as
// "corvane --new PATH" it logs the start first.
//
//   fake-corvane [--new PATH] [--listen CLASS]... [--delay MS] [--log FILE]
//                [--lifetime MS] [--exit-after N]
//
// Each option can also come from the environment (the launcher only passes
// "--new PATH"): FAKE_CORVANE_LISTEN (class names separated by '|', or "both"),
// FAKE_CORVANE_DELAY_MS, FAKE_CORVANE_LOG, FAKE_CORVANE_LIFETIME_MS,
// FAKE_CORVANE_EXIT_AFTER. Log lines (appended, one write each):
//   new <path>
//   listening <class>
//   block <class> bytes=<n> path=<decoded path>
//   malformed <class> bytes=<n>
//   refused <class> uid=<uid>
// Without a class to listen under it exits after logging; otherwise after the
// lifetime (default 60 s) or N blocks.

#include "platform/handover.h"
#include "platform/privatefolder.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{

QString s_logPath;

void logLine(const QString &line)
{
    const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
    if (s_logPath.isEmpty()) {
        fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
        fflush(stdout);
        return;
    }
    const int fd = open(
        QFile::encodeName(s_logPath).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    if (write(fd, bytes.constData(), size_t(bytes.size())) < 0)
        perror("fake-corvane: log");
    close(fd);
}

qint64 nowMs()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int listenOn(const QString &className)
{
    if (qEnvironmentVariable("XDG_RUNTIME_DIR").isEmpty()) {
        PrivateFolder parent; // made 0700 like the X server would
        QString why;
        if (!parent.open(&why)) {
            fprintf(stderr, "fake-corvane: %s\n", qPrintable(why));
            return -1;
        }
    }
    const QByteArray folder = QFile::encodeName(handOverFolder());
    if (mkdir(folder.constData(), 0700) != 0 && errno != EEXIST) {
        perror("fake-corvane: folder");
        return -1;
    }
    const QByteArray path = QFile::encodeName(handOverSocketPath(className));
    struct stat st {
    };
    if (lstat(path.constData(), &st) == 0 && S_ISSOCK(st.st_mode))
        unlink(path.constData()); // left by an earlier run
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (fd < 0 || size_t(path.size()) >= sizeof address.sun_path) {
        fprintf(stderr, "fake-corvane: cannot listen on %s\n", path.constData());
        return -1;
    }
    memcpy(address.sun_path, path.constData(), size_t(path.size()));
    if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || listen(fd, 16) != 0) {
        perror("fake-corvane: bind");
        close(fd);
        return -1;
    }
    return fd;
}

// Reads one connection to its end, at most a little more than a message.
void serve(int listener, const QString &className, int *blocks)
{
    const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return;
    ucred peer {};
    socklen_t size = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != geteuid()) {
        logLine(QStringLiteral("refused %1 uid=%2").arg(className).arg(peer.uid));
        close(fd);
        return;
    }
    QByteArray received;
    char buffer[1024];
    for (;;) {
        pollfd p { fd, POLLIN, 0 };
        if (poll(&p, 1, 5000) <= 0)
            break;
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        received.append(buffer, n);
        if (received.size() > HandOverMessageSize * 4)
            break;
    }
    close(fd);
    if (received.isEmpty())
        return; // a sender looking whether the window exists
    QString path;
    if (readHandOverMessage(received, &path)) {
        logLine(QStringLiteral("block %1 bytes=%2 path=%3")
                    .arg(className)
                    .arg(received.size())
                    .arg(path));
        ++*blocks;
    } else {
        logLine(QStringLiteral("malformed %1 bytes=%2").arg(className).arg(received.size()));
    }
}

} // namespace

int main(int argc, char **argv)
{
    QStringList classes;
    const QString listenEnv = qEnvironmentVariable("FAKE_CORVANE_LISTEN");
    if (!listenEnv.isEmpty())
        classes = listenEnv.split(QLatin1Char('|'), Qt::SkipEmptyParts);
    int delay = qEnvironmentVariableIntValue("FAKE_CORVANE_DELAY_MS");
    qint64 lifetime = qEnvironmentVariableIsSet("FAKE_CORVANE_LIFETIME_MS")
        ? qEnvironmentVariableIntValue("FAKE_CORVANE_LIFETIME_MS")
        : 60000;
    int exitAfter = qEnvironmentVariableIntValue("FAKE_CORVANE_EXIT_AFTER");
    s_logPath = qEnvironmentVariable("FAKE_CORVANE_LOG");
    QString newPath;
    bool hasNew = false;

    for (int i = 1; i < argc; ++i) {
        const QByteArray option = argv[i];
        if (i + 1 >= argc) {
            fprintf(stderr, "fake-corvane: %s needs a value\n", argv[i]);
            return 2;
        }
        const QString value = QString::fromLocal8Bit(argv[++i]);
        if (option == "--new") {
            newPath = value;
            hasNew = true;
        } else if (option == "--listen") {
            classes << value;
        } else if (option == "--delay") {
            delay = value.toInt();
        } else if (option == "--log") {
            s_logPath = value;
        } else if (option == "--lifetime") {
            lifetime = value.toLongLong();
        } else if (option == "--exit-after") {
            exitAfter = value.toInt();
        } else {
            fprintf(stderr, "fake-corvane: unknown option %s\n", option.constData());
            return 2;
        }
    }
    if (classes == QStringList { QStringLiteral("both") })
        classes = { QLatin1String(XServerWindowClass), QLatin1String(XServerTabbedWindowClass) };

    if (hasNew)
        logLine(QStringLiteral("new %1").arg(newPath));
    if (classes.isEmpty())
        return 0;

    const qint64 end = nowMs() + lifetime;
    if (delay > 0) {
        const timespec pause { delay / 1000, long(delay % 1000) * 1000000 };
        nanosleep(&pause, nullptr);
    }
    QList<pollfd> listeners;
    for (const QString &name : std::as_const(classes)) {
        const int fd = listenOn(name);
        if (fd < 0)
            return 1;
        listeners.append(pollfd { fd, POLLIN, 0 });
        logLine(QStringLiteral("listening %1").arg(name));
    }
    int blocks = 0;
    while (nowMs() < end && (exitAfter <= 0 || blocks < exitAfter)) {
        if (poll(listeners.data(), nfds_t(listeners.size()), int(qMin<qint64>(end - nowMs(), 1000)))
            <= 0)
            continue;
        for (qsizetype i = 0; i < listeners.size(); ++i) {
            if (listeners[i].revents & POLLIN)
                serve(listeners[i].fd, classes.at(i), &blocks);
        }
    }
    for (qsizetype i = 0; i < listeners.size(); ++i) {
        close(listeners[i].fd);
        unlink(QFile::encodeName(handOverSocketPath(classes.at(i))).constData());
    }
    return 0;
}
