/*
 * Sets up the reply caches, puts them back to their starting state and compares two sets of them
 * member by member.
 */
#include "replycaches.h"

#include <algorithm>

ReplyCaches::ReplyCaches()
    : bytes(ByteCount)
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

void ReplyCaches::reset()
{
    // Filled in place, as the text coder was constructed on this very table.
    textContexts->fill(ByteCache {});
    // Rebuilding each cache from its own capacity carries the constructor's 6, 8 or 12 through the
    // reset.
    for (ValueCache &cache : values)
        cache = ValueCache(cache.capacity());
    std::fill(bytes.begin(), bytes.end(), ByteCache {});
    firstBytes.fill(ByteCache {});
    text->reset();
    remembered.fill(0);
    lastKeyPress.fill(0);
    blocks.fill(StringSlot {});
    fonts = StringCache {};
    m_images.reset();
}

bool ReplyCaches::operator==(const ReplyCaches &other) const
{
    // The two pointers are followed, so equality means equal contents, not shared storage.
    return *textContexts == *other.textContexts && values == other.values && bytes == other.bytes
        && firstBytes == other.firstBytes && *text == *other.text && remembered == other.remembered
        && lastKeyPress == other.lastKeyPress && blocks == other.blocks && fonts == other.fonts
        && m_images.same(other.m_images);
}
