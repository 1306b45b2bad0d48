#include "vellicor/shell/startwarmup.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <mutex>
#include <numeric>
#include <thread>

// What the start brings forward changes nothing that stays: the session bus address lent
// to libdbus is given back, on the main thread's event loop.
class TestStartWarmUp : public QObject
{
    Q_OBJECT

private slots:
    void busAddress_data();
    void busAddress();
    void oneWorkerInTurn();
};

void TestStartWarmUp::busAddress_data()
{
    QTest::addColumn<QByteArray>("address");
    QTest::newRow("none announced") << QByteArray();
    QTest::newRow("announced") << QByteArray("unix:path=/nonexistent/bus");
}

void TestStartWarmUp::busAddress()
{
    QFETCH(QByteArray, address);
    if (QFileInfo(QStringLiteral("/usr/bin/dbus-launch")).exists())
        QSKIP("dbus-launch is installed: the bus may be launched, nothing is lent");
    QTemporaryDir emptyPath;
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(emptyPath.path()));
    if (address.isEmpty())
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    else
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    {
        StartWarmUp warmUp;
        QCOMPARE(qgetenv("DBUS_SESSION_BUS_ADDRESS"),
                 address.isEmpty() ? QByteArray("disabled:") : address);
        warmUp.applicationCreated();
        // Given back only by the main thread, which other libraries' readers run on too.
        QThread::msleep(200);
        QCOMPARE(qgetenv("DBUS_SESSION_BUS_ADDRESS"),
                 address.isEmpty() ? QByteArray("disabled:") : address);
        QTRY_COMPARE(qgetenv("DBUS_SESSION_BUS_ADDRESS"), address);
        warmUp.wait();
    }
    qputenv("PATH", path);
    QCOMPARE(qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"), !address.isEmpty());
    QCOMPARE(qgetenv("DBUS_SESSION_BUS_ADDRESS"), address);
}

// What the start gives it runs on one thread, not the caller's, in the order given, each
// piece once, all before wait() returns.
void TestStartWarmUp::oneWorkerInTurn()
{
    QList<int> order;
    QSet<std::thread::id> threads;
    std::mutex mutex;
    {
        StartWarmUp warmUp;
        for (int i = 0; i < 20; ++i) {
            warmUp.run([&, i] {
                const std::lock_guard lock(mutex);
                order.append(i);
                threads.insert(std::this_thread::get_id());
            });
            if (i == 10)
                warmUp.applicationCreated();
        }
        warmUp.wait();
        const std::lock_guard lock(mutex);
        QCOMPARE(order.size(), 20);
    }
    QList<int> expected(20);
    std::iota(expected.begin(), expected.end(), 0);
    QCOMPARE(order, expected);
    QCOMPARE(threads.size(), 1);
    QVERIFY(!threads.contains(std::this_thread::get_id()));
}

QTEST_MAIN(TestStartWarmUp)
#include "tst_startwarmup.moc"
