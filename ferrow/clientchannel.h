#pragma once

#include "channel.h"

#include <memory>

class ChannelState;
class RequestCaches;
class ReplyCaches;
class SequenceNumQueue;

// The client-mode end: encodes the X client's requests and rebuilds the X server's replies,
// events and errors for it. Owns its cache sets and queue.
class ClientChannel final : public Channel
{
public:
    // peerLevel: the link's level, the lower of the levels the two ends announced.
    ClientChannel(
        bool imageCacheEnabled, uint32_t imageCacheSize, int compressionLevel, int peerLevel);
    ~ClientChannel() override;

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
