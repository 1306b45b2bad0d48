#include "runtimeerror.h"

#include <QCoreApplication>

#include <cstring>

namespace Halvern
{

RuntimeError::RuntimeError(QString message)
    : m_message(std::move(message))
{
}

RuntimeError::~RuntimeError() = default;

QString RuntimeError::message() const
{
    return m_message;
}

QString getErrorMessage(int code)
{
    char buffer[256] = {};
    // GNU strerror_r may return a static string instead of filling the buffer.
    const char *text = strerror_r(code, buffer, sizeof buffer);
    if (!text || !*text || qstrncmp(text, "Unknown error", 13) == 0)
        throw RuntimeError(
            QCoreApplication::translate("Halvern::getErrorMessage", "FormatMessage failed"));
    return QString::fromLocal8Bit(text);
}

} // namespace Halvern
