/*
 * Runs connection editors end to end against real files in a temporary folder. For each slot, Qt
 * Test calls the matching data function to fill a table and then the slot once per row, and the
 * slot passes its module name to run(). There the row becomes a Session file, is loaded into an
 * editor beside a FolderModel, compared with the widgets, edited, and then either refused or saved
 * and read back. Only the two temporary folders are shared as members: one holds the environment
 * set up before the first row, the other is renewed for each row.
 */
#include "editorfixture.h"

#include "platform/dataprotection.h"
#include "vellicor/editors/editorfactory.h"
#include "vellicor/editors/editwidget.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidget>

using namespace EditorFixture;

using Pairs = QStringList;

// Every connection editor by one table each: a stored connection file goes into the
// editor, the widgets show it, the row's edits are made, and the check and the save
// either refuse with the message or write the file that xmllint then reads back.
//
// Row columns: stored, the elements inside Settings ("$BLOB(text,shared)" stands for
// a protected password); session, further elements of Session; shown, "widget=text"
// as the widgets show it (check boxes "true"/"false", combo boxes their current text,
// the token table "token>response" rows joined with "|"); edits, "widget=text" made
// before the save; message, the refusal (empty: the save goes through); saved,
// "xpath=value" read from the written file, where "#password=text/description"
// unprotects the stored Password.
class tst_ConnectionEditors : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void command_data();
    // Qt Test finds the table by name: command() runs once for each row that command_data() adds,
    // so the two names have to stay in step. The slot does nothing after run(), because a failed
    // check inside run() returns from run() only.
    void command() { run(QStringLiteral("command")); }
    void rexec_data();
    void rexec() { run(QStringLiteral("rexec")); }
    void rsh_data();
    void rsh() { run(QStringLiteral("rsh")); }
    void rlogin_data();
    void rlogin() { run(QStringLiteral("rlogin")); }
    void telnet_data();
    void telnet() { run(QStringLiteral("telnet")); }
    void ssh_data();
    void ssh() { run(QStringLiteral("ssh")); }
    void tessel_data();
    void tessel() { run(QStringLiteral("tessel")); }
    void xdmcp_data();
    void xdmcp() { run(QStringLiteral("xdmcp")); }

private:
    static void columns();
    void run(const QString &module);
    QString storedFile(const QString &module, QString stored, const QString &session) const;
    static QString shownText(QWidget *widget);
    static void edit(QWidget *widget, const QString &text);
    static QString xpath(const QString &file, const QString &expression);
    static QString passwordOf(const QString &file);

    // The environment variables set in initTestCase() point into this folder, so it has to live as
    // long as the test object.
    QTemporaryDir m_home;
    // Replaced before every row; it holds the stored file and whatever the editor saves.
    std::unique_ptr<QTemporaryDir> m_folder;
};

// Qt Test calls this once, before the first row. If a check in here fails, none of the test slots
// run.
void tst_ConnectionEditors::initTestCase()
{
    QVERIFY(m_home.isValid());
    // Has to come before code that reads these variables, so that keys and private files land in
    // m_home and not in the folders of the user who runs the test.
    usePrivateFolders(m_home);
    // Rows with $BLOB(text,shared) depend on this key, and the environment variable set here is
    // what leads to it.
    QVERIFY(makeMachineKey(m_home.filePath("machine.key")));
}

// Qt Test calls this before every row, not just once per slot. Assigning the new folder destroys
// the old one with its files, so a row cannot pass by reading what an earlier row saved.
void tst_ConnectionEditors::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
}

// Every data function calls this before its first newRow(). The rows stream their values by
// position, so the order here is the order in each row, while run() fetches by name and type. A
// plain literal such as "" is stored as a QString and fits the text columns; a list column needs
// an explicit Pairs, even when empty.
void tst_ConnectionEditors::columns()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("session");
    QTest::addColumn<Pairs>("shown");
    QTest::addColumn<Pairs>("edits");
    QTest::addColumn<QString>("message");
    QTest::addColumn<Pairs>("saved");
}

// Builds the row's input file and returns its path, or an empty string when a password cannot be
// protected or the file cannot be opened; run() stops the row on an empty path. The texts go in as
// raw XML, so a row has to escape markup characters itself.
QString tst_ConnectionEditors::storedFile(
    const QString &module, QString stored, const QString &session) const
{
    // The first group ends at the first comma, so a password in a row cannot contain one. The
    // second is a single word: "shared" selects the shared form, and another word, such as "user",
    // the unshared one.
    static const QRegularExpression blob(QStringLiteral("\\$BLOB\\(([^,]*),(\\w+)\\)"));
    // Matches again from the start after each replacement, since the base64 text has another
    // length and shifts later positions. The loop ends because base64 has no dollar sign and so
    // cannot form a new placeholder.
    for (QRegularExpressionMatch m = blob.match(stored); m.hasMatch(); m = blob.match(stored)) {
        QByteArray protectedBytes;
        // The description differs on purpose from those the editors use. When a row stores a blob
        // and later expects "rexec password", the match proves that the save protected the
        // password anew instead of copying the old bytes.
        if (!protectData(m.captured(1).toUtf8(), QStringLiteral("stored password"), &protectedBytes,
                m.captured(2) == QLatin1String("shared")))
            return {};
        stored.replace(
            m.capturedStart(), m.capturedLength(), QString::fromLatin1(protectedBytes.toBase64()));
    }
    const QString path = m_folder->filePath(QStringLiteral("stored.cvne"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    // The arg() call with several arguments fills the places in one pass, so a percent sign and
    // digit inside a row's text is not taken for a place. The session elements stand beside
    // Settings, not inside it.
    file.write(QStringLiteral("<Session><Uuid value=\"{11111111-2222-4333-8444-555555555555}\"/>"
                              "<Module>%1</Module>%2<Settings>%3</Settings></Session>")
                   .arg(module, session, stored)
                   .toUtf8());
    // The file is flushed and closed when the local QFile goes out of scope here, before run()
    // loads it.
    return path;
}

// Turns a widget's state into the text form of the tables. A null pointer fails every cast and
// ends at the last line, so a misspelt widget name in a row gives a readable mismatch instead of a
// crash.
QString tst_ConnectionEditors::shownText(QWidget *widget)
{
    if (auto *line = qobject_cast<QLineEdit *>(widget))
        return line->text();
    if (auto *plain = qobject_cast<QPlainTextEdit *>(widget))
        return plain->toPlainText();
    if (auto *box = qobject_cast<QCheckBox *>(widget))
        return box->isChecked() ? QStringLiteral("true") : QStringLiteral("false");
    // Empty when no item is selected, which is what rows such as "cboWindowMode=" check.
    if (auto *combo = qobject_cast<QComboBox *>(widget))
        return combo->currentText();
    if (auto *spin = qobject_cast<QSpinBox *>(widget))
        return QString::number(spin->value());
    // Reads the first two columns of the top-level rows in display order, for example
    // "b?>2|a?>1|a?>3". An empty table gives an empty string, so "twTokens=" means no pairs.
    if (auto *tree = qobject_cast<QTreeWidget *>(widget)) {
        QStringList rows;
        for (int row = 0; row < tree->topLevelItemCount(); ++row)
            rows << tree->topLevelItem(row)->text(0) + '>' + tree->topLevelItem(row)->text(1);
        return rows.join('|');
    }
    return QStringLiteral("<no such widget>");
}

// The counterpart of shownText() for setting values, without simulated key presses. A combo box is
// set by its exact item text, and a text without an item clears the selection. Null and other
// widget types, the token table among them, are left as they are.
void tst_ConnectionEditors::edit(QWidget *widget, const QString &text)
{
    if (auto *line = qobject_cast<QLineEdit *>(widget))
        line->setText(text);
    else if (auto *plain = qobject_cast<QPlainTextEdit *>(widget))
        plain->setPlainText(text);
    else if (auto *box = qobject_cast<QCheckBox *>(widget))
        box->setChecked(text == QLatin1String("true"));
    else if (auto *combo = qobject_cast<QComboBox *>(widget))
        combo->setCurrentIndex(combo->findText(text));
    else if (auto *spin = qobject_cast<QSpinBox *>(widget))
        spin->setValue(text.toInt());
}

// Returns what xmllint prints for the expression: the text for string(...), a number for
// count(...). A missing element gives an empty string(), so rows use count() to tell a missing
// element from an empty one.
QString tst_ConnectionEditors::xpath(const QString &file, const QString &expression)
{
    QProcess xmllint;
    xmllint.start(QStringLiteral("xmllint"), { QStringLiteral("--xpath"), expression, file });
    // Also false when xmllint could not be started, so the marker text then appears in the failed
    // comparison.
    if (!xmllint.waitForFinished(10000))
        return QStringLiteral("<xmllint did not end>");
    QString out = QString::fromUtf8(xmllint.readAllStandardOutput());
    // Takes off one newline only, the one that ends the output, so line breaks and blanks
    // belonging to the value stay.
    if (out.endsWith(QLatin1Char('\n')))
        out.chop(1);
    return out;
}

// Gives "text/description", such as "x/telnet password", so one comparison covers both. No scope
// is passed to unprotectData(), so shared and unshared passwords are read the same way.
QString tst_ConnectionEditors::passwordOf(const QString &file)
{
    const QByteArray blob = QByteArray::fromBase64(
        xpath(file, QStringLiteral("string(/Session/Settings/Password)")).toLatin1());
    // A missing and an empty Password element both end here, so "#password=" in a row means that
    // no password was stored.
    if (blob.isEmpty())
        return QString();
    QByteArray clear;
    QString description;
    if (!unprotectData(blob, &clear, &description))
        return QStringLiteral("<cannot unprotect>");
    return QString::fromUtf8(clear) + QLatin1Char('/') + description;
}

// The body of every row. The QVERIFY and QCOMPARE macros return from this function on failure,
// which is why the steps stand here in sequence and the slots add nothing after the call.
void tst_ConnectionEditors::run(const QString &module)
{
    QFETCH(QString, stored);
    QFETCH(QString, session);
    QFETCH(Pairs, shown);
    QFETCH(Pairs, edits);
    QFETCH(QString, message);
    QFETCH(Pairs, saved);

    const QString path = storedFile(module, stored, session);
    QVERIFY(!path.isEmpty());
    RefPtr<Session> connection = Session::create();
    QVERIFY(connection->load(path));
    // The node carries the name that storedFile() gave the file, and the model below carries the
    // folder, so together they lead to the stored file.
    RefPtr<FileNode> node = FileNode::create(QStringLiteral("stored.cvne"), connection, 0x1ff);
    // Declared before the editor, so it is destroyed after it; setSession() receives its address.
    FolderModel model(m_folder->path());

    // Created without a parent, so the unique_ptr is the sole owner.
    std::unique_ptr<EditWidget> editor(createEditWidget(module, nullptr));
    QVERIFY(editor);
    // Set so that the title of a refusal box can be compared with it further down.
    editor->setWindowTitle(QStringLiteral("Editor title"));
    // The spy has to be connected before setSession() to catch signals sent while the fields are
    // filled. The empty qOverload picks the dataChanged signal without arguments.
    QSignalSpy changes(editor.get(), qOverload<>(&EditWidget::dataChanged));
    editor->setSession(&model, node, model.folderIndex());
    // Filling the widgets from the file must not count as a change by the user.
    QCOMPARE(changes.size(), 0);

    // The name is the part before the first equals sign, and the whole pair is compared, so a
    // failure names the widget and the value may itself contain equals signs.
    for (const QString &pair : shown) {
        const QString name = pair.section(QLatin1Char('='), 0, 0);
        QCOMPARE(name + '=' + shownText(editor->findChild<QWidget *>(name)), pair);
    }
    // The second section runs from the first equals sign to the end, so blanks and further equals
    // signs in the value reach the widget unchanged.
    for (const QString &pair : edits)
        edit(editor->findChild<QWidget *>(pair.section(QLatin1Char('='), 0, 0)),
            pair.section(QLatin1Char('='), 1));

    // Has to exist before validateData(), which may open a modal box. No answers are queued, so a
    // box is recorded and then closed from the event loop; otherwise the test would hang in it.
    MessageRecorder messages;
    const bool valid = editor->validateData();
    // A refusal has to show exactly one box with exactly this text. The save is not tried and the
    // last column is not read, so refusal rows leave that column empty.
    if (!message.isEmpty()) {
        QVERIFY(!valid);
        QCOMPARE(messages.texts, QStringList { message });
        QCOMPARE(messages.titles, QStringList { "Editor title" });
        return;
    }
    // Prints the recorded box texts on failure, so the log tells which field the editor objected
    // to.
    QVERIFY2(valid, qPrintable(messages.texts.join(QLatin1Char('\n'))));
    QVERIFY2(editor->saveToFile(), qPrintable(messages.texts.join(QLatin1Char('\n'))));
    // The name is taken from the node after the save rather than from the path built earlier, so
    // the file is found under whatever name the node then has.
    const QString written = m_folder->filePath(node->name());
    QCOMPARE(xpath(written, QStringLiteral("string(/Session/Module)")), module);
    for (const QString &pair : saved) {
        // Splits at the first equals sign, so an XPath in a row cannot contain one, for instance
        // in a predicate. The value may.
        const QString expression = pair.section(QLatin1Char('='), 0, 0);
        const QString value = expression == QLatin1String("#password") ? passwordOf(written)
                                                                       : xpath(written, expression);
        QCOMPARE(expression + '=' + value, pair);
    }
}

namespace
{

// Ends with a line break, and each field label follows with its own leading one. With
// "\nHost\nPort" the box shows this line, a blank line, then Host and Port, in the order the rows
// list them.
const QString invalid = QStringLiteral("The following fields have invalid input:\n");
const QString mismatch = QStringLiteral("Password and Confirm Password fields do not match.");
// The launch options of a new connection; the writer leaves out what is at its default.
const QString defaults
    = QStringLiteral("<NewInstance>never</NewInstance><WindowMode>default</WindowMode>");

// Rows that leave this element out have no connection name, which is how the "required" rows get
// "Connection Name" into their message.
QString name(const QString &text)
{
    return QStringLiteral("<Name>%1</Name>").arg(text);
}

} // namespace

void tst_ConnectionEditors::command_data()
{
    columns();
    // The name is given, so Target is the only field missing. The stored word and the item text
    // differ: "never" is shown as Never and "default" as Current.
    QTest::newRow("defaults shown, target required")
        << "" << name("c") + defaults
        << Pairs { "txtTarget=", "txtStartIn=", "chkShowStatus=false", "cboStartNewInstance=Never",
               "cboWindowMode=Current", "cboRun=Normal Window" }
        << Pairs {} << invalid + "\nTarget" << Pairs {};
    // Nothing is edited, so each saved value has passed through the widgets and back, including
    // the item text "Switch to Multiple" turned back into "multiple".
    QTest::newRow("values load and save back")
        << "<Target>/usr/bin/xterm "
           "-ls</Target><StartIn>/home/u</StartIn><ShowStatus>true</ShowStatus>"
        << name("c") + "<NewInstance>always</NewInstance><WindowMode>multiple</WindowMode>"
        << Pairs { "txtSessionName=c", "txtTarget=/usr/bin/xterm -ls", "txtStartIn=/home/u",
               "chkShowStatus=true", "cboStartNewInstance=Always",
               "cboWindowMode=Switch to Multiple" }
        << Pairs {} << ""
        << Pairs { "string(/Session/Name)=c", "string(/Session/Settings/Target)=/usr/bin/xterm -ls",
               "string(/Session/Settings/StartIn)=/home/u",
               "string(/Session/Settings/ShowStatus)=true", "string(/Session/NewInstance)=always",
               "string(/Session/WindowMode)=multiple" };
    // Tabs count as blanks at both ends, while the inner one stays: "\tt x " becomes "t x".
    QTest::newRow("texts trimmed")
        << "<Target>t</Target>" << name("c") << Pairs {}
        << Pairs { "txtSessionName=  n  ", "txtTarget=\tt x ", "txtStartIn= s " } << ""
        << Pairs { "string(/Session/Name)=n", "string(/Session/Settings/Target)=t x",
               "string(/Session/Settings/StartIn)=s" };
    // Both labels come in one box, so the check has to go on after the first bad field.
    QTest::newRow("name and target required") << "<Target>t</Target>" << name("c") << Pairs {}
                                              << Pairs { "txtSessionName=", "txtTarget=" }
                                              << invalid + "\nConnection Name\nTarget" << Pairs {};
    // With no item for "both" the combo box has no selection, and saving then writes "single" even
    // though the row edits nothing.
    QTest::newRow("window mode without an item saves single")
        << "<Target>t</Target>" << name("c") + "<WindowMode>both</WindowMode>"
        << Pairs { "cboWindowMode=" } << Pairs {} << ""
        << Pairs { "string(/Session/WindowMode)=single" };
    // The required check looks at the text before trimming: three blanks pass where an empty text
    // is refused, and the trimming on save then leaves an empty name.
    QTest::newRow("blank name passes and is saved empty")
        << "<Target>t</Target>" << name("c") << Pairs {} << Pairs { "txtSessionName=   " } << ""
        << Pairs { "string(/Session/Name)=" };
    // The escape character U+001B is not allowed in XML 1.0, so the text could not be written to a
    // well-formed file.
    QTest::newRow("escape sequence in the target refused")
        << "<Target>t</Target>" << name("c") << Pairs {} << Pairs { "txtTarget=xterm\x1b[31m" }
        << invalid + "\nTarget" << Pairs {};
    // Half of a surrogate pair is not a character and has no valid UTF-8 form, so it has to be
    // refused before the file is written.
    QTest::newRow("lone surrogate in the name refused")
        << "<Target>t</Target>" << name("c") << Pairs {}
        << Pairs { "txtSessionName=a" + QString(QChar(0xd800)) } << invalid + "\nConnection Name"
        << Pairs {};
    // QString holds U+1F600 as two surrogates, so the check has to accept a proper pair while
    // refusing a lone half.
    QTest::newRow("characters beyond the BMP saved")
        << "<Target>t</Target>" << name("c") << Pairs {}
        << Pairs { "txtStartIn=/home/\U0001F600" } << ""
        << Pairs { "string(/Session/Settings/StartIn)=/home/\U0001F600" };
}

void tst_ConnectionEditors::rexec_data()
{
    columns();
    const QString values = "<Host>h</Host><Login>me</Login><Command>xterm</Command>"
                           "<SendXAuth>true</SendXAuth><ShowStatus>true</ShowStatus>";
    // Login is empty too but is not in the message, so it is optional here.
    QTest::newRow("defaults shown, three fields required")
        << "" << defaults
        << Pairs { "txtHost=", "txtLogin=", "txtCommand=", "txtPassword=", "txtConfirmPassword=",
               "chkPasswordIsShared=false", "chkShowStatus=false", "chkSendXAuth=false",
               "cboStartNewInstance=Never", "cboWindowMode=Current" }
        << Pairs {} << invalid + "\nConnection Name\nHost\nCommand" << Pairs {};
    // ShutdownSocket is not among the widgets checked, so this guards against a save that writes
    // just what the widgets hold and drops the rest of the settings.
    QTest::newRow("values load and save back, ShutdownSocket kept")
        << values + "<ShutdownSocket>false</ShutdownSocket>"
        << name("r") + "<NewInstance>needed</NewInstance>"
        << Pairs { "txtHost=h", "txtLogin=me", "txtCommand=xterm", "chkSendXAuth=true",
               "chkShowStatus=true", "cboStartNewInstance=Needed" }
        << Pairs {} << ""
        << Pairs { "string(/Session/Settings/Host)=h", "string(/Session/Settings/Login)=me",
               "string(/Session/Settings/Command)=xterm",
               "string(/Session/Settings/SendXAuth)=true",
               "string(/Session/Settings/ShutdownSocket)=false",
               "string(/Session/NewInstance)=needed", "#password=" };
    // The login has 20 characters. A length limit on the field may restrict typing, but must not
    // cut a stored value, or an untouched save would lose its end.
    QTest::newRow("login longer than the field's limit loads and saves whole")
        << "<Host>h</Host><Command>x</Command><Login>a-login-of-twenty-ch</Login>" << name("r")
        << Pairs { "txtLogin=a-login-of-twenty-ch" } << Pairs {} << ""
        << Pairs { "string(/Session/Settings/Login)=a-login-of-twenty-ch" };
    // The password has 21 characters. The confirm field has to be filled on loading as well, or
    // the untouched editor would fail its own match check.
    QTest::newRow("password longer than the field's limit loads and saves whole")
        << "<Host>h</Host><Command>x</Command><Password>$BLOB(twenty-one-chars-long,user)</"
           "Password>"
        << name("r")
        << Pairs { "txtPassword=twenty-one-chars-long", "txtConfirmPassword=twenty-one-chars-long" }
        << Pairs {} << "" << Pairs { "#password=twenty-one-chars-long/rexec password" };
    // Blanks around a password are part of it and are kept, unlike in the other texts. The sharing
    // flag stays at its default and is therefore left out of the file.
    QTest::newRow("password stored with its description")
        << values << name("r") << Pairs {}
        << Pairs { "txtPassword= p w ", "txtConfirmPassword= p w " } << ""
        << Pairs { "#password= p w /rexec password",
               "count(/Session/Settings/PasswordIsShared)=0" };
    QTest::newRow("passwords that differ")
        << values << name("r") << Pairs {} << Pairs { "txtPassword=a", "txtConfirmPassword=b" }
        << mismatch << Pairs {};
    // Blanks are kept around other characters, but a password of nothing else counts as none.
    QTest::newRow("blank password stored empty")
        << values << name("r") << Pairs {} << Pairs { "txtPassword=  ", "txtConfirmPassword=  " }
        << "" << Pairs { "#password=" };
    QTest::newRow("texts trimmed")
        << values << name("r") << Pairs {}
        << Pairs { "txtSessionName= r ", "txtHost= h2 ", "txtLogin= l ", "txtCommand=\n xclock \n" }
        << ""
        << Pairs { "string(/Session/Name)=r", "string(/Session/Settings/Host)=h2",
               "string(/Session/Settings/Login)=l", "string(/Session/Settings/Command)=xclock" };
    QTest::newRow("window mode both has no item and saves single")
        << values << name("r") + "<WindowMode>both</WindowMode>" << Pairs { "cboWindowMode=" }
        << Pairs {} << "" << Pairs { "string(/Session/WindowMode)=single" };
    QTest::newRow("control character in the command refused")
        << values << name("r") << Pairs {} << Pairs { "txtCommand=xterm\x1b[31m" }
        << invalid + "\nCommand" << Pairs {};
}

void tst_ConnectionEditors::rsh_data()
{
    columns();
    QTest::newRow("defaults shown, three fields required")
        << "" << defaults
        << Pairs { "txtHost=", "txtLogin=", "txtCommand=", "chkShowStatus=false",
               "chkSendXAuth=false", "cboStartNewInstance=Never", "cboWindowMode=Current" }
        << Pairs {} << invalid + "\nConnection Name\nHost\nCommand" << Pairs {};
    // The count of 0 at the end checks that no Password element is written for this module.
    QTest::newRow("values load and save back, ShutdownSocket kept")
        << "<Host>h</Host><Login>me</Login><Command>xterm -ls</Command><SendXAuth>true</SendXAuth>"
           "<ShowStatus>true</ShowStatus><ShutdownSocket>false</ShutdownSocket>"
        << name("s") + "<NewInstance>prompt</NewInstance><WindowMode>single</WindowMode>"
        << Pairs { "txtLogin=me", "txtCommand=xterm -ls", "chkSendXAuth=true", "chkShowStatus=true",
               "cboStartNewInstance=Prompt", "cboWindowMode=Switch to Single" }
        << Pairs {} << ""
        << Pairs { "string(/Session/Settings/Login)=me", "string(/Session/Settings/SendXAuth)=true",
               "string(/Session/Settings/ShowStatus)=true",
               "string(/Session/Settings/ShutdownSocket)=false",
               "string(/Session/NewInstance)=prompt", "string(/Session/WindowMode)=single",
               "count(/Session/Settings/Password)=0" };
    // As with the connection name, a host of two blanks passes the required check and is then
    // trimmed to nothing, while an empty one is refused.
    QTest::newRow("empty login accepted, blanks trimmed")
        << "<Host>h</Host><Login>me</Login><Command>c</Command>" << name("s") << Pairs {}
        << Pairs { "txtLogin=", "txtHost=  ", "txtCommand= c " } << ""
        << Pairs { "string(/Session/Settings/Login)=", "string(/Session/Settings/Host)=",
               "string(/Session/Settings/Command)=c" };
    QTest::newRow("control character in the host refused")
        << "<Host>h</Host><Command>c</Command>" << name("s") << Pairs {} << Pairs { "txtHost=h\x01" }
        << invalid + "\nHost" << Pairs {};
}

void tst_ConnectionEditors::rlogin_data()
{
    columns();
    // The tokens are out of alphabetical order and "a?" comes twice, so code that sorted the pairs
    // or kept them in a map by token would fail the rows that use this.
    const QString pairs
        = "<TokenResponsePairs>"
          "<TokenResponsePair><Token>b?</Token><Response>2</Response></TokenResponsePair>"
          "<TokenResponsePair><Token>a?</Token><Response>1</Response></TokenResponsePair>"
          "<TokenResponsePair><Token>a?</Token><Response>3</Response></TokenResponsePair>"
          "</TokenResponsePairs>";
    const QString base = "<Host>h</Host><Command>c</Command>";
    QTest::newRow("defaults shown, three fields required")
        << "" << defaults
        << Pairs { "txtLoginTokens=ogin:|ogin :|sername:|sername :",
               "txtPasswordTokens=assword:|assword :", "txtPromptTokens=$|%|>|#|}",
               "twTokens=", "chkPasswordIsShared=false", "chkShowStatus=false",
               "cboStartNewInstance=Never", "cboWindowMode=Current" }
        << Pairs {} << invalid + "\nConnection Name\nHost\nCommand" << Pairs {};
    // XPath counts from 1, so [1] is the pair "b?" and [3] the second "a?" with response 3.
    QTest::newRow("pairs shown and saved back in order, duplicates kept")
        << base + pairs << name("l") << Pairs { "twTokens=b?>2|a?>1|a?>3" } << Pairs {} << ""
        << Pairs { "count(//TokenResponsePair)=3", "string(//TokenResponsePair[1]/Token)=b?",
               "string(//TokenResponsePair[3]/Response)=3" };
    // The emptied prompt field differs from its default, so it is written as an empty element
    // (count 1); leaving it out would bring the default back on the next load. The untouched
    // password tokens are at their default and are left out (count 0).
    QTest::newRow("token fields keep blanks, an emptied one stays empty")
        << base << name("l") << Pairs {} << Pairs { "txtLoginTokens= login: ", "txtPromptTokens=" }
        << ""
        << Pairs { "string(/Session/Settings/LoginTokens)= login: ",
               "count(/Session/Settings/PromptTokens)=1", "string(/Session/Settings/PromptTokens)=",
               "count(/Session/Settings/PasswordTokens)=0" };
    // Only the host is edited, yet the password is protected again: its description changes from
    // "stored password" to "rlogin password" while the text and the sharing flag stay.
    QTest::newRow("shared password shown and kept")
        << base
            + "<Password>$BLOB(s3cret,shared)</Password><PasswordIsShared>true</PasswordIsShared>"
        << name("l") << Pairs { "chkPasswordIsShared=true", "txtPassword=s3cret" }
        << Pairs { "txtHost=other" } << ""
        << Pairs { "string(/Session/Settings/PasswordIsShared)=true",
               "#password=s3cret/rlogin password" };
    // Letters outside ASCII show that the text goes through UTF-8 on both sides of the protection.
    QTest::newRow("password stored with its description")
        << base << name("l") << Pairs {}
        << Pairs { "txtPassword=pässwörd", "txtConfirmPassword=pässwörd" } << ""
        << Pairs { "#password=pässwörd/rlogin password" };
    QTest::newRow("texts trimmed")
        << base << name("l") << Pairs {} << Pairs { "txtSessionName= l ", "txtLogin= me " } << ""
        << Pairs { "string(/Session/Name)=l", "string(/Session/Settings/Login)=me" };
    QTest::newRow("control character in a token field refused")
        << base << name("l") << Pairs {} << Pairs { "txtLoginTokens=ogin:\x1b" }
        << invalid + "\nLogin Tokens" << Pairs {};
}

void tst_ConnectionEditors::telnet_data()
{
    columns();
    const QString base = "<Host>h</Host><Command>c</Command>";
    // The port starts at 23, so it has to be emptied by an edit before it can appear among the
    // missing fields.
    QTest::newRow("defaults shown, four fields required")
        << "" << defaults
        << Pairs { "txtPort=23", "txtLoginTokens=ogin:|ogin :|sername:|sername :",
               "txtPasswordTokens=assword:|assword :", "txtPromptTokens=$|%|>|#|}",
               "twTokens=", "chkPasswordIsShared=false", "chkShowStatus=false",
               "cboStartNewInstance=Never", "cboWindowMode=Current" }
        << Pairs { "txtPort=" } << invalid + "\nConnection Name\nHost\nPort\nCommand" << Pairs {};
    QTest::newRow("port and pairs saved back")
        << base
            + "<Port>2323</Port><TokenResponsePairs><TokenResponsePair><Token>t</Token>"
              "<Response>r</Response></TokenResponsePair></TokenResponsePairs>"
        << name("t") << Pairs { "txtPort=2323", "twTokens=t>r" } << Pairs {} << ""
        << Pairs { "string(/Session/Settings/Port)=2323", "count(//TokenResponsePair)=1" };
    // A stored 0 is shown as it is, not replaced by 23, and is refused even though nothing was
    // edited.
    QTest::newRow("stored port 0 is refused, not saved")
        << base + "<Port>0</Port>" << name("t") << Pairs { "txtPort=0" } << Pairs {}
        << invalid + "\nPort" << Pairs {};
    QTest::newRow("letters in the port refused")
        << base << name("t") << Pairs {} << Pairs { "txtPort=abc" } << invalid + "\nPort"
        << Pairs {};
    // The first value above the range; together with the next row, which saves 65535, it pins the
    // upper limit exactly.
    QTest::newRow("port above 65535 refused")
        << base << name("t") << Pairs {} << Pairs { "txtPort=65536" } << invalid + "\nPort"
        << Pairs {};
    QTest::newRow("highest port saved")
        << base << name("t") << Pairs {} << Pairs { "txtPort=65535" } << ""
        << Pairs { "string(/Session/Settings/Port)=65535" };
    QTest::newRow("password stored with its description")
        << base << name("t") << Pairs {} << Pairs { "txtPassword=x", "txtConfirmPassword=x" } << ""
        << Pairs { "#password=x/telnet password" };
    QTest::newRow("control character in the login refused")
        << base << name("t") << Pairs {} << Pairs { "txtLogin=me\x07" } << invalid + "\nLogin"
        << Pairs {};
}

void tst_ConnectionEditors::ssh_data()
{
    columns();
    // There is no Host here, yet rows built on this text save, so the host is optional for this
    // module.
    const QString base = "<Command>xterm</Command>";
    QTest::newRow("defaults shown, three fields required")
        << "" << defaults
        << Pairs { "txtPort=22", "spinKeepAlive=30", "chkDelegateGSSCredentials=true",
               "chkAllowAgentForwarding=false", "chkUseCompression=false", "chkFIPSMode=false",
               "cboStartNewInstance=Never", "cboWindowMode=Current" }
        << Pairs { "txtPort=" } << invalid + "\nConnection Name\nPort\nCommand" << Pairs {};
    // The forwarding setting is stored the other way round: DisableAgentForwarding false means
    // that the box is checked. The key file name keeps its blanks, since they may belong to a
    // path.
    QTest::newRow("values load and save back, ForceProtocol1 kept")
        << base
            + "<Host>h</Host><Port>2222</Port><Login>me</Login><UseCompression>true</"
              "UseCompression>"
              "<AuthKeyFilename> /k </AuthKeyFilename><ForceProtocol1>true</ForceProtocol1>"
              "<DisableAgentForwarding>false</DisableAgentForwarding><FIPSMode>true</FIPSMode>"
        << name("s")
        << Pairs { "txtPort=2222", "chkUseCompression=true", "editAuthKey= /k ",
               "chkAllowAgentForwarding=true", "chkFIPSMode=true" }
        << Pairs {} << ""
        << Pairs { "string(/Session/Settings/Port)=2222",
               "string(/Session/Settings/ForceProtocol1)=true",
               "string(/Session/Settings/AuthKeyFilename)= /k ",
               "string(/Session/Settings/DisableAgentForwarding)=false" };
    // The spin box takes 1 to 1440 and moves a stored value to the nearer end, so 0 becomes 1
    // merely by opening and saving, without a message.
    QTest::newRow("keep-alive below the range shows and saves 1")
        << base + "<PingInterval>0</PingInterval>" << name("s") << Pairs { "spinKeepAlive=1" }
        << Pairs {} << "" << Pairs { "string(/Session/Settings/PingInterval)=1" };
    QTest::newRow("keep-alive above the range shows and saves 1440")
        << base + "<PingInterval>2000</PingInterval>" << name("s") << Pairs { "spinKeepAlive=1440" }
        << Pairs {} << "" << Pairs { "string(/Session/Settings/PingInterval)=1440" };
    // Unchecking sets the disable flag to true, which is its default, so the element disappears
    // from the file instead of being written.
    QTest::newRow("unchecking agent forwarding disables it")
        << base + "<DisableAgentForwarding>false</DisableAgentForwarding>" << name("s") << Pairs {}
        << Pairs { "chkAllowAgentForwarding=false" } << ""
        << Pairs { "count(/Session/Settings/DisableAgentForwarding)=0" };
    QTest::newRow("port 0 refused")
        << base << name("s") << Pairs {} << Pairs { "txtPort=0" } << invalid + "\nPort" << Pairs {};
    QTest::newRow("password stored with its description")
        << base << name("s") << Pairs {} << Pairs { "txtPassword=x", "txtConfirmPassword=x" } << ""
        << Pairs { "#password=x/SSH password" };
    // One save treats the fields differently: name and host are trimmed, the key file is not.
    QTest::newRow("texts trimmed, key file as typed")
        << base << name("s") << Pairs {}
        << Pairs { "txtSessionName= s ", "txtHost= h ", "editAuthKey= k " } << ""
        << Pairs { "string(/Session/Name)=s", "string(/Session/Settings/Host)=h",
               "string(/Session/Settings/AuthKeyFilename)= k " };
}

void tst_ConnectionEditors::tessel_data()
{
    columns();
    // Host, login and launcher are empty as well but are not reported; only the name and the
    // emptied port are.
    QTest::newRow("defaults shown, name and port required")
        << "" << defaults
        << Pairs { "txtPort=22", "cboConnectionType=DSL", "chkSSHTunnel=true",
               "chkDelegateGSSCredentials=true", "chkFIPSMode=false", "chkSharePassword=false",
               "chkShowStatus=false", "txtRSI=", "cboStartNewInstance=Never",
               "cboWindowMode=Current" }
        << Pairs { "txtPort=" } << invalid + "\nConnection Name\nPort" << Pairs {};
    // HostOnly and HostSession are not among the widgets checked here and have to survive the save
    // unchanged.
    QTest::newRow("values load and save back, host link kept")
        << "<ConnectionType>LAN</ConnectionType><HostOnly>false</HostOnly>"
           "<HostSession>{aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee}</HostSession><RSI>vastel6 sci</RSI>"
           "<Tunnel>false</Tunnel><Port>2022</Port><Host>h</Host><Login>me</Login>"
        << name("d")
        << Pairs { "cboConnectionType=LAN", "txtRSI=vastel6 sci", "chkSSHTunnel=false",
               "txtPort=2022", "txtHost=h", "txtLogin=me" }
        << Pairs {} << ""
        << Pairs { "string(/Session/Settings/HostOnly)=false",
               "string(/Session/Settings/HostSession)={aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee}",
               "string(/Session/Settings/ConnectionType)=LAN",
               "string(/Session/Settings/RSI)=vastel6 sci",
               "string(/Session/Settings/Tunnel)=false", "string(/Session/Settings/Port)=2022" };
    // This editor trims nothing, unlike the others, and its name field is txtName instead of
    // txtSessionName.
    QTest::newRow("texts saved as typed, the name untrimmed")
        << "" << name("d") << Pairs {}
        << Pairs { "txtName=  spaced  ", "txtHost= h ", "txtLogin= l ", "txtRSI= r " } << ""
        << Pairs { "string(/Session/Name)=  spaced  ", "string(/Session/Settings/Host)= h ",
               "string(/Session/Settings/Login)= l ", "string(/Session/Settings/RSI)= r " };
    QTest::newRow("port 0 refused")
        << "" << name("d") << Pairs {} << Pairs { "txtPort=0" } << invalid + "\nPort" << Pairs {};
    QTest::newRow("password stored with the SSH description")
        << "" << name("d") << Pairs {} << Pairs { "txtPassword=x", "txtConfirmPassword=x" } << ""
        << Pairs { "#password=x/SSH password" };
    // The label in the message is SCI, while the widget and the stored element are called RSI.
    QTest::newRow("control character in the launcher refused")
        << "" << name("d") << Pairs {} << Pairs { "txtRSI=r\x1b" } << invalid + "\nSCI" << Pairs {};
}

void tst_ConnectionEditors::xdmcp_data()
{
    columns();
    // Holds h1 to h12, from which the rows cut their lists: mid(1) leaves eleven hosts and mid(2)
    // ten, one above the broadcast limit and exactly on it.
    QStringList twelve;
    for (int i = 1; i <= 12; ++i)
        twelve << QStringLiteral("h%1").arg(i);
    const QString twelveStored = "<Host>" + twelve.join("</Host><Host>") + "</Host>";
    QTest::newRow("defaults shown, only the name required")
        << ""
        << "<HideOnStart>true</HideOnStart>"
        << Pairs { "cboXdmcpMode=Broadcast", "editHosts=", "cboMonitor=Use Configured",
               "chkHideOnStart=true", "cboStartNewInstance=Never" }
        << Pairs {} << invalid + "\nConnection Name" << Pairs {};
    // Broadcast, the default mode, passes without hosts, so the host check depends on the mode.
    QTest::newRow("query needs a host")
        << "<Mode>query</Mode>" << name("x") << Pairs { "cboXdmcpMode=Query" } << Pairs {}
        << invalid + "\nHost" << Pairs {};
    // Splitting " ; ;" leaves blank entries only, which count as no host at all.
    QTest::newRow("indirect with only blanks and separators needs a host")
        << "<Mode>indirect</Mode>" << name("x") << Pairs {} << Pairs { "editHosts= ; ;" }
        << invalid + "\nHost" << Pairs {};
    // Splitting " a; ;;b ;" gives " a", " ", "", "b " and ""; after trimming and dropping the
    // empty ones, a and b remain, in that order.
    QTest::newRow("hosts trimmed, blank entries dropped")
        << "<Mode>query</Mode>" << name("x") << Pairs {} << Pairs { "editHosts= a; ;;b ;" } << ""
        << Pairs { "count(/Session/Settings/Host)=2", "string(/Session/Settings/Host[1])=a",
               "string(/Session/Settings/Host[2])=b", "string(/Session/Settings/Mode)=query" };
    // Hosts beyond the limit are shown in full and the save is refused, so stored entries are not
    // dropped silently.
    QTest::newRow("twelve stored broadcast hosts all shown, save refused")
        << twelveStored << name("x") << Pairs { "editHosts=" + twelve.join(';') } << Pairs {}
        << invalid + "\nHost" << Pairs {};
    QTest::newRow("eleven typed broadcast hosts refused")
        << "" << name("x") << Pairs {} << Pairs { "editHosts=" + twelve.mid(1).join(';') }
        << invalid + "\nHost" << Pairs {};
    QTest::newRow("ten broadcast hosts saved")
        << "" << name("x") << Pairs {} << Pairs { "editHosts=" + twelve.mid(2).join(';') } << ""
        << Pairs { "count(/Session/Settings/Host)=10" };
    // Two hosts are already too many in indirect mode, though query mode saves two in a row above.
    QTest::newRow("two stored indirect hosts shown, save refused")
        << "<Mode>indirect</Mode><Host>a</Host><Host>b</Host>" << name("x")
        << Pairs { "editHosts=a;b" } << Pairs {} << invalid + "\nHost" << Pairs {};
    // An unknown monitor falls back to the first choice rather than to an empty selection as the
    // window mode does. The resulting -1 is the default and is left out, hence the count of 0.
    QTest::newRow("monitor without an item shows Use Configured and saves -1")
        << "<Monitor>4</Monitor>" << name("x") << Pairs { "cboMonitor=Use Configured" } << Pairs {}
        << "" << Pairs { "count(/Session/Settings/Monitor)=0" };
    // WindowMode has to stay "multiple" here, whereas the command and rexec editors write that
    // element from a combo box of their own.
    QTest::newRow("launch options saved, window mode untouched")
        << "<Monitor>1</Monitor>" << name("x") + "<WindowMode>multiple</WindowMode>"
        << Pairs { "cboMonitor=1" }
        << Pairs { "cboStartNewInstance=Needed", "chkHideOnStart=true", "txtSessionName= y " } << ""
        << Pairs { "string(/Session/NewInstance)=needed", "string(/Session/HideOnStart)=true",
               "string(/Session/WindowMode)=multiple", "string(/Session/Settings/Monitor)=1",
               "string(/Session/Name)=y" };
    QTest::newRow("control character in the hosts refused")
        << "<Mode>query</Mode>" << name("x") << Pairs {} << Pairs { "editHosts=h\x1b" }
        << invalid + "\nHost" << Pairs {};
}

// Supplies main() with a QApplication, which has to exist before a widget is created. The moc
// output is included after it because the Q_OBJECT class is defined in this source file and not in
// a header.
QTEST_MAIN(tst_ConnectionEditors)
#include "tst_connectioneditors.moc"
