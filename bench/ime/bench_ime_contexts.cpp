// Resident memory of ime while one XIM client creates and destroys 10,000 input contexts
// and then disconnects with 1,000 still open, three rounds in a row. Flat figures from round
// to round mean that the records go with their contexts and with their client.
//
//   bench_ime_contexts [ROUNDS]

#include "imerig.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>

namespace {

long residentKilobytes(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    ImeRig rig;
    if (!rig.start()) {
        std::fprintf(stderr, "bench_ime_contexts: %s\n", qPrintable(rig.error()));
        return 1;
    }
    rig.startIme();
    if (!rig.waitForImServer()) {
        std::fprintf(stderr, "bench_ime_contexts: ime did not start\n");
        return 1;
    }
    const qint64 pid = rig.ime().processId();
    std::printf("ime after start-up: %ld kB resident\n", residentKilobytes(pid));
    for (int round = 1; round <= rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        {
            XimClient client(rig, { QStringLiteral("nothing"), QStringLiteral("--destroy"),
                                    QStringLiteral("10000"), QStringLiteral("--contexts"),
                                    QStringLiteral("1000") });
            if (client.waitForLine("ready", 600000).isEmpty()) {
                std::fprintf(stderr, "bench_ime_contexts: the client did not get its contexts\n");
                return 1;
            }
            std::printf("round %d: 10000 created and destroyed, 1000 open: %ld kB resident "
                        "(%.1f s)\n",
                        round, residentKilobytes(pid), double(timer.elapsed()) / 1000);
        }
        // ime handles its events in order: once a later client is served, the disconnect was.
        XimClient probe(rig, { QStringLiteral("nothing") });
        if (probe.waitForLine("ready").isEmpty()) {
            std::fprintf(stderr, "bench_ime_contexts: ime stopped serving\n");
            return 1;
        }
        std::printf("round %d: after the client disconnected: %ld kB resident\n", round,
                    residentKilobytes(pid));
        std::fflush(stdout);
    }
    return 0;
}
