#pragma once

#include <QString>

namespace Halvern
{

// The program's only exception: one message, printed on standard error by main
// before it exits with 1. Thrown by value, caught by reference.
class RuntimeError
{
public:
    explicit RuntimeError(QString message);
    virtual ~RuntimeError();
    RuntimeError(const RuntimeError &) = default;
    RuntimeError &operator=(const RuntimeError &) = default;

    QString message() const;

private:
    QString m_message;
};

// The system's text for an errno value; throws RuntimeError when the system has none.
QString getErrorMessage(int code);

} // namespace Halvern
