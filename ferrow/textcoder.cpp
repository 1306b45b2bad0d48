/*
 * Picks a byte cache from up to three preceding characters and codes the next one through it.
 * encode and decode must make the same cache and key changes in the same order, or the two ends
 * drift apart.
 */
#include "textcoder.h"

#include "decodebuffer.h"
#include "encodebuffer.h"

ByteCache *TextCoder::fallback()
{
    // A long context seen for the first time borrows the cache of its last character alone.
    if (m_key >= 128 && primary().count() == 0)
        return &(*m_contexts)[(m_key & 0x7f) % m_contexts->size()];
    return nullptr;
}

void TextCoder::advance(uint8_t c)
{
    // Keeps 7 bits of the newest character, 5 of the one before and 3 of the third. After a reset,
    // 97 then 98 give 98 + (1 << 7) = 226.
    m_key = (c & 0x7fu) | (m_key & 0x1fu) << 7 | ((m_key >> 7) & 7u) << 12;
}

void TextCoder::encode(uint8_t c, EncodeBuffer &buffer)
{
    if (ByteCache *borrowed = fallback()) {
        buffer.encodeCachedValue(c, *borrowed);
        // Fills the context's own cache, so its next use no longer borrows.
        primary().insert(c);
    } else {
        buffer.encodeCachedValue(c, primary());
    }
    advance(c);
}

bool TextCoder::decode(DecodeBuffer &buffer, uint8_t &c)
{
    if (ByteCache *borrowed = fallback()) {
        if (!buffer.decodeCachedValue(c, *borrowed))
            return false;
        primary().insert(c);
    } else if (!buffer.decodeCachedValue(c, primary())) {
        return false;
    }
    advance(c);
    return true;
}
