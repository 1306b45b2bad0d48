/*
 * Plays an HTTP server on the loopback address and keeps a record of every complete request, with
 * its headers, body size and SHA-256. Each accepted socket gets its own Connection, and readyRead
 * drives readFrom, which first gathers the headers and then hashes the body piece by piece. Once
 * the announced length has arrived, the request is stored, handled as m_behaviour says and
 * announced by requestReceived.
 */
#include "reportservice.h"

#include <QHostAddress>
#include <QTcpSocket>

#include <memory>

// What must survive between two readyRead signals of one socket. hash also serves as a flag: it
// exists from the end of the headers until the request is recorded.
struct ReportService::Connection {
    QByteArray headerBytes;
    bool inBody = false;
    qint64 bodyLeft = 0;
    Request request;
    std::unique_ptr<QCryptographicHash> hash;
};

// Names match in any case and the first match wins; a missing header gives a null array.
QByteArray ReportService::Request::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return QByteArray();
}

ReportService::ReportService(QObject *parent)
    : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &ReportService::onNewConnection);
}

bool ReportService::listen()
{
    // Port 0 lets the system pick a free one, so baseAddress is useful only after this has
    // succeeded.
    return m_server.listen(QHostAddress::LocalHost, 0);
}

QString ReportService::baseAddress() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort());
}

void ReportService::onNewConnection()
{
    // One signal can stand for several waiting connections, so take them until none is left.
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        ++m_connections;
        ++m_open;
        // The readyRead lambda holds the shared pointer, which keeps the state alive as long as
        // that connection to the socket exists.
        auto connection = std::make_shared<Connection>();
        connect(socket, &QTcpSocket::readyRead, this,
            [this, socket, connection] { readFrom(socket, connection.get()); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            --m_open;
            // The socket is still emitting its signal here, so it must not be deleted at once.
            socket->deleteLater();
            emit connectionClosed();
        });
    }
}

void ReportService::readFrom(QTcpSocket *socket, Connection *connection)
{
    while (socket->bytesAvailable() > 0) {
        if (!connection->inBody) {
            // Bytes pile up across reads, so a blank line split between two of them is still
            // found. A read may also take in the start of the body.
            connection->headerBytes += socket->read(4096);
            const qsizetype end = connection->headerBytes.indexOf("\r\n\r\n");
            if (end < 0)
                continue;
            const QByteArray rest = connection->headerBytes.mid(end + 4);
            const QList<QByteArray> lines = connection->headerBytes.left(end).split('\n');
            connection->request = Request();
            // Splitting at the line feed leaves a carriage return on the line; trimmed removes it.
            connection->request.requestLine = lines.value(0).trimmed();
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines.at(i).indexOf(':');
                if (colon > 0)
                    connection->request.headers.append({ lines.at(i).left(colon).trimmed(),
                        lines.at(i).mid(colon + 1).trimmed() });
            }
            connection->headerBytes.clear();
            connection->inBody = true;
            // A missing or unreadable length gives 0, and the request is then recorded in this
            // same pass with an empty body.
            connection->bodyLeft = connection->request.header("Content-Length").toLongLong();
            connection->hash = std::make_unique<QCryptographicHash>(QCryptographicHash::Sha256);
            if (!rest.isEmpty()) {
                // Hand the bytes after the headers back to the body reader below.
                const qint64 take = std::min<qint64>(rest.size(), connection->bodyLeft);
                connection->hash->addData(rest.left(take));
                if (m_keepBody)
                    connection->request.body += rest.left(take);
                connection->request.bodySize += take;
                // With 300 bytes of headers in a first read of 4096 and a length of 10000, 3796
                // body bytes are taken here and 6204 are left.
                connection->bodyLeft -= take;
            }
        } else if (connection->bodyLeft > 0) {
            // Never reads past the announced length, and at most 64 KiB at a time.
            const QByteArray chunk = socket->read(std::min<qint64>(connection->bodyLeft, 1 << 16));
            connection->hash->addData(chunk);
            if (m_keepBody)
                connection->request.body += chunk;
            connection->request.bodySize += chunk.size();
            connection->bodyLeft -= chunk.size();
        } else {
            socket->readAll(); // nothing more is expected on this connection
        }
        // Without the test of hash, bytes that arrive after the body would record the same request
        // again.
        if (connection->inBody && connection->bodyLeft == 0 && connection->hash) {
            connection->request.bodySha256 = connection->hash->result();
            connection->hash.reset();
            m_requests.append(connection->request);
            switch (m_behaviour) {
            case Behaviour::Answer: {
                const QByteArray text = "report " + QByteArray::number(m_status) + "\n";
                socket->write("HTTP/1.1 " + QByteArray::number(m_status)
                    + " Status\r\n"
                      "Content-Type: text/plain\r\nContent-Length: "
                    + QByteArray::number(text.size()) + "\r\nConnection: close\r\n\r\n" + text);
                // Qt sends what is still waiting to be written before it closes.
                socket->disconnectFromHost();
                break;
            }
            case Behaviour::CloseBeforeAnswer:
                socket->disconnectFromHost();
                break;
            // The request is recorded, but the client gets no answer and the socket stays open.
            case Behaviour::Stall:
                break;
            }
            // Emitted for every behaviour, after the request was stored, so a receiver finds it in
            // the list.
            emit requestReceived();
        }
    }
}
