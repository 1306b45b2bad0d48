// Arbitrary output of "xauth list": a cookie is taken only whole (16 bytes), or not at all and
// the one held stays.
#include "proxystart.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray output(reinterpret_cast<const char *>(data), qsizetype(size));
    const QByteArray before(16, '\x5a');
    QByteArray cookie = before;
    if (cookieFromXauthList(output, cookie) ? cookie.size() != 16 : cookie != before)
        __builtin_trap();
    return 0;
}
