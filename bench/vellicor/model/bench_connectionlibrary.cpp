// Scans generated connection libraries (1,000 and 10,000 files in nested folders)
// into a tree and loads and saves single files; prints the figures, and the scan
// against a plain loop that reads the same files in the same run (goal: at most 3 x).
// The first read is the scan as a program's start makes it: in a new process, on a
// pooled thread, its processor time (all threads) and page faults, medians of 15 runs;
// pin the bench (taskset) to see it on fewer cores.
//
//     bench_connectionlibrary [files...]     (default: 1000 10000)

#include "vellicor/model/dirnode.h"
#include "vellicor/model/session.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThreadPool>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>

namespace
{

long peakKilobytes()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

long currentKilobytes()
{
    QFile status(QStringLiteral("/proc/self/statm"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = status.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLong() * (getpagesize() / 1024) : -1;
}

// Ten files per folder, ten folders per level: 1,000 files lie three levels deep.
// Written directly (no fsync per file), so that making 10,000 stays quick.
bool generate(const QString &root, int files)
{
    for (int i = 0; i < files; ++i) {
        const QString folder
            = QStringLiteral("%1/f%2/g%3").arg(root).arg(i / 100).arg((i / 10) % 10);
        if (!QDir().mkpath(folder))
            return false;
        const QString text = QStringLiteral(
            "<Session>\r\n   <HideOnStart>false</HideOnStart>\r\n   <Module>ssh</Module>\r\n"
            "   <Name>Connection %1</Name>\r\n   <NewInstance>never</NewInstance>\r\n"
            "   <Settings>\r\n      <Host>host%1.example</Host>\r\n"
            "      <Login>user</Login>\r\n      <Port>%2</Port>\r\n   </Settings>\r\n"
            "   <ShowStatus>on likely error</ShowStatus>\r\n   <Uuid value=\"%3\"/>\r\n"
            "   <WindowMode>default</WindowMode>\r\n</Session>\r\n")
                                 .arg(i)
                                 .arg(22 + i % 3 + 1)
                                 .arg(QUuid::createUuid().toString());
        QFile file(QStringLiteral("%1/c%2.cvne").arg(folder).arg(i));
        if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0)
            return false;
    }
    return true;
}

// Reads every connection file below root once, as plainly as it can be done.
qint64 plainReadNs(const QString &root, qint64 *bytes)
{
    QElapsedTimer timer;
    timer.start();
    *bytes = 0;
    QDirIterator it(root, {QStringLiteral("*.cvne")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly))
            *bytes += file.readAll().size();
    }
    return timer.nsecsElapsed();
}

int countFiles(const RefPtr<SessionNode> &node)
{
    if (node->type() == 1)
        return 1;
    int n = 0;
    for (int i = 0; i < node->childCount(); ++i)
        n += countFiles(node->child(i));
    return n;
}

double microseconds(const timeval &time)
{
    return double(time.tv_sec) * 1e6 + double(time.tv_usec);
}

// The child's part of a first read: the tree of root read on a pooled thread as the
// program's start reads it, kept, and what that cost printed.
int firstRead(const QString &root)
{
    rusage before {};
    rusage after {};
    getrusage(RUSAGE_SELF, &before);
    RefPtr<DirNode> tree;
    QSemaphore done;
    QThreadPool::globalInstance()->start([&] {
        tree = DirNode::fromPath(root);
        done.release();
    });
    done.acquire();
    getrusage(RUSAGE_SELF, &after);
    std::printf("%.0f %ld %d\n",
        microseconds(after.ru_utime) + microseconds(after.ru_stime)
            - microseconds(before.ru_utime) - microseconds(before.ru_stime),
        after.ru_minflt - before.ru_minflt, countFiles(tree));
    return 0;
}

// Medians of first reads in new processes: processor milliseconds and page faults; false
// when a run failed or missed files.
bool firstReads(const QString &root, int files, double *milliseconds, double *faults)
{
    QList<double> times;
    QList<double> faultCounts;
    for (int run = 0; run < 15; ++run) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--first-read"), root});
        if (!child.waitForFinished(60000) || child.exitCode() != 0)
            return false;
        const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split(' ');
        if (fields.size() != 3 || fields.at(2).toInt() != files)
            return false;
        times.append(fields.at(0).toDouble() / 1000);
        faultCounts.append(fields.at(1).toDouble());
    }
    std::sort(times.begin(), times.end());
    std::sort(faultCounts.begin(), faultCounts.end());
    *milliseconds = times.at(times.size() / 2);
    *faults = faultCounts.at(faultCounts.size() / 2);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], "--first-read") == 0)
        return firstRead(QString::fromLocal8Bit(argv[2]));
    QList<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.append(QString::fromLocal8Bit(argv[i]).toInt());
    if (sizes.isEmpty())
        sizes = { 1000, 10000 };

    std::printf("%-8s %10s %10s %12s %12s %12s %12s %10s %8s %10s %8s\n", "files", "gen s",
        "scan ms", "per file us", "tree KiB", "peak KiB", "ld+sv us", "plain ms", "ratio",
        "first ms", "faults");
    for (int files : std::as_const(sizes)) {
        QTemporaryDir dir;
        QElapsedTimer timer;
        timer.start();
        if (!generate(dir.path(), files)) {
            std::fprintf(stderr, "cannot generate %d files in %s\n", files, qPrintable(dir.path()));
            return 1;
        }
        const double generateSeconds = timer.elapsed() / 1000.0;

        // The plain loop runs before and after the scan (the cache is warm for both);
        // the faster of its two runs counts.
        qint64 bytes = 0;
        qint64 plainNs = plainReadNs(dir.path(), &bytes);
        const long before = currentKilobytes();
        timer.restart();
        RefPtr<DirNode> root = DirNode::fromPath(dir.path());
        const qint64 scanNs = timer.nsecsElapsed();
        const long after = currentKilobytes();
        plainNs = std::min(plainNs, plainReadNs(dir.path(), &bytes));
        const int found = countFiles(root);
        if (found != files) {
            std::fprintf(stderr, "scan found %d of %d files\n", found, files);
            return 1;
        }

        // Load and save of one file at a time, over a sample of the library.
        const int sample = std::min(files, 500);
        timer.restart();
        for (int i = 0; i < sample; ++i) {
            const QString path = QStringLiteral("%1/f%2/g%3/c%4.cvne")
                                     .arg(dir.path())
                                     .arg(i / 100)
                                     .arg((i / 10) % 10)
                                     .arg(i);
            RefPtr<Session> s = Session::create();
            if (!s->load(path) || !s->save(path)) {
                std::fprintf(stderr, "load or save failed: %s\n", qPrintable(path));
                return 1;
            }
        }
        const double loadSaveUs = timer.nsecsElapsed() / 1000.0 / sample;

        double firstMs = 0;
        double firstFaults = 0;
        if (!firstReads(dir.path(), files, &firstMs, &firstFaults)) {
            std::fprintf(stderr, "a first read of %d files failed\n", files);
            return 1;
        }

        std::printf("%-8d %10.1f %10.1f %12.1f %12ld %12ld %12.1f %10.1f %8.2f %10.1f %8.0f\n",
            files, generateSeconds, scanNs / 1e6, scanNs / 1e3 / files, after - before,
            peakKilobytes(), loadSaveUs, plainNs / 1e6, double(scanNs) / plainNs, firstMs,
            firstFaults);
    }
    return 0;
}
