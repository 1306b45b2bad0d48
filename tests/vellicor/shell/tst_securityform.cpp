/*
 * Operates the security settings tab as a user would and checks what reaches the configuration. A
 * fixture builds the configuration from an XML snippet, the form works on its security values, and
 * the tests find the widgets by object name, so renaming a widget in the form breaks them. The
 * host dialog and message boxes are modal and hold up the call that opens them; their answers are
 * therefore arranged beforehand.
 */
#include "configfixture.h"

#include "vellicor/shell/securityform.h"
#include "vellicor/store/configmediator.h"
#include "vellicor/store/hostnamedialog.h"

#include "common/applicationpaths.h"
#include "platform/recordinghelpopener.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QSignalSpy>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTimer>
#include <QtTest>

class TestSecurityForm : public QObject
{
    Q_OBJECT

private slots:
    void defaults();
    void roundTrip_data();
    void roundTrip();
    void allowAllKeepsHosts();
    void hostHelp();
    void unstorableText_data();
    void unstorableText();

private:
    void answerHostDialog(const QString &host);
};

// Call this before the click that opens the dialog. The click does not return until the dialog
// closes, and the queued timer fires inside the dialog's own event loop.
void TestSecurityForm::answerHostDialog(const QString &host)
{
    // The host is captured by value, because the lambda runs after this method has returned.
    QTimer::singleShot(0, this, [host] {
        auto *dialog = qobject_cast<HostNameDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        dialog->setHostName(host);
        dialog->accept();
    });
}

void TestSecurityForm::defaults()
{
    ConfigFixture fixture;
    // The form gets a pointer to the fixture's values, so the fixture is declared first and is
    // destroyed last.
    SecurityForm form(fixture.config().securityValues());
    form.show();
    QVERIFY(form.findChild<QRadioButton *>("rbHostAllowList")->isChecked());
    QVERIFY(form.findChild<QGroupBox *>("grpAllowByHostAddresses")->isEnabled());
    // Page 0 is the "No hosts allowed" page, and page 1 holds the list.
    QCOMPARE(form.findChild<QStackedWidget *>("stackAllowedHosts")->currentIndex(), 0);
    QVERIFY(form.findChild<QCheckBox *>("cbPromptForOther")->isChecked());
    // Filling the widgets from the stored values must not count as a change by the user.
    QVERIFY(!form.isFormChanged());
}

void TestSecurityForm::roundTrip_data()
{
    QTest::addColumn<QString>("snippet");
    // An action is a word with an argument after a colon, or the bare object name of a button to
    // click. An expectation is an XPath expression, an equals sign and the value it must give.
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<QStringList>("expected");

    const QString hosts = QStringLiteral(
        "<AllowedHosts><Host>first</Host><Host>second</Host></AllowedHosts>");
    // The new host goes in front of first and second, which moves second from place 2 to 3.
    QTest::newRow("added host goes first")
        << hosts << QStringList{"add:new.example"}
        << QStringList{"/Configuration/AllowedHosts/Host[1]=new.example",
                       "/Configuration/AllowedHosts/Host[3]=second"};
    // Rows count from 0 but XPath places from 1, so select:1 leads to Host[2].
    QTest::newRow("edited host")
        << hosts << QStringList{"select:1", "edit:changed"}
        << QStringList{"/Configuration/AllowedHosts/Host[2]=changed"};
    QTest::newRow("removed host")
        << hosts << QStringList{"select:0", "remove"}
        << QStringList{"count(/Configuration/AllowedHosts/Host)=1",
                       "/Configuration/AllowedHosts/Host[1]=second"};
    QTest::newRow("xauth file")
        << "" << QStringList{"xauth:/home/u/my files/.Xauthority"}
        << QStringList{"/Configuration/XAuthorityPath=/home/u/my files/.Xauthority"};
    // The two hosts stay in the configuration although all hosts are now allowed.
    QTest::newRow("allow all and no prompt")
        << hosts << QStringList{"rbHostAllowAll", "cbPromptForOther"}
        << QStringList{"/Configuration/AllowAllHosts=true", "/Configuration/AllowByPrompt=false",
                       "count(/Configuration/AllowedHosts/Host)=2"};
}

void TestSecurityForm::roundTrip()
{
    QFETCH(QString, snippet);
    QFETCH(QStringList, actions);
    QFETCH(QStringList, expected);

    ConfigFixture fixture(snippet);
    SecurityForm form(fixture.config().securityValues());
    fixture.connectSaves(form);
    form.show();
    QVERIFY(!form.isFormChanged());
    auto *list = form.findChild<QListView *>("lstAllowedHosts");
    for (const QString &action : actions) {
        // Takes all that follows the first colon, so a value may contain further colons. Without a
        // colon the argument is empty.
        const QString argument = action.section(QLatin1Char(':'), 1);
        if (action.startsWith(QLatin1String("add:"))) {
            answerHostDialog(argument);
            form.findChild<QPushButton *>("btnHostAdd")->click();
        } else if (action.startsWith(QLatin1String("edit:"))) {
            answerHostDialog(argument);
            form.findChild<QPushButton *>("btnHostEdit")->click();
        } else if (action.startsWith(QLatin1String("select:"))) {
            list->setCurrentIndex(list->model()->index(argument.toInt(), 0));
            // Selecting a row is what enables editing; a click on a disabled button would do
            // nothing.
            QVERIFY(form.findChild<QPushButton *>("btnHostEdit")->isEnabled());
        } else if (action == QLatin1String("remove")) {
            form.findChild<QPushButton *>("btnHostRemove")->click();
        } else if (action.startsWith(QLatin1String("xauth:"))) {
            form.findChild<QLineEdit *>("txtXauthFile")->setText(argument);
        } else {
            // Radio buttons and check boxes share this base class. The prompt box is checked by
            // default, so one click turns it off.
            form.findChild<QAbstractButton *>(action)->click();
        }
    }
    // An empty text means that all expectations were met; otherwise it says what differed.
    const QString wrong = fixture.applyAndCompare(form, expected);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    // A successful save makes the saved state the new starting point.
    QVERIFY(!form.isFormChanged());
}

void TestSecurityForm::allowAllKeepsHosts()
{
    ConfigFixture fixture(QStringLiteral("<AllowedHosts><Host>only</Host></AllowedHosts>"));
    SecurityForm form(fixture.config().securityValues());
    form.show();
    auto *list = form.findChild<QListView *>("lstAllowedHosts");
    auto *stack = form.findChild<QStackedWidget *>("stackAllowedHosts");
    QCOMPARE(stack->currentIndex(), 1);
    list->setCurrentIndex(list->model()->index(0, 0));
    form.findChild<QRadioButton *>("rbHostAllowAll")->click();
    QVERIFY(!form.findChild<QGroupBox *>("grpAllowByHostAddresses")->isEnabled());
    // Allowing all hosts clears the selection and disables the group, but the row itself must
    // remain, so that switching back brings the list up as it was.
    QVERIFY(!list->selectionModel()->hasSelection());
    QCOMPARE(list->model()->rowCount(), 1);
    // Removing the last host shows "No hosts allowed".
    form.findChild<QRadioButton *>("rbHostAllowList")->click();
    // The selection was lost above, so the row is selected again before it can be removed.
    list->setCurrentIndex(list->model()->index(0, 0));
    form.findChild<QPushButton *>("btnHostRemove")->click();
    QCOMPARE(stack->currentIndex(), 0);
    QVERIFY(!form.findChild<QPushButton *>("btnHostRemove")->isEnabled());
}

void TestSecurityForm::hostHelp()
{
    ConfigFixture fixture;
    SecurityForm form(fixture.config().securityValues());
    RecordingHelpOpener recorder;
    // Emits the dialog's signal directly, so the dialog need not be opened. The recorder already
    // exists and takes down the topic.
    emit form.hostNameDialog()->helpClicked();
    QCOMPARE(recorder.topics(),
             QStringList{applicationFilePath("corvane_en.chm::/Product/Config/Security/About_Security.htm")});
}

void TestSecurityForm::unstorableText_data()
{
    QTest::addColumn<QString>("xauth");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("message");

    // XML 1.0 allows neither the control character 0x1B nor U+FFFF. Only one of the two fields is
    // bad in each row, so the message shows which one was rejected.
    QTest::newRow("xauth file") << "/tmp/x\x1b" << "h" << "Invalid value entered for Xauth File.";
    QTest::newRow("host") << "/tmp/x" << QStringLiteral("h") + QChar(0xffff)
                          << "Invalid value entered for Allowed Host Addresses.";
}

// A text the configuration file cannot hold is invalid input: the record stays as it was.
void TestSecurityForm::unstorableText()
{
    QFETCH(QString, xauth);
    QFETCH(QString, host);
    QFETCH(QString, message);

    ConfigFixture fixture;
    SecurityValues *values = fixture.config().securityValues();
    // A copy, since the pointer leads to the very record that a save would change.
    const SecurityValues before = *values;
    SecurityForm form(values);
    form.show();
    form.findChild<QLineEdit *>("txtXauthFile")->setText(xauth);
    QAbstractItemModel *hosts = form.findChild<QListView *>("lstAllowedHosts")->model();
    // Enters the host through the list's model, without the dialog, so that saveState() is what
    // meets the text.
    QVERIFY(hosts->insertRow(0));
    QVERIFY(hosts->setData(hosts->index(0, 0), host));
    // Set up before saving, because the message box would otherwise wait for an answer.
    BoxAnswers boxes({QMessageBox::Ok});
    QSignalSpy saved(&form, &SettingsTab::stateSaved);
    QVERIFY(!form.saveState());
    QCOMPARE(boxes.texts(), QStringList{message});
    // A refused save must not announce itself as done to those who listen for it.
    QCOMPARE(saved.count(), 0);
    QVERIFY(*values == before);
}

QTEST_MAIN(TestSecurityForm)
#include "tst_securityform.moc"
