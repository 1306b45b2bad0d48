#pragma once

#include <QString>

// Text forms of flags, integers and texts shared by every XML reader and writer
// of the configuration application. In a namespace: a global toString(QString)
// would be found by argument-dependent lookup from QTest's own toString calls.
namespace ValueText
{

// True exactly when the text, lower-cased, equals "true".
[[nodiscard]] bool parseBool(const QString &text);

[[nodiscard]] QString toString(bool value);
[[nodiscard]] QString toString(int value);
[[nodiscard]] QString toString(const QString &value);

} // namespace ValueText
