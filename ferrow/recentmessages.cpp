#include "recentmessages.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string_view>

uint64_t RecentMessages::hash(const uint8_t *message, uint32_t length)
{
    return std::hash<std::string_view> {}(
        std::string_view(reinterpret_cast<const char *>(message), length));
}

void RecentMessages::toFront(uint32_t index)
{
    std::rotate(m_order.begin(), m_order.begin() + index, m_order.begin() + index + 1);
}

int RecentMessages::find(const uint8_t *message, uint32_t length)
{
    // The entries hold no two equal messages (one is added only when none equals it), so the
    // first equal one by slot is the one there is.
    const uint64_t h = hash(message, length);
    const uint32_t used = uint32_t(m_entries.size());
    const uint64_t usedSlots = used == 64 ? ~uint64_t(0) : (uint64_t(1) << used) - 1;
    for (uint64_t missing = usedSlots & ~m_hashed; missing; missing &= missing - 1) {
        const unsigned slot = unsigned(__builtin_ctzll(missing));
        const std::vector<uint8_t> &bytes = m_entries[slot].bytes;
        m_hashes[slot] = hash(bytes.data(), uint32_t(bytes.size()));
    }
    m_hashed |= usedSlots;
    for (uint32_t slot = 0; slot < used; ++slot) {
        if (m_hashes[slot] != h)
            continue;
        const Entry &e = m_entries[slot];
        if (e.bytes.size() != length || std::memcmp(e.bytes.data(), message, length) != 0)
            continue;
        const uint32_t i = uint32_t(
            std::find(m_order.begin(), m_order.end(), uint8_t(slot)) - m_order.begin());
        toFront(i);
        return int(i);
    }
    return -1;
}

const std::vector<uint8_t> *RecentMessages::take(uint32_t index)
{
    if (index >= m_order.size())
        return nullptr;
    toFront(index);
    return &m_entries[m_order.front()].bytes;
}

std::vector<uint8_t> &RecentMessages::newest()
{
    if (m_entries.size() < kEntries) {
        m_order.push_back(uint8_t(m_entries.size()));
        m_entries.emplace_back();
    }
    // the oldest entry's memory is reused for the newest
    toFront(uint32_t(m_order.size() - 1));
    m_hashed &= ~(uint64_t(1) << m_order.front());
    return m_entries[m_order.front()].bytes;
}

void RecentMessages::add(const uint8_t *message, uint32_t length)
{
    newest().assign(message, message + length);
}

void RecentMessages::adopt(std::vector<uint8_t> &message)
{
    newest().swap(message);
}
