/*
 * Checks how a Session is read from and written to its XML file, down to the exact bytes. Many
 * tests write a small document by hand, load it, change the session through its
 * reference-returning accessors, save it and load it into a second session. Settings travel as a
 * typed value in a variant: a test takes a copy, edits it and assigns it back, and for a known
 * module the save requires settings of the matching type. Calling an accessor such as
 * rshSettings() for its effect alone fills in that type's defaults. Results are judged by
 * comparing bytes and, independently of the program's own reader, by xmllint and xmlstarlet.
 */
#include "settingstesthelpers.h"

#include "vellicor/model/sessionxml.h"
#include "vellicor/model/xmltext.h"

#include "tests/support/scopedmount.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>

namespace
{

// The macro is a string literal joined to the path by the compiler. The trailing slash lets the
// tests append a file name directly.
const QString fixtures = QStringLiteral(CORVANE_TEST_DATA "/vellicor/model/files/");
// Identity used in the fixtures and in most documents written here. A valid one matters: a file
// without it is rewritten by load(), which would change the content before the test proper begins.
const QUuid fixtureUuid
    = QUuid::fromString(QStringLiteral("{11111111-2222-4333-8444-555555555555}"));

// An unreadable file and an empty one both give an empty array, so a comparison of two results
// needs one side known to have content.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// True when the whole content was accepted. The file is closed by its destructor on return, which
// flushes it before anyone reads it.
bool writeAll(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(content) == content.size();
}

// Keeps its initial values when the program is not installed or had to be killed after the
// timeout; ran is also false after a crash. The exit code means something if ran is true.
struct ToolResult {
    bool ran = false;
    int exitCode = -1;
    QByteArray output;
};

// An outside judge of the files we write; bounded, never through a shell.
ToolResult runTool(const QString &program, const QStringList &arguments)
{
    ToolResult result;
    if (QStandardPaths::findExecutable(program).isEmpty())
        return result;
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished(2000);
        return result;
    }
    result.ran = process.exitStatus() == QProcess::NormalExit;
    result.exitCode = process.exitCode();
    result.output = process.readAllStandardOutput();
    return result;
}

// Gives the text at an XPath as an outside parser sees it, with escapes undone. If the tool cannot
// be run, the result is a marker text that matches no expectation, so the comparison fails
// visibly.
QString xmlValue(const QString &file, const QString &xpath)
{
    const ToolResult r = runTool(QStringLiteral("xmlstarlet"),
        { QStringLiteral("sel"), QStringLiteral("-T"), QStringLiteral("-t"), QStringLiteral("-v"),
            xpath, file });
    return r.ran ? QString::fromUtf8(r.output) : QStringLiteral("<xmlstarlet missing>");
}

// A missing xmllint counts as a failure here, not as a skip.
bool wellFormed(const QString &file)
{
    const ToolResult r = runTool(QStringLiteral("xmllint"), { QStringLiteral("--noout"), file });
    return r.ran && r.exitCode == 0;
}

// Hidden files are included, so that a temporary file left by a save is noticed whatever its name
// begins with. Sorting by name makes the list comparable.
QStringList folderEntries(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

} // namespace

class TestSession : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void newSession();
    void enumerationTexts_data();
    void enumerationTexts();
    void roundTrip_data();
    void roundTrip();
    void outsideJudges_data();
    void outsideJudges();
    void newConnectionFile();
    void typeChanges();
    void readingRules();
    void settingsBeforeModule();
    void unknownModule();
    void mismatchedSettingsNotSaved();
    void hosts_data();
    void hosts();
    void whitespaceOnlyTextDropped();
    void missingUuidRewritten_data();
    void missingUuidRewritten();
    void duplicateUuidSettles();
    void repeatedElementsTakeTheEdit_data();
    void repeatedElementsTakeTheEdit();
    void failedLoadKeepsDocument_data();
    void failedLoadKeepsDocument();
    void fileSizes_data();
    void fileSizes();
    void encodings_data();
    void encodings();
    void readOnlyFolder();
    void xmlText_data();
    void xmlText();
    void attributesInStableOrder();
    void setChildElementOrder();
    void commentsAndNewFolders();

private:
    // Shared by the round trip, the outside judges and the repeated elements, which use file names
    // of their own. Tests that check a folder's exact content make a separate folder instead.
    QTemporaryDir m_dir;
};

void TestSession::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

void TestSession::newSession()
{
    RefPtr<Session> s = Session::create();
    // create() hands over an object with one reference, the one s holds.
    QCOMPARE(s->referenceCount(), 1);
    QVERIFY(s->module().isEmpty());
    QVERIFY(s->name().isEmpty());
    QCOMPARE(int(s->newInstance()), 0);
    // Window mode 3 is written as "default". It differs from 0, "single", which is what a file
    // without the element gives; readingRules checks that side.
    QCOMPARE(int(s->windowMode()), 3);
    QCOMPARE(s->hideOnStart(), false);
    QCOMPARE(int(s->showStatus()), 2);
    QVERIFY(s->uuid().isNull());
    QVERIFY(!s->settings().isValid());

    // Deleting through the counted base runs the whole destructor.
    RefBase *base = s.get();
    QPointer<QObject> watch(s.get());
    // Dropping the last reference destroys the session. The guarded pointer is cleared by the
    // QObject part of the destructor, which shows that the deletion reached the full object.
    s = RefPtr<Session>();
    QVERIFY(watch.isNull());
    Q_UNUSED(base);
}

// A row names the enumeration, the text read, the value it must give and the text written for that
// value. The last column differs from the second where reading is more lenient than writing, for
// example "NEVER" is read as 0 and written as "never".
void TestSession::enumerationTexts_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("written");

    QTest::newRow("never") << "new"
                           << "never" << 0 << "never";
    QTest::newRow("prompt") << "new"
                            << "prompt" << 3 << "prompt";
    QTest::newRow("Never") << "new"
                           << "Never" << 0 << "never";
    QTest::newRow("NEVER") << "new"
                           << "NEVER" << 0 << "never";
    QTest::newRow("blank never") << "new"
                                 << " never" << 0 << "never";
    QTest::newRow("empty new") << "new"
                               << "" << 0 << "never";
    QTest::newRow("both") << "window"
                          << "both" << 2 << "both";
    // Empty text has a fallback per enumeration: never, single and "on likely error", that is 0, 0
    // and 2.
    QTest::newRow("empty window") << "window"
                                  << "" << 0 << "single";
    QTest::newRow("on output") << "status"
                               << "on output" << 1 << "on output";
    // Read as 2, but written in the longer form, so such a text changes at the next save.
    QTest::newRow("on Error") << "status"
                              << "on Error" << 2 << "on likely error";
    QTest::newRow("empty status") << "status"
                                  << "" << 2 << "on likely error";
}

void TestSession::enumerationTexts()
{
    QFETCH(QString, which);
    QFETCH(QString, text);
    QFETCH(int, value);
    QFETCH(QString, written);
    if (which == QLatin1String("new")) {
        QCOMPARE(int(Session::newInstanceFromString(text)), value);
        QCOMPARE(Session::newInstanceToString(value), written);
    } else if (which == QLatin1String("window")) {
        QCOMPARE(int(Session::windowModeFromString(text)), value);
        QCOMPARE(Session::windowModeToString(value), written);
    } else {
        QCOMPARE(int(Session::showStatusFromString(text)), value);
        QCOMPARE(Session::showStatusToString(value), written);
    }
    // Values outside the tables.
    QCOMPARE(Session::windowModeToString(7), QStringLiteral("single"));
    QCOMPARE(Session::showStatusToString(9), QStringLiteral("on likely error"));
    QCOMPARE(Session::newInstanceToString(-1), QStringLiteral("never"));
}

void TestSession::roundTrip_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("module");
    // One name serves three times: as the row's name, as the fixture's base name and as the module
    // word expected after loading.
    for (const char *module :
        { "command", "rexec", "rlogin", "rsh", "ssh", "telnet", "xdmcp", "tessel" })
        QTest::newRow(module) << QString::fromLatin1(module) << QString::fromLatin1(module);
}

// Each type's file is written byte for byte as expected: sorted children, 3 blanks,
// CR LF, defaults left out, unknown elements kept; and saving again changes nothing.
void TestSession::roundTrip()
{
    QFETCH(QString, fixture);
    QFETCH(QString, module);
    const QString out = m_dir.filePath(fixture + QStringLiteral(".cvne"));
    RefPtr<Session> s = Session::create();
    // The .in file is the input with its own order and layout, the .out file the exact result of
    // one save.
    QVERIFY(s->load(fixtures + fixture + QStringLiteral(".in.cvne")));
    QCOMPARE(s->module(), module);
    QCOMPARE(s->uuid(), fixtureUuid);
    QVERIFY(s->save(out));
    const QByteArray expected = readAll(fixtures + fixture + QStringLiteral(".out.cvne"));
    // A missing fixture would read as empty; this check stops the test there instead of going on
    // with an empty expectation.
    QVERIFY(!expected.isEmpty());
    QCOMPARE(readAll(out), expected);
    QVERIFY(wellFormed(out));

    // A second session starts from the written file. Equal bytes mean that writing has reached a
    // fixed point, and a further save does not touch the content.
    RefPtr<Session> again = Session::create();
    QVERIFY(again->load(out));
    QVERIFY(again->save(out));
    QCOMPARE(readAll(out), expected);
    QCOMPARE(folderEntries(m_dir.path()).filter(QStringLiteral(".tmp")), QStringList());
}

void TestSession::outsideJudges_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("xpath");
    QTest::addColumn<QString>("expected");
    // The tool prints the decoded text, so this row passes if the ampersand and the angle brackets
    // were escaped properly in the file.
    QTest::newRow("name escaped") << "rexec"
                                  << "/Session/Name"
                                  << "A & B <lab>";
    QTest::newRow("password") << "rexec"
                              << "/Session/Settings/Password"
                              << "cGFzcw==";
    QTest::newRow("module word") << "ssh"
                                 << "/Session/Module"
                                 << "ssh";
    QTest::newRow("ssh port") << "ssh"
                              << "/Session/Settings/Port"
                              << "2222";
    // XPath counts from 1, so this is the later of two hosts and shows that their order is kept.
    QTest::newRow("second host") << "xdmcp"
                                 << "/Session/Settings/Host[2]"
                                 << "b";
    QTest::newRow("host count") << "xdmcp"
                                << "count(/Session/Settings/Host)"
                                << "2";
    // The double slash finds the element at any depth, so the row does not depend on the elements
    // wrapped around the pair.
    QTest::newRow("pair") << "rlogin"
                          << "//TokenResponsePair/Response"
                          << "xterm";
    QTest::newRow("host only") << "tessel"
                               << "/Session/Settings/HostOnly"
                               << "true";
    QTest::newRow("uuid") << "command"
                          << "/Session/Uuid/@value" << fixtureUuid.toString();
    // Extra is no element the session knows. It has to pass through load and save with its child
    // and attribute.
    QTest::newRow("unknown kept") << "command"
                                  << "/Session/Extra/Keep/@a"
                                  << "1";
    QTest::newRow("root count") << "command"
                                << "count(/*)"
                                << "1";
}

void TestSession::outsideJudges()
{
    QFETCH(QString, fixture);
    QFETCH(QString, xpath);
    QFETCH(QString, expected);
    if (QStandardPaths::findExecutable(QStringLiteral("xmlstarlet")).isEmpty())
        QSKIP("xmlstarlet is not installed");
    // The prefix keeps these files apart from those of roundTrip, which use the same fixture names
    // in the same folder.
    const QString out
        = m_dir.filePath(QStringLiteral("judged-") + fixture + QStringLiteral(".cvne"));
    RefPtr<Session> s = Session::create();
    QVERIFY(s->load(fixtures + fixture + QStringLiteral(".in.cvne")));
    QVERIFY(s->save(out));
    QCOMPARE(xmlValue(out, xpath), expected);
}

void TestSession::newConnectionFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("new.cvne"));
    RefPtr<Session> s = Session::create();
    s->module() = QStringLiteral("ssh");
    s->name() = QStringLiteral("n");
    // This is a copy. Edits to it reach the session when it is assigned back through settings()
    // below.
    SshSessionSettings ssh = s->sshSettings();
    ssh.setHost(QStringLiteral("h"));
    ssh.setLogin(QStringLiteral("u"));
    s->settings() = QVariant::fromValue(ssh);
    QVERIFY(s->save(path));
    // The session had no identity until now; save() gives it one, and the expected text is built
    // from it.
    QVERIFY(!s->uuid().isNull());
    // The children of Session stand in the order of their names, each level is indented by 3
    // blanks, and lines end in CR LF. Of the settings just Host and Login appear: the port is at
    // its default and is left out. WindowMode is written even in its default state.
    const QByteArray expected = "<Session>\r\n"
                                "   <HideOnStart>false</HideOnStart>\r\n"
                                "   <Module>ssh</Module>\r\n"
                                "   <Name>n</Name>\r\n"
                                "   <NewInstance>never</NewInstance>\r\n"
                                "   <Settings>\r\n"
                                "      <Host>h</Host>\r\n"
                                "      <Login>u</Login>\r\n"
                                "   </Settings>\r\n"
                                "   <ShowStatus>on likely error</ShowStatus>\r\n"
                                "   <Uuid value=\""
        + s->uuid().toString().toLatin1()
        + "\"/>\r\n"
          "   <WindowMode>default</WindowMode>\r\n"
          "</Session>\r\n";
    QCOMPARE(readAll(path), expected);

    // An empty text keeps its start and end tags; all-default tessel writes HostOnly.
    RefPtr<Session> t = Session::create();
    t->module() = QStringLiteral("tessel");
    // Called for its effect: it gives the session default settings of this type, which the save
    // requires.
    t->tesselSettings();
    QVERIFY(t->save(path));
    const QByteArray tessel = readAll(path);
    QVERIFY(tessel.contains("   <Name></Name>\r\n"));
    QVERIFY(
        tessel.contains("   <Settings>\r\n      <HostOnly>true</HostOnly>\r\n   </Settings>\r\n"));
    // A new document starts directly with its root element, with neither a byte order mark nor an
    // XML declaration.
    QVERIFY(!tessel.startsWith("\xef\xbb\xbf"));
    QVERIFY(!tessel.contains("<?xml"));
}

// A setting set back to its default leaves the file; fields of the earlier type stay.
void TestSession::typeChanges()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.cvne"));
    RefPtr<Session> s = Session::create();
    s->module() = QStringLiteral("ssh");
    SshSessionSettings ssh = s->sshSettings();
    // 22 is the default, as the second save shows, so 2222 must appear in the file.
    ssh.setPort(2222);
    ssh.setCommand(QStringLiteral("xclock"));
    s->settings() = QVariant::fromValue(ssh);
    QVERIFY(s->save(path));
    QVERIFY(readAll(path).contains("<Port>2222</Port>"));

    // Leaving a default out also means removing the element an earlier save put there. If it
    // stayed, the next load would bring 2222 back.
    ssh.setPort(22);
    s->settings() = QVariant::fromValue(ssh);
    QVERIFY(s->save(path));
    QVERIFY(!readAll(path).contains("<Port>"));

    // The module has to change before the save along with the settings' type, as the two must
    // match. The Command element written for ssh is still in the session's document and is kept.
    s->module() = QStringLiteral("command");
    s->commandSettings();
    QVERIFY(s->save(path));
    const QByteArray content = readAll(path);
    QVERIFY(content.contains("<Command>xclock</Command>"));
    QVERIFY(content.contains("<Module>command</Module>"));
}

void TestSession::readingRules()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("r.cvne"));
    RefPtr<Session> s = Session::create();
    // Both values differ from those of a new session, so the checks after the load can tell "kept"
    // from "reset".
    s->hideOnStart() = true;
    s->showStatus() = Session::ShowStatusAlways;

    // No WindowMode reads as single; missing HideOnStart and ShowStatus keep their values.
    QVERIFY(writeAll(path,
        "<Session><Module>rsh</Module><Uuid value=\"" + fixtureUuid.toString().toLatin1()
            + "\"/></Session>"));
    QVERIFY(s->load(path));
    // A new session has 3 here, yet a file without the element gives 0: this field is reset by the
    // load, whereas the two below are left alone.
    QCOMPARE(int(s->windowMode()), 0);
    QCOMPARE(s->hideOnStart(), true);
    QCOMPARE(int(s->showStatus()), 0);

    // "HalvernSSH" is no module word: its settings are skipped.
    QVERIFY(writeAll(path,
        "<Session><Module>HalvernSSH</Module><Uuid value=\"" + fixtureUuid.toString().toLatin1()
            + "\"/><Settings><Host>x</Host></Settings></Session>"));
    // A fresh session, so the missing settings cannot be hidden by ones from the previous load.
    RefPtr<Session> h = Session::create();
    QVERIFY(h->load(path));
    QCOMPARE(h->module(), QStringLiteral("HalvernSSH"));
    // The word is kept as the module's name, but no settings type belongs to it and the Host is
    // not read into any.
    QVERIFY(!h->settings().isValid());

    // The last of a repeated element wins; pairs below any depth are found.
    QVERIFY(writeAll(path,
        "<Session><Name>one</Name><Name>two</Name><Module>telnet</Module>"
        "<Uuid value=\""
            + fixtureUuid.toString().toLatin1()
            + "\"/>"
              "<Settings><TokenResponsePairs><TokenResponsePair><Token>a</Token>"
              "<Response>b</Response></TokenResponsePair><TokenResponsePair>"
              "<Token>c</Token><Response/></TokenResponsePair></TokenResponsePairs>"
              "</Settings></Session>"));
    QVERIFY(s->load(path));
    QCOMPARE(s->name(), QStringLiteral("two"));
    // The file holds two pairs. The one for token c has an empty response and is dropped, which
    // leaves a and b.
    QCOMPARE(s->telnetSettings().tokenResponsePairs(), (TokenResponsePairs { { "a", "b" } }));
}

// The type of the settings is known once Module has been read. Here Settings comes first, so it
// cannot be interpreted and the session ends up with a known module but no settings. The save then
// has to refuse, with the file unchanged and nothing left beside it, until settings of the right
// type exist.
void TestSession::settingsBeforeModule()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("b.cvne"));
    QVERIFY(writeAll(path,
        "<Session><Settings><Host>x</Host></Settings><Module>rsh</Module>"
        "<Uuid value=\""
            + fixtureUuid.toString().toLatin1() + "\"/></Session>"));
    RefPtr<Session> s = Session::create();
    QVERIFY(s->load(path));
    QCOMPARE(s->module(), QStringLiteral("rsh"));
    QVERIFY(!s->settings().isValid());
    const QByteArray before = readAll(path);
    QVERIFY(!s->save(path));
    QCOMPARE(readAll(path), before);
    QCOMPARE(folderEntries(dir.path()), QStringList { QStringLiteral("b.cvne") });
    // Creates default settings for the module, after which the same save goes through.
    s->rshSettings();
    QVERIFY(s->save(path));
}

// With a module that has no settings type the save does not ask for typed settings. The children
// of Settings are written back in the order they were read, Zeta before Alpha, while known content
// is sorted.
void TestSession::unknownModule()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("u.cvne"));
    QVERIFY(writeAll(path,
        "<Session><Module>vnc</Module><Uuid value=\"" + fixtureUuid.toString().toLatin1()
            + "\"/><Settings><Zeta>1</Zeta><Alpha>2</Alpha></Settings></Session>"));
    RefPtr<Session> s = Session::create();
    QVERIFY(s->load(path));
    QVERIFY(s->save(path));
    QVERIFY(readAll(path).contains("<Settings>\r\n      <Zeta>1</Zeta>\r\n      <Alpha>2</Alpha>"));
}

void TestSession::mismatchedSettingsNotSaved()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("m.cvne"));
    RefPtr<Session> s = Session::create();
    s->module() = QStringLiteral("ssh");
    // Puts settings of another type than the module's into the session. Written out, they would be
    // read as ssh settings at the next load, so the save fails before any file is made.
    s->rexecSettings();
    QVERIFY(!s->save(path));
    QVERIFY(!QFile::exists(path));
    QCOMPARE(folderEntries(dir.path()), QStringList());
    // Replaces the rexec settings by ssh ones, so module and type agree again.
    s->sshSettings();
    QVERIFY(s->save(path));
}

void TestSession::hosts_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QStringList>("hosts");
    // A single empty Host stands for an empty list. Two empty ones are a list of two, because the
    // number of entries carries meaning then.
    QTest::newRow("one empty host is none") << QByteArray("<Host/>") << QStringList();
    QTest::newRow("two empty hosts stay")
        << QByteArray("<Host/><Host></Host>") << QStringList { QString(), QString() };
    // The hosts are collected in file order although another element stands between them.
    QTest::newRow("scattered") << QByteArray("<Host>a</Host><Mode>query</Mode><Host>b</Host>")
                               << QStringList { "a", "b" };
    QTest::newRow("none") << QByteArray("<Mode>query</Mode>") << QStringList();
}

void TestSession::hosts()
{
    QFETCH(QByteArray, settings);
    QFETCH(QStringList, hosts);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x.cvne"));
    QVERIFY(writeAll(path,
        "<Session><Module>xdmcp</Module><Uuid value=\"" + fixtureUuid.toString().toLatin1()
            + "\"/><Settings>" + settings + "</Settings></Session>"));
    RefPtr<Session> s = Session::create();
    QVERIFY(s->load(path));
    QCOMPARE(s->xdmcpSettings().hosts(), hosts);
    QVERIFY(s->save(path));
    // The count in the file follows the list: for the single empty Host the list is empty, so the
    // save has to remove that element and the count is 0.
    QCOMPARE(xmlValue(path, QStringLiteral("count(/Session/Settings/Host)")),
        QString::number(hosts.size()));
}

// Text made up of blanks, tabs and line feeds alone is dropped in known and unknown elements
// alike: the name reads as empty and Extra becomes an empty element. It comes first in the file
// because E sorts before HideOnStart.
void TestSession::whitespaceOnlyTextDropped()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("w.cvne"));
    QVERIFY(writeAll(path,
        "<Session><Module>rsh</Module><Name>   </Name><Extra> \n\t </Extra>"
        "<Uuid value=\""
            + fixtureUuid.toString().toLatin1() + "\"/></Session>"));
    RefPtr<Session> s = Session::create();
    QVERIFY(s->load(path));
    QCOMPARE(s->name(), QString());
    s->rshSettings();
    QVERIFY(s->save(path));
    QVERIFY(readAll(path).startsWith("<Session>\r\n   <Extra/>\r\n"));
}

void TestSession::missingUuidRewritten_data()
{
    // Three ways to lack an identity; they must all be treated the same.
    QTest::addColumn<QByteArray>("uuidElement");
    QTest::newRow("no element") << QByteArray();
    QTest::newRow("not a uuid") << QByteArray("<Uuid value=\"nonsense\"/>");
    QTest::newRow("no attribute") << QByteArray("<Uuid/>");
}

// A file without identity gets one and is written back at once, sorted.
void TestSession::missingUuidRewritten()
{
    QFETCH(QByteArray, uuidElement);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("n.cvne"));
    QVERIFY(writeAll(path,
        "<Session><Module>rsh</Module>" + uuidElement + "<Name>n</Name><Settings/></Session>"));
    RefPtr<Session> s = Session::create();
    // The load itself writes the file, there is no save() in this test. The outside tool finds the
    // new identity on disk, and the sorted start shows that the whole document went through the
    // writer.
    QVERIFY(s->load(path));
    QVERIFY(!s->uuid().isNull());
    QCOMPARE(s->uuid().version(), QUuid::Random);
    QCOMPARE(xmlValue(path, QStringLiteral("/Session/Uuid/@value")), s->uuid().toString());
    QVERIFY(readAll(path).startsWith("<Session>\r\n   <HideOnStart>"));

    // The second load finds a valid identity and takes it over. If the first had not written it
    // back, the two sessions would differ.
    RefPtr<Session> again = Session::create();
    QVERIFY(again->load(path));
    QCOMPARE(again->uuid(), s->uuid());
}

// Two Uuid elements, the last not a UUID: the rewrite keeps one, so the file settles.
void TestSession::duplicateUuidSettles()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("d.cvne"));
    // The last of a repeated element counts, so the valid first Uuid does not help and the load
    // rewrites the file. A rewrite that left "broken" at the end would be repeated at each load
    // with a new identity.
    QVERIFY(writeAll(path,
        "<Session><Module>rsh</Module><Uuid value=\"" + fixtureUuid.toString().toLatin1()
            + "\"/><Uuid value=\"broken\"/><Settings/></Session>"));
    RefPtr<Session> s = Session::create();
    QVERIFY(s->load(path));
    QCOMPARE(xmlValue(path, QStringLiteral("count(/Session/Uuid)")), QStringLiteral("1"));
    // Taken after the first load; the second load must leave these bytes alone.
    const QByteArray settled = readAll(path);

    RefPtr<Session> again = Session::create();
    QVERIFY(again->load(path));
    QCOMPARE(again->uuid(), s->uuid());
    QCOMPARE(readAll(path), settled);

    // Repeated Host elements are a list, not a fault: they stay.
    RefPtr<Session> x = Session::create();
    // A new session with a document of its own, saved over the same path.
    x->module() = QStringLiteral("xdmcp");
    XdmcpSessionSettings xs;
    xs.setHosts({ QStringLiteral("a"), QStringLiteral("b") });
    x->settings() = QVariant::fromValue(xs);
    QVERIFY(x->save(path));
    QCOMPARE(xmlValue(path, QStringLiteral("count(/Session/Settings/Host)")), QStringLiteral("2"));
}

void TestSession::repeatedElementsTakeTheEdit_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("port");

    // With a valid identity the load does not rewrite the file, so the repeated elements are still
    // there when the edit is saved.
    const QByteArray uuid = "<Uuid value=\"" + fixtureUuid.toString().toLatin1() + "\"/>";
    // The reader takes 2424, the last one. The edit to 2525 holds if no other Port is left behind
    // it.
    QTest::newRow("name and port twice, port changed")
        << "<Session><Module>telnet</Module><Name>one</Name><Name>two</Name>" + uuid
            + "<Settings><Port>2323</Port><Port>2424</Port></Settings></Session>"
        << 2525;
    // 23 is the default and is written by leaving the element out. Both Port elements have to go,
    // since a remaining 2424 would be read instead of the default.
    QTest::newRow("port twice, put back to its default")
        << "<Session><Module>telnet</Module><Name>one</Name>" + uuid
            + "<Settings><Port>23</Port><Port>2424</Port></Settings></Session>"
        << 23;
    // The repetition is one level up: the edit goes into one Settings element, and the other must
    // not override it.
    QTest::newRow("settings twice")
        << "<Session><Module>telnet</Module><Name>one</Name>" + uuid
            + "<Settings><Port>2323</Port></Settings><Settings><Port>2424</Port></Settings>"
              "</Session>"
        << 2525;
}

// The reader takes the last of a repeated element: a save must leave just the one it wrote,
// or the edit is lost at the next load (and the file changes at every save).
void TestSession::repeatedElementsTakeTheEdit()
{
    QFETCH(QByteArray, content);
    QFETCH(int, port);
    // The rows reuse this name; writeAll truncates, so nothing of the row before remains.
    const QString path = m_dir.filePath(QStringLiteral("repeated.cvne"));
    QVERIFY(writeAll(path, content));
    RefPtr<Session> s = Session::create();
    QVERIFY(s->load(path));
    s->name() = QStringLiteral("renamed");
    TelnetSessionSettings settings = s->telnetSettings();
    settings.setPort(quint16(port));
    s->settings() = QVariant::fromValue(settings);
    QVERIFY(s->save(path));
    const QByteArray saved = readAll(path);

    RefPtr<Session> again = Session::create();
    QVERIFY(again->load(path));
    QCOMPARE(again->name(), QStringLiteral("renamed"));
    QCOMPARE(int(again->telnetSettings().port()), port);
    // Saving the reloaded session gives the same bytes, so one save is enough to clear the
    // repetition.
    QVERIFY(again->save(path));
    QCOMPARE(readAll(path), saved);
}

void TestSession::failedLoadKeepsDocument_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("not well-formed") << QByteArray("<Session><Name>x</Session>");
    QTest::newRow("foreign root") << QByteArray("<Configuration><Name>x</Name></Configuration>");
    QTest::newRow("empty file") << QByteArray();
    // The length is given because the first byte is zero; taken as a C string the content would be
    // empty and repeat the row above.
    QTest::newRow("binary") << QByteArray("\x00\x01\x02\xff", 4);
}

// A failed load changes nothing: the next save still writes one Session root with the
// elements kept from the last good load.
void TestSession::failedLoadKeepsDocument()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    const QString bad = dir.filePath(QStringLiteral("bad.cvne"));
    const QString out = dir.filePath(QStringLiteral("out.cvne"));
    QVERIFY(writeAll(bad, content));
    RefPtr<Session> s = Session::create();
    // A good load first, so there is a state that the failing loads could damage.
    QVERIFY(s->load(fixtures + QStringLiteral("command.in.cvne")));
    QVERIFY(!s->load(bad));
    // A missing file must fail in the same way as an unreadable one.
    QVERIFY(!s->load(dir.filePath(QStringLiteral("missing.cvne"))));
    QCOMPARE(s->name(), QStringLiteral("Local xterm"));
    QCOMPARE(readAll(bad), content);
    QVERIFY(s->save(out));
    // The unknown elements live in the session's document, not in its fields. Equal bytes to the
    // round trip's result show that the document was not replaced or mixed with parts of the bad
    // file.
    QCOMPARE(readAll(out), readAll(fixtures + QStringLiteral("command.out.cvne")));
    QCOMPARE(xmlValue(out, QStringLiteral("count(/*)")), QStringLiteral("1"));
}

void TestSession::fileSizes_data()
{
    QTest::addColumn<int>("size");
    // 16384 is tested with one byte less, exactly and with one byte more, then its double and a
    // much larger size, so that the end of the file falls on and around that boundary.
    for (const int size : { 200, 16383, 16384, 16385, 32768, 100000 })
        QTest::newRow(qPrintable(QString::number(size))) << size;
}

// A file is read whole whatever its size, and however it falls into reads.
void TestSession::fileSizes()
{
    QFETCH(int, size);
    const QByteArray head = "<Session><Module>rsh</Module><Uuid value=\""
        + fixtureUuid.toString().toLatin1() + "\"/><Name>";
    const QByteArray tail = "</Name></Session>";
    // The name fills up what the markup leaves. Head and tail take 89 and 17 bytes, so a size of
    // 200 gives a name of 94 letters. Its last letter differs from the rest, which ties the
    // comparison to the true end of the text.
    QByteArray name(size - head.size() - tail.size(), 'n');
    name.back() = 'z';
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("s.cvne"));
    QVERIFY(writeAll(path, head + name + tail));
    QCOMPARE(QFileInfo(path).size(), qint64(size));
    RefPtr<Session> s = Session::create();
    QVERIFY(s->load(path));
    QCOMPARE(s->name(), QString::fromLatin1(name));
}

void TestSession::encodings_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("newName");
    // The encoding the file must have after the save, which is not always the one it was read in.
    // Empty means that the load has to fail.
    QTest::addColumn<QByteArray>("writtenEncoding");

    const QByteArray body = "<Session><Module>rsh</Module><Uuid value=\""
        + fixtureUuid.toString().toLatin1() + "\"/><Name>";
    const QByteArray tail = "</Name></Session>";
    const QString eAcute = QStringLiteral("caf\u00e9");
    const QString euro = QStringLiteral("\u20ac 5");
    const QString cyrillic = QStringLiteral("\u0416");

    QTest::newRow("utf-8 without declaration")
        << body + eAcute.toUtf8() + tail << eAcute << eAcute << QByteArray("UTF-8");
    QTest::newRow("utf-8 with bom") << "\xef\xbb\xbf" + body + eAcute.toUtf8() + tail << eAcute
                                    << eAcute << QByteArray("UTF-8");
    QTest::newRow("iso-8859-1") << "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + body
            + "caf\xe9" + tail << eAcute
                                << eAcute << QByteArray("ISO-8859-1");
    // Read as ISO-8859-1, then renamed to a Cyrillic letter this encoding lacks. The save must
    // switch to UTF-8 and not write a substitute character.
    QTest::newRow("iso-8859-1, name beyond latin-1")
        << "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + body + "caf\xe9" + tail << eAcute
        << cyrillic << QByteArray("UTF-8");
    // In windows-1252 the byte 0x80 is the euro sign, while ISO-8859-1 has a control character
    // there. The row fails if the two encodings are treated as one.
    QTest::newRow("windows-1252") << "<?xml version=\"1.0\" encoding=\"windows-1252\"?>" + body
            + "\x80 5"
            + tail << euro << euro << QByteArray("windows-1252");
    QTest::newRow("windows-1252, name beyond it")
        << "<?xml version=\"1.0\" encoding=\"windows-1252\"?>" + body + "\x80 5" + tail << euro
        << cyrillic << QByteArray("UTF-8");
    QTest::newRow("shift_jis") << "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>" + body
            + "\x93\xfa\x96\x7b" + tail
                               << QStringLiteral("\u65e5\u672c") << QStringLiteral("\u65e5\u672c")
                               << QByteArray("Shift_JIS");
    // The encoder adds no byte order mark by default, so the two bytes are put in front by hand.
    QStringEncoder utf16(QStringEncoder::Utf16LE);
    const QByteArray utf16Content = QByteArray("\xff\xfe")
        + QByteArray(utf16(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>")
            + QString::fromUtf8(body) + eAcute + QString::fromUtf8(tail)));
    QTest::newRow("utf-16 with bom") << utf16Content << eAcute << eAcute << QByteArray("UTF-16");
    QTest::newRow("unknown encoding name")
        << "<?xml version=\"1.0\" encoding=\"x-no-such-thing\"?>" + body + "plain" + tail
        << QStringLiteral("plain") << QStringLiteral("plain") << QByteArray();
}

// A file is written in its declared encoding only where that carries every character;
// otherwise the declaration says UTF-8 and the bytes are UTF-8. Outside judges agree.
void TestSession::encodings()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, name);
    QFETCH(QString, newName);
    QFETCH(QByteArray, writtenEncoding);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("e.cvne"));
    QVERIFY(writeAll(path, content));
    RefPtr<Session> s = Session::create();
    if (writtenEncoding.isEmpty()) {
        // Not readable here: the load fails cleanly and the file stays as it was.
        QVERIFY(!s->load(path));
        QCOMPARE(readAll(path), content);
        return;
    }
    QVERIFY(s->load(path));
    QCOMPARE(s->name(), name);
    // Several rows assign the name just read, others one that forces a change of encoding.
    s->name() = newName;
    // The documents have no Settings element, and the save of a known module needs typed settings.
    s->rshSettings();
    QVERIFY(s->save(path));
    QVERIFY(wellFormed(path));
    QCOMPARE(xmlValue(path, QStringLiteral("/Session/Name")), newName);

    const QByteArray written = readAll(path);
    // A UTF-8 byte order mark in the input is not carried over. The UTF-16 row has a different
    // mark and is not affected by this check.
    QVERIFY(!written.startsWith("\xef\xbb\xbf"));
    QStringDecoder decoder(writtenEncoding.constData());
    QVERIFY(decoder.isValid());
    const QString text = decoder.decode(written);
    // The written declaration uses single quotes around the encoding. A file without any
    // declaration passes as well, which is the case for plain UTF-8 input; the decoded name below
    // then shows that the bytes fit.
    QVERIFY2(
        text.contains(QStringLiteral("encoding='%1'").arg(QString::fromLatin1(writtenEncoding)))
            || !text.contains(QStringLiteral("<?xml")),
        qPrintable(text.left(60)));
    QVERIFY(text.contains(newName));

    RefPtr<Session> again = Session::create();
    QVERIFY(again->load(path));
    QCOMPARE(again->name(), newName);
}

// In a folder that cannot be written: a file without identity gets the same one at
// every load, and a save fails without touching the file or leaving anything behind.
void TestSession::readOnlyFolder()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ro.cvne"));
    const QByteArray content = "<Session><Module>rsh</Module><Name>ro</Name></Session>";
    QVERIFY(writeAll(path, content));
    QString why;
    // The mount comes after the file has been written, as nothing in the folder can be changed
    // from here on. The guard is declared after dir and so is destroyed before it.
    auto readOnly = TestSupport::ScopedMount::bindReadOnly(dir.path(), &why);
    if (!readOnly)
        QSKIP(qPrintable(why));

    RefPtr<Session> first = Session::create();
    // The new identity cannot be stored, and the load succeeds nevertheless.
    QVERIFY(first->load(path));
    RefPtr<Session> second = Session::create();
    QVERIFY(second->load(path));
    QVERIFY(!first->uuid().isNull());
    // The file holds no identity to take over, so two loads can agree just because the fallback is
    // repeatable; a random one would differ.
    QCOMPARE(second->uuid(), first->uuid());
    QCOMPARE(readAll(path), content);

    first->name() = QStringLiteral("changed");
    QVERIFY(!first->save(path));
    QCOMPARE(readAll(path), content);
    // Failed saves must not leave a temporary file, and two loads and a save have tried to write
    // here.
    QCOMPARE(folderEntries(dir.path()), QStringList { QStringLiteral("ro.cvne") });
}

void TestSession::xmlText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("holdable");

    QTest::newRow("plain") << QStringLiteral("xterm -ls") << true;
    // A parser turns a literal carriage return into a line feed, so this text survives the round
    // trip if the writer puts the character as a reference.
    QTest::newRow("tab, line feed, carriage return") << QStringLiteral("a\tb\nc\rd") << true;
    // The characters on both sides of the surrogate range, and the last one allowed before FFFE
    // and FFFF.
    QTest::newRow("last of the basic plane") << QStringLiteral("\ud7ff\ue000\ufffd") << true;
    // In a QString each of these is a pair of surrogates. A proper pair is allowed, in contrast to
    // the lone halves in the rows at the end.
    QTest::newRow("beyond the basic plane") << QStringLiteral("\U0001F600 \U0010FFFF") << true;
    QTest::newRow("escape sequence") << QStringLiteral("printf '\x1b[31m'") << false;
    QTest::newRow("nul") << QString(QChar(0)) << false;
    QTest::newRow("form feed") << QStringLiteral("a\fb") << false;
    QTest::newRow("delete is allowed") << QStringLiteral("\x7f") << true;
    QTest::newRow("fffe") << QString(QChar(0xfffe)) << false;
    QTest::newRow("ffff") << QString(QChar(0xffff)) << false;
    // Followed by an ordinary character, then at the very end of the text, where a check that
    // looks at the next unit has none to look at.
    QTest::newRow("lone high surrogate") << QString(QChar(0xd83d)) + QLatin1Char('x') << false;
    QTest::newRow("high surrogate at the end") << QStringLiteral("x") + QChar(0xd83d) << false;
    QTest::newRow("lone low surrogate") << QString(QChar(0xde00)) << false;
}

// A text that XML cannot hold is refused by the writer: the save fails, the old file
// stays as it was and nothing is left beside it. Everything else survives a round trip.
void TestSession::xmlText()
{
    QFETCH(QString, text);
    QFETCH(bool, holdable);
    QCOMPARE(isXmlText(text), holdable);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x.cvne"));
    RefPtr<Session> s = Session::create();
    s->module() = QStringLiteral("ssh");
    s->name() = QStringLiteral("x");
    SshSessionSettings settings = s->sshSettings();
    settings.setCommand(QStringLiteral("xterm"));
    s->settings() = QVariant::fromValue(settings);
    QVERIFY(s->save(path));
    // The state after a good save, with the command xterm. For a text that cannot be held, the
    // file must still be exactly this.
    const QByteArray before = readAll(path);

    settings.setCommand(text);
    s->settings() = QVariant::fromValue(settings);
    // The save is expected to succeed or fail exactly as isXmlText says, so the check and the
    // writer cannot drift apart.
    QCOMPARE(s->save(path), holdable);
    QCOMPARE(folderEntries(dir.path()), QStringList { QStringLiteral("x.cvne") });
    RefPtr<Session> back = Session::create();
    QVERIFY(back->load(path));
    if (holdable) {
        QVERIFY(wellFormed(path));
        QCOMPARE(back->sshSettings().command(), text);
    } else {
        QCOMPARE(readAll(path), before);
        QCOMPARE(back->sshSettings().command(), QStringLiteral("xterm"));
    }

    // Outside the typed settings too: the name is checked the same way.
    if (!holdable) {
        s->name() = text;
        // The settings are put back to defaults, so the name is the one thing left that can make
        // the save fail.
        s->settings() = QVariant::fromValue(SshSessionSettings());
        QVERIFY(!s->save(path));
        QCOMPARE(readAll(path), before);
    }
}

// Attributes are written in the order of their names, so that saving an unchanged file
// gives the same bytes every time (and in every process).
void TestSession::attributesInStableOrder()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.cvne"));
    QByteArray attributes;
    QByteArray sorted;
    // The 22 letters from a to z without l, m, n and o, out of order. With so many attributes a
    // hash order or the file's order would hardly pass for the sorted one by chance.
    const QByteArray names = "pzqyrxswtvuakbjcidhegf";
    // Each letter becomes an attribute with its capital as the value, for example p="P". The
    // pairing shows whether a value has stayed with its name when they are sorted.
    for (const char name : names)
        attributes += ' ' + QByteArray(1, name) + "=\"" + QByteArray(1, name).toUpper() + '"';
    QByteArray ordered = names;
    std::sort(ordered.begin(), ordered.end());
    for (const char name : std::as_const(ordered))
        sorted += ' ' + QByteArray(1, name) + "=\"" + QByteArray(1, name).toUpper() + '"';
    // Look-alikes for a sorter that works on text: a tag inside a comment, whose attributes must
    // stay unsorted, and a value with an escaped quote and a closing bracket, which do not end the
    // tag.
    QVERIFY(writeAll(path,
        "<Session><!-- <Extra z=\"1\" a=\"2\"> --><Extra" + attributes
            + "/><Other b=\"&quot;>\" a=\"x\">t</Other><Module>rsh</Module><Uuid value=\""
            + fixtureUuid.toString().toLatin1() + "\"/></Session>"));
    RefPtr<Session> s = Session::create();
    QVERIFY(s->load(path));
    s->rshSettings();
    QVERIFY(s->save(path));
    const QByteArray first = readAll(path);
    QVERIFY2(first.contains("<Extra" + sorted + "/>"), first.constData());
    // a now stands before b, and the quote inside the value is still escaped.
    QVERIFY2(first.contains("<Other a=\"x\" b=\"&quot;"), first.constData());
    QVERIFY(first.contains("<!-- <Extra z=\"1\" a=\"2\"> -->"));
    QVERIFY(wellFormed(path));
    // Each round loads what the one before has saved, so a drift that builds up slowly would be
    // seen too.
    for (int round = 0; round < 3; ++round) {
        RefPtr<Session> again = Session::create();
        QVERIFY(again->load(path));
        again->rshSettings();
        QVERIFY(again->save(path));
        QCOMPARE(readAll(path), first);
    }
}

void TestSession::setChildElementOrder()
{
    QDomDocument doc;
    QDomElement parent = doc.createElement(QStringLiteral("Settings"));
    doc.appendChild(parent);
    // Appends in the given order without sorting, so two Host elements stand side by side before
    // the single elements are set.
    appendChildElements(
        parent, QStringLiteral("Host"), { QStringLiteral("a"), QStringLiteral("b") });
    setChildElement(
        createTextElement(doc, QStringLiteral("Mode"), QStringLiteral("query")), parent);
    setChildElement(createTextElement(doc, QStringLiteral("zeta"), QString()), parent);
    setChildElement(createTextElement(doc, QStringLiteral("Zeta"), QString()), parent);
    // The new elements are placed by name against what is there, with capitals before small
    // letters: Zeta precedes zeta. They all land after the first Host and before the second, which
    // has stayed at the end.
    QStringList order;
    for (QDomElement e = parent.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        order.append(e.tagName() + QLatin1Char('=') + e.text());
    QCOMPARE(order, (QStringList { "Host=a", "Mode=query", "Zeta=", "zeta=", "Host=b" }));

    // Replacing keeps one element per tag in the first one's place.
    setChildElement(
        createTextElement(doc, QStringLiteral("Mode"), QStringLiteral("indirect")), parent);
    QCOMPARE(childElementTexts(parent, QStringLiteral("Mode")), QStringList { "indirect" });
    // A null element is passed as well and must be tolerated; the checks after it rely on the
    // parent still being usable.
    setChildElement(QDomElement(), parent);
    removeChildElements(parent, QStringLiteral("Host"));
    QCOMPARE(childElementTexts(parent, QStringLiteral("Host")), QStringList());

    // Writing keeps both pairs, and reading drops the one with the empty response, so two elements
    // come back as one pair. An element without pairs gives an empty list.
    QDomElement pairs = writeTokenResponsePairs(doc, { { "t", "" }, { "u", "v" } });
    QCOMPARE(pairs.elementsByTagName(QStringLiteral("TokenResponsePair")).size(), 2);
    QCOMPARE(readTokenResponsePairs(pairs), (TokenResponsePairs { { "u", "v" } }));
    QCOMPARE(readTokenResponsePairs(parent), TokenResponsePairs());
}

// Nodes that are not elements survive the reorder; a missing folder is made on save.
void TestSession::commentsAndNewFolders()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("c.cvne"));
    QVERIFY(writeAll(path,
        "<Session><!-- keep me --><Module>rsh</Module><Uuid value=\""
            + fixtureUuid.toString().toLatin1()
            + "\"/><Settings><!-- and me --></Settings></Session>"));
    RefPtr<Session> s = Session::create();
    QVERIFY(s->load(path));
    const QString nested = dir.filePath(QStringLiteral("a/b/c.cvne"));
    // Neither a nor a/b exists yet, so the save has to make both. The comments lie at two levels,
    // beside sorted children and alone inside Settings, and must survive in both places.
    QVERIFY(s->save(nested));
    const QByteArray content = readAll(nested);
    QVERIFY(content.contains("<!-- keep me -->"));
    QVERIFY(content.contains("<!-- and me -->"));
    QVERIFY(wellFormed(nested));
}

// Sessions are tested without any window, so a core application is enough.
QTEST_GUILESS_MAIN(TestSession)
#include "tst_session.moc"
