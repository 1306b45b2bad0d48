#include "session.h"

#include "arguments.h"
#include "connectionoptions.h"
#include "console.h"
#include "inputthrottle.h"
#include "iosink.h"
#include "qttelnet.h"
#include "runtimeerror.h"
#include "socketcloser.h"
#include "socketsource.h"
#include "socketstartup.h"
#include "stdinreadthread.h"
#include "telnetcloser.h"
#include "telnetsource.h"

#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

#include <csignal>
#include <cstring>
#include <memory>

#include <unistd.h>

namespace Halvern
{

namespace
{

// Standard output and error as unbuffered binary files, with a sink on each: bytes
// reach the descriptor as written. The descriptors stay open when the files go.
struct StandardStreams {
    QFile out;
    QFile err;
    IOSink outSink;
    IOSink errSink;

    StandardStreams()
    {
        out.open(STDOUT_FILENO, QIODevice::WriteOnly | QIODevice::Unbuffered,
            QFileDevice::DontCloseHandle);
        err.open(STDERR_FILENO, QIODevice::WriteOnly | QIODevice::Unbuffered,
            QFileDevice::DontCloseHandle);
        outSink.setDevice(&out);
        errSink.setDevice(&err);
    }
};

// The reader may still be blocked on standard input when the session ends; a running
// QThread must not be destroyed, so it is left to end with the process.
void releaseReader(StdinReadThread *reader)
{
    if (reader->isFinished())
        delete reader;
}

QString mainText(const char *text)
{
    return QCoreApplication::translate("main", text);
}

} // namespace

int runSocketSession(ConnectionOptions &options)
{
    const int protocol = int(options.protocol());
    const QString host = options.host();

    QList<QHostAddress> addresses;
    QHostAddress literal;
    if (literal.setAddress(host)) {
        addresses.append(literal);
    } else {
        if (options.verbose())
            printErrorLine(mainText("Looking up host %1").arg(host));
        addresses = lookupHost(host);
    }

    const bool reserved = options.protocol() != Protocol::Rexec;
    std::unique_ptr<QTcpSocket> socket(
        connectRaw(addresses, defaultPort(protocol), reserved, options.verbose()));
    if (options.verbose())
        printErrorLine(mainText("Connected from address %1 port %2")
                           .arg(socket->localAddress().toString())
                           .arg(socket->localPort()));

    switch (options.protocol()) {
    case Protocol::Rexec:
        rexecHandshake(options.user(), options.password(), options.command(), socket.get());
        break;
    case Protocol::Rsh:
        rshHandshake(options.user(), options.command(), socket.get());
        break;
    default:
        rloginHandshake(options.user(), socket.get());
        break;
    }
    options.wipePassword();

    auto *reader = new StdinReadThread;
    IOSink socketSink;
    socketSink.setDevice(socket.get());
    SocketCloser closer;
    closer.setSocket(socket.get());
    QTcpSocket *raw = socket.get();
    InputThrottle throttle(reader, [raw] { return raw->bytesToWrite(); });

    QObject::connect(reader, qOverload<const QByteArray &>(&StdinReadThread::gotData), &socketSink,
        qOverload<const QByteArray &>(&IOSink::writeData));
    QObject::connect(reader, qOverload<const QByteArray &>(&StdinReadThread::gotData), &throttle,
        &InputThrottle::blockQueued);
    QObject::connect(raw, &QTcpSocket::bytesWritten, &throttle, &InputThrottle::drained);
    QObject::connect(reader, &QThread::finished, &closer, &SocketCloser::sendEOF);

    SocketSource source;
    source.setSocket(raw);
    StandardStreams streams;
    QObject::connect(&source, &SocketSource::gotData, &streams.outSink,
        qOverload<const QByteArray &>(&IOSink::writeData));
    QObject::connect(&source, &SocketSource::gotError, &streams.errSink,
        qOverload<const QString &>(&IOSink::writeData));

    QTimer::singleShot(0, reader, [reader] { reader->start(); });
    QObject::connect(raw, &QTcpSocket::disconnected, qApp, &QCoreApplication::quit);
    // The peer may have finished before the session was wired (a short command's
    // output and close arrive with the reply byte): hand on what came, then stop.
    if (raw->state() != QAbstractSocket::ConnectedState)
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);

    const int result = QCoreApplication::exec();
    releaseReader(reader);
    return result;
}

int runTelnetSession(ConnectionOptions &options)
{
    options.wipePassword();
    QtTelnet telnet;
    auto *reader = new StdinReadThread;
    TelnetCloser closer;
    closer.setTelnet(&telnet);
    InputThrottle throttle(reader, [&telnet] { return telnet.bytesToWrite(); });

    QObject::connect(reader, qOverload<const QString &>(&StdinReadThread::gotData), &telnet,
        &QtTelnet::sendData);
    QObject::connect(reader, qOverload<const QString &>(&StdinReadThread::gotData), &throttle,
        &InputThrottle::blockQueued);
    QObject::connect(
        telnet.socket(), &QTcpSocket::bytesWritten, &throttle, &InputThrottle::drained);
    QObject::connect(telnet.socket(), &QTcpSocket::connected, &throttle, &InputThrottle::drained);
    QObject::connect(reader, &QThread::finished, &closer, &TelnetCloser::sendEOF);

    TelnetSource source;
    source.setTelnet(&telnet);
    StandardStreams streams;
    QObject::connect(&source, &TelnetSource::gotData, &streams.outSink,
        qOverload<const QString &>(&IOSink::writeData));
    QObject::connect(&source, &TelnetSource::gotError, &streams.errSink,
        qOverload<const QString &>(&IOSink::writeData));

    QTimer::singleShot(0, reader, [reader] { reader->start(); });
    QObject::connect(&telnet, &QtTelnet::loggedOut, qApp, &QCoreApplication::quit);
    // A connection that never came up is a failure: its text (already written by the
    // source) becomes a whole line, and the program ends with 1.
    QObject::connect(&telnet, &QtTelnet::connectionError, qApp, [&telnet, &streams] {
        if (telnet.hasConnected())
            return;
        streams.errSink.writeData(QStringLiteral("\n"));
        QCoreApplication::exit(1);
    });
    if (!telnet.isConnected())
        telnet.connectToHost(options.host(), defaultPort(int(Protocol::Telnet)));

    const int result = QCoreApplication::exec();
    releaseReader(reader);
    return result;
}

int rexecMain(int argc, char **argv)
{
    // Writes to a peer or a pipe that went away must fail, not kill the program.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("rexec"));

    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    ConnectionOptions options;
    try {
        int passwordIndex = -1;
        processArguments(arguments, options, &passwordIndex);
        // Keep the password out of ps and /proc/PID/cmdline from now on.
        if (passwordIndex >= 0 && passwordIndex + 1 < argc) {
            char *value = argv[passwordIndex + 1];
            explicit_bzero(value, std::strlen(value));
        }
        for (QString &argument : arguments)
            argument.clear();

        if (options.verbose())
            printErrorLine(
                mainText("Using protocol %1").arg(protocolName(int(options.protocol()))));
        if (options.protocol() == Protocol::Telnet)
            return runTelnetSession(options);
        return runSocketSession(options);
    } catch (const RuntimeError &error) {
        printErrorLine(error.message());
        return 1;
    }
}

} // namespace Halvern
