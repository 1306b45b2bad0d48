#pragma once

#include "bytecache.h"

#include "zeroedmemory.h"

#include <array>
#include <cstdint>

class EncodeBuffer;
class DecodeBuffer;

// One array per cache set, shared by all the text coders of that set.
using TextContexts = std::array<ByteCache, 9999>;

// Empty contexts are zeroed memory: in a block of their own, their pages are mapped only when a
// text first uses them, and most channels use few of them.
using ZeroedTextContexts = Zeroed<TextContexts>;

// Codes text bytes through the ByteCache chosen by the preceding characters. Holds a
// reference to its cache set's contexts, which must outlive it; the key is its own.
class TextCoder final
{
public:
    explicit TextCoder(TextContexts &contexts)
        : m_contexts(&contexts)
    {
    }

    void encode(uint8_t c, EncodeBuffer &buffer);
    [[nodiscard]] bool decode(DecodeBuffer &buffer, uint8_t &c);
    void reset() { m_key = 0; }
    uint32_t key() const { return m_key; }

    // Compares the keys; the shared contexts are compared by their owner.
    bool operator==(const TextCoder &other) const { return m_key == other.m_key; }

private:
    ByteCache &primary() { return (*m_contexts)[m_key % m_contexts->size()]; }
    ByteCache *fallback();
    void advance(uint8_t c);

    TextContexts *m_contexts;
    uint32_t m_key = 0;
};
