#pragma once

#include <cstdint>
#include <vector>

// The requests whose replies a channel still waits for, oldest first. Grows by 16 entries when
// full; never reports a full state. One thread.
class SequenceNumQueue
{
public:
    struct Entry {
        uint16_t sequence = 0;
        uint8_t opcode = 0;
        uint32_t data1 = 0;
        uint32_t data2 = 0;
        uint32_t data3 = 0;
        bool operator==(const Entry &) const = default;
    };

    SequenceNumQueue();
    virtual ~SequenceNumQueue();

    void push(uint16_t sequence, uint8_t opcode, uint32_t data1 = 0, uint32_t data2 = 0,
        uint32_t data3 = 0);
    bool pop(
        uint16_t &sequence, uint8_t &opcode, uint32_t &data1, uint32_t &data2, uint32_t &data3);
    bool pop(Entry &entry);
    // Empty, at the capacity it is built with.
    void clear();
    // The oldest entry without removing it; nullptr when empty.
    const Entry *peek() const;

    uint32_t count() const { return m_count; }
    uint32_t capacity() const { return uint32_t(m_entries.size()); }

    // Equal when the same entries wait in the same order (the layout may differ).
    bool operator==(const SequenceNumQueue &other) const;

private:
    std::vector<Entry> m_entries;
    uint32_t m_count = 0;
    uint32_t m_head = 0;
    uint32_t m_tail = 0;
};
