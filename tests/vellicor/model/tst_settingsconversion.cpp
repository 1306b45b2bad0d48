/*
 * Checks what is left of a session's settings when they are turned into those of another type. The
 * turn takes place in Session's typed getters, which put the converted value in place of the
 * stored one, so the order of getter calls on one Session matters. The large test walks the
 * target's field table and expects a carried, fixed or default value for each field; a field that
 * a row leaves out is thereby tested to be reset. Smaller tests cover XDMCP sources without hosts
 * and several getter calls in a row.
 */
#include "settingstesthelpers.h"

#include <QTest>

using namespace SettingsTest;

namespace
{

// A source value with every field away from its default, so that each carried field
// shows. The ports are chosen to show the 16-bit narrowing of the telnet port.
std::shared_ptr<SessionSettings> richValue(const Type &t)
{
    // Two objects are needed: value is changed field by field while defaults stays untouched, so
    // that a flag can be set to the opposite of its default, be that true or false.
    const auto value = t.create();
    const auto defaults = t.create();
    for (const SettingsField &f : t.table().fields) {
        // Text fields hold their own full name, such as "telnet.Host". A value that lands in the
        // wrong field therefore shows, and the rows to xdmcp can spell out the host they expect.
        const QString tag = t.module + QLatin1Char('.') + f.element;
        switch (f.kind) {
        case SettingsFieldKind::Text:
            f.setValue(*value, tag);
            break;
        case SettingsFieldKind::Flag:
            f.setValue(*value, !f.value(*defaults).toBool());
            break;
        case SettingsFieldKind::Int:
            // Both ports are above 16 bits. 65536 + 2323 = 67859 leaves 2323 in a telnet port, and
            // 70000 leaves 70000 - 65536 = 4464; between ssh and tessel they must arrive whole.
            if (tag == QLatin1String("ssh.Port"))
                f.setValue(*value, 65536 + 2323);
            else if (tag == QLatin1String("tessel.Port"))
                f.setValue(*value, 70000);
            else
                f.setValue(*value, 45);
            break;
        case SettingsFieldKind::Port16:
            // Fits in 16 bits, so it must reach the wider Int ports of ssh and tessel unchanged.
            f.setValue(*value, 2424);
            break;
        case SettingsFieldKind::XdmcpMode:
            f.setValue(*value, 2);
            break;
        case SettingsFieldKind::ConnectionType:
            f.setValue(*value, 0);
            break;
        case SettingsFieldKind::Uuid:
            f.setValue(*value, QVariant::fromValue(QUuid::createUuid()));
            break;
        case SettingsFieldKind::Pairs:
            f.setValue(*value, QVariant::fromValue(TokenResponsePairs { { "tok", "resp" } }));
            break;
        case SettingsFieldKind::Hosts:
            // Two hosts, so that taking the first one can be told from taking the last or joining
            // them.
            f.setValue(*value, QStringList { "alpha", "beta" });
            break;
        }
    }
    return value;
}

// Sets of field names that several rows share. B is A without the password and its shared flag, C
// is A without the command; rows add further names with +. A name that the target's table lacks
// would go unnoticed, since only the table's fields are looked up.
const QStringList A { "Command", "Host", "Login", "Password", "PasswordIsShared", "ShowStatus" };
const QStringList B { "Command", "Host", "Login", "ShowStatus" };
const QStringList C { "Host", "Login", "Password", "PasswordIsShared", "ShowStatus" };
const QStringList Tokens { "LoginTokens", "PasswordTokens", "PromptTokens", "TokenResponsePairs" };
const QStringList ShowStatus { "ShowStatus" };

} // namespace

// Qt Test pairs a slot with the _data slot of the same name and runs it once for each row that one
// adds.
class TestSettingsConversion : public QObject
{
    Q_OBJECT

private slots:
    void matrix_data();
    void matrix();
    void xdmcpWithoutHosts_data();
    void xdmcpWithoutHosts();
    void hostKeptWhenNoXdmcpHost();
    void sessionGetters();
};

// Carried: fields that take the source's value; extra: fields with a fixed value;
// every other field of the target must hold its default.
void TestSettingsConversion::matrix_data()
{
    // QFETCH finds the columns by these names and requires the same types, so both places must
    // change together.
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QStringList>("carried");
    QTest::addColumn<QVariantMap>("extra");

    const QVariantMap none;
    // Hosts is { "alpha", "beta" } in the source, and a target with a single Host gets "alpha".
    const QVariantMap firstHost { { "Host", "alpha" } };
    const QVariantMap query { { "Mode", 1 } };
    const QStringList nothing;
    auto row = [](const char *from, const char *to, const QStringList &carried,
                   const QVariantMap &extra) {
        QTest::addRow("%s to %s", from, to)
            << QString::fromLatin1(from) << QString::fromLatin1(to) << carried << extra;
    };

    // A command session takes over nothing but ShowStatus, and from xdmcp not even that.
    for (const char *from : { "rexec", "rlogin", "rsh", "ssh", "telnet", "tessel" })
        row(from, "command", ShowStatus, none);
    row("xdmcp", "command", nothing, none);

    row("command", "rexec", ShowStatus, none);
    row("rlogin", "rexec", A, none);
    // SendXAuth and ShutdownSocket pass between rsh and rexec in both directions, while ssh shares
    // only SendXAuth with them. The password is absent here, so it must be at its default in the
    // target.
    row("rsh", "rexec", B + QStringList { "SendXAuth", "ShutdownSocket" }, none);
    row("ssh", "rexec", A + QStringList { "SendXAuth" }, none);
    row("telnet", "rexec", A, none);
    row("xdmcp", "rexec", nothing, firstHost);
    row("tessel", "rexec", C, none);

    row("command", "rlogin", ShowStatus, none);
    row("rexec", "rlogin", A, none);
    row("rsh", "rlogin", B, none);
    row("ssh", "rlogin", A, none);
    // The token fields pass only between telnet and rlogin; the row for the way back is among
    // those to telnet.
    row("telnet", "rlogin", A + Tokens, none);
    row("xdmcp", "rlogin", nothing, firstHost);
    row("tessel", "rlogin", C, none);

    row("command", "rsh", ShowStatus, none);
    row("rexec", "rsh", B + QStringList { "SendXAuth", "ShutdownSocket" }, none);
    row("rlogin", "rsh", B, none);
    row("ssh", "rsh", B + QStringList { "SendXAuth" }, none);
    row("telnet", "rsh", B, none);
    row("xdmcp", "rsh", nothing, firstHost);
    row("tessel", "rsh", QStringList { "Host", "Login", "ShowStatus" }, none);

    row("command", "ssh", ShowStatus, none);
    row("rexec", "ssh", A + QStringList { "SendXAuth" }, none);
    row("rlogin", "ssh", A, none);
    row("rsh", "ssh", B + QStringList { "SendXAuth" }, none);
    row("telnet", "ssh", A + QStringList { "Port" }, none);
    row("xdmcp", "ssh", nothing, firstHost);
    // Command is a fixed value here, because C leaves it out and the text comes from a field of
    // another name: "tessel.RSI" has the form that richValue() gives to text fields. The way back,
    // ssh to tessel, carries no command.
    row("tessel", "ssh",
        C + QStringList { "Port", "AuthKeyFilename", "DelegateGSSCredentials", "FIPSMode" },
        QVariantMap { { "Command", "tessel.RSI" }, { "DisableX11Forwarding", true } });

    row("command", "telnet", ShowStatus, none);
    row("rexec", "telnet", A, none);
    row("rlogin", "telnet", A + Tokens, none);
    row("rsh", "telnet", B, none);
    // Here the port is narrowed: 67859 in ssh must become 2323 in telnet. From tessel, 70000 must
    // become 4464.
    row("ssh", "telnet", A + QStringList { "Port" }, none);
    row("xdmcp", "telnet", nothing, firstHost);
    row("tessel", "telnet", C + QStringList { "Port" }, none);

    row("command", "xdmcp", nothing, none);
    for (const char *from : { "rexec", "rlogin", "rsh", "ssh", "telnet", "tessel" }) {
        // The single host becomes a list of one, for example { "ssh.Host" }. It stands in extra
        // because the carried branch would compare a plain string with a list. The mode must be 1,
        // and ShowStatus is not taken over.
        row(from, "xdmcp", nothing,
            QVariantMap {
                { "Host", QStringList { QString::fromLatin1(from) + ".Host" } }, { "Mode", 1 } });
    }

    row("command", "tessel", ShowStatus, none);
    row("rexec", "tessel", C, none);
    row("rlogin", "tessel", C, none);
    row("rsh", "tessel", QStringList { "Host", "Login", "ShowStatus" }, none);
    row("ssh", "tessel",
        C + QStringList { "Port", "AuthKeyFilename", "DelegateGSSCredentials", "FIPSMode" }, none);
    row("telnet", "tessel", C + QStringList { "Port" }, none);
    row("xdmcp", "tessel", nothing, firstHost);
}

void TestSettingsConversion::matrix()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QStringList, carried);
    QFETCH(QVariantMap, extra);

    const Type &source = type(from);
    const Type &target = type(to);
    const auto value = richValue(source);
    const auto defaults = target.create();

    // Conversions run where the program runs them: in the Session's typed getter.
    RefPtr<Session> session = Session::create();
    // settings() gives a reference, so the source is stored directly and the getter below finds a
    // foreign type that it has to convert.
    session->settings() = source.toVariant(*value);
    const auto converted = target.get(*session);
    QVERIFY(!converted->isNull());
    // The getter must also have stored its result in the session, not just returned it.
    QCOMPARE(session->settings(), target.toVariant(*converted));

    for (const SettingsField &f : target.table().fields) {
        const QVariant actual = f.value(*converted);
        QVariant expected;
        // Fixed values go first, so an element named in both lists is checked against extra.
        if (extra.contains(f.element)) {
            expected = extra.value(f.element);
        } else if (carried.contains(f.element)) {
            // The source's value is brought to the target's width before the comparison: for ssh
            // to telnet, 67859 & 0xffff = 2323. In the other direction the 16-bit 2424 becomes an
            // int.
            expected = field(*value, source, f.element);
            if (f.kind == SettingsFieldKind::Port16)
                expected = QVariant::fromValue(quint16(expected.toLongLong() & 0xffff));
            else if (f.kind == SettingsFieldKind::Int)
                expected = expected.toInt();
        } else {
            expected = f.value(*defaults);
        }
        // A plain comparison would not say which field of the table failed, so the message names
        // it.
        QVERIFY2(actual == expected,
            qPrintable(QStringLiteral("%1: %2 instead of %3")
                           .arg(f.element, actual.toString(), expected.toString())));
    }
}

void TestSettingsConversion::xdmcpWithoutHosts_data()
{
    QTest::addColumn<QString>("to");
    for (const char *to : { "rexec", "rlogin", "rsh", "ssh", "telnet", "tessel" })
        QTest::newRow(to) << QString::fromLatin1(to);
}

void TestSettingsConversion::xdmcpWithoutHosts()
{
    QFETCH(QString, to);
    RefPtr<Session> session = Session::create();
    session->settings() = QVariant::fromValue(XdmcpSessionSettings());
    const Type &target = type(to);
    const auto converted = target.get(*session);
    // With no first host to take, the result must be an empty host.
    QCOMPARE(field(*converted, target, "Host"), QVariant(QString()));
}

void TestSettingsConversion::hostKeptWhenNoXdmcpHost()
{
    // Converts into an object that already holds values. Login is reset although the source has no
    // such field, but Host stays, as an empty host list offers nothing to replace it. A source
    // with a host then does overwrite it.
    RexecSessionSettings rexec;
    rexec.setHost(QStringLiteral("kept"));
    rexec.setLogin(QStringLiteral("gone"));
    rexec.convertFrom(XdmcpSessionSettings());
    QCOMPARE(rexec.host(), QStringLiteral("kept"));
    QCOMPARE(rexec.login(), QString());

    XdmcpSessionSettings one;
    one.setHosts({ QStringLiteral("alpha") });
    rexec.convertFrom(one);
    QCOMPARE(rexec.host(), QStringLiteral("alpha"));
}

// Converting for good: the next getter of the same type finds its own class, and a
// round trip through a type without a field loses that field.
void TestSettingsConversion::sessionGetters()
{
    RefPtr<Session> session = Session::create();
    // A new session stores no settings at all. The first getter call creates the defaults and
    // stores them, and leaves the module name empty.
    QVERIFY(!session->settings().isValid());
    const SshSessionSettings fresh = session->sshSettings();
    QCOMPARE(fresh.port(), 22);
    QCOMPARE(fresh.pingInterval(), 30);
    QVERIFY(session->settings().canConvert<SshSessionSettings>());
    QCOMPARE(session->module(), QString());

    SshSessionSettings ssh = fresh;
    // The ping interval has no counterpart in rexec, the host has one. After the detour the host
    // must still be "h", while the interval is back at 30.
    ssh.setPingInterval(5);
    ssh.setHost(QStringLiteral("h"));
    session->settings() = QVariant::fromValue(ssh);
    // Asked twice, because the first call could itself have changed what is stored.
    QVERIFY(session->sshSettings() == ssh);
    QVERIFY(session->sshSettings() == ssh);

    QCOMPARE(session->rexecSettings().host(), QStringLiteral("h"));
    QVERIFY(session->settings().metaType() == QMetaType::fromType<RexecSessionSettings>());
    const SshSessionSettings back = session->sshSettings();
    QCOMPARE(back.host(), QStringLiteral("h"));
    QCOMPARE(back.pingInterval(), 30);

    TelnetSessionSettings telnet;
    telnet.setPort(quint16(2323));
    session->settings() = QVariant::fromValue(telnet);
    // Called only for its effect on the session: the telnet settings are replaced by rexec ones,
    // which have no port, so 2323 is lost and the default 23 comes back.
    session->rexecSettings();
    QCOMPARE(session->telnetSettings().port(), quint16(23));
}

// No widgets are involved, so the test runs without a display. The moc file is included because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestSettingsConversion)
#include "tst_settingsconversion.moc"
