/*
 * Builds settings classes and their field tables from one field list per class.
 * CORVANE_SETTINGS_CLASS expands the list into members, getters and setters, and
 * CORVANE_SETTINGS_CLASS_IMPL expands it again into a static SettingsFieldTable. The table's
 * entries come from makeSettingsField: plain functions that reach a value through its base class
 * and convert with the static functions of the field's kind. A conversion works on two such tables
 * and moves values across as QVariant, so one settings class needs no knowledge of another's
 * members.
 */
#pragma once

#include "valuetext.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariant>

#include <type_traits>
#include <utility>

class SessionSettings;

// One further prompt of an rlogin or telnet login and the answer sent to it.
using TokenResponsePair = std::pair<QString, QString>;
using TokenResponsePairs = QList<TokenResponsePair>;

// The kinds of settings fields: each says how a field is held, handed out,
// written to a connection file and read back from its text.
namespace SettingsKind
{

// Gives the kinds their default element name, the field's own name. A kind that needs another tag
// hides this function with its own, which works because callers write Kind::elementName.
struct Base {
    static QString elementName(const QString &name) { return name; }
};

// Type is how the member is stored, Ret what the getter returns and Param what the setter takes.
// Here Ret is a reference into the settings value, so it must not outlive that value, and a later
// setter call changes what it shows.
struct Text : Base {
    using Type = QString;
    using Ret = const QString &;
    using Param = const QString &;
    // makeSettingsField reads this at compile time: true requires toText and fromText to exist,
    // false leaves the entry's two text functions null.
    static constexpr bool hasText = true;
    static QString toText(const QString &v) { return ValueText::toString(v); }
    static QString fromText(const QString &t) { return t; }
    static QString fromVariant(const QVariant &v) { return v.toString(); }
};

struct Flag : Base {
    using Type = bool;
    using Ret = bool;
    using Param = bool;
    static constexpr bool hasText = true;
    static QString toText(bool v) { return ValueText::toString(v); }
    static bool fromText(const QString &t) { return ValueText::parseBool(t); }
    static bool fromVariant(const QVariant &v) { return v.toBool(); }
};

// 32-bit signed; a text that is no number or out of range reads as 0.
struct Int : Base {
    using Type = int;
    using Ret = int;
    using Param = int;
    static constexpr bool hasText = true;
    static QString toText(int v) { return ValueText::toString(v); }
    static int fromText(const QString &t) { return t.toInt(nullptr, 10); }
    // From the telnet port the value is extended without sign.
    static int fromVariant(const QVariant &v) { return int(v.toLongLong()); }
};

// The telnet port; a text outside 0..65535 reads as 0.
struct Port16 : Base {
    using Type = quint16;
    using Ret = quint16;
    using Param = quint16;
    static constexpr bool hasText = true;
    static QString toText(quint16 v) { return ValueText::toString(int(v)); }
    static quint16 fromText(const QString &t) { return t.toUShort(nullptr, 10); }
    // From a 32-bit port only the low 16 bits remain.
    static quint16 fromVariant(const QVariant &v) { return quint16(v.toLongLong() & 0xffff); }
};

// XDMCP mode: 0 broadcast, 1 query, 2 indirect.
struct XdmcpMode : Base {
    using Type = int;
    using Ret = int;
    using Param = int;
    static constexpr bool hasText = true;
    static QString toText(int v);
    static int fromText(const QString &t);
    // Takes the number without a range check; an odd value such as 7 stays in the field until
    // toText writes it as the fallback word.
    static int fromVariant(const QVariant &v) { return v.toInt(); }
};

// Link speed class: 0 Modem, 1 ISDN, 2 DSL, 3 T1, 4 LAN.
struct ConnectionType : Base {
    using Type = int;
    using Ret = int;
    using Param = int;
    static constexpr bool hasText = true;
    static QString toText(int v);
    static int fromText(const QString &t);
    // Also unchecked: 9 is stored as 9 and is written as "LAN".
    static int fromVariant(const QVariant &v) { return v.toInt(); }
};

struct Uuid : Base {
    using Type = QUuid;
    using Ret = const QUuid &;
    using Param = const QUuid &;
    static constexpr bool hasText = true;
    static QString toText(const QUuid &v) { return v.toString(QUuid::WithBraces); }
    // A text that is no valid UUID gives the null QUuid, not an error.
    static QUuid fromText(const QString &t) { return QUuid::fromString(t); }
    static QUuid fromVariant(const QVariant &v) { return v.value<QUuid>(); }
};

// Nested TokenResponsePair elements; no text form of its own.
struct Pairs : Base {
    using Type = TokenResponsePairs;
    using Ret = const TokenResponsePairs &;
    using Param = const TokenResponsePairs &;
    static constexpr bool hasText = false;
    static TokenResponsePairs fromVariant(const QVariant &v)
    {
        // A variant that holds some other type gives an empty list.
        return v.value<TokenResponsePairs>();
    }
};

// The XDMCP host list, one Host element per entry; no text form of its own.
struct Hosts : Base {
    // The name given in the field list is ignored. The list shares the tag "Host" with the single
    // host of other types, which is how applyConversion finds both sides with one lookup.
    static QString elementName(const QString &) { return QStringLiteral("Host"); }
    using Type = QStringList;
    using Ret = QStringList;
    using Param = const QStringList &;
    static constexpr bool hasText = false;
    static QStringList fromVariant(const QVariant &v) { return v.toStringList(); }
};

} // namespace SettingsKind

// Default prompt texts of rlogin and telnet, alternatives separated by "|".
inline QString defaultLoginTokens()
{
    // The first letter is left out, so "ogin:" is part of both "Login:" and "login:". The
    // alternatives with a blank cover prompts that put one before the colon.
    return QStringLiteral("ogin:|ogin :|sername:|sername :");
}
inline QString defaultPasswordTokens()
{
    return QStringLiteral("assword:|assword :");
}
inline QString defaultPromptTokens()
{
    return QStringLiteral("$|%|>|#|}");
}

// The enumerators have to be spelled like the structs in SettingsKind, because
// CORVANE_SETTINGS_FIELD_ENTRY puts the same word behind both names. A new kind needs a struct, an
// enumerator and a CORVANE_SETTINGS_TEXT_SETTER_ macro ending in that word.
enum class SettingsFieldKind {
    Text,
    Flag,
    Int,
    Port16,
    XdmcpMode,
    ConnectionType,
    Uuid,
    Pairs,
    Hosts
};

// One field of a settings class as the reader, the writer and the conversions see it.
struct SettingsField {
    QString element; // tag of the child element of Settings
    SettingsFieldKind kind;
    // These functions cast the base reference to the class the table was built for, without a
    // check. Pass them only values of that class.
    QVariant (*value)(const SessionSettings &);
    // Converts with the fromVariant of this field's kind, so the variant may come from a field of
    // another kind, and marks the value as set.
    void (*setValue)(SessionSettings &, const QVariant &);
    QString (*text)(const SessionSettings &); // null for the two lists
    void (*setText)(SessionSettings &, const QString &); // null for the two lists
    bool (*equals)(const SessionSettings &, const SessionSettings &);
};

// The fields of one settings class, in the order the writer visits them.
struct SettingsFieldTable {
    // The word for the connection type, which applyConversion compares to choose its special
    // cases.
    QString module;
    QList<SettingsField> fields;

    // Null when no field has this tag. The pointer leads into fields, so changing the list can
    // make it invalid.
    [[nodiscard]] const SettingsField *find(QStringView element) const;
};

// Builds a field entry from a getter and a typed setter (both capture-free lambdas).
template <typename Kind, typename Get, typename Set>
SettingsField makeSettingsField(const QString &name, SettingsFieldKind kind, Get, Set)
{
    // Get and Set arrive as types only; their arguments are unnamed. Each lambda below creates its
    // own Get {} or Set {}, which C++20 allows for lambdas without captures. So the lambdas
    // capture nothing themselves and can turn into the plain function pointers of SettingsField.
    SettingsField f { Kind::elementName(name), kind, nullptr, nullptr, nullptr, nullptr, nullptr };
    f.value = [](const SessionSettings &s) {
        // The getter may return a reference; building a Type from it gives the variant a copy of
        // its own with exactly the stored type.
        return QVariant::fromValue(typename Kind::Type(Get {}(s)));
    };
    f.setValue = [](SessionSettings &s, const QVariant &v) { Set {}(s, Kind::fromVariant(v)); };
    // The branch has to be dropped at compile time: Pairs and Hosts have no toText or fromText, so
    // an ordinary if would not compile for them.
    if constexpr (Kind::hasText) {
        f.text = [](const SessionSettings &s) { return Kind::toText(Get {}(s)); };
        f.setText = [](SessionSettings &s, const QString &t) { Set {}(s, Kind::fromText(t)); };
    }
    // Compares the typed values rather than variants or texts, so two numbers that share a
    // fallback word still count as different.
    f.equals
        = [](const SessionSettings &a, const SessionSettings &b) { return Get {}(a) == Get {}(b); };
    return f;
}

// The Host of a settings value's fields, empty for the types that have none.
template <typename Fields> QString previousHostOf(const Fields &fields)
{
    // The test asks at compile time whether the struct has a member called host. Without it the
    // return below would not compile for settings without that member.
    if constexpr (requires { fields.host; })
        return fields.host;
    else
        return QString();
}

// --- Generators used inside each settings class ------------------------------------------------
// A class lists its fields once as F(Kind, Name, getter, default); these expand that list.

#define CORVANE_SETTINGS_TEXT_SETTER_Text(Name)
// The two lists get no text setter, as they have no fromText. Text gets none because its typed
// setter already takes a QString and a second one would declare the same function twice.
#define CORVANE_SETTINGS_TEXT_SETTER_Pairs(Name)
#define CORVANE_SETTINGS_TEXT_SETTER_Hosts(Name)
// Adds an overload that reads the field from its text and hands the result to the typed setter,
// which stores it and marks the value set. For an Int field, the text "22" gives 22 and "abc"
// gives 0.
#define CORVANE_SETTINGS_TEXT_SETTER_SCALAR(Kind, Name)                                            \
    void set##Name(const QString &text)                                                            \
    {                                                                                              \
        set##Name(SettingsKind::Kind::fromText(text));                                             \
    }                                                                                              \
    /* A literal would silently pick the bool or int overload. */                                  \
    void set##Name(const char *) = delete;
// This and the macros below forward the kind's name, because CORVANE_SETTINGS_ACCESSORS picks one
// by joining the kind to the common prefix. A missing macro shows up as a compile error in the
// class that uses the kind.
#define CORVANE_SETTINGS_TEXT_SETTER_Flag(Name) CORVANE_SETTINGS_TEXT_SETTER_SCALAR(Flag, Name)
#define CORVANE_SETTINGS_TEXT_SETTER_Int(Name) CORVANE_SETTINGS_TEXT_SETTER_SCALAR(Int, Name)
#define CORVANE_SETTINGS_TEXT_SETTER_Port16(Name) CORVANE_SETTINGS_TEXT_SETTER_SCALAR(Port16, Name)
#define CORVANE_SETTINGS_TEXT_SETTER_XdmcpMode(Name)                                               \
    CORVANE_SETTINGS_TEXT_SETTER_SCALAR(XdmcpMode, Name)
#define CORVANE_SETTINGS_TEXT_SETTER_ConnectionType(Name)                                          \
    CORVANE_SETTINGS_TEXT_SETTER_SCALAR(ConnectionType, Name)
// Has no deleted overload for literals: the typed setter takes a QUuid, so there is no bool or int
// version for a pointer to slip into.
#define CORVANE_SETTINGS_TEXT_SETTER_Uuid(Name)                                                    \
    void set##Name(const QString &text)                                                            \
    {                                                                                              \
        set##Name(SettingsKind::Uuid::fromText(text));                                             \
    }

// The getter's name is also the name of the member in Fields. The setter marks the value set even
// when it stores what was there already. def is not used here, but every macro passed as F has to
// accept the same four arguments.
#define CORVANE_SETTINGS_ACCESSORS(Kind, Name, getter, def)                                        \
    SettingsKind::Kind::Ret getter() const                                                         \
    {                                                                                              \
        return m_fields.getter;                                                                    \
    }                                                                                              \
    void set##Name(SettingsKind::Kind::Param value)                                                \
    {                                                                                              \
        m_fields.getter = value;                                                                   \
        markSet();                                                                                 \
    }                                                                                              \
    CORVANE_SETTINGS_TEXT_SETTER_##Kind(Name)

// The default becomes the member's initializer, so Fields {} brings back every default at once. A
// default containing a comma outside parentheses would be split into two macro arguments.
#define CORVANE_SETTINGS_MEMBER(Kind, Name, getter, def) SettingsKind::Kind::Type getter = def;

// Declares the value-class part of a settings class; FIELDS is its field list. moc needs
// none of it.
#ifdef Q_MOC_RUN
#define CORVANE_SETTINGS_CLASS(Class, FIELDS)
#else
// Leaves the class in its private section, so public members that follow need their own label.
// operator== compares the fields and not the null state: a fresh value equals one whose setter was
// given the default, though isNull differs. convertFrom refuses the class itself, for which plain
// assignment exists, and passes on the source's table, since the base class reference alone
// doesn't tell how to read the source.
#define CORVANE_SETTINGS_CLASS(Class, FIELDS)                                                      \
public:                                                                                            \
    Class();                                                                                       \
    Class(const Class &other);                                                                     \
    Class &operator=(const Class &other);                                                          \
    ~Class() override;                                                                             \
    bool operator==(const Class &other) const                                                      \
    {                                                                                              \
        return m_fields == other.m_fields;                                                         \
    }                                                                                              \
    FIELDS(CORVANE_SETTINGS_ACCESSORS)                                                             \
    /* Fills this value from a value of another type (called on a fresh value). */                 \
    template <typename Source>                                                                     \
    Class &convertFrom(const Source &source) requires(                                             \
        std::is_base_of_v<SessionSettings, Source> && !std::is_same_v<Source, Class>)              \
    {                                                                                              \
        convertFromTable(source, Source::fieldTable());                                            \
        return *this;                                                                              \
    }                                                                                              \
    static const SettingsFieldTable &fieldTable();                                                 \
                                                                                                   \
private:                                                                                           \
    struct Fields {                                                                                \
        FIELDS(CORVANE_SETTINGS_MEMBER)                                                            \
        bool operator==(const Fields &) const = default;                                           \
    };                                                                                             \
    void convertFromTable(const SessionSettings &source, const SettingsFieldTable &table);         \
    Fields m_fields;
#endif

// --- Generators for the settings class's source file -------------------------------------------

#define CORVANE_SETTINGS_FIELD_ENTRY(Kind, Name, getter, def)                                      \
    makeSettingsField<SettingsKind::Kind>(                                                         \
        QStringLiteral(#Name), SettingsFieldKind::Kind,                                            \
        [](const SessionSettings &s) -> SettingsKind::Kind::Ret {                                  \
            return static_cast<const Self &>(s).getter();                                          \
        },                                                                                         \
        [](SessionSettings &s, SettingsKind::Kind::Param v) {                                      \
            static_cast<Self &>(s).set##Name(v);                                                   \
        }),

// The table is built at the first fieldTable call and then shared by all values of the class.
// convertFromTable has to copy the old fields before the reset, because applyConversion may need
// the former Host. The reset comes before the conversion, so a field without a counterpart in the
// source ends at its default: after a Host "a" and an XDMCP source without hosts, Host is "a"
// again.
#define CORVANE_SETTINGS_CLASS_IMPL(Class, FIELDS, moduleWord)                                     \
    Class::Class() = default;                                                                      \
    Class::Class(const Class &other)                                                               \
        : SessionSettings(other)                                                                   \
        , m_fields(other.m_fields)                                                                 \
    {                                                                                              \
    }                                                                                              \
    Class &Class::operator=(const Class &other)                                                    \
    {                                                                                              \
        SessionSettings::operator=(other);                                                         \
        m_fields = other.m_fields;                                                                 \
        return *this;                                                                              \
    }                                                                                              \
    Class::~Class() = default;                                                                     \
    const SettingsFieldTable &Class::fieldTable()                                                  \
    {                                                                                              \
        using Self = Class;                                                                        \
        static const SettingsFieldTable table { QStringLiteral(moduleWord),                        \
            { FIELDS(CORVANE_SETTINGS_FIELD_ENTRY) } };                                            \
        return table;                                                                              \
    }                                                                                              \
    void Class::convertFromTable(const SessionSettings &source, const SettingsFieldTable &table)   \
    {                                                                                              \
        const Fields previous = m_fields;                                                          \
        m_fields = Fields {};                                                                      \
        applyConversion(source, table, fieldTable(), previousHostOf(previous));                    \
    }
