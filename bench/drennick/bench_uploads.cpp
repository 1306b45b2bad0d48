// Sends many files at once to a Drennick server in this process, each with its own curl
// (which sends again 100 ms after it is turned away with 503), and prints the throughput and this
// process's resident memory: flat memory means the server streams bodies to disk instead of holding
// them. Every stored file is checked against what was sent.
//
//   bench_uploads [uploads [megabytes]]        (default 50 uploads of 20 MB)

#include "server.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <vector>

namespace
{

// How long a client turned away waits before it sends again.
constexpr int RetryDelayMs = 100;

// "VmRSS" or "VmHWM" of this process, in KiB.
qint64 memoryKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field) + 1).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

QByteArray sha256(const QString &path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return QByteArray();
    return hash.result();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int uploads = argc > 1 ? QByteArray(argv[1]).toInt() : 50;
    const int megabytes = argc > 2 ? QByteArray(argv[2]).toInt() : 20;

    QTemporaryDir dir;
    if (!dir.isValid())
        return 2;
    qputenv("XDG_CACHE_HOME", QFile::encodeName(dir.filePath(QStringLiteral("cache"))));
    // An lp that prints nothing: the figures are the daemon's own.
    QDir(dir.path()).mkpath(QStringLiteral("bin"));
    QFile lp(dir.filePath(QStringLiteral("bin/lp")));
    if (!lp.open(QIODevice::WriteOnly) || lp.write("#!/bin/sh\nexit 0\n") < 0)
        return 2;
    lp.close();
    lp.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("PATH", QFile::encodeName(dir.filePath(QStringLiteral("bin"))) + ':' + qgetenv("PATH"));

    const QString source = dir.filePath(QStringLiteral("source.bin"));
    {
        QFile file(source);
        if (!file.open(QIODevice::WriteOnly))
            return 2;
        QByteArray block(1024 * 1024, Qt::Uninitialized);
        for (int i = 0; i < megabytes; ++i) {
            QRandomGenerator::global()->fillRange(
                reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
            file.write(block);
        }
    }
    const QByteArray expected = sha256(source);

    Drennick::Server server;
    QString error;
    if (!server.start(0, &error)) {
        std::fprintf(stderr, "cannot listen: %s\n", qPrintable(error));
        return 2;
    }
    const qint64 baseline = memoryKiB("VmRSS:");
    qint64 peak = baseline;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] { peak = qMax(peak, memoryKiB("VmRSS:")); });
    sampler.start(20);

    QElapsedTimer clock;
    clock.start();
    int running = uploads;
    int failed = 0;
    int refused = 0;
    std::vector<std::unique_ptr<QProcess>> clients;
    for (int i = 0; i < uploads; ++i) {
        auto client = std::make_unique<QProcess>();
        QProcess *process = client.get();
        const QStringList arguments { QStringLiteral("-sS"), QStringLiteral("-T"), source,
            QStringLiteral("http://127.0.0.1:%1/helper?name=upload-%2.bin&verb=print")
                .arg(server.port())
                .arg(i) };
        QObject::connect(process, &QProcess::finished, [&, process, arguments](int code) {
            const QByteArray reply = process->readAllStandardOutput();
            // The server takes 16 connections at a time and turns the rest away: a client
            // sends again, as HTTP clients do on 503.
            if (reply == "Service Unavailable\n") {
                ++refused;
                QTimer::singleShot(RetryDelayMs, process,
                    [process, arguments] { process->start(QStringLiteral("curl"), arguments); });
                return;
            }
            if (code != 0 || reply != "Ok\n")
                ++failed;
            if (--running == 0)
                app.quit();
        });
        process->start(QStringLiteral("curl"), arguments);
        clients.push_back(std::move(client));
    }
    app.exec();
    const qint64 elapsed = clock.elapsed();
    peak = qMax(peak, memoryKiB("VmRSS:"));

    int intact = 0;
    QDirIterator it(dir.filePath(QStringLiteral("cache/corvane/Drennick")), QDir::Files,
        QDirIterator::Subdirectories);
    while (it.hasNext())
        intact += sha256(it.next()) == expected ? 1 : 0;

    const double total = double(uploads) * megabytes;
    std::printf("uploads             %d x %d MB in parallel\n", uploads, megabytes);
    std::printf(
        "time                %.2f s, %.1f MB/s\n", elapsed / 1000.0, total * 1000.0 / elapsed);
    std::printf("sent again on 503   %d times (16 connections at a time)\n", refused);
    std::printf("replies not Ok      %d\n", failed);
    std::printf("stored intact       %d of %d\n", intact, uploads);
    std::printf("resident memory     %lld KiB before, %lld KiB at the peak (+%lld KiB)\n", baseline,
        peak, peak - baseline);
    return failed == 0 && intact == uploads ? 0 : 1;
}
