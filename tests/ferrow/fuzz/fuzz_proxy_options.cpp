// Arbitrary command lines (words separated by NUL) through the mode and option parsers, and
// the same words as the settings of a hello: a clean result or a message, values in range,
// and the cookie scrubbing of the argument vector stays inside each word.
#include "proxyoptions.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QList<QByteArray> raw
        = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size))
              .split('\0');
    QStringList words;
    for (const QByteArray &word : raw)
        words.append(QString::fromUtf8(word));

    QString error;
    QStringList arguments = words;
    bool isClient = false;
    if (getMode(arguments, isClient, error)) {
        if (isClient) {
            ClientOptions options;
            if (parseClientArguments(arguments, options, error)) {
                if (options.display < 0 || options.listenPort < 0 || options.listenPort > 65535)
                    __builtin_trap();
            } else if (error.isEmpty()) {
                __builtin_trap();
            }
        } else {
            ServerOptions options;
            if (parseServerArguments(arguments, options, error)) {
                if (options.fakeCookie.size() != 16 || options.realCookie.size() != 16
                    || options.compressionLevel < 0 || options.compressionLevel > 9
                    || options.linkType < 0 || options.linkType > 4 || options.port < 0
                    || options.port > 65535)
                    __builtin_trap();
            } else if (error.isEmpty()) {
                __builtin_trap();
            }
        }
    } else if (error.isEmpty()) {
        __builtin_trap();
    }

    RemoteSettings settings;
    error.clear();
    if (!parseRemoteArguments(words, settings, error) && error.isEmpty())
        __builtin_trap();
    if (settings.compressionLevel < 0 || settings.compressionLevel > 9)
        __builtin_trap();

    // The argument vector as the program gets it: writable, NUL-ended words.
    std::vector<std::vector<char>> storage;
    std::vector<char *> argv { const_cast<char *>("Ferrow") };
    for (const QByteArray &word : raw) {
        storage.emplace_back(word.begin(), word.end());
        storage.back().push_back('\0');
    }
    for (auto &word : storage)
        argv.push_back(word.data());
    scrubCookieArguments(int(argv.size()), argv.data());
    for (size_t i = 0; i < storage.size(); ++i) {
        if (std::strlen(storage[i].data()) != size_t(raw.at(qsizetype(i)).size()))
            __builtin_trap();
    }
    return 0;
}
