/*
 * Loads catalogues from a chosen application folder and looks at both the result of
 * loadTranslation() and the text that translate() then gives. The folder is set for the whole
 * process, so the test that switches to the program's own folder switches back at its end.
 */
#include "vellicor/shell/programstart.h"

#include "common/applicationpaths.h"

#include <QCoreApplication>
#include <QTranslator>
#include <QtTest>

// The catalogue mechanism: a test catalogue built by lrelease into a folder that
// stands for the application folder ("translations/Corvane_de.qm").
class TestTranslation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void fallback_data();
    void fallback();
    void shippedCatalogue();
};

void TestTranslation::initTestCase()
{
    setApplicationDirectory(QStringLiteral(CORVANE_TEST_BIN_DIR "/translation-app"));
}

void TestTranslation::fallback_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("window");

    QTest::newRow("exact language") << "de" << true << "Fenster";
    QTest::newRow("territory falls back to the language") << "de_AT" << true << "Fenster";
    // Without a catalogue the load reports false and the source text "Window" comes through
    // unchanged.
    QTest::newRow("no catalogue") << "fr_FR" << false << "Window";
}

void TestTranslation::fallback()
{
    QFETCH(QString, locale);
    QFETCH(bool, found);
    QFETCH(QString, window);

    QTranslator translator;
    QCOMPARE(loadTranslation(translator, locale), found);
    QCoreApplication::installTranslator(&translator);
    QCOMPARE(QCoreApplication::translate("TabbedView", "Window"), window);
    // Each row starts without a translator, so "Fenster" from one row cannot reach the next.
    QCoreApplication::removeTranslator(&translator);
}

void TestTranslation::shippedCatalogue()
{
    // The program's own (empty) English catalogue is built into the application folder.
    setApplicationDirectory(QStringLiteral(CORVANE_BIN_DIR));
    QTranslator translator;
    // An empty catalogue has no text to compare, so only the success of loading is checked.
    QVERIFY(loadTranslation(translator, QStringLiteral("en_US")));
    setApplicationDirectory(QStringLiteral(CORVANE_TEST_BIN_DIR "/translation-app"));
}

QTEST_GUILESS_MAIN(TestTranslation)
#include "tst_translation.moc"
