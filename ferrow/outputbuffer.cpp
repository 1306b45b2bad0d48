#include "outputbuffer.h"

#include <algorithm>
#include <cassert>
#include <cstring>

OutputBuffer::OutputBuffer(uint32_t capacity)
    : m_data(capacity, 0)
{
}

uint8_t *OutputBuffer::append(uint32_t n)
{
    const uint64_t needed = uint64_t(m_length) + n;
    if (needed > m_data.size()) {
        const uint8_t *old = m_data.data();
        // Doubling keeps a frame of many small messages linear; the size is not on the wire.
        m_data.resize(std::max<uint64_t>(needed, 2 * uint64_t(m_data.size())), 0);
        if (m_tracked && *m_tracked)
            *m_tracked = m_data.data() + (*m_tracked - old);
    }
    uint8_t *result = m_data.data() + m_length;
    // Reused bytes are cleared so padding the codecs skip is always zero.
    if (n > 0)
        std::memset(result, 0, n);
    m_length += n;
    return result;
}

void OutputBuffer::setLength(uint32_t length)
{
    m_length = std::min(length, m_length);
}

void OutputBuffer::take(std::vector<uint8_t> &bytes)
{
    assert(m_length == 0);
    m_data.swap(bytes);
    m_length = uint32_t(m_data.size());
    m_tracked = nullptr;
    bytes.clear();
}
