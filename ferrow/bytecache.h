#pragma once

#include "recententries.h"

#include <cstdint>

// Seven recent bytes of one kind of field; escaped bytes follow as a block-coded value
// (EncodeBuffer::encodeCachedValue).
class ByteCache final : public RecentEntries<uint8_t, 7>
{
public:
    static constexpr uint32_t Capacity = 7;
};
