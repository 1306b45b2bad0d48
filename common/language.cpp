#include "common/language.h"

#include <QLocale>

QString localeLanguageName()
{
    const QLocale::Language language = QLocale::system().language();
    if (language == QLocale::C || language == QLocale::AnyLanguage)
        return QStringLiteral("en");
    return QLocale::languageToCode(language);
}

QString translationLocaleName()
{
    return translationLocaleName(QLocale::system().name(), localeLanguageName());
}

QString translationLocaleName(const QString &systemName, const QString &languageName)
{
    if (systemName == QLatin1String("C"))
        return languageName;
    // Every test looks at the name as given; a later match wins.
    QString result = systemName;
    if (systemName.startsWith(QLatin1String("nn")))
        result = QStringLiteral("no");
    if (systemName.startsWith(QLatin1String("zh_HK"))
        || systemName.startsWith(QLatin1String("zh_MO")))
        result = QStringLiteral("zh_TW");
    if (systemName.startsWith(QLatin1String("zh_SG")))
        result = QStringLiteral("zh_CN");
    return result;
}
