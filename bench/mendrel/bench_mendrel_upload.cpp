// Memory of Mendrel while it packs and uploads a large dump: starts the real
// program under a private Xvfb on a dump of the given size (default 200 MB, half
// random, half text, as a memory image tends to be), presses Send with xdotool,
// and samples the program's resident memory until a loopback service has the
// whole report. Prints the figures; the service counts the body, keeps none of it.
//
//     bench_mendrel_upload [megabytes]

#include "mendreldriver.h"
#include "reportservice.h"
#include "tests/support/xvfbserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace
{

// A field of /proc/PID/status in kB; -1 when the process is gone.
qint64 statusKb(qint64 pid, const char *field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // A line such as "VmRSS:   51200 kB" loses its label and padding, and the first word left,
    // 51200, is the result.
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Alternates 1 MiB blocks, random first, so an odd count has one more random block than text.
// False means the file could not be opened or fully written.
bool writeDump(const QString &path, qint64 megabytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(1 << 20, Qt::Uninitialized);
    QByteArray text;
    while (text.size() < block.size())
        text += "0x00007f3a12c4e000 r-xp /usr/lib/x86_64-linux-gnu/libQt6Core.so.6 frame\n";
    // The loop above overshoots by part of a line; the cut makes text exactly as long as block, so
    // the dump is exactly the requested number of MiB.
    text.truncate(block.size());
    // The fixed seed gives every run the same dump, so figures from different runs can be
    // compared.
    QRandomGenerator random(2012);
    for (qint64 i = 0; i < megabytes; ++i) {
        if (i % 2 == 0) {
            // fillRange counts 32-bit words, not bytes, hence the division by 4. Each random block
            // is drawn afresh, while the text block repeats unchanged.
            random.fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
            if (file.write(block) != block.size())
                return false;
        } else if (file.write(text) != text.size()) {
            return false;
        }
    }
    // Pushes out what QFile still buffers, so that a late write error is reported too.
    return file.flush();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Text that is not a number converts to 0 and ends in the usage message.
    const qint64 megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 200;
    if (megabytes <= 0) {
        std::fprintf(stderr, "usage: bench_mendrel_upload [megabytes]\n");
        return 2;
    }

    XvfbServer xvfb;
    if (!xvfb.start(
            { QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1024x768x24") })) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    QTemporaryDir dir;
    const QString dump = dir.filePath(QStringLiteral("corvane-bench.dmp"));
    if (!writeDump(dump, megabytes)) {
        std::fprintf(stderr, "cannot write the dump in %s\n", qPrintable(dir.path()));
        return 1;
    }
    ReportService service;
    service.setKeepBody(false);
    if (!service.listen())
        return 1;

    // Declared after the display, the directory and the service, so it is destroyed before them:
    // on an early return its destructor kills the program while they still exist.
    QProcess mendrel;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), xvfb.display());
    // An inherited value such as offscreen would keep a Qt program from opening its window on the
    // Xvfb display.
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), dir.filePath(QStringLiteral("cache")));
    environment.insert(QStringLiteral("CORVANE_CRASH_REPORT_URL"), service.baseAddress());
    mendrel.setProcessEnvironment(environment);
    mendrel.setStandardOutputFile(dir.filePath(QStringLiteral("output.txt")));
    mendrel.setStandardErrorFile(dir.filePath(QStringLiteral("output.txt")));
    mendrel.start(QStringLiteral(CORVANE_BIN_DIR "/Mendrel"), { dump });
    if (!mendrel.waitForStarted())
        return 1;
    const qint64 pid = mendrel.processId();
    const QString window
        = MendrelDriver::waitForWindow(xvfb.display(), QStringLiteral("Crash Reporting Tool"));
    if (window.isEmpty()) {
        std::fprintf(stderr, "Mendrel's window did not appear\n");
        return 1;
    }
    // The baseline for the last figure printed, so it has to be read before Send is pressed.
    const qint64 idleKb = statusKb(pid, "VmRSS:");

    QElapsedTimer clock;
    // Started before the form is filled in, so the reported time includes the work of xdotool.
    clock.start();
    if (!MendrelDriver::fillAndSend(xvfb.display(), window, { {}, {}, {}, {} })) {
        std::fprintf(stderr, "xdotool could not press Send\n");
        return 1;
    }
    qint64 sampledPeakKb = 0;
    QTimer sampler;
    // A failed reading is -1 and can't lower the maximum.
    QObject::connect(&sampler, &QTimer::timeout, &sampler,
        [&] { sampledPeakKb = std::max(sampledPeakKb, statusKb(pid, "VmRSS:")); });
    sampler.start(10);
    QObject::connect(&service, &ReportService::requestReceived, &app, &QCoreApplication::quit);
    // Ends the wait after ten minutes if no report comes; the empty request list below then tells
    // this case from success.
    QTimer::singleShot(10 * 60 * 1000, &app, &QCoreApplication::quit);
    // The sampler's timeouts and both ways of quitting are delivered by this event loop.
    app.exec();
    sampler.stop();
    const qint64 uploadMs = clock.elapsed();
    // The kernel's own high-water mark catches spikes between two 10 ms samples. It has to be read
    // while the process is alive, hence before the window is closed. It counts from the start of
    // the process, so a peak during start-up is included.
    const qint64 peakKb = statusKb(pid, "VmHWM:");

    if (service.requests().isEmpty()) {
        std::fprintf(stderr, "no report arrived\n");
        return 1;
    }
    const qint64 bodyBytes = service.requests().constFirst().bodySize;
    MendrelDriver::pressKey(xvfb.display(),
        MendrelDriver::waitForWindow(xvfb.display(), QStringLiteral("Crash Reporting Tool")),
        QStringLiteral("Escape"));
    // Escape only asks the program to leave; one still running after 20 seconds is killed.
    if (!mendrel.waitForFinished(20000))
        mendrel.kill();

    // Dump and body are in units of 1,000,000 bytes, so the default 200 blocks of 1 MiB print as
    // 209.7. The memory rows divide kB by 1024 instead, so 51200 kB prints as 50.0.
    std::printf("dump                    %8.1f MB\n", double(QFileInfo(dump).size()) / 1e6);
    std::printf("report body             %8.1f MB\n", double(bodyBytes) / 1e6);
    std::printf("Send to report received %8.2f s\n", double(uploadMs) / 1000);
    std::printf("resident before Send    %8.1f MB\n", double(idleKb) / 1024);
    std::printf("resident peak (VmHWM)   %8.1f MB\n", double(peakKb) / 1024);
    std::printf("resident peak, sampled  %8.1f MB\n", double(sampledPeakKb) / 1024);
    std::printf("peak minus idle         %8.1f MB\n", double(peakKb - idleKb) / 1024);
    return 0;
}
