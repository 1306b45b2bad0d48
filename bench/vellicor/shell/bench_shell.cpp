// Start-up figures of Vellicor: the time from starting the program to its main window
// on screen and drawn under Xvfb, with a library of 1,000 connections and the real XKB
// registry, against an empty QWidget program started the same way in the same run
// (goal: at most 1.5 x), the processor time both spent until then (which a busy machine
// disturbs far less), and the Input tab's first open (reading the registry) in this
// process.
//
//     bench_vellicor_shell [runs] [connections]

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
#include <unistd.h>

namespace
{
void makeLibrary(const QString &folder, int count)
{
    QDir().mkpath(folder);
    for (int i = 0; i < count; ++i) {
        QFile file(QStringLiteral("%1/connection-%2.cvne").arg(folder).arg(i, 4, 10, QLatin1Char('0')));
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.write(QStringLiteral("<Session>\r\n   <Module>ssh</Module>\r\n"
                                  "   <Name>Connection %2</Name>\r\n   <Settings>\r\n"
                                  "      <Host>host%2.example</Host>\r\n"
                                  "      <Login>user</Login>\r\n   </Settings>\r\n"
                                  "   <Uuid value=\"{00000000-0000-0000-0000-%1}\"/>\r\n"
                                  "</Session>\r\n")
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

// Processor time a running process has used so far, all its threads, in milliseconds
// (the clock tick's resolution); -1 when unknown. Unlike the time to the window, it
// hardly depends on what else the machine runs.
double cpuMilliseconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // The fields after the name in parentheses: state is the first, utime the 12th.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return (fields.at(11).toDouble() + fields.at(12).toDouble()) * 1000.0 / sysconf(_SC_CLK_TCK);
}

struct Start
{
    double wall = -1; // milliseconds from start to the announced window
    double cpu = -1;  // processor milliseconds spent by then
};
} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;

    QTemporaryDir home;
    const QString config = home.filePath(QStringLiteral("config"));
    const int connections = argc > 2 ? std::max(0, atoi(argv[2])) : 1000;
    makeLibrary(config + QStringLiteral("/Halvern/Corvane/Sessions"), connections);
    QDir().mkpath(home.filePath(QStringLiteral("runtime")));
    QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QProcess xvfb;
    // A display from a high range, away from the numbers tests take. Without -noreset
    // the server resets whenever its last client leaves, and each start would wait for
    // the reset after the previous one: a delay of the server's, not of the program.
    const QString wanted = QStringLiteral(":%1").arg(700 + QCoreApplication::applicationPid() % 200);
    xvfb.start(QStringLiteral("Xvfb"), {wanted, QStringLiteral("-displayfd"), QStringLiteral("1"),
                                        QStringLiteral("-screen"), QStringLiteral("0"),
                                        QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
                                        QStringLiteral("tcp"), QStringLiteral("-noreset")});
    if (!xvfb.waitForReadyRead(10000)) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    const QString display = QStringLiteral(":") + QString::fromLatin1(xvfb.readAll()).trimmed();

    // The start of program up to its announced window; a negative time when none came.
    const auto timeToWindow = [&](const QString &program) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("corvane.shell.debug=true"));
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        QElapsedTimer timer;
        timer.start();
        process.start(program, {});
        QByteArray log;
        while (!log.contains("Main window shown") && timer.elapsed() < 30000
               && process.waitForReadyRead(30000))
            log += process.readAll();
        Start start;
        start.wall = timer.nsecsElapsed() / 1e6;
        start.cpu = cpuMilliseconds(process.processId());
        process.kill();
        process.waitForFinished(5000);
        if (!log.contains("Main window shown")) {
            std::fprintf(stderr, "%s: no window\n%s", qPrintable(program), log.constData());
            start.wall = -1;
        }
        return start;
    };

    // Taken in turns, so that both see the same load.
    QList<double> starts;
    QList<double> empties;
    QList<double> startCpus;
    QList<double> emptyCpus;
    for (int run = 0; run < runs; ++run) {
        const Start empty = timeToWindow(QStringLiteral(EMPTY_WINDOW));
        const Start vellicor = timeToWindow(QStringLiteral(CORVANE_BIN_DIR "/Vellicor"));
        if (empty.wall < 0 || vellicor.wall < 0)
            return 1;
        empties.append(empty.wall);
        starts.append(vellicor.wall);
        emptyCpus.append(empty.cpu);
        startCpus.append(vellicor.cpu);
        std::printf("run %d: empty window %.1f ms, Vellicor %.1f ms, %.2f x (processor %.0f ms, "
                    "%.0f ms)\n",
                    run + 1, empty.wall, vellicor.wall, vellicor.wall / empty.wall, empty.cpu,
                    vellicor.cpu);
    }
    std::printf("start to first shown window (Xvfb, %d connections): median %.1f ms, min %.1f ms over %d runs\n",
                connections, median(starts), *std::min_element(starts.begin(), starts.end()), runs);
    std::printf("empty QWidget program started the same way: median %.1f ms, min %.1f ms\n",
                median(empties), *std::min_element(empties.begin(), empties.end()));
    std::printf("Vellicor against the empty window: %.2f x (goal: at most 1.5 x)\n",
                median(starts) / median(empties));
    std::printf("processor time to the window, all threads: Vellicor median %.0f ms, empty "
                "window %.0f ms, %.2f x\n",
                median(startCpus), median(emptyCpus), median(startCpus) / median(emptyCpus));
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
