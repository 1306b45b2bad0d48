#pragma once

#include "recententries.h"

#include <cstdint>

// Recent 32-bit values of one kind of field, with the difference of the last miss and a
// predicted block size for the next one. Both ends keep an identical copy by making the same
// moves (EncodeBuffer/DecodeBuffer::encodeCachedValue/decodeCachedValue). Up to 32 entries.
class ValueCache final : public RecentEntries<uint32_t, 32>
{
public:
    static constexpr uint32_t MaxCapacity = 32;

    ValueCache()
        : RecentEntries(8)
    {
    }
    explicit ValueCache(uint32_t capacity)
        : RecentEntries(capacity)
    {
    }

    uint32_t lastValue() const { return m_lastValue; }
    uint32_t lastDifference() const { return m_lastDifference; }
    uint32_t predictedBlockSize() const { return m_predictedBlockSize; }

    // Miss bookkeeping shared by encoder and decoder.
    void setLastValue(uint32_t value) { m_lastValue = value; }
    void setLastDifference(uint32_t difference, unsigned numBits);

    static uint32_t predictBlockSize(uint32_t difference, unsigned numBits);

    bool operator==(const ValueCache &other) const = default;

private:
    uint32_t m_lastValue = 0;
    uint32_t m_lastDifference = 0;
    uint32_t m_predictedBlockSize = 0;
};
