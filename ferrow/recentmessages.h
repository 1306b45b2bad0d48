#pragma once

#include <array>
#include <cstdint>
#include <vector>

// The last whole messages of one direction, most recent first, for the level-4 link's
// "same as an earlier message" code. The encoding end keeps the messages it read, the decoding
// end the ones it rebuilt (which are what it would rebuild again); both make the same moves.
class RecentMessages final
{
public:
    static constexpr uint32_t kEntries = 64;
    static_assert(kEntries <= 64, "one bit per entry in m_hashed");
    static constexpr uint32_t kMinLength = 8;
    static constexpr uint32_t kMaxLength = 65536;

    static bool eligible(uint32_t length) { return length >= kMinLength && length <= kMaxLength; }

    // The index of an identical message, moved to the front; -1 when there is none. The
    // message's bytes must stay as they are until the next add() or find().
    int find(const uint8_t *message, uint32_t length);
    // The message at index, moved to the front; nullptr beyond the entries in use.
    const std::vector<uint8_t> *take(uint32_t index);
    void add(const uint8_t *message, uint32_t length);
    // As add(), taking the message's memory instead of a copy: message is left holding the
    // oldest entry's memory (its bytes of no use), or nothing.
    void adopt(std::vector<uint8_t> &message);
    void clear()
    {
        m_entries.clear();
        m_order.clear();
        m_hashed = 0;
        m_searched = nullptr;
    }

private:
    struct Entry {
        std::vector<uint8_t> bytes;
    };
    static uint64_t hash(const uint8_t *message, uint32_t length);
    void toFront(uint32_t index);
    // The entry that becomes the newest (the oldest one once all are in use), moved to the
    // front, its hash to be worked out again.
    std::vector<uint8_t> &newest();

    // The entries stay where they were stored; m_order lists their slots most recent first,
    // so a move to the front shifts a few bytes rather than whole messages. m_hashes holds
    // each slot's hash, side by side, for a quick search; worked out at the first search
    // (bit n of m_hashed set once slot n's is), as the decoding end never searches.
    std::vector<Entry> m_entries;
    std::vector<uint8_t> m_order;
    std::array<uint64_t, kEntries> m_hashes {};
    uint64_t m_hashed = 0;
    // The last message searched for, by place and length, and its hash: the encoding end adds
    // the message it did not find, which then need not be hashed again.
    const uint8_t *m_searched = nullptr;
    uint32_t m_searchedLength = 0;
    uint64_t m_searchedHash = 0;
};
