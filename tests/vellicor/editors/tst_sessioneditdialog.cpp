/*
 * Opens the session edit dialog on fresh nodes in temporary folders, works its real child widgets,
 * found by object name, and checks the outcome through signal spies, recorded messages and the
 * file on disk. The number given to the dialog's constructor is the mode: 0 for new, 1 for edit, 2
 * for clone. Tests that open a session each build their own folder and model. What they share is
 * the private home folder, set up by initTestCase before the rest, and the class-wide tree
 * operations, which the save test installs and clears again.
 */
#include "editorfixture.h"

#include "platform/recordinghelpopener.h"
#include "vellicor/editors/sessioneditdialog.h"
#include "vellicor/editors/ssheditwidget.h"
#include "vellicor/model/sshsessionsettings.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace EditorFixture;

// The edit dialog: the editor chosen by module, the buttons by mode and edits,
// and what a save reports and asks of the tree.
class tst_SessionEditDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void modules_data();
    void modules();
    void buttonsByMode_data();
    void buttonsByMode();
    void saveReportsAndInserts();
    void cancelClearsAndRejects();
    void escapeWipesPasswords();
    void helpOpensConnectionsTopic();

private:
    QTemporaryDir m_home;
};

void tst_SessionEditDialog::initTestCase()
{
    QVERIFY(m_home.isValid());
    usePrivateFolders(m_home);
    // Without this the application name would be that of the executable, while the titles expected
    // below end in "Vellicor".
    QCoreApplication::setApplicationName("Vellicor");
}

void tst_SessionEditDialog::modules_data()
{
    QTest::addColumn<QString>("module");
    QTest::addColumn<QString>("editor"); // empty: refused
    QTest::newRow("command") << "command" << "CommandEditWidget";
    QTest::newRow("rexec") << "rexec" << "RexecEditWidget";
    QTest::newRow("rlogin") << "rlogin" << "RLoginEditWidget";
    QTest::newRow("rsh") << "rsh" << "RshEditWidget";
    QTest::newRow("ssh") << "ssh" << "SshEditWidget";
    QTest::newRow("telnet") << "telnet" << "TelnetEditWidget";
    QTest::newRow("tessel") << "tessel" << "TesselEditWidget";
    QTest::newRow("xdmcp") << "xdmcp" << "XdmcpEditWidget";
    // Module names are matched by case: "SSH" is refused although "ssh" opens an editor, and the
    // empty name is refused in the same way.
    QTest::newRow("capital letter") << "SSH" << "";
    QTest::newRow("capital T") << "Telnet" << "";
    QTest::newRow("empty") << "" << "";
}

void tst_SessionEditDialog::modules()
{
    QFETCH(QString, module);
    QFETCH(QString, editor);
    // Declared before the model, so that the model is destroyed first, while its directory still
    // exists.
    QTemporaryDir folder;
    FolderModel model(folder.path());
    RefPtr<FileNode> node = newConnection(module);
    node->setName("c.cvne");
    MessageRecorder messages;
    // The dialog deletes itself on close, so a guarded pointer is kept: it turns null instead of
    // dangling, and the refused rows wait for exactly that.
    QPointer<SessionEditDialog> dialog = new SessionEditDialog(nullptr, 1);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Both spies are attached before open(), because a refusal rejects the dialog inside that
    // call.
    QSignalSpy rejected(dialog.data(), &QDialog::rejected);
    QSignalSpy finished(dialog.data(), &SessionEditDialog::editSessionFinished);
    dialog->open(&model, model.folderIndex(), node);
    if (!editor.isEmpty()) {
        QVERIFY(dialog->editor());
        QCOMPARE(dialog->editor()->metaObject()->className(), editor.toLatin1());
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Edit Connection (%1) - Vellicor").arg(module));
        QCOMPARE(dialog->editor()->windowTitle(), dialog->windowTitle());
        QVERIFY(messages.texts.isEmpty());
        // Loading is no edit: Save waits for one.
        QVERIFY(!dialog->findChild<QPushButton *>("btnSave")->isEnabled());
        // The dialog goes while still open, with neither Save nor Cancel pressed. The count below
        // shows that editSessionFinished comes exactly once even then.
        delete dialog;
    } else {
        QCOMPARE(rejected.size(), 1);
        QCOMPARE(messages.texts,
            QStringList { "Unable to determine connection module type.\nThe connection file "
                          "may be corrupt.\n\nc.cvne" });
        QCOMPARE(messages.titles.first(), QStringLiteral("Edit Connection (?\?\?) - Vellicor"));
        // Deletion on close goes through the event loop, so the pointer is polled instead of
        // checked once.
        QTRY_VERIFY(!dialog);
    }
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.first().first().toUuid(), node->session()->uuid());
}

void tst_SessionEditDialog::buttonsByMode_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("saveAtOnce");
    QTest::newRow("new") << 0 << "New Connection (ssh) - Vellicor" << false;
    QTest::newRow("edit") << 1 << "Edit Connection (ssh) - Vellicor" << false;
    // A clone can be saved as it stands, whereas new and edit wait for a first change.
    QTest::newRow("clone") << 2 << "Clone Connection (ssh) - Vellicor" << true;
}

void tst_SessionEditDialog::buttonsByMode()
{
    QFETCH(int, mode);
    QFETCH(QString, title);
    QFETCH(bool, saveAtOnce);
    QTemporaryDir folder;
    FolderModel model(folder.path());
    SessionEditDialog dialog(nullptr, mode);
    RefPtr<FileNode> node = newConnection("ssh", "x");
    SshSessionSettings settings = node->session()->sshSettings();
    // A default value would leave its widget unchanged during loading and so could not show
    // whether loading is mistaken for an edit.
    settings.setPingInterval(90);
    // The setter above changed a local copy only, so the settings are put back into the session as
    // a whole.
    node->session()->settings() = QVariant::fromValue(settings);
    dialog.open(&model, model.folderIndex(), node);
    QCOMPARE(dialog.windowTitle(), title);
    auto *save = dialog.findChild<QPushButton *>("btnSave");
    auto *test = dialog.findChild<QPushButton *>("btnTest");
    // Loading, a keep-alive other than the default included, is no edit.
    QCOMPARE(save->isEnabled(), saveAtOnce);
    QVERIFY(test->isEnabled());
    // One typed letter turns Save on for new and edit; for clone it stays on.
    QTest::keyClicks(dialog.findChild<QLineEdit *>("txtHost"), "h");
    QVERIFY(save->isEnabled());
}

void tst_SessionEditDialog::saveReportsAndInserts()
{
    QTemporaryDir folder;
    FolderModel model(folder.path());
    QList<QString> calls;
    // The operations belong to the class, not to this dialog, and the lambdas hold calls by
    // reference. The last line of the test therefore clears them before calls goes out of scope.
    SessionEditDialog::setTreeOperations({
        [&](QAbstractItemModel *, const QModelIndex &index, const RefPtr<SessionNode> &node) {
            calls << "insert";
            // The parent is reached through the index's internal pointer, so the index must come
            // from a model that keeps a SessionNode there.
            static_cast<SessionNode *>(index.internalPointer())->appendChild(node);
        },
        [&](QAbstractItemModel *, const QModelIndex &index) {
            // Saving a new session must not remove a row: an entry from here would break the
            // comparison with the single "insert" below.
            calls << QStringLiteral("remove %1").arg(index.row());
        },
    });
    RefPtr<FileNode> node = newConnection("ssh");
    SessionEditDialog dialog(nullptr, 0);
    QSignalSpy selected(&dialog, &SessionEditDialog::selectSession);
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    dialog.open(&model, model.folderIndex(), node);
    auto *name = dialog.findChild<QLineEdit *>("txtSessionName");
    QTest::keyClicks(name, "saved");
    // The port is filled in so that the command can be the only field the message lists.
    dialog.findChild<QLineEdit *>("txtPort")->setText("22");

    // The command is missing: the editor says so and nothing happens.
    MessageRecorder messages;
    dialog.findChild<QPushButton *>("btnSave")->click();
    QCOMPARE(messages.texts.size(), 1);
    QVERIFY(messages.texts.first().endsWith("invalid input:\n\nCommand"));
    QVERIFY(calls.isEmpty());

    // The refused save left the dialog open with the typed name in place, so adding the command is
    // enough for the second try.
    dialog.findChild<QPlainTextEdit *>("txtCommand")->setPlainText("xterm");
    dialog.findChild<QPushButton *>("btnSave")->click();
    QCOMPARE(calls, QList<QString> { "insert" });
    QCOMPARE(selected.size(), 1);
    QCOMPARE(selected.first().first().toUuid(), node->session()->uuid());
    QCOMPARE(accepted.size(), 1);
    // The typed name gives the file its name, with .cvne added, and after the save the name field
    // is empty again.
    QVERIFY(QFileInfo::exists(folder.filePath("saved.cvne")));
    QVERIFY(name->text().isEmpty());
    SessionEditDialog::setTreeOperations({});
}

void tst_SessionEditDialog::cancelClearsAndRejects()
{
    QTemporaryDir folder;
    FolderModel model(folder.path());
    SessionEditDialog dialog(nullptr, 1);
    dialog.open(&model, model.folderIndex(), newConnection("ssh", "c"));
    auto *password = dialog.findChild<QLineEdit *>("txtPassword");
    QTest::keyClicks(password, "secret");
    QSignalSpy rejected(&dialog, &QDialog::rejected);
    dialog.findChild<QPushButton *>("btnCancel")->click();
    QCOMPARE(rejected.size(), 1);
    // The dialog is on the stack and still alive here, so the empty field shows that cancelling
    // wipes it, not destruction.
    QVERIFY(password->text().isEmpty());
    // Wiping the fields changes them too, but it must not count as an edit, so Save ends up off.
    QVERIFY(!dialog.findChild<QPushButton *>("btnSave")->isEnabled());
}

void tst_SessionEditDialog::escapeWipesPasswords()
{
    QTemporaryDir folder;
    FolderModel model(folder.path());
    SessionEditDialog dialog(nullptr, 1);
    dialog.open(&model, model.folderIndex(), newConnection("ssh", "c"));
    auto *password = dialog.findChild<QLineEdit *>("txtPassword");
    QTest::keyClicks(password, "secret");
    // Escape rejects a QDialog without a click on Cancel, so wiping tied to that button alone
    // would leave the password in the field.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(password->text().isEmpty());
}

void tst_SessionEditDialog::helpOpensConnectionsTopic()
{
    // Built before the click, so that it is in place to record the topic when Help asks for it.
    RecordingHelpOpener recorder;
    // open() is not called: Help has to work without a session or an editor.
    SessionEditDialog dialog(nullptr, 1);
    dialog.findChild<QPushButton *>("btnHelp")->click();
    QCOMPARE(recorder.topics().size(), 1);
    QVERIFY(recorder.topics().first().endsWith("corvane_en.chm::/Vellicor/Connections.htm"));
}

QTEST_MAIN(tst_SessionEditDialog)
#include "tst_sessioneditdialog.moc"
