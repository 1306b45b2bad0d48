#include "serverchannel.h"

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

class ServerChannel::State
{
public:
    State(bool imageCacheEnabled, uint32_t imageCacheSize, int compressionLevel,
          const std::string &fake, const std::string &real, int peerLevel)
        : fakeCookie(fake), realCookie(real), requestCaches(imageCacheSize),
          requests(requestCaches, replyCaches, queue, settings, false),
          replies(replyCaches, queue, settings, false)
    {
        settings.imageCacheEnabled = imageCacheEnabled;
        settings.compressionLevel = compressionLevel;
        settings.peerLevel = peerLevel;
    }

    void decodeSetupRequest(DecodeBuffer &in, uint32_t length);

    CodecSettings settings;
    std::string fakeCookie;
    std::string realCookie;
    bool setupRequestPending = true;
    bool setupReplyPending = true;
    RequestCaches requestCaches;
    ReplyCaches replyCaches;
    SequenceNumQueue queue;
    RequestCodec requests;
    ReplyCodec replies;
    std::vector<uint8_t> rebuilt;
};

// The first frame is the whole setup request, one byte per 8 bits.
void ServerChannel::State::decodeSetupRequest(DecodeBuffer &in, uint32_t length)
{
    rebuilt.resize(length);
    for (uint32_t i = 0; i < length; ++i) {
        uint32_t byte = 0;
        if (!in.decodeDirect(byte, 8))
            throw CodecFailure { in.status(), in.errorText() };
        rebuilt[i] = uint8_t(byte);
    }
    if (length < 12 || RequestCodec::setupRequestLength(rebuilt.data(), length) != length)
        throw CodecFailure { DecodeStatus::Malformed,
                             "the setup request does not match its own lengths" };
    settings.bigEndian = rebuilt[0] == 'B';
    static constexpr char magic[] = "MIT-MAGIC-COOKIE-1";
    const auto read16 = [&](uint32_t at) {
        return settings.bigEndian ? (rebuilt[at] << 8 | rebuilt[at + 1])
                                  : (rebuilt[at + 1] << 8 | rebuilt[at]);
    };
    if (read16(6) == 18 && read16(8) == 16 && length >= 48
        && std::memcmp(rebuilt.data() + 12, magic, 18) == 0 && fakeCookie.size() == 16
        && realCookie.size() == 16
        && std::memcmp(rebuilt.data() + 32, fakeCookie.data(), 16) == 0)
        std::memcpy(rebuilt.data() + 32, realCookie.data(), 16);
}

ServerChannel::ServerChannel(bool imageCacheEnabled, uint32_t imageCacheSize,
                             int compressionLevel, const std::string &fakeCookie,
                             const std::string &realCookie, int peerLevel)
    : d(std::make_unique<State>(imageCacheEnabled, imageCacheSize, compressionLevel, fakeCookie,
                                realCookie, peerLevel))
{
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

bool ServerChannel::encodeLocalData(InputBuffer &input, EncodeBuffer &output)
{
    output.reset();
    try {
        if (d->setupReplyPending) {
            const uint32_t length = d->replies.setupReplyLength(input.readPosition(), input.size());
            if (!length)
                return true;
            d->replies.encodeSetup(output, input.readPosition(), length);
            input.consume(length);
            d->setupReplyPending = false;
            // The peer takes its whole first frame as the setup reply.
            return true;
        }
        while (const uint32_t length = d->replies.messageLength(input.readPosition(), input.size())) {
            d->replies.encode(output, input.readPosition(), length);
            input.consume(length);
        }
    } catch (const CodecFailure &failure) {
        return fail("Cannot encode the X server's messages: " + failure.text);
    }
    return true;
}

bool ServerChannel::decodeProxyData(const uint8_t *frame, uint32_t length, OutputBuffer &output)
{
    output.setLength(0);
    DecodeBuffer in(frame, length);
    std::vector<uint8_t> &rebuilt = d->rebuilt;
    rebuilt.clear();
    try {
        if (d->setupRequestPending) {
            d->decodeSetupRequest(in, length);
            d->setupRequestPending = false;
        } else {
            while (d->requests.decode(in, rebuilt)) { }
        }
    } catch (const CodecFailure &failure) {
        return fail("Cannot decode the peer's frame of requests: " + failure.text);
    }
    if (!rebuilt.empty())
        std::memcpy(output.append(uint32_t(rebuilt.size())), rebuilt.data(), rebuilt.size());
    return true;
}
