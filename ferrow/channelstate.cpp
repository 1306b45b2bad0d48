#include "channelstate_p.h"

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

bool ChannelState::decode(MessageStream &stream, bool &setupPending, const uint8_t *frame,
    uint32_t length, OutputBuffer &output, std::string &error)
{
    output.setLength(0);
    rebuilt.clear();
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
