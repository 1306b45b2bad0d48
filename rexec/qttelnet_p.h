#pragma once

#include "nvtencoder.h"
#include "textpieces.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QQueue>
#include <QRegularExpression>

class QSocketNotifier;
class QTcpSocket;
class QtTelnet;
class QtTelnetAuth;

// The protocol state of one QtTelnet: option modes, our unanswered requests, the
// receive queue and the login flags. Owned by its QtTelnet.
class QtTelnetPrivate final : public QObject
{
    Q_OBJECT
public:
    explicit QtTelnetPrivate(QtTelnet *parent);
    ~QtTelnetPrivate() override;

    void setSocket(QTcpSocket *socket);
    void sendCommand(const QByteArray &command);
    void sendCommand(char verb, char option);
    // Data and controls of the user: held while the connection is being made.
    void sendUserBytes(const QByteArray &bytes);
    void sendWindowSize();
    bool allowOption(int option) const;
    bool allowOperation(char verb, char option) const;
    void setMode(char verb, char option);
    void consume();
    qsizetype parseIAC(const QByteArray &data, qsizetype from);
    qsizetype parsePlaintext(const QByteArray &data, qsizetype from);
    qsizetype skipSubnegotiation(const QByteArray &data, qsizetype from);
    void handleText(const QByteArray &bytes);
    void subOption(const QByteArray &data);
    void authenticate(const QByteArray &data);
    static QByteArray escapeIac(const QByteArray &bytes);

    QMap<quint8, bool> modes;
    QList<QPair<quint8, quint8>> sent;
    QtTelnet *q;
    QTcpSocket *socket = nullptr;
    QQueue<QByteArray> buffers;
    QSocketNotifier *notifier = nullptr;
    int windowWidth = -1;
    int windowHeight = -1;
    // Longest subnegotiation kept: the ones we answer are a few bytes long.
    static constexpr qsizetype s_subnegotiationLimit = 4096;
    bool skippingSubnegotiation = false;
    // How far an unfinished subnegotiation at the start of the input was read, and its
    // data so far: the next read goes on from there instead of reading it all again.
    qsizetype subnegotiationRead = 0;
    QByteArray subnegotiationData;
    // The last byte consumed was plain text: a 242 that follows is text too, however the
    // stream was cut into reads, not a data mark.
    bool inText = false;
    bool connected = false;
    bool everConnected = false;
    bool noCheck = false;
    bool loginRequested = false;
    bool loginPending = false;
    bool passwordPending = false;
    QMap<int, QtTelnetAuth *> authentications;
    QtTelnetAuth *currentAuth = nullptr;
    bool nullAuth = false;
    QRegularExpression loginPattern;
    QRegularExpression passwordPattern;
    QRegularExpression promptPattern;
    QString login;
    QString password;
    bool haveLogin = false;
    bool havePassword = false;
    QString display;
    QByteArray pendingOutput;
    NvtEncoder nvt;
    Halvern::TextPieces text;

public Q_SLOTS:
    void socketConnected();
    void socketConnectionClosed();
    void socketReadyRead();
    void socketError(QAbstractSocket::SocketError error);
    void socketException(int);
};
