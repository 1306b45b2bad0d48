#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QTcpServer>

class QTcpSocket;

// A crash-report service on a loopback port of its own: reads each HTTP request
// whole (headers, then Content-Length bytes of body) and then acts as told:
// answers with a status, closes without answering, or stalls (never answers).
// Records what it received; the body is kept only when asked, else counted and
// hashed, so that large uploads cost it no memory.
class ReportService final : public QObject
{
    Q_OBJECT

public:
    enum class Behaviour { Answer, CloseBeforeAnswer, Stall };

    struct Request {
        QByteArray requestLine;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        qint64 bodySize = 0;
        QByteArray bodySha256;

        QByteArray header(const QByteArray &name) const;
    };

    explicit ReportService(QObject *parent = nullptr);

    [[nodiscard]] bool listen();
    QString baseAddress() const; // "http://127.0.0.1:PORT"

    void setBehaviour(Behaviour behaviour, int status = 200)
    {
        m_behaviour = behaviour;
        m_status = status;
    }
    void setKeepBody(bool keep) { m_keepBody = keep; }

    int connectionCount() const { return m_connections; }
    QList<Request> requests() const { return m_requests; }
    // Connections still open (a stalled one stays open until the client leaves).
    int openConnections() const { return m_open; }

signals:
    void requestReceived();
    void connectionClosed();

private:
    struct Connection;
    void onNewConnection();
    void readFrom(QTcpSocket *socket, Connection *connection);

    QTcpServer m_server;
    Behaviour m_behaviour = Behaviour::Answer;
    int m_status = 200;
    bool m_keepBody = true;
    int m_connections = 0;
    int m_open = 0;
    QList<Request> m_requests;
};
