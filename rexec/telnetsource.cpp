/*
 * Relays one telnet client at a time: its messages go straight on as gotData, while a connection
 * error becomes gotError only if isReportedError() lets it through.
 */
#include "telnetsource.h"

#include "bridge_p.h"
#include "qttelnet.h"

#include <QTcpSocket>

namespace Halvern
{

TelnetSource::TelnetSource(QObject *parent)
    : QObject(parent)
{
}

void TelnetSource::setTelnet(QtTelnet *telnet)
{
    // A replaced client must no longer report here, and setting the same client again must not
    // deliver its text twice.
    if (m_telnet)
        disconnect(m_telnet, nullptr, this, nullptr);
    m_telnet = telnet;
    if (!m_telnet)
        return;
    connect(m_telnet, &QtTelnet::message, this, &TelnetSource::gotData);
    connect(m_telnet, &QtTelnet::connectionError, this, &TelnetSource::handleConnectionError);
}

void TelnetSource::handleConnectionError()
{
    if (!m_telnet || !m_telnet->socket())
        return;
    QTcpSocket *socket = m_telnet->socket();
    if (isReportedError(socket->error()))
        Q_EMIT gotError(socket->errorString());
}

} // namespace Halvern
