#include "session.h"

#include "arguments.h"
#include "connectionoptions.h"
#include "console.h"
#include "inputthrottle.h"
#include "descriptordevice.h"
#include "iosink.h"
#include "qttelnet.h"
#include "runtimeerror.h"
#include "secrets.h"
#include "socketcloser.h"
#include "socketsource.h"
#include "socketwriter.h"
#include "socketstartup.h"
#include "stdinreadthread.h"
#include "telnetcloser.h"
#include "telnetsource.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace Halvern
{

namespace
{

// Standard output and error, each with a sink: bytes reach the descriptor as written,
// whole or not at all. The descriptors stay open when the devices go.
struct StandardStreams {
    DescriptorDevice out { STDOUT_FILENO };
    DescriptorDevice err { STDERR_FILENO };
    IOSink outSink;
    IOSink errSink;

    StandardStreams()
    {
        outSink.setDevice(&out);
        errSink.setDevice(&err);
        // Output that cannot be delivered ends the session with 1: quietly when the
        // reader went away (a pipe into head), with the system's text otherwise.
        QObject::connect(&outSink, &IOSink::writeFailed, qApp, [this] {
            if (out.systemError() != EPIPE)
                printErrorLine(out.errorString());
            QCoreApplication::exit(1);
        });
    }
};

// Qt's socket reads eagerly and reports a reset as an orderly close, so the session
// reads the connection itself (the source) and writes through a writer that never
// reads, each on a descriptor of its own; Qt's socket goes. False when the connection
// has already ended.
bool splitForSession(std::unique_ptr<QTcpSocket> socket, int *readDescriptor, int *writeDescriptor)
{
    const int descriptor = int(socket->socketDescriptor());
    if (descriptor < 0 || socket->state() != QAbstractSocket::ConnectedState)
        return false;
    *readDescriptor = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    *writeDescriptor = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    if (*readDescriptor < 0 || *writeDescriptor < 0) {
        const int error = errno;
        for (int duplicate : { *readDescriptor, *writeDescriptor }) {
            if (duplicate >= 0)
                ::close(duplicate);
        }
        throw RuntimeError(getErrorMessage(error));
    }
    socket.reset(); // closes only its own descriptor: the connection stays up
    return true;
}

// The reader may still be blocked on standard input when the session ends; a running
// QThread must not be destroyed, so it is left to end with the process.
// A reader still blocked in read() cannot be deleted: the process's exit ends it. It stays
// reachable from here, so that a leak checker does not count it as lost.
std::atomic<StdinReadThread *> abandonedReader{nullptr};

void releaseReader(StdinReadThread *reader)
{
    if (reader->isFinished())
        delete reader;
    else
        abandonedReader.store(reader);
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
                           .arg(socket->localAddress().toString(),
                               QString::number(socket->localPort())));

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

    StandardStreams streams;
    SocketSource source;
    QObject::connect(&source, &SocketSource::gotData, &streams.outSink,
        qOverload<const QByteArray &>(&IOSink::writeData));
    QObject::connect(&source, &SocketSource::gotError, qApp, &printErrorLine);
    QObject::connect(&source, &SocketSource::finished, qApp,
        [&source] { QCoreApplication::exit(source.failed() ? 1 : 0); });

    const QByteArray early = socket->readAll();
    int readDescriptor = -1;
    int writeDescriptor = -1;
    if (!splitForSession(std::move(socket), &readDescriptor, &writeDescriptor)) {
        // The peer finished before the session was wired (a short command's output
        // and close came with the reply byte): hand on what came, then stop.
        streams.outSink.writeData(early);
        return streams.out.systemError() == 0 ? 0 : 1;
    }
    source.start(readDescriptor, early);
    SocketWriter writer(writeDescriptor);

    auto *reader = new StdinReadThread;
    IOSink socketSink;
    socketSink.setDevice(&writer);
    SocketCloser closer;
    closer.setSocket(&writer);
    InputThrottle throttle(reader, [&writer] { return writer.bytesToWrite(); });

    QObject::connect(reader, qOverload<const QByteArray &>(&StdinReadThread::gotData), &socketSink,
        qOverload<const QByteArray &>(&IOSink::writeData));
    QObject::connect(reader, qOverload<const QByteArray &>(&StdinReadThread::gotData), &throttle,
        &InputThrottle::blockQueued);
    QObject::connect(&writer, &SocketWriter::bytesWritten, &throttle, &InputThrottle::drained);
    QObject::connect(reader, &QThread::finished, &closer, &SocketCloser::sendEOF);
    // A send that fails because the peer has closed is no news: its close reaches the
    // source too, which ends the session. A reset met while sending is the failure
    // the source would have reported.
    QObject::connect(&writer, &SocketWriter::failed, qApp, [&writer] {
        if (writer.systemError() == EPIPE)
            return;
        printErrorLine(writer.errorString());
        QCoreApplication::exit(1);
    });

    QTimer::singleShot(0, reader, [reader] { reader->start(); });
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
    // The password lives in this process's memory: keep it out of core files.
    ::prctl(PR_SET_DUMPABLE, 0);
    // Writes to a peer or a pipe that went away must fail, not kill the program.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("rexec"));

    // The bytes as received: QCoreApplication::arguments() would turn whatever is not
    // UTF-8 into U+FFFD, and the peer would get another user, password or command.
    QByteArrayList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QByteArray(argv[i]));
    ConnectionOptions options;
    try {
        int passwordIndex = -1;
        processArguments(arguments, options, &passwordIndex);
        // Keep the password out of ps and /proc/PID/cmdline from now on.
        if (passwordIndex >= 0 && passwordIndex + 1 < argc) {
            char *value = argv[passwordIndex + 1];
            explicit_bzero(value, std::strlen(value));
        }
        // Only released: the options share the password's bytes, wiped after use.
        arguments.clear();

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
