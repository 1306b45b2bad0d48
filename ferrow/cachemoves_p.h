#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace CacheMoves
{

// Sum of byte[i] << (i mod 8), modulo 2^32: the checksum of string and image caches.
inline uint32_t checksum(const uint8_t *bytes, uint32_t length)
{
    // Images run to megabytes: the bytes at each place of an 8-byte word are summed apart and
    // each sum shifted once at the end, as a shift spreads over a sum modulo 2^32. Eight bytes
    // go at a time, the even and the odd ones in the 16-bit lanes of a word each, which hold
    // 256 bytes of 255 before they are emptied into the sums.
    uint32_t lanes[8] = {};
    uint32_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        constexpr uint64_t kBytes = 0x00ff00ff00ff00ffull;
        while (length - i >= 8) {
            const uint32_t words = std::min<uint32_t>((length - i) / 8, 256);
            uint64_t even = 0;
            uint64_t odd = 0;
            for (uint32_t w = 0; w < words; ++w, i += 8) {
                uint64_t word = 0;
                std::memcpy(&word, bytes + i, sizeof word);
                even += word & kBytes;
                odd += (word >> 8) & kBytes;
            }
            for (unsigned k = 0; k < 4; ++k) {
                lanes[2 * k] += uint32_t(even >> (16 * k)) & 0xffff;
                lanes[2 * k + 1] += uint32_t(odd >> (16 * k)) & 0xffff;
            }
        }
    }
    uint32_t sum = 0;
    for (uint32_t j = 0; j < 8; ++j)
        sum += lanes[j] << j;
    for (; i < length; ++i)
        sum += uint32_t(bytes[i]) << (i % 8);
    return sum;
}

} // namespace CacheMoves
