#pragma once

#include "stringslot.h"

#include <array>
#include <cstdint>

// Sixteen recent byte strings; a hit is sent as its index. The slot records are reused.
class StringCache final
{
public:
    static constexpr uint32_t Capacity = 16;

    uint32_t count() const { return m_count; }
    const StringSlot &slot(uint32_t i) const { return m_slots[i]; }

    // On a hit gives the index and moves the slot; on a miss stores the string.
    bool lookup(const uint8_t *bytes, uint32_t length, uint32_t &index);
    // False (and nothing moves) when index names no used slot.
    [[nodiscard]] bool fetch(uint32_t index, const uint8_t *&bytes, uint32_t &length);
    void insert(const uint8_t *bytes, uint32_t length);

    bool operator==(const StringCache &other) const = default;

private:
    void insertWithChecksum(const uint8_t *bytes, uint32_t length);

    std::array<StringSlot, Capacity> m_slots;
    uint32_t m_count = 0;
};
