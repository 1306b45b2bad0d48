/*
 * Lets tests loop over the settings classes without naming them. types() builds its list once
 * through makeType(), which ties a module word to the field table, a factory, a getter and a
 * QVariant conversion of one class. type() finds an entry by its word, and field() reads a single
 * value through the entry's table.
 */
#pragma once

#include "vellicor/model/commandsessionsettings.h"
#include "vellicor/model/rexecsessionsettings.h"
#include "vellicor/model/rloginsessionsettings.h"
#include "vellicor/model/rshsessionsettings.h"
#include "vellicor/model/session.h"
#include "vellicor/model/sshsessionsettings.h"
#include "vellicor/model/telnetsessionsettings.h"
#include "vellicor/model/tesselsessionsettings.h"
#include "vellicor/model/xdmcpsessionsettings.h"

#include <functional>
#include <memory>

// Access to the eight settings types by module word, for table-driven tests.
namespace SettingsTest
{

struct Type {
    QString module;
    const SettingsFieldTable &(*table)();
    std::function<std::shared_ptr<SessionSettings>()> create;
    // The Session's typed getter of this type, result copied out.
    std::function<std::shared_ptr<SessionSettings>(Session &)> get;
    std::function<QVariant(const SessionSettings &)> toVariant;
};

// The conversion to QVariant casts without a check, so it must be given only values of class X,
// such as those from create or get of the same entry. get returns an object of its own, which
// later changes to the session do not touch.
template <typename X> Type makeType(const char *module, X (Session::*getter)())
{
    return Type { QString::fromLatin1(module), &X::fieldTable, [] { return std::make_shared<X>(); },
        [getter](Session &s) { return std::make_shared<X>((s.*getter)()); },
        [](const SessionSettings &v) { return QVariant::fromValue(static_cast<const X &>(v)); } };
}

inline const QList<Type> &types()
{
    // Built on the first call and kept until the program ends, so pointers and references to
    // entries stay valid.
    static const QList<Type> all {
        makeType<CommandSessionSettings>("command", &Session::commandSettings),
        makeType<RexecSessionSettings>("rexec", &Session::rexecSettings),
        makeType<RLoginSessionSettings>("rlogin", &Session::rloginSettings),
        makeType<RshSessionSettings>("rsh", &Session::rshSettings),
        makeType<SshSessionSettings>("ssh", &Session::sshSettings),
        makeType<TelnetSessionSettings>("telnet", &Session::telnetSettings),
        makeType<XdmcpSessionSettings>("xdmcp", &Session::xdmcpSettings),
        makeType<TesselSessionSettings>("tessel", &Session::tesselSettings),
    };
    return all;
}

inline const Type &type(const QString &module)
{
    for (const Type &t : types()) {
        if (t.module == module)
            return t;
    }
    // qFatal() does not return, so a mistyped module word stops the test program here.
    qFatal("no settings type %s", qPrintable(module));
}

// An unknown field name gives an invalid QVariant. The type must be the one that belongs to the
// value.
inline QVariant field(const SessionSettings &value, const Type &type, const QString &name)
{
    const SettingsField *f = type.table().find(name);
    return f ? f->value(value) : QVariant();
}

} // namespace SettingsTest
