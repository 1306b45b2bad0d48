#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

class QTcpServer;
class QTcpSocket;

namespace Drennick
{

class Launcher;
class UploadFile;

// One upload whose request head was accepted.
struct PendingUpload {
    qint64 expectedLength = 0; // the request's Content-Length
    UploadFile *file = nullptr; // a child of the connection's socket
    qint64 bytesWritten = 0;
    QString verb; // "open" or "print"
};

// Accepts files as HTTP PUT requests on the loopback interface and has the desktop open
// or print them: one request and one plain-text reply per connection.
//
// A connection reads its head (ready-read to handleData), then its body (handleRequest),
// then waits for the verb and is answered and closed. Only peers of this user are served,
// at most MaxConnections at a time; heads are capped and idle connections dropped. Files
// go to UploadFile's private folders. Messages go to the log signal, which nothing in the
// daemon connects to. Main thread only.
class Server final : public QObject
{
    Q_OBJECT

public:
    enum class Reply;

    static constexpr quint16 DefaultPort = 17001;
    static constexpr int MaxHeadSize = 16 * 1024;
    static constexpr int MaxConnections = 16;
    static constexpr int DefaultIdleTimeoutMs = 30000;
    static constexpr qint64 DefaultMaximumContentLength = qint64(1) << 30;

    explicit Server(QObject *parent = nullptr);
    ~Server() override;

    // The port listened on; 0 while not running.
    quint16 port() const;

    qint64 maximumContentLength() const { return m_maximumContentLength; }
    void setMaximumContentLength(qint64 bytes) { m_maximumContentLength = bytes; }
    int idleTimeout() const { return m_idleTimeoutMs; }
    void setIdleTimeout(int milliseconds) { m_idleTimeoutMs = milliseconds; }
    Launcher *launcher() const { return m_launcher; }

public Q_SLOTS:
    bool start(quint16 port, QString *errorText);
    bool start(quint16 port);
    bool start();
    void stop();

Q_SIGNALS:
    void log(int level, const QString &text);

private Q_SLOTS:
    void newConnection();
    void handleData();
    void handleDataClose();
    void handleRequest();
    void handleRequestClose();

private:
    void acceptHead(QTcpSocket *socket, const QByteArray &head);
    bool isAllowedHost(const QByteArray &host) const;
    void receiveBody(QTcpSocket *socket);
    void runVerb(QTcpSocket *socket);
    void reply(QTcpSocket *socket, Reply code, const QString &text = QString());
    void forget(QTcpSocket *socket);
    void restartIdleTimer(QTcpSocket *socket);

    QPointer<QTcpServer> m_server;
    QHash<QTcpSocket *, QByteArray> m_headerBuffers;
    QHash<QTcpSocket *, PendingUpload> m_uploads;
    Launcher *m_launcher = nullptr;
    qint64 m_maximumContentLength = DefaultMaximumContentLength;
    int m_idleTimeoutMs = DefaultIdleTimeoutMs;
};

} // namespace Drennick
