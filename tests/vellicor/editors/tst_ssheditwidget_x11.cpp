/*
 * Runs the SSH editor's dialog on a private X server and sends it key presses from the xdotool
 * program. main() starts the server and sets the environment before it builds the application,
 * because Qt picks its platform and display at that moment. init() opens a fresh dialog for each
 * test and waits until it has the focus, since the keys go to whichever window holds it. xdotool
 * ends before the application has handled the key, so results of a key press are polled for.
 */
#include "editorfixture.h"

#include "vellicor/editors/sessioneditdialog.h"
#include "vellicor/editors/ssheditwidget.h"
#include "vellicor/model/sshsessionsettings.h"
#include "tests/support/xvfbserver.h"

#include <QApplication>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTest>


using namespace EditorFixture;

// The SSH editor in its dialog on a real X display, driven by xdotool as a
// user's keyboard would: focus order, Save enabled only by the user, Escape.
class tst_SshEditWidgetX11 : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void tabOrder_data();
    void tabOrder();
    void saveOnlyAfterUserEdits();
    void escapeCancels();

private:
    static void key(const QString &keys);
    static QString focused();

    QTemporaryDir m_home;
    QTemporaryDir m_folder;
    std::unique_ptr<FolderModel> m_model;
    // Turns null once the dialog has closed and deleted itself, so cleanup() can delete it whether
    // or not a test closed it.
    QPointer<SessionEditDialog> m_dialog;
};

void tst_SshEditWidgetX11::initTestCase()
{
    // A skip in initTestCase skips every test of the class.
    if (QStandardPaths::findExecutable("xdotool").isEmpty())
        QSKIP("xdotool is not installed");
    usePrivateFolders(m_home);
}

void tst_SshEditWidgetX11::init()
{
    m_model = std::make_unique<FolderModel>(m_folder.path());
    RefPtr<FileNode> node = newConnection("ssh", "stored");
    SshSessionSettings settings = node->session()->sshSettings();
    settings.setPingInterval(90);
    settings.setCommand("xterm");
    node->session()->settings() = QVariant::fromValue(settings);
    m_dialog = new SessionEditDialog(nullptr, 1);
    m_dialog->setAttribute(Qt::WA_DeleteOnClose);
    m_dialog->open(m_model.get(), m_model->folderIndex(), node);
    QVERIFY(QTest::qWaitForWindowActive(m_dialog));
    // An active window is not enough: the focus must also have settled on the name field, from
    // which the tests start to tab.
    QTRY_COMPARE(focused(), QStringLiteral("txtSessionName"));
}

void tst_SshEditWidgetX11::cleanup()
{
    // The dialog was opened on the model by raw pointer, so it goes first.
    delete m_dialog;
    m_model.reset();
}

void tst_SshEditWidgetX11::key(const QString &keys)
{
    // On failure QCOMPARE marks the test as failed but returns from this helper only, so the
    // caller runs on to its next check.
    QCOMPARE(QProcess::execute("xdotool", { "key", "--delay", "0", keys }), 0);
}

QString tst_SshEditWidgetX11::focused()
{
    // The empty name stands for no focus at all, which lets callers poll without a null check of
    // their own.
    return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString();
}

void tst_SshEditWidgetX11::tabOrder_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("start");
    // The widgets reached by one Tab each after the start, so General takes seven key presses and
    // Advanced eleven.
    QTest::addColumn<QStringList>("order");
    QTest::newRow("General") << "tabGeneral"
                             << "txtSessionName"
                             << QStringList { "txtHost", "txtLogin", "txtCommand", "txtPassword",
                                    "txtConfirmPassword", "chkPasswordIsShared", "chkShowStatus" };
    QTest::newRow("Advanced") << "tabAdvanced"
                              << "cboStartNewInstance"
                              << QStringList { "cboWindowMode", "chkUseCompression", "txtPort",
                                     "spinKeepAlive", "editAuthKey", "btnAuthKey", "chkSendXAuth",
                                     "chkDisableX11Forwarding", "chkAllowAgentForwarding",
                                     "chkDelegateGSSCredentials", "chkFIPSMode" };
}

void tst_SshEditWidgetX11::tabOrder()
{
    QFETCH(QString, page);
    QFETCH(QString, start);
    QFETCH(QStringList, order);
    auto *tabs = m_dialog->findChild<QTabWidget *>("tabWidget");
    // The page is brought to the front first, because a widget on a hidden page does not get the
    // focus.
    tabs->setCurrentWidget(tabs->findChild<QWidget *>(page));
    m_dialog->findChild<QWidget *>(start)->setFocus();
    QTRY_COMPARE(focused(), start);
    for (const QString &next : order) {
        key("Tab");
        // Waiting after each Tab keeps the next one from being sent early, so a failure points to
        // the exact stop that is out of order.
        QTRY_COMPARE(focused(), next);
    }
    // Walking through the fields changes no value, so Save is still off.
    QVERIFY(!m_dialog->findChild<QPushButton *>("btnSave")->isEnabled());
}

void tst_SshEditWidgetX11::saveOnlyAfterUserEdits()
{
    auto *save = m_dialog->findChild<QPushButton *>("btnSave");
    // Loading a keep-alive other than the default and the command is no edit.
    QVERIFY(!save->isEnabled());
    QVERIFY(m_dialog->findChild<QPushButton *>("btnTest")->isEnabled());
    key("Tab");
    QTRY_COMPARE(focused(), QStringLiteral("txtHost"));
    QVERIFY(!save->isEnabled());
    key("h");
    QTRY_VERIFY(save->isEnabled());
}

void tst_SshEditWidgetX11::escapeCancels()
{
    QSignalSpy rejected(m_dialog.data(), &QDialog::rejected);
    key("Escape");
    // Two waits, because the rejection comes first and the deletion on close follows later through
    // the event loop.
    QTRY_COMPARE(rejected.size(), 1);
    QTRY_VERIFY(!m_dialog);
}

int main(int argc, char **argv)
{
    // Declared first and so destroyed last: the server has to outlive the application connected to
    // it.
    XvfbServer xvfb;
    if (!xvfb.start()) {
        qWarning("Xvfb could not be started");
        // Failing to start the server fails the run, unlike an absent xdotool, which only skips
        // it.
        return 1;
    }
    qputenv("DISPLAY", xvfb.display().toLatin1());
    qputenv("QT_QPA_PLATFORM", "xcb");
    // Kept outside the block below, whose end destroys the test and the application while the X
    // server is still running.
    int result = 0;
    {
        QApplication app(argc, argv);
        tst_SshEditWidgetX11 test;
        result = QTest::qExec(&test, argc, argv);
    }
    return result;
}

#include "tst_ssheditwidget_x11.moc"
