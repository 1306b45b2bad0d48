#include "ferrowmain.h"

#include "channel.h"
#include "channelcodec.h"
#include "descriptordevice.h"
#include "localdisplayserver.h"
#include "proxyoptions.h"
#include "proxystart.h"
#include "qtproxy.h"
#include "qtproxymon.h"

#include <QCoreApplication>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <sys/prctl.h>
#include <unistd.h>

namespace
{

void printLine(const QString &line)
{
    std::fprintf(stderr, "%s\n", qPrintable(line));
    std::fflush(stderr);
}

int failure(const QString &line)
{
    printLine(line);
    return 1;
}

// The level the link speaks, after the level-4 digests where both ends announced level 4;
// -1 (reported) when the peer's digest does not come.
int linkLevel(QIODevice *peer, int ownLevel, int peerLevel)
{
    int level = -1;
    QString error;
    // Only ends that both announce level 4 exchange digests.
    const bool levelFour = std::min(ownLevel, peerLevel) >= Channel::kModelledLevel;
    const QByteArray digest = levelFour ? levelFourDigest() : QByteArray();
    if (!agreeLinkLevel(peer, ownLevel, peerLevel, digest, level, error)) {
        printLine(QStringLiteral("Failed to agree on the link level: %1").arg(error));
        return -1;
    }
    if (level < std::min(ownLevel, peerLevel))
        printLine(QStringLiteral(
            "The remote side speaks another build's level 4; the link speaks level %1")
                      .arg(level));
    return level;
}

// Runs the event loop over one connected pair until either side closes or the link fails,
// then ends the process.
[[noreturn]] void carry(int localFd, const QByteArray &localReadAhead, DescriptorDevice &peer,
    bool flowControl, ProxyCodec *codec, int level)
{
    QByteArray peerReadAhead;
    const int peerFd = peer.takeDescriptor(peerReadAhead);
    if (localFd < 0 || peerFd < 0) {
        printLine(QStringLiteral("Failed to take over the connections: %1")
                      .arg(QString::fromLocal8Bit(std::strerror(errno))));
        ::_exit(1);
    }
    QtProxy proxy(localFd, peerFd, flowControl, codec);
    // Between two ends of ours a pause is asked for only once the X server lags by as much as
    // this end holds for it: a batch it has not taken yet is no lag, and each code costs two
    // bytes on the link.
    if (level >= Channel::kModelledLevel)
        proxy.setPauseBacklog(QtProxy::kMaxPendingBytes);
    // Failures are reported by the monitor; the exit it asks of an event loop that does not
    // run does nothing.
    QtProxyMon monitor(&proxy);
    // Two descriptors need no event loop: one poll() per wakeup costs less than a dispatcher.
    const int code = proxy.run(localReadAhead, peerReadAhead, kStartTimeoutMs);
    // The connection is over and what it carried has been taken: tearing down the codec, the
    // sockets and every library's globals would only cost time. Nothing else is buffered.
    std::fflush(stderr);
    ::_exit(code);
}

int runClient(const QStringList &arguments)
{
    ClientOptions options;
    QString error;
    if (!parseClientArguments(arguments, options, error))
        return failure(QStringLiteral("Failed to parse client arguments: %1").arg(error));

    LocalDisplayServer display;
    const QString path = LocalDisplayServer::socketPath(options.display);
    if (!display.listen(path, error))
        return failure(QStringLiteral("Failed to listen at '%1': %2").arg(path, error));
    const int localFd = display.waitForConnection(kStartTimeoutMs, error);
    if (localFd < 0)
        return failure(QStringLiteral("Failed to get a local connection: %1").arg(error));
    display.close();

    // Both connections are taken by plain system calls into the descriptors the proxy carries:
    // a Qt socket would only be set up and taken apart, and the program links no Qt Network,
    // whose libraries (Kerberos, libproxy, ...) every start loaded and every exit unmapped.
    const int listener = listenTcp(quint16(options.listenPort), error);
    if (listener < 0) {
        return failure(
            QStringLiteral("Failed to listen on port '%1': %2").arg(options.listenPort).arg(error));
    }
    bool timedOut = false;
    const int linkFd = acceptWithin(listener, kStartTimeoutMs, timedOut, error);
    ::close(listener);
    if (linkFd < 0) {
        return failure(
            QStringLiteral("Failed to get a remote connection: %1")
                .arg(timedOut ? QStringLiteral("Timed out waiting for a connection") : error));
    }
    DescriptorDevice peer(linkFd);

    const int ownLevel = announcedLevel();
    sendHello(&peer, clientHello(ownLevel));
    int peerLevel = 0;
    QStringList words;
    if (!verifyRemoteVersion(&peer, peerLevel, &words, error))
        return failure(QStringLiteral("Failed to verify the remote version: %1").arg(error));
    RemoteSettings settings;
    if (!parseRemoteArguments(words, settings, error))
        return failure(QStringLiteral("Failed to parse remote arguments: %1").arg(error));

    const int level = linkLevel(&peer, ownLevel, peerLevel);
    if (level < 0)
        return 1;
    auto codec = ChannelCodec::forClient(level, settings.imageCacheSize, settings.compressionLevel);
    // The client end never asks for pauses; it obeys the server end's.
    carry(localFd, QByteArray(), peer, false, codec.get(), level);
}

int runServer(const QStringList &arguments)
{
    ServerOptions options;
    QString error;
    if (!parseServerArguments(arguments, options, error))
        return failure(QStringLiteral("Failed to parse server arguments: %1").arg(error));

    quint16 display = 0;
    QString displayHost, screen;
    if (!getDisplay(display, displayHost, screen))
        return failure(QStringLiteral("Failed to get the display"));
    if (options.realCookie == QByteArray(16, '\0'))
        (void)getXauthCookie(
            QStringLiteral("%1:%2").arg(displayHost).arg(display), options.realCookie);

    // The link and the X connection are made by plain system calls into descriptors the proxy
    // takes over: a Qt socket and its host lookup would only be set up and taken apart again.
    const int linkFd = connectTcp(options.host, quint16(options.port), kStartTimeoutMs, error);
    if (linkFd < 0) {
        return failure(QStringLiteral("Failed to connect to '%1:%2':%3")
                           .arg(options.host)
                           .arg(options.port)
                           .arg(error));
    }
    DescriptorDevice peer(linkFd);
    const int ownLevel = announcedLevel();
    sendHello(&peer, serverHello(options, ownLevel));
    int peerLevel = 0;
    if (!verifyRemoteVersion(&peer, peerLevel, nullptr, error))
        return failure(QStringLiteral("Failed to verify the remote version: %1").arg(error));
    const int level = linkLevel(&peer, ownLevel, peerLevel);
    if (level < 0)
        return 1;

    const int port = 6000 + display;
    const int server = connectTcp(displayHost, quint16(port), kStartTimeoutMs, error);
    if (server < 0) {
        return failure(QStringLiteral("Failed to connect to '%1:%2':%3")
                           .arg(displayHost)
                           .arg(port)
                           .arg(error));
    }
    auto codec = ChannelCodec::forServer(level, options.imageCacheSize, options.compressionLevel,
        options.fakeCookie, options.realCookie);
    carry(server, QByteArray(), peer, peerLevel >= 2, codec.get(), level);
}

} // namespace

int ferrowMain(int argc, char **argv)
{
    // Cookies pass through this process: no core file, and no other process of the user
    // (ptrace, /proc/PID/mem), may read them.
    ::prctl(PR_SET_DUMPABLE, 0);
    Channel::keepFreedMemory();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("TESSEL Proxy"));
    QCoreApplication::setOrganizationName(QStringLiteral("Halvern Communications"));
    QStringList arguments = QCoreApplication::arguments().mid(1);
    // Cookies on the command line are visible to every user through the process list.
    scrubCookieArguments(argc, argv);

    bool isClient = false;
    QString error;
    if (!getMode(arguments, isClient, error))
        return failure(QStringLiteral("Failed to get a mode: %1").arg(error));
    return isClient ? runClient(arguments) : runServer(arguments);
}
