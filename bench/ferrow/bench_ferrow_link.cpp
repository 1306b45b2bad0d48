// Ferrow over a slow link: time to complete X workloads through a rate- and latency-limiting
// relay of our own, carrying the raw X stream, a zlib-6 stream, or a Ferrow pair at levels
// 0, 1, 5 and 9. Prints one table: seconds, link bytes each way, CPU seconds per MB of raw X
// traffic at each Ferrow end, and peak memory of the ends.
//
// Runs as root in private mount and network namespaces of its own (so display numbers and
// ports are free). Usage: bench_ferrow_link [--rate BITS_PER_S] [--rtt MS] [--loopback]
// [--only WORKLOAD]

#include "benchpictures.h"
#include "tests/ferrow/tst_proxysandbox.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPointer>
#include <QQueue>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

#include <unistd.h>

using namespace ProxySandbox;

namespace
{

constexpr int kXvfbDisplay = 1;
// Display 100 is the one the Ferrow client end serves; its socket file is what runOnce waits for.
constexpr int kProxyDisplay = 100;
// The picture is written with this size and markerShown works out the position of its last pixel
// from it, so both must use these constants.
constexpr int kPictureWidth = 400;
constexpr int kPictureHeight = 300;

// One direction of a link: a byte transform (identity, deflate or inflate).
class Transform
{
public:
    enum Kind { None, Deflate, Inflate };
    // The zlib state lives as long as the object, and each apply() continues the same stream. One
    // Transform therefore serves one direction of one connection and sees its bytes in order.
    explicit Transform(Kind kind)
        : m_kind(kind)
    {
        if (kind == Deflate)
            deflateInit(&m_z, 6);
        else if (kind == Inflate)
            inflateInit(&m_z);
    }
    ~Transform()
    {
        if (m_kind == Deflate)
            deflateEnd(&m_z);
        else if (m_kind == Inflate)
            inflateEnd(&m_z);
    }
    // Returns what the chunk yields at once. Inflating may give nothing when the chunk ends inside
    // a block; the stream keeps the rest for the next call.
    QByteArray apply(const QByteArray &in)
    {
        if (m_kind == None)
            return in;
        QByteArray out;
        m_z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData()));
        m_z.avail_in = uInt(in.size());
        char buffer[65536];
        // A full buffer may mean that more output is waiting, so the loop goes on until one round
        // leaves space. A chunk that inflates to 150000 bytes takes three rounds: 65536, 65536 and
        // 18928.
        do {
            m_z.next_out = reinterpret_cast<Bytef *>(buffer);
            m_z.avail_out = sizeof buffer;
            // Flushed after every chunk, as an interactive compressed link must be.
            const int rc
                = m_kind == Deflate ? deflate(&m_z, Z_SYNC_FLUSH) : inflate(&m_z, Z_SYNC_FLUSH);
            // Z_BUF_ERROR only says that no progress was possible, as when inflated output filled
            // the buffer exactly and the extra round finds nothing. That round appends zero bytes
            // and ends the loop.
            if (rc != Z_OK && rc != Z_BUF_ERROR)
                break;
            out.append(buffer, qsizetype(sizeof buffer - m_z.avail_out));
        } while (m_z.avail_out == 0 || m_z.avail_in > 0);
        return out;
    }

private:
    Kind m_kind;
    // Zeroed so that zlib finds null allocator pointers and uses its own, and so that inflateInit
    // sees no input yet.
    z_stream m_z {};
};

// A TCP relay for one connection: listens, connects onwards, transforms each direction and
// optionally holds each chunk back by the time its bytes take at the rate plus half the
// round trip. Counts what it sends each way.
class Relay final : public QObject
{
public:
    // Listens from construction on, so a program started afterwards can connect right away. Each
    // direction gets half the round trip as an integer: 40 ms becomes 20 ms each way. A rate of 0
    // means unlimited.
    Relay(quint16 listenPort, quint16 targetPort, Transform::Kind up, Transform::Kind down,
        double bitsPerSecond, int rttMs)
        : m_target(targetPort)
        , m_up(up)
        , m_down(down)
        , m_rate(bitsPerSecond)
        , m_delay(rttMs / 2)
    {
        m_server.listen(QHostAddress::LocalHost, listenPort);
        connect(&m_server, &QTcpServer::newConnection, this, &Relay::accept);
        m_clock.start();
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, &Relay::release);
        m_timer.start(1);
    }
    qint64 upBytes = 0; // from the side that connected to the relay
    qint64 downBytes = 0; // towards it

private:
    struct Chunk {
        // Milliseconds on m_clock at which the chunk may be written.
        qint64 due;
        QByteArray bytes;
    };
    struct Direction {
        QTcpSocket *from = nullptr;
        QTcpSocket *to = nullptr;
        std::unique_ptr<Transform> transform;
        QQueue<Chunk> queue;
        // The moment, in milliseconds on m_clock, when the link will have sent all bytes queued so
        // far.
        double busyUntil = 0;
        // Points at upBytes or downBytes. It grows when a chunk is queued, after the transform, so
        // for a compressing direction it counts compressed bytes.
        qint64 *count = nullptr;
        bool closed = false;
    };

    // Serves a single connection. The socket is taken before the server is closed, because closing
    // drops connections still pending.
    void accept()
    {
        m_a = m_server.nextPendingConnection();
        m_server.close();
        m_b = new QTcpSocket(this);
        m_b->connectToHost(QHostAddress::LocalHost, m_target);
        // Blocks the event loop, yet works when the target is another relay in this same thread:
        // the kernel completes the connection from the listen queue before that relay's accept()
        // has run.
        m_b->waitForConnected(10000);
        m_dirs[0].from = m_a;
        m_dirs[0].to = m_b;
        m_dirs[0].transform = std::make_unique<Transform>(m_up);
        m_dirs[0].count = &upBytes;
        m_dirs[1].from = m_b;
        m_dirs[1].to = m_a;
        m_dirs[1].transform = std::make_unique<Transform>(m_down);
        m_dirs[1].count = &downBytes;
        // Both directions are filled in before this loop, as take() calls release(), which walks
        // both. The lambdas hold references into m_dirs, a member array whose elements do not
        // move.
        for (Direction &d : m_dirs) {
            connect(d.from, &QTcpSocket::readyRead, this, [this, &d] { take(d); });
            connect(d.from, &QTcpSocket::disconnected, this, [&d] { d.closed = true; });
            // Bytes may have arrived while the onward connection was being made, before readyRead
            // was connected; without this call they would wait for the next signal.
            take(d);
        }
    }
    void take(Direction &d)
    {
        const QByteArray in = d.from->readAll();
        if (in.isEmpty())
            return;
        const QByteArray out = d.transform->apply(in);
        if (out.isEmpty())
            return;
        *d.count += out.size();
        const double now = double(m_clock.nsecsElapsed()) / 1e6;
        double leave = now;
        // At 2 Mbit/s a chunk of 25000 bytes occupies the link for 100 ms. Two of them arriving at
        // 0 ms leave at 100 and 200 ms and, with 20 ms of delay, are due at 120 and 220 ms. Taking
        // the later of busyUntil and now means that an idle link saves up no credit.
        if (m_rate > 0) {
            d.busyUntil = std::max(d.busyUntil, now) + double(out.size()) * 8 * 1000 / m_rate;
            leave = d.busyUntil;
        }
        d.queue.enqueue({ qint64(leave + m_delay), out });
        // With no rate and no delay the chunk is due already and goes out here, without waiting
        // for the next timer tick.
        release();
    }
    void release()
    {
        const qint64 now = m_clock.elapsed();
        for (Direction &d : m_dirs) {
            // Looking at the head is enough: leaving times never go backwards and the delay is
            // constant, so the queue is in order of due time.
            while (!d.queue.isEmpty() && d.queue.head().due <= now)
                d.to->write(d.queue.dequeue().bytes);
            // A close is passed on only after the queue has drained, or the last chunks would be
            // lost. The null test matters because the timer runs before any connection exists, and
            // the state test keeps later ticks from closing again.
            if (d.closed && d.queue.isEmpty() && d.to
                && d.to->state() == QAbstractSocket::ConnectedState)
                d.to->disconnectFromHost();
        }
    }

    QTcpServer m_server;
    quint16 m_target;
    Transform::Kind m_up, m_down;
    double m_rate;
    int m_delay;
    QElapsedTimer m_clock;
    QTimer m_timer;
    QPointer<QTcpSocket> m_a;
    QTcpSocket *m_b = nullptr;
    Direction m_dirs[2];
};

// CPU seconds and peak resident memory of a running process, sampled until it ends.
struct Usage {
    double cpu = 0;
    qint64 peakKb = 0;
    // A process that is not running has process id 0, which leaves the earlier figures alone. What
    // remains after the exit is therefore the last sample taken while it ran.
    void sample(qint64 pid)
    {
        if (pid <= 0)
            return;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (stat.open(QIODevice::ReadOnly)) {
            const QByteArray line = stat.readAll();
            // The command name in parentheses may itself hold spaces or parentheses, so splitting
            // starts after the last ')'. Index 0 is then the state, and 11 and 12 are user and
            // system time in clock ticks: 250 + 50 ticks at 100 a second are 3 s.
            const QList<QByteArray> f = line.mid(line.lastIndexOf(')') + 2).split(' ');
            if (f.size() > 13)
                cpu = double(f[11].toLongLong() + f[12].toLongLong())
                    / double(sysconf(_SC_CLK_TCK));
        }
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        if (status.open(QIODevice::ReadOnly)) {
            for (const QByteArray &l : status.readAll().split('\n')) {
                // The kernel keeps this high-water mark itself, so a peak between two samples is
                // still seen.
                if (l.startsWith("VmHWM:"))
                    peakKb = std::max(peakKb, l.mid(6).trimmed().split(' ').first().toLongLong());
            }
        }
    }
};

// The name is both the label in the table and what --only matches from its start.
struct Workload {
    QString name;
    QString program;
    QStringList arguments;
    std::function<bool()> done = {}; // null: done when the program exits
    std::function<void()> reset = {}; // forgets what an earlier run left
};

struct Outcome {
    // Stays -1 when the workload did not finish in time, and the table then prints -1.00.
    double seconds = -1;
    qint64 up = 0, down = 0;
    Usage clientEnd, serverEnd;
};

// XAUTHORITY is dropped so that a cookie file named by the calling session plays no part; Xvfb
// runs with -ac and asks for none.
QProcessEnvironment xEnvironment(const QString &display)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    env.remove(QStringLiteral("XAUTHORITY"));
    return env;
}

// Asks first and kills after 3 s. Waiting for the end matters because the next run uses the same
// ports and display. A process that was never started is left alone.
void stop(QProcess &p)
{
    if (p.state() != QProcess::NotRunning) {
        p.terminate();
        if (!p.waitForFinished(3000)) {
            p.kill();
            p.waitForFinished(3000);
        }
    }
}

// mode: -1 raw, -2 zlib-6, 0..9 Ferrow at that level.
Outcome runOnce(const Workload &w, int mode, double rate, int rtt, const QString &ferrow)
{
    Outcome o;
    std::unique_ptr<Relay> slow, zipUp, zipDown;
    QProcess client, fc, fs;
    for (QProcess *p : { &client, &fc, &fs })
        dieWithTest(*p);
    QString display;
    // An X server listens for TCP on 6000 plus its display number, here 6001.
    const quint16 xPort = 6000 + kXvfbDisplay;
    if (mode == -1) {
        // Port 6050 is display 50 to Xlib, and naming the host makes it use TCP, so that the
        // traffic passes through the relay and not a local socket.
        slow = std::make_unique<Relay>(6050, xPort, Transform::None, Transform::None, rate, rtt);
        display = QStringLiteral("localhost:50");
    } else if (mode == -2) {
        // Requests go 6050, deflate, 7001, slow link, 7002, inflate, 6001, and replies take the
        // same way back with the transforms swapped. The outer relays have neither rate nor delay,
        // so only the middle one shapes the traffic, and its counters see compressed bytes.
        zipUp = std::make_unique<Relay>(6050, 7001, Transform::Deflate, Transform::Inflate, 0, 0);
        slow = std::make_unique<Relay>(7001, 7002, Transform::None, Transform::None, rate, rtt);
        zipDown
            = std::make_unique<Relay>(7002, xPort, Transform::Inflate, Transform::Deflate, 0, 0);
        display = QStringLiteral("localhost:50");
    } else {
        display = QStringLiteral(":%1").arg(kProxyDisplay);
        fc.start(ferrow,
            { QStringLiteral("--client"), QStringLiteral("--display"),
                QString::number(kProxyDisplay) });
        waitFor(
            [&] { return QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(kProxyDisplay)); },
            20000);
    }
    // Runs before the clock starts, so clearing up after an earlier run is not timed.
    if (w.reset)
        w.reset();
    QElapsedTimer clock;
    clock.start();
    client.setProcessEnvironment(xEnvironment(display));
    client.setStandardOutputFile(QProcess::nullDevice());
    client.start(w.program, w.arguments);
    // The server end starts after the clock and the X client, so setting up the Ferrow link is
    // part of the measured time. It connects to 9001, and the relay carries that on to the client
    // end at 9000.
    if (mode >= 0) {
        waitFor([] { return tcpListening(9000); }, 20000);
        slow = std::make_unique<Relay>(9001, 9000, Transform::None, Transform::None, rate, rtt);
        fs.setProcessEnvironment(xEnvironment(QStringLiteral(":%1").arg(kXvfbDisplay)));
        fs.start(ferrow,
            { QStringLiteral("--server"), QStringLiteral("--port"), QStringLiteral("9001"),
                QStringLiteral("--compressionLevel"), QString::number(mode) });
    }
    // The proxies are sampled at each poll, since their figures can no longer be read from /proc
    // once they have gone. In the raw and zlib modes neither runs and both usages stay zero.
    const bool finished = waitFor(
        [&] {
            o.clientEnd.sample(fc.processId());
            o.serverEnd.sample(fs.processId());
            return w.done ? w.done() : client.state() == QProcess::NotRunning;
        },
        120000);
    if (finished)
        o.seconds = double(clock.nsecsElapsed()) / 1e9;
    // With the X client gone, the two proxy ends get 10 s to finish by themselves before they are
    // stopped.
    stop(client);
    waitFor(
        [&] { return fc.state() == QProcess::NotRunning && fs.state() == QProcess::NotRunning; },
        10000);
    stop(fc);
    stop(fs);
    // The server end connects to the link relay, where the X client connects to the others.
    o.up = mode >= 0 ? slow->downBytes : slow->upBytes;
    o.down = mode >= 0 ? slow->upBytes : slow->downBytes;
    return o;
}

// True when a root window dump (xwd) shows the marker where the picture ends.
bool markerShown(const QByteArray &out)
{
    // The XWD header fields read below lie within the first 100 bytes. An empty or cut-off dump
    // counts as no marker.
    if (out.size() < 100)
        return false;
    const auto big32 = [&](qsizetype at) {
        quint32 v = 0;
        for (int i = 0; i < 4; ++i)
            v = (v << 8) | quint8(out[at + i]);
        return v;
    };
    // The pixels follow the header and a colour table of 12 bytes an entry. With a header of 107
    // bytes, 256 colours and 3200 bytes a row, start is 3179 and the last picture pixel lies at
    // 3179 + 299 * 3200 + 399 * 4 = 961575.
    const qsizetype start = qsizetype(big32(0)) + qsizetype(big32(76)) * 12;
    const qsizetype at
        = start + qsizetype(kPictureHeight - 1) * big32(48) + (kPictureWidth - 1) * 4;
    if (at + 4 > out.size())
        return false;
    quint32 p = 0;
    // Puts the pixel's low three bytes together, lowest first, so 10 20 30 in hex becomes
    // 0x302010. The fourth byte is left out.
    for (int i = 0; i < 3; ++i)
        p |= quint32(quint8(out[at + i])) << (8 * i);
    return BenchPictures::nearMarker(p);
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
    double rate = 2e6;
    int rtt = 40;
    QString only;
    const QStringList args = app.arguments();
    // An option that needs a value is ignored when it comes last, and unknown arguments are
    // skipped without a message.
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--rate") && i + 1 < args.size())
            rate = args[++i].toDouble();
        else if (args[i] == QLatin1String("--rtt") && i + 1 < args.size())
            rtt = args[++i].toInt();
        else if (args[i] == QLatin1String("--loopback"))
            rate = 0, rtt = 0;
        else if (args[i] == QLatin1String("--only") && i + 1 < args.size())
            only = args[++i];
    }
    const QString ferrow
        = QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/Ferrow");
    QTemporaryDir dir;
    QProcess xvfb;
    dieWithTest(xvfb);
    // The relays reach the server over TCP, which has to be switched on. With -noreset it does not
    // reset when its last client leaves between runs, and depth 24 gives the four-byte pixels
    // markerShown counts on.
    xvfb.start(QStringLiteral("Xvfb"),
        { QStringLiteral(":%1").arg(kXvfbDisplay), QStringLiteral("-nolock"),
            QStringLiteral("-noreset"), QStringLiteral("-listen"), QStringLiteral("tcp"),
            QStringLiteral("-ac"), QStringLiteral("-screen"), QStringLiteral("0"),
            QStringLiteral("800x600x24") });
    if (!waitFor([] { return tcpListening(6000 + kXvfbDisplay); }, 20000)) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    const QString picture = dir.filePath(QStringLiteral("picture.xwd"));
    if (!BenchPictures::writeXwd(picture.toStdString(),
            BenchPictures::make(BenchPictures::Kind::Synthetic, kPictureWidth, kPictureHeight))) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(picture));
        return 1;
    }

    // xwud is done once the last pixel of its picture is on the screen (near enough for the
    // lossy levels): Xlib sends the image top to bottom, and the window sits at the origin.
    // The dump runs beside the event loop, so that the relays keep moving meanwhile.
    QProcess dump;
    dieWithTest(dump);
    dump.setProcessEnvironment(xEnvironment(QStringLiteral(":%1").arg(kXvfbDisplay)));
    // Called again and again while a run is timed, so it does not wait for a dump: each call
    // judges the dump that has finished and starts the next. The isOpen test covers the first
    // call, when nothing has been started.
    const auto xwudShown = [&dump] {
        if (dump.state() != QProcess::NotRunning)
            return false;
        const QByteArray out = dump.isOpen() ? dump.readAllStandardOutput() : QByteArray();
        dump.start(QStringLiteral("xwd"), { QStringLiteral("-root"), QStringLiteral("-silent") });
        if (!markerShown(out))
            return false;
        // The dump begun just above is still running; it is left to finish before the run is torn
        // down.
        dump.waitForFinished(10000);
        return true;
    };
    // The window of the run before goes when the server has seen its client go.
    const auto xwudGone = [&dump] {
        // Output left by the last dump still shows the old marker. If it were not thrown away, the
        // next run would read it on its first poll and count as done at once.
        if (dump.state() != QProcess::NotRunning) {
            dump.kill();
            dump.waitForFinished(5000);
        }
        if (dump.isOpen())
            dump.readAllStandardOutput();
        waitFor(
            [] {
                const Result r = run(QStringLiteral("xwd"),
                    { QStringLiteral("-root"), QStringLiteral("-silent") },
                    xEnvironment(QStringLiteral(":%1").arg(kXvfbDisplay)), 10000);
                // A failed dump shows no marker either, so the exit code must be 0 before the
                // screen counts as cleared.
                return r.exitCode == 0 && !markerShown(r.out);
            },
            10000);
    };
    // Fixed -reps counts make x11perf do the same work over each link instead of choosing a count
    // to suit the speed it finds.
    const QList<Workload> workloads = {
        { QStringLiteral("xterm"), QStringLiteral("xterm"),
            { QStringLiteral("-geometry"), QStringLiteral("80x24+0+0"), QStringLiteral("-e"),
                QStringLiteral("sh"), QStringLiteral("-c"),
                QStringLiteral("seq 1 4000; ls -lR /usr/include/X11 | head -1500") },
            {} },
        { QStringLiteral("xwud"), QStringLiteral("xwud"),
            { QStringLiteral("-geometry"), QStringLiteral("+0+0"), QStringLiteral("-in"), picture },
            xwudShown, xwudGone },
        { QStringLiteral("x11perf -putimage100"), QStringLiteral("x11perf"),
            { QStringLiteral("-repeat"), QStringLiteral("1"), QStringLiteral("-reps"),
                QStringLiteral("200"), QStringLiteral("-putimage100") },
            {} },
        { QStringLiteral("x11perf -f8text"), QStringLiteral("x11perf"),
            { QStringLiteral("-repeat"), QStringLiteral("1"), QStringLiteral("-reps"),
                QStringLiteral("2000"), QStringLiteral("-f8text") },
            {} },
    };
    // Raw must stay first: its byte count is the base for the ratios and the CPU figures of the
    // modes after it.
    const QList<int> modes = { -1, -2, 0, 1, 5, 9 };

    std::printf("Link: %s, round trip %d ms\n",
        rate > 0 ? qPrintable(QStringLiteral("%1 Mbit/s").arg(rate / 1e6)) : "unlimited", rtt);
    std::printf("%-22s %-8s %9s %11s %11s %9s %9s %9s %9s\n", "workload", "link", "seconds",
        "to server", "to client", "ratio", "cli s/MB", "srv s/MB", "peak KB");
    for (const Workload &w : workloads) {
        if (!only.isEmpty() && !w.name.startsWith(only))
            continue;
        double rawBytes = 0;
        for (int mode : modes) {
            const Outcome o = runOnce(w, mode, rate, rtt, ferrow);
            const double bytes = double(o.up + o.down);
            if (mode == -1)
                rawBytes = bytes;
            const QString link = mode == -1 ? QStringLiteral("raw")
                : mode == -2                ? QStringLiteral("zlib-6")
                                            : QStringLiteral("ferrow %1").arg(mode);
            const double mb = rawBytes / 1e6;
            std::printf("%-22s %-8s %9.2f %11lld %11lld %9.2f", qPrintable(w.name),
                qPrintable(link), o.seconds, o.up, o.down, bytes > 0 ? rawBytes / bytes : 0.0);
            // CPU time is divided by the raw megabytes, not those on the link, so that levels are
            // compared for the same work: 0.6 s over 12 MB of raw traffic prints 0.050.
            if (mode >= 0 && mb > 0) {
                std::printf(" %9.3f %9.3f %9lld\n", o.clientEnd.cpu / mb, o.serverEnd.cpu / mb,
                    std::max(o.clientEnd.peakKb, o.serverEnd.peakKb));
            } else {
                std::printf(" %9s %9s %9s\n", "-", "-", "-");
            }
            // A run can take minutes, so each row is pushed out at once even when the output goes
            // to a file or pipe.
            std::fflush(stdout);
        }
    }
    stop(xvfb);
    return 0;
}
