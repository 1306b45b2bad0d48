// Prints the Connections tab's figures for libraries of 100, 1,000 and 5,000
// connections in three folder levels: model build time and peak memory, the number
// of reloads one save causes, the longest stall of the GUI thread in a reload, and
// "Select Not Stored" in the password manager.

#include "vellicor/model/session.h"
#include "vellicor/model/sshsessionsettings.h"
#include "vellicor/sessions/passwordmanager.h"
#include "vellicor/sessions/sessionmodel.h"
#include "vellicor/sessions/sessionsform.h"
#include "vellicor/store/startupvalues.h"
#include "vellicor/store/useroptionsmediator.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace
{

long peakKiB()
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

QString leaf(const QString &root, int i)
{
    return QStringLiteral("%1/L%2/L%2_%3").arg(root).arg(i / 10 % 10).arg(i % 10);
}

void makeLibrary(const QString &root, int count)
{
    for (int i = 0; i < count; ++i) {
        const QString folder = leaf(root, i % 100);
        QDir().mkpath(folder);
        RefPtr<Session> s = Session::create();
        s->module() = QStringLiteral("ssh");
        s->name() = QStringLiteral("Connection %1").arg(i);
        SshSessionSettings v;
        v.setHost(QStringLiteral("host%1").arg(i));
        v.setLogin(QStringLiteral("user%1").arg(i % 7));
        v.setPassword(i % 2 ? QStringLiteral("c2VjcmV0") : QString());
        s->settings() = QVariant::fromValue(v);
        if (!s->save(QStringLiteral("%1/c%2.cvne").arg(folder).arg(i)))
            qFatal("cannot write the library");
    }
}

// Runs the event loop for ms milliseconds.
void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    printf("%-8s %12s %12s %10s %14s %14s\n", "library", "build ms", "peak KiB", "reloads",
        "max stall ms", "not stored ms");
    for (const int count : {100, 1000, 5000}) {
        QTemporaryDir dir;
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath("config")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath("data")));
        const QString root = dir.filePath("library");
        makeLibrary(root, count);
        const QList<SessionDirectory> roots {SessionDirectory(root, QStringLiteral("Lib"), true)};

        QElapsedTimer timer;
        timer.start();
        auto model = std::make_unique<SessionModel>(roots);
        const qint64 buildMs = timer.elapsed();
        // The process's peak so far (it only grows, and the libraries come in rising size).
        const long grown = peakKiB();
        model.reset();

        UserOptionsMediator options(dir.filePath("config/Vellicor.uo"));
        StartupValues record;
        record.SessionDirectories = roots;
        SessionsForm form(&record, &options);
        qint64 longest = 0;
        int reloads = 0;
        QElapsedTimer stall;
        QObject::connect(&form, &SessionsForm::modelReloaded, &form, [&] { ++reloads; });
        // Each reload runs in one go on the GUI thread: its length is the stall.
        QTimer probe;
        probe.setInterval(1);
        QElapsedTimer lastTick;
        lastTick.start();
        QObject::connect(&probe, &QTimer::timeout, &form, [&] {
            longest = std::max(longest, lastTick.elapsed());
            lastTick.restart();
        });
        spin(200);
        probe.start();
        lastTick.restart();

        RefPtr<Session> s = Session::create();
        const QString one = leaf(root, 3) + QStringLiteral("/c3.cvne");
        if (!s->load(one))
            qFatal("cannot read %s", qPrintable(one));
        s->name() += QStringLiteral(" saved");
        if (!s->save(one))
            qFatal("cannot save %s", qPrintable(one));
        spin(3000);
        probe.stop();

        PasswordManager manager(roots, nullptr, nullptr);
        manager.setCriteria(QString(), QString(), true);
        timer.restart();
        manager.checkFilteredItems();
        const qint64 notStoredMs = timer.elapsed();

        printf("%-8d %12lld %12ld %10d %14lld %14lld\n", count, buildMs, grown, reloads, longest,
            notStoredMs);
        fflush(stdout);
    }
    return 0;
}
