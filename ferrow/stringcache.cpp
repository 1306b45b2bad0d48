/*
 * Keeps strings in an order that both ends can repeat from the index alone. A hit moves halfway to
 * the front and a new string enters in the middle, so one-time strings do not displace those in
 * steady use.
 */
#include "stringcache.h"

#include "cachemoves_p.h"

#include <algorithm>

namespace
{
// Moves slot from to position to (to <= from); rotating keeps each slot's bytes in place.
void moveSlot(std::array<StringSlot, StringCache::Capacity> &entries, uint32_t from, uint32_t to)
{
    std::rotate(entries.begin() + to, entries.begin() + from, entries.begin() + from + 1);
}
} // namespace

bool StringCache::lookup(const uint8_t *bytes, uint32_t length, uint32_t &index)
{
    const uint32_t sum = CacheMoves::checksum(bytes, length);
    for (uint32_t i = 0; i < m_count; ++i) {
        if (m_slots[i].matches(bytes, length, sum)) {
            moveSlot(m_slots, i, i / 2);
            // The position before the move is reported, since fetch looks there and then makes the
            // same move: a hit at 9 goes to 4, and slots 4 to 8 shift up by one.
            index = i;
            return true;
        }
    }
    insertWithChecksum(bytes, length);
    return false;
}

bool StringCache::fetch(uint32_t index, const uint8_t *&bytes, uint32_t &length)
{
    if (index >= m_count)
        return false;
    moveSlot(m_slots, index, index / 2);
    bytes = m_slots[index / 2].data();
    length = m_slots[index / 2].length();
    return true;
}

void StringCache::insert(const uint8_t *bytes, uint32_t length)
{
    insertWithChecksum(bytes, length);
}

void StringCache::insertWithChecksum(const uint8_t *bytes, uint32_t length)
{
    // A full cache gives up its last slot: 15 is moved to 8 and overwritten. With 5 strings,
    // unused slot 5 moves to 2.
    const uint32_t taken = m_count < Capacity ? m_count : Capacity - 1;
    const uint32_t target = m_count / 2;
    moveSlot(m_slots, taken, target);
    m_slots[target].store(bytes, length);
    if (m_count < Capacity)
        ++m_count;
}
