#include "qttelnetauthnull.h"

QtTelnetAuthNull::QtTelnetAuthNull()
    : QtTelnetAuth(0)
{
}

QByteArray QtTelnetAuthNull::reply(const QByteArray &data)
{
    // IAC SB AUTHENTICATION IS, type NULL, modifier 0, IAC SE
    static const char answer[] = { char(255), char(250), 37, 0, 0, 0, char(255), char(240) };
    if (data.size() > 1 && data.at(1) == 1) {
        setState(AuthAccepted);
        return QByteArray(answer, sizeof answer);
    }
    return QByteArray();
}
