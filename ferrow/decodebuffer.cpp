/*
 * Unpacks bit fields, cached values and raw bytes from one cursor: m_pos plus the number of low
 * bits of that byte still unread. decodeDirect() and countLeadingZeros() move it bit by bit, and
 * the cached reads build on them: a unary index first, then either a hit or an escape followed by
 * the value itself, which enters the cache. Widths and cache updates must mirror EncodeBuffer's,
 * or later indexes name different entries at the two ends. With a LinkModel set, the reads go to
 * it and leave the cursor alone.
 */
#include "decodebuffer.h"

#include "bitmask_p.h"
#include "bytecache.h"
#include "huffmancoder.h"
#include "linkmodel.h"
#include "rowcache.h"
#include "valuecache.h"

#include <algorithm>
#include <cassert>
#include <string>

DecodeBuffer::DecodeBuffer(const uint8_t *data, uint32_t length)
    : m_data(data)
    , m_end(data + length)
    , m_pos(data)
{
}

DecodeBuffer::DecodeBuffer(LinkModel &model)
    : m_model(&model)
    , m_data(nullptr)
    , m_end(nullptr)
    , m_pos(nullptr)
{
}

// Returns false in every case, so "call || modelFailed()" both records the model's reason and
// gives the caller its result.
bool DecodeBuffer::modelFailed()
{
    return fail(DecodeStatus::Malformed, m_model->errorText());
}

bool DecodeBuffer::nextMessage(bool &more)
{
    // Without a model the frame carries no message marks, so more stays true and the end shows up
    // only when a noAbort read runs out of data.
    more = true;
    if (!m_model)
        return ok();
    if (!ok())
        return false;
    return m_model->nextMessage(more) || modelFailed();
}

void DecodeBuffer::setKind(uint32_t kind)
{
    if (m_model)
        m_model->setKind(kind);
}

bool DecodeBuffer::fail(DecodeStatus status, const std::string &text)
{
    // Later failures are mostly results of the first, so only the first status and text are kept.
    if (m_status == DecodeStatus::None) {
        m_status = status;
        m_errorText = text;
    }
    return false;
}

uint32_t DecodeBuffer::bytesRemaining() const
{
    // The extra 16 keeps the bound above zero near the end: with no side or range-coded bytes left
    // it is still 16 * 1024 = 16384. The sum is made in 64 bits and then capped.
    if (m_model)
        return uint32_t(std::min<uint64_t>(m_model->sideRemaining()
                + 1024ull * (uint64_t(m_model->rangeRemaining()) + 16),
            UINT32_MAX));
    const uint32_t left = uint32_t(m_end - m_pos);
    return m_availableBitsInSrc == 8 ? left : (left > 0 ? left - 1 : 0);
}

// Fills value from its low bits up, while each byte is used from its high bits down. With 3 unread
// bits and numBits 5, those 3 become bits 0 to 2 of value, and the top 2 bits of the next byte
// become bits 3 and 4.
bool DecodeBuffer::decodeDirect(uint32_t &value, unsigned numBits, bool noAbort)
{
    assert(numBits >= 1 && numBits <= 32);
    value = 0;
    if (!ok())
        return false;
    if (m_model)
        return m_model->direct(value, numBits) || modelFailed();
    unsigned shift = 0;
    while (numBits > 0) {
        if (m_pos >= m_end) {
            if (noAbort)
                return false;
            return fail(DecodeStatus::PastEnd, "frame ended inside a value");
        }
        const unsigned available = m_availableBitsInSrc;
        const uint8_t byte = *m_pos;
        // The byte outlasts the field, so the field is the upper part of the unread bits and the
        // cursor stays on this byte. An exact fit takes the path below, which moves on to the next
        // byte.
        if (available > numBits) {
            value |= ((uint32_t(byte) >> (available - numBits)) & bitMask(numBits)) << shift;
            m_availableBitsInSrc -= numBits;
            return true;
        }
        value |= (uint32_t(byte) & bitMask(available)) << shift;
        ++m_pos;
        m_availableBitsInSrc = 8;
        numBits -= available;
        shift += available;
    }
    return true;
}

// Reads the field in blocks from the low end, with a flag bit after each block that leaves bits
// over. Flag 0 means the rest repeats the block's top bit, so small values and small negative ones
// are short: for 16 bits in blocks of 8, block 0xF0 and flag 0 give 0xFFF0 in 9 bits.
bool DecodeBuffer::decodeValue(uint32_t &value, unsigned numBits, unsigned blockSize, bool noAbort)
{
    assert(numBits >= 1 && numBits <= 32);
    if (m_model) {
        value = 0;
        if (!ok())
            return false;
        return m_model->number(value, numBits) || modelFailed();
    }
    blockSize = std::min(blockSize, numBits);
    // The same test as in encodeValue(): these fields carry no flag bits, so both ends must agree
    // on when to skip them.
    if (blockSize == 0 || blockSize == numBits || numBits < 3)
        return decodeDirect(value, numBits, noAbort);
    value = 0;
    uint32_t result = 0;
    unsigned remaining = numBits;
    unsigned blocks = 0;
    while (remaining > 0) {
        const unsigned b = std::min(blockSize, remaining);
        uint32_t block = 0;
        if (!decodeDirect(block, b, noAbort))
            return false;
        const unsigned offset = numBits - remaining;
        result |= block << offset;
        remaining -= b;
        if (remaining > 0) {
            uint32_t flag = 0;
            if (!decodeDirect(flag, 1, noAbort))
                return false;
            if (flag == 0) {
                // Sign extension: a top bit of 1 fills the remaining high bits with ones, and a 0
                // leaves them as they are.
                if ((block >> (b - 1)) & 1)
                    result |= bitMask(remaining) << (numBits - remaining);
                remaining = 0;
            }
        }
        ++blocks;
        // Blocks shrink and then the remainder comes in one piece. A 32-bit field with blockSize 8
        // is split into 8, 4, 2, 2 and 16 bits.
        if (blocks >= 4)
            blockSize = numBits;
        else if (blockSize > 2)
            blockSize /= 2;
    }
    value = result & bitMask(numBits);
    return true;
}

// Counts the zeros before the next 1 bit and consumes that bit too. In an untouched byte 00010110
// the count is 3 and the 4 bits below the 1 stay unread.
bool DecodeBuffer::countLeadingZeros(uint32_t &count, bool noAbort)
{
    count = 0;
    if (!ok())
        return false;
    if (m_model)
        return fail(DecodeStatus::Malformed, "no unary codes on the modelled link");
    while (m_pos < m_end) {
        const uint32_t bits = *m_pos & bitMask(m_availableBitsInSrc);
        if (bits == 0) {
            count += m_availableBitsInSrc;
            ++m_pos;
            m_availableBitsInSrc = 8;
            continue;
        }
        unsigned highest = 31 - unsigned(__builtin_clz(bits));
        count += m_availableBitsInSrc - 1 - highest;
        m_availableBitsInSrc = highest;
        // The 1 was the last bit of its byte; m_availableBitsInSrc must be 1 to 8 between reads,
        // so the cursor moves on.
        if (m_availableBitsInSrc == 0) {
            ++m_pos;
            m_availableBitsInSrc = 8;
        }
        return true;
    }
    if (noAbort)
        return false;
    return fail(DecodeStatus::PastEnd, "frame ended inside a cache index");
}

// The result points into the frame or the model's bytes, not to a copy, so it must not be used
// after they are gone. A length of 0 still consumes the rest of a partly read byte.
const uint8_t *DecodeBuffer::decodeRawMem(uint32_t length)
{
    if (!ok())
        return nullptr;
    if (m_model) {
        const uint8_t *bytes = m_model->takeBytes(length);
        if (!bytes)
            fail(DecodeStatus::PastEnd, m_model->errorText());
        return bytes;
    }
    if (m_availableBitsInSrc != 8) {
        ++m_pos;
        m_availableBitsInSrc = 8;
    }
    const uint32_t remaining = uint32_t(m_end - m_pos);
    if (remaining < length) {
        fail(DecodeStatus::PastEnd,
            "raw bytes of length " + std::to_string(length) + " with only "
                + std::to_string(remaining) + " bytes remaining");
        return nullptr;
    }
    const uint8_t *result = m_pos;
    m_pos += length;
    return result;
}

bool DecodeBuffer::decodeIndex(uint32_t &index, uint32_t count, const char *cacheKind, bool &escape)
{
    uint32_t zeros = 0;
    if (!countLeadingZeros(zeros))
        return false;
    // Two zeros are reserved for the escape, so longer codes are shifted down by one: 0, 1, 3 and
    // 4 zeros give index 0, 1, 2 and 3.
    escape = zeros == 2;
    if (escape)
        return true;
    index = zeros > 2 ? zeros - 1 : zeros;
    // The index comes from the peer and must be checked here, before take() uses it.
    if (index >= count) {
        return fail(DecodeStatus::BadIndex,
            std::string(cacheKind) + " cache index " + std::to_string(index) + " beyond its "
                + std::to_string(count) + " entries");
    }
    return true;
}

bool DecodeBuffer::decodeCachedValue(uint32_t &value, unsigned numBits, ValueCache &cache)
{
    value = 0;
    if (m_model)
        return ok() && (m_model->cachedValue(value, numBits, cache) || modelFailed());
    uint32_t index = 0;
    bool escape = false;
    if (!decodeIndex(index, cache.count(), "value", escape))
        return false;
    if (!escape) {
        value = cache.take(index);
        return true;
    }
    uint32_t same = 0;
    if (!decodeDirect(same, 1))
        return false;
    // After an escape, a 1 bit says the step from the last value equals the previous step;
    // otherwise the new step follows. Nothing is stored in the cache until every bit has been
    // read.
    uint32_t difference = cache.lastDifference();
    if (!same) {
        if (!decodeValue(difference, numBits, cache.predictedBlockSize()))
            return false;
        if (difference != cache.lastDifference())
            cache.setLastDifference(difference, numBits);
    }
    // The sum wraps at the field's width: with 8 bits, last value 250 and difference 10 give 4.
    value = (cache.lastValue() + difference) & bitMask(numBits);
    cache.setLastValue(value);
    cache.insert(value);
    return true;
}

bool DecodeBuffer::decodeCachedValue(uint8_t &value, ByteCache &cache, unsigned blockSize)
{
    value = 0;
    if (m_model)
        return ok() && (m_model->cachedByte(value, cache) || modelFailed());
    uint32_t index = 0;
    bool escape = false;
    if (!decodeIndex(index, cache.count(), "byte", escape))
        return false;
    if (!escape) {
        value = cache.take(index);
        return true;
    }
    uint32_t byte = 0;
    if (!decodeValue(byte, 8, blockSize))
        return false;
    value = uint8_t(byte);
    cache.insert(value);
    return true;
}

bool DecodeBuffer::decodeCachedValue(uint32_t &word, unsigned length, RowCache &cache,
    const HuffmanCoder &zeroRuns, const HuffmanCoder &oneRuns)
{
    assert(length <= 32);
    word = 0;
    if (m_model)
        return ok() && (m_model->cachedRow(word, length, cache) || modelFailed());
    uint32_t index = 0;
    bool escape = false;
    if (!decodeIndex(index, cache.count(), "row", escape))
        return false;
    if (!escape) {
        word = cache.take(index);
        return true;
    }
    // The word is sent as alternating runs from bit 0 up, and this bit gives the colour of the
    // first. For length 8, the word 0x0E is start bit 0 and then runs of 1, 3 and 4.
    uint32_t bit = 0;
    if (!decodeDirect(bit, 1))
        return false;
    uint32_t result = 0;
    unsigned pos = 0;
    // A symbol is the run's length less one. The 1 is added in 64 bits, so even the largest symbol
    // cannot wrap to a run of 0 and stall the loop.
    while (pos < length) {
        uint32_t symbol = 0;
        if (!(bit ? oneRuns : zeroRuns).decode(*this, symbol))
            return false;
        // a run past the word's length is clamped, never shifted out of range
        const unsigned run = unsigned(std::min<uint64_t>(uint64_t(symbol) + 1, length - pos));
        if (bit)
            result |= bitMask(run) << pos;
        pos += run;
        bit ^= 1;
    }
    word = result;
    cache.insert(word);
    return true;
}
