/*
 * Drives the main window as a user would, through tab changes, clicks and typed text, and checks
 * the outcome in the widgets, in the values held by the configuration store and in the file, which
 * is read back by XPath. Each test gets a fresh fixture, options store and window from init(), so
 * no edit carries over to the next. BoxAnswers has to exist before the click or tab change that
 * raises a message box, because the answer is needed while that call is still running. Tabs are
 * addressed by index, in the order that tabsInOrder() fixes.
 */
#include "configfixture.h"

#include "vellicor/shell/networkform.h"
#include "vellicor/shell/securityform.h"
#include "vellicor/shell/tabbedview.h"
#include "vellicor/store/configmediator.h"
#include "vellicor/store/useroptionsmediator.h"

#include "common/applicationpaths.h"
#include "platform/recordinghelpopener.h"
#include "tests/support/scopedmount.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

// The main window over real stores in a temporary folder.
class TestTabbedView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void tabsInOrder();
    void helpTopics_data();
    void helpTopics();
    void applyFollowsChanges();
    void applyWritesTheFile();
    void applyStaysWhenTheFileCannotBeWritten();
    void promptForSave_data();
    void promptForSave();
    void okay_data();
    void okay();
    void cancelRevertsAndCloses();
    void defaultsResetTheGroup();
    void missingHelpTopicOneMessage();
    void applySaysWhetherEditsAreUnsaved_data();
    void applySaysWhetherEditsAreUnsaved();
    void restoredWindowKeepsEdits();

private:
    // Searches the whole window by object name and gives null when nothing matches. The callers
    // use the result unchecked, so renaming a button in the window crashes these tests instead of
    // failing them.
    QPushButton *button(const char *name) const
    {
        return m_view->findChild<QPushButton *>(QLatin1String(name));
    }
    QTabWidget *tabWidget() const { return m_view->findChild<QTabWidget *>("tabs"); }
    // Finds the field whichever tab is shown, so a test that wants to see what the tab loads must
    // first switch to Security.
    QLineEdit *xauthText() const
    {
        return m_view->securityForm()->findChild<QLineEdit *>("txtXauthFile");
    }

    // The window holds pointers to the other two objects, so it is declared last and destroyed
    // first.
    std::unique_ptr<ConfigFixture> m_fixture;
    std::unique_ptr<UserOptionsMediator> m_options;
    std::unique_ptr<TabbedView> m_view;
};

void TestTabbedView::initTestCase()
{
    // The help paths expected in helpTopics() lie below this folder.
    setApplicationDirectory(QStringLiteral(CORVANE_BIN_DIR));
}

void TestTabbedView::init()
{
    // This path is the stored value that later tests compare with: "/tmp/xauth" in the file means
    // that nothing was saved, "/tmp/other" that an edit was.
    m_fixture = std::make_unique<ConfigFixture>(
        QStringLiteral("<XAuthorityPath>/tmp/xauth</XAuthorityPath>"));
    // The Connections tab makes the user's connection folder: keep it in the fixture.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_fixture->folder() + "/config"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_fixture->folder() + "/data"));
    m_options = std::make_unique<UserOptionsMediator>(m_fixture->folder() + "/Vellicor.uo");
    m_view = std::make_unique<TabbedView>(&m_fixture->config(), m_options.get());
    // The tests of OK and Cancel read isVisible() to tell whether the window closed, which means
    // something only if it was shown first.
    m_view->show();
}

void TestTabbedView::cleanup()
{
    // Takes the objects down in the reverse order of init(). Left to the next init(), the old
    // fixture would be replaced while the old window still pointed into it.
    m_view.reset();
    m_options.reset();
    m_fixture.reset();
}

void TestTabbedView::tabsInOrder()
{
    QStringList texts;
    for (int i = 0; i < tabWidget()->count(); ++i) {
        texts.append(tabWidget()->tabText(i));
        QVERIFY(!tabWidget()->tabIcon(i).isNull());
        // Each page carries the title too, not just the window around it.
        QCOMPARE(tabWidget()->widget(i)->windowTitle(), QStringLiteral("Corvane 2012 Configuration"));
    }
    QCOMPARE(texts,
             QStringList({"Connections", "Window", "Network", "Input", "Font", "Security"}));
    QCOMPARE(m_view->windowTitle(), QStringLiteral("Corvane 2012 Configuration"));
    // Loading the record into the forms must not count as an edit.
    QVERIFY(!button("btnApply")->isEnabled());
}

void TestTabbedView::helpTopics_data()
{
    // A key of 0 stands for a click on the Help button; other values are sent to the window as a
    // key press.
    QTest::addColumn<int>("tab");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("file");

    QTest::newRow("Connections, F1") << 0 << int(Qt::Key_F1) << "Connections.htm";
    QTest::newRow("Window, F1") << 1 << int(Qt::Key_F1) << "Window.htm";
    QTest::newRow("Network, Help key") << 2 << int(Qt::Key_Help) << "Network.htm";
    QTest::newRow("Input, F1") << 3 << int(Qt::Key_F1) << "Input.htm";
    QTest::newRow("Font, button") << 4 << 0 << "Font.htm";
    QTest::newRow("Security, F1") << 5 << int(Qt::Key_F1) << "Security.htm";
}

void TestTabbedView::helpTopics()
{
    QFETCH(int, tab);
    QFETCH(int, key);
    QFETCH(QString, file);

    // Takes the place of the real opener, so it has to be there before the key or click.
    RecordingHelpOpener recorder;
    tabWidget()->setCurrentIndex(tab);
    if (key)
        QTest::keyClick(m_view.get(), Qt::Key(key));
    else
        button("btnHelp")->click();
    // One request is seen in two forms. For Network the topic ends in
    // "corvane_en.chm::/Vellicor/Network.htm" and the file in "/help/Vellicor/Network.htm".
    // Comparing whole lists also proves that help was opened just once.
    QCOMPARE(recorder.topics(),
             QStringList{applicationFilePath("corvane_en.chm::/Vellicor/" + file)});
    QCOMPARE(recorder.files(),
             QStringList{QStringLiteral(CORVANE_BIN_DIR "/help/Vellicor/") + file});
}

void TestTabbedView::applyFollowsChanges()
{
    tabWidget()->setCurrentIndex(5);
    xauthText()->setText(QStringLiteral("/tmp/other"));
    QVERIFY(button("btnApply")->isEnabled());
    // Typing the stored value again disables Apply, so the button follows the difference from the
    // record and not the mere fact that something was typed.
    xauthText()->setText(QStringLiteral("/tmp/xauth"));
    QVERIFY(!button("btnApply")->isEnabled());
}

void TestTabbedView::applyWritesTheFile()
{
    tabWidget()->setCurrentIndex(5);
    xauthText()->setText(QStringLiteral("/tmp/other"));
    button("btnApply")->click();
    QVERIFY(!button("btnApply")->isEnabled());
    QCOMPARE(m_fixture->xpath("/Configuration/XAuthorityPath"), QStringLiteral("/tmp/other"));
    QVERIFY(m_view->isVisible());
}

void TestTabbedView::applyStaysWhenTheFileCannotBeWritten()
{
    QString why;
    // A read-only mount makes the write fail without touching file permissions. Where the mount
    // cannot be made, the reason is in why and the test is skipped.
    auto readOnly = TestSupport::ScopedMount::bindReadOnly(m_fixture->folder(), &why);
    if (!readOnly)
        QSKIP(qPrintable(why));
    BoxAnswers boxes({QMessageBox::Ok});
    tabWidget()->setCurrentIndex(5);
    xauthText()->setText(QStringLiteral("/tmp/other"));
    button("btnApply")->click();
    // Polls with the event loop running, so the box may also come after click() has returned.
    QTRY_COMPARE(boxes.texts().size(), 1);
    QVERIFY(button("btnApply")->isEnabled());
    // Ends the mount, so that the second Apply below can write. The file must still hold the old
    // path, which shows that the failed attempt left it whole.
    readOnly.reset();
    QCOMPARE(m_fixture->xpath("/Configuration/XAuthorityPath"), QStringLiteral("/tmp/xauth"));
    // Once the folder can be written again, Apply goes through.
    button("btnApply")->click();
    QVERIFY(!button("btnApply")->isEnabled());
    QCOMPARE(m_fixture->xpath("/Configuration/XAuthorityPath"), QStringLiteral("/tmp/other"));
}

void TestTabbedView::promptForSave_data()
{
    // A storedMode of 1 is the mode before any save and 0 the one that a saved override leaves.
    // With an empty address, Yes cannot save, so that row expects tab 2 and mode 1.
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("tabAfter");
    QTest::addColumn<int>("storedMode");
    QTest::addColumn<bool>("editsKept");

    QTest::newRow("Yes saves and moves") << "host" << int(QMessageBox::Yes) << 3 << 0 << true;
    QTest::newRow("Yes with bad input stays") << "" << int(QMessageBox::Yes) << 2 << 1 << true;
    QTest::newRow("No moves without saving") << "host" << int(QMessageBox::No) << 3 << 1 << true;
    QTest::newRow("Cancel stays with the edits") << "host" << int(QMessageBox::Cancel) << 2 << 1 << true;
}

void TestTabbedView::promptForSave()
{
    QFETCH(QString, address);
    QFETCH(int, answer);
    QFETCH(int, tabAfter);
    QFETCH(int, storedMode);
    QFETCH(bool, editsKept);

    tabWidget()->setCurrentIndex(2);
    NetworkForm *network = m_view->networkForm();
    network->findChild<QRadioButton *>("rbOverride")->click();
    network->findChild<QLineEdit *>("txtOverrideAddress")->setText(address);
    // The first answer goes to the question about saving. The second is for the message that
    // follows when Yes meets an empty address; the other rows have no use for it.
    BoxAnswers boxes({answer, QMessageBox::Ok});
    tabWidget()->setCurrentIndex(3);
    // Looks for the question among the texts instead of comparing the list, since bad input adds a
    // second box.
    QVERIFY(boxes.texts().contains(
        QStringLiteral("Do you want to save the changes you have made on this form?")));
    QCOMPARE(tabWidget()->currentIndex(), tabAfter);
    QCOMPARE(m_fixture->config().networkValues()->DisplayAddressMode, storedMode);
    QCOMPARE(network->findChild<QRadioButton *>("rbOverride")->isChecked(), editsKept);
    if (tabAfter == 2) {
        // Still on the tab: leaving it again asks again.
        BoxAnswers again({QMessageBox::No});
        // The edits are still unsaved here, so the question must come exactly once more, and No
        // lets the move to tab 4 go through.
        tabWidget()->setCurrentIndex(4);
        QCOMPARE(again.texts().size(), 1);
        QCOMPARE(tabWidget()->currentIndex(), 4);
    }
    // A tab reached after the question shows the record, not the form's defaults.
    tabWidget()->setCurrentIndex(5);
    QCOMPARE(xauthText()->text(), QStringLiteral("/tmp/xauth"));
}

void TestTabbedView::okay_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("closed");
    QTest::newRow("good input closes") << "host" << true;
    QTest::newRow("bad input stays open") << "" << false;
}

void TestTabbedView::okay()
{
    QFETCH(QString, address);
    QFETCH(bool, closed);

    tabWidget()->setCurrentIndex(2);
    NetworkForm *network = m_view->networkForm();
    network->findChild<QRadioButton *>("rbOverride")->click();
    network->findChild<QLineEdit *>("txtOverrideAddress")->setText(address);
    // Answers the message about an empty address; with good input no box is needed.
    BoxAnswers boxes({QMessageBox::Ok});
    button("btnOkay")->click();
    QCOMPARE(!m_view->isVisible(), closed);
    // The fixture's file starts without this element, so an empty result means that OK wrote
    // nothing.
    QCOMPARE(m_fixture->xpath("/Configuration/DisplayAddressMode"),
             closed ? QStringLiteral("override") : QString());
}

void TestTabbedView::cancelRevertsAndCloses()
{
    tabWidget()->setCurrentIndex(5);
    xauthText()->setText(QStringLiteral("/tmp/other"));
    button("btnCancel")->click();
    QVERIFY(!m_view->isVisible());
    // Closing only hides the window, so its field can still be read and must show the stored path
    // again.
    QCOMPARE(xauthText()->text(), QStringLiteral("/tmp/xauth"));
    QVERIFY(!button("btnApply")->isEnabled());
    QCOMPARE(m_fixture->config().securityValues()->XAuthorityPath, QStringLiteral("/tmp/xauth"));
}

void TestTabbedView::defaultsResetTheGroup()
{
    tabWidget()->setCurrentIndex(5);
    // Confirms the question that the Defaults button asks.
    BoxAnswers boxes({QMessageBox::Yes});
    // Searched from the security form, so that a button of the same name on another tab cannot be
    // hit.
    m_view->securityForm()->findChild<QPushButton *>("btnDefaults")->click();
    QCOMPARE(m_fixture->config().securityValues()->XAuthorityPath, QString());
    QCOMPARE(xauthText()->text(), QString());
    // Counting the nodes tells a removed element from an empty one, which would both read as empty
    // text. The file has changed without a click on Apply.
    QCOMPARE(m_fixture->xpath("count(/Configuration/XAuthorityPath)"), QStringLiteral("0"));
    QVERIFY(!button("btnApply")->isEnabled());
}

// A help topic that is not installed is told once, in the main window's box.
void TestTabbedView::missingHelpTopicOneMessage()
{
    QTemporaryDir application;
    setApplicationDirectory(application.path());
    // A failing QCOMPARE returns from the function at once, so the folder is put back by a guard
    // and not by a last statement.
    const auto restore = qScopeGuard([] { setApplicationDirectory(QStringLiteral(CORVANE_BIN_DIR)); });
    BoxAnswers boxes({QMessageBox::Ok});
    // Any other modal box is closed, and counted, so that it cannot block the test.
    int otherBoxes = 0;
    QTimer closer;
    // The timer also fires inside the event loop of a modal box, where the test itself is held up.
    connect(&closer, &QTimer::timeout, this, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            ++otherBoxes;
            box->reject();
        }
    });
    closer.start(10);
    tabWidget()->setCurrentIndex(2);
    button("btnHelp")->click();
    QTRY_COMPARE(boxes.texts().size(), 1);
    QVERIFY2(boxes.texts().first().contains("Network.htm"), qPrintable(boxes.texts().first()));
    // Gives the 10 ms timer several more turns, so that a second box arriving late is still
    // counted.
    QTest::qWait(50);
    QCOMPARE(otherBoxes, 0);
}

void TestTabbedView::applySaysWhetherEditsAreUnsaved_data()
{
    // Apply stays enabled exactly where edits are left unsaved on the tab then shown. After No the
    // tab shown is the next one, which has no edits, hence false.
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("applyEnabled");

    QTest::newRow("Apply with bad input") << "apply" << "" << true;
    QTest::newRow("Apply with good input") << "apply" << "host" << false;
    QTest::newRow("OK with bad input") << "ok" << "" << true;
    QTest::newRow("question answered Cancel") << "cancel" << "host" << true;
    QTest::newRow("question answered Yes, bad input") << "yes" << "" << true;
    QTest::newRow("question answered Yes") << "yes" << "host" << false;
    QTest::newRow("question answered No") << "no" << "host" << false;
}

void TestTabbedView::applySaysWhetherEditsAreUnsaved()
{
    QFETCH(QString, action);
    QFETCH(QString, address);
    QFETCH(bool, applyEnabled);

    tabWidget()->setCurrentIndex(2);
    NetworkForm *network = m_view->networkForm();
    network->findChild<QRadioButton *>("rbOverride")->click();
    network->findChild<QLineEdit *>("txtOverrideAddress")->setText(address);
    QVERIFY(button("btnApply")->isEnabled());
    if (action == "apply" || action == "ok") {
        BoxAnswers boxes({QMessageBox::Ok});
        button(action == "apply" ? "btnApply" : "btnOkay")->click();
    } else {
        const int answer = action == "cancel" ? QMessageBox::Cancel
            : action == "yes"                 ? QMessageBox::Yes
                                              : QMessageBox::No;
        // As in promptForSave(), the second answer is for the message about bad input.
        BoxAnswers boxes({answer, QMessageBox::Ok});
        tabWidget()->setCurrentIndex(3);
    }
    QCOMPARE(button("btnApply")->isEnabled(), applyEnabled);
    // The button and the form shown must agree. For "yes" with an empty address that form is still
    // Network; with "host" it is the Input tab.
    QCOMPARE(qobject_cast<SettingsTab *>(tabWidget()->currentWidget())->isFormChanged(), applyEnabled);
}

// Minimised and restored, the window keeps what the user typed on the tab shown.
void TestTabbedView::restoredWindowKeepsEdits()
{
    tabWidget()->setCurrentIndex(2);
    NetworkForm *network = m_view->networkForm();
    network->findChild<QRadioButton *>("rbOverride")->click();
    network->findChild<QLineEdit *>("txtOverrideAddress")->setText("host");
    {
        // Cancel keeps the window on Network with its edits unsaved, the state in which it is then
        // minimised.
        BoxAnswers boxes({QMessageBox::Cancel});
        tabWidget()->setCurrentIndex(3);
    }
    QCOMPARE(tabWidget()->currentIndex(), 2);
    m_view->showMinimized();
    // The window system may report the new state later, so it is waited for both here and after
    // restoring.
    QTRY_VERIFY(m_view->isMinimized());
    m_view->showNormal();
    QTRY_VERIFY(!m_view->isMinimized());
    QCOMPARE(network->findChild<QLineEdit *>("txtOverrideAddress")->text(), QStringLiteral("host"));
    QVERIFY(button("btnApply")->isEnabled());
}

QTEST_MAIN(TestTabbedView)
#include "tst_tabbedview.moc"
