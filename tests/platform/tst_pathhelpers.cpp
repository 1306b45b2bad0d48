/*
 * Checks the conversion of font and similar paths between absolute form and the form relative to
 * the application folder, and the test for whether a path is available. The conversions are
 * compared as plain strings against a fixed folder, so none of those paths has to exist.
 * Availability is tried on a real folder and file from makeFixture, also under a read-only mount
 * and as another user. That last case goes through availableAction, which the main macro registers
 * by name and which answers with its return value.
 */
#include "common/applicationpaths.h"
#include "platform/pathhelpers.h"
#include "tests/support/fileprobe.h"
#include "tests/support/otheruser.h"
#include "tests/support/scopedmount.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestPathHelpers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { setApplicationDirectory(QStringLiteral("/opt/corvane")); }

    void absolutePath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("relative") << "fonts/misc"
                                  << "/opt/corvane/fonts/misc";
        // Cleaning would turn this into "/opt/corvane/misc"; the ".." has to survive the
        // conversion.
        QTest::newRow("relative, not cleaned") << "fonts/../misc"
                                               << "/opt/corvane/fonts/../misc";
        QTest::newRow("stored with backslashes") << "fonts\\misc"
                                                 << "/opt/corvane/fonts/misc";
        QTest::newRow("absolute unchanged") << "/usr/share/fonts/X11/misc"
                                            << "/usr/share/fonts/X11/misc";
        QTest::newRow("absolute not cleaned") << "/usr//share/./x"
                                              << "/usr//share/./x";
    }

    void absolutePath()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QCOMPARE(absoluteApplicationPath(path), expected);
    }

    void relativePath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("below the folder") << "/opt/corvane/fonts/misc"
                                          << "fonts/misc";
        QTest::newRow("deeper") << "/opt/corvane/a/b/c"
                                << "a/b/c";
        QTest::newRow("outside") << "/usr/share/fonts"
                                 << "/usr/share/fonts";
        // "/opt/corvane2/fonts" starts with the text "/opt/corvane", but the next character is "2"
        // and not a separator. A bare prefix test would cut it down to "2/fonts".
        QTest::newRow("sibling with the same start") << "/opt/corvane2/fonts"
                                                     << "/opt/corvane2/fonts";
        // Backslashes are converted only on the way to an absolute path. Here the folder name is
        // not followed by "/", so the path counts as outside and comes back as it was.
        QTest::newRow("backslashes unchanged") << "/opt/corvane\\fonts\\misc"
                                               << "/opt/corvane\\fonts\\misc";
        QTest::newRow("already relative") << "fonts/misc"
                                          << "fonts/misc";
    }

    void relativePath()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QCOMPARE(relativeApplicationPath(path), expected);
    }

    // "fonts/75dpi" becomes "/opt/corvane/fonts/75dpi" and then "fonts/75dpi" again, so a stored
    // value does not change by being loaded and saved.
    void roundTrip()
    {
        const QString stored = QStringLiteral("fonts/75dpi");
        QCOMPARE(relativeApplicationPath(absoluteApplicationPath(stored)), stored);
    }

    void availability_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::addColumn<bool>("expected");
        QTest::newRow("existing file") << "folder/file.cvne" << true;
        QTest::newRow("existing folder") << "folder" << true;
        QTest::newRow("missing file") << "folder/none.cvne" << false;
        QTest::newRow("missing folder") << "none/file.cvne" << false;
        QTest::newRow("empty") << "" << false;
    }

    void availability()
    {
        QFETCH(QString, relative);
        QFETCH(bool, expected);
        QTemporaryDir dir;
        QVERIFY(makeFixture(dir));
        // Joined to the temporary folder, an empty name would point at that folder, which exists,
        // so the empty row passes a null string instead.
        const QString path = relative.isEmpty() ? QString() : dir.filePath(relative);
        QCOMPARE(isPathAvailable(path), expected);
    }

    // A folder that may be watched but not written is still available.
    void availableWithoutWriteAccess()
    {
        QTemporaryDir dir;
        QVERIFY(makeFixture(dir));
        const QString folder = dir.filePath(QStringLiteral("folder"));
        {
            QString why;
            auto readOnly = TestSupport::ScopedMount::bindReadOnly(folder, &why);
            // QSKIP leaves the whole function, so without the mount the check as another user
            // below is not run either.
            if (!readOnly)
                QSKIP(qPrintable(why));
            QVERIFY(isPathAvailable(folder + QStringLiteral("/file.cvne")));
            QVERIFY(isPathAvailable(folder));
        }
        QString why;
        if (!TestSupport::canRunAsUser(QStringLiteral("nobody"), &why))
            QSKIP(qPrintable(why));
        // A QTemporaryDir is open to its owner alone. The other user needs the execute bit for
        // others here to get through to the fixture at all.
        QVERIFY(QFile::setPermissions(dir.path(),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                | QFile::ExeOther));
        QCOMPARE(TestSupport::runActionAsUser(QStringLiteral("nobody"), "available",
                     { folder + QStringLiteral("/file.cvne") }),
            0);
    }

private:
    // Expects a fresh folder, since mkdir fails when "folder" already exists. The result is false
    // if any step fails, so callers wrap it in QVERIFY.
    static bool makeFixture(const QTemporaryDir &dir)
    {
        if (!dir.isValid() || !QDir(dir.path()).mkdir(QStringLiteral("folder")))
            return false;
        return TestSupport::writeContent(
            dir.filePath(QStringLiteral("folder/file.cvne")), "<Session/>");
    }
};

namespace
{

// The result follows the exit code convention, 0 for available. With no argument, value(0) yields
// an empty string, which counts as not available, so the answer is 1.
int availableAction(const QStringList &arguments)
{
    return isPathAvailable(arguments.value(0)) ? 0 : 1;
}

} // namespace

CORVANE_TEST_GUILESS_MAIN_WITH_ACTIONS(TestPathHelpers, { "available", &availableAction })
#include "tst_pathhelpers.moc"
