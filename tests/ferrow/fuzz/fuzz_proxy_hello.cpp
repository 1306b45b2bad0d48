// Arbitrary bytes as the peer's hello, then its settings words: the version check ends in a
// level or a message, never waits, and the settings it accepts are in range.
#include "proxyoptions.h"
#include "proxystart.h"

#include <QBuffer>
#include <QByteArray>
#include <QStringList>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QBuffer device(&bytes);
    device.open(QIODevice::ReadOnly);
    int level = -1;
    QStringList words;
    QString error;
    if (!verifyRemoteVersion(&device, level, &words, error, 0)) {
        if (error.isEmpty())
            __builtin_trap();
        return 0;
    }
    RemoteSettings settings;
    if (parseRemoteArguments(words, settings, error)) {
        if (settings.compressionLevel < 0 || settings.compressionLevel > 9 || settings.linkType < 0
            || settings.linkType > 4)
            __builtin_trap();
    } else if (error.isEmpty()) {
        __builtin_trap();
    }
    return 0;
}
