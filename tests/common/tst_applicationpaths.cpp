/*
 * Checks where the application folder comes from (a folder set in code, the environment variable
 * or the executable's own folder), how file names are joined to it, and how stored paths with
 * backslashes are converted. The folder and the environment are process-wide, so the tests put
 * them back for one another.
 */
#include "common/applicationpaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QTest>

class TestApplicationPaths : public QObject
{
    Q_OBJECT

private slots:
    // Runs after each test and each data row, so a folder set by one does not reach the next.
    void cleanup() { setApplicationDirectory(QString()); }

    void defaultIsExecutableFolder()
    {
        // A value inherited from the calling shell would otherwise replace the default under test.
        qunsetenv("CORVANE_APPLICATION_DIR");
        QCOMPARE(applicationDirectory(), QDir(QCoreApplication::applicationDirPath()).path());
    }

    void environmentOverride()
    {
        // The trailing slash is there to be dropped: the folder comes back without it.
        qputenv("CORVANE_APPLICATION_DIR", "/opt/corvane/bin/");
        QCOMPARE(applicationDirectory(), QStringLiteral("/opt/corvane/bin"));
        // The variable is still set here, so this shows that a folder set in code wins over it.
        setApplicationDirectory(QStringLiteral("/srv/app"));
        QCOMPARE(applicationDirectory(), QStringLiteral("/srv/app"));
        qunsetenv("CORVANE_APPLICATION_DIR");
    }

    void filePath_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("expected");
        QTest::newRow("file") << "/opt/app"
                              << "Mendrel"
                              << "/opt/app/Mendrel";
        // The %1 must come through untouched, so that a caller can still fill it in after the path
        // is built.
        QTest::newRow("subfolder keeps placeholder") << "/opt/app"
                                                     << "translations/Corvane_%1.qm"
                                                     << "/opt/app/translations/Corvane_%1.qm";
        QTest::newRow("help topic") << "/opt/app"
                                    << "%1_en.chm::/Vellicor/Connections.htm"
                                    << "/opt/app/%1_en.chm::/Vellicor/Connections.htm";
        // The folder's trailing slash, the "./" and the doubled slash vanish, and "misc/.."
        // cancels out, which leaves fonts/75dpi.
        QTest::newRow("cleaned") << "/opt/app/"
                                 << "./fonts//misc/../75dpi"
                                 << "/opt/app/fonts/75dpi";
    }

    void filePath()
    {
        QFETCH(QString, folder);
        QFETCH(QString, file);
        QFETCH(QString, expected);
        setApplicationDirectory(folder);
        QCOMPARE(applicationFilePath(file), expected);
    }

    void storedPaths_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expected");
        QTest::newRow("fonts") << "fonts\\misc"
                               << "fonts/misc";
        // Only the separator changes; the reference between the percent signs is not expanded.
        QTest::newRow("environment reference") << "%HOMEDRIVE%\\Sessions"
                                               << "%HOMEDRIVE%/Sessions";
        QTest::newRow("already forward") << "a/b"
                                         << "a/b";
    }

    void storedPaths()
    {
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        QCOMPARE(fromStoredPath(stored), expected);
    }
};

QTEST_GUILESS_MAIN(TestApplicationPaths)
#include "tst_applicationpaths.moc"
