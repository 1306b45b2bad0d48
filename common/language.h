#pragma once

#include <QString>

// The user-interface language that picks translation files
// ("translations/Corvane_%1.qm"). Reads the process locale; no state.

// The ISO 639 name of the user's language ("en" when the locale names none).
QString localeLanguageName();

// The translation name for the system locale (QLocale::system().name()).
QString translationLocaleName();

// The same rules on given names, so that they can be checked for any locale:
// "C" gives languageName; names starting with "nn" give "no", with "zh_HK" or
// "zh_MO" give "zh_TW", with "zh_SG" give "zh_CN"; others come back unchanged.
QString translationLocaleName(const QString &systemName, const QString &languageName);
