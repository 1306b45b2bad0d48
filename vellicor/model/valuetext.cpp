/*
 * Converts values to and from configuration text, independently of the locale.
 */
#include "valuetext.h"

namespace ValueText
{

bool parseBool(const QString &text)
{
    // "TRUE" gives true; "1", "yes", " true " and empty text give false.
    return text.toLower() == QLatin1String("true");
}

QString toString(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString toString(int value)
{
    return QString::number(value, 10);
}

QString toString(const QString &value)
{
    return value;
}

} // namespace ValueText
