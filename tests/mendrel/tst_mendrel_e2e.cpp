/*
 * Follows one crash dump through separate processes and compares it at both ends. The dump's path
 * ties the stages together: the file is found in a private cache directory, must be the argument
 * Mendrel was started with, names the entry in the uploaded archive, and is compared with what
 * unzip extracts from the received body. The X server and the subreaper role are set up once in
 * initTestCase, and crashToUpload needs both. A smaller test starts Mendrel directly, without
 * arguments.
 */
#include "mendreldriver.h"
#include "reportservice.h"
#include "tests/support/xvfbserver.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <sys/prctl.h>

// From a crash to the upload, as processes: the crash double crashes under the
// real crash filter, which starts the real Mendrel beside it; xdotool fills the
// form under a private Xvfb and presses Send; the service on a loopback port
// must receive a report whose archive holds that very dump.
class TestMendrelEndToEnd : public QObject
{
    Q_OBJECT

private:
    XvfbServer m_xvfb;

    static QByteArray field(const QByteArray &body, const QByteArray &name)
    {
        // The value lies between the blank line after this header and the next "\r\n--", so
        // name="app", a blank line and crashme before the delimiter give "crashme". Only parts
        // with no further header are found, and of two with the same name the first.
        const QByteArray start = "Content-Disposition: form-data; name=\"" + name + "\"\r\n\r\n";
        const qsizetype at = body.indexOf(start);
        // A marker rather than an empty array, so that an absent field can't pass for an empty
        // one.
        if (at < 0)
            return "<missing>";
        const qsizetype from = at + start.size();
        return body.mid(from, body.indexOf("\r\n--", from) - from);
    }

private slots:
    void initTestCase()
    {
        // A skip in initTestCase skips the test functions too, so a machine without these tools
        // reports no failure.
        for (const char *tool : { "xdotool", "unzip", "Xvfb" })
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
                QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QLatin1String(tool))));
        QVERIFY(m_xvfb.start(
            { QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1024x768x24") }));
        // Mendrel outlives the crashed program; as its subreaper we get its exit code.
        QCOMPARE(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    }

    // Only argv[0]: nothing to report, no window, exit code -1.
    void tooFewArguments()
    {
        QProcess mendrel;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Keeps this run independent of any display; the private X server is not used here.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        mendrel.setProcessEnvironment(environment);
        mendrel.start(QStringLiteral(CORVANE_BIN_DIR "/Mendrel"), {});
        QVERIFY(mendrel.waitForFinished(30000));
        QCOMPARE(mendrel.exitStatus(), QProcess::NormalExit);
        // Only the low 8 bits of an exit status reach the parent, so -1 arrives as 255.
        QCOMPARE(mendrel.exitCode(), 255);
    }

    void crashToUpload()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The crash filter starts the Mendrel that lies beside the program, so the copy and the
        // link have to share one directory.
        const QString crashme = dir.filePath(QStringLiteral("crashme"));
        QVERIFY(QFile::copy(QStringLiteral(CORVANE_TEST_BIN_DIR "/crashme"), crashme));
        QVERIFY(QFile::link(
            QStringLiteral(CORVANE_BIN_DIR "/Mendrel"), dir.filePath(QStringLiteral("Mendrel"))));

        // Left at its defaults: it answers 200 and keeps the body, which the checks below take
        // apart.
        ReportService service;
        QVERIFY(service.listen());
        QSignalSpy received(&service, &ReportService::requestReceived);

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), m_xvfb.display());
        // A platform set for the test run, such as offscreen, would keep the window off the X
        // server where it is looked for.
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        // A cache of its own makes sure that the one dump found later comes from this crash.
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), dir.filePath(QStringLiteral("cache")));
        environment.insert(QStringLiteral("CORVANE_CRASH_REPORT_URL"), service.baseAddress());
        // In a build with AddressSanitizer these leave SIGSEGV and SIGABRT to the crash filter
        // instead of the sanitizer's handlers, and leaks don't change the exit code. Other builds
        // ignore the variable.
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
            QStringLiteral("handle_segv=0:handle_abort=0:detect_leaks=0"));
        QProcess crash;
        crash.setProcessEnvironment(environment);
        // Mendrel inherits these; a pipe would close under it when crashme ends.
        const QString output = dir.filePath(QStringLiteral("output.txt"));
        crash.setStandardOutputFile(output);
        crash.setStandardErrorFile(output);
        crash.start(crashme, { QStringLiteral("segv") });
        QVERIFY(crash.waitForFinished(30000));
        // 128 + 11 = 139 on Linux, the shell's form for a death by signal. QProcess doesn't add
        // the 128, so the program itself must exit with this code.
        QCOMPARE(crash.exitCode(), 128 + SIGSEGV);

        const QString window = MendrelDriver::waitForWindow(
            m_xvfb.display(), QStringLiteral("Crash Reporting Tool"));
        // Both processes write to the one output file, so its text is the best clue to why no
        // window came.
        if (window.isEmpty()) {
            QFile log(output);
            QVERIFY(log.open(QIODevice::ReadOnly));
            QFAIL(("Mendrel's window did not appear: " + log.readAll()).constData());
        }
        const qint64 pid = MendrelDriver::windowPid(m_xvfb.display(), window);
        QVERIFY(pid > 0);
        // A failed check returns from the function at once, and no QProcess owns this process; the
        // guard sees to it on those paths.
        auto reaper = qScopeGuard([pid] { MendrelDriver::waitForExit(pid, 0); });
        QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(pid));
        QVERIFY(commandLine.open(QIODevice::ReadOnly));
        // The kernel ends each argument with a NUL, so "crashme\0/path/x.dmp\0" splits into the
        // name, the path and an empty last item. The first is the crashed program's name, not
        // Mendrel's own.
        const QList<QByteArray> arguments = commandLine.readAll().split('\0');
        QCOMPARE(arguments.value(0), QByteArray("crashme"));
        const QStringList dumps = QDir(dir.filePath(QStringLiteral("cache/corvane")))
                                      .entryList({ QStringLiteral("*.dmp") }, QDir::Files);
        QCOMPARE(dumps.size(), 1);
        const QString dumpPath = dir.filePath(QStringLiteral("cache/corvane/") + dumps.at(0));
        QCOMPARE(QString::fromLocal8Bit(arguments.value(1)), dumpPath);

        // In order: name, e-mail, application in use, description. The name and the application
        // are expected inside the "description" field below, while "app" is the crashed program.
        QVERIFY(MendrelDriver::fillAndSend(m_xvfb.display(), window,
            { QStringLiteral("Ann Example"), QStringLiteral("ann@example.org"),
                QStringLiteral("Connections"), QStringLiteral("It crashed on Save.") }));
        QVERIFY(received.wait(30000));

        const ReportService::Request request = service.requests().at(0);
        QCOMPARE(request.requestLine, QByteArray("POST /mendrel/corvane/12.0.103 HTTP/1.1"));
        const QByteArray body = request.body;
        QCOMPARE(field(body, "app"), QByteArray("crashme"));
        QCOMPARE(field(body, "email"), QByteArray("ann@example.org"));
        QCOMPARE(field(body, "description"),
            QByteArray("Full Name: Ann Example\n\nApplication In Use: Connections\n\n"
                       "Problem Description:\nIt crashed on Save."));

        // Splitting at '=' works because the boundary holds none: item 1 is all that follows
        // "boundary=".
        const QByteArray boundary = request.header("Content-Type").split('=').value(1);
        const QByteArray start
            = "filename=\"corvane._zp\"\r\nContent-Type: application/zip\r\n\r\n";
        const QByteArray end = "\r\n--" + boundary + "--\r\n";
        QVERIFY(body.endsWith(end));
        const qsizetype from = body.indexOf(start) + start.size();
        // When the marker is missing, indexOf gives -1 and from is one less than start.size(), so
        // this check catches it.
        QVERIFY(from > start.size());
        const QString archivePath = dir.filePath(QStringLiteral("received.zip"));
        QFile archive(archivePath);
        QVERIFY(archive.open(QIODevice::WriteOnly));
        // What lies between the part's headers and the closing delimiter: in a body of 1000 bytes
        // with from at 700 and an end of 40, that is 260 bytes.
        archive.write(body.mid(from, body.size() - end.size() - from));
        archive.close();
        QProcess unzip;
        // With -p unzip writes only the entry's bytes to its output. The entry is asked for by
        // bare file name, so the archive must store it without a directory.
        unzip.start(QStringLiteral("unzip"), { QStringLiteral("-p"), archivePath, dumps.at(0) });
        QVERIFY(unzip.waitForFinished(30000));
        QCOMPARE(unzip.exitCode(), 0);
        QFile dump(dumpPath);
        QVERIFY(dump.open(QIODevice::ReadOnly));
        const QByteArray dumpBytes = dump.readAll();
        // Also shows that the dump is not empty; otherwise the comparison below could pass with
        // nothing on both sides.
        QVERIFY(dumpBytes.startsWith("CORVANE CRASH DUMP 1\n"));
        QVERIFY(unzip.readAllStandardOutput() == dumpBytes);

        // Close the status window: the program ends with 0 and takes its archive along.
        const QString status = MendrelDriver::waitForWindow(
            m_xvfb.display(), QStringLiteral("Crash Reporting Tool"));
        QVERIFY(!status.isEmpty());
        QVERIFY(MendrelDriver::pressKey(m_xvfb.display(), status, QStringLiteral("Escape")));
        // The next line waits for the process itself. Once it is reaped its pid may be given to
        // another, so the guard must not act on it again.
        reaper.dismiss();
        QCOMPARE(MendrelDriver::waitForExit(pid, 20000), 0);
        // Exactly the dump is left: the archive is gone, and the dump is kept after a successful
        // upload.
        QCOMPARE(QDir(dir.filePath(QStringLiteral("cache/corvane"))).entryList(QDir::Files), dumps);
    }
};

// This process only drives others; the windows belong to Mendrel, so no GUI application is needed
// here.
QTEST_GUILESS_MAIN(TestMendrelEndToEnd)
#include "tst_mendrel_e2e.moc"
