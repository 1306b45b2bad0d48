#pragma once

#include <cstdint>
#include <vector>

// Bytes a decoder rebuilds for the local X connection. Owns its array; appended bytes are zero,
// so padding the codecs do not write is deterministic. One user pointer into the data may be
// registered; it follows the data when the array moves.
class OutputBuffer final
{
public:
    explicit OutputBuffer(uint32_t capacity = 1024);

    uint8_t *append(uint32_t n);
    uint32_t length() const { return m_length; }
    void setLength(uint32_t length); // only shrinks; the transport sets 0 before each frame
    uint8_t *data() { return m_data.data(); }
    const uint8_t *data() const { return m_data.data(); }
    uint32_t capacity() const { return uint32_t(m_data.size()); }
    void trackPointer(uint8_t **pointer) { m_tracked = pointer; }
    // Becomes bytes (its length theirs) and leaves its own array in bytes, emptied: a decoder
    // that rebuilds a frame's messages elsewhere hands them over without a copy. Only for an
    // empty buffer; no pointer stays tracked.
    void take(std::vector<uint8_t> &bytes);

private:
    std::vector<uint8_t> m_data;
    uint32_t m_length = 0;
    uint8_t **m_tracked = nullptr;
};
