#include "clientchannel.h"

#include "codecsettings.h"
#include "decodebuffer.h"
#include "encodebuffer.h"
#include "inputbuffer.h"
#include "messagecoder_p.h"
#include "outputbuffer.h"
#include "replycaches.h"
#include "replycodec.h"
#include "requestcaches.h"
#include "requestcodec.h"
#include "sequencenumqueue.h"

#include <cstring>

class ClientChannel::State
{
public:
    State(bool imageCacheEnabled, uint32_t imageCacheSize, int compressionLevel, int peerLevel)
        : requestCaches(imageCacheSize),
          requests(requestCaches, replyCaches, queue, settings, true),
          replies(replyCaches, queue, settings, true)
    {
        settings.imageCacheEnabled = imageCacheEnabled;
        settings.compressionLevel = compressionLevel;
        settings.peerLevel = peerLevel;
    }

    CodecSettings settings;
    bool setupRequestPending = true;
    bool setupReplyPending = true;
    RequestCaches requestCaches;
    ReplyCaches replyCaches;
    SequenceNumQueue queue;
    RequestCodec requests;
    ReplyCodec replies;
    std::vector<uint8_t> rebuilt;
};

ClientChannel::ClientChannel(bool imageCacheEnabled, uint32_t imageCacheSize,
                             int compressionLevel, int peerLevel)
    : d(std::make_unique<State>(imageCacheEnabled, imageCacheSize, compressionLevel, peerLevel))
{
}

ClientChannel::~ClientChannel() = default;

const RequestCaches &ClientChannel::requestCaches() const
{
    return d->requestCaches;
}

const ReplyCaches &ClientChannel::replyCaches() const
{
    return d->replyCaches;
}

bool ClientChannel::encodeLocalData(InputBuffer &input, EncodeBuffer &output)
{
    output.reset();
    try {
        if (d->setupRequestPending) {
            const uint32_t length =
                RequestCodec::setupRequestLength(input.readPosition(), input.size());
            if (!length)
                return true;
            const uint8_t *setup = input.readPosition();
            d->settings.bigEndian = setup[0] == 'B';
            for (uint32_t i = 0; i < length; ++i)
                output.encodeDirect(setup[i], 8);
            input.consume(length);
            d->setupRequestPending = false;
            // The peer takes its whole first frame as the setup request.
            return true;
        }
        while (const uint32_t length = d->requests.requestLength(input.readPosition(), input.size())) {
            d->requests.encode(output, input.readPosition(), length);
            input.consume(length);
        }
    } catch (const CodecFailure &failure) {
        return fail("Cannot encode the X client's requests: " + failure.text);
    }
    return true;
}

bool ClientChannel::decodeProxyData(const uint8_t *frame, uint32_t length, OutputBuffer &output)
{
    output.setLength(0);
    DecodeBuffer in(frame, length);
    std::vector<uint8_t> &rebuilt = d->rebuilt;
    rebuilt.clear();
    try {
        if (d->setupReplyPending) {
            d->replies.decodeSetup(in, rebuilt);
            d->setupReplyPending = false;
        } else {
            while (d->replies.decode(in, rebuilt)) { }
        }
    } catch (const CodecFailure &failure) {
        return fail("Cannot decode the peer's frame of replies and events: " + failure.text);
    }
    if (!rebuilt.empty())
        std::memcpy(output.append(uint32_t(rebuilt.size())), rebuilt.data(), rebuilt.size());
    return true;
}
