#include "messagestream.h"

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
    while (const uint32_t length = messageLength(input.readPosition(), input.size())) {
        encode(output, input.readPosition(), length);
        input.consume(length);
    }
}

void MessageStream::decodePass(
    const uint8_t *frame, uint32_t length, std::vector<uint8_t> &out, bool &setupPending)
{
    DecodeBuffer in(frame, length);
    if (setupPending) {
        decodeSetup(in, length, out);
        setupPending = false;
        return;
    }
    while (decode(in, out)) { }
}
