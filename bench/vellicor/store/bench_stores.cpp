// Figures of the directory watcher under the stores: how long an atomic save takes to
// reach the GUI thread as a report, how many reports one save makes, and what watching
// a large tree costs.
#include "vellicor/model/filesystemwatcher.h"
#include "vellicor/store/mediator.h"

#include <QCoreApplication>
#include <QDir>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace
{

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    return values[index];
}

void saveToSignal(int rounds)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("XServer.config");
    QDomDocument document;
    document.setContent(QByteArray("<Configuration><BaseDisplayNumber>1</BaseDisplayNumber>"
                                   "<FontPath><FontPathElement>fonts\\misc</FontPathElement>"
                                   "</FontPath></Configuration>"));
    Mediator mediator;
    if (!mediator.saveDocument(document, target)) {
        std::fprintf(stderr, "cannot save in %s\n", qPrintable(dir.path()));
        return;
    }
    FileSystemWatcher watcher;
    watcher.addPath(target);

    int reports = 0;
    bool targetSeen = false;
    QEventLoop loop;
    auto count = [&](const QString &path) {
        ++reports;
        if (path == target) {
            targetSeen = true;
            loop.quit();
        }
    };
    QObject::connect(&watcher, &FileSystemWatcher::fileAdded, &loop, count);
    QObject::connect(&watcher, &FileSystemWatcher::fileChanged, &loop, count);
    QObject::connect(&watcher, &FileSystemWatcher::fileRemoved, &loop, count);

    std::vector<double> latencies;
    std::vector<double> afterSave;
    std::vector<int> perSave;
    for (int i = 0; i < rounds; ++i) {
        reports = 0;
        targetSeen = false;
        QElapsedTimer timer;
        timer.start();
        if (!mediator.saveDocument(document, target))
            break;
        const qint64 saved = timer.nsecsElapsed();
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        if (!targetSeen)
            loop.exec();
        if (!targetSeen) {
            std::fprintf(stderr, "no report within 5 s\n");
            break;
        }
        latencies.push_back(double(timer.nsecsElapsed()) / 1000.0);
        afterSave.push_back(double(timer.nsecsElapsed() - saved) / 1000.0);
        perSave.push_back(reports);
    }
    if (latencies.empty())
        return;
    std::printf("atomic save to report: %zu saves, median %.0f us, p99 %.0f us (save included)\n",
        latencies.size(), percentile(latencies, 0.5), percentile(latencies, 0.99));
    std::printf("save returned to report: median %.0f us, p99 %.0f us\n",
        percentile(afterSave, 0.5), percentile(afterSave, 0.99));
    std::printf("reports per save: min %d, max %d (all paths; 1 of them names the target)\n",
        *std::min_element(perSave.begin(), perSave.end()),
        *std::max_element(perSave.begin(), perSave.end()));
}

void largeTree(int width)
{
    QTemporaryDir dir;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < width; ++i) {
        for (int j = 0; j < width; ++j)
            QDir(dir.path()).mkpath(QStringLiteral("d%1/e%2").arg(i).arg(j));
    }
    const int folders = width * width + width;
    std::printf("tree: %d folders made in %lld ms\n", folders, timer.elapsed());
    FileSystemWatcher watcher;
    timer.restart();
    const bool added = watcher.addPath(dir.path());
    const qint64 addMs = timer.elapsed();
    std::printf("addPath on the tree: %s, %lld ms, %d watches\n", added ? "watched" : "FAILED",
        addMs, watcher.watchCount());
    timer.restart();
    watcher.removePath(dir.path());
    std::printf("removePath: %lld ms\n", timer.elapsed());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    saveToSignal(1000);
    largeTree(100);
    return 0;
}
