#pragma once

#include <cstdint>
#include <vector>

class ValueCache;
class ByteCache;
class RowCache;
class HuffmanCoder;

// Growing bit stream that one encoding pass writes and the transport sends as one frame.
// Bits enter each byte from the most significant bit down; a value that crosses a byte
// boundary is split low part first. Owns its bytes; one thread. Cannot fail except for memory
// exhaustion. Widths outside 1..32 are programming errors (asserted).
class EncodeBuffer final
{
public:
    EncodeBuffer();

    void encodeDirect(uint32_t value, unsigned numBits);
    void encodeValue(uint32_t value, unsigned numBits, unsigned blockSize = 0);
    void encodeIndex(uint32_t index, bool escape = false);
    void encodeEscape() { encodeIndex(2, true); }

    void encodeCachedValue(uint32_t value, unsigned numBits, ValueCache &cache);
    void encodeCachedValue(uint8_t value, ByteCache &cache, unsigned blockSize = 0);
    void encodeCachedValue(uint32_t word, unsigned length, RowCache &cache,
        const HuffmanCoder &zeroRuns, const HuffmanCoder &oneRuns);

    void encodeRawMem(const uint8_t *bytes, uint32_t length);

    uint32_t getLength() const;
    const uint8_t *getData() const { return m_data.data(); }
    void reset();

private:
    void grow(uint32_t needed);
    void ensureRoom(uint32_t needed);

    std::vector<uint8_t> m_data;
    uint32_t m_pos = 0; // byte now being filled
    unsigned m_freeBits = 8; // 1..8 bits of that byte not yet written
};
