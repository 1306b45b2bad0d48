/*
 * Runs the client end of a link by passing each call to the ChannelState in d, built with
 * clientEnd true: requests go out through encode(), replies come back through decode(), over one
 * shared set of caches and one queue.
 */
#include "clientchannel.h"

#include "channelstate_p.h"
#include "linkpriming.h"

ClientChannel::ClientChannel(
    bool imageCacheEnabled, uint32_t imageCacheSize, int compressionLevel, int peerLevel)
    : d(std::make_unique<ChannelState>(
        true, imageCacheEnabled, imageCacheSize, compressionLevel, peerLevel,
        LinkPriming::forLevel(peerLevel)))
{
}

// Defined here because the header only declares ChannelState, and unique_ptr needs the complete
// type to delete it.
ClientChannel::~ClientChannel() = default;

const RequestCaches &ClientChannel::requestCaches() const
{
    return d->requestCaches;
}

const ReplyCaches &ClientChannel::replyCaches() const
{
    return d->replyCaches;
}

void ClientChannel::reset()
{
    d->reset();
    // The state alone is not enough: the error recorded by an earlier fail() has to go too.
    clearError();
}

uint64_t ClientChannel::maxIncomingFrame() const
{
    return d->maxFrame(d->replies);
}

uint64_t ClientChannel::maxOutgoingFrame() const
{
    return d->maxFrame(d->requests);
}

bool ClientChannel::encodeLocalData(InputBuffer &input, EncodeBuffer &output)
{
    std::string error;
    if (!d->encode(d->requests, d->setupRequestPending, input, output, error))
        return fail("Cannot encode the X client's requests: " + error);
    return true;
}

bool ClientChannel::decodeProxyData(const uint8_t *frame, uint32_t length, OutputBuffer &output)
{
    std::string error;
    if (!d->decode(d->replies, d->setupReplyPending, frame, length, output, error))
        return fail("Cannot decode the peer's frame of replies and events: " + error);
    return true;
}
