/*
 * Builds a sessions form over a temporary folder that holds one ssh and one telnet connection,
 * triggers its slots and tree signals, and checks which dialogs turn up as its children. The
 * folder, connection files, options, startup record and form are made afresh before each data row,
 * so no row sees what another left open. Tests first make a tree row current, then invoke a slot
 * by name or emit the signal, and find the dialogs by searching the form. Closing is awaited with
 * the retrying macros, since a dialog may disappear only once the event loop runs.
 */
#include "editorfixture.h"

#include "common/applicationpaths.h"
#include "platform/knownfolders.h"
#include "tests/support/fileprobe.h"
#include "vellicor/editors/newsessiondialog.h"
#include "vellicor/editors/sessioneditdialog.h"
#include "vellicor/editors/ssheditwidget.h"
#include "vellicor/model/sshsessionsettings.h"
#include "vellicor/model/telnetsessionsettings.h"
#include "vellicor/sessions/sessionedittracker.h"
#include "vellicor/sessions/sessionmodel.h"
#include "vellicor/sessions/sessionsform.h"
#include "vellicor/store/startupvalues.h"
#include "vellicor/store/useroptionsmediator.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

using namespace EditorFixture;

// The Connections tab's operations that open the editors: Edit (and a double
// click), New Connection and Clone Manual.
class tst_ConnectionsTabEditing : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void editOpensOneEditor();
    void doubleClick_data();
    void doubleClick();
    void newAndClone_data();
    void newAndClone();

private:
    QModelIndex select(const QString &fileName);
    QList<SessionEditDialog *> editors() const;

    std::unique_ptr<QTemporaryDir> m_home;
    // The form is handed raw pointers to these options and to m_record, so both are declared
    // before m_form and are destroyed after it.
    std::unique_ptr<UserOptionsMediator> m_options;
    StartupValues m_record;
    std::unique_ptr<SessionsForm> m_form;
};

void tst_ConnectionsTabEditing::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    usePrivateFolders(*m_home);
    const QString folder = userDataPath("Sessions");
    QVERIFY(QDir().mkpath(folder));
    for (const auto &[module, name] : { std::pair { "ssh", "Alpha" }, { "telnet", "Beta" } }) {
        RefPtr<Session> session = Session::create();
        session->module() = module;
        session->name() = name;
        // The module is a plain char pointer here; wrapping it in QByteArray compares the text,
        // not the addresses.
        if (QByteArray(module) == "ssh") {
            SshSessionSettings settings = session->sshSettings();
            settings.setHost("unix.example.com");
            // The settings were copied out above, so the host reaches the session only through
            // this assignment.
            session->settings() = QVariant::fromValue(settings);
        } else {
            session->telnetSettings();
        }
        QVERIFY(session->save(folder + "/" + name + ".cvne"));
    }
    // The SSH method is offered when the SSH client lies in the application folder.
    QVERIFY(TestSupport::writeContent(m_home->filePath("Nimbral"), "#!/bin/sh\n"));
    setApplicationDirectory(m_home->path());
    m_options = std::make_unique<UserOptionsMediator>(m_home->filePath("Vellicor.uo"));
    m_record = StartupValues();
    m_form = std::make_unique<SessionsForm>(&m_record, m_options.get());
    m_form->setWindowTitle("Corvane");
}

void tst_ConnectionsTabEditing::cleanup()
{
    // The form goes before the options it points to. The application folder is cleared last,
    // because the one set in init is deleted when m_home is next replaced.
    m_form.reset();
    m_options.reset();
    setApplicationDirectory({});
}

QModelIndex tst_ConnectionsTabEditing::select(const QString &fileName)
{
    // Callers check the returned index, because making an invalid index current leaves the tree
    // without a current item and the slots with nothing to work on.
    const QModelIndex index
        = m_form->model()->indexForPath(userDataPath("Sessions") + "/" + fileName);
    m_form->treeView()->selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect);
    return index;
}

QList<SessionEditDialog *> tst_ConnectionsTabEditing::editors() const
{
    return m_form->findChildren<SessionEditDialog *>();
}

void tst_ConnectionsTabEditing::editOpensOneEditor()
{
    QVERIFY(select("Alpha.cvne").isValid());
    // Invoking by name reaches the slot whatever its access level, and returns false if no slot
    // has that name. The call is direct within one thread, so the editor can be counted
    // immediately afterwards.
    QVERIFY(QMetaObject::invokeMethod(m_form.get(), "contextEdit"));
    QCOMPARE(editors().size(), 1);
    SessionEditDialog *dialog = editors().first();
    QCOMPARE(dialog->mode(), 1);
    QVERIFY(qobject_cast<SshEditWidget *>(dialog->editor()));
    QCOMPARE(dialog->findChild<QLineEdit *>("txtHost")->text(), QStringLiteral("unix.example.com"));
    QVERIFY(!m_form->editTracker()->isEmpty());

    // A second Edit raises the open editor.
    QVERIFY(QMetaObject::invokeMethod(m_form.get(), "contextEdit"));
    QTRY_COMPARE(editors().size(), 1);

    dialog->findChild<QPushButton *>("btnCancel")->click();
    QTRY_VERIFY(editors().isEmpty());
    // Closing has to release the connection in the tracker as well as remove the dialog.
    QVERIFY(m_form->editTracker()->isEmpty());
}

void tst_ConnectionsTabEditing::doubleClick_data()
{
    QTest::addColumn<QString>("item"); // empty: the user's root
    QTest::addColumn<bool>("opens");
    QTest::addColumn<bool>("message");
    QTest::newRow("connection") << "Alpha.cvne" << true << false;
    // The root row is a folder: a double click on it must bring up neither an editor nor a
    // message.
    QTest::newRow("root folder") << "" << false << false;
    QTest::newRow("telnet connection") << "Beta.cvne" << true << false;
}

void tst_ConnectionsTabEditing::doubleClick()
{
    QFETCH(QString, item);
    QFETCH(bool, opens);
    QFETCH(bool, message);
    MessageRecorder messages;
    const QModelIndex index = item.isEmpty() ? m_form->model()->index(0, 0) : select(item);
    if (item.isEmpty())
        m_form->treeView()->selectionModel()->setCurrentIndex(
            index, QItemSelectionModel::ClearAndSelect);
    emit m_form->treeView()->doubleClicked(index);
    QTRY_COMPARE(editors().size(), opens ? 1 : 0);
    QCOMPARE(messages.texts.size(), message ? 1 : 0);
    QVERIFY(m_form->findChildren<NewSessionDialog *>().isEmpty());
}

void tst_ConnectionsTabEditing::newAndClone_data()
{
    QTest::addColumn<QString>("slot");
    QTest::addColumn<QString>("current");
    // The second column is the method expected to be current in the new dialog. Cloning Alpha
    // preselects its method, ssh, while a new connection starts with none.
    QTest::newRow("New Connection") << "contextNewSession"
                                    << "";
    QTest::newRow("Clone Manual") << "contextCloneSessionManual"
                                  << "ssh";
}

void tst_ConnectionsTabEditing::newAndClone()
{
    QFETCH(QString, slot);
    QFETCH(QString, current);
    QVERIFY(select("Alpha.cvne").isValid());
    QVERIFY(QMetaObject::invokeMethod(m_form.get(), slot.toLatin1().constData()));
    const auto dialogs = m_form->findChildren<NewSessionDialog *>();
    QCOMPARE(dialogs.size(), 1);
    QVERIFY(dialogs.first()->isVisible());
    auto *list = dialogs.first()->findChild<QListWidget *>("lwConnectMethods");
    // A list without a current item returns null, which is turned into an empty string so that it
    // can match the New Connection row.
    QCOMPARE(list->currentItem() ? list->currentItem()->text() : QString(), current);
    dialogs.first()->findChild<QPushButton *>("btnCancel")->click();
    QTRY_VERIFY(m_form->findChildren<NewSessionDialog *>().isEmpty());
}

QTEST_MAIN(tst_ConnectionsTabEditing)
#include "tst_connectionstabediting.moc"
