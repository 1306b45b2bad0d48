// Start-up figures of Vellicor: the time from starting the program to its main window
// shown under Xvfb, with a library of 1,000 connections and the real XKB registry, and
// the Input tab's first open (reading the registry) in this process.
//
//     bench_vellicor_shell [runs]

#include "vellicor/shell/inputform.h"
#include "vellicor/store/inputvalues.h"

#include "common/applicationpaths.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace
{
void makeLibrary(const QString &folder, int count)
{
    QDir().mkpath(folder);
    for (int i = 0; i < count; ++i) {
        QFile file(QStringLiteral("%1/connection-%2.cvne").arg(folder).arg(i, 4, 10, QLatin1Char('0')));
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.write(QStringLiteral("<Session><Uuid>{00000000-0000-0000-0000-%1}</Uuid>"
                                  "<Name>Connection %2</Name><Module>ssh</Module>"
                                  "<Host>host%2.example</Host><Login>user</Login>"
                                  "<Password/><Comment/></Session>\n")
                       .arg(i, 12, 10, QLatin1Char('0'))
                       .arg(i)
                       .toUtf8());
    }
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}
} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;

    QTemporaryDir home;
    const QString config = home.filePath(QStringLiteral("config"));
    makeLibrary(config + QStringLiteral("/Halvern/Corvane/Sessions"), 1000);
    QDir().mkpath(home.filePath(QStringLiteral("runtime")));
    QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QProcess xvfb;
    // A display from a high range, away from the numbers tests take.
    const QString wanted = QStringLiteral(":%1").arg(700 + QCoreApplication::applicationPid() % 200);
    xvfb.start(QStringLiteral("Xvfb"), {wanted, QStringLiteral("-displayfd"), QStringLiteral("1"),
                                        QStringLiteral("-screen"), QStringLiteral("0"),
                                        QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
                                        QStringLiteral("tcp")});
    if (!xvfb.waitForReadyRead(10000)) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    const QString display = QStringLiteral(":") + QString::fromLatin1(xvfb.readAll()).trimmed();

    QList<double> starts;
    for (int run = 0; run < runs; ++run) {
        QProcess vellicor;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("corvane.shell.debug=true"));
        vellicor.setProcessEnvironment(environment);
        vellicor.setProcessChannelMode(QProcess::MergedChannels);
        QElapsedTimer timer;
        timer.start();
        vellicor.start(QStringLiteral(CORVANE_BIN_DIR "/Vellicor"), {});
        QByteArray log;
        while (!log.contains("Main window shown") && timer.elapsed() < 30000
               && vellicor.waitForReadyRead(30000))
            log += vellicor.readAll();
        const double elapsed = timer.nsecsElapsed() / 1e6;
        if (!log.contains("Main window shown")) {
            std::fprintf(stderr, "run %d: no window\n%s", run, log.constData());
            return 1;
        }
        starts.append(elapsed);
        vellicor.kill();
        vellicor.waitForFinished(5000);
    }
    std::printf("start to first shown window (Xvfb, 1000 connections): median %.1f ms, min %.1f ms over %d runs\n",
                median(starts), *std::min_element(starts.begin(), starts.end()), runs);
    xvfb.terminate();
    xvfb.waitForFinished(5000);

    setApplicationDirectory(QStringLiteral(CORVANE_BIN_DIR));
    InputValues values;
    QElapsedTimer timer;
    timer.start();
    InputForm form(&values);
    form.show();
    QCoreApplication::processEvents();
    std::printf("Input tab first open (registry %s): %.1f ms\n",
                qPrintable(InputForm::registryPath()), timer.nsecsElapsed() / 1e6);
    timer.restart();
    InputForm second(&values);
    second.show();
    QCoreApplication::processEvents();
    std::printf("Input tab second open (registry already read): %.1f ms\n",
                timer.nsecsElapsed() / 1e6);
    return 0;
}
