/*
 * Carries settings from one connection type to another and turns some field values into words and
 * back. applyConversion walks the target's field table, looks up the same element in the source's
 * table and copies through QVariant where the kinds fit, then handles the pairs of types whose
 * fields don't line up. The two QMetaType functions repeat one list of classes, so a new class has
 * to be added to both.
 */
#include "sessionsettings.h"

#include "commandsessionsettings.h"
#include "rexecsessionsettings.h"
#include "rloginsessionsettings.h"
#include "rshsessionsettings.h"
#include "sshsessionsettings.h"
#include "telnetsessionsettings.h"
#include "tesselsessionsettings.h"
#include "xdmcpsessionsettings.h"

// Compares exactly and returns a pointer into fields, which stays usable while the table lives and
// its list is unchanged.
const SettingsField *SettingsFieldTable::find(QStringView element) const
{
    for (const SettingsField &field : fields) {
        if (field.element == element)
            return &field;
    }
    return nullptr;
}

SessionSettings::SessionSettings() = default;

// A copy is a new parentless object; it is never null.
SessionSettings::SessionSettings(const SessionSettings &)
    : QObject()
    , m_null(false)
{
}

// Ignores its argument: copying the fields is the subclass's work, and QObject state such as
// parent and connections stays as it was.
SessionSettings &SessionSettings::operator=(const SessionSettings &)
{
    m_null = false;
    return *this;
}

SessionSettings::~SessionSettings() = default;

bool SessionSettings::isNull() const
{
    return m_null;
}

namespace
{

bool scalar(SettingsFieldKind kind)
{
    return kind != SettingsFieldKind::Pairs && kind != SettingsFieldKind::Hosts;
}

// Ports of different widths still carry over; lists only into lists of their own kind.
bool compatible(SettingsFieldKind a, SettingsFieldKind b)
{
    if (a == b)
        return true;
    const auto port = [](SettingsFieldKind k) {
        return k == SettingsFieldKind::Int || k == SettingsFieldKind::Port16;
    };
    // The narrowing comes later, in Port16::fromVariant: an Int port of 70000 passes here and
    // arrives as 70000 - 65536 = 4464.
    return port(a) && port(b);
}

} // namespace

void SessionSettings::applyConversion(const SessionSettings &source,
    const SettingsFieldTable &sourceTable, const SettingsFieldTable &targetTable,
    const QString &previousHost)
{
    for (const SettingsField &field : targetTable.fields) {
        const SettingsField *from = sourceTable.find(field.element);
        if (from && compatible(from->kind, field.kind)
            && (scalar(field.kind) || from->kind == field.kind))
            field.setValue(*this, from->value(source));
    }

    // A host list fits no other kind, so the loop above leaves Host alone when just one side is
    // XDMCP; it is filled here. The branches rely on the XDMCP table having a Host entry.
    const QString xdmcp = QStringLiteral("xdmcp");
    const QString host = QStringLiteral("Host");
    const SettingsField *targetHost = targetTable.find(host);
    const SettingsField *sourceHost = sourceTable.find(host);

    if (sourceTable.module == xdmcp && targetHost) {
        // The first XDMCP host; with none the Host keeps what it held.
        const QStringList hosts = sourceHost->value(source).toStringList();
        targetHost->setValue(*this, hosts.isEmpty() ? previousHost : hosts.first());
    } else if (targetTable.module == xdmcp && sourceHost) {
        targetHost->setValue(*this, QStringList { sourceHost->value(source).toString() });
        targetTable.find(QStringLiteral("Mode"))->setValue(*this, 1);
    } else if (targetTable.module == QLatin1String("ssh")
        && sourceTable.module == QLatin1String("tessel")) {
        // Runs after the loop, so these two values replace whatever it copied into the same
        // fields.
        targetTable.find(QStringLiteral("Command"))
            ->setValue(*this, sourceTable.find(QStringLiteral("RSI"))->value(source));
        targetTable.find(QStringLiteral("DisableX11Forwarding"))->setValue(*this, true);
    }
    // The value counts as set even when no field matched.
    markSet();
}

bool holdsSessionSettings(const QVariant &value)
{
    const QMetaType type = value.metaType();
    return type == QMetaType::fromType<CommandSessionSettings>()
        || type == QMetaType::fromType<RexecSessionSettings>()
        || type == QMetaType::fromType<RLoginSessionSettings>()
        || type == QMetaType::fromType<RshSessionSettings>()
        || type == QMetaType::fromType<SshSessionSettings>()
        || type == QMetaType::fromType<TelnetSessionSettings>()
        || type == QMetaType::fromType<XdmcpSessionSettings>()
        || type == QMetaType::fromType<TesselSessionSettings>();
}

void registerSessionSettingsTypes()
{
    qRegisterMetaType<CommandSessionSettings>();
    qRegisterMetaType<RexecSessionSettings>();
    qRegisterMetaType<RLoginSessionSettings>();
    qRegisterMetaType<RshSessionSettings>();
    qRegisterMetaType<SshSessionSettings>();
    qRegisterMetaType<TelnetSessionSettings>();
    qRegisterMetaType<XdmcpSessionSettings>();
    qRegisterMetaType<TesselSessionSettings>();
}

QString SettingsKind::XdmcpMode::toText(int v)
{
    switch (v) {
    case 1:
        return QStringLiteral("query");
    case 2:
        return QStringLiteral("indirect");
    // Covers 0 and every other number: 7 is written as "broadcast" and reads back as 0.
    default:
        return QStringLiteral("broadcast");
    }
}

int SettingsKind::XdmcpMode::fromText(const QString &t)
{
    if (t == QLatin1String("query"))
        return 1;
    if (t == QLatin1String("indirect"))
        return 2;
    return 0;
}

namespace
{
const char *const connectionTypeTexts[] = { "Modem", "ISDN", "DSL", "T1", "LAN" };
}

QString SettingsKind::ConnectionType::toText(int v)
{
    // Index 4, LAN, stands in for numbers outside 0..3, so both -1 and 9 give "LAN".
    return QString::fromLatin1(connectionTypeTexts[v >= 0 && v < 4 ? v : 4]);
}

int SettingsKind::ConnectionType::fromText(const QString &t)
{
    // LAN is not tested, since it and an unknown text both end at 4.
    for (int i = 0; i < 4; ++i) {
        if (t == QLatin1String(connectionTypeTexts[i]))
            return i;
    }
    return 4;
}
