/*
 * Sets button states on the pages of a TestWizard and compares them with what the dialog's four
 * buttons show. Two helpers turn the buttons into short strings, so one comparison covers all four
 * at once. The click test goes the other way, from a button to the current page and on to the
 * closing dialog, and reads the order from a log shared with the pages. The remaining tests cover
 * a wizard without pages and the switch between pages: what is hidden, whose reports count, and
 * when the new page is initialized.
 */
#include "testwizard.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

// The page-by-page framework: which buttons a page enables, which one Enter presses,
// and what each button asks of the page.
class tst_Wizard : public QObject
{
    Q_OBJECT

private slots:
    void blankWizard();
    void buttonStates_data();
    void buttonStates();
    void buttonsCallPage_data();
    void buttonsCallPage();
    void switchDisconnectsOldPage();
    void statesBeforeInitialize();
    void sameIndexInitializesAgain();
};

namespace
{

// Finds a button by object name anywhere below the wizard. The callers use the result unchecked,
// so the name has to exist.
QPushButton *button(Wizard &wizard, const char *name)
{
    return wizard.findChild<QPushButton *>(QLatin1String(name));
}

// "F" finish, "C" cancel, "N" next, "B" back: the enabled buttons, in that order.
QString enabledButtons(Wizard &wizard)
{
    QString enabled;
    for (const auto &[letter, name] :
        { std::pair { 'F', "btnFinish" }, std::pair { 'C', "btnCancel" },
            std::pair { 'N', "btnNext" }, std::pair { 'B', "btnBack" } }) {
        if (button(wizard, name)->isEnabled())
            enabled += QLatin1Char(letter);
    }
    return enabled;
}

// Joins the names of all default buttons instead of stopping at the first, so two defaults at once
// give a string that matches no expected value.
QString defaultButton(Wizard &wizard)
{
    QString found;
    for (const char *name : { "btnFinish", "btnCancel", "btnNext", "btnBack" }) {
        if (button(wizard, name)->isDefault())
            found += QLatin1String(name);
    }
    return found;
}

} // namespace

void tst_Wizard::blankWizard()
{
    TestWizard wizard(false);
    QCOMPARE(wizard.objectName(), QStringLiteral("WizardClass"));
    QVERIFY(wizard.currentPage());
    QCOMPARE(enabledButtons(wizard), QString());
    QCOMPARE(defaultButton(wizard), QString());

    WizardPage *blank = wizard.currentPage();
    // There are no pages to switch to, so both indexes must be ignored and the blank page must
    // stay the current one.
    wizard.setCurrentPage(0);
    wizard.setCurrentPage(5);
    QCOMPARE(wizard.currentPage(), blank);
    QCOMPARE(wizard.size(), QSize(500, 420));
}

void tst_Wizard::buttonStates_data()
{
    QTest::addColumn<bool>("finish");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<bool>("next");
    QTest::addColumn<bool>("back");
    QTest::addColumn<QString>("enabled");
    QTest::addColumn<QString>("defaultButton");

    // Together the rows fix the order in which the default is chosen among the enabled buttons:
    // Finish, Next, Back, then Cancel.
    QTest::newRow("all") << true << true << true << true << "FCNB"
                         << "btnFinish";
    QTest::newRow("finish and next") << true << false << true << false << "FN"
                                     << "btnFinish";
    QTest::newRow("next and back") << false << false << true << true << "NB"
                                   << "btnNext";
    QTest::newRow("next, back, cancel") << false << true << true << true << "CNB"
                                        << "btnNext";
    // Cancel is the default only when nothing else is enabled; here Back takes it.
    QTest::newRow("back and cancel") << false << true << false << true << "CB"
                                     << "btnBack";
    QTest::newRow("cancel only") << false << true << false << false << "C"
                                 << "btnCancel";
    QTest::newRow("finish and cancel") << true << true << false << false << "FC"
                                       << "btnFinish";
    // With nothing enabled, no button may keep the default it had from the opposite states.
    QTest::newRow("none") << false << false << false << false << ""
                          << "";
}

void tst_Wizard::buttonStates()
{
    QFETCH(bool, finish);
    QFETCH(bool, cancel);
    QFETCH(bool, next);
    QFETCH(bool, back);
    QFETCH(QString, enabled);
    QFETCH(QString, defaultButton);

    TestWizard wizard(true);
    wizard.setCurrentPage(0);
    // Start from the opposite states so that every flag has to change.
    wizard.testPage(0)->setStates(!finish, !cancel, !next, !back);
    // For "back and cancel" the first call enables Finish and Next, with Finish as default; this
    // one must turn both off and move the default to Back.
    wizard.testPage(0)->setStates(finish, cancel, next, back);
    QCOMPARE(enabledButtons(wizard), enabled);
    // The fetched variable hides the helper of the same name, hence the leading colons.
    QCOMPARE(::defaultButton(wizard), defaultButton);
}

void tst_Wizard::buttonsCallPage_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QStringList>("log");
    // -1 stands for a dialog that stays open. It can't be mistaken for a real result, as Rejected
    // is 0 and Accepted is 1.
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("visible");

    QTest::newRow("finish") << "btnFinish" << QStringList { "first:finish" }
                            << int(QDialog::Accepted) << false;
    QTest::newRow("cancel") << "btnCancel" << QStringList { "first:cancel" }
                            << int(QDialog::Rejected) << false;
    QTest::newRow("next") << "btnNext" << QStringList { "first:next" } << -1 << true;
    QTest::newRow("back") << "btnBack" << QStringList { "first:back" } << -1 << true;
}

void tst_Wizard::buttonsCallPage()
{
    QFETCH(QString, button);
    QFETCH(QStringList, log);
    QFETCH(int, result);
    QFETCH(bool, visible);

    TestWizard wizard(true);
    wizard.setCurrentPage(0);
    wizard.testPage(0)->setStates(true, true, true, true);
    wizard.show();
    QSignalSpy finished(&wizard, &QDialog::finished);
    // The page's own step comes before the dialog closes.
    if (result >= 0)
        connect(&wizard, &QDialog::finished, &wizard, [&wizard] { wizard.log.append("closed"); });
    // Drops what the setup above may have logged, so that only the click is compared.
    wizard.log.clear();
    ::button(wizard, button.toLatin1().constData())->click();

    if (result >= 0) {
        // For Finish the full log is then "first:finish", "closed"; a dialog that closed before
        // asking its page would give the reverse.
        log.append("closed");
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(0).toInt(), result);
    } else {
        QCOMPARE(finished.size(), 0);
    }
    QCOMPARE(wizard.log, log);
    QCOMPARE(wizard.isVisible(), visible);
}

void tst_Wizard::switchDisconnectsOldPage()
{
    TestWizard wizard(true);
    wizard.setCurrentPage(0);
    wizard.testPage(0)->setStates(true, true, true, true);
    wizard.setCurrentPage(1);
    // The wizard is never shown here, so isVisible() would be false for both pages; isHidden()
    // tells them apart.
    QVERIFY(wizard.testPage(0)->isHidden());
    QVERIFY(!wizard.testPage(1)->isHidden());
    // All four buttons were on for the first page. The second has enabled none, so the switch
    // itself must clear them.
    QCOMPARE(enabledButtons(wizard), QString());

    // The old page's report no longer reaches the buttons; the new one's does.
    wizard.testPage(0)->setStates(true, true, true, true);
    QCOMPARE(enabledButtons(wizard), QString());
    wizard.testPage(1)->setStates(false, true, false, true);
    QCOMPARE(enabledButtons(wizard), QStringLiteral("CB"));
}

void tst_Wizard::statesBeforeInitialize()
{
    TestWizard wizard(true);
    wizard.setCurrentPage(0);
    TestPage *second = wizard.testPage(1);
    // Set before the page becomes current, so the wizard has to read it during the switch.
    second->nextEnabled = true;
    QString seen;
    // Looks at the buttons from within the page's initialization. Were the states applied only
    // afterwards, Next would not be seen as enabled yet.
    second->onInitialize = [&] { seen = enabledButtons(wizard); };
    wizard.setCurrentPage(1);
    QCOMPARE(seen, QStringLiteral("N"));
}

void tst_Wizard::sameIndexInitializesAgain()
{
    TestWizard wizard(true);
    wizard.setCurrentPage(1);
    wizard.setCurrentPage(1);
    // Choosing the current index again is not skipped: the page is initialized once per call.
    QCOMPARE(wizard.testPage(1)->initialized, 2);
    QCOMPARE(wizard.currentPage(), wizard.testPage(1));
    // Here the page being left and the page being entered are the same widget, so it must not end
    // up hidden.
    QVERIFY(!wizard.testPage(1)->isHidden());
}

QTEST_MAIN(tst_Wizard)
#include "tst_wizard.moc"
