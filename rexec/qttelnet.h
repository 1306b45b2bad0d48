#pragma once

#include <QAbstractSocket>
#include <QObject>
#include <QSize>

class QRegularExpression;
class QTcpSocket;
class QtTelnetPrivate;

// A telnet client (RFC 854/855) on a TCP socket it owns: negotiates its options,
// answers terminal type, X display location, new environment and null authentication,
// hands received text on through message(), and sends text (as the network virtual
// terminal requires), controls and the urgent Synch. Lives on one thread.
// Socket failures are only reported (connectionError); the client closes nothing itself.
class QtTelnet final : public QObject
{
    Q_OBJECT
public:
    enum Control {
        GoAhead,
        InterruptProcess,
        AreYouThere,
        AbortOutput,
        EraseCharacter,
        EraseLine,
        Break,
        EndOfFile,
        Suspend,
        Abort
    };
    Q_ENUM(Control)

    explicit QtTelnet(QObject *parent = nullptr);
    ~QtTelnet() override;

    void connectToHost(const QString &host, quint16 port = 23);
    void login(const QString &user, const QString &password);

    void setWindowSize(const QSize &size);
    void setWindowSize(int width, int height);
    QSize windowSize() const;
    bool isValidWindowSize() const;

    void setSocket(QTcpSocket *socket);
    QTcpSocket *socket() const;

    void setPromptPattern(const QRegularExpression &pattern);
    void setLoginPattern(const QRegularExpression &pattern);
    void setPasswordPattern(const QRegularExpression &pattern);
    void setDisplayLocation(const QString &where);

    bool isConnected() const;
    // Whether a connection was ever established.
    bool hasConnected() const;
    // Bytes of ours not yet handed to the system: held until connected, or in the socket.
    qint64 bytesToWrite() const;

public Q_SLOTS:
    void close();
    void logout();
    void sendControl(QtTelnet::Control control);
    void sendData(const QString &text);
    void sendSync();

Q_SIGNALS:
    void loginRequired();
    void loginFailed();
    void loggedIn();
    void loggedOut();
    void connectionError(QAbstractSocket::SocketError error);
    void message(const QString &text);

private:
    friend class QtTelnetPrivate;
    QtTelnetPrivate *d;
};
