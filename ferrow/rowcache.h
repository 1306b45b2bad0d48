#pragma once

#include "recententries.h"

#include <cstdint>

// Seven recent bitmap column words; a miss is sent as runs through two HuffmanCoders
// (EncodeBuffer::encodeCachedValue).
class RowCache final : public RecentEntries<uint32_t, 7>
{
public:
    static constexpr uint32_t Capacity = 7;
};
