/*
 * Finds a byte by linear search and reports its index, or turns an index back into its byte; both
 * promote the entry, so the order depends on every hit.
 */
#include "bytecache.h"

#include "cachemoves_p.h"

bool ByteCache::lookup(uint8_t value, uint32_t &index)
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

uint8_t ByteCache::take(uint32_t index)
{
    // Read before promote, which may put another entry in this slot.
    const uint8_t value = m_entries[index];
    CacheMoves::promote(m_entries.data(), index);
    return value;
}

void ByteCache::insert(uint8_t value)
{
    CacheMoves::insert(m_entries.data(), m_count, Capacity, value);
}

bool ByteCache::operator==(const ByteCache &other) const
{
    return m_count == other.m_count && m_entries == other.m_entries;
}
