/*
 * Keeps the unread bytes as one contiguous run between two offsets, growing or sliding it to the
 * front when the tail lacks room, so a pointer from an earlier call may dangle after reserve.
 */
#include "inputbuffer.h"

#include <cstring>

InputBuffer::InputBuffer()
    : m_data(16384, 0)
{
}

uint8_t *InputBuffer::reserve(uint32_t n)
{
    const uint32_t used = m_write - m_read;
    const uint64_t need = uint64_t(used) + n;
    if (need > m_data.size()) {
        uint64_t capacity = m_data.size() ? m_data.size() : 16384;
        // 10000 unread bytes plus 30000 wanted take 16384 to 65536.
        while (capacity < need)
            capacity *= 2;
        std::vector<uint8_t> bigger(capacity, 0);
        if (used > 0)
            std::memcpy(bigger.data(), m_data.data() + m_read, used);
        m_data.swap(bigger);
        m_read = 0;
        m_write = uint32_t(need);
    } else if (uint64_t(m_write) + n > m_data.size()) {
        if (used > 0)
            std::memmove(m_data.data(), m_data.data() + m_read, used);
        m_read = 0;
        m_write = uint32_t(need);
    } else {
        m_write += n;
    }
    return m_data.data() + m_write - n;
}

void InputBuffer::unreserve(uint32_t n)
{
    const uint32_t used = m_write - m_read;
    m_write -= n < used ? n : used;
}

void InputBuffer::consume(uint32_t n)
{
    const uint32_t used = m_write - m_read;
    m_read += n < used ? n : used;
    // Rewinding when empty spares the next reserve a move.
    if (m_read == m_write)
        m_read = m_write = 0;
}
