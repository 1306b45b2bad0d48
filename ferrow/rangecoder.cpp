#include "rangecoder.h"

#include <cstddef>

void RangeEncoder::start(std::vector<uint8_t> *out)
{
    m_out = out;
    m_low = 0;
    m_range = 0xffffffffu;
    m_cache = 0;
    m_pending = 1;
    m_written = 0;
    m_first = true;
}

void RangeEncoder::shiftLow()
{
    // A byte can still change by a carry while the bytes after it are all 0xff.
    if (uint32_t(m_low) < 0xff000000u || (m_low >> 32) != 0) {
        const uint8_t carry = uint8_t(m_low >> 32);
        uint8_t byte = m_cache;
        do {
            if (m_first)
                m_first = false;
            else
                m_out->push_back(uint8_t(byte + carry));
            ++m_written;
            byte = 0xff;
        } while (--m_pending != 0);
        m_cache = uint8_t(m_low >> 24);
    }
    ++m_pending;
    m_low = (m_low & 0x00ffffffu) << 8;
}

void RangeEncoder::finish()
{
    // Any value in [low, low + range) decodes the same; the one with the most trailing zero
    // bits lets the flush end in zeros, which need not be sent.
    const uint64_t high = m_low + m_range;
    for (int k = 32; k >= 0; --k) {
        const uint64_t mask = (uint64_t(1) << k) - 1;
        const uint64_t v = (m_low + mask) & ~mask;
        if (v < high) {
            m_low = v;
            break;
        }
    }
    const size_t kept = m_out->size();
    for (int i = 0; i < 5; ++i)
        shiftLow();
    while (m_out->size() > kept && m_out->back() == 0)
        m_out->pop_back();
}

void RangeDecoder::start(const uint8_t *data, uint32_t length)
{
    m_pos = data;
    m_end = data + length;
    m_range = 0xffffffffu;
    m_code = 0;
    m_past = 0;
    for (int i = 0; i < 4; ++i)
        m_code = (m_code << 8) | nextByte();
}
