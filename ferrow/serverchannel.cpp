/*
 * Joins the two directions of one link through a single ChannelState: frames from the peer are
 * decoded into requests, and the X server's messages are encoded as replies. Each direction has
 * its own codec and its own flag for a pending setup message. A failure in either becomes the
 * channel's error text through fail.
 */
#include "serverchannel.h"

#include "channelstate_p.h"
#include "linkpriming.h"

ServerChannel::ServerChannel(bool imageCacheEnabled, uint32_t imageCacheSize, int compressionLevel,
    const std::string &fakeCookie, const std::string &realCookie, int peerLevel)
    : d(std::make_unique<ChannelState>(
        false, imageCacheEnabled, imageCacheSize, compressionLevel, peerLevel,
        LinkPriming::forLevel(peerLevel)))
{
    // The cookies go to the request codec because the setup request is decoded there, so they must
    // be set before the first frame.
    d->requests.setCookies(fakeCookie, realCookie);
}

ServerChannel::~ServerChannel() = default;

const RequestCaches &ServerChannel::requestCaches() const
{
    return d->requestCaches;
}

const ReplyCaches &ServerChannel::replyCaches() const
{
    return d->replyCaches;
}

void ServerChannel::reset()
{
    d->reset();
    clearError();
}

uint64_t ServerChannel::maxIncomingFrame() const
{
    // Incoming frames carry requests and outgoing ones replies, so each limit comes from that
    // direction's codec.
    return d->maxFrame(d->requests);
}

uint64_t ServerChannel::maxOutgoingFrame() const
{
    return d->maxFrame(d->replies);
}

bool ServerChannel::encodeLocalData(InputBuffer &input, EncodeBuffer &output)
{
    std::string error;
    if (!d->encode(d->replies, d->setupReplyPending, input, output, error))
        return fail("Cannot encode the X server's messages: " + error);
    return true;
}

bool ServerChannel::decodeProxyData(const uint8_t *frame, uint32_t length, OutputBuffer &output)
{
    std::string error;
    if (!d->decode(d->requests, d->setupRequestPending, frame, length, output, error))
        return fail("Cannot decode the peer's frame of requests: " + error);
    return true;
}
