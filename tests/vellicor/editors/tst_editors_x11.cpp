/*
 * Checks the session editors on a virtual X server in two ways. The focus and layout tests open a
 * dialog inside this process, then send it Tab keys through xdotool or measure its widget tree,
 * and the dialog is deleted after each row. The command line test instead starts the program as a
 * child process with a home folder of its own, finds its window by title and works it from
 * outside. Both rely on main, which starts the server and sets DISPLAY before the application
 * object exists; the child inherits that setting.
 */
#include "editorfixture.h"

#include "platform/knownfolders.h"
#include "tests/support/xvfbserver.h"
#include "vellicor/editors/editwidget.h"
#include "vellicor/editors/sessioneditdialog.h"
#include "vellicor/model/rloginsessionsettings.h"
#include "vellicor/model/telnetsessionsettings.h"

#include <QApplication>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSizeGrip>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

using namespace EditorFixture;

// Every editor on a real X display, driven by xdotool as a user's keyboard and mouse
// would: the focus order of each page, a layout in which no widget leaves its parent
// or covers a sibling (with a picture of each page kept as an artifact), and the
// whole program editing and saving one connection of each type with --edit.
class tst_EditorsX11 : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void tabOrder_data();
    void tabOrder();
    void layout_data();
    void layout();
    void editFromCommandLine_data();
    void editFromCommandLine();

private:
    SessionEditDialog *open(const QString &module);
    static bool key(const QString &keys);
    static QString focused();
    static void walk(QWidget *parent, QStringList &faults);

    QTemporaryDir m_home;
    // The folder behind m_model, in which open places the edited connection; nothing in the
    // in-process tests saves to it.
    QTemporaryDir m_folder;
    std::unique_ptr<FolderModel> m_model;
    // A QPointer turns null when the dialog is destroyed by other means, so cleanup can delete it
    // without checking whether a dialog is still there or was ever opened.
    QPointer<SessionEditDialog> m_dialog;
};

namespace
{

// What each type needs to pass the checks, inside Settings.
const QMap<QString, QString> &validSettings()
{
    // The keys also serve as the data rows of layout and editFromCommandLine, so a type added here
    // is tested by both. The map is built on the first call and lives until the program ends,
    // which keeps the returned reference valid.
    static const QMap<QString, QString> settings {
        { "command", "<Target>xterm</Target>" },
        { "rexec", "<Host>h</Host><Command>xterm</Command>" },
        { "rlogin", "<Host>h</Host><Command>xterm</Command>" },
        { "rsh", "<Host>h</Host><Command>xterm</Command>" },
        { "ssh", "<Host>h</Host><Command>xterm</Command>" },
        { "telnet", "<Host>h</Host><Command>xterm</Command>" },
        { "tessel", "<Host>h</Host>" },
        { "xdmcp", "<Mode>query</Mode><Host>h</Host>" },
    };
    return settings;
}

QString artifactFolder()
{
    const QString folder = QStringLiteral(CORVANE_TEST_BIN_DIR "/artifacts/editors");
    QDir().mkpath(folder);
    return folder;
}

} // namespace

void tst_EditorsX11::initTestCase()
{
    // A skip in initTestCase skips all test functions of the class, including the layout rows,
    // which send no keys.
    if (QStandardPaths::findExecutable("xdotool").isEmpty())
        QSKIP("xdotool is not installed");
    QVERIFY(m_home.isValid());
    usePrivateFolders(m_home);
    m_model = std::make_unique<FolderModel>(m_folder.path());
}

void tst_EditorsX11::cleanup()
{
    delete m_dialog;
}

// Opens an editor on a new connection of the given type and leaves the dialog in m_dialog for
// cleanup to delete. Only rlogin and telnet get token pairs; the other types keep the settings
// that newConnection gave them. The settings must be in the session before the dialog opens, as
// the table is filled from them.
SessionEditDialog *tst_EditorsX11::open(const QString &module)
{
    RefPtr<FileNode> node = newConnection(module, "stored");
    RefPtr<Session> session = node->session();
    // Three pairs with the middle one clicked enable every button of the table.
    const TokenResponsePairs pairs { { "a", "1" }, { "b", "2" }, { "c", "3" } };
    if (module == "rlogin") {
        RLoginSessionSettings settings = session->rloginSettings();
        settings.setTokenResponsePairs(pairs);
        session->settings() = QVariant::fromValue(settings);
    } else if (module == "telnet") {
        TelnetSessionSettings settings = session->telnetSettings();
        settings.setTokenResponsePairs(pairs);
        session->settings() = QVariant::fromValue(settings);
    }
    m_dialog = new SessionEditDialog(nullptr, 1);
    m_dialog->open(m_model.get(), m_model->folderIndex(), node);
    // The middle row, index 1 of 0 to 2, has a neighbour on both sides, so moving up and down are
    // both possible. Setting the current item does not emit itemClicked, hence the explicit
    // signal. Disabled buttons are passed over by Tab, which would break the order that tabOrder
    // expects. Editors without such a table give null here.
    if (auto *table = m_dialog->findChild<QTreeWidget *>("twTokens")) {
        table->setCurrentItem(table->topLevelItem(1));
        emit table->itemClicked(table->topLevelItem(1), 0);
    }
    return m_dialog;
}

bool tst_EditorsX11::key(const QString &keys)
{
    // This blocks until xdotool has ended, and a tool that cannot start or crashes gives a
    // negative code, so it counts as a failure. No events are handled meanwhile: the effect of the
    // key shows only when the caller runs the event loop.
    return QProcess::execute("xdotool", { "key", "--delay", "0", keys }) == 0;
}

QString tst_EditorsX11::focused()
{
    // Without a focused widget in this application the result is empty, which matches no expected
    // name, so a retrying comparison simply goes on waiting.
    return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString();
}

void tst_EditorsX11::tabOrder_data()
{
    QTest::addColumn<QString>("module");
    QTest::addColumn<QString>("page");
    // The first name receives the focus directly and each further one takes a single Tab. The five
    // names of rsh General therefore mean four key presses. A widget added to a page must be added
    // here at its place in the chain.
    QTest::addColumn<QStringList>("order");
    const QStringList loginGeneral { "txtSessionName", "txtHost", "txtLogin", "txtCommand",
        "txtPassword", "txtConfirmPassword", "chkPasswordIsShared", "chkShowStatus" };
    const QStringList chat { "txtLoginTokens", "txtPasswordTokens", "txtPromptTokens", "twTokens",
        "btnUp", "btnDown", "btnNew", "btnEdit", "btnDelete" };
    // Shared pieces are joined into longer chains: telnet Advanced is 2 launch fields, the port
    // and 9 chat widgets, 12 stops in all.
    const QStringList launch { "cboStartNewInstance", "cboWindowMode" };
    QTest::newRow("command General") << "command"
                                     << "tabGeneral"
                                     << QStringList { "txtSessionName", "txtTarget", "btnTarget",
                                            "txtStartIn", "btnStartIn", "chkShowStatus" };
    QTest::newRow("command Advanced") << "command"
                                      << "tabAdvanced" << launch;
    QTest::newRow("rexec General") << "rexec"
                                   << "tabGeneral" << loginGeneral;
    QTest::newRow("rexec Advanced") << "rexec"
                                    << "tabAdvanced" << launch + QStringList { "chkSendXAuth" };
    QTest::newRow("rsh General") << "rsh"
                                 << "tabGeneral"
                                 << QStringList { "txtSessionName", "txtHost", "txtLogin",
                                        "txtCommand", "chkShowStatus" };
    QTest::newRow("rsh Advanced") << "rsh"
                                  << "tabAdvanced" << launch + QStringList { "chkSendXAuth" };
    QTest::newRow("rlogin General") << "rlogin"
                                    << "tabGeneral" << loginGeneral;
    QTest::newRow("rlogin Advanced") << "rlogin"
                                     << "tabAdvanced" << launch + chat;
    QTest::newRow("telnet General") << "telnet"
                                    << "tabGeneral" << loginGeneral;
    QTest::newRow("telnet Advanced") << "telnet"
                                     << "tabAdvanced" << launch + QStringList { "txtPort" } + chat;
    QTest::newRow("TESSEL General")
        << "tessel"
        << "tabGeneral"
        << QStringList { "txtName", "txtHost", "txtLogin", "txtPassword", "txtConfirmPassword",
               "chkSharePassword", "chkShowStatus" };
    QTest::newRow("TESSEL Advanced")
        << "tessel"
        << "tabAdvanced"
        << QStringList { "txtPort", "txtRSI", "txtAuthKeyFilename", "btnAuthKeyFilename",
               "chkDelegateGSSCredentials", "chkFIPSMode", "cboConnectionType", "chkSSHTunnel",
               "cboStartNewInstance", "cboWindowMode" };
    QTest::newRow("XDMCP General")
        << "xdmcp"
        << "tabGeneral"
        << QStringList { "txtSessionName", "cboXdmcpMode", "editHosts", "btnHosts" };
    QTest::newRow("XDMCP Advanced")
        << "xdmcp"
        << "tabAdvanced" << QStringList { "cboStartNewInstance", "cboMonitor", "chkHideOnStart" };
}

void tst_EditorsX11::tabOrder()
{
    QFETCH(QString, module);
    QFETCH(QString, page);
    QFETCH(QStringList, order);
    SessionEditDialog *dialog = open(module);
    // xdotool sends the keys to whichever window has the X input focus, so the dialog must be
    // active before the first one.
    QVERIFY(QTest::qWaitForWindowActive(dialog));
    auto *tabs = dialog->findChild<QTabWidget *>("tabWidget");
    // The page has to be in front first, because a widget on a hidden page cannot take the focus.
    tabs->setCurrentWidget(tabs->findChild<QWidget *>(page));
    dialog->findChild<QWidget *>(order.first())->setFocus();
    QTRY_COMPARE(focused(), order.first());
    for (const QString &next : order.mid(1)) {
        QVERIFY(key("Tab"));
        // Waiting after each key runs the event loop that delivers it, and ties a failure to the
        // one step that went wrong.
        QTRY_COMPARE(focused(), next);
    }
}

static QString name(const QWidget *widget)
{
    // Containers that Qt creates internally may have no object name; their class name keeps the
    // fault text readable.
    return widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                          : widget->objectName();
}

// No visible child reaches outside its parent, and no two visible siblings overlap.
void tst_EditorsX11::walk(QWidget *parent, QStringList &faults)
{
    // Holds the siblings visited so far, so that each pair is compared once: with three children
    // the second is tested against one and the third against two. Siblings are compared in their
    // parent's coordinates.
    QList<QWidget *> shown;
    for (QObject *object : parent->children()) {
        auto *child = qobject_cast<QWidget *>(object);
        // The size grip lies over the corner by design.
        if (!child || !child->isVisible() || child->isWindow() || qobject_cast<QSizeGrip *>(child))
            continue;
        // Both rectangles use the parent's coordinates. In a parent 100 wide, a child at x 90 fits
        // with a width of 10 and is reported with 11.
        if (!parent->rect().contains(child->geometry()))
            faults << QStringLiteral("%1 leaves %2").arg(name(child), name(parent));
        for (QWidget *sibling : shown) {
            // Rectangles that merely touch do not intersect: one covering x 0 to 49 and a
            // neighbour starting at 50 are accepted.
            if (sibling->geometry().intersects(child->geometry()))
                faults << QStringLiteral("%1 covers %2").arg(name(child), name(sibling));
        }
        shown << child;
        // Hidden children are never entered, so the pages behind the current tab are left out.
        // That is why layout walks the dialog again for each page.
        walk(child, faults);
    }
}

void tst_EditorsX11::layout_data()
{
    QTest::addColumn<QString>("module");
    for (const QString &module : validSettings().keys())
        QTest::newRow(qPrintable(module)) << module;
}

void tst_EditorsX11::layout()
{
    QFETCH(QString, module);
    SessionEditDialog *dialog = open(module);
    // Layouts settle the final geometry when the window is shown, so nothing is measured earlier.
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    auto *editor = dialog->findChild<EditWidget *>();
    QVERIFY(editor);
    auto *tabs = editor->findChild<QTabWidget *>("tabWidget");
    for (int page = 0; page < tabs->count(); ++page) {
        tabs->setCurrentIndex(page);
        // Switching pages posts layout requests; they must be handled before the positions are
        // read.
        QCoreApplication::processEvents();
        QStringList faults;
        walk(dialog, faults);
        // All faults of a page are gathered first, so one failure lists every one of them.
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(", ")));
        // Every field of the page is inside the visible dialog.
        const QRect inside = dialog->rect();
        // The search is recursive and a nested field's geometry is relative to its direct parent,
        // so its origin is mapped to the dialog before the comparison.
        for (QWidget *field : tabs->widget(page)->findChildren<QWidget *>()) {
            if (field->isVisible())
                QVERIFY2(inside.contains(QRect(field->mapTo(dialog, QPoint()), field->size())),
                    qPrintable(field->objectName()));
        }
        // The file is named after the type and page, for instance rsh-tabGeneral.png, and replaces
        // the picture of an earlier run. A page that fails a check above gets no new picture, as
        // the test has already returned.
        const QString picture
            = QDir(artifactFolder())
                  .filePath(
                      QStringLiteral("%1-%2.png").arg(module, tabs->widget(page)->objectName()));
        QVERIFY(dialog->grab().save(picture));
    }
}

void tst_EditorsX11::editFromCommandLine_data()
{
    QTest::addColumn<QString>("module");
    for (const QString &module : validSettings().keys())
        QTest::newRow(qPrintable(module)) << module;
}

// The whole program: open by --edit, type a new name into the focused name field,
// press Save, and find the connection saved under its new name with exit code 0.
void tst_EditorsX11::editFromCommandLine()
{
    QFETCH(QString, module);
    QTemporaryDir home;
    QVERIFY(QDir(home.path()).mkpath("runtime"));
    // The runtime folder named by XDG_RUNTIME_DIR is meant to be accessible to its owner alone, so
    // the permissions are narrowed to that.
    QFile::setPermissions(
        home.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The variable is switched just long enough for userDataPath to work out, in this process, the
    // folder the child will use. It is put back at once so that later tests keep their own
    // folders.
    const QByteArray configHome = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath("config")));
    const QString folder = userDataPath("Sessions");
    qputenv("XDG_CONFIG_HOME", configHome);
    QVERIFY(QDir().mkpath(folder));
    const QString path = QDir(folder).filePath("old.cvne");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(
        QStringLiteral("<Session><Uuid value=\"{11111111-2222-4333-8444-555555555555}\"/>"
                       "<Module>%1</Module><Name>old</Name><Settings>%2</Settings></Session>")
            .arg(module, validSettings().value(module))
            .toUtf8());
    // Closing flushes the buffered text, so the program finds a complete file.
    file.close();

    QProcess vellicor;
    // Starting from the current environment passes on the DISPLAY set in main; the entries below
    // then move the child's home, settings, data and runtime folders into the temporary one.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home.path());
    environment.insert("XDG_CONFIG_HOME", home.filePath("config"));
    environment.insert("XDG_DATA_HOME", home.filePath("data"));
    environment.insert("XDG_RUNTIME_DIR", home.filePath("runtime"));
    environment.insert("QT_QPA_PLATFORM", "xcb");
    vellicor.setProcessEnvironment(environment);
    vellicor.start(QStringLiteral(CORVANE_BIN_DIR "/Vellicor"), { "--edit", path });
    // A failed check returns from the function early, and this guard then ends the child. Being
    // declared after the process and the home folder, it runs before either is destroyed.
    const auto stop = qScopeGuard([&vellicor] {
        if (vellicor.state() != QProcess::NotRunning) {
            vellicor.kill();
            vellicor.waitForFinished(5000);
        }
    });

    QString window;
    // One attempt at finding the window. xdotool prints one id per line and the first is kept; no
    // output means the window is not up yet, and the caller retries for up to 20 seconds.
    auto search = [&window] {
        QProcess tool;
        tool.start("xdotool", { "search", "--onlyvisible", "--name", "^Edit Connection" });
        tool.waitForFinished(5000);
        window = QString::fromLatin1(tool.readAllStandardOutput()).section('\n', 0, 0);
        return !window.isEmpty();
    };
    QTRY_VERIFY_WITH_TIMEOUT(search(), 20000);
    // windowfocus sets the input focus directly and needs no window manager, of which main starts
    // none. With --sync it returns once the window has the focus.
    QCOMPARE(QProcess::execute("xdotool", { "windowfocus", "--sync", window }), 0);
    // Selecting everything makes the typed text replace the old name; otherwise the field would
    // hold both names joined.
    QCOMPARE(QProcess::execute("xdotool", { "key", "--delay", "20", "ctrl+a" }), 0);
    QCOMPARE(QProcess::execute("xdotool", { "type", "--delay", "20", "Edited" }), 0);
    QProcess geometry;
    geometry.start("xdotool", { "getwindowgeometry", "--shell", window });
    QVERIFY(geometry.waitForFinished(5000));
    const QRegularExpressionMatch height
        = QRegularExpression("HEIGHT=(\\d+)")
              .match(QString::fromLatin1(geometry.readAllStandardOutput()));
    // The click position counts from the top left corner of the window, so the button is found
    // from the height: with HEIGHT=400 the click lands at 35, 382. A change to the dialog's bottom
    // margin or button size can move the button away from that point.
    QVERIFY(height.hasMatch());
    // Save is the first button of the bottom row.
    QCOMPARE(QProcess::execute("xdotool",
                 { "mousemove", "--window", window, "35",
                     QString::number(height.captured(1).toInt() - 18), "click", "1" }),
        0);

    // The program must end by itself after saving; on a timeout its error output becomes the
    // failure text.
    QVERIFY2(vellicor.waitForFinished(20000), vellicor.readAllStandardError().constData());
    // Checked before the exit code, which is meaningful only after a normal exit.
    QCOMPARE(vellicor.exitStatus(), QProcess::NormalExit);
    QCOMPARE(vellicor.exitCode(), 0);
    // Renamed: the file follows the new name, and the old one is gone.
    QVERIFY(!QFileInfo::exists(path));
    RefPtr<Session> saved = Session::create();
    QVERIFY(saved->load(QDir(folder).filePath("Edited.cvne")));
    QCOMPARE(saved->name(), QStringLiteral("Edited"));
    QCOMPARE(saved->module(), module);
}

int main(int argc, char **argv)
{
    // A hand-written main is needed because the server must be running before the application
    // connects to it. The server object is declared first and so outlives everything below.
    XvfbServer xvfb;
    if (!xvfb.start({ "-screen", "0", "1024x768x24" })) {
        qWarning("Xvfb could not be started");
        // A missing server fails the run instead of skipping it.
        return 1;
    }
    // This replaces any display already set, so the simulated keys and clicks go to the virtual
    // screen and not to a desktop in use.
    qputenv("DISPLAY", xvfb.display().toLatin1());
    qputenv("QT_QPA_PLATFORM", "xcb");
    int result = 0;
    {
        // The inner block destroys the test and then the application while the server is still
        // running, so the connection to the display is closed in order.
        QApplication app(argc, argv);
        tst_EditorsX11 test;
        result = QTest::qExec(&test, argc, argv);
    }
    return result;
}

#include "tst_editors_x11.moc"
