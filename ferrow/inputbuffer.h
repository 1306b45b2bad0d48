#pragma once

#include <cstdint>
#include <vector>

// Bytes read from the local connection that wait to be encoded. Owns its array; the codecs
// consume whole messages from the front, the transport reserves room at the back.
class InputBuffer final
{
public:
    InputBuffer();

    // n bytes added at the write end, counted at once; the caller fills them (or gives back
    // what it could not fill with unreserve).
    uint8_t *reserve(uint32_t n);
    void unreserve(uint32_t n);

    const uint8_t *readPosition() const { return m_data.data() + m_read; }
    uint32_t size() const { return m_write - m_read; }
    void consume(uint32_t n);
    uint32_t capacity() const { return uint32_t(m_data.size()); }

private:
    std::vector<uint8_t> m_data;
    uint32_t m_read = 0;
    uint32_t m_write = 0;
};
