/*
 * Passes the end of input on as the client's end-of-file control, and does nothing while no client
 * is set.
 */
#include "telnetcloser.h"

#include "qttelnet.h"

namespace Halvern
{

TelnetCloser::TelnetCloser(QObject *parent)
    : QObject(parent)
{
}

void TelnetCloser::setTelnet(QtTelnet *telnet)
{
    m_telnet = telnet;
}

void TelnetCloser::sendEOF()
{
    if (m_telnet)
        m_telnet->sendControl(QtTelnet::EndOfFile);
}

} // namespace Halvern
