#pragma once

#include <cstdint>
#include <vector>

// The last few bitmap column patterns, combined into the number that picks a RowCache.
class PatternHistory final
{
public:
    explicit PatternHistory(uint32_t size = 3);

    void push(uint32_t item);
    uint32_t value() const;
    void clear();

    bool operator==(const PatternHistory &other) const = default;

private:
    std::vector<uint32_t> m_items;
    uint32_t m_position = 0;
};
