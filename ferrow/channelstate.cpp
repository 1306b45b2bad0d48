#include "channelstate_p.h"

#include "channel.h"
#include "messagecoder_p.h"
#include "outputbuffer.h"

#include <cstring>

ChannelState::ChannelState(bool clientEnd, bool imageCacheEnabled, uint32_t imageCacheSize,
    int compressionLevel, int peerLevel)
    : requestCaches(imageCacheSize)
    , requests(requestCaches, replyCaches, queue, settings, clientEnd)
    , replies(replyCaches, queue, settings, clientEnd)
{
    settings.imageCacheEnabled = imageCacheEnabled;
    settings.compressionLevel = compressionLevel;
    settings.peerLevel = peerLevel;
}

bool ChannelState::encode(MessageStream &stream, bool &setupPending, InputBuffer &input,
    EncodeBuffer &output, std::string &error)
{
    try {
        stream.encodePass(input, output, setupPending);
    } catch (const CodecFailure &failure) {
        error = failure.text;
        return false;
    }
    return true;
}

void ChannelState::reset()
{
    setupRequestPending = true;
    setupReplyPending = true;
    settings.bigEndian = false;
    settings.image = ImageSettings {};
    requestCaches.reset();
    replyCaches.reset();
    queue.clear();
    rebuilt.clear();
}

uint64_t ChannelState::maxFrame(const MessageStream &stream) const
{
    // Setup messages are shorter than the target, and each travels alone.
    return Channel::kFrameTarget + uint64_t(stream.maxExpansion()) * stream.maxMessageLength()
        + MessageStream::kMessageAllowance;
}

bool ChannelState::decode(MessageStream &stream, bool &setupPending, const uint8_t *frame,
    uint32_t length, OutputBuffer &output, std::string &error)
{
    output.setLength(0);
    rebuilt.clear();
    if (length > maxFrame(stream)) {
        error = "a frame of " + std::to_string(length)
            + " bytes is longer than any the peer can produce";
        return false;
    }
    try {
        stream.decodePass(frame, length, rebuilt, setupPending);
    } catch (const CodecFailure &failure) {
        error = failure.text;
        return false;
    }
    if (!rebuilt.empty())
        std::memcpy(output.append(uint32_t(rebuilt.size())), rebuilt.data(), rebuilt.size());
    return true;
}
