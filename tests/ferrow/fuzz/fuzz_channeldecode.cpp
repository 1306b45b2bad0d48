// Arbitrary frames into each channel's decoder after a valid setup: every input must end in
// success or a clean failure with a reason, never a crash or a read out of bounds.
#include "channelpair.h"
#include "replycaches.h"
#include "requestcaches.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    // First byte: level, byte order and which end decodes.
    // the modelled link (4) when bits 0 and 3 are set, the extended stream (3) for bit 0 alone
    const int level = data[0] & 1 ? (data[0] & 8 ? 4 : 3) : 2;
    ChannelPair &pair = ChannelPair::reused(level, data[0] & 2);
    Channel &receiver = data[0] & 4 ? static_cast<Channel &>(*pair.client) : *pair.server;
    // The rest is one or more frames, each behind a one-byte length.
    size_t at = 1;
    while (at < size) {
        const size_t length = std::min<size_t>(data[at] + 1, size - at - 1);
        ++at;
        if (!receiver.decodeProxyData(data + at, uint32_t(length), pair.output)) {
            if (receiver.errorString().empty())
                __builtin_trap();
            break;
        }
        at += length;
    }
    return 0;
}
