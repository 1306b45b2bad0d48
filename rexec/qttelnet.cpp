/*
 * Speaks the client side of telnet over one TCP socket: it answers option requests, separates
 * commands from text, and signals text, login progress and the connection's end. Input runs from
 * socketReadyRead through consume to parseIAC or parsePlaintext, and text goes on to handleText;
 * an unfinished command is queued until more bytes arrive. Negotiation goes out through
 * sendCommand, which drops it without a connection, while typed data goes through sendUserBytes,
 * which keeps it while a connection is being made. Prompt matching for the login starts only once
 * nullAuth is set.
 */
#include "qttelnet.h"

#include "qttelnet_p.h"
#include "qttelnetauthnull.h"
#include "secrets.h"

#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QTcpSocket>

#include <algorithm>
#include <utility>

#include <sys/socket.h>

Q_LOGGING_CATEGORY(lcTelnet, "corvane.rexec.telnet")

namespace
{

namespace Code
{
// Kept as char, like the input bytes: where char is signed, 255 becomes -1 on both sides of a
// comparison.
constexpr char IAC = char(255);
constexpr char DONT = char(254);
constexpr char DO = char(253);
constexpr char WONT = char(252);
constexpr char WILL = char(251);
constexpr char SB = char(250);
constexpr char DM = char(242);
constexpr char SE = char(240);
} // namespace Code

namespace Option
{
constexpr char SuppressGoAhead = 3;
constexpr char Status = 5;
constexpr char Logout = 18;
constexpr char TerminalType = 24;
constexpr char Naws = 31;
constexpr char Linemode = 34;
constexpr char XDisplayLocation = 35;
constexpr char Authentication = 37;
constexpr char NewEnviron = 39;
} // namespace Option

constexpr char Is = 0;
constexpr char Send = 1;
constexpr char Info = 2;

// Command code of each Control value, and whether the urgent Synch follows it.
struct ControlCode {
    quint8 code;
    bool synch;
};
// Indexed by the Control value, so the order must follow that enum. The second entry sends 255 244
// and then the Synch.
constexpr ControlCode s_controls[] = {
    { 249, false }, // GA
    { 244, true }, // IP
    { 246, true }, // AYT
    { 245, true }, // AO
    { 247, false }, // EC
    { 248, false }, // EL
    { 243, false }, // BRK
    { 236, false }, // EOF
    { 237, false }, // SUSP
    { 238, false }, // ABORT
};

QByteArray command(char verb, char option)
{
    const char bytes[] = { Code::IAC, verb, option };
    return QByteArray(bytes, 3);
}

// The payload is inserted as it is, so the caller must double any byte 255 in it first
// (escapeIac).
QByteArray subnegotiation(char option, const QByteArray &payload)
{
    // Starting from an empty QByteArray makes each + append; chars alone would be added as
    // integers.
    return QByteArray() + Code::IAC + Code::SB + option + payload + Code::IAC + Code::SE;
}

} // namespace

QtTelnetPrivate::QtTelnetPrivate(QtTelnet *parent)
    : q(parent)
    , loginPattern(QStringLiteral("login:"))
    , passwordPattern(QStringLiteral("Password:"))
{
    setSocket(new QTcpSocket(this));
}

QtTelnetPrivate::~QtTelnetPrivate()
{
    if (socket) {
        // Deleting a connected socket can emit disconnected. Cutting the slots off first keeps
        // loggedOut from going out through q while QtTelnet is being destroyed.
        disconnect(socket, nullptr, this, nullptr);
        delete socket;
    }
    delete notifier;
    // authenticate takes a chosen object out of the map, so it is not deleted a second time by
    // qDeleteAll.
    delete currentAuth;
    qDeleteAll(authentications);
    Halvern::wipe(password);
}

void QtTelnetPrivate::setSocket(QTcpSocket *newSocket)
{
    if (socket) {
        // Must come before connected is cleared, or sendCommand would drop it; the flush pushes it
        // out before the socket goes.
        sendCommand(Code::DO, Option::Logout);
        socket->flush();
        delete notifier;
        // Nulled before the socket is deleted, because closing it can run socketConnectionClosed,
        // which deletes notifier too.
        notifier = nullptr;
        delete socket;
    }
    socket = newSocket;
    connected = false;
    if (!socket)
        return;
    connect(socket, &QTcpSocket::connected, this, &QtTelnetPrivate::socketConnected);
    connect(socket, &QTcpSocket::disconnected, this, &QtTelnetPrivate::socketConnectionClosed);
    connect(socket, &QTcpSocket::readyRead, this, &QtTelnetPrivate::socketReadyRead);
    connect(socket, &QTcpSocket::errorOccurred, this, &QtTelnetPrivate::socketError);
}

void QtTelnetPrivate::sendCommand(const QByteArray &bytes)
{
    if (!connected || bytes.isEmpty())
        return;
    // Three bytes starting with IAC are a negotiation and are tracked. A subnegotiation has at
    // least five, so it is written each time.
    if (bytes.size() == 3 && bytes.at(0) == Code::IAC) {
        // An answer that only confirms a request of ours is not repeated; that is
        // what keeps the two sides from answering each other for ever (RFC 854).
        const QPair<quint8, quint8> pair(quint8(bytes.at(1)), quint8(bytes.at(2)));
        // For example, socketConnected sends WILL 37 and records it. When DO 37 comes back,
        // parseIAC answers WILL 37, which is found here, removed and not sent.
        if (sent.removeOne(pair))
            return;
        sent.append(pair);
    }
    socket->write(bytes);
}

void QtTelnetPrivate::sendCommand(char verb, char option)
{
    sendCommand(command(verb, option));
}

void QtTelnetPrivate::sendUserBytes(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    if (connected) {
        socket->write(bytes);
        return;
    }
    // Typed ahead while the connection is being made: kept, sent once it is up.
    const auto state = socket ? socket->state() : QAbstractSocket::UnconnectedState;
    // In other unconnected states the bytes are dropped, so input typed after the end does not
    // reach a later connection.
    if (state == QAbstractSocket::HostLookupState || state == QAbstractSocket::ConnectingState)
        pendingOutput += bytes;
}

QByteArray QtTelnetPrivate::escapeIac(const QByteArray &bytes)
{
    QByteArray out = bytes;
    out.replace(QByteArray(1, Code::IAC), QByteArray(2, Code::IAC));
    return out;
}

void QtTelnetPrivate::sendWindowSize()
{
    if (!modes.value(quint8(Option::Naws)) || !q->isValidWindowSize())
        return;
    QByteArray size;
    // High byte first, 16 bits for each side: 300 by 24 becomes 1 44 0 24. A byte 255 is then
    // doubled, so a width of 255 goes out as 0 255 255.
    size += char(quint16(windowWidth) >> 8);
    size += char(quint16(windowWidth) & 0xff);
    size += char(quint16(windowHeight) >> 8);
    size += char(quint16(windowHeight) & 0xff);
    sendCommand(subnegotiation(Option::Naws, escapeIac(size)));
}

// Lists the options accepted when the peer raises them. Authentication is not among them because
// parseIAC accepts it separately.
bool QtTelnetPrivate::allowOption(int option) const
{
    switch (option) {
    case Option::SuppressGoAhead:
    case Option::Status:
    case Option::Logout:
    case Option::TerminalType:
    case Option::Linemode:
    case Option::XDisplayLocation:
    case Option::NewEnviron:
        return true;
    case Option::Naws:
        return q->isValidWindowSize();
    default:
        return false;
    }
}

// Filters out requests that change nothing, so they get no answer: DO for an option already on,
// DONT for one already off. WILL and WONT always pass, since modes records only DO and DONT.
bool QtTelnetPrivate::allowOperation(char verb, char option) const
{
    const bool mode = modes.value(quint8(option), false);
    if (verb == Code::DO && mode)
        return false;
    if (verb == Code::DONT && !mode)
        return false;
    return true;
}

void QtTelnetPrivate::setMode(char verb, char option)
{
    if (verb != Code::DO && verb != Code::DONT)
        return;
    modes[quint8(option)] = (verb == Code::DO);
    if (option == Option::Naws && modes.value(quint8(Option::Naws)))
        sendWindowSize();
}

void QtTelnetPrivate::socketConnected()
{
    // Set before the requests below, because sendCommand writes nothing while it is false.
    connected = true;
    everConnected = true;
    delete notifier;
    notifier = new QSocketNotifier(socket->socketDescriptor(), QSocketNotifier::Exception, this);
    connect(notifier, &QSocketNotifier::activated, this,
        [this](QSocketDescriptor descriptor) { socketException(int(descriptor)); });
    sendCommand(Code::WILL, Option::Authentication);
    sendCommand(Code::DO, Option::SuppressGoAhead);
    sendCommand(Code::WILL, Option::Linemode);
    sendCommand(Code::DO, Option::Status);
    if (q->isValidWindowSize())
        sendCommand(Code::WILL, Option::Naws);
    sendCommand(Code::WILL, Option::XDisplayLocation);
    sendCommand(Code::WILL, Option::NewEnviron);
    if (!pendingOutput.isEmpty()) {
        // The pointer overload copies; the QByteArray one would share a large block
        // with pendingOutput, and the wipe would zero what is still to be sent.
        socket->write(pendingOutput.constData(), pendingOutput.size());
        Halvern::wipe(pendingOutput);
    }
}

void QtTelnetPrivate::socketConnectionClosed()
{
    delete notifier;
    notifier = nullptr;
    const bool wasConnected = connected;
    connected = false;
    // close() has already said so when it ended the connection itself.
    if (wasConnected)
        Q_EMIT q->loggedOut();
}

void QtTelnetPrivate::socketReadyRead()
{
    // Queued behind what consume left over, so a command split between two reads is parsed as one.
    buffers.enqueue(socket->readAll());
    consume();
}

void QtTelnetPrivate::socketError(QAbstractSocket::SocketError error)
{
    Q_EMIT q->connectionError(error);
}

void QtTelnetPrivate::socketException(int)
{
}

// Joins the queue into one block and lets a parser take bytes from its front. Each parser returns
// the number it used; 0 means the unit is incomplete, and the rest waits for the next read.
void QtTelnetPrivate::consume()
{
    QByteArray data;
    while (!buffers.isEmpty())
        data += buffers.dequeue();
    qsizetype position = 0;
    while (position < data.size()) {
        const char c = data.at(position);
        qsizetype used;
        bool text = false;
        if (skippingSubnegotiation) {
            // Tested first, since the rest of an oversized subnegotiation must not be read as
            // commands or text.
            used = skipSubnegotiation(data, position);
        } else if (c == Code::DM && !inText) {
            // Outside text, 242 is the data mark of a Synch and is dropped. inText outlives the
            // call, so a text run cut at the end of a block may go on with 242 as data.
            used = 1;
        } else if (c == Code::IAC) {
            used = parseIAC(data, position);
        } else {
            used = parsePlaintext(data, position);
            text = true;
        }
        if (used == 0)
            break;
        inText = text;
        position += used;
    }
    // The unfinished command now starts the queue, so the next call meets it at position 0;
    // parseIAC relies on that to resume.
    if (position < data.size())
        buffers.enqueue(data.mid(position));
}

// Handles one command at from and returns its length, or 0 while its end is missing. With the mode
// off, 255 253 24 (DO TerminalType) is answered with 255 251 24, switches the mode on and returns
// 3.
qsizetype QtTelnetPrivate::parseIAC(const QByteArray &data, qsizetype from)
{
    const qsizetype left = data.size() - from;
    if (left < 2)
        return 0;
    const char second = data.at(from + 1);

    if (second == Code::WILL || second == Code::WONT || second == Code::DO
        || second == Code::DONT) {
        if (left < 3)
            return 0;
        const char verb = second;
        const char option = data.at(from + 2);
        // Taken as the end of the session: the connection is closed without an answer.
        if (verb == Code::WONT && option == Option::Logout) {
            q->close();
            return 3;
        }
        // Without authentication the login falls back to prompts, and nullAuth lets handleText
        // look for them. With neither a login nor a password pattern there is nothing to wait for,
        // so loggedIn goes out here.
        if (verb == Code::DONT && option == Option::Authentication) {
            if (loginPattern.pattern().isEmpty() && passwordPattern.pattern().isEmpty())
                Q_EMIT q->loggedIn();
            nullAuth = true;
        }
        if (!allowOperation(verb, option))
            return 3;
        const bool acceptable = option == Option::Authentication || allowOption(quint8(option));
        // DO gets WILL or WONT and WILL gets DO or DONT, depending on the option. WONT and DONT
        // can only be confirmed.
        char answer;
        if (verb == Code::DO)
            answer = acceptable ? Code::WILL : Code::WONT;
        else if (verb == Code::WILL)
            answer = acceptable ? Code::DO : Code::DONT;
        else if (verb == Code::WONT)
            answer = Code::DONT;
        else
            answer = Code::WONT;
        sendCommand(answer, option);
        // Follows the answer, so a window size sent by setMode comes after it.
        setMode(verb, option);
        return 3;
    }

    if (second == Code::SB) {
        // The data end at the first IAC SE; IAC IAC inside them is one data byte 255.
        // An unfinished one waits for more input, but only up to a limit: beyond it
        // the peer is flooding us, and the rest up to IAC SE is skipped unread.
        // An unfinished one is kept at the start of the input (consume), so what was
        // read of it last time still holds.
        QByteArray payload;
        qsizetype i = from + 2;
        // Continues where the last call stopped instead of scanning the kept bytes again. At any
        // other position the subnegotiation has not been started yet.
        if (from == 0 && subnegotiationRead > 0) {
            i = subnegotiationRead;
            payload = std::exchange(subnegotiationData, QByteArray());
        }
        subnegotiationRead = 0;
        subnegotiationData.clear();
        while (i < data.size()) {
            // i stands at the start of a byte or an IAC pair, never inside a pair, so
            // skipSubnegotiation can continue from it.
            if (i - from > s_subnegotiationLimit) {
                qCWarning(lcTelnet, "subnegotiation longer than %lld bytes dropped",
                    qlonglong(s_subnegotiationLimit));
                skippingSubnegotiation = true;
                return i - from;
            }
            const char c = data.at(i);
            if (c != Code::IAC) {
                payload += c;
                ++i;
                continue;
            }
            // The partner of this IAC is still to come; i stays on it for the next call.
            if (i + 1 >= data.size())
                break;
            const char next = data.at(i + 1);
            if (next == Code::SE) {
                if (!payload.isEmpty())
                    subOption(payload);
                return i + 2 - from;
            }
            payload += next;
            i += 2;
        }
        // Progress is kept only at position 0. A subnegotiation further in first moves to the
        // front of the queue and is then scanned again from its start.
        if (from == 0) {
            subnegotiationRead = i;
            subnegotiationData = std::move(payload);
        }
        return 0;
    }

    if (second == Code::IAC) {
        handleText(QByteArray(1, Code::IAC));
        return 2;
    }
    // DM, NOP, GA, AYT and every other two-byte command: nothing for a client to do.
    return 2;
}

qsizetype QtTelnetPrivate::skipSubnegotiation(const QByteArray &data, qsizetype from)
{
    qsizetype i = from;
    while (i < data.size()) {
        if (data.at(i) != Code::IAC) {
            ++i;
            continue;
        }
        if (i + 1 >= data.size())
            return i - from; // keep the lone IAC until its partner arrives
        if (data.at(i + 1) == Code::SE) {
            skippingSubnegotiation = false;
            return i + 2 - from;
        }
        // Steps over the pair, so that in 255 255 240 the second 255 is not taken for the start of
        // IAC SE.
        i += 2;
    }
    return i - from;
}

// Needs at least one byte, which parseIAC ensures by skipping empty payloads. The first byte is
// the option, the second tells whether the peer wants a value sent.
void QtTelnetPrivate::subOption(const QByteArray &data)
{
    const char option = data.at(0);
    const bool send = data.size() > 1 && data.at(1) == Send;
    switch (option) {
    case Option::TerminalType:
        if (send)
            sendCommand(subnegotiation(Option::TerminalType, QByteArray(1, Is) + "UNKNOWN"));
        break;
    case Option::XDisplayLocation:
        if (send)
            sendCommand(subnegotiation(
                Option::XDisplayLocation, QByteArray(1, Is) + escapeIac(display.toLocal8Bit())));
        break;
    case Option::NewEnviron:
        if (send) {
            // An empty Is goes out first and the display follows in an Info; ":0" gives 2 0
            // DISPLAY 1 :0 as its payload.
            sendCommand(subnegotiation(Option::NewEnviron, QByteArray(1, Is)));
            QByteArray info(1, Info);
            info += char(0); // VAR
            info += "DISPLAY";
            info += char(1); // VALUE
            info += escapeIac(display.toLocal8Bit());
            sendCommand(subnegotiation(Option::NewEnviron, info));
        }
        break;
    case Option::Authentication:
        authenticate(data);
        break;
    case Option::Naws:
        break;
    default:
        qCWarning(lcTelnet, "QtTelnetPrivate::parseIAC: unknown suboption %d", int(quint8(option)));
        break;
    }
}

void QtTelnetPrivate::authenticate(const QByteArray &data)
{
    const bool bothPatternsEmpty
        = loginPattern.pattern().isEmpty() && passwordPattern.pattern().isEmpty();
    if (!currentAuth) {
        if (data.size() < 2 || data.at(1) != Send)
            return;
        // Types and their modifiers come in pairs after the first two bytes, hence the step of 2.
        // The first offered type that is registered wins, so the peer's order decides.
        for (qsizetype i = 2; i < data.size() && !currentAuth; i += 2) {
            QtTelnetAuth *found = authentications.value(quint8(data.at(i)), nullptr);
            if (found) {
                currentAuth = found;
                authentications.remove(quint8(data.at(i)));
                Q_EMIT q->loginRequired();
            }
        }
        if (!currentAuth) {
            // No offered type is registered, so the null type takes over and the login moves to
            // the prompts. If the login and password patterns are both empty, noCheck turns that
            // matching off as well.
            currentAuth = new QtTelnetAuthNull;
            nullAuth = true;
            if (bothPatternsEmpty)
                noCheck = true;
        }
    }
    // Also runs for later messages of the same exchange, because currentAuth stays set.
    const QByteArray answer = currentAuth->reply(data);
    if (!answer.isEmpty())
        sendCommand(answer);
    if (currentAuth->state() == QtTelnetAuth::AuthRefused) {
        Q_EMIT q->loginFailed();
    } else if (currentAuth->state() == QtTelnetAuth::AuthAccepted) {
        if (bothPatternsEmpty)
            Q_EMIT q->loggedIn();
        if (!nullAuth)
            noCheck = true;
    }
}

// consume calls this only at a byte other than IAC, so the run is never empty and the result never
// 0, which would mean incomplete.
qsizetype QtTelnetPrivate::parsePlaintext(const QByteArray &data, qsizetype from)
{
    // The run ends at the next command; NULs in it are dropped (CR NUL is a bare CR).
    // One piece of text per run, not per NUL: output full of NULs stays fast.
    const qsizetype end = qsizetype(std::find(data.cbegin() + from, data.cend(), Code::IAC) - data.cbegin());
    QByteArray text = data.mid(from, end - from);
    text.removeIf([](char c) { return c == '\0'; });
    if (!text.isEmpty())
        handleText(text);
    // Counts the dropped NULs too, since the position must move past them.
    return end - from;
}

void QtTelnetPrivate::handleText(const QByteArray &bytes)
{
    // The local string hides the member decoder of the same name, hence this->.
    const QString text = this->text.decode(bytes);
    // A match means that the login succeeded. noCheck then ends all matching, including the login
    // and password tests below for this same text.
    if (!noCheck && nullAuth && !promptPattern.pattern().isEmpty()
        && promptPattern.match(text).hasMatch()) {
        Q_EMIT q->loggedIn();
        noCheck = true;
    }
    if (!noCheck && nullAuth) {
        if (!loginPattern.pattern().isEmpty() && loginPattern.match(text).hasMatch()) {
            // Limits loginRequired to one signal until a password has been sent. Credentials
            // already stored are sent just below; a later login() finds loginPending set and sends
            // the name itself.
            if (!loginRequested) {
                Q_EMIT q->loginRequired();
                loginRequested = true;
                loginPending = true;
            }
            if (haveLogin) {
                q->sendData(login + QLatin1Char('\n'));
                loginPending = false;
            }
        }
        if (!passwordPattern.pattern().isEmpty() && passwordPattern.match(text).hasMatch()) {
            if (!loginRequested) {
                Q_EMIT q->loginRequired();
                loginRequested = true;
                passwordPending = true;
            }
            if (havePassword) {
                // A named string instead of a temporary, so that it can be wiped after sending.
                QString line = password + QLatin1Char('\n');
                q->sendData(line);
                Halvern::wipe(line);
                Halvern::wipe(password);
                loginPending = true;
                passwordPending = true;
                loginRequested = false;
            }
        }
    }
    // Comes last, after any login signal that the same text raised.
    if (!text.isEmpty())
        Q_EMIT q->message(text);
}

QtTelnet::QtTelnet(QObject *parent)
    : QObject(parent)
    , d(new QtTelnetPrivate(this))
{
}

QtTelnet::~QtTelnet()
{
    delete d;
}

void QtTelnet::connectToHost(const QString &host, quint16 port)
{
    if (d->connected)
        return;
    // Returns before the connection is up; input sent meanwhile waits in pendingOutput until
    // socketConnected writes it.
    d->socket->connectToHost(host, port, QIODevice::ReadWrite);
}

// Each credential goes out at once if its prompt is pending; otherwise it is stored until
// handleText sees the prompt.
void QtTelnet::login(const QString &user, const QString &password)
{
    d->haveLogin = true;
    d->havePassword = true;
    if (d->loginPending)
        sendData(user + QLatin1Char('\n'));
    else
        d->login = user;
    if (d->passwordPending) {
        QString line = password + QLatin1Char('\n');
        sendData(line);
        Halvern::wipe(line);
    } else {
        d->password = password;
    }
}

void QtTelnet::setWindowSize(const QSize &size)
{
    setWindowSize(size.width(), size.height());
}

void QtTelnet::setWindowSize(int width, int height)
{
    const bool wasValid = isValidWindowSize();
    d->windowWidth = width;
    d->windowHeight = height;
    if (wasValid && isValidWindowSize())
        d->sendWindowSize();
    else if (isValidWindowSize())
        d->sendCommand(Code::WILL, Option::Naws);
    else if (wasValid)
        d->sendCommand(Code::WONT, Option::Naws);
}

QSize QtTelnet::windowSize() const
{
    if (d->modes.value(quint8(Option::Naws)))
        return QSize(d->windowWidth, d->windowHeight);
    return QSize(-1, -1);
}

bool QtTelnet::isValidWindowSize() const
{
    const QSize size = windowSize();
    return size.width() >= 0 && size.height() >= 0;
}

void QtTelnet::setSocket(QTcpSocket *socket)
{
    // The socket becomes a child of d, and the next setSocket or d's destructor deletes it.
    if (socket)
        socket->setParent(d);
    d->setSocket(socket);
}

QTcpSocket *QtTelnet::socket() const
{
    return d->socket;
}

void QtTelnet::setPromptPattern(const QRegularExpression &pattern)
{
    d->promptPattern = pattern;
}

void QtTelnet::setLoginPattern(const QRegularExpression &pattern)
{
    d->loginPattern = pattern;
}

void QtTelnet::setPasswordPattern(const QRegularExpression &pattern)
{
    d->passwordPattern = pattern;
}

void QtTelnet::setDisplayLocation(const QString &where)
{
    d->display = where;
}

bool QtTelnet::isConnected() const
{
    return d->connected;
}

bool QtTelnet::hasConnected() const
{
    return d->everConnected;
}

qint64 QtTelnet::bytesToWrite() const
{
    // Includes input typed ahead, which the socket does not know about yet.
    return d->pendingOutput.size() + (d->socket ? d->socket->bytesToWrite() : 0);
}

void QtTelnet::close()
{
    if (!d->connected)
        return;
    delete d->notifier;
    d->notifier = nullptr;
    // Cleared before the socket closes, so that socketConnectionClosed stays silent and loggedOut
    // goes out once, from here.
    d->connected = false;
    d->socket->close();
    Q_EMIT loggedOut();
}

void QtTelnet::logout()
{
    // Only a request: the connection stays open until the peer answers WONT Logout or closes it.
    d->sendCommand(Code::DO, Option::Logout);
}

void QtTelnet::sendControl(Control control)
{
    if (control < GoAhead || control > Abort)
        return;
    const ControlCode code = s_controls[control];
    // Gives a pending CR its NUL first, so the command does not fall between the CR and the byte
    // that settles it.
    QByteArray bytes = d->nvt.finish();
    bytes += Code::IAC;
    bytes += char(code.code);
    // Sent as user bytes, so a control typed while connecting keeps its place in the typed-ahead
    // text. The Synch needs a connection and is left out then.
    d->sendUserBytes(bytes);
    if (code.synch)
        sendSync();
}

void QtTelnet::sendData(const QString &text)
{
    // One encoder serves all calls, so a CR ending one text and an LF starting the next still make
    // a single line end.
    d->sendUserBytes(d->nvt.encode(text.toLocal8Bit()));
}

void QtTelnet::sendSync()
{
    if (!d->connected)
        return;
    // The Synch is IAC DM with DM as the urgent byte (RFC 854): IAC goes in band
    // after everything queued before it, DM out of band.
    d->socket->write(QByteArray(1, Code::IAC));
    // The socket buffers its writes but send() goes straight to the descriptor, so the buffer must
    // be empty or DM would overtake earlier bytes. The wait has no time limit; a failed wait ends
    // the loop.
    while (d->socket->bytesToWrite() > 0 && d->socket->waitForBytesWritten(-1)) { }
    const char mark = Code::DM;
    ::send(int(d->socket->socketDescriptor()), &mark, 1, MSG_OOB | MSG_NOSIGNAL);
}
