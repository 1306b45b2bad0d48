#include "recentmessages.h"

#include <algorithm>
#include <cstring>

uint64_t RecentMessages::hash(const uint8_t *message, uint32_t length)
{
    // Every message the encoding end reads is hashed whole (a PutImage's 40 KB too), so words
    // go in four at a time through four lanes that do not wait on each other; a match is
    // compared byte for byte anyway, and the decoding end never hashes.
    constexpr uint64_t kOdd = 0x9e3779b97f4a7c15u;
    const auto mix = [](uint64_t h, uint64_t word) {
        h = (h ^ word) * kOdd;
        return h ^ h >> 29;
    };
    uint64_t lanes[4] = { length, kOdd, 2 * kOdd, 3 * kOdd };
    uint32_t i = 0;
    for (; i + 32 <= length; i += 32) {
        uint64_t words[4];
        std::memcpy(words, message + i, sizeof words);
        for (int j = 0; j < 4; ++j)
            lanes[j] = mix(lanes[j], words[j]);
    }
    for (; i + 8 <= length; i += 8) {
        uint64_t word;
        std::memcpy(&word, message + i, 8);
        lanes[0] = mix(lanes[0], word);
    }
    if (i < length) {
        uint64_t word = 0;
        std::memcpy(&word, message + i, length - i);
        lanes[1] = mix(lanes[1], word);
    }
    return mix(mix(mix(lanes[0], lanes[1]), lanes[2]), lanes[3]);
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
    m_searched = message;
    m_searchedLength = length;
    m_searchedHash = h;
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
    if (message == m_searched && length == m_searchedLength) {
        m_hashes[m_order.front()] = m_searchedHash;
        m_hashed |= uint64_t(1) << m_order.front();
    }
    m_searched = nullptr;
}

void RecentMessages::adopt(std::vector<uint8_t> &message)
{
    newest().swap(message);
    m_searched = nullptr;
}
