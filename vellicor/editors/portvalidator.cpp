/*
 * Tests the text in order, empty, digits, then range, so a sign, a blank or a non-Latin digit
 * never reaches the number conversion.
 */
#include "portvalidator.h"

PortValidator::PortValidator(int bottom, int top, QObject *parent)
    : QValidator(parent)
    , m_bottom(bottom)
    , m_top(top)
{
}

QValidator::State PortValidator::validate(QString &input, int &) const
{
    if (input.isEmpty())
        return Intermediate;
    for (const QChar c : input) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return Invalid;
    }
    bool ok = false;
    const qlonglong value = input.toLongLong(&ok);
    // ok is false for digits beyond 64 bits.
    if (!ok || value > m_top)
        return Invalid;
    return value < m_bottom ? Intermediate : Acceptable;
}
