/*
 * Half-closes the connection once the writer has drained: sendEOF() sets m_pending, and
 * shutdownWhenDrained() then runs on bytesWritten until nothing is queued.
 */
#include "socketcloser.h"

#include "socketwriter.h"

#include <sys/socket.h>

namespace Halvern
{

SocketCloser::SocketCloser(QObject *parent)
    : QObject(parent)
{
}

void SocketCloser::setSocket(SocketWriter *socket)
{
    m_socket = socket;
}

void SocketCloser::sendEOF()
{
    if (!m_socket || m_pending)
        return;
    m_pending = true;
    connect(m_socket, &SocketWriter::bytesWritten, this, &SocketCloser::shutdownWhenDrained);
    // With nothing queued no bytesWritten may ever come, so the first check is made here.
    shutdownWhenDrained();
}

void SocketCloser::shutdownWhenDrained()
{
    if (!m_socket || !m_pending || m_socket->bytesToWrite() > 0)
        return;
    m_pending = false;
    disconnect(m_socket, &SocketWriter::bytesWritten, this, &SocketCloser::shutdownWhenDrained);
    if (m_socket->systemError() == 0)
        ::shutdown(m_socket->descriptor(), SHUT_WR);
}

} // namespace Halvern
