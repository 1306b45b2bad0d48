#pragma once

#include <cstdint>
#include <vector>

// One remembered byte string with its checksum: a slot of a StringCache, or on its own the
// memory of the last value of a fixed block that the codecs mark unchanged with one bit.
class StringSlot final
{
public:
    const uint8_t *data() const { return m_bytes.data(); }
    uint32_t length() const { return uint32_t(m_bytes.size()); }
    uint32_t checksum() const { return m_checksum; }

    void store(const uint8_t *bytes, uint32_t length);
    bool matches(const uint8_t *bytes, uint32_t length, uint32_t checksum) const;
    // True when the slot holds exactly this string; otherwise stores it when store is set.
    bool compareAndStore(const uint8_t *bytes, uint32_t length, bool store = true);

    bool operator==(const StringSlot &other) const = default;

private:
    std::vector<uint8_t> m_bytes;
    uint32_t m_checksum = 0;
};
