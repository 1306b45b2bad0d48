/*
 * Packs bit fields, cached values and raw bytes into one growing buffer, the reverse of
 * DecodeBuffer. The state is m_pos, the byte being filled, and m_freeBits, how many of its low
 * bits are unwritten. Bits are added with OR, so the unwritten part of the current byte must be 0,
 * which each step that moves m_pos takes care of. Cached writes send an index on a hit, and on a
 * miss an escape and the value, updating the cache as the decoder will. With a model set, the
 * writes go to it instead.
 */
#include "encodebuffer.h"

#include "bitmask_p.h"
#include "bytecache.h"
#include "huffmancoder.h"
#include "linkmodel.h"
#include "rowcache.h"
#include "valuecache.h"

#include <algorithm>
#include <cassert>
#include <cstring>

EncodeBuffer::EncodeBuffer()
    : m_data(256, 0)
{
}

void EncodeBuffer::reset()
{
    m_pos = 0;
    m_freeBits = 8;
    // Clearing the first byte is enough, because later bytes are zeroed as m_pos reaches them.
    m_data[0] = 0;
}

void EncodeBuffer::beginMessage()
{
    bool more = true;
    if (m_model)
        (void)m_model->nextMessage(more);
}

void EncodeBuffer::endMessages()
{
    // Passes false for "no more messages", the answer the other end gets from nextMessage(). A
    // model that reports no use is left alone.
    bool more = false;
    if (m_model && m_model->used())
        (void)m_model->nextMessage(more);
}

void EncodeBuffer::setKind(uint32_t kind)
{
    if (m_model)
        m_model->setKind(kind);
}

uint32_t EncodeBuffer::getLength() const
{
    if (m_model)
        return uint32_t(std::min<uint64_t>(m_model->pendingLength(), UINT32_MAX));
    // A partly filled byte counts as a whole one.
    return m_pos + (m_freeBits != 8 ? 1 : 0);
}

void EncodeBuffer::grow(uint32_t needed)
{
    needed = std::max<uint32_t>(needed, 2);
    const uint64_t capacity = m_data.size();
    // Doubles unless that is too little: with 256 bytes, m_pos 200 and 1000 needed, 512 leaves
    // only 312, so the size becomes 1200.
    uint64_t newCapacity = 2 * capacity;
    if (newCapacity - m_pos < needed)
        newCapacity = uint64_t(m_pos) + needed;
    // resize zero-fills, which keeps the byte after the written data 0
    m_data.resize(newCapacity, 0);
}

void EncodeBuffer::ensureRoom(uint32_t needed)
{
    if (m_data.size() - m_pos < needed)
        grow(needed);
}

// The low bits of value go out first, into the high end of the free bits. With 3 bits free, the
// 5-bit value 10110 puts 110 into this byte and 10 at the top of the next.
void EncodeBuffer::encodeDirect(uint32_t value, unsigned numBits)
{
    assert(numBits >= 1 && numBits <= 32);
    if (m_model) {
        (void)m_model->direct(value, numBits);
        return;
    }
    // 8 free bytes let a 32-bit write run without further checks
    ensureRoom(8);
    value &= bitMask(numBits);
    uint8_t *data = m_data.data();
    while (numBits > 0) {
        if (numBits < m_freeBits) {
            data[m_pos] |= uint8_t(value << (m_freeBits - numBits));
            m_freeBits -= numBits;
            return;
        }
        data[m_pos] |= uint8_t(value & bitMask(m_freeBits));
        value = m_freeBits >= 32 ? 0 : value >> m_freeBits;
        numBits -= m_freeBits;
        data[++m_pos] = 0;
        m_freeBits = 8;
    }
}

// Sends low blocks first and stops as soon as the rest only repeats the top bit of the block just
// sent. For 16 bits in blocks of 8, the value 5 is the block 5 and a 0 flag, 9 bits in all.
void EncodeBuffer::encodeValue(uint32_t value, unsigned numBits, unsigned blockSize)
{
    assert(numBits >= 1 && numBits <= 32);
    if (m_model) {
        (void)m_model->number(value, numBits);
        return;
    }
    // A block as wide as the field is the same as direct bits.
    blockSize = std::min(blockSize, numBits);
    if (blockSize == 0 || blockSize == numBits || numBits < 3) {
        encodeDirect(value, numBits);
        return;
    }
    value &= bitMask(numBits);
    unsigned remaining = numBits;
    unsigned blocks = 0;
    while (remaining > 0) {
        const unsigned b = std::min(blockSize, remaining);
        const uint32_t block = value & bitMask(b);
        value = b >= 32 ? 0 : value >> b;
        encodeDirect(block, b);
        remaining -= b;
        if (remaining > 0) {
            const uint32_t rest = value & bitMask(remaining);
            const bool topBit = (block >> (b - 1)) & 1;
            // The rest can be dropped only if it is all ones after a top bit of 1 or all zeros
            // after a 0. The value 0x0080 fails this: its first block has the top bit set, so a 1
            // flag and more blocks follow.
            if ((topBit && rest == bitMask(remaining)) || (!topBit && rest == 0)) {
                encodeDirect(0, 1);
                remaining = 0;
            } else {
                encodeDirect(1, 1);
            }
        }
        ++blocks;
        // The block widths must change exactly as in decodeValue(), since they are not sent.
        if (blocks >= 4)
            blockSize = numBits;
        else if (blockSize > 2)
            blockSize /= 2;
    }
}

void EncodeBuffer::encodeIndex(uint32_t index, bool escape)
{
    assert(!m_model); // the modelled link codes cache decisions itself
    // Two zeros mean an escape, so indexes from 2 up are sent with one zero more: index 2 is three
    // zeros and a 1.
    uint32_t zeros = (index < 2 || escape) ? index : index + 1;
    // The zeros need no writing, as unwritten bits are already 0. The loop ends with at least one
    // bit free for the closing 1.
    while (zeros >= m_freeBits) {
        zeros -= m_freeBits;
        if (++m_pos >= m_data.size())
            grow(2);
        m_data[m_pos] = 0;
        m_freeBits = 8;
    }
    m_freeBits -= zeros;
    encodeDirect(1, 1);
}

void EncodeBuffer::encodeCachedValue(uint32_t value, unsigned numBits, ValueCache &cache)
{
    // Masking first keeps both ends' entries identical whatever the caller's upper bits.
    value &= bitMask(numBits);
    if (m_model) {
        (void)m_model->cachedValue(value, numBits, cache);
        return;
    }
    // Taken before the cache changes, because the decoder also asks for it before it stores
    // anything.
    const uint32_t blockSize = cache.predictedBlockSize();
    uint32_t index = 0;
    if (cache.lookup(value, index)) {
        encodeIndex(index);
        return;
    }
    cache.insert(value);
    // Must be worked out before setLastValue() replaces the old value. It wraps at the field's
    // width: from 250 to 4 in 8 bits is 10.
    const uint32_t difference = (value - cache.lastValue()) & bitMask(numBits);
    cache.setLastValue(value);
    encodeEscape();
    if (difference == cache.lastDifference()) {
        encodeDirect(1, 1);
        return;
    }
    encodeDirect(0, 1);
    encodeValue(difference, numBits, blockSize);
    // Reached only when the step is new, which is also when the decoder stores it.
    cache.setLastDifference(difference, numBits);
}

void EncodeBuffer::encodeCachedValue(uint8_t value, ByteCache &cache, unsigned blockSize)
{
    if (m_model) {
        (void)m_model->cachedByte(value, cache);
        return;
    }
    uint32_t index = 0;
    if (cache.lookup(value, index)) {
        encodeIndex(index);
        return;
    }
    cache.insert(value);
    encodeEscape();
    encodeValue(value, 8, blockSize);
}

void EncodeBuffer::encodeCachedValue(uint32_t word, unsigned length, RowCache &cache,
    const HuffmanCoder &zeroRuns, const HuffmanCoder &oneRuns)
{
    assert(length <= 32);
    word &= bitMask(length);
    if (m_model) {
        (void)m_model->cachedRow(word, length, cache);
        return;
    }
    uint32_t index = 0;
    if (cache.lookup(word, index)) {
        encodeIndex(index);
        return;
    }
    cache.insert(word);
    encodeEscape();
    // Only the first run's colour is sent, since runs alternate. A run is at least 1 long, so its
    // length less one is coded.
    uint32_t bit = word & 1;
    encodeDirect(bit, 1);
    unsigned pos = 0;
    while (pos < length) {
        unsigned run = 1;
        while (pos + run < length && ((word >> (pos + run)) & 1) == bit)
            ++run;
        (bit ? oneRuns : zeroRuns).encode(run - 1, *this);
        pos += run;
        bit ^= 1;
    }
}

void EncodeBuffer::encodeRawMem(const uint8_t *bytes, uint32_t length)
{
    if (m_model) {
        m_model->putBytes(bytes, length);
        return;
    }
    // Raw bytes start on a byte boundary; the unused bits of the current byte stay 0 and the
    // decoder skips them.
    if (m_freeBits != 8) {
        if (++m_pos >= m_data.size())
            grow(2);
        m_data[m_pos] = 0;
        m_freeBits = 8;
    }
    ensureRoom(length);
    if (length > 0)
        std::memcpy(m_data.data() + m_pos, bytes, length);
    m_pos += length;
    // The raw bytes may fill the buffer exactly, yet the byte at m_pos must exist and be 0 for the
    // bits that follow.
    if (m_pos >= m_data.size())
        grow(2);
    m_data[m_pos] = 0;
}

void EncodeBuffer::adopt(std::vector<uint8_t> &bytes)
{
    assert(!m_model && m_pos == 0 && m_freeBits == 8);
    // Swapping in an empty vector would leave m_data without the first byte that reset() writes
    // to.
    if (bytes.empty())
        return;
    // The caller's vector gets the old storage in exchange, so nothing is copied.
    m_data.swap(bytes);
    // The position is now one past the last byte, and the next write grows the buffer first.
    m_pos = uint32_t(m_data.size());
}
