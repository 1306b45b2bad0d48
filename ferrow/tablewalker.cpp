/*
 * Turns a table row into a sequence of coder calls, one field after another in row order. walk
 * picks the call by the field's op, and the derived codec supplies the caches, remembered values
 * and special layouts. m_count carries a length from one field to later ones, so a counting field
 * must precede its text. Text contexts and remembered values change only while the coder is live,
 * so a measuring pass leaves them as they were.
 */
#include "tablewalker.h"

#include "messagecoder_p.h"
#include "textcoder.h"

#include <algorithm>

using namespace RequestTables;

TableWalker::~TableWalker() = default;

uint32_t TableWalker::walk(MessageCoder &coder, const Row &row)
{
    // Keeps a count from the previous message out of this one.
    m_count = 0;
    for (const Field &f : row.fields) {
        uint32_t v = 0;
        switch (f.op) {
        case Op::Direct:
            v = coder.fieldDirect(f.offset, f.size, f.bits);
            break;
        case Op::Value:
            v = coder.fieldValue(f.offset, f.size, f.bits, f.block);
            break;
        case Op::Cached:
            v = coder.fieldCached(f.offset, f.size, f.bits, valueCache(f.cache));
            break;
        case Op::Byte:
            v = coder.fieldByte(f.offset, byteCache(f.cache), f.block);
            break;
        case Op::DeltaValue:
            v = codeDelta(coder, f.offset, f.size, f.bits, remembered(f.extra), nullptr, f.block);
            break;
        case Op::DeltaCached:
            v = codeDelta(
                coder, f.offset, f.size, f.bits, remembered(f.extra), &valueCache(f.cache), 0);
            break;
        case Op::Text:
            codeText(coder, f.offset, textCoder(f.cache), true, f.flags & Prose);
            break;
        case Op::Special:
            special(coder, f);
            break;
        }
        if (f.flags & SetsCount)
            m_count = v;
    }
    coder.touch(0, row.fixed);
    // A message whose fields reach byte 13 after a fixed part of 8 takes 16 bytes.
    return MessageCoder::roundUp4(std::max<uint32_t>(coder.extent(), row.fixed));
}

void TableWalker::codeText(
    MessageCoder &coder, uint32_t offset, TextCoder &text, bool pad, bool prose)
{
    // Check the whole string before coding any of it, so a hostile count fails at once.
    coder.touch(offset, m_count);
    if (coder.live())
        text.reset();
    // measuring, a string takes its room whatever its bytes; the modelled link's side stream
    // finds repeated prose anywhere in its long history
    if (!coder.live() || (coder.modelled() && prose)) {
        coder.sideBytes(offset, m_count);
    } else if (coder.modelled()) {
        coder.name(offset, m_count);
    } else for (uint32_t i = 0; i < m_count; ++i) {
        // Bytes go strictly in order, because each one's context is made of those before it.
        uint32_t c = coder.load(offset + i, 1);
        coder.text(c, text);
        coder.store(offset + i, 1, c);
    }
    // Padding is touched but not coded: a text of 5 bytes takes 8.
    if (pad)
        coder.touch(offset, MessageCoder::roundUp4(m_count));
}

uint32_t TableWalker::codeDelta(MessageCoder &coder, uint32_t offset, unsigned size,
    unsigned numBits, uint32_t &last, ValueCache *cache, unsigned blockSize)
{
    const uint32_t mask = MessageCoder::mask(numBits);
    // The subtraction wraps within numBits, so a step past the top stays small. With 8 bits, a
    // last value of 250 and a new one of 4, the difference is 10, and adding it back gives 260,
    // masked to 4.
    uint32_t difference = (coder.load(offset, size) - last) & mask;
    if (cache)
        coder.cached(difference, numBits, *cache);
    else
        coder.value(difference, numBits, blockSize);
    const uint32_t v = (last + difference) & mask;
    // Updated only after v is computed, as the sum needs the old value.
    if (coder.live())
        last = v;
    coder.store(offset, size, v);
    return v;
}
