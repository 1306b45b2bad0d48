/*
 * Drains complete messages from the input into one frame, and turns a frame back into message
 * bytes, through the virtual codec methods. The caller holds setupPending between passes. Each end
 * clears it after its setup message, so both switch to ordinary messages at the same point.
 */
#include "messagestream.h"

#include "channel.h"
#include "decodebuffer.h"
#include "encodebuffer.h"
#include "inputbuffer.h"

MessageStream::~MessageStream() = default;

void MessageStream::encodePass(InputBuffer &input, EncodeBuffer &output, bool &setupPending)
{
    output.reset();
    if (setupPending) {
        const uint32_t length = setupLength(input.readPosition(), input.size());
        if (!length)
            return;
        encodeSetup(output, input.readPosition(), length);
        input.consume(length);
        setupPending = false;
        return;
    }
    bool any = false;
    // The target is checked only between messages, so the last one may carry the frame past it;
    // what remains waits for a later pass.
    while (output.getLength() < Channel::kFrameTarget) {
        const uint32_t length = messageLength(input.readPosition(), input.size());
        if (!length)
            break;
        switch (encodeOffered(output, input.readPosition(), length)) {
        case Offer::Taken:
            break;
        case Offer::None:
            output.beginMessage();
            [[fallthrough]];
        case Offer::Declined:
            encode(output, input.readPosition(), length);
        }
        // Consumed only now, since the codec reads the message in place.
        input.consume(length);
        any = true;
    }
    if (any) // (a pass with no message makes no frame)
        (void)encodeOffered(output, nullptr, 0);
    output.endMessages();
}

void MessageStream::decodePass(
    const uint8_t *frame, uint32_t length, std::vector<uint8_t> &out, bool &setupPending)
{
    DecodeBuffer in(frame, length);
    decodePass(in, length, out, setupPending);
}

void MessageStream::decodePass(
    DecodeBuffer &in, uint32_t length, std::vector<uint8_t> &out, bool &setupPending)
{
    if (setupPending) {
        decodeSetup(in, length, out);
        setupPending = false;
        return;
    }
    while (decode(in, out)) { }
}
