#include "common/applicationpaths.h"
#include "platform/handover.h"
#include "vellicor/sessions/sessionlauncher.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>
#include <vector>

// Launching against the X server's double: started for real (as "corvane --new"
// from the application folder, or as a listener under either class name). The
// waits run on a clock of the test's own, so no test sleeps through them.
class tst_SessionLauncher : public QObject
{
    Q_OBJECT

private:
    QString logPath() const { return m_dir->filePath("fake.log"); }
    QStringList logLines() const
    {
        QFile file(logPath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    QStringList linesStarting(const QString &prefix) const
    {
        QStringList result;
        for (const QString &line : logLines()) {
            if (line.startsWith(prefix))
                result.append(line);
        }
        return result;
    }
    // A running X server: listens under className until the test ends.
    void startServer(const QString &className)
    {
        m_servers.push_back(std::make_unique<QProcess>());
        QProcess *p = m_servers.back().get();
        p->start(QStringLiteral(CORVANE_TEST_BIN_DIR "/fake-corvane"),
            {"--listen", className, "--log", logPath(), "--lifetime", "60000"});
        QVERIFY(p->waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(!findWindow(className).isNull(), 10000);
    }
    // Records each wait and goes on at once; onWait may act at a virtual time.
    void useTestClock(SessionLauncher &launcher, std::function<void(int elapsed)> onWait = {})
    {
        launcher.setWaiter([this, onWait](int ms, std::function<void()> next) {
            m_waits.append(ms);
            m_elapsed += ms;
            if (onWait)
                onWait(m_elapsed);
            QTimer::singleShot(0, this, std::move(next));
        });
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::vector<std::unique_ptr<QProcess>> m_servers;
    QList<int> m_waits;
    int m_elapsed = 0;

private slots:
    void init();
    void cleanup();
    void noServerStartsOne();
    void handsOverToEitherClass_data();
    void handsOverToEitherClass();
    void serverAppearsWhileLaterItemsWait();
    void serverNeverAppears();
    void refusedHandOverReportsAndGoesOn();
};

void tst_SessionLauncher::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir().mkpath(m_dir->filePath("run")));
    QFile::setPermissions(m_dir->filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_dir->filePath("run")));
    qputenv("FAKE_CORVANE_LOG", QFile::encodeName(logPath()));
    qunsetenv("FAKE_CORVANE_LISTEN");
    QVERIFY(QDir().mkpath(m_dir->filePath("app")));
    QVERIFY(QFile::link(QStringLiteral(CORVANE_TEST_BIN_DIR "/fake-corvane"),
        m_dir->filePath("app/corvane")));
    setApplicationDirectory(m_dir->filePath("app"));
    m_waits.clear();
    m_elapsed = 0;
}

void tst_SessionLauncher::cleanup()
{
    for (auto &p : m_servers) {
        p->kill();
        p->waitForFinished(5000);
    }
    m_servers.clear();
    setApplicationDirectory(QString());
    m_dir.reset();
}

void tst_SessionLauncher::noServerStartsOne()
{
    SessionLauncher launcher;
    useTestClock(launcher);
    QSignalSpy finished(&launcher, &SessionLauncher::finished);
    const QString path = m_dir->filePath("My Connections/a b; $(touch x).cvne");
    launcher.launch({path});
    QTRY_COMPARE(finished.count(), 1);
    QTRY_COMPARE(linesStarting("new "), QStringList {"new " + path});
    QVERIFY(m_waits.isEmpty());
    QVERIFY(!QFileInfo::exists("x"));
}

void tst_SessionLauncher::handsOverToEitherClass_data()
{
    QTest::addColumn<QString>("className");
    QTest::newRow("main class") << QString(XServerWindowClass);
    QTest::newRow("tabbed class only") << QString(XServerTabbedWindowClass);
}

void tst_SessionLauncher::handsOverToEitherClass()
{
    QFETCH(QString, className);
    startServer(className);
    SessionLauncher launcher;
    useTestClock(launcher);
    QSignalSpy launched(&launcher, &SessionLauncher::launched);
    launcher.launch({"/srv/one.cvne", "/srv/two.cvne"});
    QTRY_COMPARE(linesStarting("block ").size(), 2);
    QCOMPARE(linesStarting("block ").at(0), "block " + className + " bytes=524 path=/srv/one.cvne");
    QCOMPARE(launched.count(), 2);
    QVERIFY(launched.at(1).at(1).toBool());
    QVERIFY(linesStarting("new ").isEmpty());
    QVERIFY(m_waits.isEmpty());
}

void tst_SessionLauncher::serverAppearsWhileLaterItemsWait()
{
    SessionLauncher launcher;
    bool started = false;
    useTestClock(launcher, [&](int elapsed) {
        if (!started && elapsed >= 300) {
            started = true;
            startServer(XServerWindowClass);
        }
    });
    QSignalSpy finished(&launcher, &SessionLauncher::finished);
    launcher.launch({"/srv/1.cvne", "/srv/2.cvne", "/srv/3.cvne"});
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
    QTRY_COMPARE(linesStarting("new ").size(), 1);
    QCOMPARE(linesStarting("new "), QStringList {"new /srv/1.cvne"});
    QTRY_COMPARE(linesStarting("block ").size(), 2);
    QVERIFY(linesStarting("block ").at(0).endsWith("path=/srv/2.cvne"));
    QVERIFY(linesStarting("block ").at(1).endsWith("path=/srv/3.cvne"));
    QCOMPARE(m_waits, (QList<int> {100, 200}));
}

void tst_SessionLauncher::serverNeverAppears()
{
    SessionLauncher launcher;
    useTestClock(launcher);
    QSignalSpy finished(&launcher, &SessionLauncher::finished);
    launcher.launch({"/srv/1.cvne", "/srv/2.cvne"});
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(m_waits, (QList<int> {100, 200, 400, 800, 1600, 1900}));
    QTRY_COMPARE(linesStarting("new ").size(), 2);
}

void tst_SessionLauncher::refusedHandOverReportsAndGoesOn()
{
    startServer(XServerWindowClass);
    SessionLauncher launcher;
    useTestClock(launcher);
    QSignalSpy failed(&launcher, &SessionLauncher::launchFailed);
    const QString tooLong = "/" + QString(300, 'x');
    launcher.launch({tooLong, "/srv/ok.cvne"});
    QTRY_COMPARE(linesStarting("block ").size(), 1);
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.first().at(0).toString(), tooLong);
    QCOMPARE(failed.first().at(1).toString(), QString("path too long"));
    QVERIFY(linesStarting("block ").first().endsWith("path=/srv/ok.cvne"));
}

QTEST_GUILESS_MAIN(tst_SessionLauncher)
#include "tst_sessionlauncher.moc"
