#pragma once

#include "decodestatus.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

class ByteCache;
class DecodeBuffer;
class EncodeBuffer;
class LinkModel;
class TextCoder;
class ValueCache;

// Thrown inside the codecs only; the channels catch it at their boundary and report it.
struct CodecFailure {
    DecodeStatus status;
    std::string text;
};

// Walks the fields of one X message in one of three directions, so that each message layout
// is written once for the encoder and the decoder:
// - Encode reads fields from the message and writes bits;
// - Decode reads bits and writes fields into the message being rebuilt;
// - Measure reads fields like Encode but writes nothing and touches no cache: it tells the
//   encoder how long the decoder's rebuilt message would be, so that a request the rebuild
//   would not reproduce is caught before a single bit is written.
// In every direction a value is masked to its coded width before it is used, so both ends
// see the same number. Failures throw CodecFailure.
class MessageCoder final
{
public:
    enum class Mode { Encode, Decode, Measure };

    MessageCoder(Mode mode, bool bigEndian, EncodeBuffer *encoder, DecodeBuffer *decoder);
    ~MessageCoder();
    MessageCoder(const MessageCoder &) = delete;
    MessageCoder &operator=(const MessageCoder &) = delete;
    // Rebuilds in the buffer's memory, handed back when the coder goes: a codec that lends the
    // same buffer to every message allocates nothing per message.
    void borrow(std::vector<uint8_t> &buffer);

    Mode mode() const { return m_mode; }
    bool encoding() const { return m_mode == Mode::Encode; }
    bool decoding() const { return m_mode == Mode::Decode; }
    // True when caches and remembered values move (not while measuring).
    bool live() const { return m_mode != Mode::Measure; }
    bool bigEndian() const { return m_bigEndian; }
    // The level-4 link: fields go through a LinkModel, bulk bytes through its side stream.
    bool modelled() const;
    // The kind of message now coded, for the level-4 link's contexts.
    void kind(uint32_t kind);
    EncodeBuffer &encoder() { return *m_encoder; }
    DecodeBuffer &decoder() { return *m_decoder; }

    // The message read (Encode, Measure).
    void setMessage(const uint8_t *data, uint32_t length);
    // Encode: also keep the message as the decoder will rebuild it (values masked to their
    // widths, unused bytes zero), for what the codec remembers of it.
    void keepRebuilt();
    // The message as rebuilt (Decode) or as it will be rebuilt (Encode after keepRebuilt).
    const uint8_t *rebuiltView(uint32_t offset) const { return m_out.data() + offset; }
    // Starts rebuilding a message (Decode): at most maxLength bytes may be written.
    void startRebuild(uint32_t maxLength);

    uint32_t length() const { return m_length; }
    const uint8_t *data() const { return m_data; }
    // Bytes the rebuilt message reaches (Decode), or would reach (Measure, Encode).
    uint32_t extent() const { return m_extent; }
    std::vector<uint8_t> &rebuilt() { return m_out; }

    uint32_t load(uint32_t offset, unsigned size);
    void store(uint32_t offset, unsigned size, uint32_t value);
    // Marks bytes as part of the message (for lengths), checking they exist when reading.
    void touch(uint32_t offset, uint64_t count);
    // A field already coded, without marking anything (reads the rebuilt bytes when decoding).
    uint32_t peek(uint32_t offset, unsigned size) const;
    // The message bytes from offset on: the read message, or the rebuilt one when decoding
    // (valid until the next touch).
    const uint8_t *view(uint32_t offset) const;
    // Rebuilt bytes [offset, offset + count), growing the message (Decode).
    uint8_t *rebuildBytes(uint32_t offset, uint32_t count);
    // As rebuildBytes(), the bytes copied there: where the message ends at offset they are
    // appended rather than zeroed first (a setup reply's 9.5 KB).
    uint8_t *rebuildFrom(uint32_t offset, const uint8_t *bytes, uint32_t count);

    void direct(uint32_t &value, unsigned numBits);
    void value(uint32_t &value, unsigned numBits, unsigned blockSize);
    void cached(uint32_t &value, unsigned numBits, ValueCache &cache);
    void cachedByte(uint32_t &value, ByteCache &cache, unsigned blockSize);
    void text(uint32_t &value, TextCoder &coder);
    bool bit(bool on)
    {
        uint32_t v = on;
        direct(v, 1);
        return v;
    }

    // Field helpers: load, code, store.
    uint32_t fieldDirect(uint32_t offset, unsigned size, unsigned numBits);
    uint32_t fieldValue(uint32_t offset, unsigned size, unsigned numBits, unsigned blockSize);
    uint32_t fieldCached(uint32_t offset, unsigned size, unsigned numBits, ValueCache &cache);
    uint32_t fieldByte(uint32_t offset, ByteCache &cache, unsigned blockSize);
    // Bytes as they are: 8 bits each, or through the side stream on the level-4 link.
    void bytes(uint32_t offset, uint32_t count);
    // As bytes(), count a multiple of 4, the words of zeros that end them cheaper on the
    // level-4 link.
    void wordBytes(uint32_t offset, uint32_t count);
    // Bytes through the level-4 link's side stream whatever their number.
    void sideBytes(uint32_t offset, uint32_t count);
    // A name (atom, font, colour, extension, short property text): through the level-4
    // link's known names, else as bytes().
    void name(uint32_t offset, uint32_t count);
    // Encoding, a name of the level-4 link's known names in place of the message's own bytes
    // (at most KnownNames::kLongest); decoding, as name().
    void nameAs(uint32_t offset, uint32_t count, const uint8_t *shown);

    // Decoding: the frame must still hold at least `bits` bits (every coded item takes one),
    // checked before a count read from the frame sizes anything.
    void expect(uint64_t bits);
    // The level-4 link's mark before each message: false after the frame's last one.
    static bool messageFollows(DecodeBuffer &in);
    // Reads a message's leading byte through cache; false at the end of the frame's bits.
    static bool decodeLeadingByte(DecodeBuffer &in, ByteCache &cache, uint8_t &value);

    [[noreturn]] void fail(DecodeStatus status, const std::string &text);
    // Throws the decoder's recorded failure, if any.
    void check();

    static uint32_t mask(unsigned numBits)
    {
        return numBits >= 32 ? 0xffffffffu : (1u << numBits) - 1;
    }
    static uint32_t roundUp4(uint32_t n) { return (n + 3) & ~3u; }

private:
    // Bytes through a coding of the level-4 link that reads them when encoding and writes
    // them when decoding: code(model, bytes) returns false on a failure.
    template <typename Code>
    void modelBytes(uint32_t offset, uint32_t count, Code code, const uint8_t *shown = nullptr);

    // A value through the level-4 link's model: code(value) returns false on a failure.
    template <typename Code> void throughModel(uint32_t &value, unsigned numBits, Code code);
    // A model's failure, as the decoder reports it, thrown.
    [[noreturn]] void modelFailed();

    Mode m_mode;
    bool m_bigEndian;
    EncodeBuffer *m_encoder;
    DecodeBuffer *m_decoder;
    // The level-4 link's model when encoding or decoding: fields go to it straight.
    LinkModel *m_model = nullptr;
    const uint8_t *m_data = nullptr;
    uint32_t m_length = 0;
    uint32_t m_extent = 0;
    uint32_t m_maxLength = 0;
    std::vector<uint8_t> m_out;
    std::vector<uint8_t> *m_lender = nullptr;
    bool m_keepRebuilt = false;
};

// Called for every field: inline, so that a row's walk costs no call per byte touched.
inline void MessageCoder::touch(uint32_t offset, uint64_t count)
{
    const uint64_t end = uint64_t(offset) + count;
    if (m_mode == Mode::Decode) {
        if (end > m_maxLength)
            fail(DecodeStatus::BadLength, "rebuilt message longer than the protocol allows");
        if (end > m_out.size())
            m_out.resize(end, 0);
    } else if (end > m_length) {
        fail(DecodeStatus::BadLength, "message shorter than its fields");
    }
    if (end > m_extent)
        m_extent = uint32_t(end);
}

inline uint8_t *MessageCoder::rebuildBytes(uint32_t offset, uint32_t count)
{
    touch(offset, count);
    return m_out.data() + offset;
}

inline uint8_t *MessageCoder::rebuildFrom(uint32_t offset, const uint8_t *bytes, uint32_t count)
{
    if (offset != m_out.size() || m_mode != Mode::Decode) {
        uint8_t *to = rebuildBytes(offset, count);
        if (count)
            std::memcpy(to, bytes, count);
        return to;
    }
    const uint64_t end = uint64_t(offset) + count;
    if (end > m_maxLength)
        fail(DecodeStatus::BadLength, "rebuilt message longer than the protocol allows");
    m_out.insert(m_out.end(), bytes, bytes + count);
    if (end > m_extent)
        m_extent = uint32_t(end);
    return m_out.data() + offset;
}

inline uint32_t MessageCoder::load(uint32_t offset, unsigned size)
{
    touch(offset, size);
    if (m_mode == Mode::Decode)
        return 0;
    return peek(offset, size);
}

inline const uint8_t *MessageCoder::view(uint32_t offset) const
{
    return (m_mode == Mode::Decode ? m_out.data() : m_data) + offset;
}

inline uint32_t MessageCoder::peek(uint32_t offset, unsigned size) const
{
    const uint64_t available = m_mode == Mode::Decode ? m_out.size() : m_length;
    if (uint64_t(offset) + size > available)
        return 0;
    const uint8_t *p = view(offset);
    switch (size) {
    case 1:
        return p[0];
    case 2:
        return m_bigEndian ? (p[0] << 8 | p[1]) : (p[1] << 8 | p[0]);
    default:
        return m_bigEndian ? (uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3])
                           : (uint32_t(p[3]) << 24 | p[2] << 16 | p[1] << 8 | p[0]);
    }
}

inline void MessageCoder::store(uint32_t offset, unsigned size, uint32_t value)
{
    uint8_t *p = nullptr;
    if (m_mode == Mode::Decode)
        p = rebuildBytes(offset, size);
    else if (m_keepRebuilt && uint64_t(offset) + size <= m_out.size())
        p = m_out.data() + offset;
    else
        return;
    switch (size) {
    case 1:
        p[0] = uint8_t(value);
        break;
    case 2:
        if (m_bigEndian) {
            p[0] = uint8_t(value >> 8);
            p[1] = uint8_t(value);
        } else {
            p[0] = uint8_t(value);
            p[1] = uint8_t(value >> 8);
        }
        break;
    default:
        for (int i = 0; i < 4; ++i)
            p[m_bigEndian ? 3 - i : i] = uint8_t(value >> (8 * i));
        break;
    }
}
