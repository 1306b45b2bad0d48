/*
 * Works an SSH editor that is never shown: the tests set its fields by object name, call saving,
 * testing or validation, and inspect the files and messages that result. An edit begins with
 * setSession, which binds the editor to a model, a node and a folder; calling it again on a saved
 * node starts a further edit of the same connection. Each data row gets an empty connection
 * folder, while the private folders last for the whole run. Stored values are read back with
 * xmllint, so these checks do not depend on the program's own loader.
 */
#include "editorfixture.h"

#include "common/applicationpaths.h"
#include "platform/privatefolder.h"
#include "tests/support/fileprobe.h"
#include "tests/support/scopedmount.h"
#include "vellicor/editors/ssheditwidget.h"
#include "vellicor/model/sshsessionsettings.h"

#include <QDateTime>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

using namespace EditorFixture;

// Saving and testing as every editor inherits them, through the SSH editor.
class tst_EditWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void savingNames_data();
    void savingNames();
    void uniqueNames();
    void renameKeepsOneFile();
    void unchangedNameNeverProbes();
    void failedSaveLeavesOneFilePerUuid_data();
    void failedSaveLeavesOneFilePerUuid();
    void testHandsCopyOver_data();
    void testHandsCopyOver();
    void staleTestCopiesGo();
    void unstorableText_data();
    void unstorableText();

private:
    void fill(SshEditWidget &editor, const QString &name);
    RefPtr<FileNode> openNew(SshEditWidget &editor, FolderModel &model, const QString &name);
    static QString xpath(const QString &file, const QString &expression);
    QStringList filesWithUuid(const QUuid &uuid) const;

    QTemporaryDir m_home;
    // Replaced before each data row, which deletes the previous folder together with its
    // connections.
    std::unique_ptr<QTemporaryDir> m_folder;
};

void tst_EditWidget::initTestCase()
{
    QVERIFY(m_home.isValid());
    usePrivateFolders(m_home);
}

void tst_EditWidget::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
}

// The host is left empty on purpose or not, but failedSaveLeavesOneFilePerUuid depends on it: it
// expects an empty host once a failed edit has been undone.
void tst_EditWidget::fill(SshEditWidget &editor, const QString &name)
{
    editor.findChild<QLineEdit *>("txtSessionName")->setText(name);
    editor.findChild<QLineEdit *>("txtPort")->setText("22");
    editor.findChild<QPlainTextEdit *>("txtCommand")->setPlainText("xterm -ls");
}

// Starts the edit of a new connection with valid fields. The returned node has no file name until
// a save succeeds, so tests can tell from it whether one did. The editor works on the caller's
// model, which is declared before it and so outlives it.
RefPtr<FileNode> tst_EditWidget::openNew(
    SshEditWidget &editor, FolderModel &model, const QString &name)
{
    RefPtr<FileNode> node = newConnection("ssh");
    editor.setSession(&model, node, model.folderIndex());
    fill(editor, name);
    return node;
}

QString tst_EditWidget::xpath(const QString &file, const QString &expression)
{
    // A string() expression gives empty text when the element is absent, so a missing value and an
    // empty one look alike. If xmllint cannot start or hangs, the marker returned below equals no
    // expected value and the comparison fails visibly.
    QProcess xmllint;
    xmllint.start("xmllint", { "--xpath", expression, file });
    if (!xmllint.waitForFinished(10000))
        return QStringLiteral("<xmllint did not end>");
    return QString::fromUtf8(xmllint.readAllStandardOutput())
        .chopped(0)
        .remove(QRegularExpression("\\n$"));
}

QStringList tst_EditWidget::filesWithUuid(const QUuid &uuid) const
{
    QStringList found;
    const QDir dir(m_folder->path());
    // Hidden files are included because a connection named with a leading dot would otherwise be
    // missed. QUuid writes its text with braces, so the stored attribute must have them too; a
    // file without a Uuid yields empty text and does not match.
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden)) {
        if (xpath(dir.filePath(name), "string(/Session/Uuid/@value)") == uuid.toString())
            found << name;
    }
    return found;
}

void tst_EditWidget::savingNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("fileName"); // empty: refused
    QTest::addColumn<QString>("message");

    const QString tooLong = "The path will exceed";
    // The longest path accepted has 254 UTF-16 units: folder, "/", name, ".cvne".
    const int room = 254 - int(QTemporaryDir().path().size()) - 1 - 5;
    // With a folder path of 20 units the name may have 254 - 20 - 1 - 5 = 228. The folder measured
    // above is a throwaway; only the length of its path is used.
    const QString longest(room, QLatin1Char('n'));

    QTest::newRow("plain") << "Build host"
                           << "Build host.cvne"
                           << "";
    // Nine reserved characters stand between ten letters, and each becomes one underscore, so the
    // length stays the same.
    QTest::newRow("reserved characters") << R"(a\b/c:d*e?f"g<h>i|j)"
                                         << "a_b_c_d_e_f_g_h_i_j.cvne"
                                         << "";
    // Replacements are not merged: three characters give three underscores.
    QTest::newRow("only reserved") << "???"
                                   << "___.cvne"
                                   << "";
    QTest::newRow("outer blanks trimmed") << "  spaced  "
                                          << "spaced.cvne"
                                          << "";
    // Hidden by its name here, but the tree lists dot-named connection files.
    QTest::newRow("blank") << "   "
                           << ".cvne"
                           << "";
    QTest::newRow("leading dot") << ".profile"
                                 << ".profile.cvne"
                                               << "";
    QTest::newRow("inner dots stay") << "host.example.com"
                                     << "host.example.com.cvne"
                                     << "";
    QTest::newRow("non-ASCII") << "Überhöst ✓ 東京"
                               << "Überhöst ✓ 東京.cvne"
                               << "";
    QTest::newRow("longest in units") << longest << longest + ".cvne"
                                      << "";
    // One more unit makes the whole path 255 units long and is refused.
    QTest::newRow("one unit too many") << longest + "n"
                                       << "" << tooLong;
    // The path is short in units, but this character takes 3 bytes in UTF-8: 90 of them make 270,
    // and 275 with the extension. Common Linux file systems allow 255 bytes for one file name.
    QTest::newRow("short in units, over 255 bytes") << QString(90, QChar(0x6771)) << "" << tooLong;
}

void tst_EditWidget::savingNames()
{
    QFETCH(QString, name);
    QFETCH(QString, fileName);
    QFETCH(QString, message);
    // Same length as the folder the rows were computed for.
    QCOMPARE(m_folder->path().size(), QTemporaryDir().path().size());

    MessageRecorder messages;
    FolderModel model(m_folder->path());
    RefPtr<FileNode> node = newConnection("ssh");
    SshEditWidget editor;
    editor.setSession(&model, node, model.folderIndex());
    QCOMPARE(editor.folder(), m_folder->path());
    fill(editor, name);

    QCOMPARE(editor.saveToFile(), !fileName.isEmpty());
    const QStringList files = QDir(m_folder->path()).entryList(QDir::Files | QDir::Hidden);
    // A refusal must leave no trace: no file, not even a hidden one, exactly one message, and a
    // node still without a file name.
    if (fileName.isEmpty()) {
        QVERIFY(files.isEmpty());
        QCOMPARE(messages.texts.size(), 1);
        QVERIFY2(messages.texts.first().contains(message), qPrintable(messages.texts.first()));
        QVERIFY(node->name().isEmpty());
        return;
    }
    QCOMPARE(files, QStringList { fileName });
    QCOMPARE(node->name(), fileName);
    QVERIFY(messages.texts.isEmpty());
    const QString path = m_folder->filePath(fileName);
    QCOMPARE(xpath(path, "string(/Session/Name)"), name.trimmed());
    QCOMPARE(xpath(path, "string(/Session/Module)"), QStringLiteral("ssh"));
}

void tst_EditWidget::uniqueNames()
{
    // With x and x~1 both taken, the numbering moves on to x~2, the first free name, and the file
    // already called x keeps its content.
    for (const char *taken : { "x.cvne", "x~1.cvne" })
        QVERIFY(TestSupport::writeContent(m_folder->filePath(taken), "<Session/>"));
    FolderModel model(m_folder->path());
    SshEditWidget editor;
    RefPtr<FileNode> node = openNew(editor, model, "x");
    QVERIFY(editor.saveToFile());
    QCOMPARE(node->name(), QStringLiteral("x~2.cvne"));
    QCOMPARE(TestSupport::contentOf(m_folder->filePath("x.cvne")), QByteArray("<Session/>"));
}

void tst_EditWidget::renameKeepsOneFile()
{
    FolderModel model(m_folder->path());
    SshEditWidget editor;
    RefPtr<FileNode> node = openNew(editor, model, "a:b");
    QVERIFY(editor.saveToFile());
    QCOMPARE(node->name(), QStringLiteral("a_b.cvne"));

    // The same base name: the connection's own file counts as taken.
    editor.setSession(&model, node, model.folderIndex());
    // a:b and a*b both turn into a_b. As the connection's present file occupies that name, the new
    // one becomes a_b~1 and the old file is then removed, leaving a single file with this uuid.
    editor.findChild<QLineEdit *>("txtSessionName")->setText("a*b");
    QVERIFY(editor.saveToFile());
    QCOMPARE(node->name(), QStringLiteral("a_b~1.cvne"));
    QCOMPARE(filesWithUuid(node->session()->uuid()), QStringList { "a_b~1.cvne" });
    QCOMPARE(QDir(m_folder->path()).entryList(QDir::Files), QStringList { "a_b~1.cvne" });
}

void tst_EditWidget::unchangedNameNeverProbes()
{
    FolderModel model(m_folder->path());
    SshEditWidget editor;
    RefPtr<FileNode> node = openNew(editor, model, "same");
    QVERIFY(editor.saveToFile());
    // The file vanishes from disk while the node still carries its name. Saving with the name
    // unchanged must write that same path again, with the new host in it.
    QVERIFY(QFile::remove(m_folder->filePath("same.cvne")));
    QVERIFY(TestSupport::writeContent(m_folder->filePath("same~1.cvne"), "<Session/>"));

    editor.setSession(&model, node, model.folderIndex());
    editor.findChild<QLineEdit *>("txtHost")->setText("elsewhere");
    QVERIFY(editor.saveToFile());
    QCOMPARE(node->name(), QStringLiteral("same.cvne"));
    QCOMPARE(xpath(m_folder->filePath("same.cvne"), "string(/Session/Settings/Host)"),
        QStringLiteral("elsewhere"));
}

void tst_EditWidget::failedSaveLeavesOneFilePerUuid_data()
{
    QTest::addColumn<QString>("blocked"); // what is made unwritable
    // The start of the expected message, which tells the two stages apart: writing the new file
    // failed, or the old one could not be removed afterwards.
    QTest::addColumn<QString>("message");
    QTest::newRow("read-only folder") << "folder"
                                      << "Cannot save 'renamed.cvne'";
    QTest::newRow("old file cannot be removed") << "old file"
                                                << "Cannot rename 'renamed.cvne'";
}

void tst_EditWidget::failedSaveLeavesOneFilePerUuid()
{
    QFETCH(QString, blocked);
    QFETCH(QString, message);

    FolderModel model(m_folder->path());
    SshEditWidget editor;
    RefPtr<FileNode> node = openNew(editor, model, "original");
    QVERIFY(editor.saveToFile());
    const QUuid uuid = node->session()->uuid();
    const QString oldPath = m_folder->filePath("original.cvne");

    // A read-only folder refuses every write; a mount on the old file refuses
    // only its removal, after the new file was written.
    QString why;
    // The mount comes after the first save, which needs a writable folder, and lasts until the
    // function returns, before the folder itself is deleted. Where mounting is not permitted the
    // row is skipped with the reason.
    auto mount = TestSupport::ScopedMount::bindReadOnly(
        blocked == "folder" ? m_folder->path() : oldPath, &why);
    if (!mount)
        QSKIP(qPrintable(why));

    MessageRecorder messages;
    // Name and host are changed together, so the checks below can show that neither change
    // survives the failure.
    editor.setSession(&model, node, model.folderIndex());
    editor.findChild<QLineEdit *>("txtSessionName")->setText("renamed");
    editor.findChild<QLineEdit *>("txtHost")->setText("changed");
    QVERIFY(!editor.saveToFile());
    QCOMPARE(messages.texts.size(), 1);
    QVERIFY2(messages.texts.first().startsWith(message), qPrintable(messages.texts.first()));
    QCOMPARE(node->name(), QStringLiteral("original.cvne"));
    // In the old file row the renamed file had already been written. It must be taken away again,
    // or two files would claim the same uuid.
    QCOMPARE(filesWithUuid(uuid), QStringList { "original.cvne" });
    // The connection in memory is read back from its file.
    QCOMPARE(node->session()->name(), QStringLiteral("original"));
    // The host typed above is dropped; the first save stored an empty one, since fill does not set
    // it.
    QCOMPARE(node->session()->sshSettings().host(), QString());
}

void tst_EditWidget::testHandsCopyOver_data()
{
    QTest::addColumn<QString>("xServer"); // listening, started, missing
    QTest::newRow("running X server gets the copy") << "listening";
    QTest::newRow("X server started with the copy") << "started";
    QTest::newRow("X server missing is reported") << "missing";
}

void tst_EditWidget::testHandsCopyOver()
{
    QFETCH(QString, xServer);
    const QString fake = QStringLiteral(CORVANE_TEST_BIN_DIR "/fake-corvane");
    QVERIFY(QFileInfo::exists(fake));
    QTemporaryDir appDir;
    const QString log = appDir.filePath("log");
    // The program to launch is looked for in this folder. It stays without one unless the started
    // row links the fake in under the name corvane, which is what makes the missing row fail.
    setApplicationDirectory(appDir.path());
    // The fake runs as a separate process and takes its settings from the environment, so they
    // must be in place before any process is started.
    qputenv("FAKE_CORVANE_LOG", QFile::encodeName(log));
    qputenv("FAKE_CORVANE_LIFETIME_MS", "20000");

    QProcess listener;
    if (xServer == "listening") {
        listener.start(fake, { "--listen", "Corvane 2012-Tabbed", "--exit-after", "1" });
        QVERIFY(listener.waitForStarted());
        // A started process is not yet a listening one. Testing too early would miss the running
        // server, and this row provides no program to start in its place.
        QTRY_VERIFY_WITH_TIMEOUT(TestSupport::contentOf(log).contains("listening"), 10000);
    } else if (xServer == "started") {
        QVERIFY(QFile::link(fake, appDir.filePath("corvane")));
    }

    FolderModel model(m_folder->path());
    RefPtr<FileNode> node = newConnection("ssh", "kept");
    SshEditWidget editor;
    editor.setSession(&model, node, model.folderIndex());
    fill(editor, "tried");
    MessageRecorder messages;
    QCOMPARE(editor.testSession(), xServer != "missing");

    // The edited connection and its folder are untouched.
    QCOMPARE(node->session()->name(), QStringLiteral("kept"));
    QVERIFY(node->name().isEmpty());
    QVERIFY(QDir(m_folder->path()).entryList(QDir::Files | QDir::Hidden).isEmpty());

    const QStringList copies = QDir(PrivateFolder::defaultPath()).entryList({ "~cv*.tmp" });
    QVERIFY(!copies.isEmpty());
    const QString copy = QDir(PrivateFolder::defaultPath()).filePath(copies.last());
    // The copy holds the connection's settings, so the file and its folder must be open to their
    // owner alone.
    QCOMPARE(TestSupport::modeOf(copy), 0600);
    QCOMPARE(TestSupport::modeOf(PrivateFolder::defaultPath()), 0700);
    // The copy carries the text in the fields, not the stored name kept.
    QCOMPARE(xpath(copy, "string(/Session/Name)"), QStringLiteral("tried"));

    if (xServer == "listening") {
        // The log is written by another process, so its entry is awaited first. The path in it
        // must be that of the copy found above, which proves that the right file was handed over.
        QTRY_VERIFY_WITH_TIMEOUT(TestSupport::contentOf(log).contains("block"), 10000);
        QVERIFY(TestSupport::contentOf(log).contains(
            "block Corvane 2012-Tabbed bytes=524 path=" + QFile::encodeName(copy)));
        QVERIFY(listener.waitForFinished(10000));
    } else if (xServer == "started") {
        QTRY_VERIFY_WITH_TIMEOUT(TestSupport::contentOf(log).contains("new "), 10000);
        QVERIFY(TestSupport::contentOf(log).contains("new " + QFile::encodeName(copy)));
    } else {
        QCOMPARE(messages.texts.size(), 1);
        QVERIFY2(messages.texts.first().startsWith("Unable to launch '" + copy + "': "),
            qPrintable(messages.texts.first()));
    }
    // The folder set above is deleted when this function returns, so the setting is cleared first.
    setApplicationDirectory({});
    // The private folder is not renewed between rows, and a copy left behind could be taken for
    // that of the next row.
    for (const QString &name : copies)
        QFile::remove(QDir(PrivateFolder::defaultPath()).filePath(name));
}

void tst_EditWidget::unstorableText_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    // An empty label marks text that must be accepted; otherwise it is the one field name the
    // message has to list.
    QTest::addColumn<QString>("label");

    // XML 1.0 cannot hold the escape character 0x1b, not even as a character reference. The hex
    // escape in the literal ends at the bracket, which is not a hex digit.
    const QString escape = QStringLiteral("printf '\x1b[31m'");
    QTest::newRow("name") << "txtSessionName" << escape << "Connection Name";
    QTest::newRow("host") << "txtHost" << QStringLiteral("h\x01") << "Host";
    QTest::newRow("login") << "txtLogin" << escape << "Login";
    QTest::newRow("command") << "txtCommand" << escape << "Command";
    // Half of a surrogate pair stands for no character and has no valid UTF-8 form.
    QTest::newRow("command, lone surrogate") << "txtCommand" << QString(QChar(0xd800)) << "Command";
    // XML 1.0 permits 0x7f; it is the 0x1f after it that makes this text invalid.
    QTest::newRow("key file") << "editAuthKey" << QStringLiteral("/k\x7f\x1f") << "Key File";
    // Stored protected, so any character will do.
    QTest::newRow("password") << "txtPassword" << escape << QString();
    // This character takes two surrogates in a QString. They are valid as a pair, so a check that
    // refused single surrogate units one by one would fail here.
    QTest::newRow("command beyond the basic plane") << "txtCommand" << QStringLiteral("echo \U0001F600") << QString();
}

// A character that a connection file cannot hold is invalid input naming its field;
// nothing is written.
void tst_EditWidget::unstorableText()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QString, label);

    MessageRecorder messages;
    FolderModel model(m_folder->path());
    SshEditWidget editor;
    // The other fields start out valid, so the field changed next is the sole cause of any
    // refusal.
    openNew(editor, model, "fine");
    QWidget *widget = editor.findChild<QWidget *>(field);
    QVERIFY(widget);
    // A row may name either kind of text field. The fallback cast is unchecked, so a new row must
    // name a line edit or a plain text edit.
    if (auto *line = qobject_cast<QLineEdit *>(widget))
        line->setText(text);
    else
        static_cast<QPlainTextEdit *>(widget)->setPlainText(text);
    // The confirmation gets the same text, so that a mismatch cannot decide the result.
    if (field == QLatin1String("txtPassword"))
        editor.findChild<QLineEdit *>("txtConfirmPassword")->setText(text);

    if (label.isEmpty()) {
        QVERIFY(editor.validateData());
        QVERIFY(messages.texts.isEmpty());
        QVERIFY(editor.saveToFile());
        QCOMPARE(QDir(m_folder->path()).entryList(QDir::Files), QStringList { "fine.cvne" });
        return;
    }
    QVERIFY(!editor.validateData());
    // The whole message is compared, which also proves that no second field is listed.
    QCOMPARE(messages.texts,
        QStringList { QStringLiteral("The following fields have invalid input:\n\n") + label });
    QVERIFY(QDir(m_folder->path()).isEmpty());
}

void tst_EditWidget::staleTestCopiesGo()
{
    PrivateFolder folder;
    QVERIFY(folder.open());
    const QDir dir(folder.path());
    const QDateTime old = QDateTime::currentDateTime().addDays(-2);
    // Three files separate the two conditions for removal: A1 has the copy's name pattern and is
    // two days old, B2 has the pattern but is new, and the dump is old but named differently. Only
    // A1 meets both, hence the count of 1.
    for (const char *name : { "~cvA1.tmp", "~cvB2.tmp", "corvane-1.dmp" }) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        if (QByteArray(name) != "~cvB2.tmp")
            QVERIFY(file.setFileTime(old, QFileDevice::FileModificationTime));
    }
    QCOMPARE(EditWidget::removeStaleTestCopies(), 1);
    QCOMPARE(dir.entryList(QDir::Files), (QStringList { "corvane-1.dmp", "~cvB2.tmp" }));
}

QTEST_MAIN(tst_EditWidget)
#include "tst_editwidget.moc"
