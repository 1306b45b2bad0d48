/*
 * Keeps a first-in, first-out queue as a ring inside a vector. push writes one place past m_tail,
 * pop and peek read at m_head, and both indices wrap at the vector's size. m_count alone tells an
 * empty ring from a full one, because m_tail can stand just behind m_head in both states.
 */
#include "sequencenumqueue.h"

SequenceNumQueue::SequenceNumQueue()
    : m_entries(16)
{
}

SequenceNumQueue::~SequenceNumQueue() = default;

void SequenceNumQueue::clear()
{
    m_entries.assign(16, Entry {});
    m_count = 0;
    m_head = 0;
    m_tail = 0;
}

void SequenceNumQueue::push(
    uint16_t sequence, uint8_t opcode, uint32_t data1, uint32_t data2, uint32_t data3)
{
    const Entry entry { sequence, opcode, data1, data2, data3 };
    if (m_count == 0) {
        // On a fresh or cleared queue, stepping m_tail first would put the entry in slot 1 while
        // m_head still reads slot 0.
        m_head = m_tail = 0;
        m_entries[0] = entry;
        m_count = 1;
        return;
    }
    if (m_count == m_entries.size()) {
        std::vector<Entry> grown(m_entries.size() + 16);
        // Unrolls the ring so the oldest entry lands in slot 0. With 16 entries and m_head at 5,
        // slots 5 to 15 become 0 to 10, slots 0 to 4 become 11 to 15, and the new entry goes to
        // 16.
        for (uint32_t i = 0; i < m_count; ++i)
            grown[i] = m_entries[(m_head + i) % m_entries.size()];
        m_entries.swap(grown);
        m_head = 0;
        m_tail = m_count - 1;
    }
    m_tail = (m_tail + 1) % m_entries.size();
    m_entries[m_tail] = entry;
    ++m_count;
}

bool SequenceNumQueue::pop(Entry &entry)
{
    if (m_count == 0)
        return false;
    entry = m_entries[m_head];
    m_head = (m_head + 1) % m_entries.size();
    --m_count;
    return true;
}

bool SequenceNumQueue::pop(
    uint16_t &sequence, uint8_t &opcode, uint32_t &data1, uint32_t &data2, uint32_t &data3)
{
    Entry entry;
    // On an empty queue the caller's variables keep their values.
    if (!pop(entry))
        return false;
    sequence = entry.sequence;
    opcode = entry.opcode;
    data1 = entry.data1;
    data2 = entry.data2;
    data3 = entry.data3;
    return true;
}

const SequenceNumQueue::Entry *SequenceNumQueue::peek() const
{
    return m_count ? &m_entries[m_head] : nullptr;
}

bool SequenceNumQueue::operator==(const SequenceNumQueue &other) const
{
    if (m_count != other.m_count)
        return false;
    for (uint32_t i = 0; i < m_count; ++i) {
        if (!(m_entries[(m_head + i) % m_entries.size()]
                == other.m_entries[(other.m_head + i) % other.m_entries.size()]))
            return false;
    }
    return true;
}
