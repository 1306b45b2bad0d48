#pragma once

#include <array>
#include <cstdint>

// Seven recent bytes of one kind of field; moves as every cache does.
class ByteCache final
{
public:
    static constexpr uint32_t Capacity = 7;

    uint32_t count() const { return m_count; }
    uint8_t entry(uint32_t i) const { return m_entries[i]; }

    bool lookup(uint8_t value, uint32_t &index);
    uint8_t take(uint32_t index);
    void insert(uint8_t value);

    bool operator==(const ByteCache &other) const;

private:
    uint8_t m_count = 0;
    std::array<uint8_t, Capacity> m_entries {};
};
