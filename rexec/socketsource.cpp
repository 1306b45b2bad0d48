#include "socketsource.h"

#include "bridge_p.h"

#include <QTcpSocket>

namespace Halvern
{

SocketSource::SocketSource(QObject *parent)
    : QObject(parent)
{
}

void SocketSource::setSocket(QTcpSocket *socket)
{
    if (m_socket)
        disconnect(m_socket, nullptr, this, nullptr);
    m_socket = socket;
    if (!m_socket)
        return;
    connect(m_socket, &QTcpSocket::readyRead, this, &SocketSource::handleReadyRead);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &SocketSource::handleError);
    if (m_socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &SocketSource::handleReadyRead, Qt::QueuedConnection);
}

void SocketSource::handleReadyRead()
{
    if (!m_socket)
        return;
    const QByteArray data = m_socket->readAll();
    if (!data.isEmpty())
        Q_EMIT gotData(data);
}

void SocketSource::handleError()
{
    if (m_socket && isReportedError(m_socket->error()))
        Q_EMIT gotError(m_socket->errorString());
}

} // namespace Halvern
