// The take-over of Qt sockets, apart from the transport: the program makes its connections by
// plain system calls, and a program that never calls these links no Qt Network.
#include "qtproxy.h"

#include <QAbstractSocket>
#include <QLocalSocket>

#include <fcntl.h>

namespace
{

template <typename Socket> int takeOver(Socket *socket, qintptr descriptor, QByteArray &readAhead)
{
    while (socket->bytesToWrite() > 0) {
        if (!socket->waitForBytesWritten(30000))
            return -1;
    }
    if (descriptor < 0)
        return -1;
    readAhead += socket->readAll();
    const int fd = ::fcntl(int(descriptor), F_DUPFD_CLOEXEC, 0);
    // Closing the socket's own descriptor leaves the connection open through ours.
    if (fd >= 0)
        socket->abort();
    return fd;
}

} // namespace

int QtProxy::takeDescriptor(QAbstractSocket *socket, QByteArray &readAhead)
{
    return takeOver(socket, socket->socketDescriptor(), readAhead);
}

int QtProxy::takeDescriptor(QLocalSocket *socket, QByteArray &readAhead)
{
    return takeOver(socket, socket->socketDescriptor(), readAhead);
}
