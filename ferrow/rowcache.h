#pragma once

#include <array>
#include <cstdint>

// Seven recent bitmap column words; a miss is sent as runs through two HuffmanCoders
// (EncodeBuffer::encodeCachedValue).
class RowCache final
{
public:
    static constexpr uint32_t Capacity = 7;

    uint32_t count() const { return m_count; }
    uint32_t entry(uint32_t i) const { return m_entries[i]; }

    bool lookup(uint32_t value, uint32_t &index);
    uint32_t take(uint32_t index);
    void insert(uint32_t value);

    bool operator==(const RowCache &other) const;

private:
    uint32_t m_count = 0;
    std::array<uint32_t, Capacity> m_entries {};
};
