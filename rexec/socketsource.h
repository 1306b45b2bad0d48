#pragma once

#include <QObject>

class QByteArray;
class QString;
class QTcpSocket;

namespace Halvern
{

// Hands on everything the connection's socket (not owned) receives, and its error
// texts; a peer's orderly close is no error.
class SocketSource final : public QObject
{
    Q_OBJECT
public:
    explicit SocketSource(QObject *parent = nullptr);

    // Bytes the socket already holds (read along with the start-up reply) are
    // handed on from the event loop as well.
    void setSocket(QTcpSocket *socket);

Q_SIGNALS:
    void gotData(const QByteArray &data);
    void gotError(const QString &text);

private Q_SLOTS:
    void handleReadyRead();
    void handleError();

private:
    QTcpSocket *m_socket = nullptr;
};

} // namespace Halvern
