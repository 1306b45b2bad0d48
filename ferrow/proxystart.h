#pragma once

#include "proxyoptions.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

class QIODevice;

// The start-up steps of Ferrow that both modes share: the hello lines, the display
// named by DISPLAY and the real cookie taken from xauth. Blocking, one thread.

// The protocol level this program speaks; a peer announcing 2 gets the plain stream.
constexpr int kFerrowLevel = 4;
constexpr int kStartTimeoutMs = 30000;

// The level to announce: ours, or what FERROW_ANNOUNCE_LEVEL (0 to 3) says, which tests
// use to act as an older peer.
[[nodiscard]] int announcedLevel();

[[nodiscard]] QByteArray clientHello(int level);
[[nodiscard]] QByteArray serverHello(const ServerOptions &options, int level);

// Writes our hello and waits until the system has taken it, so that the peer gets it even
// when we then reject its own hello and end at once. A failure shows in the wait for the
// peer's hello that follows.
void sendHello(QIODevice *device, const QByteArray &hello, int timeoutMs = kStartTimeoutMs);

// What this build's level 4 is made of, in 8 bytes: Channel::kModelledRevision, the start
// dictionary and the primed start. Worked out by the build.
[[nodiscard]] QByteArray levelFourDigest();

// Ends that both announced level 4 follow their hellos with their level-4 digests (a peer of
// a lower level sees nothing of it), so that builds whose level 4 differs never decode each
// other's frames: they speak level 3 instead. Sets linkLevel to the level the link speaks;
// false when the peer's digest does not come within timeoutMs.
[[nodiscard]] bool agreeLinkLevel(QIODevice *device, int ownLevel, int peerLevel,
    const QByteArray &digest, int &linkLevel, QString &error, int timeoutMs = kStartTimeoutMs);

// Reads the peer's hello line. The whole wait is bounded by timeoutMs.
[[nodiscard]] bool verifyRemoteVersion(QIODevice *device, int &level, QStringList *settings,
    QString &error, int timeoutMs = kStartTimeoutMs);

// A TCP connection to host:port, each address of the name in turn, by plain system calls: its
// descriptor (non-blocking, closed on exec), or -1 and an error worded as Qt's sockets word it
// ("Host not found", "Connection refused") when none took it within timeoutMs.
[[nodiscard]] int connectTcp(const QString &host, quint16 port, int timeoutMs, QString &error);

// A TCP port listening on every address, IPv6 and IPv4 where the system has both, as Qt's
// servers listen: its descriptor, or -1 and an error worded as Qt's servers word it.
[[nodiscard]] int listenTcp(quint16 port, QString &error);

// The next connection to a listening socket within timeoutMs: its descriptor (non-blocking,
// closed on exec), or -1 with timedOut set or an error text.
[[nodiscard]] int acceptWithin(int listener, int timeoutMs, bool &timedOut, QString &error);

// DISPLAY as host:number[.screen]; an empty host is "localhost".
[[nodiscard]] bool getDisplay(quint16 &display, QString &host, QString &screen);

// Runs "xauth list NAME" and takes the 16-byte MIT-MAGIC-COOKIE-1 it lists. On any
// failure the cookie is left unchanged.
[[nodiscard]] bool getXauthCookie(
    const QString &displayName, QByteArray &cookie, int timeoutMs = kStartTimeoutMs);
// The cookie of the first MIT-MAGIC-COOKIE-1 line of what "xauth list" printed.
[[nodiscard]] bool cookieFromXauthList(const QByteArray &output, QByteArray &cookie);
