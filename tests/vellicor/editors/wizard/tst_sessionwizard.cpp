/*
 * Drives the connection wizard through scripted user steps and compares the connection it produces
 * with an expected line of text. The steps come mostly from data rows and are played by
 * WizardDriver::run, whose empty result means that they all went through. describe turns a session
 * into such a line, and saveAndDescribe does so after a save and a load, so that the file format
 * is covered too. All tests share one temporary folder: initTestCase points the configuration,
 * data and application folders into it before a wizard exists, init refills it for each data row,
 * and cleanup undoes what a row may have left behind.
 */
#include "wizarddriver.h"

#include "common/applicationpaths.h"
#include "platform/dataprotection.h"
#include "vellicor/editors/tesselwarningdlg.h"
#include "vellicor/model/commandsessionsettings.h"
#include "vellicor/model/filenode.h"
#include "vellicor/model/rexecsessionsettings.h"
#include "vellicor/model/rloginsessionsettings.h"
#include "vellicor/model/rshsessionsettings.h"
#include "vellicor/model/session.h"
#include "vellicor/model/sshsessionsettings.h"
#include "vellicor/model/telnetsessionsettings.h"
#include "vellicor/model/tesselsessionsettings.h"
#include "vellicor/model/xdmcpsessionsettings.h"
#include "vellicor/store/tmessagebox.h"
#include "vellicor/store/useroptionsmediator.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

// The connection wizard end to end: every type from the start page to Finish, the
// connection it produces saved and read back from disk, copies of stored
// connections, and the rules of each page.
class tst_SessionWizard : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test runs init and cleanup around each data row, not just once per test function, so the
    // rows of one test do not see each other's programs or options.
    void init();
    void cleanup();

    // Qt Test calls a function ending in _data first and then runs the test of the same name once
    // per row that it added.
    void pageOrder_data();
    void pageOrder();
    void cloneKeeps_data();
    void cloneKeeps();

    void typeListWithoutPrograms();
    void typeListWithPrograms();
    void launchOptionsByType_data();
    void launchOptionsByType();
    void copyOfMissingType();

    void xdmcpHosts_data();
    void xdmcpHosts();
    void xdmcpMethodKeptUntilFinish();
    void xdmcpUnknownMode();

    void credentialsRsh();
    void credentialsPasswordKinds_data();
    void credentialsPasswordKinds();
    void credentialsUnreadablePasswordKept();
    void credentialsProtectionFails();
    void credentialsWipedWhenEnded_data();
    void credentialsWipedWhenEnded();

    void commandChoices_data();
    void commandChoices();
    void commandEditSurvivesBackNext();
    void commandFollowsTypeChange();

    void targetBrowse_data();
    void targetBrowse();
    void startInBrowse();
    void tesselInstallation();
    void tesselWarning_data();
    void tesselWarning();

    void reopensWhereClosed();
    void unstorableTextRefused_data();
    void unstorableTextRefused();

private:
    // The wizard gets m_options as a raw pointer, so it has to be gone before cleanup resets the
    // options. The tests keep it in a local variable, which ends before cleanup runs.
    std::unique_ptr<SessionWizard> makeWizard(RefPtr<Session> session);
    void setPrograms(const QStringList &programs);
    // Returns a marker such as "<save failed>" instead of failing by itself, so that the caller's
    // comparison shows what went wrong.
    QString saveAndDescribe(const RefPtr<Session> &session);

    // Holds the config, data, app and saved folders and is deleted with the test object.
    QTemporaryDir m_dir;
    std::unique_ptr<UserOptionsMediator> m_options;
    // Counts over the whole run, since one test object serves all tests. Each save gets a file of
    // its own: saved/1.cvne, saved/2.cvne and so on.
    int m_saved = 0;
};

namespace
{

// Turns a stored password back into text to compare: base64 to blob, blob to clear text and
// description. A password "pw" protected as "SSH password" comes out as "pw/SSH password".
QString clearPassword(const QString &stored)
{
    // An empty field means that no password is stored. It gets its own marker, so that it cannot
    // be mistaken for a blob that fails to open.
    if (stored.isEmpty())
        return QStringLiteral("<none>");
    QByteArray clear;
    QString description;
    // fromBase64 skips characters that are not base64 by default, so damaged text is not caught
    // there but when the blob is opened.
    if (!unprotectData(QByteArray::fromBase64(stored.toLatin1()), &clear, &description))
        return QStringLiteral("<unreadable>");
    // The description tells who protected the password. Test data uses "stored" and the wizard
    // names the type, so "secret/rexec password" shows that the wizard protected it again.
    return QString::fromUtf8(clear) + QLatin1Char('/') + description;
}

QString flag(bool value)
{
    return value ? QStringLiteral("yes") : QStringLiteral("no");
}

// The fields the wizard fills, one line per connection, to compare as text.
QString describe(Session &session)
{
    // The enums are written as numbers, so a new ssh connection starts with "ssh|Work|wm3|ni0".
    QStringList parts { session.module(), session.name(),
        QStringLiteral("wm%1").arg(int(session.windowMode())),
        QStringLiteral("ni%1").arg(int(session.newInstance())) };
    // The branch follows the type held in the settings variant and not the module name, so
    // settings that do not match their module show up as a wrong line.
    const QMetaType type = session.settings().metaType();
    // Host, login, password (clear text and description) and its scope.
    auto remote = [&parts](const auto &s) {
        parts << s.host() << s.login() << clearPassword(s.password()) << flag(s.passwordIsShared());
    };
    if (type == QMetaType::fromType<CommandSessionSettings>()) {
        const auto s = session.commandSettings();
        parts << s.target() << s.startIn();
    } else if (type == QMetaType::fromType<RexecSessionSettings>()) {
        remote(session.rexecSettings());
        parts << session.rexecSettings().command();
    } else if (type == QMetaType::fromType<RLoginSessionSettings>()) {
        remote(session.rloginSettings());
        parts << session.rloginSettings().command();
    } else if (type == QMetaType::fromType<RshSessionSettings>()) {
        // The remote lambda reads a password and its scope, which rsh settings lack, so the fields
        // are listed here by hand.
        const auto s = session.rshSettings();
        parts << s.host() << s.login() << s.command();
    } else if (type == QMetaType::fromType<SshSessionSettings>()) {
        remote(session.sshSettings());
        parts << session.sshSettings().command() << QString::number(session.sshSettings().port());
    } else if (type == QMetaType::fromType<TelnetSessionSettings>()) {
        remote(session.telnetSettings());
        parts << session.telnetSettings().command();
    } else if (type == QMetaType::fromType<TesselSessionSettings>()) {
        remote(session.tesselSettings());
        parts << session.tesselSettings().rsi();
    } else if (type == QMetaType::fromType<XdmcpSessionSettings>()) {
        const auto s = session.xdmcpSettings();
        // Hosts are joined with commas here, while the wizard's own field separates them with
        // semicolons: "alpha;beta" typed becomes "alpha,beta" in the expected line.
        parts << QStringLiteral("mode%1").arg(s.mode()) << s.hosts().join(QLatin1Char(','));
    } else {
        parts << QStringLiteral("<no settings>");
    }
    // Empty fields keep their separator. A TESSEL connection without a path ends in "|no|", with
    // nothing after the last bar.
    return parts.join(QLatin1Char('|'));
}

// The counterpart of clearPassword: UTF-8 bytes to blob to base64 text. A failure gives an empty
// string, which looks the same as no password; credentialsPasswordKinds relies on this to notice
// that shared protection is not to be had.
QString protect(const QString &password, bool shared = false)
{
    QByteArray blob;
    if (!protectData(password.toUtf8(), QStringLiteral("stored"), &blob, shared))
        return QString();
    return QString::fromLatin1(blob.toBase64());
}

// Settings of a remote type with host, login and (where the type has one) password.
template <typename Settings, typename F>
QVariant remote(Settings settings, const QString &password, F more)
{
    // Fills the part that the remote types have in common; more then sets what differs, such as
    // the command, the port or the path.
    settings.setHost("alpha");
    settings.setLogin("ann");
    // The condition is settled at compile time, so the call is dropped for rsh. With a plain if
    // the template would not compile for a type without a password.
    if constexpr (!std::is_same_v<Settings, RshSessionSettings>)
        settings.setPassword(password);
    more(settings);
    // fromValue keeps the concrete settings type inside the variant, and describe picks its branch
    // by that type.
    return QVariant::fromValue(settings);
}

// A stored connection of each type, as the editors would have saved it.
RefPtr<Session> storedConnection(const QString &type)
{
    // Takes the module name in lower case. The session is built in memory; callers that need a
    // node or a copy wrap it themselves.
    RefPtr<Session> session = Session::create();
    session->name() = QStringLiteral("Stored ") + type;
    session->module() = type;
    // These two differ on purpose from what a new connection gets: they show as wm1 and ni2, where
    // a new ssh connection has wm3 and ni0. A wizard that reset them would be noticed.
    session->windowMode() = Session::WindowModeMultiple;
    session->newInstance() = Session::NewInstanceAlways;
    // Protecting needs the folders set by initTestCase, so this function is called from test
    // bodies, after init, and not from the _data functions.
    const QString password = protect(QStringLiteral("secret"));
    if (type == "command") {
        CommandSessionSettings s;
        s.setTarget(QStringLiteral("/usr/bin/xclock"));
        s.setStartIn(QStringLiteral("/tmp"));
        session->settings() = QVariant::fromValue(s);
    } else if (type == "rexec") {
        session->settings() = remote(RexecSessionSettings(), password,
            [](auto &s) { s.setCommand("/usr/bin/xterm -ls -display @DISPLAY@"); });
    } else if (type == "rlogin") {
        session->settings()
            = remote(RLoginSessionSettings(), password, [](auto &s) { s.setCommand("my-term"); });
    } else if (type == "rsh") {
        session->settings()
            = remote(RshSessionSettings(), {}, [](auto &s) { s.setCommand("my-term"); });
    } else if (type == "ssh") {
        session->settings() = remote(SshSessionSettings(), password, [](auto &s) {
            s.setCommand("/usr/bin/xterm -ls");
            // Differs from 22, the port of a new ssh connection, so that a lost port shows in the
            // comparison.
            s.setPort(2222);
        });
    } else if (type == "telnet") {
        session->settings()
            = remote(TelnetSessionSettings(), password, [](auto &s) { s.setCommand("my-term"); });
    } else if (type == "tessel") {
        session->settings() = remote(TesselSessionSettings(), password,
            [](auto &s) { s.setRSI("opt/tessel/bin/vastel6 sci"); });
    } else if (type == "xdmcp") {
        XdmcpSessionSettings s;
        // Mode 1 is what the Query button stores; Broadcast stores 0 and Indirect 2, as the rows
        // of pageOrder show.
        s.setMode(1);
        s.setHosts({ "alpha", "beta" });
        session->settings() = QVariant::fromValue(s);
    }
    return session;
}

} // namespace

// Runs once before the first test. A failed check here makes Qt Test skip the tests, which would
// otherwise work on folders that do not exist.
void tst_SessionWizard::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Has to happen before a password is protected or a setting is read, so that paths built from
    // these variables lie in the temporary folder. encodeName gives the bytes in the encoding used
    // for file names.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.filePath("config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.filePath("data")));
    QVERIFY(QDir().mkpath(m_dir.filePath("app")));
    // The wizard decides by the files in this folder which connection types it offers; setPrograms
    // fills it.
    setApplicationDirectory(m_dir.filePath("app"));
    QVERIFY(QDir().mkpath(m_dir.filePath("saved")));
}

void tst_SessionWizard::init()
{
    // With these three files the list holds all eight types and "More...". With none of them it
    // shrinks to XDMCP, "More..." and command, as typeListWithoutPrograms checks.
    setPrograms({ "Ferrow", "Nimbral", "rexec" });
    m_options = std::make_unique<UserOptionsMediator>(m_dir.filePath("Vellicor.uo"));
    // Keeps the TESSEL warning from opening in the tests that are not about it. tesselWarning sets
    // the flag again for itself.
    m_options->dontShowTesselWarningDlg() = true;
}

// Runs after a failed row as well, so a test need not tidy up before it returns early.
void tst_SessionWizard::cleanup()
{
    // The hooks capture local variables of the test by reference. Left in place, a hook would
    // write to variables that no longer exist when the next message box opens.
    TMessageBox::setShowHook({});
    m_options.reset();
    QDir keys(m_dir.filePath("config"));
    // credentialsProtectionFails leaves a key folder that is open to others. If it lasted,
    // protecting a password would fail in the rows that follow.
    keys.removeRecursively();
}

// Leaves the app folder with just the named files. The tests call it before makeWizard, so that
// the wizard finds the wanted set when it builds its type list.
void tst_SessionWizard::setPrograms(const QStringList &programs)
{
    QDir app(m_dir.filePath("app"));
    // Old files go first; otherwise an empty list would keep the programs that init has put there.
    for (const QString &name : app.entryList(QDir::Files))
        app.remove(name);
    for (const QString &name : programs) {
        QFile file(app.filePath(name));
        // Opening for writing creates the file. It stays empty, because its presence is what the
        // type list depends on.
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
}

std::unique_ptr<SessionWizard> tst_SessionWizard::makeWizard(RefPtr<Session> session)
{
    auto wizard = std::make_unique<SessionWizard>(m_options.get(), std::move(session));
    // show returns at once, unlike exec, so the test keeps control and can play its steps against
    // a visible window.
    wizard->show();
    return wizard;
}

// As the Connections tab does after Finish: save, then read the file back.
QString tst_SessionWizard::saveAndDescribe(const RefPtr<Session> &session)
{
    // The counter is raised before use, so a second save in the same row does not overwrite the
    // first file.
    const QString path = m_dir.filePath(QStringLiteral("saved/%1.cvne").arg(++m_saved));
    if (!session->save(path))
        return QStringLiteral("<save failed>");
    // Reads into a new session, so that the text can come from nowhere but the file.
    RefPtr<Session> read = Session::create();
    if (!read->load(path))
        return QStringLiteral("<load failed>");
    return describe(*read);
}

// In the steps, "name=Clock" fills a field, "next" clicks a button, "page=5" checks the current
// page and "buttons=CNB" the enabled buttons: F for Finish, C for Cancel, N for Next, B for Back.
// The pages are 0 name and type, 1 host, 2 login and password, 3 command, 4 XDMCP method, 5
// target, 6 start folder and 7 TESSEL installation.
void tst_SessionWizard::pageOrder_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("expected");
    // False where the expected text holds a field of blanks alone; such a row is compared in
    // memory only.
    QTest::addColumn<bool>("onDisk");

    // Follows the buttons closely: Next stays off until both name and type are set, then until
    // there is a target, and Finish waits for the start folder.
    QTest::newRow("command") << QStringList { "page=0", "buttons=C", "name=Clock", "buttons=C",
        "type=command", "buttons=CN", "next", "page=5", "buttons=CB", "target=/usr/bin/xclock",
        "buttons=CNB", "next", "page=6", "buttons=CB", "startin=/tmp", "buttons=FCB", "finish" }
                             << "command|Clock|wm3|ni0|/usr/bin/xclock|/tmp" << true;
    // Login and password are optional, as Next is already on when page 2 opens. Port 22 appears in
    // the result although no step sets it.
    QTest::newRow("ssh") << QStringList { "name=Work", "type=ssh", "next", "page=1", "buttons=CB",
        "host=alpha", "buttons=CNB", "next", "page=2", "buttons=CNB", "login=ann", "password=pw",
        "next", "page=3", "buttons=CB", "pick=Linux", "buttons=FCB", "finish" }
                         << "ssh|Work|wm3|ni0|alpha|ann|pw/SSH password|no|/usr/bin/xterm -ls|22"
                         << true;
    QTest::newRow("rexec") << QStringList { "name=R", "type=rexec", "next", "page=1", "host=alpha",
        "next", "page=2", "login=ann", "password=pw", "next", "page=3", "command=xterm", "finish" }
                           << "rexec|R|wm3|ni0|alpha|ann|pw/rexec password|no|xterm" << true;
    // The @DISPLAY@ placeholder has to stay in the stored command as it is; the wizard must not
    // fill it in.
    QTest::newRow("rlogin") << QStringList { "name=L", "type=rlogin", "next", "host=alpha", "next",
        "login=ann", "password=pw", "next", "page=3", "pick=IRIX", "finish" }
                            << "rlogin|L|wm3|ni0|alpha|ann|pw/rlogin password|no|"
                               "/usr/bin/X11/xterm -display @DISPLAY@"
                            << true;
    // Blanks around the host are cut: " alpha " is stored as "alpha". The expected line has no
    // password fields, since rsh has none.
    QTest::newRow("rsh") << QStringList { "name=S", "type=rsh", "next", "host= alpha ", "next",
        "page=2", "login=ann", "next", "page=3", "command=xterm", "finish" }
                         << "rsh|S|wm3|ni0|alpha|ann|xterm" << true;
    // A command of two blanks is enough for Finish and is kept as typed, unlike a host. Without a
    // typed password the stored one stays empty.
    QTest::newRow("telnet") << QStringList { "name=T", "type=telnet", "next", "host=alpha", "next",
        "login=ann", "next", "page=3", "command=  ", "buttons=FCB", "finish" }
                            << "telnet|T|wm3|ni0|alpha|ann|<none>|no|  " << false;
    // The list says "TESSEL" while the module is stored as "tessel". Finish is on as soon as page
    // 7 opens, because the preset choice needs no path, and the path is stored empty.
    QTest::newRow("tessel") << QStringList { "name=D", "type=TESSEL", "next", "page=1",
        "host=alpha", "next", "page=2", "login=ann", "password=pw", "next", "page=7", "buttons=FCB",
        "finish" } << "tessel|D|wm3|ni0|alpha|ann|pw/TESSEL password|no|"
                            << true;
    // Skips the login page without typing, and takes the path that the page offers for an
    // installation without root.
    QTest::newRow("tessel nonroot") << QStringList { "name=D", "type=TESSEL", "next", "host=alpha",
        "next", "next", "page=7", "radio=rbNonroot", "buttons=FCB", "finish" }
                                    << "tessel|D|wm3|ni0|alpha||<none>|no|"
                                       "TESSELServer/bin/vastel6 sci"
                                    << true;
    // Broadcast needs no host, so the method page is also the last one. XDMCP connections get wm0
    // and ni1 whatever the user does.
    QTest::newRow("xdmcp broadcast")
        << QStringList { "name=X", "type=XDMCP", "next", "page=4", "buttons=FCB", "finish" }
        << "xdmcp|X|wm0|ni1|mode0|" << true;
    // With Query the host page follows, and it is the last page here: Finish comes on where the
    // remote types have Next.
    QTest::newRow("xdmcp query") << QStringList { "name=X", "type=XDMCP", "next", "page=4",
        "radio=rbQuery", "buttons=CNB", "next", "page=1", "buttons=CB", "host=alpha;beta",
        "buttons=FCB", "finish" } << "xdmcp|X|wm0|ni1|mode1|alpha,beta"
                                 << true;
    QTest::newRow("xdmcp indirect") << QStringList { "name=X", "type=XDMCP", "next",
        "radio=rbIndirect", "next", "page=1", "host= alpha ", "finish" }
                                    << "xdmcp|X|wm0|ni1|mode2|alpha" << true;
    // Goes back from the password page without having clicked Next there. The login and the
    // password must still be there when the user comes forward again, and the new name must win.
    QTest::newRow("back keeps fields")
        << QStringList { "name=Work", "type=ssh", "next", "host=alpha", "next", "login=ann",
               "password=pw", "back", "page=1", "back", "page=0", "name=Work2", "next", "page=1",
               "next", "page=2", "next", "page=3", "command=x", "finish" }
        << "ssh|Work2|wm3|ni0|alpha|ann|pw/SSH password|no|x|22" << true;
    // Changing the type late carries host, login, password and command over to the new settings.
    // The password is protected again, as its description changes to "telnet password".
    QTest::newRow("ssh then telnet")
        << QStringList { "name=N", "type=ssh", "next", "host=alpha", "next", "login=ann",
               "password=pw", "next", "command=x", "back", "back", "back", "type=telnet", "next",
               "next", "next", "finish" }
        << "telnet|N|wm3|ni0|alpha|ann|pw/telnet password|no|x" << true;
    // A name of blanks counts as a name; it is neither cut nor refused.
    QTest::newRow("name of blanks") << QStringList { "name=  ", "type=XDMCP", "next", "finish" }
                                    << "xdmcp|  |wm0|ni1|mode0|" << false;
}

void tst_SessionWizard::pageOrder()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, expected);
    QFETCH(bool, onDisk);

    RefPtr<Session> session = Session::create();
    auto wizard = makeWizard(session);
    WizardDriver driver(*wizard);
    // Created before the steps run, as a spy records just the signals sent after it was set up.
    QSignalSpy accepted(wizard.get(), &QDialog::accepted);
    // A result that is not empty fails the comparison, and its text then appears in the test
    // output.
    QCOMPARE(driver.run(steps), QString());
    QCOMPARE(accepted.size(), 1);
    QCOMPARE(wizard->result(), int(QDialog::Accepted));
    // The wizard has to fill the very session it was given, since the caller holds on to that
    // object and not to a new one.
    QCOMPARE(wizard->session().get(), session.get());
    // Compares in memory first, so that a fault of the wizard can be told apart from one in saving
    // or loading.
    QCOMPARE(describe(*session), expected);
    // Texts of blanks alone do not survive the connection file; the wizard kept them.
    if (onDisk)
        QCOMPARE(saveAndDescribe(wizard->session()), expected);
}

// No step types or picks anything: each row just walks through the pages, so the expected line
// shows what the wizard keeps of a stored connection.
void tst_SessionWizard::cloneKeeps_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("onDisk");

    QTest::newRow("command") << "command" << QStringList { "next", "page=5", "next", "finish" }
                             << "command|Stored command|wm1|ni2|/usr/bin/xclock|/tmp";
    // The clear text stays "secret" but the description is no longer "stored", so passing the
    // password page protects the password again even when nobody touched it.
    QTest::newRow("rexec") << "rexec" << QStringList { "next", "next", "next", "page=3", "finish" }
                           << "rexec|Stored rexec|wm1|ni2|alpha|ann|secret/rexec password|no|"
                              "/usr/bin/xterm -ls -display @DISPLAY@";
    QTest::newRow("rlogin") << "rlogin" << QStringList { "next", "next", "next", "finish" }
                            << "rlogin|Stored rlogin|wm1|ni2|alpha|ann|secret/rlogin password|no|"
                               "my-term";
    QTest::newRow("rsh") << "rsh" << QStringList { "next", "next", "next", "finish" }
                         << "rsh|Stored rsh|wm1|ni2|alpha|ann|my-term";
    // Port 2222 has to survive although the steps show no page that edits it.
    QTest::newRow("ssh") << "ssh" << QStringList { "next", "next", "next", "finish" }
                         << "ssh|Stored ssh|wm1|ni2|alpha|ann|secret/SSH password|no|"
                            "/usr/bin/xterm -ls|2222";
    QTest::newRow("telnet") << "telnet" << QStringList { "next", "next", "next", "finish" }
                            << "telnet|Stored telnet|wm1|ni2|alpha|ann|secret/telnet password|no|"
                               "my-term";
    QTest::newRow("tessel") << "tessel"
                            << QStringList { "next", "next", "next", "page=7", "finish" }
                            << "tessel|Stored tessel|wm1|ni2|alpha|ann|secret/TESSEL password|no|"
                               "opt/tessel/bin/vastel6 sci";
    // The one row where the launch options change: stored as wm1 and ni2, they come out as wm0 and
    // ni1, because XDMCP fixes them. The method page opens on Query, hence Next instead of Finish.
    QTest::newRow("xdmcp") << "xdmcp"
                           << QStringList { "next", "page=4", "buttons=CNB", "next", "page=1",
                                  "finish" }
                           << "xdmcp|Stored xdmcp|wm0|ni1|mode1|alpha,beta";
}

void tst_SessionWizard::cloneKeeps()
{
    QFETCH(QString, type);
    QFETCH(QStringList, steps);
    QFETCH(QString, expected);

    RefPtr<FileNode> node = FileNode::create("stored.cvne", storedConnection(type), 0x1ff);
    RefPtr<SessionNode> copy = node->clone();
    RefPtr<Session> session = copy->session();
    // If the copy shared its session with the original, editing the copy would change the stored
    // connection as well.
    QVERIFY(session.get() != node->session().get());

    auto wizard = makeWizard(session);
    WizardDriver driver(*wizard);
    auto *list = driver.widget<QListWidget>("listType");
    QVERIFY(list->currentItem());
    // The list writes TESSEL and XDMCP in capitals and the module names are in lower case, so the
    // comparison folds the case.
    QCOMPARE(list->currentItem()->text().toLower(), type);
    // The copy brings its name and type along, so the first page is complete before the first
    // step.
    QCOMPARE(driver.enabledButtons(), QStringLiteral("CN"));
    QCOMPARE(driver.run(steps), QString());
    QCOMPARE(saveAndDescribe(session), expected);
}

void tst_SessionWizard::typeListWithoutPrograms()
{
    setPrograms({});
    auto wizard = makeWizard(Session::create());
    WizardDriver driver(*wizard);
    auto *list = driver.widget<QListWidget>("listType");
    QStringList texts, shown;
    for (int row = 0; row < list->count(); ++row) {
        texts << list->item(row)->text();
        if (!list->item(row)->isHidden())
            shown << list->item(row)->text();
    }
    // The command type is in the list from the start, but as a hidden row behind "More...".
    QCOMPARE(texts, (QStringList { "XDMCP", "More...", "command" }));
    QCOMPARE(shown, (QStringList { "XDMCP", "More..." }));
    QVERIFY(!list->currentItem());

    // "More..." never completes the page, whatever the name.
    QCOMPARE(driver.run({ "name=Work", "buttons=C", "type=More...", "buttons=C" }), QString());
    // Sends the list's signal directly instead of simulating two mouse clicks, so the test does
    // not depend on where the row is drawn.
    emit list->itemDoubleClicked(list->item(1));
    QVERIFY(list->item(1)->isHidden());
    QVERIFY(!list->item(2)->isHidden());
    // The hidden row stays the current one, so the page still has no usable type. That is why the
    // next step finds Cancel alone enabled.
    QCOMPARE(list->currentItem(), list->item(1));
    QCOMPARE(driver.run({ "buttons=C", "type=command", "buttons=CN" }), QString());
    // Double-clicking another type changes nothing.
    emit list->itemDoubleClicked(list->item(0));
    QVERIFY(!list->item(2)->isHidden());
}

void tst_SessionWizard::typeListWithPrograms()
{
    auto wizard = makeWizard(storedConnection("rlogin"));
    // The driver is a temporary, but the list belongs to the wizard, so the pointer stays good
    // after this line.
    auto *list = WizardDriver(*wizard).widget<QListWidget>("listType");
    QStringList texts, shown;
    for (int row = 0; row < list->count(); ++row) {
        texts << list->item(row)->text();
        if (!list->item(row)->isHidden())
            shown << list->item(row)->text();
        // QIcon(path).isNull() holds for a missing file too: ask for its sizes.
        QCOMPARE(list->item(row)->icon().availableSizes().isEmpty(),
            list->item(row)->text() == "More...");
    }
    // The order matters to the user: the three main types come first, then "More...", then the
    // types that it reveals.
    QCOMPARE(texts,
        (QStringList {
            "TESSEL", "ssh", "XDMCP", "More...", "command", "rexec", "rlogin", "rsh", "telnet" }));
    // A copy of a secondary type shows every type but "More...".
    shown.removeOne("More...");
    QCOMPARE(shown.size(), texts.size() - 1);
    QCOMPARE(list->currentItem()->text(), QStringLiteral("rlogin"));
}

void tst_SessionWizard::launchOptionsByType_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<int>("windowMode");
    QTest::addColumn<int>("newInstance");

    // The stored session starts with 1 and 2 here too, so the 3 and 0 can only come from the
    // change of type, which gives the values of a new connection.
    QTest::newRow("xdmcp to ssh") << "xdmcp"
                                  << "ssh" << 3 << 0;
    // Between two types other than XDMCP the user's stored options are kept.
    QTest::newRow("ssh to telnet") << "ssh"
                                   << "telnet" << 1 << 2;
    QTest::newRow("ssh to XDMCP") << "ssh"
                                  << "XDMCP" << 0 << 1;
    // An empty stored type stands for a new session.
    QTest::newRow("new to command") << ""
                                    << "command" << 3 << 0;
}

void tst_SessionWizard::launchOptionsByType()
{
    QFETCH(QString, stored);
    QFETCH(QString, chosen);
    QFETCH(int, windowMode);
    QFETCH(int, newInstance);

    RefPtr<Session> session = stored.isEmpty() ? Session::create() : storedConnection(stored);
    auto wizard = makeWizard(session);
    // One Next is enough: the type page writes module and launch options when it is left, without
    // waiting for Finish.
    QCOMPARE(WizardDriver(*wizard).run({ "name=N", "type=" + chosen, "next" }), QString());
    QCOMPARE(int(session->windowMode()), windowMode);
    QCOMPARE(int(session->newInstance()), newInstance);
    QCOMPARE(session->module(), chosen.toLower());
}

// A copied ssh connection while the ssh type is not on offer. The page opens without a selected
// type, so Next is off although the name is filled in; picking an available type completes it
// without typing the name again.
void tst_SessionWizard::copyOfMissingType()
{
    setPrograms({});
    RefPtr<Session> session = storedConnection("ssh");
    auto wizard = makeWizard(session);
    WizardDriver driver(*wizard);
    auto *list = driver.widget<QListWidget>("listType");
    QVERIFY(!list->currentItem());
    QCOMPARE(driver.enabledButtons(), QStringLiteral("C"));
    QCOMPARE(driver.run({ "type=XDMCP", "buttons=CN" }), QString());
}

void tst_SessionWizard::xdmcpHosts_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("hosts"); // empty: Finish is refused

    // Splitting at semicolons gives "  alpha", "", "beta" and " ". Blanks are cut and empty
    // entries dropped, which leaves alpha and beta.
    QTest::newRow("blanks and empty entries")
        << "rbQuery"
        << "  alpha;;beta; " << QStringList { "alpha", "beta" };
    QTest::newRow("blank before entry") << "rbQuery"
                                        << "alpha; beta" << QStringList { "alpha", "beta" };
    // Twelve hosts are more than the ten that Broadcast allows, so this shows that the limit does
    // not hold for Query.
    QTest::newRow("query keeps all")
        << "rbQuery"
        << "a;b;c;d;e;f;g;h;i;j;k;l"
        << QStringList { "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l" };
    // Entries are counted after the empty ones are dropped: " ;beta; " holds one host, which is
    // what Indirect takes.
    QTest::newRow("indirect with one host and blanks") << "rbIndirect"
                                                       << " ;beta; " << QStringList { "beta" };
    QTest::newRow("indirect with two hosts refused") << "rbIndirect"
                                                     << " ;beta;gamma" << QStringList {};
    // The text is not empty, so Finish can be clicked, but no host is left after the split and the
    // input is refused at that point.
    QTest::newRow("query of separators only refused") << "rbQuery"
                                                      << " ; ; " << QStringList {};
}

void tst_SessionWizard::xdmcpHosts()
{
    QFETCH(QString, method);
    QFETCH(QString, typed);
    QFETCH(QStringList, hosts);

    QStringList messages;
    // A modal box blocks the step that caused it, so the hook queues a click on OK, which runs
    // once the box handles events. With the box as its context, the timer does nothing if the box
    // is gone by then.
    TMessageBox::setShowHook([&](QMessageBox *box) {
        messages << box->text();
        QTimer::singleShot(0, box, [box] { box->button(QMessageBox::Ok)->click(); });
    });
    RefPtr<Session> session = Session::create();
    auto wizard = makeWizard(session);
    WizardDriver driver(*wizard);
    QSignalSpy accepted(wizard.get(), &QDialog::accepted);
    QCOMPARE(driver.run({ "name=X", "type=XDMCP", "next", "radio=" + method, "next",
                 "host=" + typed, "finish" }),
        QString());
    if (hosts.isEmpty()) {
        // Refused rather than cut: the wizard stays on the host page with the text.
        QCOMPARE(messages, QStringList { "The following fields have invalid input:\n\nHost" });
        QCOMPARE(accepted.size(), 0);
        QCOMPARE(driver.currentIndex(), 1);
        // The text has to stay as typed, blanks included, so that the user can correct it.
        QCOMPARE(driver.widget<QLineEdit>("editHost")->text(), typed);
        return;
    }
    QVERIFY(messages.isEmpty());
    QCOMPARE(accepted.size(), 1);
    QCOMPARE(session->xdmcpSettings().hosts(), hosts);
}

void tst_SessionWizard::xdmcpMethodKeptUntilFinish()
{
    RefPtr<Session> session = storedConnection("xdmcp");
    auto wizard = makeWizard(session);
    WizardDriver driver(*wizard);
    // The stored hosts show joined; Back from the host page returns to the method.
    QCOMPARE(driver.run({ "next", "page=4", "next", "page=1" }), QString());
    QCOMPARE(driver.widget<QLineEdit>("editHost")->text(), QStringLiteral("alpha;beta"));
    QCOMPARE(driver.run({ "back", "page=4", "radio=rbBroadcast", "buttons=FCB", "back", "page=0" }),
        QString());
    // The new choice lives in the page until Finish. Going back over it has not touched the stored
    // mode, which is still Query.
    QCOMPARE(session->xdmcpSettings().mode(), 1);
    // The page remembers the choice when it is entered again: Finish is on, as for Broadcast, and
    // not Next, as for the stored Query.
    QCOMPARE(driver.run({ "next", "page=4", "buttons=FCB", "finish" }), QString());
    QCOMPARE(session->xdmcpSettings().mode(), 0);
}

void tst_SessionWizard::xdmcpUnknownMode()
{
    RefPtr<Session> session = storedConnection("xdmcp");
    XdmcpSessionSettings settings = session->xdmcpSettings();
    // Belongs to none of the three buttons. The page then opens with no method chosen, so neither
    // Next nor Finish is on until the user picks one.
    settings.setMode(7);
    settings.setHosts({ "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l" });
    session->settings() = QVariant::fromValue(settings);
    auto wizard = makeWizard(session);
    WizardDriver driver(*wizard);
    QStringList messages;
    TMessageBox::setShowHook([&](QMessageBox *box) {
        messages << box->text();
        QTimer::singleShot(0, box, [box] { box->button(QMessageBox::Ok)->click(); });
    });
    QSignalSpy accepted(wizard.get(), &QDialog::accepted);
    QCOMPARE(
        driver.run({ "next", "page=4", "buttons=CB", "radio=rbBroadcast", "finish" }), QString());
    // Broadcast asks at most ten hosts: twelve are refused, not cut.
    QCOMPARE(messages, QStringList { "The following fields have invalid input:\n\nHost" });
    QCOMPARE(accepted.size(), 0);
    // The refused Finish must leave the stored hosts as they were.
    QCOMPARE(session->xdmcpSettings().hosts().size(), 12);
    // Query takes them all.
    QCOMPARE(driver.run({ "radio=rbQuery", "next", "page=1", "finish" }), QString());
    QCOMPARE(accepted.size(), 1);
    QCOMPARE(session->xdmcpSettings().hosts().size(), 12);
    QCOMPARE(session->xdmcpSettings().mode(), 1);
}

void tst_SessionWizard::credentialsRsh()
{
    RefPtr<Session> session = Session::create();
    auto wizard = makeWizard(session);
    WizardDriver driver(*wizard);
    QCOMPARE(
        driver.run({ "name=S", "type=rsh", "next", "host=alpha", "next", "page=2" }), QString());
    // rsh has no password, so the page greys out the field and its label instead of leaving out
    // the page.
    QVERIFY(!driver.widget<QLineEdit>("editPassword")->isEnabled());
    QVERIFY(!driver.widget<QLabel>("labelPassword")->isEnabled());
    // Back to ssh: the field is offered again.
    QCOMPARE(driver.run({ "back", "back", "type=ssh", "next", "next", "page=2" }), QString());
    QVERIFY(driver.widget<QLineEdit>("editPassword")->isEnabled());
}

void tst_SessionWizard::credentialsPasswordKinds_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");

    QTest::newRow("non-ASCII") << QStringLiteral("pässwörd ✓") << QStringLiteral("pässwörd ✓");
    // Unlike the host, a password is not cut: blanks at either end may be part of it.
    QTest::newRow("blanks kept") << " pw "
                                 << " pw ";
    // Clearing a field that showed a password removes the stored one. An old password that could
    // not be shown is kept instead; see credentialsUnreadablePasswordKept.
    QTest::newRow("emptied") << ""
                             << "<none>";
}

void tst_SessionWizard::credentialsPasswordKinds()
{
    QFETCH(QString, typed);
    QFETCH(QString, stored);

    // A copy whose password was shared: the wizard protects for the user alone and
    // says so.
    RefPtr<Session> session = storedConnection("telnet");
    TelnetSessionSettings settings = session->telnetSettings();
    // Protecting for all users may fail where the test runs, and protect then returns an empty
    // string. A blob for the user alone serves in its place; the flag set next still marks the
    // password as shared.
    settings.setPassword(protect("old", true).isEmpty() ? protect("old") : protect("old", true));
    settings.setPasswordIsShared(true);
    session->settings() = QVariant::fromValue(settings);

    auto wizard = makeWizard(session);
    WizardDriver driver(*wizard);
    auto *password = driver.widget<QLineEdit>("editPassword");
    QCOMPARE(driver.run({ "next", "next", "page=2" }), QString());
    QCOMPARE(password->text(), QStringLiteral("old"));
    QCOMPARE(driver.run({ "password=" + typed, "next", "page=3" }), QString());
    // The field is emptied when the page is left, and the text returns on Back because the page
    // opens the stored blob again.
    QCOMPARE(password->text(), QString());
    QCOMPARE(driver.run({ "back", "page=2" }), QString());
    QCOMPARE(password->text(), typed);
    QCOMPARE(driver.run({ "next", "finish" }), QString());

    const TelnetSessionSettings saved = session->telnetSettings();
    const QString clear = clearPassword(saved.password());
    QCOMPARE(clear.section(QLatin1Char('/'), 0, 0), stored);
    QVERIFY(!saved.passwordIsShared());
}

void tst_SessionWizard::credentialsUnreadablePasswordKept()
{
    RefPtr<Session> session = storedConnection("ssh");
    SshSessionSettings settings = session->sshSettings();
    // Text that cannot be opened as a protected password, so the page has nothing to show in the
    // field.
    settings.setPassword(QStringLiteral("bm10NOYzUlusGy=="));
    settings.setPasswordIsShared(true);
    session->settings() = QVariant::fromValue(settings);

    auto wizard = makeWizard(session);
    WizardDriver driver(*wizard);
    QCOMPARE(driver.run({ "next", "next", "page=2" }), QString());
    QCOMPARE(driver.widget<QLineEdit>("editPassword")->text(), QString());
    // Changes the login, so that the page does have something to write. The password must be left
    // alone all the same.
    QCOMPARE(driver.run({ "login=bob", "next", "finish" }), QString());
    QCOMPARE(session->sshSettings().password(), QStringLiteral("bm10NOYzUlusGy=="));
    // The old blob is kept, so its scope has to be kept with it; the wizard clears the flag when
    // it protects a password itself.
    QVERIFY(session->sshSettings().passwordIsShared());
    QCOMPARE(session->sshSettings().login(), QStringLiteral("bob"));
}

void tst_SessionWizard::credentialsProtectionFails()
{
    RefPtr<Session> session = Session::create();
    auto wizard = makeWizard(session);
    WizardDriver driver(*wizard);
    // Stops on page 2 with the password typed but not yet protected, which happens when the page
    // is left.
    QCOMPARE(driver.run({ "name=W", "type=ssh", "next", "host=alpha", "next", "login=ann",
                 "password=pw" }),
        QString());
    // A key folder others can enter is refused, so protection fails.
    const QString keys = QFileInfo(userKeyPath()).path();
    QVERIFY(QDir().mkpath(keys));
    // 0x7777 gives read, write and execute to owner, user, group and others.
    QVERIFY(QFile::setPermissions(keys, QFileDevice::Permissions(0x7777)));

    QString shownText;
    QString details;
    TMessageBox::setShowHook([&](QMessageBox *box) {
        shownText = box->text();
        details = box->detailedText();
        QTimer::singleShot(0, box, [box] { box->button(QMessageBox::Ok)->click(); });
    });
    QCOMPARE(driver.run({ "next", "page=2" }), QString());
    QCOMPARE(shownText, QStringLiteral("Unable to encrypt password."));
    // The box says why, naming the key folder.
    QVERIFY2(details.contains(keys), qPrintable(details));
    // A failed protection keeps the user on the page with the text, and nothing is stored.
    QCOMPARE(driver.widget<QLineEdit>("editPassword")->text(), QStringLiteral("pw"));
    QCOMPARE(session->sshSettings().password(), QString());
    shownText.clear();
    // Back leaves the page too and so has to protect the password as Next does. The text was
    // cleared before, so the second message is known to be a new one.
    QCOMPARE(driver.run({ "back", "page=2" }), QString());
    QCOMPARE(shownText, QStringLiteral("Unable to encrypt password."));

    // Without a password there is nothing to protect.
    QCOMPARE(driver.run({ "password=", "next", "page=3" }), QString());
    // With the password emptied the page can be left, and the login typed before the failure is
    // stored.
    QCOMPARE(session->sshSettings().login(), QStringLiteral("ann"));
}

void tst_SessionWizard::credentialsWipedWhenEnded_data()
{
    // The Cancel button, reject as the Escape key calls it, and closing the window reach the end
    // of the dialog in different ways; each must wipe the field.
    QTest::addColumn<QString>("how");
    QTest::newRow("cancel") << "cancel";
    QTest::newRow("reject") << "reject";
    QTest::newRow("close") << "close";
}

void tst_SessionWizard::credentialsWipedWhenEnded()
{
    QFETCH(QString, how);
    auto wizard = makeWizard(Session::create());
    WizardDriver driver(*wizard);
    QCOMPARE(driver.run({ "name=W", "type=ssh", "next", "host=alpha", "next", "password=pw" }),
        QString());
    if (how == "cancel")
        QCOMPARE(driver.run({ "cancel" }), QString());
    else if (how == "reject")
        wizard->reject();
    else
        wizard->close();
    QCOMPARE(wizard->result(), int(QDialog::Rejected));
    // The wizard object outlives its window here, so a password left in the field would stay in
    // memory as clear text.
    QCOMPARE(driver.widget<QLineEdit>("editPassword")->text(), QString());
}

void tst_SessionWizard::commandChoices_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("pick");
    QTest::addColumn<QString>("command");
    // Tells whether the type offers the "Linux (Xauth)" entry at all, whichever entry the row
    // picks.
    QTest::addColumn<bool>("xauthOffered");

    // The same list entry gives a different command by type: for ssh "Linux" comes without the
    // -display part that telnet gets in the next row.
    QTest::newRow("ssh Linux") << "ssh"
                               << "Linux"
                               << "/usr/bin/xterm -ls" << true;
    QTest::newRow("telnet Linux") << "telnet"
                                  << "Linux"
                                  << "/usr/bin/xterm -ls -display @DISPLAY@" << false;
    QTest::newRow("rlogin VMS") << "rlogin"
                                << "VMS"
                                << "create/terminal=decterm/detach -display @DISPLAY@" << false;
    QTest::newRow("rsh Xauth") << "rsh"
                               << "Linux (Xauth)"
                               << "/usr/X11R6/bin/xauth merge -; /usr/bin/xterm -ls -display "
                                  "@DISPLAY@"
                               << true;
    QTest::newRow("rexec Xauth") << "rexec"
                                 << "Linux (Xauth)"
                                 << "/usr/X11R6/bin/xauth merge -; /usr/bin/xterm -ls -display "
                                    "@DISPLAY@"
                                 << true;
}

void tst_SessionWizard::commandChoices()
{
    QFETCH(QString, type);
    QFETCH(QString, pick);
    QFETCH(QString, command);
    QFETCH(bool, xauthOffered);

    RefPtr<Session> session = Session::create();
    auto wizard = makeWizard(session);
    WizardDriver driver(*wizard);
    QCOMPARE(driver.run({ "name=C", "type=" + type, "next", "host=h", "next", "next", "page=3",
                 "buttons=CB" }),
        QString());
    auto *list = driver.widget<QListWidget>("listCommand");
    auto *edit = driver.widget<QLineEdit>("editCommand");
    // findItems also returns hidden rows. The entry is in the list for every type tested and is
    // merely hidden where it does not apply.
    QCOMPARE(list->findItems("Linux (Xauth)", Qt::MatchExactly).first()->isHidden(), !xauthOffered);
    if (xauthOffered || pick != "Linux (Xauth)")
        QCOMPARE(driver.run({ "pick=" + pick, "buttons=FCB" }), QString());
    QCOMPARE(edit->text(), command);
    QVERIFY(list->currentItem()->isSelected());

    // Typing clears the selection; an empty field disables Finish.
    QTest::keyClick(edit, Qt::Key_X);
    // The row stays the current one and loses just its selection, so the list no longer claims
    // that the edited text is its own command.
    QVERIFY(!list->currentItem()->isSelected());
    QCOMPARE(driver.enabledButtons(), QStringLiteral("FCB"));
    QCOMPARE(driver.run({ "command=", "buttons=CB", "command=mine", "finish" }), QString());
}

void tst_SessionWizard::commandEditSurvivesBackNext()
{
    RefPtr<Session> session = Session::create();
    auto wizard = makeWizard(session);
    WizardDriver driver(*wizard);
    QCOMPARE(driver.run({ "name=C", "type=ssh", "next", "host=h", "next", "next", "pick=Linux" }),
        QString());
    auto *edit = driver.widget<QLineEdit>("editCommand");
    // Types after the picked command, so the text no longer equals a list entry. Entering the page
    // again must not put the plain command back.
    QTest::keyClicks(edit, " -fg red");
    QCOMPARE(driver.run({ "back", "next", "page=3" }), QString());
    QCOMPARE(edit->text(), QStringLiteral("/usr/bin/xterm -ls -fg red"));
    QCOMPARE(driver.run({ "finish" }), QString());
    QCOMPARE(session->sshSettings().command(), QStringLiteral("/usr/bin/xterm -ls -fg red"));
}

void tst_SessionWizard::commandFollowsTypeChange()
{
    RefPtr<Session> session = Session::create();
    auto wizard = makeWizard(session);
    WizardDriver driver(*wizard);
    // The command is picked for ssh and the type then changed to telnet. An untouched list command
    // follows the type and gains "-display @DISPLAY@", while a typed one is kept, as the row "ssh
    // then telnet" shows.
    QCOMPARE(
        driver.run({ "name=C", "type=ssh", "next", "host=h", "next", "next", "pick=Linux", "back",
            "back", "back", "page=0", "type=telnet", "next", "next", "next", "page=3", "finish" }),
        QString());
    QCOMPARE(session->telnetSettings().command(),
        QStringLiteral("/usr/bin/xterm -ls -display @DISPLAY@"));

    // A stored command that is a list name is replaced by its command.
    RefPtr<Session> vms = storedConnection("ssh");
    SshSessionSettings settings = vms->sshSettings();
    settings.setCommand("VMS");
    vms->settings() = QVariant::fromValue(settings);
    auto second = makeWizard(vms);
    WizardDriver secondDriver(*second);
    // No step picks a command: the stored "VMS" is recognised when the page opens, and Finish is
    // on at once.
    QCOMPARE(secondDriver.run({ "next", "next", "next", "page=3", "buttons=FCB" }), QString());
    QCOMPARE(secondDriver.widget<QLineEdit>("editCommand")->text(),
        QStringLiteral("create/terminal=decterm/detach"));
}

void tst_SessionWizard::targetBrowse_data()
{
    QTest::addColumn<QString>("file");
    // %1 stands for the temporary root folder, which is not known until the test runs.
    QTest::addColumn<QString>("shown");

    QTest::newRow("plain") << "bin/tool"
                           << "%1/bin/tool";
    // The path is cleaned, so the detour through the parent folder disappears.
    QTest::newRow("parent part") << "bin/../bin/tool"
                                 << "%1/bin/tool";
    // A path with a blank is put in quotes, so that the blank does not split the target.
    QTest::newRow("blank quoted") << "My Apps/app"
                                  << "\"%1/My Apps/app\"";
    // An empty file name makes the test cancel the dialog, and the text typed before must remain.
    QTest::newRow("cancelled") << ""
                               << "typed";
}

void tst_SessionWizard::targetBrowse()
{
    QFETCH(QString, file);
    QFETCH(QString, shown);

    QTemporaryDir root;
    for (const char *path : { "bin/tool", "My Apps/app" }) {
        QVERIFY(QDir().mkpath(QFileInfo(root.filePath(path)).path()));
        QFile f(root.filePath(path));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    auto wizard = makeWizard(Session::create());
    WizardDriver driver(*wizard);
    QCOMPARE(driver.run({ "name=C", "type=command", "next", "target=typed" }), QString());

    bool answered = false;
    // Queued before the click, because the click does not return until the file dialog is closed.
    // The captured locals stay valid for the same reason.
    QTimer::singleShot(0, wizard.get(), [&] {
        // Without an active file dialog the lambda returns, and answered stays false for the check
        // after the click.
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        answered = true;
        if (file.isEmpty()) {
            dialog->reject();
        } else {
            dialog->selectFile(root.path() + QLatin1Char('/') + file);
            // accept is protected in QFileDialog but public in QDialog, hence the cast. The call
            // is virtual, so the file dialog's own version still runs.
            static_cast<QDialog *>(dialog)->accept();
        }
    });
    driver.button("btnTarget")->click();
    QVERIFY(answered);
    const QString expected
        = shown.contains("%1") ? shown.arg(QDir::toNativeSeparators(root.path())) : shown;
    QCOMPARE(driver.widget<QLineEdit>("txtTarget")->text(), expected);
}

void tst_SessionWizard::startInBrowse()
{
    QTemporaryDir root;
    QVERIFY(QDir().mkpath(root.filePath("work")));
    RefPtr<Session> session = Session::create();
    auto wizard = makeWizard(session);
    WizardDriver driver(*wizard);
    // Two blanks are enough to turn Next on, although the target is then stored empty, as the
    // return to page 5 shows.
    QCOMPARE(driver.run({ "name=C", "type=command", "next", "target=  ", "buttons=CNB", "next",
                 "page=6", "buttons=CB" }),
        QString());
    bool answered = false;
    QTimer::singleShot(0, wizard.get(), [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        answered = true;
        dialog->selectFile(root.filePath("work"));
        static_cast<QDialog *>(dialog)->accept();
    });
    driver.button("btnStartIn")->click();
    QVERIFY(answered);
    QCOMPARE(driver.run({ "buttons=FCB", "back", "page=5" }), QString());
    // A target of blanks is stored empty.
    QCOMPARE(driver.widget<QLineEdit>("txtTarget")->text(), QString());
    // The page came back with an empty target, so it needs a text before Next can be used. The
    // chosen start folder is kept in the meantime.
    QCOMPARE(driver.run({ "target=t", "next", "finish" }), QString());
    QCOMPARE(session->commandSettings().startIn(), root.filePath("work"));
}

void tst_SessionWizard::tesselInstallation()
{
    RefPtr<Session> session = Session::create();
    auto wizard = makeWizard(session);
    WizardDriver driver(*wizard);
    QCOMPARE(driver.run({ "name=D", "type=TESSEL", "next", "host=h", "next", "next", "page=7" }),
        QString());
    auto *sci = driver.widget<QLineEdit>("txtSCI");
    // The root installation is preset and needs no path, so the field is off.
    QVERIFY(!sci->isEnabled());
    QCOMPARE(driver.run({ "radio=rbNonroot", "buttons=FCB" }), QString());
    QVERIFY(sci->isEnabled());
    QCOMPARE(sci->text(), QStringLiteral("TESSELServer/bin/vastel6 sci"));
    // An emptied path turns Finish off. Switching to root and back turns it on again, so the field
    // has been filled anew, whereas a path of the user's own survives the same switch.
    QCOMPARE(driver.run({ "sci=", "buttons=CB", "radio=rbRoot", "buttons=FCB", "radio=rbNonroot",
                 "buttons=FCB", "sci=mine/sci", "radio=rbRoot", "radio=rbNonroot" }),
        QString());
    QCOMPARE(sci->text(), QStringLiteral("mine/sci"));
    QCOMPARE(driver.run({ "back", "page=2", "next", "page=7", "finish" }), QString());
    QCOMPARE(session->tesselSettings().rsi(), QStringLiteral("mine/sci"));
}

void tst_SessionWizard::tesselWarning_data()
{
    QTest::addColumn<bool>("dontShow");
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("shown");

    QTest::newRow("tessel") << false << "TESSEL" << 1;
    QTest::newRow("tessel, never again") << true << "TESSEL" << 0;
    QTest::newRow("ssh") << false << "ssh" << 0;
}

void tst_SessionWizard::tesselWarning()
{
    QFETCH(bool, dontShow);
    QFETCH(QString, type);
    QFETCH(int, shown);

    // Overrides what init has set, before the wizard is made.
    m_options->dontShowTesselWarningDlg() = dontShow;
    auto wizard = makeWizard(Session::create());
    WizardDriver driver(*wizard);
    QCOMPARE(driver.run({ "name=D", "type=" + type, "next", "page=1" }), QString());
    // The warning is a child of the wizard and not modal, so the steps go on while it is open and
    // it can be found here.
    auto warnings = wizard->findChildren<Corvane::TesselWarningDlg *>();
    QCOMPARE(warnings.size(), shown);
    if (shown) {
        QVERIFY(warnings.first()->isVisible());
        QVERIFY(!warnings.first()->isModal());
        warnings.first()->reject();
    }
    // Back and forth again: at most once per wizard.
    QCOMPARE(driver.run({ "back", "page=0", "next", "page=1" }), QString());
    int visible = 0;
    // Counts visible warnings and not existing ones, as a dismissed one may still be a child of
    // the wizard.
    for (auto *warning : wizard->findChildren<Corvane::TesselWarningDlg *>())
        visible += warning->isVisible() ? 1 : 0;
    QCOMPARE(visible, 0);
}

void tst_SessionWizard::reopensWhereClosed()
{
    RefPtr<Session> session = Session::create();
    auto wizard = makeWizard(session);
    WizardDriver driver(*wizard);
    QCOMPARE(driver.run({ "name=C", "type=ssh", "next", "host=h", "next", "login=l", "next",
                 "command=x", "finish" }),
        QString());
    QVERIFY(!wizard->isVisible());

    // The tab's save failed: the same wizard runs again, on the page it closed on.
    QTimer::singleShot(0, wizard.get(), [&] {
        // Runs inside the event loop of the exec call below, which returns once these steps have
        // clicked Finish again.
        QCOMPARE(driver.currentIndex(), 3);
        QCOMPARE(driver.widget<QLineEdit>("editCommand")->text(), QStringLiteral("x"));
        QCOMPARE(driver.run({ "command=y", "finish" }), QString());
    });
    QCOMPARE(wizard->exec(), int(QDialog::Accepted));
    QCOMPARE(session->sshSettings().command(), QStringLiteral("y"));
    // Typed in the first run and not touched in the second: what the earlier pages stored must
    // last.
    QCOMPARE(session->sshSettings().login(), QStringLiteral("l"));
}

void tst_SessionWizard::unstorableTextRefused_data()
{
    // The steps lead to the page with valid text in its fields, so that the field spoilt by the
    // test is the only thing wrong there.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("field");
    // The button that leaves the page in question: finish where the page is the last one of its
    // type, otherwise next. The host page therefore appears with both.
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("label");

    QTest::newRow("name") << QStringList { "name=N", "type=ssh" } << "editName" << "next" << "Name";
    QTest::newRow("host") << QStringList { "name=N", "type=ssh", "next", "host=h" } << "editHost"
                          << "next" << "Host";
    QTest::newRow("xdmcp hosts") << QStringList { "name=X", "type=XDMCP", "next", "radio=rbQuery",
        "next", "host=h" } << "editHost" << "finish" << "Host";
    QTest::newRow("login") << QStringList { "name=N", "type=ssh", "next", "host=h", "next" }
                           << "editLogin" << "next" << "Login";
    QTest::newRow("command") << QStringList { "name=N", "type=ssh", "next", "host=h", "next",
        "next", "command=x" } << "editCommand" << "finish" << "Command";
    QTest::newRow("target") << QStringList { "name=C", "type=command", "next", "target=x" }
                            << "txtTarget" << "next" << "Target";
    QTest::newRow("start in") << QStringList { "name=C", "type=command", "next", "target=x",
        "next", "startin=/" } << "txtStartIn" << "finish" << "Start In";
    QTest::newRow("path to sci") << QStringList { "name=D", "type=TESSEL", "next", "host=alpha",
        "next", "next", "radio=rbNonroot" } << "txtSCI" << "finish" << "Path To SCI";
}

// A pasted text that a connection file cannot hold keeps the page, with the
// invalid-input message naming the field; the corrected text then goes through.
void tst_SessionWizard::unstorableTextRefused()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, field);
    QFETCH(QString, button);
    QFETCH(QString, label);

    RefPtr<Session> session = Session::create();
    auto wizard = makeWizard(session);
    WizardDriver driver(*wizard);
    QCOMPARE(driver.run(steps), QString());
    const int page = driver.currentIndex();
    QStringList shown;
    TMessageBox::setShowHook([&](QMessageBox *box) {
        shown << box->text();
        QTimer::singleShot(0, box, [box] { box->button(QMessageBox::Ok)->click(); });
    });
    QLineEdit *edit = driver.widget<QLineEdit>(field);
    // Read from the field and not from the row, because the SCI path is filled in by the page
    // itself.
    const QString good = edit->text();
    // Adds an escape character to valid text. The field is not empty, so the button stays on and
    // the refusal has to come from the check made on the click.
    edit->setText(good + QStringLiteral("\x1b[31m"));
    QSignalSpy accepted(wizard.get(), &QDialog::accepted);
    QCOMPARE(driver.run({ button }), QString());
    QCOMPARE(shown, QStringList { QStringLiteral("The following fields have invalid input:\n\n") + label });
    QCOMPARE(driver.currentIndex(), page);
    QCOMPARE(accepted.size(), 0);

    edit->setText(good);
    QCOMPARE(driver.run({ button }), QString());
    // Still the one message from before, so the corrected text raised none.
    QCOMPARE(shown.size(), 1);
    // Next leads to another page; Finish stays on the page but accepts the dialog. Either one
    // shows that the text went through.
    QVERIFY(driver.currentIndex() != page || accepted.size() == 1);
}

// Provides main with a QApplication, which widgets need. The class is declared in this .cpp file,
// so its moc output has to be included after it.
QTEST_MAIN(tst_SessionWizard)
#include "tst_sessionwizard.moc"
