#include "vellicor/shell/startwarmup.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

// What the start brings forward changes nothing that stays: the session bus address lent
// to libdbus is given back, on the main thread's event loop.
class TestStartWarmUp : public QObject
{
    Q_OBJECT

private slots:
    void busAddress_data();
    void busAddress();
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

QTEST_MAIN(TestStartWarmUp)
#include "tst_startwarmup.moc"
