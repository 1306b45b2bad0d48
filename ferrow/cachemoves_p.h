#pragma once

#include <cstdint>

namespace CacheMoves
{

// Sum of byte[i] << (i mod 8), modulo 2^32: the checksum of string and image caches.
inline uint32_t checksum(const uint8_t *bytes, uint32_t length)
{
    uint32_t sum = 0;
    for (uint32_t i = 0; i < length; ++i)
        sum += uint32_t(bytes[i]) << (i % 8);
    return sum;
}

} // namespace CacheMoves
