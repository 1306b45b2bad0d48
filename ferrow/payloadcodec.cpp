/*
 * Carries bulk bytes through the bit stream in one of two forms, chosen by whether the buffer has
 * a model. With a model the bytes go raw; without one they go as a zlib block behind its
 * compressed size. Nothing in the stream marks the form, so both ends must agree on it. The sized
 * pair also sends the raw length, which lets the reader grow its output first; the plain pair
 * needs that length known at both ends.
 */
#include "payloadcodec.h"

#include "decodebuffer.h"
#include "encodebuffer.h"
#include "outputbuffer.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <zlib.h>

namespace PayloadCodec
{

namespace
{

// compressBound, not a tighter guess: incompressible data must still fit.
bool deflateAll(const uint8_t *bytes, uint32_t length, int level, std::vector<uint8_t> &out)
{
    uLongf size = compressBound(length);
    out.resize(size);
    // Gives zlib a valid address for an empty input, whose own pointer may be null.
    static const uint8_t empty = 0;
    const int rc
        = compress2(out.data(), &size, length ? bytes : &empty, length, std::clamp(level, 0, 9));
    if (rc != Z_OK)
        return false;
    out.resize(size);
    return true;
}

void writeCompressed(const std::vector<uint8_t> &compressed, EncodeBuffer &buffer)
{
    buffer.encodeValue(uint32_t(compressed.size()), 32, 8);
    buffer.encodeRawMem(compressed.data(), uint32_t(compressed.size()));
}

} // namespace

bool compressPayload(const uint8_t *bytes, uint32_t length, EncodeBuffer &buffer, int level)
{
    // the modelled link compresses all bulk bytes in one stream with shared history
    if (buffer.model()) {
        buffer.encodeRawMem(bytes, length);
        return true;
    }
    std::vector<uint8_t> compressed;
    if (!deflateAll(bytes, length, level, compressed))
        return false;
    writeCompressed(compressed, buffer);
    return true;
}

bool uncompressPayload(DecodeBuffer &buffer, uint8_t *destination, uint32_t capacity)
{
    if (buffer.model()) {
        const uint8_t *bytes = buffer.decodeRawMem(capacity);
        if (bytes && capacity)
            std::memcpy(destination, bytes, capacity);
        return bytes != nullptr;
    }
    uint32_t compressedLength = 0;
    if (!buffer.decodeValue(compressedLength, 32, 8))
        return false;
    const uint8_t *compressed = buffer.decodeRawMem(compressedLength);
    if (!compressed)
        return false;
    // With a capacity of zero zlib still gets a real byte to point at, while size stays 0.
    uint8_t spare = 0;
    uLongf size = capacity;
    const int rc = uncompress(capacity ? destination : &spare, &size, compressed, compressedLength);
    // zlib also reports success for a shorter result, so the size is compared too.
    if (rc != Z_OK || size != capacity) {
        return buffer.fail(DecodeStatus::Inflate,
            "compressed payload did not rebuild " + std::to_string(capacity) + " bytes (zlib "
                + std::to_string(rc) + ")");
    }
    return true;
}

bool compressSizedPayload(const uint8_t *bytes, uint32_t length, EncodeBuffer &buffer, int level)
{
    if (buffer.model()) {
        buffer.encodeValue(length, 32, 8);
        return compressPayload(bytes, length, buffer, level);
    }
    // Deflated before anything is written, so a zlib failure leaves no stray length in the buffer.
    std::vector<uint8_t> compressed;
    if (!deflateAll(bytes, length, level, compressed))
        return false;
    buffer.encodeValue(length, 32, 8);
    writeCompressed(compressed, buffer);
    return true;
}

bool uncompressSizedPayload(
    DecodeBuffer &buffer, OutputBuffer &output, uint32_t &length, uint32_t maxLength)
{
    length = 0;
    uint32_t raw = 0;
    if (!buffer.decodeValue(raw, 32, 8))
        return false;
    // zlib never expands more than about 1032 to 1; a larger claim cannot be honest
    const uint64_t plausible = uint64_t(buffer.bytesRemaining()) * 1032 + 1024;
    // Checked before append allocates for the claim: with 10 bytes left, at most 10 * 1032 + 1024
    // = 11344 are accepted.
    if (raw > maxLength || raw > plausible) {
        return buffer.fail(
            DecodeStatus::BadLength, "compressed payload claims " + std::to_string(raw) + " bytes");
    }
    // Kept so that a failed payload can be cut off again, leaving the earlier output in place.
    const uint32_t before = output.length();
    uint8_t *destination = output.append(raw);
    if (!uncompressPayload(buffer, destination, raw)) {
        output.setLength(before);
        return false;
    }
    length = raw;
    return true;
}

} // namespace PayloadCodec
