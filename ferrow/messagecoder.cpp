/*
 * Walks one message field by field, with the same calls serving to encode, decode or merely
 * measure it. The field functions load a value, run it through a coding primitive and store the
 * result, so a walk can branch on what was just coded at both ends. Where the link has a model,
 * fields and short byte runs go through it; otherwise they go to the encode or decode buffer, and
 * longer runs travel as raw side bytes. Decoding errors leave as CodecFailure, so a walk needs no
 * checks of its own. setMessage comes before encoding, startRebuild before decoding.
 */
#include "messagecoder_p.h"

#include "bytecache.h"
#include "decodebuffer.h"
#include "encodebuffer.h"
#include "linkmodel.h"
#include "textcoder.h"
#include "valuecache.h"

#include <algorithm>
#include <cstring>

// Measuring takes no model here even when a buffer has one, so its fields are masked and stored
// but never coded.
MessageCoder::MessageCoder(Mode mode, bool bigEndian, EncodeBuffer *encoder, DecodeBuffer *decoder)
    : m_mode(mode)
    , m_bigEndian(bigEndian)
    , m_encoder(encoder)
    , m_decoder(decoder)
{
    if (mode == Mode::Encode && encoder)
        m_model = encoder->model();
    else if (mode == Mode::Decode && decoder)
        m_model = decoder->model();
}

void MessageCoder::modelFailed()
{
    m_decoder->fail(DecodeStatus::Malformed, m_model->errorText());
    check();
    throw CodecFailure { DecodeStatus::Malformed, m_model->errorText() };
}

MessageCoder::~MessageCoder()
{
    if (m_lender)
        m_lender->swap(m_out);
}

// Swaps the caller's storage in, so its capacity is reused; the destructor swaps it back with the
// rebuilt bytes in it. The buffer must therefore outlive this object, and the call must precede
// keepRebuilt, whose zero-filled space it would clear.
void MessageCoder::borrow(std::vector<uint8_t> &buffer)
{
    m_lender = &buffer;
    m_out.swap(buffer);
    m_out.clear();
}

// Asks the buffers rather than m_model, so the answer also holds while measuring.
bool MessageCoder::modelled() const
{
    return (m_encoder && m_encoder->model()) || (m_decoder && m_decoder->model());
}

void MessageCoder::kind(uint32_t kind)
{
    if (m_model)
        m_model->setKind(kind);
    else if (m_mode == Mode::Encode)
        m_encoder->setKind(kind);
    else if (m_mode == Mode::Decode)
        m_decoder->setKind(kind);
}

void MessageCoder::bytes(uint32_t offset, uint32_t count)
{
    // Without a model each byte is a direct field of 8 bits: a count of 3 codes offset, offset + 1
    // and offset + 2.
    if (!modelled()) {
        touch(offset, count);
        for (uint32_t i = 0; i < count; ++i)
            fieldDirect(offset + i, 1, 8);
        return;
    }
    // a few bytes cost less through the range coder than a zstd block of their own
    if (count > LinkModel::kShortBytes || m_mode == Mode::Measure) {
        sideBytes(offset, count);
        return;
    }
    modelBytes(offset, count,
        [&](LinkModel &model, uint8_t *bytes) { return model.shortBytes(bytes, offset, count); });
}

// Differs from bytes only for short runs on a modelled link. The choice rests on the count and the
// link, and nothing in the stream records it, so both ends must know the count beforehand.
void MessageCoder::wordBytes(uint32_t offset, uint32_t count)
{
    if (!modelled() || count > LinkModel::kShortBytes || m_mode == Mode::Measure) {
        bytes(offset, count);
        return;
    }
    modelBytes(offset, count,
        [&](LinkModel &model, uint8_t *bytes) { return model.shortWords(bytes, offset, count); });
}

void MessageCoder::name(uint32_t offset, uint32_t count)
{
    if (!modelled()) {
        bytes(offset, count);
        return;
    }
    if (count > KnownNames::kLongest || m_mode == Mode::Measure) {
        sideBytes(offset, count);
        return;
    }
    modelBytes(
        offset, count, [&](LinkModel &model, uint8_t *bytes) { return model.name(bytes, count); });
}

// Encodes the bytes at shown in place of the message's own. There is no fallback as in name:
// outside measuring, the link must have a model and count must not exceed KnownNames::kLongest.
void MessageCoder::nameAs(uint32_t offset, uint32_t count, const uint8_t *shown)
{
    if (m_mode == Mode::Measure) {
        touch(offset, count);
        return;
    }
    modelBytes(
        offset, count, [&](LinkModel &model, uint8_t *bytes) { return model.name(bytes, count); },
        shown);
}

template <typename Code>
void MessageCoder::modelBytes(uint32_t offset, uint32_t count, Code code, const uint8_t *shown)
{
    // Sized for the larger of the two limits, so one array serves short runs and names; count must
    // fit it.
    uint8_t bytes[std::max(LinkModel::kShortBytes, KnownNames::kLongest)] = {};
    if (m_mode == Mode::Encode) {
        touch(offset, count);
        std::memcpy(bytes, shown ? shown : m_data + offset, count);
        // The kept copy takes the bytes actually coded, which with shown are not those of the
        // message, so it matches what the decoder rebuilds.
        if (m_keepRebuilt)
            std::memcpy(m_out.data() + offset, bytes, count);
    }
    LinkModel &model = m_mode == Mode::Encode ? *m_encoder->model() : *m_decoder->model();
    if (!code(model, bytes)) {
        m_decoder->fail(DecodeStatus::Malformed, model.errorText());
        check();
    }
    // Written only after the model has succeeded, since a decoding failure throws above.
    if (m_mode == Mode::Decode)
        std::memcpy(rebuildBytes(offset, count), bytes, count);
}

void MessageCoder::sideBytes(uint32_t offset, uint32_t count)
{
    if (m_mode == Mode::Decode) {
        const uint8_t *side = m_decoder->decodeRawMem(count);
        if (!side)
            check();
        rebuildFrom(offset, side, count);
        return;
    }
    touch(offset, count);
    if (m_mode == Mode::Encode) {
        m_encoder->encodeRawMem(m_data + offset, count);
        if (m_keepRebuilt && count)
            std::memcpy(m_out.data() + offset, m_data + offset, count);
    }
}

// Keeps only the pointer, so the data must stay valid for the whole walk.
void MessageCoder::setMessage(const uint8_t *data, uint32_t length)
{
    m_data = data;
    m_length = length;
    m_extent = 0;
}

// Sizes the copy from m_length, so setMessage must come first; encoding then copies into it by
// offset.
void MessageCoder::keepRebuilt()
{
    m_keepRebuilt = true;
    m_out.assign(m_length, 0);
}

void MessageCoder::startRebuild(uint32_t maxLength)
{
    m_out.clear();
    m_extent = 0;
    m_maxLength = maxLength;
}

void MessageCoder::check()
{
    if (m_decoder && !m_decoder->ok())
        fail(m_decoder->status(), m_decoder->errorText());
}

void MessageCoder::fail(DecodeStatus status, const std::string &text)
{
    throw CodecFailure { status, text };
}

// The level-4 link's fields go to its model without the buffers' own bit layouts in between
// (what the buffers would do for a model, as they would do it): the walk of every message
// comes through these.
template <typename Code>
void MessageCoder::throughModel(uint32_t &value, unsigned numBits, Code code)
{
    // The model works on a copy, so encoding cannot change the caller's value.
    if (m_mode == Mode::Encode) {
        uint32_t v = value;
        (void)code(v);
        return;
    }
    value = 0;
    // A decoder that has already failed is caught before the model is asked, so its adaptive state
    // is not touched again.
    if (!m_decoder->ok() || !code(value))
        modelFailed();
    value &= mask(numBits);
}

void MessageCoder::direct(uint32_t &value, unsigned numBits)
{
    value &= mask(numBits);
    if (m_model) {
        throughModel(value, numBits, [&](uint32_t &v) { return m_model->direct(v, numBits); });
        return;
    }
    if (m_mode == Mode::Encode) {
        m_encoder->encodeDirect(value, numBits);
    } else if (m_mode == Mode::Decode) {
        if (!m_decoder->decodeDirect(value, numBits))
            check();
        value &= mask(numBits);
    }
}

// blockSize matters only to the buffers; a model is given just the value and its width.
void MessageCoder::value(uint32_t &value, unsigned numBits, unsigned blockSize)
{
    value &= mask(numBits);
    if (m_model) {
        throughModel(value, numBits, [&](uint32_t &v) { return m_model->number(v, numBits); });
        return;
    }
    if (m_mode == Mode::Encode) {
        m_encoder->encodeValue(value, numBits, blockSize);
    } else if (m_mode == Mode::Decode) {
        if (!m_decoder->decodeValue(value, numBits, blockSize))
            check();
        value &= mask(numBits);
    }
}

void MessageCoder::cached(uint32_t &value, unsigned numBits, ValueCache &cache)
{
    value &= mask(numBits);
    if (m_model) {
        throughModel(
            value, numBits, [&](uint32_t &v) { return m_model->cachedValue(v, numBits, cache); });
        return;
    }
    if (m_mode == Mode::Encode) {
        m_encoder->encodeCachedValue(value, numBits, cache);
    } else if (m_mode == Mode::Decode) {
        if (!m_decoder->decodeCachedValue(value, numBits, cache))
            check();
        value &= mask(numBits);
    }
}

void MessageCoder::cachedByte(uint32_t &value, ByteCache &cache, unsigned blockSize)
{
    value &= 0xff;
    if (m_model) {
        // The cache works on a uint8_t, so the value passes through a local byte that starts at 0
        // when decoding.
        uint8_t byte = m_mode == Mode::Encode ? uint8_t(value) : 0;
        if (m_mode == Mode::Encode) {
            (void)m_model->cachedByte(byte, cache);
            return;
        }
        if (!m_decoder->ok() || !m_model->cachedByte(byte, cache))
            modelFailed();
        value = byte;
        return;
    }
    if (m_mode == Mode::Encode) {
        m_encoder->encodeCachedValue(uint8_t(value), cache, blockSize);
    } else if (m_mode == Mode::Decode) {
        uint8_t byte = 0;
        if (!m_decoder->decodeCachedValue(byte, cache, blockSize))
            check();
        value = byte;
    }
}

// Uses the buffers directly even when m_model is set, unlike the other primitives.
void MessageCoder::text(uint32_t &value, TextCoder &coder)
{
    value &= 0xff;
    if (m_mode == Mode::Encode) {
        coder.encode(uint8_t(value), *m_encoder);
    } else if (m_mode == Mode::Decode) {
        uint8_t byte = 0;
        if (!coder.decode(*m_decoder, byte))
            check();
        value = byte;
    }
}

uint32_t MessageCoder::fieldDirect(uint32_t offset, unsigned size, unsigned numBits)
{
    uint32_t v = load(offset, size);
    direct(v, numBits);
    store(offset, size, v);
    return v;
}

uint32_t MessageCoder::fieldValue(
    uint32_t offset, unsigned size, unsigned numBits, unsigned blockSize)
{
    uint32_t v = load(offset, size);
    value(v, numBits, blockSize);
    store(offset, size, v);
    return v;
}

uint32_t MessageCoder::fieldCached(
    uint32_t offset, unsigned size, unsigned numBits, ValueCache &cache)
{
    uint32_t v = load(offset, size);
    cached(v, numBits, cache);
    store(offset, size, v);
    return v;
}

uint32_t MessageCoder::fieldByte(uint32_t offset, ByteCache &cache, unsigned blockSize)
{
    uint32_t v = load(offset, 1);
    cachedByte(v, cache, blockSize);
    store(offset, 1, v);
    return v;
}

// Rejects an impossible count before a loop runs on it. The extra byte allows for one partly read:
// with 2 bytes remaining, 24 bits pass and 25 fail. The sum is 64-bit, so a large count cannot
// wrap.
void MessageCoder::expect(uint64_t bits)
{
    if (m_mode == Mode::Decode && bits > 8ull * (uint64_t(m_decoder->bytesRemaining()) + 1))
        fail(DecodeStatus::BadLength, "a count beyond what the frame holds");
}

// Running out of messages is a normal false; only a failed read throws.
bool MessageCoder::messageFollows(DecodeBuffer &in)
{
    bool more = false;
    if (!in.nextMessage(more))
        throw CodecFailure { in.status(), in.errorText() };
    return more;
}

// Reads the byte that opens a message, or returns false at the end of the frame. It works on the
// buffer passed in, so failures are thrown from that buffer's status and not through check().
bool MessageCoder::decodeLeadingByte(DecodeBuffer &in, ByteCache &cache, uint8_t &value)
{
    if (in.model()) {
        if (!messageFollows(in))
            return false;
        if (!in.decodeCachedValue(value, cache))
            throw CodecFailure { in.status(), in.errorText() };
        return true;
    }
    uint32_t zeros = 0;
    if (!in.countLeadingZeros(zeros, true)) {
        if (!in.ok())
            throw CodecFailure { in.status(), in.errorText() };
        return false; // only the padding of the last byte is left
    }
    // Two zeros are reserved for a byte sent in full, which then enters the cache as it must at
    // the other end.
    if (zeros == 2) {
        uint32_t v = 0;
        if (!in.decodeValue(v, 8, 0))
            throw CodecFailure { in.status(), in.errorText() };
        value = uint8_t(v);
        cache.insert(value);
        return true;
    }
    // Closes the gap left by that reserved code: 0 and 1 zeros mean index 0 and 1, 3 zeros mean
    // index 2, 4 mean index 3. The bound is tested before take, as the index comes from the
    // stream.
    const uint32_t index = zeros > 2 ? zeros - 1 : zeros;
    if (index >= cache.count())
        throw CodecFailure { DecodeStatus::BadIndex,
            "cache index " + std::to_string(index) + " of " + std::to_string(cache.count()) };
    value = cache.take(index);
    return true;
}
