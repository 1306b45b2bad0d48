#include "server.h"

#include "launcher.h"
#include "peeruser.h"
#include "requesthead.h"
#include "uploadfile.h"

#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <string_view>

#include <sys/socket.h>
#include <unistd.h>

namespace Drennick
{

enum class Server::Reply {
    Ok,
    BadRequest,
    Forbidden,
    ContentTooLarge,
    OpenFailed,
    WriteFailed,
    NoAssociation,
    RunFailed,
    PrintFailed,
    PrintTimedOut,
    NotImplemented,
    Unavailable,
};

namespace
{

// What Qt may hold of a connection's input before the daemon has written it out: the
// back-pressure that keeps many parallel uploads from filling memory.
constexpr qint64 ReadBufferSize = 256 * 1024;
// How long a closing connection may go on sending (a body nobody will read) before it is
// cut: closing with unread input would reset it and could cost the client the reply.
constexpr int LingerMs = 2000;
constexpr char IdleTimerName[] = "drennick-idle";

struct ReplyText {
    Server::Reply code;
    const char *statusLine;
    const char *body; // %1: the caller's text
};

QByteArray replyBytes(Server::Reply code, const QString &text);

std::string_view view(const QByteArray &bytes)
{
    return std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

bool isPlainFileName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(u'/') && !name.contains(u'\\') && !name.contains(QChar(0));
}

// The request target: "/helper" with the query items "name" (a plain file name) and
// "verb" ("open" or "print"). Only the origin form: anything naming a host is refused.
bool readTarget(const std::string &target, QString *name, QString *verb)
{
    if (target.size() < 2 || target[0] != '/' || target[1] == '/')
        return false;
    const QUrl url(QString::fromLatin1(target.data(), qsizetype(target.size())), QUrl::StrictMode);
    if (!url.isValid() || !url.isRelative()
        || url.path(QUrl::FullyEncoded) != QLatin1String("/helper"))
        return false;
    const QUrlQuery query(url);
    if (!query.hasQueryItem(QStringLiteral("name")))
        return false;
    *name = query.queryItemValue(QStringLiteral("name"), QUrl::FullyDecoded);
    *verb = query.queryItemValue(QStringLiteral("verb"), QUrl::FullyDecoded);
    return isPlainFileName(*name)
        && (*verb == QLatin1String("open") || *verb == QLatin1String("print"));
}

QTcpSocket *senderSocket(QObject *sender)
{
    return qobject_cast<QTcpSocket *>(sender);
}

} // namespace

Server::Server(QObject *parent)
    : QObject(parent)
    , m_launcher(new Launcher(this))
{
}

Server::~Server()
{
    if (m_server) {
        m_server->close();
        Q_EMIT log(1, tr("Server is no longer running"));
    }
}

quint16 Server::port() const
{
    return m_server ? m_server->serverPort() : 0;
}

bool Server::start(quint16 port, QString *errorText)
{
    if (m_server) {
        if (errorText)
            *errorText = tr("The server is already running");
        return false;
    }
    m_server = new QTcpServer(this);
    connect(m_server, &QTcpServer::newConnection, this, &Server::newConnection);
    if (!m_server->listen(QHostAddress::LocalHost, port)) {
        if (errorText)
            *errorText = m_server->errorString();
        delete m_server;
        return false;
    }
    Q_EMIT log(1, tr("Server listening on port %1").arg(m_server->serverPort()));
    return true;
}

bool Server::start(quint16 port)
{
    return start(port, nullptr);
}

bool Server::start()
{
    return start(DefaultPort, nullptr);
}

void Server::stop()
{
    if (!m_server)
        return;
    m_server->close();
    m_server->deleteLater();
    m_server = nullptr;
    Q_EMIT log(1, tr("Server is no longer running"));
}

void Server::newConnection()
{
    while (m_server && m_server->hasPendingConnections()) {
        QTcpSocket *socket = m_server->nextPendingConnection();
        Q_EMIT log(3, tr("Got a connection from address %1").arg(socket->peerAddress().toString()));
        connect(socket, &QTcpSocket::disconnected, this, &Server::handleDataClose);
        if (m_headerBuffers.size() >= MaxConnections) {
            Q_EMIT log(1, tr("Refused a connection: too many connections"));
            reply(socket, Reply::Unavailable);
            continue;
        }
        // Any local user can reach the loopback port; only this user's programs may use it.
        if (tcpPeerUserId(*socket) != qint64(::geteuid())) {
            Q_EMIT log(1, tr("Refused a connection from another user"));
            reply(socket, Reply::Forbidden);
            continue;
        }
        m_headerBuffers.insert(socket, QByteArray());
        socket->setReadBufferSize(ReadBufferSize);
        connect(socket, &QTcpSocket::readyRead, this, &Server::handleData);
        auto *idle = new QTimer(socket);
        idle->setObjectName(QLatin1String(IdleTimerName));
        idle->setSingleShot(true);
        connect(idle, &QTimer::timeout, this, [this, socket] {
            Q_EMIT log(3, tr("A connection timed out"));
            socket->abort();
        });
        restartIdleTimer(socket);
    }
}

void Server::restartIdleTimer(QTcpSocket *socket)
{
    if (auto *idle = socket->findChild<QTimer *>(QLatin1String(IdleTimerName)))
        idle->start(m_idleTimeoutMs);
}

void Server::handleData()
{
    QTcpSocket *socket = senderSocket(sender());
    if (!socket)
        return;
    const auto buffer = m_headerBuffers.find(socket);
    if (buffer == m_headerBuffers.end()) {
        Q_EMIT log(-1, tr("Socket has no data"));
        return;
    }
    restartIdleTimer(socket);
    buffer->append(socket->readAll());
    const HeadScan scan = scanRequestHead(view(*buffer), MaxHeadSize);
    if (scan.state == HeadScan::State::Incomplete)
        return;
    if (scan.state == HeadScan::State::Malformed) {
        Q_EMIT log(1, tr("Got a malformed request"));
        reply(socket, Reply::BadRequest);
        return;
    }
    const QByteArray head = buffer->left(qsizetype(scan.headLength));
    buffer->remove(0, qsizetype(scan.bodyStart));
    acceptHead(socket, head);
}

bool Server::isAllowedHost(const QByteArray &host) const
{
    QByteArray name = host.toLower();
    const QByteArray portSuffix = ':' + QByteArray::number(port());
    if (name.endsWith(portSuffix))
        name.chop(portSuffix.size());
    return name == "127.0.0.1" || name == "localhost";
}

void Server::acceptHead(QTcpSocket *socket, const QByteArray &head)
{
    const auto malformed = [&] {
        Q_EMIT log(1, tr("Got a malformed request"));
        reply(socket, Reply::BadRequest);
    };
    const auto forbidden = [&] {
        Q_EMIT log(1, tr("Got a forbidden request"));
        reply(socket, Reply::Forbidden);
    };

    const std::optional<RequestHead> request = parseRequestHead(view(head));
    if (!request)
        return malformed();
    if (request->method != "PUT") {
        Q_EMIT log(1, tr("Got an unimplemented request"));
        return reply(socket, Reply::NotImplemented);
    }
    // A web page that has another name resolve to 127.0.0.1 sends that name.
    const std::vector<std::string_view> hosts = request->values("Host");
    if (hosts.size() > 1
        || (hosts.size() == 1
            && !isAllowedHost(QByteArray(hosts.front().data(), qsizetype(hosts.front().size()))))) {
        Q_EMIT log(1, tr("Got a request for another host"));
        return reply(socket, Reply::Forbidden);
    }
    QString name;
    QString verb;
    if (!readTarget(request->target, &name, &verb))
        return forbidden();
    // Caught by name before anything is stored; the content is checked once it is.
    if (verb == QLatin1String("open") && Launcher::runsAsProgram(name))
        return forbidden();

    // One length and no transfer coding: anything else could make the stored body differ
    // from the one the client meant.
    const std::vector<std::string_view> lengths = request->values("Content-Length");
    if (lengths.size() != 1 || !request->values("Transfer-Encoding").empty())
        return malformed();
    const std::optional<std::int64_t> length = parseContentLength(lengths.front());
    if (!length || *length <= 0)
        return malformed();
    if (*length > m_maximumContentLength) {
        Q_EMIT log(1, tr("Got a request that is too large"));
        return reply(socket, Reply::ContentTooLarge);
    }

    auto *file = new UploadFile(socket);
    if (!file->create(name)) {
        Q_EMIT log(1, tr("Unable to open the file %1").arg(file->path()));
        reply(socket, Reply::OpenFailed, file->path());
        delete file;
        return;
    }
    m_uploads.insert(socket, PendingUpload { *length, file, 0, verb });
    disconnect(socket, nullptr, this, nullptr);
    connect(socket, &QTcpSocket::readyRead, this, &Server::handleRequest);
    connect(socket, &QTcpSocket::disconnected, this, &Server::handleRequestClose);

    // curl waits a while for this before it sends a larger body.
    const std::vector<std::string_view> expect = request->values("Expect");
    if (expect.size() == 1 && equalsIgnoringCase(expect.front(), "100-continue")
        && m_headerBuffers.value(socket).size() < *length) {
        socket->write("HTTP/1.1 100 Continue\r\n\r\n");
        socket->flush();
    }
    receiveBody(socket);
}

void Server::handleRequest()
{
    if (QTcpSocket *socket = senderSocket(sender()))
        receiveBody(socket);
}

void Server::receiveBody(QTcpSocket *socket)
{
    const auto buffer = m_headerBuffers.find(socket);
    if (buffer == m_headerBuffers.end()) {
        Q_EMIT log(-1, tr("Socket has no data"));
        return;
    }
    buffer->append(socket->readAll());
    const auto upload = m_uploads.find(socket);
    if (upload == m_uploads.end()) {
        Q_EMIT log(-1, tr("Socket has no request"));
        return;
    }
    // Bytes beyond the expected length are never used.
    const qint64 n = qMin(upload->expectedLength - upload->bytesWritten, qint64(buffer->size()));
    if (n <= 0) {
        buffer->clear();
        return;
    }
    restartIdleTimer(socket);
    QString why;
    const auto writeFailed = [&] {
        const QString path = upload->file->path();
        upload->file->discard();
        Q_EMIT log(1, tr("Unable to write the file %1: %2").arg(path, why));
        reply(socket, Reply::WriteFailed, path);
    };
    if (!upload->file->write(buffer->constData(), n, &why))
        return writeFailed();
    upload->bytesWritten += n;
    buffer->clear();
    if (upload->bytesWritten != upload->expectedLength)
        return;
    if (!upload->file->finish(&why))
        return writeFailed();
    runVerb(socket);
}

void Server::runVerb(QTcpSocket *socket)
{
    // The verb may take as long as the print time-out; the connection just waits.
    if (auto *idle = socket->findChild<QTimer *>(QLatin1String(IdleTimerName)))
        idle->stop();
    const PendingUpload upload = m_uploads.value(socket);
    const QString path = upload.file->path();
    const QPointer<UploadFile> file(upload.file);
    const auto done = [this, socket, path, file](const Launcher::Result &result) {
        if (!m_uploads.contains(socket))
            return; // the client has gone
        switch (result.outcome) {
        case Launcher::Outcome::Done:
            return reply(socket, Reply::Ok);
        case Launcher::Outcome::Refused:
            // Never handed to anyone, so nothing of it may stay.
            if (file)
                file->discard();
            Q_EMIT log(1, tr("Got a forbidden request"));
            return reply(socket, Reply::Forbidden);
        case Launcher::Outcome::NoAssociation: {
            const QString suffix = QFileInfo(path).completeSuffix();
            Q_EMIT log(1,
                tr("There is no application associated with the file name extension %1")
                    .arg(suffix));
            return reply(socket, Reply::NoAssociation, suffix);
        }
        case Launcher::Outcome::RunFailed:
            Q_EMIT log(1, tr("Failed to run the file %1").arg(path));
            return reply(socket, Reply::RunFailed);
        case Launcher::Outcome::PrintFailed:
            Q_EMIT log(1, tr("Failed to print the file %1: %2").arg(path, result.detail));
            return reply(socket, Reply::PrintFailed);
        case Launcher::Outcome::PrintTimedOut:
            Q_EMIT log(1, tr("Printing the file %1 timed out").arg(path));
            return reply(socket, Reply::PrintTimedOut);
        }
    };
    if (upload.verb == QLatin1String("open"))
        m_launcher->open(path, socket, done);
    else
        m_launcher->print(path, socket, done);
}

void Server::reply(QTcpSocket *socket, Reply code, const QString &text)
{
    if (auto *idle = socket->findChild<QTimer *>(QLatin1String(IdleTimerName)))
        idle->stop();
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    socket->write(replyBytes(code, text));
    socket->flush();

    // Close our side once the reply is out, then read and drop what the client still
    // sends until it closes too, or the linger time ends.
    connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
    const auto closeWhenSent = [socket] {
        if (socket->bytesToWrite() == 0 && socket->state() == QAbstractSocket::ConnectedState)
            ::shutdown(int(socket->socketDescriptor()), SHUT_WR);
    };
    connect(socket, &QTcpSocket::bytesWritten, socket, closeWhenSent);
    closeWhenSent();
    QTimer::singleShot(LingerMs, socket, [socket] { socket->abort(); });
}

void Server::forget(QTcpSocket *socket)
{
    socket->deleteLater();
    m_headerBuffers.remove(socket);
    Q_EMIT log(3, tr("A connection has closed"));
}

void Server::handleDataClose()
{
    if (QTcpSocket *socket = senderSocket(sender()))
        forget(socket);
}

void Server::handleRequestClose()
{
    QTcpSocket *socket = senderSocket(sender());
    if (!socket)
        return;
    // A file cut short goes at once; a finished one stays.
    const PendingUpload upload = m_uploads.take(socket);
    if (upload.file && upload.bytesWritten != upload.expectedLength)
        upload.file->discard();
    forget(socket);
}

namespace
{

QByteArray replyBytes(Server::Reply code, const QString &text)
{
    using R = Server::Reply;
    static const ReplyText table[] = {
        { R::Ok, "200 Ok", "Ok" },
        { R::BadRequest, "400 Bad Request", "Bad Request" },
        { R::Forbidden, "403 Forbidden", "Forbidden" },
        { R::ContentTooLarge, "413 Request Entity Too Large", "Request Entity Too Large" },
        { R::OpenFailed, "500 Internal Server Error", "Unable to open the file %1" },
        { R::WriteFailed, "500 Internal Server Error", "Unable to write the file %1" },
        { R::NoAssociation, "500 Internal Server Error",
            "There is no application associated with the file name extension %1" },
        { R::RunFailed, "500 Internal Server Error", "Failed to run the file" },
        { R::PrintFailed, "500 Internal Server Error", "Failed to print the file" },
        { R::PrintTimedOut, "500 Internal Server Error", "Printing the file timed out" },
        { R::NotImplemented, "501 Not Implemented", "Not Implemented" },
        { R::Unavailable, "503 Service Unavailable", "Service Unavailable" },
    };
    for (const ReplyText &row : table) {
        if (row.code != code)
            continue;
        QString body = QString::fromLatin1(row.body);
        if (body.contains(QLatin1String("%1")))
            body = body.arg(text);
        return QByteArray("HTTP/1.0 ") + row.statusLine + "\r\nContent-Type: text/plain;\r\n\r\n"
            + body.toUtf8() + '\n';
    }
    Q_UNREACHABLE();
    return QByteArray();
}

} // namespace

} // namespace Drennick
