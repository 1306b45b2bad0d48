#pragma once

#include <cstdint>
#include <vector>

class DecodeBuffer;
class EncodeBuffer;
class InputBuffer;

// One direction of a connection as the channels drive it: a setup message first, then the
// stream of messages. The request codec and the reply codec are the two kinds; the encoding
// and the decoding passes are the same for both. Failures throw CodecFailure.
class MessageStream
{
public:
    virtual ~MessageStream();

    // Bytes beyond maxExpansion() per byte that one message's coding may spend: JPEG headers
    // and the blocks at an image's edges, zlib's and the cache codes' overheads.
    static constexpr uint32_t kMessageAllowance = 16384;

    // The longest message of this direction at the link's level (setup messages are shorter),
    // and the most bytes any coding of the stream spends per byte of a message.
    virtual uint64_t maxMessageLength() const = 0;
    virtual uint32_t maxExpansion() const = 0;

    // Length of the complete message at data, 0 while it is incomplete.
    virtual uint32_t setupLength(const uint8_t *data, uint32_t available) const = 0;
    virtual uint32_t messageLength(const uint8_t *data, uint32_t available) const = 0;

    virtual void encodeSetup(EncodeBuffer &out, const uint8_t *message, uint32_t length) = 0;
    // Before each message (message null: after the frame's last), a stream may code whether
    // the message follows as it offers it, in one decision rather than one for "a message
    // follows" and one for the offer. Taken: the message went so. Declined: it did not, and
    // that a message follows is coded too (encode() codes the rest). None: nothing was coded.
    enum class Offer { None, Taken, Declined };
    virtual Offer encodeOffered(EncodeBuffer &, const uint8_t *, uint32_t) { return Offer::None; }
    virtual void encode(EncodeBuffer &out, const uint8_t *message, uint32_t length) = 0;
    // The setup message fills its whole frame.
    virtual void decodeSetup(DecodeBuffer &in, uint32_t frameLength, std::vector<uint8_t> &out) = 0;
    // Decodes the next message, if the frame holds one, and appends it to out.
    virtual bool decode(DecodeBuffer &in, std::vector<uint8_t> &out) = 0;

    // Encodes what waits in input; the setup message travels alone, since the peer takes the
    // whole first frame as the setup message.
    void encodePass(InputBuffer &input, EncodeBuffer &output, bool &setupPending);
    void decodePass(
        const uint8_t *frame, uint32_t length, std::vector<uint8_t> &out, bool &setupPending);
    void decodePass(
        DecodeBuffer &in, uint32_t length, std::vector<uint8_t> &out, bool &setupPending);
};
