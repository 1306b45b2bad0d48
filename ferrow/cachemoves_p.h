#pragma once

#include <cstdint>

namespace CacheMoves
{

// Sum of byte[i] << (i mod 8), modulo 2^32: the checksum of string and image caches.
inline uint32_t checksum(const uint8_t *bytes, uint32_t length)
{
    // Images run to megabytes: 32 lanes summed apart (which vectorises) and each shifted
    // once at the end give the same sum, as a shift spreads over a sum modulo 2^32.
    constexpr uint32_t kLanes = 32;
    uint32_t lanes[kLanes] = {};
    uint32_t i = 0;
    for (; length - i >= kLanes; i += kLanes) {
        for (uint32_t j = 0; j < kLanes; ++j)
            lanes[j] += bytes[i + j];
    }
    uint32_t sum = 0;
    for (uint32_t j = 0; j < kLanes; ++j)
        sum += lanes[j] << (j % 8);
    for (; i < length; ++i)
        sum += uint32_t(bytes[i]) << (i % 8);
    return sum;
}

} // namespace CacheMoves
