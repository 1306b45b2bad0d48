#pragma once

#include <QString>
#include <QVariant>

// Typed access to the login and password fields that several connection types
// share, on a Session's settings value. Each returns false (and leaves its outputs
// alone) when the held type has no such field.
[[nodiscard]] bool settingsLogin(const QVariant &settings, QString *login);
[[nodiscard]] bool settingsPassword(const QVariant &settings, QString *password);
// Sets Password on a copy of the typed value and stores it back; reports the
// value's PasswordIsShared.
[[nodiscard]] bool settingsSetPassword(QVariant &settings, const QString &password,
    bool *passwordIsShared = nullptr);
[[nodiscard]] bool settingsPasswordIsShared(const QVariant &settings, bool *shared);
