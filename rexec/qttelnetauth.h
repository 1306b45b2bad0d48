#pragma once

#include <QByteArray>

// One telnet authentication method (the AUTHENTICATION option). reply() gets the
// sub-negotiation data from the option code on and gives the bytes to send back.
class QtTelnetAuth
{
public:
    enum State { AuthNone = 0, AuthAccepted = 1, AuthRefused = 2 };

    explicit QtTelnetAuth(int type = 0);
    virtual ~QtTelnetAuth();

    virtual QByteArray reply(const QByteArray &data) = 0;

    int state() const { return m_state; }
    int type() const { return m_type; }

protected:
    void setState(int state) { m_state = state; }

private:
    int m_state = AuthNone;
    int m_type = 0;
};
