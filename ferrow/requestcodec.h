#pragma once

#include "messagepredictor.h"
#include "messagestream.h"
#include "recentmessages.h"
#include "tablewalker.h"
#include "trapezoidcoder.h"
#include "valuecache.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class DecodeBuffer;
class EncodeBuffer;
class LinkModel;
class MessageCoder;
template <bool Decoding> class PredictionBits;
class ReplyCaches;
class RequestCaches;
class SequenceNumQueue;
struct CodecSettings;

// Codes X requests field by field through the request cache set (one request at a time; the
// channels run the passes). The client end encodes, the server end decodes; both push the
// requests that expect replies to their queue. Failures throw CodecFailure.
class RequestCodec final : public TableWalker, public MessageStream
{
public:
    // Largest request carried: what BIG-REQUESTS lets an X server accept.
    static constexpr uint32_t MaxRequest = 4u * 4194303u;
    static constexpr uint32_t MaxPlainRequest = 4u * 65535u;

    RequestCodec(RequestCaches &caches, ReplyCaches &replies, SequenceNumQueue &queue,
        CodecSettings &settings, bool clientEnd);

    // The server end presents realCookie where the X client presents fakeCookie.
    void setCookies(const std::string &fakeCookie, const std::string &realCookie);

    // Length of the complete request at data (available bytes), 0 while incomplete; throws
    // for a BIG-REQUESTS length out of range.
    uint32_t requestLength(const uint8_t *data, uint32_t available) const;
    static uint32_t setupRequestLength(const uint8_t *data, uint32_t available);

    uint32_t setupLength(const uint8_t *data, uint32_t available) const override
    {
        return setupRequestLength(data, available);
    }
    uint32_t messageLength(const uint8_t *data, uint32_t available) const override
    {
        return requestLength(data, available);
    }
    uint64_t maxMessageLength() const override;
    uint32_t maxExpansion() const override;
    void encodeSetup(EncodeBuffer &out, const uint8_t *request, uint32_t length) override;
    Offer encodeOffered(EncodeBuffer &out, const uint8_t *request, uint32_t length) override;
    void encode(EncodeBuffer &out, const uint8_t *request, uint32_t length) override;
    void decodeSetup(DecodeBuffer &in, uint32_t frameLength, std::vector<uint8_t> &out) override;
    bool decode(DecodeBuffer &in, std::vector<uint8_t> &out) override;

    // Back to no remembered requests (the level-4 link's repeats, predictions and trapezoids),
    // as built.
    void forgetRecent()
    {
        m_recent.clear();
        m_predictor.clear();
        m_changes.fill(Changes {});
        m_trapezoids.reset();
    }

    // Names that a level-2 link hides from the X client like MIT-SHM.
    static bool hiddenExtension(const uint8_t *name, uint32_t length, bool extended);

protected:
    ValueCache &valueCache(uint16_t id) override;
    ByteCache &byteCache(uint16_t id) override;
    TextCoder &textCoder(uint16_t id) override;
    uint32_t &remembered(uint16_t id) override;
    void special(MessageCoder &coder, const RequestTables::Field &field) override;
    bool extended() const override;

private:
    enum class Kind { Row, ExtensionRow, Generic, Marked };
    struct Plan {
        Kind kind;
        const RequestTables::Row *row;
        uint8_t opcode;
    };

    Plan plan(const uint8_t *request, uint32_t length);
    // The table row of a core opcode at this link's level, nullptr for none.
    const RequestTables::Row *tableRow(uint8_t opcode) const;
    void encodeMessage(EncodeBuffer &out, const uint8_t *request, uint32_t length);
    // Whether the decoding end rebuilds request as rebuilt (a row of fields at fixed places
    // with unused bytes or bits set); false where that would take the codecs to tell. With
    // unusedAsHeld, rebuilt is a request held as it was, whose own unused bits are as good.
    bool rebuildsAs(
        const uint8_t *request, uint32_t length, const uint8_t *rebuilt, bool unusedAsHeld = false);
    // Per byte of a request of row's (of its plain size), the bits the decoding end rebuilds
    // it with: its fields' values within their widths over zeros (the header apart).
    const uint8_t *rebuiltBits(const RequestTables::Row &row, uint32_t size) const;
    // The words a request offered as predicted differs in (encoding: request, decoding: none;
    // count is the number coded, and comes back).
    template <bool Decoding>
    uint32_t codeExceptions(PredictionBits<Decoding> &bits, const uint8_t *request,
        MessagePredictor::Exceptions &words, uint32_t count, uint32_t first);
    // A request sent as an earlier one of the offer's kind `back` before (decoding: 0), which
    // the prediction then holds, and whether exceptions follow (encoding: excepted).
    template <bool Decoding>
    bool codeFar(PredictionBits<Decoding> &bits, uint32_t back, bool excepted);
    // Decoding: the request `back` before of the offer's kind (throws where there is none).
    const uint8_t *cycled(PredictionBits<true> &bits, uint32_t back);
    template <bool Decoding> uint32_t codeChange(PredictionBits<Decoding> &bits, uint32_t order,
        uint32_t change);
    // After a request the predictor did not offer as it came: the stride that would have.
    template <bool Decoding> void codeStride(PredictionBits<Decoding> &bits);
    // The level-4 link's message predictor after a request coded field by field: rebuilt is
    // the request as the decoding end rebuilds it (exact: byte for byte the one read).
    void learn(LinkModel &model, const uint8_t *rebuilt, uint32_t length, bool exact,
        bool moved);
    void decodeMessage(DecodeBuffer &in, uint8_t opcode, std::vector<uint8_t> &out);
    bool carriedByRow(
        const RequestTables::Row &row, const uint8_t *request, uint32_t length, bool extension);
    void codeRow(
        MessageCoder &coder, const RequestTables::Row &row, uint8_t opcode, bool extension);
    void codeGeneric(MessageCoder &coder, uint32_t headerOffset);
    void codeMarked(MessageCoder &coder);
    void codePayload(MessageCoder &coder, uint32_t offset, uint32_t length, bool exact);
    void queue(MessageCoder &coder, const RequestTables::Row &row, uint8_t opcode);

    // items of fields 16-bit fields each, field j through value cache firstCache + j
    void cachedItems(MessageCoder &coder, uint32_t offset, uint32_t items, uint32_t fields,
        uint16_t firstCache);
    // directUpTo: values this narrow or narrower go as direct bits, not through their cache.
    void valueList(MessageCoder &coder, uint32_t offset, uint16_t maskCache, unsigned maskBits,
        unsigned maskSize, unsigned values, const uint8_t *widths, uint16_t firstCache,
        uint32_t signedBits, unsigned directUpTo);
    void putImage(MessageCoder &coder);
    void polyTextItems(MessageCoder &coder, uint32_t offset);
    void block(MessageCoder &coder, const RequestTables::Field &field, unsigned fields,
        unsigned size, unsigned numBits, unsigned blockSize);

    RequestCaches &m_caches;
    ReplyCaches &m_replies;
    SequenceNumQueue &m_queue;
    CodecSettings &m_settings;
    bool m_clientEnd;
    std::vector<uint8_t> m_rebuilt; // lent to each decoded message (MessageCoder::borrow)
    RecentMessages m_recent;
    MessagePredictor m_predictor;
    // The changes lately made to predicted requests, by their order in the request, the
    // latest first: padding left from earlier lines of text comes round again.
    struct Changes {
        static constexpr uint32_t kCapacity = 16;
        std::array<uint16_t, kCapacity> values {};
        uint32_t count = 0;
    };
    std::array<Changes, MessagePredictor::kMaxExceptions> m_changes;
    TrapezoidCoder m_trapezoids;
    std::string m_fakeCookie;
    std::string m_realCookie;
};
