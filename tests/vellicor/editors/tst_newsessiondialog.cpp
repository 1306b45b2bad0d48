/*
 * Drives NewSessionDialog through its child widgets, looked up by object name, and checks what its
 * list offers, when Next is enabled and which editor opens. Each test first calls programs() to
 * fill an application folder, because the expected methods depend on the file names in it, and
 * cleanup() drops that folder afterwards. Tests that stop at the list keep the dialog on the stack
 * through initialized(). Those that press Next create it on the heap and wait until it has deleted
 * itself. One options object serves the whole run, so a setting changed by a test has to be set
 * again before the next one.
 */
#include "editorfixture.h"

#include "common/applicationpaths.h"
#include "tests/support/fileprobe.h"
#include "vellicor/editors/newsessiondialog.h"
#include "vellicor/editors/sessioneditdialog.h"
#include "vellicor/editors/ssheditwidget.h"
#include "vellicor/editors/tesselwarningdlg.h"
#include "vellicor/model/rloginsessionsettings.h"
#include "vellicor/model/sshsessionsettings.h"
#include "vellicor/model/xdmcpsessionsettings.h"
#include "vellicor/store/useroptionsmediator.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace EditorFixture;

// The new-connection dialog: the methods it offers by the programs in the
// application folder, "More...", and Next on a new connection or a clone.
class tst_NewSessionDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void methodsByPrograms_data();
    void methodsByPrograms();
    void moreAndNext();
    void cloneChoosesMethod_data();
    void cloneChoosesMethod();
    void cloneIntoAnotherType_data();
    void cloneIntoAnotherType();
    void newConnectionOpensEditor();
    void everyMethodOpensItsEditor_data();
    void everyMethodOpensItsEditor();
    void replacedModelIsNotUsed();

private:
    static QStringList shown(const QListWidget *list);
    static QListWidget *initialized(
        NewSessionDialog &dialog, FolderModel &model, RefPtr<FileNode> node, bool clone);
    void programs(const QStringList &names);

    QTemporaryDir m_home;
    // Replaced by programs() and null between tests, so no test sees the programs of the one
    // before.
    std::unique_ptr<QTemporaryDir> m_appDir;
    // Built in initTestCase() from a file inside m_home. Being declared after m_home, it is
    // destroyed before that folder is removed.
    std::unique_ptr<UserOptionsMediator> m_options;
};

void tst_NewSessionDialog::initTestCase()
{
    // A temporary folder can fail to be created. A failed check here makes Qt Test skip the test
    // functions, which could not work without it.
    QVERIFY(m_home.isValid());
    usePrivateFolders(m_home);
    m_options = std::make_unique<UserOptionsMediator>(m_home.filePath("Vellicor.uo"));
}

// Qt Test runs this after each data row as well as after each plain test, also when a check has
// failed.
void tst_NewSessionDialog::cleanup()
{
    // The path is given up before the folder it names is deleted, so the setting does not point at
    // a folder that is gone.
    setApplicationDirectory({});
    m_appDir.reset();
}

// Builds a new application folder holding one small file for each name and makes it the current
// one. The name is what differs between files, as they all get the same content. Call it before a
// dialog is initialized.
void tst_NewSessionDialog::programs(const QStringList &names)
{
    m_appDir = std::make_unique<QTemporaryDir>();
    for (const QString &name : names)
        QVERIFY(TestSupport::writeContent(m_appDir->filePath(name), "#!/bin/sh\n"));
    setApplicationDirectory(m_appDir->path());
}

// A dialog on the stack, kept when it closes.
QListWidget *tst_NewSessionDialog::initialized(
    NewSessionDialog &dialog, FolderModel &model, RefPtr<FileNode> node, bool clone)
{
    // With the attribute on, closing would make Qt delete an object that lives in the caller's
    // stack frame.
    dialog.setAttribute(Qt::WA_DeleteOnClose, false);
    dialog.initialize(&model, model.folderIndex(), node, clone);
    // The list still belongs to the dialog, so the pointer is good for as long as the caller's
    // dialog exists.
    return dialog.findChild<QListWidget *>("lwConnectMethods");
}

// Collects the texts in row order and leaves out hidden rows. findItems() also returns hidden
// rows, so finding a method that way does not prove that it is offered; this does.
QStringList tst_NewSessionDialog::shown(const QListWidget *list)
{
    QStringList texts;
    for (int row = 0; row < list->count(); ++row) {
        if (!list->item(row)->isHidden())
            texts << list->item(row)->text();
    }
    return texts;
}

void tst_NewSessionDialog::methodsByPrograms_data()
{
    QTest::addColumn<QStringList>("programs");
    // "first" is what the list shows right after initialize(), "afterMore" what it shows once
    // "More..." has been double-clicked. Both are compared with their order.
    QTest::addColumn<QStringList>("first");
    QTest::addColumn<QStringList>("afterMore");

    const QStringList all { "TESSEL", "ssh", "XDMCP", "command", "rexec", "rlogin", "rsh",
        "telnet" };
    QTest::newRow("none") << QStringList {} << QStringList { "XDMCP", "More..." }
                          << QStringList { "XDMCP", "command" };
    // With these three files the short list has three methods and "More..."; opening it gives the
    // eight names in "all", and "More..." itself is gone.
    QTest::newRow("all") << QStringList { "Ferrow", "Nimbral", "rexec" }
                         << QStringList { "TESSEL", "ssh", "XDMCP", "More..." } << all;
    // Nimbral alone is enough for ssh. TESSEL and the four methods from rexec to telnet stay away
    // even after "More...", while XDMCP and command need no file.
    QTest::newRow("ssh client only")
        << QStringList { "Nimbral" } << QStringList { "ssh", "XDMCP", "More..." }
        << QStringList { "ssh", "XDMCP", "command" };
    // Names must match exactly: with an .exe ending the result is the same as in the "none" row.
    QTest::newRow("with .exe names only")
        << QStringList { "Ferrow.exe", "Nimbral.exe", "rexec.exe" }
        << QStringList { "XDMCP", "More..." } << QStringList { "XDMCP", "command" };
}

void tst_NewSessionDialog::methodsByPrograms()
{
    QFETCH(QStringList, programs);
    QFETCH(QStringList, first);
    QFETCH(QStringList, afterMore);
    // The fetched local variable hides the member function of the same name, hence the explicit
    // this.
    this->programs(programs);

    QTemporaryDir folder;
    FolderModel model(folder.path());
    NewSessionDialog dialog(m_options.get());
    QListWidget *list = initialized(dialog, model, newConnection(QString()), false);
    QCOMPARE(shown(list), first);
    const auto more = list->findItems("More...", Qt::MatchExactly);
    // Checked before first() is used, which must not be called on an empty list.
    QCOMPARE(more.size(), 1);
    // Raising the signal directly stands in for a mouse double-click, so the list need not be
    // visible and no row position has to be worked out.
    emit list->itemDoubleClicked(more.first());
    QCOMPARE(shown(list), afterMore);
}

// Next may be enabled only by a real method. It stays off with nothing chosen, with "More..." as
// the current row and after the list has been opened, and goes on once "command" is chosen.
void tst_NewSessionDialog::moreAndNext()
{
    programs({ "Nimbral" });
    QTemporaryDir folder;
    FolderModel model(folder.path());
    NewSessionDialog dialog(m_options.get());
    QListWidget *list = initialized(dialog, model, newConnection(QString()), false);
    auto *next = dialog.findChild<QPushButton *>("btnNext");
    QVERIFY(!next->isEnabled());
    list->setCurrentItem(list->findItems("More...", Qt::MatchExactly).first());
    QVERIFY(!next->isEnabled());
    emit list->itemDoubleClicked(list->currentItem());
    QVERIFY(!next->isEnabled());
    list->setCurrentItem(list->findItems("command", Qt::MatchExactly).first());
    QVERIFY(next->isEnabled());
}

void tst_NewSessionDialog::cloneChoosesMethod_data()
{
    QTest::addColumn<QString>("module");
    QTest::addColumn<QString>("current");
    QTest::addColumn<bool>("moreShown");
    // rlogin is not in the short list, so the dialog has to open the full list by itself to make
    // it the current row. ssh is in the short list, and "More..." can stay.
    QTest::newRow("rlogin shows every method") << "rlogin"
                                               << "rlogin" << false;
    QTest::newRow("ssh keeps More") << "ssh"
                                    << "ssh" << true;
    // A module without a matching row leaves nothing selected, and Next stays disabled until the
    // user picks a method.
    QTest::newRow("unknown module") << "bogus"
                                    << "" << true;
}

void tst_NewSessionDialog::cloneChoosesMethod()
{
    QFETCH(QString, module);
    QFETCH(QString, current);
    QFETCH(bool, moreShown);
    programs({ "Ferrow", "Nimbral", "rexec" });
    QTemporaryDir folder;
    FolderModel model(folder.path());
    NewSessionDialog dialog(m_options.get());
    QListWidget *list = initialized(dialog, model, newConnection(module), true);
    // currentItem() is null when nothing is selected. The null string used then compares equal to
    // the empty text of the "bogus" row.
    QCOMPARE(list->currentItem() ? list->currentItem()->text() : QString(), current);
    QCOMPARE(shown(list).contains("More..."), moreShown);
    // telnet belongs to the methods behind "More...", so exactly one of the two is visible in
    // every row.
    QCOMPARE(shown(list).contains("telnet"), !moreShown);
    QCOMPARE(dialog.findChild<QPushButton *>("btnNext")->isEnabled(), !current.isEmpty());
}

void tst_NewSessionDialog::cloneIntoAnotherType_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    // The expected mode as a number. Each source starts with WindowModeMultiple; the rows expect 1
    // from rlogin to ssh or command, 3 from xdmcp to ssh and 0 from ssh to XDMCP.
    QTest::addColumn<int>("windowMode");
    QTest::addColumn<bool>("editorOpens");
    QTest::newRow("rlogin as ssh") << "rlogin"
                                   << "ssh" << 1 << true;
    QTest::newRow("xdmcp as ssh: default window mode") << "xdmcp"
                                                       << "ssh" << 3 << true;
    QTest::newRow("ssh as xdmcp: single window") << "ssh"
                                                 << "XDMCP" << 0 << true;
    QTest::newRow("rlogin as command") << "rlogin"
                                       << "command" << 1 << true;
}

// Clones a saved-looking connection, picks a different method and presses Next. The clone must
// have changed its type and kept what carries over, while the original keeps its module.
void tst_NewSessionDialog::cloneIntoAnotherType()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(int, windowMode);
    QFETCH(bool, editorOpens);
    programs({ "Ferrow", "Nimbral", "rexec" });
    QTemporaryDir folder;
    FolderModel model(folder.path());

    RefPtr<FileNode> original = newConnection(from, "orig");
    RefPtr<Session> session = original->session();
    session->windowMode() = Session::WindowModeMultiple;
    if (from == "rlogin") {
        // This is a local copy, so the host and login reach the session only through the
        // assignment to settings() below. The other two branches work the same way.
        RLoginSessionSettings settings = session->rloginSettings();
        settings.setHost("unix.example.com");
        settings.setLogin("me");
        session->settings() = QVariant::fromValue(settings);
    } else if (from == "xdmcp") {
        XdmcpSessionSettings settings = session->xdmcpSettings();
        settings.setHosts({ "unix.example.com" });
        session->settings() = QVariant::fromValue(settings);
    } else {
        SshSessionSettings settings = session->sshSettings();
        settings.setHost("unix.example.com");
        session->settings() = QVariant::fromValue(settings);
    }
    RefPtr<SessionNode> copy = original->clone();
    model.root()->appendChild(copy);

    MessageRecorder messages;
    // The dialog deletes itself here, and the QPointer turns null when that happens, which the end
    // of the test relies on.
    QPointer<NewSessionDialog> dialog = new NewSessionDialog(m_options.get());
    QSignalSpy rejected(dialog.data(), &QDialog::rejected);
    dialog->initialize(&model, model.folderIndex(), copy, true);
    auto *list = dialog->findChild<QListWidget *>("lwConnectMethods");
    // For a clone from rlogin the list is already open. value(0) gives null where first() would
    // fail if the "More..." row were missing.
    emit list->itemDoubleClicked(list->findItems("More...", Qt::MatchExactly).value(0));
    list->setCurrentItem(list->findItems(to, Qt::MatchExactly).first());
    dialog->findChild<QPushButton *>("btnNext")->click();

    RefPtr<Session> converted = copy->session();
    // The list label and the module name differ in case: choosing "XDMCP" has to give the module
    // "xdmcp".
    QCOMPARE(converted->module(), to.toLower());
    QCOMPARE(int(converted->windowMode()), windowMode);
    QCOMPARE(session->module(), from); // the original is untouched
    if (editorOpens) {
        QVERIFY(dialog);
        SessionEditDialog *edit = dialog->editDialog();
        QVERIFY(edit);
        // A clone opens its editor in mode 2, whereas newConnectionOpensEditor() expects mode 0.
        QCOMPARE(edit->mode(), 2);
        // The clone can be saved without any edit, unlike a new connection, whose Save button
        // starts out disabled.
        QVERIFY(edit->findChild<QPushButton *>("btnSave")->isEnabled());
        QVERIFY(messages.texts.isEmpty());
        // The host goes over into the new type's host field, where it has one.
        if (to == "XDMCP")
            QCOMPARE(edit->findChild<QLineEdit *>("editHosts")->text(),
                QStringLiteral("unix.example.com"));
        else if (to != "command")
            QCOMPARE(edit->findChild<QLineEdit *>("txtHost")->text(),
                QStringLiteral("unix.example.com"));
        QCOMPARE(edit->findChild<QLineEdit *>("txtSessionName")->text(), QStringLiteral("orig"));
        edit->findChild<QPushButton *>("btnCancel")->click();
    } else {
        QCOMPARE(converted->xdmcpSettings().hosts(), QStringList { "unix.example.com" });
        QCOMPARE(messages.texts.size(), 1);
        QVERIFY(messages.texts.first().startsWith("Unable to determine connection module"));
    }
    // Cancelling the editor must also end the dialog that opened it, and with a single rejected
    // signal.
    QCOMPARE(rejected.size(), 1);
    // The deletion is deferred, so the event loop has to run until the QPointer is cleared.
    QTRY_VERIFY(!dialog);
}

void tst_NewSessionDialog::newConnectionOpensEditor()
{
    programs({ "Nimbral" });
    QTemporaryDir folder;
    FolderModel model(folder.path());
    QPointer<NewSessionDialog> dialog = new NewSessionDialog(m_options.get());
    QSignalSpy selected(dialog.data(), &NewSessionDialog::selectSession);
    QSignalSpy accepted(dialog.data(), &QDialog::accepted);
    dialog->initialize(&model, model.folderIndex(), newConnection(QString()), false);
    auto *list = dialog->findChild<QListWidget *>("lwConnectMethods");
    list->setCurrentItem(list->findItems("ssh", Qt::MatchExactly).first());
    dialog->findChild<QPushButton *>("btnNext")->click();
    // The dialog hides behind its editor but must stay alive, because editDialog() is asked for
    // next and the final signals come from it.
    QVERIFY(dialog->isHidden());
    SessionEditDialog *edit = dialog->editDialog();
    QVERIFY(edit);
    QCOMPARE(edit->mode(), 0);
    QVERIFY(!edit->findChild<QPushButton *>("btnSave")->isEnabled());
    QCOMPARE(edit->findChild<QLineEdit *>("txtPort")->text(), QStringLiteral("22"));
    // The connection name becomes the file name: "fresh" is expected as fresh.cvne in the model's
    // folder.
    edit->findChild<QLineEdit *>("txtSessionName")->setText("fresh");
    edit->findChild<QPlainTextEdit *>("txtCommand")->setPlainText("xterm");
    edit->findChild<QPushButton *>("btnSave")->click();
    // Saving reports the connection once and accepts the dialog once, which is the counterpart to
    // the rejected signal after Cancel.
    QCOMPARE(selected.size(), 1);
    QCOMPARE(accepted.size(), 1);
    QVERIFY(QFileInfo::exists(folder.filePath("fresh.cvne")));
    QTRY_VERIFY(!dialog);
}

void tst_NewSessionDialog::everyMethodOpensItsEditor_data()
{
    QTest::addColumn<QString>("method");
    // The class name of the editor as its meta-object gives it, so renaming an editor class means
    // changing this table too.
    QTest::addColumn<QString>("editor");
    QTest::addColumn<bool>("warned");
    QTest::newRow("TESSEL") << "TESSEL"
                            << "TesselEditWidget" << true;
    QTest::newRow("ssh") << "ssh"
                         << "SshEditWidget" << false;
    QTest::newRow("XDMCP") << "XDMCP"
                           << "XdmcpEditWidget" << false;
    QTest::newRow("command") << "command"
                             << "CommandEditWidget" << false;
    QTest::newRow("rexec") << "rexec"
                           << "RexecEditWidget" << false;
    QTest::newRow("rlogin") << "rlogin"
                            << "RLoginEditWidget" << false;
    QTest::newRow("rsh") << "rsh"
                         << "RshEditWidget" << false;
    QTest::newRow("telnet") << "telnet"
                            << "TelnetEditWidget" << false;
}

void tst_NewSessionDialog::everyMethodOpensItsEditor()
{
    QFETCH(QString, method);
    QFETCH(QString, editor);
    QFETCH(bool, warned);
    programs({ "Ferrow", "Nimbral", "rexec" });
    // The warning can be switched off in the shared options, so it is switched on for each row.
    // Otherwise the TESSEL row could not expect it. The last line of the test turns it off again
    // for later tests.
    m_options->dontShowTesselWarningDlg() = false;
    QTemporaryDir folder;
    FolderModel model(folder.path());
    MessageRecorder messages;
    QPointer<NewSessionDialog> dialog = new NewSessionDialog(m_options.get());
    dialog->initialize(&model, model.folderIndex(), newConnection(QString()), false);
    auto *list = dialog->findChild<QListWidget *>("lwConnectMethods");
    emit list->itemDoubleClicked(list->findItems("More...", Qt::MatchExactly).first());
    QListWidgetItem *item = list->findItems(method, Qt::MatchExactly).value(0);
    QVERIFY(item);
    // A picture that is really there: QIcon(path).isNull() is false for a missing one.
    QVERIFY(!item->icon().availableSizes().isEmpty());
    list->setCurrentItem(item);
    dialog->findChild<QPushButton *>("btnNext")->click();

    QPointer<SessionEditDialog> edit = dialog->editDialog();
    QVERIFY(edit);
    QVERIFY(edit->isVisible());
    QVERIFY(messages.texts.isEmpty());
    // findChild() also matches subclasses of EditWidget, so the class name is needed to tell which
    // editor was built.
    QCOMPARE(edit->findChild<EditWidget *>()->metaObject()->className(), editor.toLatin1());
    // The warning is looked for as a child of the edit dialog, and its absence is checked for the
    // other seven methods.
    QCOMPARE(edit->findChild<Corvane::TesselWarningDlg *>() != nullptr, warned);
    edit->findChild<QPushButton *>("btnCancel")->click();
    QTRY_VERIFY(!dialog);
    m_options->dontShowTesselWarningDlg() = true;
}

// The model goes away between initialize() and Next. The dialog must notice and reject itself,
// where it would otherwise open an editor on a folder index of a destroyed model.
void tst_NewSessionDialog::replacedModelIsNotUsed()
{
    programs({ "Nimbral" });
    QTemporaryDir folder;
    // Held by pointer, unlike in the other tests, so that it can be destroyed while the dialog is
    // still open.
    auto model = std::make_unique<FolderModel>(folder.path());
    QPointer<NewSessionDialog> dialog = new NewSessionDialog(m_options.get());
    QSignalSpy rejected(dialog.data(), &QDialog::rejected);
    dialog->initialize(model.get(), model->folderIndex(), newConnection(QString()), false);
    model.reset();
    auto *list = dialog->findChild<QListWidget *>("lwConnectMethods");
    list->setCurrentItem(list->findItems("ssh", Qt::MatchExactly).first());
    dialog->findChild<QPushButton *>("btnNext")->click();
    QCOMPARE(rejected.size(), 1);
    QTRY_VERIFY(!dialog);
}

// The Q_OBJECT class is declared in this source file, so its moc file is included below, after the
// class.
QTEST_MAIN(tst_NewSessionDialog)
#include "tst_newsessiondialog.moc"
