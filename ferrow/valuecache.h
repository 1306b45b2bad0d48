#pragma once

#include <array>
#include <cstdint>

// Recent 32-bit values of one kind of field, with the difference of the last miss and a
// predicted block size for the next one. Both ends keep an identical copy by making the same
// moves (EncodeBuffer/DecodeBuffer::encodeCachedValue/decodeCachedValue). Up to 32 entries.
class ValueCache final
{
public:
    static constexpr uint32_t MaxCapacity = 32;

    explicit ValueCache(uint32_t capacity = 8);

    uint32_t capacity() const { return m_capacity; }
    uint32_t count() const { return m_count; }
    uint32_t entry(uint32_t i) const { return m_entries[i]; }
    uint32_t lastValue() const { return m_lastValue; }
    uint32_t lastDifference() const { return m_lastDifference; }
    uint32_t predictedBlockSize() const { return m_predictedBlockSize; }

    // Searches for value; on a hit moves it and gives its former index.
    bool lookup(uint32_t value, uint32_t &index);
    // The entry at index (which must be below count), moved as a hit.
    uint32_t take(uint32_t index);
    void insert(uint32_t value);

    // Miss bookkeeping shared by encoder and decoder.
    void setLastValue(uint32_t value) { m_lastValue = value; }
    void setLastDifference(uint32_t difference, unsigned numBits);

    static uint32_t predictBlockSize(uint32_t difference, unsigned numBits);

    bool operator==(const ValueCache &other) const;

private:
    uint32_t m_capacity;
    uint32_t m_count = 0;
    std::array<uint32_t, MaxCapacity> m_entries {};
    uint32_t m_lastValue = 0;
    uint32_t m_lastDifference = 0;
    uint32_t m_predictedBlockSize = 0;
};
