#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Command-line and hello settings of the Ferrow program. Plain values, parsed once
// at start-up; every parser stops at the first bad word with the user's message.

struct ClientOptions {
    int display = 100;
    int listenPort = 9000;
};

struct ServerOptions {
    QString host = QStringLiteral("localhost");
    int port = 9000;
    QByteArray fakeCookie = QByteArray(16, '\0');
    QByteArray realCookie = QByteArray(16, '\0');
    quint32 imageCacheSize = 33554432;
    int compressionLevel = 5;
    int linkType = 4;
    bool resize = false;
    QString keyboard = QStringLiteral("pc105/us");
};

// The settings the server end announces in its hello.
struct RemoteSettings {
    quint32 imageCacheSize = 33554432;
    int compressionLevel = 5;
    int linkType = 4;
    bool resize = false;
    QString keyboard = QStringLiteral("pc105/us");
};

// Removes the mode word from arguments; no arguments at all means server mode.
[[nodiscard]] bool getMode(QStringList &arguments, bool &isClient, QString &error);
[[nodiscard]] bool parseClientArguments(
    const QStringList &arguments, ClientOptions &options, QString &error);
[[nodiscard]] bool parseServerArguments(
    const QStringList &arguments, ServerOptions &options, QString &error);
// Reads the settings words of the server's hello; unknown words are skipped.
[[nodiscard]] bool parseRemoteArguments(
    const QStringList &words, RemoteSettings &settings, QString &error);

// Reads 32 hexadecimal digits as a 16-byte cookie; false leaves the cookie unchanged.
[[nodiscard]] bool decodeCookie(const QString &hex, QByteArray &cookie);

// Overwrites the values of the cookie options in the process's own argument vector, so
// that other users cannot read them from the process list. Call after parsing.
void scrubCookieArguments(int argc, char **argv);
