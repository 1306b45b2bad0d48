#include "knownnames.h"

#include <algorithm>

int KnownNames::successor(uint32_t kind) const
{
    const int last = m_last[kind % kKinds];
    return last < 0 ? -1 : m_entries[size_t(last)].next;
}

int KnownNames::entry(const uint8_t *bytes, uint32_t length) const
{
    for (uint32_t i = 0; i < m_count; ++i) {
        const Entry &e = m_entries[m_order[i]];
        if (e.length == length && std::equal(bytes, bytes + length, e.bytes.data()))
            return m_order[i];
    }
    return -1;
}

int KnownNames::find(const uint8_t *bytes, uint32_t length) const
{
    int index = 0;
    for (uint32_t i = 0; i < m_count; ++i) {
        const Entry &e = m_entries[m_order[i]];
        if (e.length != length)
            continue;
        if (std::equal(bytes, bytes + length, e.bytes.data()))
            return index;
        ++index;
    }
    return -1;
}

uint32_t KnownNames::countOfLength(uint32_t length) const
{
    uint32_t n = 0;
    for (uint32_t i = 0; i < m_count; ++i)
        n += m_entries[m_order[i]].length == length;
    return n;
}

int KnownNames::entryOfLength(uint32_t length, uint32_t index) const
{
    for (uint32_t i = 0; i < m_count; ++i) {
        if (m_entries[m_order[i]].length == length && index-- == 0)
            return m_order[i];
    }
    return -1;
}

void KnownNames::use(uint32_t kind, const uint8_t *bytes, uint32_t length)
{
    length = std::min(length, kLongest);
    int used = entry(bytes, length);
    uint32_t place = 0;
    if (used >= 0) {
        while (m_order[place] != used)
            ++place;
    } else if (m_count < kCapacity) {
        used = int(m_count);
        place = m_count++;
    } else {
        place = kCapacity - 1;
        used = m_order[place];
    }
    Entry &e = m_entries[size_t(used)];
    // An empty name may come without any bytes (nullptr): no memcmp or memcpy here.
    if (e.length != length || !std::equal(bytes, bytes + length, e.bytes.data())) {
        e.length = uint8_t(length);
        std::copy_n(bytes, length, e.bytes.data());
        e.next = -1;
    }
    std::copy_backward(m_order.begin(), m_order.begin() + place, m_order.begin() + place + 1);
    m_order[0] = uint16_t(used);
    int16_t &last = m_last[kind % kKinds];
    if (last >= 0)
        m_entries[size_t(last)].next = int16_t(used);
    last = int16_t(used);
}
