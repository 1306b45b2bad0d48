// The Ferrow workload table, live: every workload of workloads.txt runs through a real Ferrow
// pair (client end and server end) against Xvfb, once per link level and compression level.
// A counting relay in front of the client end sees the X client's own bytes, so each run
// also gives the raw bytes and what one zlib level-6 stream per direction, flushed after
// every read (ssh -C), makes of the same bytes, with zlib's CPU for it; a relay between the
// ends counts the link and reads both hellos, so the row is labelled by the level the ends
// agreed on. Levels: 2 and 3 (FERROW_ANNOUNCE_LEVEL on both ends) and the highest the ends
// speak (no FERROW_ANNOUNCE_LEVEL), each at compression 0, 1, 5 and 9. CPU per end is the
// process's own user+system time, read exactly from its CPU clock when it exits, less what
// it had spent when its hello went out, so start-up is left out; "start" is that part, with
// the programs the end ran before its hello (xauth). zlib's per end is deflate of what the
// end sends plus inflate of what it receives, and "relay" is the CPU of socat carrying the
// same bytes unchanged between the X client and the counting relay: what any end spends on
// moving the bytes alone, which zlib's figures leave out. The goal column (level 4 and up)
// asks for at most half of zlib-6's bytes each way and no more CPU per end than relay plus
// zlib. A relay in front of Xvfb sees what the server end delivers, so each row also counts
// the bytes that arrive changed in each direction (lossy images show there).
//
// Runs as root in private mount and network namespaces of its own. Usage:
//   bench_ferrow_table [--only NAME[,NAME...]] [--levels 2,3,max] [--compression 0,1,5,9]
//                      [--workloads FILE]

#include "benchpictures.h"
#include "tests/ferrow/tst_proxysandbox.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

using namespace ProxySandbox;

namespace
{

constexpr int kXvfbDisplay = 1;
constexpr int kServerEndDisplay = 2; // a relay in front of Xvfb, for what the server end sends
constexpr int kRelayDisplay = 49; // socat, the raw relay
constexpr int kTapDisplay = 50;
constexpr int kFerrowDisplay = 100;
constexpr quint16 kClientEndPort = 9000;
constexpr quint16 kLinkPort = 9001;
constexpr int kWorkloadTimeoutMs = 180000;

double threadCpu()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// A child started with fork and exec, so that wait4 gives its exact CPU time (a QProcess
// reaps its child out of our reach). Dies with the benchmark.
class Child
{
public:
    Child() = default;
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;
    ~Child()
    {
        signal(SIGKILL);
        while (m_pid > 0 && !m_done && !finished())
            ::usleep(1000);
    }

    // Own group: the command and what it starts in the background end together.
    bool start(const std::vector<std::string> &argv, const std::map<std::string, std::string> &env,
        const std::string &log, bool ownGroup)
    {
        std::vector<std::string> environment;
        for (char **e = environ; *e; ++e) {
            const std::string entry = *e;
            const std::string key = entry.substr(0, entry.find('='));
            if (!env.count(key) && key != "FERROW_ANNOUNCE_LEVEL" && key != "XAUTHORITY")
                environment.push_back(entry);
        }
        for (const auto &[key, value] : env)
            if (!value.empty())
                environment.push_back(key + "=" + value);
        std::vector<char *> args, envp;
        for (const std::string &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        for (const std::string &e : environment)
            envp.push_back(const_cast<char *>(e.c_str()));
        envp.push_back(nullptr);
        m_group = ownGroup;
        m_pid = ::fork();
        if (m_pid == 0) {
            // Only async-signal-safe calls between fork and exec.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (ownGroup)
                ::setpgid(0, 0);
            const int in = ::open("/dev/null", O_RDONLY);
            const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            ::dup2(in, 0);
            ::dup2(out, 1);
            ::dup2(out, 2);
            ::execve(args[0], args.data(), envp.data());
            ::_exit(127);
        }
        return m_pid > 0;
    }
    bool finished()
    {
        if (m_done || m_pid <= 0)
            return true;
        // Its own CPU is read while it is a zombie; reaping it then gives what its children
        // that it waited for spent besides.
        siginfo_t info {};
        if (::waitid(P_PID, id_t(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0
            || info.si_pid != m_pid)
            return false;
        m_ownCpu = cpuNow();
        rusage usage {};
        int status = 0;
        ::wait4(m_pid, &status, 0, &usage);
        const auto seconds = [](const timeval &t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
        m_childrenCpu = std::max(0.0, seconds(usage.ru_utime) + seconds(usage.ru_stime) - m_ownCpu);
        m_done = true;
        return true;
    }
    void signal(int sig)
    {
        if (m_pid > 0 && !m_done)
            ::kill(m_group ? -m_pid : m_pid, sig);
    }
    // User and system time of the process itself, all its threads, to the nanosecond (the
    // clock ticks of /proc/PID/stat would cut up to 20 ms off).
    double cpuNow() const
    {
        clockid_t clock {};
        timespec t {};
        if (m_pid <= 0 || ::clock_getcpuclockid(m_pid, &clock) != 0
            || ::clock_gettime(clock, &t) != 0)
            return 0;
        return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
    }
    // Once finished: the same, at its end.
    double cpuTotal() const { return m_ownCpu; }
    // Once finished: what the children it waited for spent.
    double childrenCpu() const { return m_childrenCpu; }
    bool exited() const { return m_done; }

private:
    pid_t m_pid = -1;
    bool m_group = false;
    bool m_done = false;
    double m_ownCpu = 0;
    double m_childrenCpu = 0;
};

// One zlib level-6 stream over one direction, flushed after every read, and its inflation at
// the other end; counts the bytes it makes and the CPU of each side.
class ZlibCount
{
public:
    ZlibCount()
    {
        deflateInit(&m_deflate, 6);
        inflateInit(&m_inflate);
    }
    ~ZlibCount()
    {
        deflateEnd(&m_deflate);
        inflateEnd(&m_inflate);
    }
    ZlibCount(const ZlibCount &) = delete;
    ZlibCount &operator=(const ZlibCount &) = delete;

    void add(const QByteArray &in)
    {
        raw += in.size();
        double t = threadCpu();
        m_out.clear();
        m_deflate.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData()));
        m_deflate.avail_in = uInt(in.size());
        do {
            const size_t at = m_out.size();
            m_out.resize(at + 65536);
            m_deflate.next_out = m_out.data() + at;
            m_deflate.avail_out = 65536;
            deflate(&m_deflate, Z_SYNC_FLUSH);
            m_out.resize(at + 65536 - m_deflate.avail_out);
        } while (m_deflate.avail_out == 0);
        deflateCpu += threadCpu() - t;
        compressed += qint64(m_out.size());
        t = threadCpu();
        m_inflate.next_in = m_out.data();
        m_inflate.avail_in = uInt(m_out.size());
        do {
            m_inflate.next_out = m_scratch;
            m_inflate.avail_out = sizeof m_scratch;
            if (inflate(&m_inflate, Z_SYNC_FLUSH) != Z_OK)
                break;
        } while (m_inflate.avail_in > 0 || m_inflate.avail_out == 0);
        inflateCpu += threadCpu() - t;
    }

    qint64 raw = 0;
    qint64 compressed = 0;
    double deflateCpu = 0;
    double inflateCpu = 0;

private:
    z_stream m_deflate {};
    z_stream m_inflate {};
    std::vector<Bytef> m_out;
    Bytef m_scratch[65536];
};

// Carries one connection both ways between a socket it accepted and one it opened, and lets
// an observer see each read. Direction 0 is from the accepted side.
class Relay final : public QObject
{
public:
    std::function<void(int direction, const QByteArray &bytes)> observe;
    qint64 bytes[2] = { 0, 0 };

    void join(QIODevice *accepted, QIODevice *opened)
    {
        m_ends[0] = accepted;
        m_ends[1] = opened;
        for (int d : { 0, 1 }) {
            connect(m_ends[d], &QIODevice::readyRead, this, [this, d] { pump(d); });
            connect(m_ends[d], &QIODevice::readChannelFinished, this, [this, d] {
                pump(d);
                closeEnd(1 - d);
            });
            pump(d);
        }
    }

private:
    void pump(int d)
    {
        if (!m_ends[d] || !m_ends[1 - d])
            return;
        const QByteArray in = m_ends[d]->readAll();
        if (in.isEmpty())
            return;
        bytes[d] += in.size();
        if (observe)
            observe(d, in);
        m_ends[1 - d]->write(in);
    }
    void closeEnd(int d)
    {
        if (auto *tcp = qobject_cast<QTcpSocket *>(m_ends[d].data()))
            tcp->disconnectFromHost();
        else if (auto *local = qobject_cast<QLocalSocket *>(m_ends[d].data()))
            local->disconnectFromServer();
    }

    QPointer<QIODevice> m_ends[2];
};

struct Workload {
    QString name;
    QString command;
};

struct Config {
    int announce; // 0: none, the highest level the ends speak
    int compression;
};

struct Row {
    bool ok = false;
    QString problem;
    int level = -1;
    double seconds = 0;
    ZlibCount zlib[2]; // per direction, 0 client to server
    qint64 link[2] = { 0, 0 };
    QByteArray sent[2]; // by the X client and by Xvfb
    QByteArray delivered[2]; // to Xvfb and to the X client
    double cpuClient = 0, cpuServer = 0;
    double startClient = 0, startServer = 0; // before the hello, with what the end ran then
    double cpuRelay = 0; // socat carrying the same bytes both ways, unchanged
    double zlibClient() const { return zlib[0].deflateCpu + zlib[1].inflateCpu; }
    double zlibServer() const { return zlib[1].deflateCpu + zlib[0].inflateCpu; }
};

QList<Workload> readWorkloads(const QString &path)
{
    QList<Workload> workloads;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return workloads;
    for (const QByteArray &raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype space = line.indexOf(QLatin1Char(' '));
        if (space > 0)
            workloads.append({ line.left(space), line.mid(space + 1).trimmed() });
    }
    return workloads;
}

// The level word of a hello line, "NAME VERSION LEVEL ...".
int helloLevel(const QByteArray &hello)
{
    const QList<QByteArray> words = hello.simplified().split(' ');
    bool ok = false;
    const int level = words.size() > 2 ? words[2].toInt(&ok) : -1;
    return ok ? level : -1;
}

class TableRun
{
public:
    TableRun(QString ferrow, QString pictures, QString logs)
        : m_ferrow(std::move(ferrow))
        , m_pictures(std::move(pictures))
        , m_logs(std::move(logs))
    {
    }

    std::unique_ptr<Row> run(const Workload &w, const Config &c)
    {
        auto row = std::make_unique<Row>();
        const std::string announce = c.announce ? std::to_string(c.announce) : std::string();
        const std::string log = (m_logs + QLatin1Char('/') + w.name).toStdString();
        Child clientEnd, serverEnd, client;
        clientEnd.start({ m_ferrow.toStdString(), "--client", "--display",
                            std::to_string(kFerrowDisplay) },
            { { "FERROW_ANNOUNCE_LEVEL", announce } }, log + ".client-end", false);
        const QString ferrowSocket = QStringLiteral("/tmp/.X11-unix/X%1").arg(kFerrowDisplay);
        if (!waitFor([&] { return QFile::exists(ferrowSocket) || clientEnd.finished(); }, 20000)
            || clientEnd.exited()) {
            row->problem = QStringLiteral("the client end did not listen");
            return row;
        }

        // The X client's own bytes, counted and deflated on their way to the client end.
        const QString tapSocket = QStringLiteral("/tmp/.X11-unix/X%1").arg(kTapDisplay);
        QFile::remove(tapSocket);
        QLocalServer tapServer;
        tapServer.setSocketOptions(QLocalServer::WorldAccessOption);
        if (!tapServer.listen(tapSocket)) {
            row->problem = QStringLiteral("cannot listen at %1").arg(tapSocket);
            return row;
        }
        Relay tap;
        tap.observe = [&row](int d, const QByteArray &bytes) {
            row->zlib[d].add(bytes);
            (d == 0 ? row->sent[0] : row->delivered[1]).append(bytes);
        };
        QObject::connect(&tapServer, &QLocalServer::newConnection, &tap, [&] {
            QLocalSocket *accepted = tapServer.nextPendingConnection();
            auto *opened = new QLocalSocket(&tap);
            opened->connectToServer(ferrowSocket);
            if (!opened->waitForConnected(10000))
                accepted->abort();
            tapServer.close();
            tap.join(accepted, opened);
        });

        // What the server end makes of it, on its way to Xvfb.
        QTcpServer xServer;
        if (!xServer.listen(QHostAddress::LocalHost, quint16(6000 + kServerEndDisplay))) {
            row->problem = QStringLiteral("cannot listen as display :%1").arg(kServerEndDisplay);
            return row;
        }
        Relay toX;
        toX.observe = [&row](int d, const QByteArray &bytes) {
            (d == 0 ? row->delivered[0] : row->sent[1]).append(bytes);
        };
        QObject::connect(&xServer, &QTcpServer::newConnection, &toX, [&] {
            QTcpSocket *accepted = xServer.nextPendingConnection();
            auto *opened = new QTcpSocket(&toX);
            opened->connectToHost(QHostAddress::LocalHost, quint16(6000 + kXvfbDisplay));
            if (!opened->waitForConnected(10000))
                accepted->abort();
            xServer.close();
            toX.join(accepted, opened);
        });

        // The raw relay: what an end costs that only moves the bytes, for scale.
        Child relay;
        const QString relaySocket = QStringLiteral("/tmp/.X11-unix/X%1").arg(kRelayDisplay);
        QFile::remove(relaySocket);
        relay.start({ "/usr/bin/socat", "-b", "65536",
                        "UNIX-LISTEN:" + relaySocket.toStdString(),
                        "UNIX-CONNECT:" + tapSocket.toStdString() },
            {}, log + ".relay", false);
        if (!waitFor([&] { return QFile::exists(relaySocket) || relay.finished(); }, 20000)
            || relay.exited()) {
            row->problem = QStringLiteral("socat did not listen");
            return row;
        }
        const double relayAtStart = relay.cpuNow();

        QElapsedTimer clock;
        clock.start();
        client.start({ "/bin/sh", "-c", w.command.toStdString() },
            { { "DISPLAY", ":" + std::to_string(kRelayDisplay) },
                { "REAL", ":" + std::to_string(kXvfbDisplay) },
                { "PICTURES", m_pictures.toStdString() } },
            log + ".workload", true);

        if (!waitFor([&] { return tcpListening(kClientEndPort) || clientEnd.finished(); }, 20000)
            || clientEnd.exited()) {
            row->problem = QStringLiteral("the client end took no X client");
            return row;
        }
        // The link, between the server end (which connects to it) and the client end.
        QTcpServer linkServer;
        if (!linkServer.listen(QHostAddress::LocalHost, kLinkPort)) {
            row->problem = QStringLiteral("cannot listen on port %1").arg(kLinkPort);
            return row;
        }
        Relay link;
        QByteArray hello[2];
        double cpuAtHello[2] = { -1, -1 }; // server end, client end
        link.observe = [&](int d, const QByteArray &bytes) {
            if (cpuAtHello[d] < 0)
                cpuAtHello[d] = d == 0 ? serverEnd.cpuNow() : clientEnd.cpuNow();
            if (!hello[d].contains('\n'))
                hello[d] += bytes.left(4096 - hello[d].size());
        };
        QObject::connect(&linkServer, &QTcpServer::newConnection, &link, [&] {
            QTcpSocket *accepted = linkServer.nextPendingConnection();
            auto *opened = new QTcpSocket(&link);
            opened->connectToHost(QHostAddress::LocalHost, kClientEndPort);
            if (!opened->waitForConnected(10000))
                accepted->abort();
            linkServer.close();
            link.join(accepted, opened);
        });
        serverEnd.start({ m_ferrow.toStdString(), "--server", "--port", std::to_string(kLinkPort),
                            "--compressionLevel", std::to_string(c.compression) },
            { { "DISPLAY", ":" + std::to_string(kServerEndDisplay) },
                { "FERROW_ANNOUNCE_LEVEL", announce } },
            log + ".server-end", false);

        if (!waitFor([&] { return client.finished(); }, kWorkloadTimeoutMs)) {
            row->problem = QStringLiteral("the workload did not end");
            client.signal(SIGKILL);
        }
        row->seconds = double(clock.nsecsElapsed()) / 1e9;
        client.signal(SIGTERM); // what it left in the background
        // The ends leave once the X client's connection has closed through them.
        if (!waitFor([&] { return clientEnd.finished() && serverEnd.finished(); }, 15000)) {
            clientEnd.signal(SIGTERM);
            serverEnd.signal(SIGTERM);
            waitFor([&] { return clientEnd.finished() && serverEnd.finished(); }, 5000);
        }
        clientEnd.signal(SIGKILL);
        serverEnd.signal(SIGKILL);
        waitFor([&] { return clientEnd.finished() && serverEnd.finished(); }, 5000);

        row->level = std::min(helloLevel(hello[0]), helloLevel(hello[1]));
        row->link[0] = link.bytes[1];
        row->link[1] = link.bytes[0];
        row->cpuClient = clientEnd.cpuTotal() - std::max(0.0, cpuAtHello[1]);
        row->cpuServer = serverEnd.cpuTotal() - std::max(0.0, cpuAtHello[0]);
        row->startClient = std::max(0.0, cpuAtHello[1]) + clientEnd.childrenCpu();
        row->startServer = std::max(0.0, cpuAtHello[0]) + serverEnd.childrenCpu();
        relay.signal(SIGTERM);
        waitFor([&] { return relay.finished(); }, 5000);
        row->cpuRelay = relay.cpuTotal() - relayAtStart;
        if (row->problem.isEmpty() && row->link[0] == 0 && row->link[1] == 0)
            row->problem = QStringLiteral("nothing on the link (see %1.*)")
                               .arg(QString::fromStdString(log));
        row->ok = row->problem.isEmpty();
        return row;
    }

private:
    QString m_ferrow;
    QString m_pictures;
    QString m_logs;
};

// Bytes in which what arrived differs from what was sent: padding and unused fields come
// back as zeros, the cookie is swapped, lossy images are approximations. When the lengths
// differ (the X client left before the last events reached it), "len" and by how much.
QString differing(const QByteArray &sent, const QByteArray &delivered)
{
    if (sent.size() != delivered.size())
        return QStringLiteral("len%1%2")
            .arg(delivered.size() > sent.size() ? "+" : "")
            .arg(delivered.size() - sent.size());
    qint64 n = 0;
    for (qsizetype i = 0; i < sent.size(); ++i)
        n += sent[i] != delivered[i];
    return QString::number(n);
}

QString ratio(qint64 a, qint64 b)
{
    return b > 0 ? QString::number(double(a) / double(b), 'f', 2) : QStringLiteral("-");
}

void printHeader()
{
    std::printf("%-21s %-6s | %-36s | %-36s | %-15s | %-22s | %-15s | %-15s |\n", "", "",
        "client -> server", "server -> client", "ferrow CPU s", "zlib-6 CPU s",
        "ferrow start s", "bytes changed");
    std::printf("%-21s %-6s | %10s %9s %9s %5s | %10s %9s %9s %5s | %7s %7s | %7s %7s %6s | %7s "
                "%7s | %7s %7s | %6s %s\n",
        "workload", "link", "raw", "zlib-6", "ferrow", "/zlib", "raw", "zlib-6", "ferrow", "/zlib",
        "client", "server", "client", "server", "relay", "client", "server", "c->s", "s->c",
        "wall s", "goal");
    std::fflush(stdout);
}

void printRow(const Workload &w, const Config &c, const Row &r)
{
    const QString link = r.level >= 0 ? QStringLiteral("L%1/%2").arg(r.level).arg(c.compression)
                                      : QStringLiteral("?/%1").arg(c.compression);
    if (!r.ok) {
        std::printf("%-21s %-6s | failed: %s\n", qPrintable(w.name), qPrintable(link),
            qPrintable(r.problem));
        std::fflush(stdout);
        return;
    }
    // The goal of the newer link: at most half of zlib-6's bytes each way, no more CPU.
    QString goal;
    if (r.level >= 4) {
        const bool bytes = r.link[0] * 2 <= r.zlib[0].compressed
            && r.link[1] * 2 <= r.zlib[1].compressed;
        const bool cpu = r.cpuClient <= r.cpuRelay + r.zlibClient()
            && r.cpuServer <= r.cpuRelay + r.zlibServer();
        goal = bytes && cpu ? QStringLiteral("met")
            : bytes         ? QStringLiteral("cpu")
            : cpu           ? QStringLiteral("bytes")
                            : QStringLiteral("bytes,cpu");
    }
    std::printf("%-21s %-6s | %10lld %9lld %9lld %5s | %10lld %9lld %9lld %5s | %7.3f %7.3f | "
                "%7.3f %7.3f %6.3f | %7.3f %7.3f | %7s %7s | %6.1f %s\n",
        qPrintable(w.name), qPrintable(link), r.zlib[0].raw, r.zlib[0].compressed, r.link[0],
        qPrintable(ratio(r.link[0], r.zlib[0].compressed)), r.zlib[1].raw, r.zlib[1].compressed,
        r.link[1], qPrintable(ratio(r.link[1], r.zlib[1].compressed)), r.cpuClient, r.cpuServer,
        r.zlibClient(), r.zlibServer(), r.cpuRelay, r.startClient, r.startServer,
        qPrintable(differing(r.sent[0], r.delivered[0])),
        qPrintable(differing(r.sent[1], r.delivered[1])), r.seconds, qPrintable(goal));
    std::fflush(stdout);
}

QList<int> intList(const QString &text, bool *ok)
{
    QList<int> values;
    for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool good = false;
        const int v = part == QLatin1String("max") ? 0 : part.toInt(&good);
        if (part != QLatin1String("max") && !good)
            *ok = false;
        values.append(v);
    }
    return values;
}

} // namespace

int main(int argc, char *argv[])
{
    const QString sandbox = enter();
    QCoreApplication app(argc, argv);
    if (!sandbox.isEmpty()) {
        std::fprintf(stderr, "needs private namespaces (run as root): %s\n", qPrintable(sandbox));
        return 1;
    }
    QStringList only;
    QList<int> levels = { 2, 3, 0 };
    QList<int> compressions = { 0, 1, 5, 9 };
    QString workloadFile = QStringLiteral(FERROW_WORKLOADS);
    bool ok = true;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        const bool more = i + 1 < args.size();
        if (args[i] == QLatin1String("--only") && more)
            only = args[++i].split(QLatin1Char(','), Qt::SkipEmptyParts);
        else if (args[i] == QLatin1String("--levels") && more)
            levels = intList(args[++i], &ok);
        else if (args[i] == QLatin1String("--compression") && more)
            compressions = intList(args[++i], &ok);
        else if (args[i] == QLatin1String("--workloads") && more)
            workloadFile = args[++i];
        else
            ok = false;
    }
    const QList<Workload> workloads = readWorkloads(workloadFile);
    if (!ok || workloads.isEmpty()) {
        std::fprintf(stderr,
            "usage: %s [--only NAME,...] [--levels 2,3,max] [--compression 0,1,5,9] "
            "[--workloads FILE]\n(workloads read from %s)\n",
            argv[0], qPrintable(workloadFile));
        return 2;
    }
    const QString ferrow
        = QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/Ferrow");
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    using BenchPictures::Kind;
    if (!BenchPictures::writeXwd(folder + "/photo.xwd", BenchPictures::make(Kind::Photo, 640, 480))
        || !BenchPictures::writeXwd(
            folder + "/synthetic.xwd", BenchPictures::make(Kind::Synthetic, 400, 300))) {
        std::fprintf(stderr, "cannot write the pictures in %s\n", folder.c_str());
        return 1;
    }
    QProcess xvfb;
    dieWithTest(xvfb);
    xvfb.setStandardOutputFile(QProcess::nullDevice());
    xvfb.setStandardErrorFile(QProcess::nullDevice());
    xvfb.start(QStringLiteral("Xvfb"),
        { QStringLiteral(":%1").arg(kXvfbDisplay), QStringLiteral("-nolock"),
            QStringLiteral("-noreset"), QStringLiteral("-listen"), QStringLiteral("tcp"),
            QStringLiteral("-ac"), QStringLiteral("-screen"), QStringLiteral("0"),
            QStringLiteral("1280x1024x24") });
    if (!waitFor([] { return tcpListening(6000 + kXvfbDisplay); }, 20000)) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    std::printf("Ferrow %s; workloads from %s; logs in %s (kept when a run fails)\n",
        qPrintable(ferrow), qPrintable(workloadFile), qPrintable(dir.path()));
    printHeader();
    bool kept = false;
    TableRun table(ferrow, dir.path(), dir.path());
    QElapsedTimer total;
    total.start();
    for (const Workload &w : workloads) {
        if (!only.isEmpty() && !only.contains(w.name))
            continue;
        for (int level : levels) {
            for (int compression : compressions) {
                const Config config { level, compression };
                const std::unique_ptr<Row> row = table.run(w, config);
                // Without an announced level the ends may agree on one already measured.
                if (level == 0 && row->ok && levels.contains(row->level))
                    break;
                kept = kept || !row->ok;
                printRow(w, config, *row);
            }
        }
    }
    std::printf("total %.0f s\n", double(total.elapsed()) / 1000);
    dir.setAutoRemove(!kept);
    xvfb.terminate();
    xvfb.waitForFinished(5000);
    return 0;
}
