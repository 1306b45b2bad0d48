/*
 * Starts a private X server and a separate probe program, asks the probe over its standard input
 * and output where each tree row lies on the screen, and sends mouse and key events to those
 * points with xdotool. The session file and the folders are written before the probe starts. The
 * server has to run first as well, because environment() reads the display name from it. Positions
 * hold only until the tree changes, so the test asks again after the rename. At the end the probe
 * goes before the server it draws on.
 */
#include "sessionfixture.h"

#include "tests/support/xvfbserver.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// The Connections tab on a private Xvfb, driven by xdotool as a user would: rename
// with F2, then a real drag of a connection onto another folder. Judged on disk.
class tst_SessionsTabX11 : public QObject
{
    Q_OBJECT

private:
    // Used for the probe and for xdotool alike, so both talk to the same display. The XDG folders
    // lie in m_dir, which keeps the user's own settings out of the test.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", m_xvfb.display());
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("XDG_CONFIG_HOME", m_dir.filePath("config"));
        env.insert("XDG_DATA_HOME", m_dir.filePath("data"));
        return env;
    }
    // Blocks until xdotool has ended. False if it could not start, ran longer than 20 s or
    // returned a non-zero code.
    bool xdotool(const QStringList &arguments)
    {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start("xdotool", arguments);
        return p.waitForFinished(20000) && p.exitCode() == 0;
    }
    // Asks the probe where the rows are; the path's row centre.
    QMap<QString, QPoint> positions()
    {
        m_probe.write("positions\n");
        QMap<QString, QPoint> result;
        QByteArray pending;
        // A silent probe costs at most 200 waits of 100 ms, about 20 s. The rows read so far are
        // then returned, so callers must check that theirs is among them.
        for (int i = 0; i < 200; ++i) {
            // Lines already buffered are looked for first, as waitForReadyRead() waits for new
            // data only.
            if (!m_probe.canReadLine() && !m_probe.waitForReadyRead(100))
                continue;
            while (m_probe.canReadLine()) {
                const QString line = QString::fromLocal8Bit(m_probe.readLine()).trimmed();
                if (line == "ready")
                    return result;
                const QStringList parts = line.split(' ');
                // The path may hold spaces, so the coordinates are taken from the end: "item /a/My
                // Lab 40 60" has five parts, of which the middle two are joined to "/a/My Lab".
                if (parts.size() >= 4 && parts.first() == "item")
                    result.insert(parts.mid(1, parts.size() - 3).join(' '),
                        QPoint(parts.at(parts.size() - 2).toInt(), parts.last().toInt()));
            }
        }
        return result;
    }
    QString user(const QString &rel) const
    {
        return m_dir.filePath("config/Halvern/Corvane/Sessions/" + rel);
    }

    QTemporaryDir m_dir;
    XvfbServer m_xvfb;
    QProcess m_probe;

private slots:
    void initTestCase();
    void cleanupTestCase();
    void renameThenDrag();
};

void tst_SessionsTabX11::initTestCase()
{
    for (const char *tool : {"Xvfb", "xdotool"}) {
        if (QStandardPaths::findExecutable(tool).isEmpty())
            QSKIP(qPrintable(QString("%1 is not installed").arg(tool)));
    }
    QVERIFY(m_dir.isValid());
    Fixture::writeSession(user("alpha.cvne"), "ssh", "Alpha", Fixture::ssh("h", "u"));
    QVERIFY(QDir().mkpath(user("Lab")));
    QVERIFY(QDir().mkpath(user("Zoo")));
    QVERIFY(m_xvfb.start({ "-screen", "0", "1024x768x24" }));
    m_probe.setProcessEnvironment(environment());
    // Standard output carries the answers to positions(), so only the error channel is passed on
    // to the test's own output.
    m_probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_probe.start(CORVANE_TEST_BIN_DIR "/sessionstabprobe", {});
    QVERIFY(m_probe.waitForStarted(10000));
}

void tst_SessionsTabX11::cleanupTestCase()
{
    // Also runs after a skipped or failed initTestCase(), when the probe may never have started.
    if (m_probe.state() != QProcess::NotRunning) {
        m_probe.closeWriteChannel();
        if (!m_probe.waitForFinished(5000))
            m_probe.kill();
        m_probe.waitForFinished(5000);
    }
    m_xvfb.stop();
}

void tst_SessionsTabX11::renameThenDrag()
{
    QMap<QString, QPoint> rows = positions();
    const QString alpha = QFileInfo(user("alpha.cvne")).absoluteFilePath();
    QVERIFY2(rows.contains(alpha), qPrintable(QStringList(rows.keys()).join(", ")));
    const QPoint a = rows.value(alpha);
    QVERIFY(xdotool({"mousemove", "--sync", QString::number(a.x()), QString::number(a.y()),
        "click", "1"}));
    QVERIFY(xdotool({"key", "--delay", "50", "F2"}));
    // With everything selected, the typed name replaces the old one instead of adding to it.
    QVERIFY(xdotool({"key", "ctrl+a"}));
    QVERIFY(xdotool({"type", "--delay", "20", "Renamed"}));
    QVERIFY(xdotool({"key", "Return"}));
    // Another process does the renaming, so the test polls for the new file.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(user("Renamed.cvne")), 15000);
    QVERIFY(!QFileInfo::exists(user("alpha.cvne")));

    // The rename reloads the tree; look again, then drag the row onto "Zoo".
    const QString renamed = QFileInfo(user("Renamed.cvne")).absoluteFilePath();
    const QString zoo = QFileInfo(user("Zoo")).absoluteFilePath();
    // Each poll asks the probe again and stores the answer, so rows ends as the set that contains
    // the renamed row.
    QTRY_VERIFY_WITH_TIMEOUT((rows = positions()).contains(renamed), 15000);
    const QPoint from = rows.value(renamed);
    const QPoint to = rows.value(zoo);
    // value() gives (0, 0) for a path that is not in the map, which isNull() catches.
    QVERIFY(!to.isNull());
    QStringList drag {"mousemove", "--sync", QString::number(from.x()), QString::number(from.y()),
        "mousedown", "1"};
    // Qt starts a drag only after the pointer has moved some distance with the button down, hence
    // small moves. From y 50 to y 150 they stop at 60, 70 and so on, the tenth exactly on the
    // target.
    for (int step = 1; step <= 10; ++step) {
        const QPoint p = from + (to - from) * step / 10;
        drag << "mousemove" << "--sync" << QString::number(p.x()) << QString::number(p.y())
             << "sleep" << "0.05";
    }
    drag << "sleep" << "0.3" << "mouseup" << "1";
    QVERIFY(xdotool(drag));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(user("Zoo/Renamed.cvne")), 15000);
    // The file at the old place must go too, otherwise a copy would pass as a move.
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(user("Renamed.cvne")), 15000);
    RefPtr<Session> moved = Session::create();
    QVERIFY(moved->load(user("Zoo/Renamed.cvne")));
    QCOMPARE(moved->name(), QString("Renamed"));
}

// The probe is what opens windows, so this process needs no display of its own.
QTEST_GUILESS_MAIN(tst_SessionsTabX11)
#include "tst_sessionstab_x11.moc"
