#include "vellicor/shell/programstart.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// Vellicor started as real processes over temporary user folders.
class TestProgramStart : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void secondInstanceRaisesTheFirst();
    void copyElsewhereStartsOnItsOwn();
    void startAfterKill();
    void editExitCodes_data();
    void editExitCodes();
    void sessionsOption_data();
    void sessionsOption();

private:
    QProcess *start(const QString &program, const QStringList &arguments = {});
    QString socketOf(const QProcess *process) const;
    static QString vellicor() { return QStringLiteral(CORVANE_BIN_DIR "/Vellicor"); }

    std::unique_ptr<QTemporaryDir> m_home;
    QList<QProcess *> m_processes;
};

void TestProgramStart::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir(m_home->path()).mkpath(QStringLiteral("runtime")));
    QFile::setPermissions(m_home->filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void TestProgramStart::cleanup()
{
    for (QProcess *process : std::as_const(m_processes)) {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(5000);
        }
        delete process;
    }
    m_processes.clear();
    m_home.reset();
}

QProcess *TestProgramStart::start(const QString &program, const QStringList &arguments)
{
    auto *process = new QProcess;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), m_home->path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home->filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home->filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home->filePath(QStringLiteral("runtime")));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("corvane.shell=true"));
    process->setProcessEnvironment(environment);
    process->start(program, arguments);
    m_processes.append(process);
    return process;
}

QString TestProgramStart::socketOf(const QProcess *process) const
{
    return m_home->filePath(QStringLiteral("runtime/corvane/%1.instance").arg(process->processId()));
}

void TestProgramStart::secondInstanceRaisesTheFirst()
{
    QProcess *first = start(vellicor());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(socketOf(first)), 20000);
    QProcess *second = start(vellicor());
    QVERIFY(second->waitForFinished(20000));
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), 1);
    QByteArray log;
    QTRY_VERIFY_WITH_TIMEOUT(
        (log += first->readAllStandardError()).contains("Raised the main window"), 10000);
    QCOMPARE(first->state(), QProcess::Running);
}

void TestProgramStart::copyElsewhereStartsOnItsOwn()
{
    const QString copy = m_home->filePath(QStringLiteral("Vellicor"));
    QVERIFY(QFile::copy(vellicor(), copy));
    QProcess *first = start(vellicor());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(socketOf(first)), 20000);
    QProcess *other = start(copy);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(socketOf(other)), 20000);
    QCOMPARE(other->state(), QProcess::Running);
    QVERIFY(!first->readAllStandardError().contains("Raised the main window"));
}

void TestProgramStart::startAfterKill()
{
    QProcess *first = start(vellicor());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(socketOf(first)), 20000);
    const QString stale = socketOf(first);
    first->kill();
    QVERIFY(first->waitForFinished(10000));
    QVERIFY(QFile::exists(stale));
    QProcess *next = start(vellicor());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(socketOf(next)), 20000);
    QCOMPARE(next->state(), QProcess::Running);
}

void TestProgramStart::editExitCodes_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("withRunningInstance");

    QTest::newRow("no file after --edit") << QStringList{"--edit"} << false;
    QTest::newRow("missing file") << QStringList{"--edit", "/nonexistent/x.cvne"} << false;
    QTest::newRow("missing file, another instance runs")
        << QStringList{"--edit", "/nonexistent/x.cvne"} << true;
    QTest::newRow("--edit after other arguments") << QStringList{"--sessions", "--edit"} << true;
}

void TestProgramStart::editExitCodes()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, withRunningInstance);

    QProcess *first = nullptr;
    if (withRunningInstance) {
        first = start(vellicor());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(socketOf(first)), 20000);
    }
    QProcess *editor = start(vellicor(), arguments);
    QVERIFY(editor->waitForFinished(20000));
    QCOMPARE(editor->exitCode(), 255);
    // Edit mode never looks for a running instance.
    if (first)
        QVERIFY(!first->readAllStandardError().contains("Raised the main window"));
}

void TestProgramStart::sessionsOption_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("present");

    QTest::newRow("two hyphens") << QStringList{"Vellicor", "--sessions"} << true;
    QTest::newRow("slash") << QStringList{"Vellicor", "/sessions"} << true;
    QTest::newRow("other case") << QStringList{"Vellicor", "--Sessions"} << false;
    QTest::newRow("something after") << QStringList{"Vellicor", "--sessionsx"} << false;
    QTest::newRow("something before") << QStringList{"Vellicor", "x/sessions"} << false;
    QTest::newRow("one hyphen") << QStringList{"Vellicor", "-sessions"} << false;
    QTest::newRow("none") << QStringList{"Vellicor"} << false;
}

void TestProgramStart::sessionsOption()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, present);
    QCOMPARE(hasSessionsOption(arguments), present);
}

QTEST_GUILESS_MAIN(TestProgramStart)
#include "tst_programstart.moc"
