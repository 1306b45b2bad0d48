/*
 * Keeps a ring of the latest items and folds it into one number, the oldest item weighing most.
 */
#include "patternhistory.h"

#include <algorithm>

PatternHistory::PatternHistory(uint32_t size)
    : m_items(std::max<uint32_t>(size, 1), 0)
{
}

void PatternHistory::push(uint32_t item)
{
    m_items[m_position] = item;
    if (++m_position >= m_items.size())
        m_position = 0;
}

uint32_t PatternHistory::value() const
{
    uint32_t value = 0;
    // m_position is the oldest item: pushing 1, 1, 0 into three slots gives 6.
    for (size_t i = 0; i < m_items.size(); ++i)
        value = value * 2 + m_items[(m_position + i) % m_items.size()];
    return value;
}

void PatternHistory::clear()
{
    std::fill(m_items.begin(), m_items.end(), 0);
}
