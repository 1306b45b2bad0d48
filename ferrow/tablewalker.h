#pragma once

#include "requesttables_p.h"

#include <cstdint>

class ByteCache;
class MessageCoder;
class TextCoder;
class ValueCache;

// Runs the field list of one table row through a MessageCoder. The cache set behind the
// cache numbers and the layouts of the Special fields come from the derived codec.
class TableWalker
{
public:
    virtual ~TableWalker();

protected:
    // Walks the fields; returns the size the rebuilt message has (fixed part, fields and
    // padding, a multiple of 4).
    uint32_t walk(MessageCoder &coder, const RequestTables::Row &row);

    virtual ValueCache &valueCache(uint16_t id) = 0;
    virtual ByteCache &byteCache(uint16_t id) = 0;
    virtual TextCoder &textCoder(uint16_t id) = 0;
    virtual uint32_t &remembered(uint16_t id) = 0;
    virtual void special(MessageCoder &coder, const RequestTables::Field &field) = 0;
    virtual bool extended() const = 0;

    // The count set by the last field marked SetsCount.
    uint32_t m_count = 0;

    // Shared layouts: a string of m_count bytes through a text coder (a name unless prose),
    // and a difference to a remembered value.
    void codeText(MessageCoder &coder, uint32_t offset, TextCoder &text, bool pad = true,
        bool prose = false);
    uint32_t codeDelta(MessageCoder &coder, uint32_t offset, unsigned size, unsigned numBits,
        uint32_t &last, ValueCache *cache, unsigned blockSize);
};
