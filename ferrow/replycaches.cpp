#include "replycaches.h"

ReplyCaches::ReplyCaches()
    : textContexts(std::make_unique<TextContexts>())
    , bytes(ByteCount)
    , text(std::make_unique<TextCoder>(*textContexts))
{
    values.reserve(ValueCount);
    for (uint16_t i = 0; i < ValueCount; ++i) {
        uint32_t capacity = 8;
        if (i == ReplySequence || i == EventSequence)
            capacity = 6;
        else if (i == ExposeWindow)
            capacity = 12;
        values.emplace_back(capacity);
    }
}

bool ReplyCaches::operator==(const ReplyCaches &other) const
{
    return *textContexts == *other.textContexts && values == other.values && bytes == other.bytes
        && firstBytes == other.firstBytes && *text == *other.text && remembered == other.remembered
        && lastKeyPress == other.lastKeyPress && blocks == other.blocks && fonts == other.fonts;
}
