// Arbitrary X client bytes (or X server bytes) through the encoding end and back through the
// decoding end: no crash, and whenever both ends succeed their cache sets stay equal.
#include "channelpair.h"
#include "replycaches.h"
#include "requestcaches.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    // the modelled link (4) when bits 0 and 3 are set, the extended stream (3) for bit 0 alone
    const int level = data[0] & 1 ? (data[0] & 8 ? 4 : 3) : 2;
    const bool fromServer = data[0] & 4;
    ChannelPair &pair = ChannelPair::reused(level, data[0] & 2);
    bool ok;
    if (fromServer)
        ok = ChannelPair::carry(*pair.server, pair.serverInput, *pair.client, pair.frame,
            pair.output, data + 1, size - 1);
    else
        ok = ChannelPair::carry(*pair.client, pair.clientInput, *pair.server, pair.frame,
            pair.output, data + 1, size - 1);
    if (ok
        && !(pair.client->requestCaches() == pair.server->requestCaches()
            && pair.client->replyCaches() == pair.server->replyCaches()))
        __builtin_trap();
    return 0;
}
