/*
 * Redirects HOME and the XDG variables into a new temporary folder before each test, then checks
 * the roaming, local, desktop and documents paths derived from them. Because the home changes
 * every time, a path remembered from an earlier test would show up as a mismatch.
 */
#include "common/systemerror.h"
#include "platform/knownfolders.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

class TestKnownFolders : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // The new folder is created before reset deletes the old one, so two tests in a row cannot
        // get the same path.
        m_home.reset(new QTemporaryDir);
        QVERIFY(m_home->isValid());
        qputenv("HOME", QFile::encodeName(m_home->path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home->filePath("config")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home->filePath("data")));
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(m_home->filePath("etc")));
    }

    void dataFolders_data()
    {
        QTest::addColumn<bool>("roaming");
        QTest::addColumn<QString>("base");
        QTest::newRow("roaming under XDG config") << true << "config";
        QTest::newRow("local under XDG data") << false << "data";
    }

    void dataFolders()
    {
        QFETCH(bool, roaming);
        QFETCH(QString, base);
        const QString folder = roaming ? roamingDataFolder() : localDataFolder();
        const QString file = roaming ? userDataPath(QStringLiteral("XServer.config"))
                                     : localDataPath(QStringLiteral("XServer.config"));
        QCOMPARE(folder, m_home->filePath(base) + QStringLiteral("/Halvern/Corvane"));
        QCOMPARE(file, folder + QStringLiteral("/XServer.config"));
        // The base folder is made on the way, the maker and product folders are not.
        QVERIFY(QFileInfo(m_home->filePath(base)).isDir());
        QVERIFY(!QFileInfo::exists(m_home->filePath(base) + QStringLiteral("/Halvern")));
    }

    // Cleaning drops "." and lets "a" and ".." cancel out, so "Sessions/./a/../Vellicor.uo" ends
    // as "Sessions/Vellicor.uo".
    void subfolderFileIsCleaned()
    {
        QCOMPARE(userDataPath(QStringLiteral("Sessions/./a/../Vellicor.uo")),
            roamingDataFolder() + QStringLiteral("/Sessions/Vellicor.uo"));
    }

    void roamingAndLocalStayApart()
    {
        QVERIFY(roamingDataFolder() != localDataFolder());
        // Both variables now name the same base folder. The two data folders must still differ, or
        // the roaming and local XServer.config would be one file.
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home->filePath("config")));
        QVERIFY(roamingDataFolder() != localDataFolder());
        QVERIFY(userDataPath(QStringLiteral("XServer.config"))
            != localDataPath(QStringLiteral("XServer.config")));
    }

    void desktopAndDocuments()
    {
        QString desktop;
        try {
            // desktopPath reports failure by throwing; catching it here puts the system's message
            // into the test result.
            desktop = desktopPath();
        } catch (const SystemError &error) {
            QFAIL(error.message);
        }
        QCOMPARE(desktop, QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
        // The redirected config folder holds no user-dirs.dirs that could place these folders
        // elsewhere, so they fall below the temporary HOME.
        QVERIFY(desktop.startsWith(m_home->path()));
        QCOMPARE(
            documentsPath(), QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
        QVERIFY(documentsPath().startsWith(m_home->path()));
    }

private:
    std::unique_ptr<QTemporaryDir> m_home;
};

QTEST_GUILESS_MAIN(TestKnownFolders)
#include "tst_knownfolders.moc"
