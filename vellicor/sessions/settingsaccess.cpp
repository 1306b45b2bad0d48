/*
 * Gives access to the login and password of a settings value whose concrete type is known only at
 * run time. The public functions pass a lambda to one dispatcher, which finds the held type and
 * calls the lambda with a typed copy, so a write must be stored back into the variant.
 */
#include "settingsaccess.h"

#include "vellicor/model/rexecsessionsettings.h"
#include "vellicor/model/rloginsessionsettings.h"
#include "vellicor/model/rshsessionsettings.h"
#include "vellicor/model/sshsessionsettings.h"
#include "vellicor/model/telnetsessionsettings.h"
#include "vellicor/model/tesselsessionsettings.h"

namespace
{

// Compares exact types, so a value merely convertible to T does not match.
template <typename T> bool holds(const QVariant &value)
{
    return value.metaType() == QMetaType::fromType<T>();
}

// Calls fn with a copy of the typed value for the types that carry a password.
template <typename Fn> bool withPasswordType(const QVariant &s, Fn &&fn)
{
    if (holds<RexecSessionSettings>(s))
        fn(s.value<RexecSessionSettings>());
    else if (holds<RLoginSessionSettings>(s))
        fn(s.value<RLoginSessionSettings>());
    else if (holds<SshSessionSettings>(s))
        fn(s.value<SshSessionSettings>());
    else if (holds<TelnetSessionSettings>(s))
        fn(s.value<TelnetSessionSettings>());
    else if (holds<TesselSessionSettings>(s))
        fn(s.value<TesselSessionSettings>());
    else
        return false;
    return true;
}

} // namespace

bool settingsLogin(const QVariant &s, QString *login)
{
    // This type has a login but is not one withPasswordType tries, so it is answered here; the
    // password functions return false for it.
    if (holds<RshSessionSettings>(s)) {
        *login = s.value<RshSessionSettings>().login();
        return true;
    }
    return withPasswordType(s, [&](const auto &v) { *login = v.login(); });
}

bool settingsPassword(const QVariant &s, QString *password)
{
    return withPasswordType(s, [&](const auto &v) { *password = v.password(); });
}

bool settingsPasswordIsShared(const QVariant &s, bool *shared)
{
    return withPasswordType(s, [&](const auto &v) { *shared = v.passwordIsShared(); });
}

bool settingsSetPassword(QVariant &s, const QString &password, bool *passwordIsShared)
{
    QVariant result;
    // Takes v by value because the setter needs a copy it may change.
    const bool ok = withPasswordType(s, [&](auto v) {
        v.setPassword(password);
        if (passwordIsShared)
            *passwordIsShared = v.passwordIsShared();
        result = QVariant::fromValue(v);
    });
    if (ok)
        s = result;
    return ok;
}
