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
    const uint64_t h = hash(message, length);
    for (uint32_t i = 0; i < m_order.size(); ++i) {
        const Entry &e = m_entries[m_order[i]];
        if (e.hash == h && e.bytes.size() == length
            && std::memcmp(e.bytes.data(), message, length) == 0) {
            toFront(i);
            return int(i);
        }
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

void RecentMessages::add(const uint8_t *message, uint32_t length)
{
    if (m_entries.size() < kEntries) {
        m_order.push_back(uint8_t(m_entries.size()));
        m_entries.emplace_back();
    }
    // the oldest entry's memory is reused for the newest
    toFront(uint32_t(m_order.size() - 1));
    Entry &e = m_entries[m_order.front()];
    e.hash = hash(message, length);
    e.bytes.assign(message, message + length);
}
