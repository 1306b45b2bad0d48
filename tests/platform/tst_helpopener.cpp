/*
 * Checks how a help topic string, an archive name and a topic path joined by "::", becomes a file
 * below the application folder's help directory, and what happens when it is opened. initTestCase
 * builds a temporary application folder holding one real topic and registers this object for
 * "file" URLs, so opened topics arrive in m_opened through receive. init empties that list before
 * each test row, so a row sees only its own openings. cleanupTestCase undoes both registrations
 * once the last test is done.
 */
#include "platform/helpopener.h"
#include "platform/recordinghelpopener.h"

#include "common/applicationpaths.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

// Topics open through QDesktopServices for real: a handler registered for the
// "file" scheme receives them instead of the desktop's opener.
class TestHelpOpener : public QObject
{
    Q_OBJECT

public slots:
    // Must stay a slot, because setUrlHandler finds it by name, and must stay out of the private
    // slots, which Qt Test would run as tests.
    void receive(const QUrl &url) { m_opened << url; }

private:
    QTemporaryDir m_application;
    QList<QUrl> m_opened;

private slots:
    void initTestCase()
    {
        QVERIFY(m_application.isValid());
        setApplicationDirectory(m_application.path());
        QVERIFY(QDir().mkpath(m_application.filePath(QStringLiteral("help/Vellicor"))));
        // The one topic that exists on disk; Window.htm is left out on purpose for the missing and
        // recorded cases. The local QFile flushes and closes when the function returns, before a
        // test looks for it.
        QFile topic(m_application.filePath(QStringLiteral("help/Vellicor/Connections.htm")));
        QVERIFY(topic.open(QIODevice::WriteOnly));
        topic.write("<html><body>Connections</body></html>");
        QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "receive");
    }

    void cleanupTestCase()
    {
        // The handler refers to this object, so it is removed while the object is still alive.
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        setApplicationDirectory(QString());
    }

    void init() { m_opened.clear(); }

    // Most expected files are never created: the mapping must work on the string alone and leave
    // the existence check to openTopic.
    void topicFilePath_data()
    {
        QTest::addColumn<QString>("topic");
        QTest::addColumn<QString>("file"); // below the application folder; empty: none
        QTest::newRow("in the application folder")
            << applicationFilePath(QStringLiteral("%1_en.chm::/Vellicor/Connections.htm"))
                   .arg("corvane")
            << "help/Vellicor/Connections.htm";
        QTest::newRow("bare help file")
            << "corvane_en.chm::/Product/Config/Security/About_Security.htm"
            << "help/Product/Config/Security/About_Security.htm";
        QTest::newRow("backslashes") << "corvane_en.chm::\\Vellicor\\Font.htm"
                                     << "help/Vellicor/Font.htm";
        QTest::newRow("no topic part") << "corvane_en.chm"
                                       << "";
        // Starting at help, the first ".." reaches the application folder and the second its
        // parent, so the result lies outside help and no path is returned.
        QTest::newRow("climbs out of help") << "corvane_en.chm::/../../etc/passwd"
                                            << "";
        QTest::newRow("help folder itself") << "corvane_en.chm::/"
                                            << "";
    }

    void topicFilePath()
    {
        QFETCH(QString, topic);
        QFETCH(QString, file);
        QCOMPARE(HelpOpener::topicFilePath(topic),
            file.isEmpty() ? QString() : m_application.filePath(file));
    }

    void opensInstalledTopic()
    {
        QString error;
        QVERIFY2(HelpOpener::openTopic(
                     applicationFilePath(QStringLiteral("%1_en.chm::/Vellicor/Connections.htm"))
                         .arg("corvane"),
                     &error),
            qPrintable(error));
        QCOMPARE(m_opened,
            QList<QUrl> { QUrl::fromLocalFile(
                m_application.filePath(QStringLiteral("help/Vellicor/Connections.htm"))) });
    }

    void missingTopic_data()
    {
        QTest::addColumn<QString>("topic");
        QTest::addColumn<QString>("mentions");
        QTest::newRow("not installed") << "corvane_en.chm::/Vellicor/Window.htm"
                                       << "Window.htm";
        QTest::newRow("no topic") << "corvane_en.chm"
                                  << "names no help topic";
    }

    void missingTopic()
    {
        QFETCH(QString, topic);
        QFETCH(QString, mentions);
        QString error;
        // Has to be registered before the call that warns, and the test also fails if no such
        // warning comes. The text is escaped so that the dot in "Window.htm" matches only a dot.
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(QRegularExpression::escape(mentions)));
        QVERIFY(!HelpOpener::openTopic(topic, &error));
        QVERIFY2(error.contains(mentions), qPrintable(error));
        QVERIFY(m_opened.isEmpty());
    }

    void recordingStandIn()
    {
        {
            // While the recorder lives, openTopic succeeds even for Window.htm, which is not
            // installed, and nothing reaches the "file" handler. The inner block sets the end of
            // its life.
            RecordingHelpOpener recorder;
            QVERIFY(HelpOpener::openTopic(QStringLiteral("corvane_en.chm::/Vellicor/Window.htm")));
            QVERIFY(
                HelpOpener::openTopic(QStringLiteral("corvane_en.chm::/Vellicor/Connections.htm")));
            QCOMPARE(recorder.topics(),
                QStringList({ "corvane_en.chm::/Vellicor/Window.htm",
                    "corvane_en.chm::/Vellicor/Connections.htm" }));
            // topics() keeps the strings as they were passed, while files() holds the paths they
            // resolve to.
            QCOMPARE(recorder.files().first(), m_application.filePath("help/Vellicor/Window.htm"));
            QVERIFY(m_opened.isEmpty());
        }
        // Gone with the recorder: topics open for real again.
        QVERIFY(HelpOpener::openTopic(QStringLiteral("corvane_en.chm::/Vellicor/Connections.htm")));
        QCOMPARE(m_opened.size(), 1);
    }
};

QTEST_MAIN(TestHelpOpener)
#include "tst_helpopener.moc"
