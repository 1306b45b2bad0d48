#pragma once

#include <QObject>



namespace Halvern
{

class SocketWriter;

// Ends the sending direction of a connection (socket not owned) at the end of input,
// so that the peer reads end of file while its output still arrives. The shutdown
// waits until the socket's own buffer has gone out, or the tail would be lost.
class SocketCloser final : public QObject
{
    Q_OBJECT
public:
    explicit SocketCloser(QObject *parent = nullptr);

    void setSocket(SocketWriter *socket);

public Q_SLOTS:
    void sendEOF();

private:
    void shutdownWhenDrained();

    SocketWriter *m_socket = nullptr;
    bool m_pending = false;
};

} // namespace Halvern
