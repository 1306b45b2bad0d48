#pragma once

#include "channel.h"

#include <memory>
#include <string>

class ChannelState;
class RequestCaches;
class ReplyCaches;

// The server-mode end: rebuilds the X client's requests for the X server and encodes what the
// X server answers. Owns its cache sets and queue. The cookies are 16 bytes each: a setup
// request that presents fakeCookie as MIT-MAGIC-COOKIE-1 reaches the X server with realCookie.
class ServerChannel final : public Channel
{
public:
    // peerLevel: the link's level, the lower of the levels the two ends announced.
    ServerChannel(bool imageCacheEnabled, uint32_t imageCacheSize, int compressionLevel,
        const std::string &fakeCookie, const std::string &realCookie, int peerLevel);
    ~ServerChannel() override;

    [[nodiscard]] bool encodeLocalData(InputBuffer &input, EncodeBuffer &output) override;
    [[nodiscard]] bool decodeProxyData(
        const uint8_t *frame, uint32_t length, OutputBuffer &output) override;
    uint64_t maxIncomingFrame() const override;
    uint64_t maxOutgoingFrame() const override;
    void reset() override;

    const RequestCaches &requestCaches() const;
    const ReplyCaches &replyCaches() const;

private:
    std::unique_ptr<ChannelState> d;
};
