// Prints the Connections tab's figures for libraries of 1,000, 5,000 and 10,000
// connections in three folder levels: model build time and peak memory, the number
// of rebuilds one save causes and the longest the shown tab stops answering meanwhile
// (the largest gap of a timer ticking every 10 ms; goal: one rebuild, at most 100 ms),
// the time an edit dialog's save takes, then the same gap and rebuilds while the tab
// reloads after the dialog closed (goal: at most 100 ms), and "Select Not Stored" in the password manager
// (goal: linear in the library).

#include "vellicor/editors/sessioneditdialog.h"
#include "vellicor/model/session.h"
#include "vellicor/model/sshsessionsettings.h"
#include "vellicor/sessions/passwordmanager.h"
#include "vellicor/sessions/sessionmodel.h"
#include "vellicor/sessions/sessionsform.h"
#include "vellicor/store/startupvalues.h"
#include "vellicor/store/tmessagebox.h"
#include "vellicor/store/useroptionsmediator.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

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

// Pushes what the caches hold out to memory, so that a small library's run is not
// helped by finding the tree where the run before left it (a large one never fits).
void evictCaches(std::vector<char> &sweep)
{
    for (size_t i = 0; i < sweep.size(); i += 64)
        ++sweep[i];
}

// Starts the peak over from what the process holds now, where the kernel allows.
void resetPeak()
{
    QFile clear("/proc/self/clear_refs");
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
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
    // A modal box would wait for ever for a click.
    TMessageBox::setShowHook(
        [](QMessageBox *box) { qFatal("unexpected message: %s", qPrintable(box->text())); });
    printf("%-8s %10s %10s %8s %11s %8s %9s %12s %10s %14s %13s\n", "library", "build ms",
        "peak KiB", "rebuilds", "max gap ms", "save ms", "edit rb", "edit gap ms", "direct ms",
        "not stored ms", "per 1,000 ms");
    QList<double> perThousand;
    for (const int count : {1000, 5000, 10000}) {
        QTemporaryDir dir;
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath("config")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath("data")));
        const QString root = dir.filePath("library");
        makeLibrary(root, count);
        const QList<SessionDirectory> roots {SessionDirectory(root, QStringLiteral("Lib"), true)};

        // The peak of this library alone (the cache sweep of a smaller one is no part).
        resetPeak();
        QElapsedTimer timer;
        timer.start();
        auto model = std::make_unique<SessionModel>(roots);
        const qint64 buildMs = timer.elapsed();
        const long grown = peakKiB();
        model.reset();

        UserOptionsMediator options(dir.filePath("config/Vellicor.uo"));
        StartupValues record;
        record.SessionDirectories = roots;
        SessionsForm form(&record, &options);
        form.resize(600, 800);
        form.show();
        form.treeView()->expandToDepth(1);
        int rebuilds = 0;
        QObject::connect(&form, &SessionsForm::modelReloaded, &form, [&] { ++rebuilds; });
        qint64 longest = 0;
        QTimer probe;
        probe.setInterval(10);
        QElapsedTimer lastTick;
        QObject::connect(&probe, &QTimer::timeout, &form, [&] {
            longest = std::max(longest, lastTick.elapsed());
            lastTick.restart();
        });
        spin(300);

        // Saved by another thread, as by another program: the GUI thread only picks the
        // change up and rebuilds.
        const QString one = leaf(root, 3) + QStringLiteral("/c3.cvne");
        QThread *saver = QThread::create([one] {
            RefPtr<Session> s = Session::create();
            if (!s->load(one))
                qFatal("cannot read %s", qPrintable(one));
            s->name() += QStringLiteral(" saved");
            if (!s->save(one))
                qFatal("cannot save %s", qPrintable(one));
        });
        const auto watch = [&](const std::function<void()> &act) {
            rebuilds = 0;
            longest = 0;
            probe.start();
            lastTick.start();
            act();
            QElapsedTimer waited;
            waited.start();
            while (rebuilds == 0 && waited.elapsed() < 30000)
                spin(10);
            // Anything more the change might still cause.
            spin(1000);
            probe.stop();
        };
        watch([saver] { saver->start(); });
        saver->wait();
        delete saver;
        const int saveRebuilds = rebuilds;
        const qint64 saveGap = longest;

        // An edit dialog saved and closed, as the user's Save does.
        const QString edited = leaf(root, 4) + QStringLiteral("/c4.cvne");
        form.treeView()->setCurrentIndex(form.model()->indexForPath(edited));
        form.findChild<QPushButton *>(QStringLiteral("btnEdit"))->click();
        auto *dialog = form.findChild<SessionEditDialog *>();
        if (!dialog)
            qFatal("no edit dialog for %s", qPrintable(edited));
        // The library's connections have no command, which the editor asks for.
        dialog->findChild<QPlainTextEdit *>(QStringLiteral("txtCommand"))->setPlainText(QStringLiteral("xterm"));
        spin(300);
        // The save itself, written and flushed to disk, comes first: the gap counts from
        // when the file is saved and the dialog goes.
        QElapsedTimer saving;
        qint64 saveMs = 0;
        QObject::connect(dialog, &SessionEditDialog::selectSession, &form, [&] {
            saveMs = saving.elapsed();
            longest = 0;
            lastTick.restart();
        });
        watch([&] {
            saving.start();
            QMetaObject::invokeMethod(dialog, "on_btnSave_clicked");
        });
        const int editRebuilds = rebuilds;
        const qint64 editGap = longest;
        form.hide();

        // What a rebuild read on the GUI thread would hold it up for.
        timer.restart();
        form.reloadModel();
        const qint64 directMs = timer.elapsed();

        PasswordManager manager(roots, nullptr, nullptr);
        manager.setCriteria(QString(), QString(), true);
        // The least of many runs, each from memory: a small library's fraction of a
        // millisecond is otherwise mostly what a shared machine adds, and what its
        // caches hold of a small library but not of a large one.
        std::vector<qint64> runs;
        std::vector<char> sweep(256 << 20);
        QElapsedTimer spent;
        spent.start();
        while (runs.size() < 15 || (runs.size() < 101 && spent.elapsed() < 3000)) {
            manager.clearCheckedItems();
            evictCaches(sweep);
            timer.restart();
            manager.checkFilteredItems();
            runs.push_back(timer.nsecsElapsed());
        }
        const qint64 notStoredNs = *std::min_element(runs.cbegin(), runs.cend());
        perThousand.append(notStoredNs / 1e6 / (count / 1000.0));

        printf("%-8d %10lld %10ld %8d %11lld %8lld %9d %12lld %10lld %14.2f %13.2f\n", count,
            buildMs, grown, saveRebuilds, saveGap, saveMs, editRebuilds, editGap, directMs,
            notStoredNs / 1e6, perThousand.last());
        fflush(stdout);
    }
    // Linear: the time per connection stays the same as the library grows.
    printf("Select Not Stored per connection, 10,000 against 1,000: %.2f (linear: about 1)\n",
        perThousand.last() / perThousand.first());
    return 0;
}
