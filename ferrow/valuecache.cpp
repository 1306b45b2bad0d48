#include "valuecache.h"

#include "cachemoves_p.h"

#include <algorithm>

ValueCache::ValueCache(uint32_t capacity) : m_capacity(std::clamp<uint32_t>(capacity, 1, MaxCapacity))
{
}

bool ValueCache::lookup(uint32_t value, uint32_t &index)
{
    for (uint32_t i = 0; i < m_count; ++i) {
        if (m_entries[i] == value) {
            CacheMoves::promote(m_entries.data(), i);
            index = i;
            return true;
        }
    }
    return false;
}

uint32_t ValueCache::take(uint32_t index)
{
    const uint32_t value = m_entries[index];
    CacheMoves::promote(m_entries.data(), index);
    return value;
}

void ValueCache::insert(uint32_t value)
{
    CacheMoves::insert(m_entries.data(), m_count, m_capacity, value);
}

void ValueCache::setLastDifference(uint32_t difference, unsigned numBits)
{
    m_lastDifference = difference;
    m_predictedBlockSize = predictBlockSize(difference, numBits);
}

uint32_t ValueCache::predictBlockSize(uint32_t difference, unsigned numBits)
{
    // The fewest low bits from which the difference comes back by sign extension.
    for (unsigned i = std::min(numBits, 32u) - 1; i >= 1; --i) {
        if (((difference >> i) & 1) != ((difference >> (i - 1)) & 1))
            return i + 1;
    }
    return 2;
}

bool ValueCache::operator==(const ValueCache &other) const
{
    return m_capacity == other.m_capacity && m_count == other.m_count
            && m_entries == other.m_entries && m_lastValue == other.m_lastValue
            && m_lastDifference == other.m_lastDifference
            && m_predictedBlockSize == other.m_predictedBlockSize;
}
