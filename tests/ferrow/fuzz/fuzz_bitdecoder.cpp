// Reads an arbitrary frame through every primitive and cache decoding in an order the first
// byte picks; any input must end in a clean failure status, never a crash.
#include "bytecache.h"
#include "decodebuffer.h"
#include "huffmancoder.h"
#include "outputbuffer.h"
#include "payloadcodec.h"
#include "rowcache.h"
#include "stringcache.h"
#include "textcoder.h"
#include "valuecache.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <random>

// Runs a random but repeatable series of reads over one frame. The first byte seeds the generator
// and the rest is the frame; each step draws a field width and one of ten reads. Caches, text
// contexts and output last for the whole input, so later reads meet what earlier ones stored. The
// first failed read ends the run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    static const HuffmanCoder coders[] = { HuffmanCoder::firstRowZeroRuns(),
        HuffmanCoder::firstRowOneRuns(), HuffmanCoder::columnZeroRuns(),
        HuffmanCoder::columnOneRuns(), HuffmanCoder::modes() };
    static auto contexts = std::make_unique<TextContexts>();
    *contexts = TextContexts {};

    // The generator turns a seed of 0 into 1, so adding 1 keeps first bytes 0 and 1 from giving
    // the same order.
    std::minstd_rand random(data[0] + 1);
    DecodeBuffer buffer(data + 1, uint32_t(size - 1));
    ValueCache values(8);
    ByteCache bytes;
    RowCache rows;
    TextCoder text(*contexts);
    OutputBuffer output(64);

    // The step limit is needed because a read may succeed without using bits, such as a raw read
    // of 0 bytes.
    for (int step = 0; step < 100000 && buffer.ok(); ++step) {
        uint32_t value = 0;
        uint8_t byte = 0;
        const unsigned numBits = 1 + random() % 32;
        switch (random() % 10) {
        case 0:
            (void)buffer.decodeDirect(value, numBits);
            break;
        // With numBits 8 the block size is 0 to 8; both ends of that range read the field
        // directly.
        case 1:
            (void)buffer.decodeValue(value, numBits, random() % (numBits + 1));
            break;
        case 2:
            // With true, running out of bits leaves ok() true, so the loop condition would not
            // stop here.
            if (!buffer.countLeadingZeros(value, true))
                return 0; // the end of the frame
            break;
        case 3:
            (void)buffer.decodeCachedValue(value, std::max(3u, numBits), values);
            break;
        case 4:
            (void)buffer.decodeCachedValue(byte, bytes, random() % 9);
            break;
        case 5:
            (void)buffer.decodeCachedValue(value, random() % 33, rows, coders[2], coders[3]);
            break;
        case 6:
            (void)text.decode(buffer, byte);
            break;
        case 7:
            (void)coders[random() % 5].decode(buffer, value);
            break;
        case 8:
            (void)buffer.decodeRawMem(random() % 64);
            break;
        case 9: {
            uint32_t length = 0;
            // Emptied so that output does not pile up over the steps.
            output.setLength(0);
            (void)PayloadCodec::uncompressSizedPayload(buffer, output, length, 1u << 20);
            break;
        }
        }
    }
    return 0;
}
