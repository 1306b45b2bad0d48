/*
 * Loads a connection into an SshEditWidget, changes its fields, saves it and reads the file back.
 * protect() makes the stored passwords that the table rows start from, and unprotect() opens what
 * the editor has written. The table in passwords_data() covers the combinations of stored, typed
 * and shared passwords, and two short tests add the mismatch and text outside ASCII. The machine
 * key made in initTestCase() serves the whole run, so passwords() points the environment variable
 * back to it in every row.
 */
#include "editorfixture.h"

#include "platform/dataprotection.h"
#include "tests/support/fileprobe.h"
#include "vellicor/editors/ssheditwidget.h"
#include "vellicor/model/sshsessionsettings.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

using namespace EditorFixture;

// The password rules every editor with a password shares, through the SSH editor:
// what is shown, when sharing is asked about, what is stored, and that nothing is
// written in the clear.
class tst_PasswordFields : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void passwords_data();
    void passwords();
    void mismatchRefused();
    void nonAsciiRoundTrip();

private:
    QTemporaryDir m_home;
    // Kept so that passwords() can restore the environment variable after a row that works without
    // the key.
    QString m_machineKey;
};

void tst_PasswordFields::initTestCase()
{
    QVERIFY(m_home.isValid());
    usePrivateFolders(m_home);
    m_machineKey = m_home.filePath("machine/machine.key");
    QVERIFY(makeMachineKey(m_machineKey));
}

namespace
{

// Only a part of the question, matched as a substring, so the wording around it may change.
const QString ShareQuestion = "accessible to all users";

// Returns the blob as base64, the text form in which the settings hold a password. A failure gives
// a readable marker in place of an empty string, which would look like "no password".
QString protect(const QString &password, bool shared)
{
    QByteArray blob;
    if (!protectData(password.toUtf8(), "SSH password", &blob, shared))
        return QStringLiteral("<protection failed>");
    return QString::fromLatin1(blob.toBase64());
}

// The reverse of protect(). The marker equals no expected result in the table, so a blob that
// cannot be opened fails the comparison and shows why.
QString unprotect(const QString &stored)
{
    QByteArray clear;
    QString description;
    if (!unprotectData(QByteArray::fromBase64(stored.toLatin1()), &clear, &description))
        return QStringLiteral("<unreadable>");
    return QString::fromUtf8(clear);
}

} // namespace

void tst_PasswordFields::passwords_data()
{
    QTest::addColumn<QString>("stored"); // none, user, shared, damaged
    QTest::addColumn<QString>("typed"); // typed into both fields; null: untouched
    QTest::addColumn<bool>("share"); // Share Password ticked before saving
    QTest::addColumn<bool>("machineKey"); // the machine key is there
    QTest::addColumn<bool>("asked"); // the sharing question comes
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("saved");
    QTest::addColumn<QString>("shown"); // in the password field after loading
    QTest::addColumn<QString>("result"); // clear text stored; "<same>": blob unchanged
    QTest::addColumn<bool>("resultShared");

    const int yes = QMessageBox::Yes;
    const int no = QMessageBox::No;
    // A null string, which differs from "": null leaves both fields alone, while "" means that the
    // user has emptied them.
    const QString none;
    // clang-format off
    QTest::newRow("new, this user")          << "none" << "s3cret" << false << true  << false << 0   << true  << "" << "s3cret" << false;
    QTest::newRow("new, shared, yes")        << "none" << "s3cret" << true  << true  << true  << yes << true  << "" << "s3cret" << true;
    QTest::newRow("new, shared, no")         << "none" << "s3cret" << true  << true  << true  << no  << false << "" << ""       << false;
    // Without a password there is nothing to share, so no question comes, yet the ticked box is
    // still stored.
    QTest::newRow("new, shared, empty")      << "none" << ""       << true  << true  << false << 0   << true  << "" << ""       << true;
    // A password of blanks alone counts as none, but blanks around other characters belong to it,
    // as the next row shows.
    QTest::newRow("new, blanks")             << "none" << "   "    << false << true  << false << 0   << true  << "" << ""       << false;
    QTest::newRow("new, outer blanks kept")  << "none" << " pw "   << false << true  << false << 0   << true  << "" << " pw "   << false;
    QTest::newRow("shown, unchanged")        << "user" << none     << false << true  << false << 0   << true  << "old" << "old" << false;
    // The question comes when a password becomes shared or a shared one is retyped. One that was
    // shared before and is left alone raises no question.
    QTest::newRow("shown, now shared")       << "user" << none     << true  << true  << true  << yes << true  << "old" << "old" << true;
    QTest::newRow("shown shared, unchanged") << "shared" << none   << true  << true  << false << 0   << true  << "old" << "old" << true;
    QTest::newRow("shown shared, retyped")   << "shared" << "new"  << true  << true  << true  << yes << true  << "old" << "new" << true;
    QTest::newRow("shown, unshared")         << "shared" << none   << false << true  << false << 0   << true  << "old" << "old" << false;
    // A blob that cannot be opened shows an empty field. Saving untouched must write the same blob
    // back and not take the empty field for a removed password.
    QTest::newRow("undecryptable, untouched") << "damaged" << none << false << true  << false << 0   << true  << "" << "<same>" << false;
    // Ticking the box changes nothing here: a password that cannot be read cannot be protected
    // anew for sharing, so the flag stays false too.
    QTest::newRow("undecryptable, shared box") << "damaged" << none << true << true  << false << 0   << true  << "" << "<same>" << false;
    QTest::newRow("undecryptable, retyped")  << "damaged" << "new" << false << true  << false << 0   << true  << "" << "new"    << false;
    // The user agrees to share, but encryption fails without the key, so nothing is saved.
    // "result" is not looked at in rows that do not save.
    QTest::newRow("no machine key, shared")  << "user" << "new"    << true  << false << true  << yes << false << "old" << "old" << false;
    // clang-format on
}

void tst_PasswordFields::passwords()
{
    QFETCH(QString, stored);
    QFETCH(QString, typed);
    QFETCH(bool, share);
    QFETCH(bool, machineKey);
    QFETCH(bool, asked);
    QFETCH(int, answer);
    QFETCH(bool, saved);
    QFETCH(QString, shown);
    QFETCH(QString, result);
    QFETCH(bool, resultShared);

    QTemporaryDir folder;
    FolderModel model(folder.path());
    RefPtr<FileNode> node = newConnection("ssh", "pw");
    RefPtr<Session> session = node->session();
    SshSessionSettings settings = session->sshSettings();
    settings.setCommand("xterm");
    if (stored == "user" || stored == "shared") {
        settings.setPassword(protect("old", stored == "shared"));
        settings.setPasswordIsShared(stored == "shared");
    } else if (stored == "damaged") {
        // Another machine's blob: this key cannot open it.
        QString blob = protect("other", false);
        QByteArray bytes = QByteArray::fromBase64(blob.toLatin1());
        // XOR with a value other than zero is certain to change the byte, while the length stays
        // the same and the text remains valid base64. The failure therefore comes from opening the
        // blob, not from decoding it.
        bytes[bytes.size() - 1] = char(bytes.at(bytes.size() - 1) ^ 0x5a);
        settings.setPassword(QString::fromLatin1(bytes.toBase64()));
    }
    // Taken before the editor sees the settings, as the reference for the "<same>" rows.
    const QString storedBlob = settings.password();
    session->settings() = QVariant::fromValue(settings);

    SshEditWidget editor;
    editor.setWindowTitle("Edit Connection (ssh) - tst");
    editor.show();
    editor.setSession(&model, node, model.folderIndex());
    auto *password = editor.findChild<QLineEdit *>("txtPassword");
    auto *confirmation = editor.findChild<QLineEdit *>("txtConfirmPassword");
    QCOMPARE(password->text(), shown);
    QCOMPARE(confirmation->text(), shown);
    // Done after loading, so the field already shows "old" and it is the saving that meets the
    // missing key. Nothing creates no.key.
    if (!machineKey)
        qputenv("CORVANE_MACHINE_KEY", QFile::encodeName(folder.filePath("no.key")));
    if (!typed.isNull()) {
        for (QLineEdit *edit : { password, confirmation }) {
            edit->clear();
            // Key events make the line edit emit textEdited, as a real user would; setText() does
            // not emit it.
            QTest::keyClicks(edit, typed);
            // Typing an empty string sends no key events, and clear() does not emit textEdited
            // either, so the signal is raised by hand to count as an edit.
            if (typed.isEmpty())
                emit edit->textEdited(QString());
        }
    }
    editor.findChild<QCheckBox *>("chkPasswordIsShared")->setChecked(share);

    MessageRecorder messages;
    messages.answers << answer;
    // saveToFile() runs only if validation passes, so "saved" is false for a refusal in either
    // step.
    const bool passed = editor.validateData() && editor.saveToFile();
    // Restored before the first check, because a failing check leaves the function and the
    // following rows would then run without the key.
    qputenv("CORVANE_MACHINE_KEY", QFile::encodeName(m_machineKey));
    QCOMPARE(passed, saved);
    QCOMPARE(messages.texts.filter(ShareQuestion).size(), asked ? 1 : 0);
    if (asked)
        QCOMPARE(messages.titles.first(), QStringLiteral("Edit Connection (ssh) - tst"));
    if (!machineKey)
        QVERIFY(messages.texts.contains("Unable to encrypt password."));
    // A refused save must leave no file behind, not even a partial one.
    if (!saved) {
        QVERIFY(QDir(folder.path()).entryList(QDir::Files).isEmpty());
        return;
    }

    const QString file = folder.filePath("pw.cvne");
    const QByteArray onDisk = TestSupport::contentOf(file);
    QVERIFY(!onDisk.isEmpty());
    for (const QString &clear : { typed, QStringLiteral("old") }) {
        // Blanks may well occur in the file for other reasons, so searching for them would prove
        // nothing.
        if (clear.trimmed().isEmpty())
            continue;
        QVERIFY(!onDisk.contains(clear.toUtf8()));
        // The same text as UTF-16 in memory order: "old" is searched for as 6 bytes, since the
        // UTF-8 search above would miss it in that form.
        QVERIFY(!onDisk.contains(
            QByteArray(reinterpret_cast<const char *>(clear.utf16()), clear.size() * 2)));
    }
    // Loaded into a new session, so the values compared come from the file and not from the
    // objects the editor worked on.
    RefPtr<Session> reread = Session::create();
    QVERIFY(reread->load(file));
    const SshSessionSettings written = reread->sshSettings();
    if (result == "<same>")
        QCOMPARE(written.password(), storedBlob);
    else if (result.isEmpty())
        QCOMPARE(written.password(), QString());
    else
        QCOMPARE(unprotect(written.password()), result);
    QCOMPARE(written.passwordIsShared(), resultShared);
}

void tst_PasswordFields::mismatchRefused()
{
    QTemporaryDir folder;
    FolderModel model(folder.path());
    SshEditWidget editor;
    editor.setSession(&model, newConnection("ssh", "m"), model.folderIndex());
    editor.findChild<QLineEdit *>("txtPort")->setText("22");
    editor.findChild<QPlainTextEdit *>("txtCommand")->setPlainText("x");
    // The two differ only in a trailing blank, so the comparison must not trim. The list of
    // messages has to hold this one complaint and no other.
    editor.findChild<QLineEdit *>("txtPassword")->setText("one ");
    editor.findChild<QLineEdit *>("txtConfirmPassword")->setText("one");
    MessageRecorder messages;
    QVERIFY(!editor.validateData());
    QCOMPARE(messages.texts, QStringList { "Password and Confirm Password fields do not match." });
}

void tst_PasswordFields::nonAsciiRoundTrip()
{
    QTemporaryDir folder;
    FolderModel model(folder.path());
    RefPtr<FileNode> node = newConnection("ssh", "u");
    SshEditWidget editor;
    editor.setSession(&model, node, model.folderIndex());
    editor.findChild<QLineEdit *>("txtPort")->setText("22");
    editor.findChild<QPlainTextEdit *>("txtCommand")->setPlainText("x");
    editor.findChild<QLineEdit *>("txtSessionName")->setText("u");
    // Mixes letters that Latin-1 has with a sign and two characters it lacks, so a conversion
    // through Latin-1 anywhere on the way would lose text.
    const QString password = QStringLiteral("pässwörd ✓ 密码");
    editor.findChild<QLineEdit *>("txtPassword")->setText(password);
    editor.findChild<QLineEdit *>("txtConfirmPassword")->setText(password);
    QVERIFY(editor.validateData());
    QVERIFY(editor.saveToFile());

    // Opened from the path in a second editor, so the password has to survive saving, loading and
    // decryption before both fields show it again.
    RefPtr<FileNode> reopened = FileNode::fromPath(folder.filePath("u.cvne"));
    SshEditWidget again;
    again.setSession(&model, reopened, model.folderIndex());
    QCOMPARE(again.findChild<QLineEdit *>("txtPassword")->text(), password);
    QCOMPARE(again.findChild<QLineEdit *>("txtConfirmPassword")->text(), password);
}

QTEST_MAIN(tst_PasswordFields)
#include "tst_passwordfields.moc"
