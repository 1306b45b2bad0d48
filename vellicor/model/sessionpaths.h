#pragma once

#include <QString>

// Replaces every %NAME% whose environment variable is set by its value (names are
// case-sensitive); references to unset variables stay in the text.
[[nodiscard]] QString expandEnvironmentVariables(const QString &text);

// A configured connection-folder text as an absolute, cleaned folder path: variables
// expanded, backslashes of texts written on Windows turned into "/", and a relative
// path taken relative to the application folder.
[[nodiscard]] QString resolveApplicationPath(const QString &text);
