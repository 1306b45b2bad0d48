#pragma once

#include <cstdint>

class EncodeBuffer;
class DecodeBuffer;
class OutputBuffer;

// zlib payloads inside the bit stream: compressed length V(32, 8), then the bytes raw.
namespace PayloadCodec
{

// Largest rebuilt payload accepted from the peer: the X server's biggest request.
constexpr uint32_t MaxPayload = 4u * 4194303u;

// False (nothing written) when zlib fails.
[[nodiscard]] bool compressPayload(
    const uint8_t *bytes, uint32_t length, EncodeBuffer &buffer, int level);
// Rebuilds exactly capacity bytes; anything else is a decode failure.
[[nodiscard]] bool uncompressPayload(DecodeBuffer &buffer, uint8_t *destination, uint32_t capacity);

// The same with the raw length sent first, V(32, 8).
[[nodiscard]] bool compressSizedPayload(
    const uint8_t *bytes, uint32_t length, EncodeBuffer &buffer, int level);
// Appends the rebuilt bytes to output; a raw length above maxLength is a decode failure.
[[nodiscard]] bool uncompressSizedPayload(
    DecodeBuffer &buffer, OutputBuffer &output, uint32_t &length, uint32_t maxLength = MaxPayload);

} // namespace PayloadCodec
