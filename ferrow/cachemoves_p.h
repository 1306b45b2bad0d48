#pragma once

#include <cstdint>

// The move rules every cache kind shares, so both ends of the link move entries alike.
namespace CacheMoves {

// A hit at i moves the entry to i / 2; the entries between move down one place.
template<typename T>
inline void promote(T *entries, uint32_t i)
{
    const uint32_t target = i / 2;
    T hit = entries[i];
    for (uint32_t k = i; k > target; --k)
        entries[k] = entries[k - 1];
    entries[target] = hit;
}

// A miss inserts at min(count, 2); a full cache drops its last entry.
template<typename T, typename Count>
inline void insert(T *entries, Count &count, uint32_t capacity, T value)
{
    const uint32_t p = count < 2 ? uint32_t(count) : 2;
    uint32_t last = count < capacity ? uint32_t(count) : capacity - 1;
    for (uint32_t k = last; k > p; --k)
        entries[k] = entries[k - 1];
    entries[p] = value;
    if (count < capacity)
        ++count;
}

// Sum of byte[i] << (i mod 8), modulo 2^32.
inline uint32_t checksum(const uint8_t *bytes, uint32_t length)
{
    uint32_t sum = 0;
    for (uint32_t i = 0; i < length; ++i)
        sum += uint32_t(bytes[i]) << (i % 8);
    return sum;
}

} // namespace CacheMoves
