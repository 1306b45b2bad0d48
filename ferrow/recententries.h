#pragma once

#include <array>
#include <cstdint>

// The recent values of one cache, searched linearly and moved by the rules both ends share:
// a hit at i moves to i / 2 with the entries between moving down; a miss is inserted at
// min(count, 2) and a full cache drops its last entry.
template <typename T, uint32_t MaxEntries> class RecentEntries
{
public:
    RecentEntries() = default;
    explicit RecentEntries(uint32_t capacity)
        : m_spare(MaxEntries - (capacity < 1 ? 1 : (capacity > MaxEntries ? MaxEntries : capacity)))
    {
    }

    uint32_t capacity() const { return MaxEntries - m_spare; }
    uint32_t count() const { return m_count; }
    T entry(uint32_t i) const { return m_entries[i]; }

    // On a hit moves the entry and gives its former index.
    bool lookup(T value, uint32_t &index)
    {
        for (uint32_t i = 0; i < m_count; ++i) {
            if (m_entries[i] == value) {
                promote(i);
                index = i;
                return true;
            }
        }
        return false;
    }

    // The entry at index (below count), moved as a hit.
    T take(uint32_t index)
    {
        const T value = m_entries[index];
        promote(index);
        return value;
    }

    void insert(T value)
    {
        const uint32_t p = m_count < 2 ? m_count : 2;
        const uint32_t last = m_count < capacity() ? m_count : capacity() - 1;
        for (uint32_t k = last; k > p; --k)
            m_entries[k] = m_entries[k - 1];
        m_entries[p] = value;
        if (m_count < capacity())
            ++m_count;
    }

    bool operator==(const RecentEntries &other) const = default;

private:
    void promote(uint32_t i)
    {
        const T hit = m_entries[i];
        for (uint32_t k = i; k > i / 2; --k)
            m_entries[k] = m_entries[k - 1];
        m_entries[i / 2] = hit;
    }

    // MaxEntries less the capacity, so that zeroed memory holds empty lists of full size.
    uint32_t m_spare = 0;
    uint32_t m_count = 0;
    std::array<T, MaxEntries> m_entries {};
};
