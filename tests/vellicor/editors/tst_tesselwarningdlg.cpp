/*
 * Closes the remote-desktop warning by OK, Escape or the window's close and checks whether it
 * would be shown again. Only OK with the box left ticked stores the wish not to see it. Links are
 * caught by a URL handler on the test object and collected in m_opened, so no browser starts. The
 * options file lies in the private home folder that initTestCase prepares.
 */
#include "editorfixture.h"

#include "vellicor/editors/tesselwarningdlg.h"
#include "vellicor/editors/tesselwarningdlgsaver.h"
#include "vellicor/store/useroptionsmediator.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QUrl>

// The remote-desktop warning: what it stores by how it was closed, and the page
// its link opens.
class tst_TesselWarningDlg : public QObject
{
    Q_OBJECT

public slots:
    // QDesktopServices calls this by name, so it has to stay a slot that takes a QUrl.
    void openUrl(const QUrl &url) { m_opened << url; }

private slots:
    void initTestCase();
    void closing_data();
    void closing();
    void linkOpensFixedPage();

private:
    QTemporaryDir m_home;
    QList<QUrl> m_opened;
};

void tst_TesselWarningDlg::initTestCase()
{
    QVERIFY(m_home.isValid());
    EditorFixture::usePrivateFolders(m_home);
    QCoreApplication::setApplicationName("Vellicor");
}

void tst_TesselWarningDlg::closing_data()
{
    QTest::addColumn<bool>("untick");
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("shownAgain");
    // The box is ticked from the start, so a plain OK already suppresses the warning.
    QTest::newRow("OK as it is") << false << "ok" << false;
    QTest::newRow("OK unticked") << true << "ok" << true;
    QTest::newRow("Escape") << false << "escape" << true;
    QTest::newRow("window closed") << false << "close" << true;
}

void tst_TesselWarningDlg::closing()
{
    QFETCH(bool, untick);
    QFETCH(QString, how);
    QFETCH(bool, shownAgain);
    UserOptionsMediator options(m_home.filePath("Vellicor.uo"));
    // The rows share one options file, so the flag is reset whatever the previous row left in it.
    options.dontShowTesselWarningDlg() = false;
    QWidget owner;
    QPointer<Corvane::TesselWarningDlg> warning = Corvane::showTesselWarning(&owner, &options);
    QVERIFY(warning);
    QCOMPARE(warning->windowTitle(), QStringLiteral("Vellicor - Warning"));
    if (untick)
        warning->findChild<QCheckBox *>("cbNeverShowAgain")->setChecked(false);
    if (how == "ok")
        warning->findChild<QPushButton *>("btnOk")->click();
    else if (how == "escape")
        QTest::keyClick(warning, Qt::Key_Escape);
    else
        warning->close();
    // The warning deletes itself after closing, through the event loop, hence the guarded pointer
    // and the wait.
    QTRY_VERIFY(!warning);
    QCOMPARE(!options.dontShowTesselWarningDlg(), shownAgain);
    // A second request with the same options returns null when the warning is suppressed.
    QCOMPARE(Corvane::showTesselWarning(&owner, &options) != nullptr, shownAgain);
}

void tst_TesselWarningDlg::linkOpensFixedPage()
{
    // The handler covers https only. If the file link below were opened as given, it would bypass
    // the handler and the count would be one instead of two.
    QDesktopServices::setUrlHandler("https", this, "openUrl");
    Corvane::TesselWarningDlg warning;
    warning.show();
    QVERIFY(QTest::qWaitForWindowExposed(&warning));
    auto *label = warning.findChild<QLabel *>("lblMsg");
    QVERIFY(label->text().contains("Click here"));
    // Whatever a translation put into the link, the fixed page opens.
    emit label->linkActivated("https://elsewhere.example/");
    emit label->linkActivated("file:///etc/passwd");
    QDesktopServices::unsetUrlHandler("https");
    QCOMPARE(m_opened.size(), 2);
    for (const QUrl &url : m_opened) {
        QCOMPARE(url.scheme(), QStringLiteral("https"));
        QCOMPARE(url.path(), QStringLiteral("/support/corvane/tessel.php"));
        QCOMPARE(url.query(), QStringLiteral("source=corvane"));
    }
    // Pending events run first, so that a close queued by the link would show; following the link
    // must leave the warning open.
    QCoreApplication::processEvents();
    QVERIFY(warning.isVisible());
    QCOMPARE(warning.result(), 0);
}

QTEST_MAIN(tst_TesselWarningDlg)
#include "tst_tesselwarningdlg.moc"
