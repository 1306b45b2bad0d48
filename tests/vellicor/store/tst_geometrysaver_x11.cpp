#include "vellicor/store/useroptionsmediator.h"
#include "tests/support/xvfbserver.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

class tst_GeometrySaverX11 : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void secondScreenThenRemoved();

private:
    QMap<QString, QString> probe(const QString &display, const QStringList &args);
    QTemporaryDir m_dir;
};

void tst_GeometrySaverX11::initTestCase()
{
    if (QStandardPaths::findExecutable("Xvfb").isEmpty())
        QSKIP("Xvfb is not installed");
}

QMap<QString, QString> tst_GeometrySaverX11::probe(const QString &display, const QStringList &args)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display);
    env.insert("QT_QPA_PLATFORM", "xcb");
    process.setProcessEnvironment(env);
    process.start(CORVANE_TEST_BIN_DIR "/geometryprobe",
        QStringList { m_dir.filePath("Vellicor.uo"), "TabbedView" } + args);
    QMap<QString, QString> out;
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        qWarning() << "probe failed" << process.exitCode() << process.readAllStandardError();
        return out;
    }
    for (const QString &line :
        QString::fromLocal8Bit(process.readAllStandardOutput()).split('\n')) {
        if (!line.isEmpty())
            out.insert(line.section(' ', 0, 0), line.section(' ', 1));
    }
    return out;
}

void tst_GeometrySaverX11::secondScreenThenRemoved()
{
    const QString onSecond = "900,100,300,200";
    {
        XvfbServer xvfb;
        // Xvfb lays its screens over each other at the origin: the wider second screen
        // is what reaches x = 900.
        QVERIFY(xvfb.start({ "-screen", "0", "800x600x24", "-screen", "1", "1600x600x24" }));
        // First run: nothing stored; the window is moved onto the second screen and hidden.
        auto first = probe(xvfb.display(), { "900", "100", "300", "200" });
        QCOMPARE(first.value("screens"), QString("2"));
        QCOMPARE(first.value("shown"), QString("20,30,160,120"));
        QCOMPARE(first.value("stored"), onSecond);
        // Second run on the same screens: the window comes back there.
        auto second = probe(xvfb.display(), {});
        QCOMPARE(second.value("shown"), onSecond);
    }
    {
        // The second screen is gone: the rectangle lies wholly off the desktop.
        XvfbServer xvfb;
        QVERIFY(xvfb.start({ "-screen", "0", "800x600x24" }));
        auto third = probe(xvfb.display(), {});
        QCOMPARE(third.value("screens"), QString("1"));
        QCOMPARE(third.value("shown"), QString("20,30,160,120"));
    }
}

QTEST_GUILESS_MAIN(tst_GeometrySaverX11)
#include "tst_geometrysaver_x11.moc"
