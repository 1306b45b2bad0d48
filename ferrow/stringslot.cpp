/*
 * Compares byte strings by checksum and length first, so the bytes are read only when both agree.
 */
#include "stringslot.h"

#include "cachemoves_p.h"

#include <cstring>

void StringSlot::store(const uint8_t *bytes, uint32_t length)
{
    m_bytes.assign(bytes, bytes + length);
    m_checksum = CacheMoves::checksum(bytes, length);
}

bool StringSlot::matches(const uint8_t *bytes, uint32_t length, uint32_t checksum) const
{
    // An empty vector may give a null pointer, which memcmp must not receive even for zero bytes.
    return m_checksum == checksum && m_bytes.size() == length
        && (length == 0 || std::memcmp(m_bytes.data(), bytes, length) == 0);
}

bool StringSlot::compareAndStore(const uint8_t *bytes, uint32_t length, bool store)
{
    const uint32_t sum = CacheMoves::checksum(bytes, length);
    if (matches(bytes, length, sum))
        return true;
    if (store) {
        m_bytes.assign(bytes, bytes + length);
        m_checksum = sum;
    }
    // False means the string differed, even though it may now be stored.
    return false;
}
