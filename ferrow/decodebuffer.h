#pragma once

#include "decodestatus.h"

#include <cstdint>
#include <string>

class ValueCache;
class ByteCache;
class RowCache;
class HuffmanCoder;
class LinkModel;

// Reads the bit stream of one received frame in place; does not own the bytes.
// Every read returns false on failure and the first failure is kept (status(), errorText());
// after it every read fails, so a caller may check once at the end of a message. A read with
// noAbort set that runs out of data fails quietly: that is how the end of a frame is found.
//
// Built on a LinkModel (the level-4 link), every read goes to the model, which holds the frame.
class DecodeBuffer final
{
public:
    DecodeBuffer(const uint8_t *data, uint32_t length);
    explicit DecodeBuffer(LinkModel &model);

    LinkModel *model() const { return m_model; }
    // The level-4 link marks each message; elsewhere this is always true.
    [[nodiscard]] bool nextMessage(bool &more);
    void setKind(uint32_t kind);

    [[nodiscard]] bool decodeDirect(uint32_t &value, unsigned numBits, bool noAbort = false);
    [[nodiscard]] bool decodeValue(
        uint32_t &value, unsigned numBits, unsigned blockSize = 0, bool noAbort = false);
    [[nodiscard]] bool countLeadingZeros(uint32_t &count, bool noAbort = false);
    // Skips to the next byte boundary; nullptr when fewer than length bytes remain.
    [[nodiscard]] const uint8_t *decodeRawMem(uint32_t length);

    [[nodiscard]] bool decodeCachedValue(uint32_t &value, unsigned numBits, ValueCache &cache);
    [[nodiscard]] bool decodeCachedValue(uint8_t &value, ByteCache &cache, unsigned blockSize = 0);
    [[nodiscard]] bool decodeCachedValue(uint32_t &word, unsigned length, RowCache &cache,
        const HuffmanCoder &zeroRuns, const HuffmanCoder &oneRuns);

    // Records a failure found by a caller (a length beyond limits, a bad slot...); returns false.
    bool fail(DecodeStatus status, const std::string &text);

    DecodeStatus status() const { return m_status; }
    bool ok() const { return m_status == DecodeStatus::None; }
    const std::string &errorText() const { return m_errorText; }
    // Whole bytes not yet touched (the partly read byte is not counted). On the level-4 link a
    // bound instead: the side bytes left plus 1024 per range-coded byte left, as a decision can
    // cost far less than a bit there.
    uint32_t bytesRemaining() const;

private:
    bool modelFailed();
    bool decodeIndex(uint32_t &index, uint32_t count, const char *cacheKind, bool &escape);

    LinkModel *m_model = nullptr;
    const uint8_t *m_data;
    const uint8_t *m_end;
    const uint8_t *m_pos;
    unsigned m_availableBitsInSrc = 8;
    DecodeStatus m_status = DecodeStatus::None;
    std::string m_errorText;
};
