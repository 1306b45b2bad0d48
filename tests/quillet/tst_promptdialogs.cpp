/*
 * Drives the eight prompt dialogs directly, without the handlers that open them in the program.
 * Tables of factories let one test body run over many dialogs, checking their form, plain-text
 * labels and modal results. The remaining tests build single dialogs and compare labels, fields
 * and getters. Widgets are looked up by object name and buttons by their text, so renaming either
 * in a form breaks these tests.
 */
#include "algdlg.h"
#include "logdlg.h"
#include "logindlg.h"
#include "passphrasedlg.h"
#include "passworddlg.h"
#include "promptdlg.h"
#include "storehostkeydlg.h"
#include "updatehostkeydlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <pwd.h>
#include <unistd.h>

using namespace Halvern;

using DialogFactory = std::function<QDialog *()>;
// Makes the factory type usable as a test column; form(), continueFollowsTheField() and result()
// fetch it.
Q_DECLARE_METATYPE(DialogFactory)

namespace
{

// Compares the text exactly as the button holds it, so a mnemonic ampersand would prevent a match,
// unlike in buttonTexts(). Gives null when no button fits, which the callers that name a button
// from a table check before clicking. The dialog must contain a box named "buttonBox".
QPushButton *button(QDialog *dialog, const QString &text)
{
    const auto *box = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    for (QAbstractButton *candidate : box->buttons()) {
        if (candidate->text() == text)
            return qobject_cast<QPushButton *>(candidate);
    }
    return nullptr;
}

QStringList buttonTexts(QDialog *dialog)
{
    QStringList texts;
    const auto *box = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    for (QAbstractButton *candidate : box->buttons())
        texts.append(candidate->text().remove(QLatin1Char('&')));
    // The order of a button box depends on the platform style, so the texts are sorted. Expected
    // lists have to be in sorted order too, for instance "Don't Log" before "Keep Logging".
    texts.sort();
    return texts;
}

// Looks up a descendant by type and object name. A miss gives null and a warning that names the
// widget, which helps when the caller uses the result straight away.
template <typename T> T *child(QDialog *dialog, const char *name)
{
    T *found = dialog->findChild<T *>(QLatin1String(name));
    if (!found)
        qWarning("no %s", name);
    return found;
}

// Runs the dialog modally and, once it shows, does what the user would.
int runWith(QDialog *dialog, const std::function<void(QDialog *)> &act)
{
    // Queued before exec() blocks, the timer fires inside the dialog's own event loop. The dialog
    // is also the timer's context, so the call is dropped if the dialog is destroyed first. The
    // action is copied into the lambda because it runs later.
    QTimer::singleShot(0, dialog, [dialog, act] {
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        act(dialog);
    });
    // Returns only once the dialog has been finished, so the action has to accept, reject or close
    // it.
    return dialog->exec();
}

// Reads the account name for the real user id from the user database, not from an environment
// variable. Without an entry it gives a null string, and loginOffersTheUserName() then stops at
// its check for an empty name.
QString systemUserName()
{
    const passwd *entry = getpwuid(getuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

} // namespace

// The eight dialogs driven offscreen: their forms, enabling rules, defaults and results.
class TestPromptDialogs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void form_data();
    void form();
    void continueFollowsTheField_data();
    void continueFollowsTheField();
    void loginOffersTheUserName();
    void passwordShowsUserThenHost();
    void valuesStayPlainText_data();
    void valuesStayPlainText();
    void result_data();
    void result();
    void readBack();
};

void TestPromptDialogs::initTestCase()
{
    // Set before the first dialog is built, because form_data() expects window titles that end in
    // this name.
    QApplication::setApplicationName(QStringLiteral("Quillet"));
}

void TestPromptDialogs::form_data()
{
    // Rows store a factory instead of a dialog, so each widget is created only when its row runs,
    // and every row starts with a fresh one.
    QTest::addColumn<DialogFactory>("make");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("objectName");
    QTest::addColumn<QStringList>("buttons");

    // Both lists are sorted to match what buttonTexts() returns; they do not describe the order on
    // screen.
    const QStringList acceptDecline { "Accept", "Decline" };
    const QStringList cancelContinue { "Cancel", "Continue" };
    QTest::newRow("AlgDlg") << DialogFactory([] { return new AlgDlg; }) << QSize(409, 179)
                            << "Algorithm - Quillet"
                            << "AlgDlgClass" << acceptDecline;
    QTest::newRow("LogDlg") << DialogFactory([] { return new LogDlg; }) << QSize(409, 195)
                            << "Log - Quillet"
                            << "LogDlgClass" << QStringList { "Don't Log", "Keep Logging" };
    QTest::newRow("LoginDlg") << DialogFactory([] { return new LoginDlg; }) << QSize(351, 138)
                              << "Login - Quillet"
                              << "LoginDlgClass" << cancelContinue;
    QTest::newRow("PassphraseDlg") << DialogFactory([] { return new PassphraseDlg; })
                                   << QSize(390, 195) << "Key Passphrase - Quillet"
                                   << "PassphraseDlgClass" << cancelContinue;
    QTest::newRow("PasswordDlg") << DialogFactory([] { return new PasswordDlg; }) << QSize(390, 195)
                                 << "Password - Quillet"
                                 << "PasswordDlgClass" << cancelContinue;
    QTest::newRow("PromptDlg") << DialogFactory([] { return new PromptDlg; }) << QSize(400, 180)
                               << "Answer Question - Quillet"
                               << "PromptDlgClass" << QStringList { "Cancel", "OK" };
    QTest::newRow("StoreHostKeyDlg") << DialogFactory([] { return new StoreHostKeyDlg; })
                                     << QSize(459, 218) << "Store Host Key - Quillet"
                                     << "StoreHostKeyDlgClass" << acceptDecline;
    QTest::newRow("UpdateHostKeyDlg") << DialogFactory([] { return new UpdateHostKeyDlg; })
                                      << QSize(459, 218) << "Update Host Key - Quillet"
                                      << "UpdateHostKeyDlgClass" << acceptDecline;
}

void TestPromptDialogs::form()
{
    QFETCH(DialogFactory, make);
    QFETCH(QSize, size);
    QFETCH(QString, title);
    QFETCH(QString, objectName);
    QFETCH(QStringList, buttons);

    // The factory hands over a plain pointer. Ownership is taken here, so the dialog is deleted
    // even when a failed check returns early.
    std::unique_ptr<QDialog> dialog(make());
    // Read before the dialog is ever shown, so this is the size it was built with and not one a
    // window system has adjusted.
    QCOMPARE(dialog->size(), size);
    QCOMPARE(dialog->windowTitle(), title);
    QCOMPARE(dialog->objectName(), objectName);
    QCOMPARE(buttonTexts(dialog.get()), buttons);
    const auto *icon = child<QLabel>(dialog.get(), "lblIcon");
    QVERIFY(icon);
    QCOMPARE(icon->pixmap().size(), QSize(48, 48));
    // Secrets are never shown; the login name is.
    for (const char *secret : { "txtPassphrase", "txtPassword", "txtResult" }) {
        // Uses findChild() and not child(), since a dialog normally lacks these fields and child()
        // would warn for each missing one. A dialog without the field simply skips the comparison.
        if (auto *field = dialog->findChild<QLineEdit *>(QLatin1String(secret)))
            QCOMPARE(field->echoMode(), QLineEdit::Password);
    }
    if (auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("txtUserName")))
        QCOMPARE(field->echoMode(), QLineEdit::Normal);
}

void TestPromptDialogs::continueFollowsTheField_data()
{
    QTest::addColumn<DialogFactory>("make");
    QTest::addColumn<QString>("field");

    QTest::newRow("PassphraseDlg")
        << DialogFactory([] { return new PassphraseDlg; }) << "txtPassphrase";
    QTest::newRow("PasswordDlg") << DialogFactory([] { return new PasswordDlg; }) << "txtPassword";
    QTest::newRow("LoginDlg") << DialogFactory([] { return new LoginDlg; }) << "txtUserName";
}

// Follows the Continue button through a full cycle: enabled at open, still enabled after typing,
// disabled once the field is emptied, then on and off again for a single character. The second
// round shows that the rule keeps following the field after its first change.
void TestPromptDialogs::continueFollowsTheField()
{
    QFETCH(DialogFactory, make);
    QFETCH(QString, field);

    std::unique_ptr<QDialog> dialog(make());
    // Shown without exec(), so control returns here and the test can send keys and look at the
    // button between them.
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    QPushButton *go = button(dialog.get(), QStringLiteral("Continue"));
    QVERIFY(go);
    auto *edit = dialog->findChild<QLineEdit *>(field);
    QVERIFY(edit);
    // Enabled at open, also over an empty field: no change has happened yet.
    QVERIFY(go->isEnabled());

    edit->setFocus();
    // Moves the cursor to the end and drops any selection. In LoginDlg the offered name is
    // selected, and without this step "ab" would replace it instead of being added to it.
    edit->end(false);
    QTest::keyClicks(edit, QStringLiteral("ab"));
    QVERIFY(go->isEnabled());
    // Selecting everything lets one Backspace empty the field, whatever text it held at the start.
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QCOMPARE(edit->text(), QString());
    QVERIFY(!go->isEnabled());
    QTest::keyClicks(edit, QStringLiteral("x"));
    QVERIFY(go->isEnabled());
    QTest::keyClick(edit, Qt::Key_Backspace);
    QVERIFY(!go->isEnabled());
}

void TestPromptDialogs::loginOffersTheUserName()
{
    LoginDlg dialog;
    const auto *edit = child<QLineEdit>(&dialog, "txtUserName");
    QVERIFY(edit);
    const QString name = systemUserName();
    QVERIFY(!name.isEmpty());
    QCOMPARE(edit->text(), name);
    // The whole name is selected, so a user who types replaces the offer and one who accepts at
    // once keeps it.
    QCOMPARE(edit->selectedText(), name);
    QCOMPARE(dialog.userName(), name);
    QVERIFY(button(&dialog, QStringLiteral("Continue"))->isEnabled());
}

void TestPromptDialogs::passwordShowsUserThenHost()
{
    PasswordDlg dialog;
    dialog.setLogin(QStringLiteral("example.org"), QStringLiteral("alice"));
    QCOMPARE(child<QLabel>(&dialog, "lblUsername")->text(), QStringLiteral("alice@example.org"));
    QVERIFY(!dialog.isRememberChecked());
    QCOMPARE(dialog.password(), QString());
}

// Prompts may come from the server: markup in them is shown as text, never rendered.
void TestPromptDialogs::valuesStayPlainText_data()
{
    using Fill = std::function<QDialog *(const QString &)>;
    // QFETCH requires the same type as the column, which is why valuesStayPlainText() declares an
    // identical alias. Each factory also puts the given text into the dialog, so the test body
    // needs no knowledge of the different setters.
    QTest::addColumn<Fill>("make");
    QTest::addColumn<QStringList>("labels");

    QTest::newRow("PromptDlg") << Fill([](const QString &t) {
        auto *d = new PromptDlg;
        d->setPrompt(t);
        return d;
    }) << QStringList { "lblPrompt" };
    QTest::newRow("PassphraseDlg") << Fill([](const QString &t) {
        auto *d = new PassphraseDlg;
        d->setKey(t);
        return d;
    }) << QStringList { "lblComment" };
    QTest::newRow("PasswordDlg") << Fill([](const QString &t) {
        auto *d = new PasswordDlg;
        // The same text goes in as host and user, so both halves of the label carry the markup.
        d->setLogin(t, t);
        return d;
    }) << QStringList { "lblUsername" };
    QTest::newRow("StoreHostKeyDlg") << Fill([](const QString &t) {
        auto *d = new StoreHostKeyDlg;
        // Host and key get the same text, so one search string serves for both labels listed in
        // the row.
        d->setHostKey(t, t);
        return d;
    }) << QStringList { "lblHostName", "lblHostKey" };
    QTest::newRow("UpdateHostKeyDlg") << Fill([](const QString &t) {
        auto *d = new UpdateHostKeyDlg;
        d->setHostKey(t, t);
        return d;
    }) << QStringList { "lblHostName", "lblHostKey" };
    QTest::newRow("AlgDlg") << Fill([](const QString &t) {
        auto *d = new AlgDlg;
        d->setValues(t, t);
        return d;
    }) << QStringList { "lblAlgorithmType", "lblAlgorithmName" };
    QTest::newRow("LogDlg") << Fill([](const QString &t) {
        auto *d = new LogDlg;
        d->setLogFile(t);
        return d;
    }) << QStringList { "lblLogFileName" };
}

void TestPromptDialogs::valuesStayPlainText()
{
    using Fill = std::function<QDialog *(const QString &)>;
    QFETCH(Fill, make);
    QFETCH(QStringList, labels);

    // Contains tags that a QLabel left on automatic format detection would take for rich text,
    // including an image that refers to a local file.
    const QString markup = QStringLiteral("<b>bold</b> <img src=\"/etc/passwd\">");
    std::unique_ptr<QDialog> dialog(make(markup));
    for (const QString &name : labels) {
        const auto *label = dialog->findChild<QLabel *>(name);
        QVERIFY2(label, qPrintable(name));
        // Tests for containment, not equality, because a label may add text of its own:
        // PasswordDlg shows the markup twice with an @ between.
        QVERIFY2(label->text().contains(markup), qPrintable(name));
        // text() returns the string that was set, whether or not it is rendered as rich text. The
        // format is therefore what proves that the tags appear as characters.
        QCOMPARE(label->textFormat(), Qt::PlainText);
    }
}

// Pairs each dialog with one way of leaving it and the code exec() should give. Only the
// affirmative button yields Accepted; the declining button, Escape and closing the window all
// yield Rejected.
void TestPromptDialogs::result_data()
{
    QTest::addColumn<DialogFactory>("make");
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("expected");

    const QList<std::pair<const char *, DialogFactory>> yesNo {
        { "AlgDlg", [] { return new AlgDlg; } },
        { "StoreHostKeyDlg", [] { return new StoreHostKeyDlg; } },
        { "UpdateHostKeyDlg", [] { return new UpdateHostKeyDlg; } },
    };
    // addRow() formats its name, so this loop makes names such as "AlgDlg Escape", while newRow()
    // takes its text as it stands.
    for (const auto &[name, make] : yesNo) {
        QTest::addRow("%s Accept", name) << make << "Accept" << int(QDialog::Accepted);
        QTest::addRow("%s Decline", name) << make << "Decline" << int(QDialog::Rejected);
        QTest::addRow("%s Escape", name) << make << "Escape" << int(QDialog::Rejected);
        QTest::addRow("%s close", name) << make << "close" << int(QDialog::Rejected);
    }
    const DialogFactory log = [] { return new LogDlg; };
    QTest::newRow("LogDlg Keep Logging") << log << "Keep Logging" << int(QDialog::Accepted);
    QTest::newRow("LogDlg Don't Log") << log << "Don't Log" << int(QDialog::Rejected);
    QTest::newRow("LogDlg Escape") << log << "Escape" << int(QDialog::Rejected);
    const QList<std::pair<const char *, DialogFactory>> credentials {
        { "LoginDlg", [] { return new LoginDlg; } },
        { "PassphraseDlg", [] { return new PassphraseDlg; } },
        { "PasswordDlg", [] { return new PasswordDlg; } },
    };
    for (const auto &[name, make] : credentials) {
        QTest::addRow("%s Continue", name) << make << "Continue" << int(QDialog::Accepted);
        QTest::addRow("%s Cancel", name) << make << "Cancel" << int(QDialog::Rejected);
        QTest::addRow("%s Escape", name) << make << "Escape" << int(QDialog::Rejected);
        QTest::addRow("%s close", name) << make << "close" << int(QDialog::Rejected);
    }
    const DialogFactory prompt = [] { return new PromptDlg; };
    QTest::newRow("PromptDlg OK") << prompt << "OK" << int(QDialog::Accepted);
    QTest::newRow("PromptDlg Cancel") << prompt << "Cancel" << int(QDialog::Rejected);
}

void TestPromptDialogs::result()
{
    QFETCH(DialogFactory, make);
    QFETCH(QString, action);
    QFETCH(int, expected);

    std::unique_ptr<QDialog> dialog(make());
    // The action is captured by value, since runWith() stores the lambda in a timer and calls it
    // later from the dialog's event loop.
    const int result = runWith(dialog.get(), [action](QDialog *shown) {
        if (action == QLatin1String("Escape")) {
            QTest::keyClick(shown, Qt::Key_Escape);
        } else if (action == QLatin1String("close")) {
            shown->close();
        } else {
            // Any action other than "Escape" and "close" is taken as a button text, which must
            // match the button exactly. A misspelt word in the table therefore ends in the check
            // below.
            QPushButton *target = button(shown, action);
            QVERIFY2(target, qPrintable(action));
            QTest::mouseClick(target, Qt::LeftButton);
        }
    });
    QCOMPARE(result, expected);
}

// Checks that what is set or typed comes back unchanged through the labels and getters. The
// dialogs are never shown or run; the events are sent straight to the named child widgets.
void TestPromptDialogs::readBack()
{
    PassphraseDlg passphrase;
    // Blanks at both ends would vanish if the key name or the passphrase were trimmed anywhere on
    // the way.
    passphrase.setKey(QStringLiteral(" key "));
    QCOMPARE(child<QLabel>(&passphrase, "lblComment")->text(), QStringLiteral(" key "));
    QTest::keyClicks(child<QLineEdit>(&passphrase, "txtPassphrase"), QStringLiteral(" p w "));
    QCOMPARE(passphrase.passphrase(), QStringLiteral(" p w "));

    PasswordDlg password;
    QTest::keyClicks(child<QLineEdit>(&password, "txtPassword"), QStringLiteral("secret "));
    // The box starts unchecked, as passwordShowsUserThenHost() verifies, so a single click turns
    // it on.
    QTest::mouseClick(child<QCheckBox>(&password, "chkSave"), Qt::LeftButton);
    QCOMPARE(password.password(), QStringLiteral("secret "));
    QVERIFY(password.isRememberChecked());

    PromptDlg prompt;
    QTest::keyClicks(child<QLineEdit>(&prompt, "txtResult"), QStringLiteral("123456"));
    QCOMPARE(prompt.answer(), QStringLiteral("123456"));

    LogDlg log;
    // Overwriting is off until the user asks for it, so accepting the dialog untouched keeps the
    // existing log.
    QVERIFY(!log.overwriteExisting());
    log.setLogFile(QStringLiteral("/tmp/a.log"));
    QCOMPARE(child<QLabel>(&log, "lblLogFileName")->text(), QStringLiteral("/tmp/a.log"));
    QTest::mouseClick(child<QCheckBox>(&log, "chkOverwrite"), Qt::LeftButton);
    QVERIFY(log.overwriteExisting());

    for (auto *dialog :
        std::initializer_list<QDialog *> { new StoreHostKeyDlg, new UpdateHostKeyDlg }) {
        // Both dialogs are created before the loop begins; each pass takes over its own and
        // deletes it at the end.
        std::unique_ptr<QDialog> owner(dialog);
        auto *save = child<QCheckBox>(dialog, "chkSave");
        // Unlike the password dialog, the host key dialogs start with remembering switched on, so
        // a click on the box turns it off.
        QVERIFY(save->isChecked());
        QCOMPARE(save->text(), QStringLiteral("Remember this key"));
    }
    StoreHostKeyDlg store;
    store.setHostKey(QStringLiteral("host"), QStringLiteral("ssh-rsa AAAA"));
    QCOMPARE(child<QLabel>(&store, "lblHostName")->text(), QStringLiteral("host"));
    QCOMPARE(child<QLabel>(&store, "lblHostKey")->text(), QStringLiteral("ssh-rsa AAAA"));
    QVERIFY(store.isRememberChecked());
    QTest::mouseClick(child<QCheckBox>(&store, "chkSave"), Qt::LeftButton);
    QVERIFY(!store.isRememberChecked());

    AlgDlg algorithm;
    // The first argument is the use and the second the algorithm name, matching the order of the
    // classifier's Algorithm arguments.
    algorithm.setValues(QStringLiteral("cipher"), QStringLiteral("arcfour"));
    QCOMPARE(child<QLabel>(&algorithm, "lblAlgorithmType")->text(), QStringLiteral("cipher"));
    QCOMPARE(child<QLabel>(&algorithm, "lblAlgorithmName")->text(), QStringLiteral("arcfour"));
}

QTEST_MAIN(TestPromptDialogs)
#include "tst_promptdialogs.moc"
