#pragma once

#include <cstdint>
#include <vector>

class ValueCache;
class ByteCache;
class RowCache;
class HuffmanCoder;
class LinkModel;

// Growing bit stream that one encoding pass writes and the transport sends as one frame.
// Bits enter each byte from the most significant bit down; a value that crosses a byte
// boundary is split low part first. Owns its bytes; one thread. Cannot fail except for memory
// exhaustion. Widths outside 1..32 are programming errors (asserted).
//
// With a LinkModel attached (the level-4 link) every coding call goes to the model instead, and
// the buffer's own bytes stay untouched until the channel stores the finished frame in it.
class EncodeBuffer final
{
public:
    EncodeBuffer();

    void attach(LinkModel *model) { m_model = model; }
    LinkModel *model() const { return m_model; }
    // Before each message and after the last one of a pass (the level-4 link only).
    void beginMessage();
    void endMessages();
    void setKind(uint32_t kind);

    void encodeDirect(uint32_t value, unsigned numBits);
    void encodeValue(uint32_t value, unsigned numBits, unsigned blockSize = 0);
    void encodeIndex(uint32_t index, bool escape = false);
    void encodeEscape() { encodeIndex(2, true); }

    void encodeCachedValue(uint32_t value, unsigned numBits, ValueCache &cache);
    void encodeCachedValue(uint8_t value, ByteCache &cache, unsigned blockSize = 0);
    void encodeCachedValue(uint32_t word, unsigned length, RowCache &cache,
        const HuffmanCoder &zeroRuns, const HuffmanCoder &oneRuns);

    void encodeRawMem(const uint8_t *bytes, uint32_t length);
    // Becomes the finished frame in bytes (an empty pass: stays empty) and leaves its own
    // array there, for the next frame to be built in without a copy. Only after a pass with
    // no bits of its own (the modelled link's).
    void adopt(std::vector<uint8_t> &bytes);

    uint32_t getLength() const;
    const uint8_t *getData() const { return m_data.data(); }
    void reset();

private:
    void grow(uint32_t needed);
    void ensureRoom(uint32_t needed);

    LinkModel *m_model = nullptr;
    std::vector<uint8_t> m_data;
    uint32_t m_pos = 0; // byte now being filled
    unsigned m_freeBits = 8; // 1..8 bits of that byte not yet written
};
