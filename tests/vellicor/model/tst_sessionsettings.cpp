/*
 * Checks the session settings types through a table of field descriptors rather than through each
 * class's own accessors. Most tests take a module name from a data row, look up its descriptor
 * with type(), create a fresh settings object and then read or write fields through the table, so
 * one test body serves every module. Data functions supply the rows and the matching test fetches
 * them by column name, so column names and types must agree in both. Each test builds its own
 * objects, and no state passes from one test to the next. The null flag, text parsing helpers and
 * meta type names are checked directly.
 */
#include "settingstesthelpers.h"

#include <QTest>

using namespace SettingsTest;
using ValueText::parseBool;

// Qt Test runs the private slots in declaration order. A slot named after another with _data added
// is not a test itself: it fills the rows, and its partner then runs once per row. nullFlag and
// metaTypeNames have no such partner and run once.
class TestSessionSettings : public QObject
{
    Q_OBJECT

private slots:
    void defaults_data();
    void defaults();
    void fieldLists_data();
    void fieldLists();
    void nullFlag();
    void copiesKeepEveryField_data();
    void copiesKeepEveryField();
    void textSetters_data();
    void textSetters();
    void parseBoolAndToString_data();
    void parseBoolAndToString();
    void metaTypeNames();
};

void TestSessionSettings::defaults_data()
{
    QTest::addColumn<QString>("module");
    QTest::addColumn<QString>("fieldName");
    QTest::addColumn<QVariant>("expected");

    // The missing first letter is part of the expected value: "ogin:" occurs in both "Login:" and
    // "login:". The second form of each word has a blank before the colon.
    const QString login = QStringLiteral("ogin:|ogin :|sername:|sername :");
    const QString password = QStringLiteral("assword:|assword :");
    const QString prompt = QStringLiteral("$|%|>|#|}");
    // Taking a QVariant lets bool, int, QString and QStringList values convert implicitly at the
    // call. The row name joins both parts, so a failure is reported as, for example, "ssh.Port".
    auto row = [](const char *module, const char *name, const QVariant &value) {
        QTest::addRow("%s.%s", module, name)
            << QString::fromLatin1(module) << QString::fromLatin1(name) << value;
    };
    row("command", "ShowStatus", false);
    row("command", "Target", QString());
    row("rexec", "ShutdownSocket", true);
    row("rexec", "PasswordIsShared", false);
    row("rlogin", "LoginTokens", login);
    row("rlogin", "PasswordTokens", password);
    row("rlogin", "PromptTokens", prompt);
    row("rlogin", "TokenResponsePairs", QVariant::fromValue(TokenResponsePairs()));
    row("rsh", "ShutdownSocket", true);
    row("ssh", "Port", 22);
    row("ssh", "PingInterval", 30);
    row("ssh", "DelegateGSSCredentials", true);
    row("ssh", "DisableAgentForwarding", true);
    row("ssh", "DisableX11Forwarding", false);
    // A bare quint16 would be promoted to int by QVariant's constructors; fromValue keeps the
    // 16-bit type. The ssh and tessel ports are expected as plain int.
    row("telnet", "Port", QVariant::fromValue(quint16(23)));
    row("telnet", "LoginTokens", login);
    row("xdmcp", "Host", QStringList());
    row("xdmcp", "Mode", 0);
    row("xdmcp", "Monitor", -1);
    row("tessel", "ConnectionType", 2);
    row("tessel", "Port", 22);
    row("tessel", "HostOnly", true);
    row("tessel", "Tunnel", true);
    row("tessel", "DelegateGSSCredentials", true);
    row("tessel", "HostSession", QVariant::fromValue(QUuid()));
    row("tessel", "RSI", QString());
}

void TestSessionSettings::defaults()
{
    QFETCH(QString, module);
    QFETCH(QString, fieldName);
    QFETCH(QVariant, expected);
    const Type &t = type(module);
    const auto value = t.create();
    // Must be asked of the created object itself, since nullFlag shows that a copy of a null
    // object is no longer null.
    QVERIFY(value->isNull());
    const QVariant actual = field(*value, t, fieldName);
    // An invalid variant stops the test here with the field name, before the comparison could
    // report only a mismatch of values.
    QVERIFY2(actual.isValid(), qPrintable(fieldName));
    QCOMPARE(actual, expected);
}

// The writer visits these fields; together they are all 71 elements a file can hold.
void TestSessionSettings::fieldLists_data()
{
    QTest::addColumn<QString>("module");
    QTest::addColumn<QStringList>("fields");

    QTest::newRow("command") << "command" << QStringList { "ShowStatus", "StartIn", "Target" };
    QTest::newRow("rexec") << "rexec"
                           << QStringList { "Command", "Host", "Login", "Password",
                                  "PasswordIsShared", "SendXAuth", "ShowStatus", "ShutdownSocket" };
    QTest::newRow("rlogin") << "rlogin"
                            << QStringList { "Command", "Host", "Login", "LoginTokens", "Password",
                                   "PasswordIsShared", "PasswordTokens", "PromptTokens",
                                   "ShowStatus", "TokenResponsePairs" };
    QTest::newRow("rsh") << "rsh"
                         << QStringList { "Command", "Host", "Login", "SendXAuth", "ShowStatus",
                                "ShutdownSocket" };
    // The lists are compared in order, so they follow the table and not the alphabet: here
    // DisableX11Forwarding comes before DisableAgentForwarding, and FIPSMode is last.
    QTest::newRow("ssh") << "ssh"
                         << QStringList { "AuthKeyFilename", "Command", "DelegateGSSCredentials",
                                "DisableX11Forwarding", "DisableAgentForwarding", "Host", "Login",
                                "Password", "PasswordIsShared", "Port", "SendXAuth",
                                "UseCompression", "ShowStatus", "ForceProtocol1", "PingInterval",
                                "FIPSMode" };
    QTest::newRow("telnet") << "telnet"
                            << QStringList { "Command", "Host", "Port", "Login", "LoginTokens",
                                   "Password", "PasswordIsShared", "PasswordTokens", "PromptTokens",
                                   "ShowStatus", "TokenResponsePairs" };
    QTest::newRow("xdmcp") << "xdmcp" << QStringList { "Host", "Mode", "Monitor" };
    QTest::newRow("tessel") << "tessel"
                            << QStringList { "AuthKeyFilename", "ConnectionType",
                                   "DelegateGSSCredentials", "FIPSMode", "Host", "HostOnly",
                                   "HostSession", "Login", "Password", "PasswordIsShared", "Port",
                                   "RSI", "Tunnel", "ShowStatus" };
}

void TestSessionSettings::fieldLists()
{
    QFETCH(QString, module);
    QFETCH(QStringList, fields);
    const SettingsFieldTable &table = type(module).table();
    // Confirms that the lookup returned the table for the requested module before its fields are
    // compared.
    QCOMPARE(table.module, module);
    QStringList names;
    for (const SettingsField &f : table.fields)
        names.append(f.element);
    // List equality covers order and length, so adding, removing, renaming or moving a table field
    // requires the same change in the rows above.
    QCOMPARE(names, fields);
}

// An object is null only until something is stored in it. Copying or assigning from a null object
// also clears the flag in the target, even though no field was set.
void TestSessionSettings::nullFlag()
{
    SshSessionSettings fresh;
    QVERIFY(fresh.isNull());
    SshSessionSettings copy(fresh);
    QVERIFY(!copy.isNull());
    SshSessionSettings assigned;
    assigned = fresh;
    QVERIFY(!assigned.isNull());

    SshSessionSettings set;
    set.setHost(QStringLiteral("h"));
    QVERIFY(!set.isNull());
    TelnetSessionSettings text;
    // This is the text overload of the setter; it has to clear the flag just as the typed one
    // does.
    text.setPort(QStringLiteral("2323"));
    QVERIFY(!text.isNull());

    // Settings reached through a new session are already non-null, unlike a directly constructed
    // object.
    RefPtr<Session> session = Session::create();
    QVERIFY(!session->sshSettings().isNull());
}

void TestSessionSettings::copiesKeepEveryField_data()
{
    QTest::addColumn<QString>("module");
    for (const Type &t : types())
        QTest::newRow(qPrintable(t.module)) << t.module;
}

// Every field set away from its default survives a copy, an assignment and a trip
// through a Session's variant (the shared-password flag above all).
void TestSessionSettings::copiesKeepEveryField()
{
    QFETCH(QString, module);
    const Type &t = type(module);
    const auto value = t.create();
    // A second, untouched object gives the default to negate for flags and the baseline that each
    // changed field must differ from.
    const auto defaults = t.create();
    for (const SettingsField &f : t.table().fields) {
        switch (f.kind) {
        case SettingsFieldKind::Text:
            // Building the text from the element name gives each field its own value, such as
            // "Host-x" and "Login-x", so two text fields swapped during a copy would also be
            // noticed.
            f.setValue(*value, f.element + QStringLiteral("-x"));
            break;
        case SettingsFieldKind::Flag:
            f.setValue(*value, !f.value(*defaults).toBool());
            break;
        case SettingsFieldKind::Uuid:
            f.setValue(*value, QVariant::fromValue(QUuid::createUuid()));
            break;
        case SettingsFieldKind::Pairs:
            f.setValue(*value, QVariant::fromValue(TokenResponsePairs { { "t", "r" } }));
            break;
        case SettingsFieldKind::Hosts:
            f.setValue(*value, QStringList { "a", "b" });
            break;
        default:
            // Numeric fields land here. The value 1 differs from the numeric defaults listed in
            // defaults_data: 22, 23, 30, 0, -1 and 2.
            f.setValue(*value, 1);
            break;
        }
        // Guards the test itself: a field still at its default would compare equal later even if
        // the copy had dropped it. A new field whose default is 1 would stop here.
        QVERIFY2(!f.equals(*value, *defaults), qPrintable(f.element));
    }

    RefPtr<Session> session = Session::create();
    // settings() yields something assignable, so this replaces the session's variant with the
    // filled object; get() then reads it back out as the module's type.
    session->settings() = t.toVariant(*value);
    const auto back = t.get(*session);
    for (const SettingsField &f : t.table().fields)
        QVERIFY2(f.equals(*back, *value), qPrintable(f.element));
    // Compares the objects as wholes after the field checks, which relies on the equality QVariant
    // finds for the wrapped type.
    QCOMPARE(t.toVariant(*back), t.toVariant(*value));
}

void TestSessionSettings::textSetters_data()
{
    QTest::addColumn<QString>("module");
    QTest::addColumn<QString>("fieldName");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVariant>("expected");

    auto row = [](const char *name, const char *module, const char *field, const QString &text,
                   const QVariant &expected) {
        QTest::newRow(name) << QString::fromLatin1(module) << QString::fromLatin1(field) << text
                            << expected;
    };
    row("flag TRUE", "rexec", "SendXAuth", "TRUE", true);
    row("flag True", "rexec", "SendXAuth", "True", true);
    // ShutdownSocket defaults to true, so a false result shows that the text was applied and not
    // ignored. Only "true" in any letter case counts as true, with no trimming of blanks.
    row("flag yes", "rexec", "ShutdownSocket", "yes", false);
    row("flag 1", "rexec", "ShutdownSocket", "1", false);
    row("flag leading blank", "rexec", "ShutdownSocket", " true", false);
    row("ssh port abc", "ssh", "Port", "abc", 0);
    row("ssh port negative", "ssh", "Port", "-5", -5);
    // 2147483648 is one more than the largest 32-bit signed int, so the conversion fails and gives
    // 0, as "abc" does. A negative number that fits, such as -5, is kept.
    row("ssh port beyond 32 bits", "ssh", "Port", "2147483648", 0);
    row("ssh ping", "ssh", "PingInterval", "45", 45);
    row("telnet port", "telnet", "Port", "2323", QVariant::fromValue(quint16(2323)));
    row("telnet port above 65535", "telnet", "Port", "65536", QVariant::fromValue(quint16(0)));
    // This row separates rejection from wrapping: -1 cut to 16 bits would be 65535, whereas 65536
    // would come out as 0 either way.
    row("telnet port negative", "telnet", "Port", "-1", QVariant::fromValue(quint16(0)));
    row("telnet port max", "telnet", "Port", "65535", QVariant::fromValue(quint16(65535)));
    row("xdmcp mode Query", "xdmcp", "Mode", "Query", 0);
    // Mode names are case-sensitive: "query" gives 1, but "Query" gives 0, the same as
    // "broadcast".
    row("xdmcp mode query", "xdmcp", "Mode", "query", 1);
    row("xdmcp mode indirect", "xdmcp", "Mode", "indirect", 2);
    row("xdmcp mode broadcast", "xdmcp", "Mode", "broadcast", 0);
    row("xdmcp monitor", "xdmcp", "Monitor", "-1", -1);
    row("connection type lan", "tessel", "ConnectionType", "lan", 4);
    row("connection type LAN", "tessel", "ConnectionType", "LAN", 4);
    // A word outside the other rows gives 4, the same as "lan", and not the default of 2.
    row("connection type fast", "tessel", "ConnectionType", "fast", 4);
    row("connection type DSL", "tessel", "ConnectionType", "DSL", 2);
    row("connection type Modem", "tessel", "ConnectionType", "Modem", 0);
    row("connection type T1", "tessel", "ConnectionType", "T1", 3);
    const QUuid uuid = QUuid::fromString(QStringLiteral("{0f0e0d0c-0b0a-4908-8706-050403020100}"));
    row("host session", "tessel", "HostSession", uuid.toString(), QVariant::fromValue(uuid));
    // Text that is not a UUID gives the null QUuid and raises no error.
    row("host session bad", "tessel", "HostSession", "nonsense", QVariant::fromValue(QUuid()));
    row("text kept as is", "rlogin", "PromptTokens", " a|b ", QStringLiteral(" a|b "));
}

void TestSessionSettings::textSetters()
{
    QFETCH(QString, module);
    QFETCH(QString, fieldName);
    QFETCH(QString, text);
    QFETCH(QVariant, expected);
    const Type &t = type(module);
    const auto value = t.create();
    const SettingsField *f = t.table().find(fieldName);
    // QVERIFY leaves the function on failure, so an unknown field name or a field without a text
    // setter never reaches the call below.
    QVERIFY(f && f->setText);
    f->setText(*value, text);
    QCOMPARE(f->value(*value), expected);
    // Setting from text clears the null flag even when the text could not be parsed and the stored
    // value is a fallback, as with "abc" for a port.
    QVERIFY(!value->isNull());
}

void TestSessionSettings::parseBoolAndToString_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("expected");
    QTest::newRow("true") << "true" << true;
    QTest::newRow("TRUE") << "TRUE" << true;
    QTest::newRow("tRuE") << "tRuE" << true;
    QTest::newRow("false") << "false" << false;
    QTest::newRow("yes") << "yes" << false;
    QTest::newRow("1") << "1" << false;
    QTest::newRow("trailing blank") << "true " << false;
    QTest::newRow("empty") << "" << false;
}

void TestSessionSettings::parseBoolAndToString()
{
    QFETCH(QString, text);
    QFETCH(bool, expected);
    QCOMPARE(parseBool(text), expected);
    // Round trip: the expected bool is written as text and parsed back, so the output of toString
    // must be a form parseBool accepts.
    QCOMPARE(parseBool(ValueText::toString(expected)), expected);
    QCOMPARE(ValueText::toString(true), QStringLiteral("true"));
    QCOMPARE(ValueText::toString(false), QStringLiteral("false"));
    QCOMPARE(ValueText::toString(-42), QStringLiteral("-42"));
    // Strings pass through unchanged, including the blanks at both ends.
    QCOMPARE(ValueText::toString(QStringLiteral(" x ")), QStringLiteral(" x "));
}

void TestSessionSettings::metaTypeNames()
{
    // fromName finds only types already registered under that name, so the session is created
    // before the lookups start.
    RefPtr<Session> session = Session::create();
    for (const char *name : { "CommandSessionSettings", "RexecSessionSettings",
             "RLoginSessionSettings", "RshSessionSettings", "SshSessionSettings",
             "TelnetSessionSettings", "XdmcpSessionSettings", "TesselSessionSettings" }) {
        const QMetaType type = QMetaType::fromName(name);
        QVERIFY2(type.isValid(), name);
        // The name must come back exactly as asked for, with no namespace prefix and no alias
        // resolved to a different name.
        QCOMPARE(QByteArray(type.name()), QByteArray(name));
    }
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc include has to follow
// because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestSessionSettings)
#include "tst_sessionsettings.moc"
