/*
 * Keeps a most-recent-first list of names whose entries stay put while m_order and m_lengths,
 * moved in step, give their order. Lookups scan those arrays; use, useEntry and add all end in
 * promote, which moves the name to the front and links it after its kind's last one. An index
 * among names of one length holds only until the next promotion.
 */
#include "knownnames.h"

#include <algorithm>
#include <cstring>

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

const uint8_t *KnownNames::nextOfLength(const uint8_t *from, uint32_t length) const
{
    const uint8_t *end = m_lengths.data() + m_count;
    // memchr compares a single byte, so an unchecked length of 260 would match names of length 4.
    if (from >= end || length > kLongest)
        return nullptr;
    return static_cast<const uint8_t *>(std::memchr(from, int(length), size_t(end - from)));
}

int KnownNames::find(const uint8_t *bytes, uint32_t length) const
{
    // Counts only names of this length: with lengths 4, 6, 4, a match at the third place gives 1,
    // which entryOfLength turns back into the same entry.
    int index = 0;
    for (const uint8_t *at = nextOfLength(m_lengths.data(), length); at;
         at = nextOfLength(at + 1, length)) {
        const Entry &e = m_entries[m_order[size_t(at - m_lengths.data())]];
        // the first byte tells most names of a length apart, without a call to compare
        if (length == 0
            || (e.bytes[0] == bytes[0]
                && std::equal(bytes + 1, bytes + length, e.bytes.data() + 1)))
            return index;
        ++index;
    }
    return -1;
}

uint32_t KnownNames::countOfLength(uint32_t length) const
{
    return length <= kLongest ? m_ofLength[length] : 0;
}

int KnownNames::entryOfLength(uint32_t length, uint32_t index) const
{
    for (const uint8_t *at = nextOfLength(m_lengths.data(), length); at;
         at = nextOfLength(at + 1, length)) {
        if (index-- == 0)
            return m_order[size_t(at - m_lengths.data())];
    }
    return -1;
}

void KnownNames::use(uint32_t kind, const uint8_t *bytes, uint32_t length)
{
    length = std::min(length, kLongest);
    const int known = entry(bytes, length);
    if (known >= 0)
        useEntry(kind, known);
    else
        add(kind, bytes, length);
}

void KnownNames::useEntry(uint32_t kind, int entry)
{
    uint32_t place = 0;
    // The entry must be in the list, as nothing else ends this loop.
    while (m_order[place] != entry)
        ++place;
    promote(kind, entry, place);
}

void KnownNames::add(uint32_t kind, const uint8_t *bytes, uint32_t length)
{
    length = std::min(length, kLongest);
    int used = 0;
    uint32_t place = 0;
    if (m_count < kCapacity) {
        used = int(m_count);
        place = m_count++;
    } else {
        // The oldest name's entry is reused, so a next or m_last still pointing at it now leads to
        // the new name.
        place = kCapacity - 1;
        used = m_order[place];
        --m_ofLength[m_entries[size_t(used)].length];
    }
    Entry &e = m_entries[size_t(used)];
    e.length = uint8_t(length);
    // An empty name may come without any bytes (nullptr): no memcpy here.
    std::copy_n(bytes, length, e.bytes.data());
    e.next = -1;
    ++m_ofLength[length];
    promote(kind, used, place);
}

void KnownNames::promote(uint32_t kind, int entry, uint32_t place)
{
    // Only places before the name's old one shift: order 5, 2, 9 with 9 promoted from place 2
    // becomes 9, 5, 2.
    std::copy_backward(m_order.begin(), m_order.begin() + place, m_order.begin() + place + 1);
    std::copy_backward(m_lengths.begin(), m_lengths.begin() + place, m_lengths.begin() + place + 1);
    m_order[0] = uint16_t(entry);
    m_lengths[0] = m_entries[size_t(entry)].length;
    int16_t &last = m_last[kind % kKinds];
    if (last >= 0)
        m_entries[size_t(last)].next = int16_t(entry);
    last = int16_t(entry);
}
