#include "socketcloser.h"

#include <QTcpSocket>

#include <sys/socket.h>

namespace Halvern
{

SocketCloser::SocketCloser(QObject *parent)
    : QObject(parent)
{
}

void SocketCloser::setSocket(QTcpSocket *socket)
{
    m_socket = socket;
}

void SocketCloser::sendEOF()
{
    if (!m_socket || m_pending)
        return;
    m_pending = true;
    connect(m_socket, &QTcpSocket::bytesWritten, this, &SocketCloser::shutdownWhenDrained);
    shutdownWhenDrained();
}

void SocketCloser::shutdownWhenDrained()
{
    if (!m_socket || !m_pending || m_socket->bytesToWrite() > 0)
        return;
    m_pending = false;
    disconnect(m_socket, &QTcpSocket::bytesWritten, this, &SocketCloser::shutdownWhenDrained);
    if (m_socket->state() == QAbstractSocket::ConnectedState)
        ::shutdown(int(m_socket->socketDescriptor()), SHUT_WR);
}

} // namespace Halvern
