/*
 * Codes X requests from client to server in both directions of the codec, with the same walking
 * code for encoding, decoding and measuring. plan() chooses how a request travels: by a table row,
 * as an extension row, generically, or behind the opcode 0 escape; encodeMessage() and
 * decodeMessage() then perform the same steps in the same order. On the level-4 link
 * encodeOffered() first tries what the predictor expects, and encode() then tries a repeat of a
 * recent request before it turns to plan(). Caches, remembered values, predictor and the queue of
 * awaited replies move identically on both ends, so any step added on one side needs its twin on
 * the other. Failures are thrown as CodecFailure.
 */
#include "requestcodec.h"

#include "codecsettings.h"
#include "decodebuffer.h"
#include "encodebuffer.h"
#include "linkmodel.h"
#include "messagecoder_p.h"
#include "payloadcodec.h"
#include "replycaches.h"
#include "requestcaches.h"
#include "sequencenumqueue.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace RequestTables;
using RC = RequestCaches;

namespace
{

constexpr uint8_t GetImageOpcode = 73;
// Marks a LengthCount field without a value cache, whose count is then coded in blocks of the
// field's own size.
constexpr uint16_t NoCache = 0xffff;
// A setup request this short goes through the level-4 link's range coder, not its side stream.
constexpr uint32_t kShortSetup = 64;

uint32_t read16(const uint8_t *p, bool bigEndian)
{
    return bigEndian ? (p[0] << 8 | p[1]) : (p[1] << 8 | p[0]);
}

uint32_t read32(const uint8_t *p, bool bigEndian)
{
    // The top byte is widened before its shift, since a byte of 0x80 or more shifted by 24 as an
    // int would run into the sign bit.
    return bigEndian ? (uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3])
                     : (uint32_t(p[3]) << 24 | p[2] << 16 | p[1] << 8 | p[0]);
}

bool startsWith(const uint8_t *name, uint32_t length, const char *prefix)
{
    const size_t n = std::strlen(prefix);
    return length >= n && std::memcmp(name, prefix, n) == 0;
}

bool isName(const uint8_t *name, uint32_t length, const char *text)
{
    return length == std::strlen(text) && std::memcmp(name, text, length) == 0;
}

std::string describe(const Row *row, uint8_t opcode)
{
    return row ? std::string(row->name) : "request " + std::to_string(opcode);
}

} // namespace

RequestCodec::RequestCodec(RequestCaches &caches, ReplyCaches &replies, SequenceNumQueue &queue,
    CodecSettings &settings, bool clientEnd)
    : m_caches(caches)
    , m_replies(replies)
    , m_queue(queue)
    , m_settings(settings)
    , m_clientEnd(clientEnd)
{
}

ValueCache &RequestCodec::valueCache(uint16_t id)
{
    return m_caches.values[id];
}

ByteCache &RequestCodec::byteCache(uint16_t id)
{
    return m_caches.bytes[id];
}

TextCoder &RequestCodec::textCoder(uint16_t id)
{
    return m_caches.texts[id];
}

uint32_t &RequestCodec::remembered(uint16_t id)
{
    return m_caches.remembered[id];
}

bool RequestCodec::extended() const
{
    return m_settings.extended();
}

bool RequestCodec::hiddenExtension(const uint8_t *name, uint32_t length, bool extended)
{
    // Matched by prefix, so longer names that begin this way are hidden too, on every protocol
    // level. The names below must match in full.
    if (startsWith(name, length, "MIT-SHM"))
        return true;
    // These bring messages the original stream cannot carry (long requests and events).
    return !extended
        && (isName(name, length, "BIG-REQUESTS") || isName(name, length, "XInputExtension")
            || isName(name, length, "Present"));
}

// Returns the full length of the setup request at data, or 0 while bytes are still to come. The
// 12-byte header gives the lengths of the authorization name and data, each padded to 4: a name of
// 18 and data of 16 make 12 + 20 + 16 = 48. Any first byte but 'B' is read as little-endian.
uint32_t RequestCodec::setupRequestLength(const uint8_t *data, uint32_t available)
{
    if (available < 12)
        return 0;
    const bool bigEndian = data[0] == 'B';
    const uint32_t length = 12 + MessageCoder::roundUp4(read16(data + 6, bigEndian))
        + MessageCoder::roundUp4(read16(data + 8, bigEndian));
    return available >= length ? length : 0;
}

// The length field counts units of 4 bytes, so 5 means 20 bytes. Both 0 results below mean that
// more bytes are needed, for the header or for the body; a length that cannot be carried throws at
// once instead of waiting for its body. The sum is kept in 64 bits because a 32-bit count times 4
// would wrap.
uint32_t RequestCodec::requestLength(const uint8_t *data, uint32_t available) const
{
    if (available < 4)
        return 0;
    uint64_t length = 4ull * read16(data + 2, m_settings.bigEndian);
    if (length == 0) {
        if (!extended())
            throw CodecFailure { DecodeStatus::BadLength,
                "a BIG-REQUESTS request cannot be carried to a level-2 peer" };
        if (available < 8)
            return 0;
        // The second length counts the whole request, including its own 8 header bytes, so
        // anything below 8 contradicts itself.
        length = 4ull * read32(data + 4, m_settings.bigEndian);
        if (length < 8 || length > MaxRequest)
            throw CodecFailure { DecodeStatus::BadLength,
                "a request of " + std::to_string(length)
                    + " bytes is beyond the protocol's limits" };
    }
    return available >= length ? uint32_t(length) : 0;
}

uint64_t RequestCodec::maxMessageLength() const
{
    return extended() ? MaxRequest : MaxPlainRequest;
}

uint32_t RequestCodec::maxExpansion() const
{
    // The costliest codings are images. A level-0 bitmap spends at most 7 bits per pixel
    // and 10 per row (mode codes, passes, runs), 8 per bit in columns. A JPEG block costs
    // at most 416 bytes (63 coefficients of 26 bits, every byte stuffed), so a true-colour
    // image one pixel high spends up to 39 bytes per byte; the extended stream sends such
    // an image through zlib instead, which keeps JPEG below the image's own size.
    // The modelled link spends at most 11 bits a decision, and the channel refuses to send a
    // frame beyond this bound rather than let the peer refuse it.
    if (m_settings.modelled())
        return 12;
    return extended() ? 9 : 64;
}

// Gives decodeSetup() the pair it exchanges. The exchange needs both to be 16 bytes long; with any
// other size the setup request passes through as it came.
void RequestCodec::setCookies(const std::string &fakeCookie, const std::string &realCookie)
{
    m_fakeCookie = fakeCookie;
    m_realCookie = realCookie;
}

// The setup request goes byte by byte; it fixes the byte order of the whole connection.
void RequestCodec::encodeSetup(EncodeBuffer &out, const uint8_t *request, uint32_t length)
{
    // Has to be set before any request is coded, since every later read of a multi-byte field
    // depends on it. The decoding end takes it from the same byte once it has rebuilt the setup.
    m_settings.bigEndian = request[0] == 'B';
    if (LinkModel *model = out.model()) {
        // a short one (no authorization, or a cookie) costs no start of a zstd frame
        out.encodeValue(length, 32);
        if (length > kShortSetup) {
            out.encodeRawMem(request, length);
            return;
        }
        // Works on a copy because the same shortBytes() call fills its buffer when decoding, while
        // the request here is const.
        uint8_t bytes[kShortSetup];
        std::memcpy(bytes, request, length);
        (void)model->shortBytes(bytes, 0, length);
        return;
    }
    for (uint32_t i = 0; i < length; ++i)
        out.encodeDirect(request[i], 8);
}

// Appends the setup request to out and takes the connection's byte order from it. Without a model
// the frame is the setup, a byte for each 8 bits; with one, the length is coded first and replaces
// frameLength, and the bytes come from the range coder or the side stream depending on that
// length, by the limit that encodeSetup() uses.
void RequestCodec::decodeSetup(DecodeBuffer &in, uint32_t frameLength, std::vector<uint8_t> &out)
{
    const size_t start = out.size();
    const uint8_t *side = nullptr;
    uint8_t shortSetup[kShortSetup];
    if (LinkModel *model = in.model()) {
        // the longest setup request: two strings of 65535 bytes, each padded
        if (!in.decodeValue(frameLength, 32) || frameLength > 12 + 2 * 65536)
            throw CodecFailure { in.ok() ? DecodeStatus::BadLength : in.status(),
                in.ok() ? "setup request longer than the protocol allows" : in.errorText() };
        if (frameLength <= kShortSetup) {
            if (!model->shortBytes(shortSetup, 0, frameLength))
                throw CodecFailure { DecodeStatus::Malformed, model->errorText() };
            side = shortSetup;
        } else if (!(side = in.decodeRawMem(frameLength))) {
            throw CodecFailure { in.status(), in.errorText() };
        }
    }
    // Grown after the coded length has been checked against the protocol's limit, so a wrong
    // length fails before it costs memory.
    out.resize(start + frameLength);
    uint8_t *setup = out.data() + start;
    for (uint32_t i = 0; i < frameLength && !side; ++i) {
        uint32_t byte = 0;
        if (!in.decodeDirect(byte, 8))
            throw CodecFailure { in.status(), in.errorText() };
        setup[i] = uint8_t(byte);
    }
    if (side && frameLength)
        std::memcpy(setup, side, frameLength);
    // The 12-byte test comes first, as the lengths lie within the header. The comparison also
    // fails when the setup's own lengths ask for more than the frame held, because
    // setupRequestLength() then returns 0.
    if (frameLength < 12 || setupRequestLength(setup, frameLength) != frameLength)
        throw CodecFailure { DecodeStatus::Malformed,
            "the setup request does not match its own lengths" };
    m_settings.bigEndian = setup[0] == 'B';
    static constexpr char magic[] = "MIT-MAGIC-COOKIE-1";
    // Puts the real cookie in place of the fake one. The 18-byte name starts at 12 and is padded
    // to 20, which places the data at 32, and its 16 bytes end at 48, hence the minimum length.
    // Unless method, sizes and fake cookie all match, the setup is left as the client sent it and
    // the X server decides about it.
    if (read16(setup + 6, m_settings.bigEndian) == 18
        && read16(setup + 8, m_settings.bigEndian) == 16 && frameLength >= 48
        && std::memcmp(setup + 12, magic, 18) == 0 && m_fakeCookie.size() == 16
        && m_realCookie.size() == 16 && std::memcmp(setup + 32, m_fakeCookie.data(), 16) == 0)
        std::memcpy(setup + 32, m_realCookie.data(), 16);
}

namespace
{
// The size a row of fields at fixed places rebuilds to, whatever their values; 0 for a row with
// strings or layouts of their own, which only a walk can measure.
uint32_t measurePlainSize(const Row &row)
{
    // Starts from the row's fixed size and stretches it to the end of the furthest field. A fixed
    // size of 8 with a 2-byte field at 12 gives 14, rounded up to 16.
    uint32_t size = row.fixed;
    for (const Field &f : row.fields) {
        if (f.op == Op::Text || f.op == Op::Special)
            return 0;
        size = std::max<uint32_t>(size, f.offset + f.size);
    }
    return MessageCoder::roundUp4(size);
}

// Whether the decoding end rebuilds a row only through what the encoding end's rebuilt copy
// gets too (stores, bytes, names): fields, text, and layouts of their own that work so.
bool rebuiltAlike(const Row &row)
{
    // Concerns the layouts named here, which write through the coder's stores, bytes and names. A
    // layout that fills rebuilt memory directly, as codePayload() and putImage() do when decoding,
    // leaves no such trace in the encoder's copy. Add a layout here after checking each of its
    // branches for that.
    return std::all_of(row.fields.begin(), row.fields.end(), [](const Field &f) {
        return f.op != Op::Special || f.extra == PolyTextItems || f.extra == PolyPoints
            || f.extra == PixmapId || f.extra == DashList || f.extra == FreeColorsPixels;
    });
}

// Asked several times per request: the rows live as long as the program, so their sizes are
// remembered by address (per thread, as the codecs of a channel run on one).
uint32_t plainSize(const Row &row)
{
    struct Known {
        const Row *row = nullptr;
        uint32_t size = 0;
    };
    // The address divided by the row size picks the slot, so neighbouring rows of a table fall
    // into different slots. Two rows that share a slot replace each other, which costs a new
    // measurement but gives no wrong answer, since the address is compared. A size of 0 is
    // remembered like any other.
    thread_local std::array<Known, 16> known;
    Known &k = known[(reinterpret_cast<uintptr_t>(&row) / sizeof(Row)) % known.size()];
    if (k.row != &row)
        k = { &row, measurePlainSize(row) };
    return k.size;
}
} // namespace

// Tells whether coding by this row would rebuild a request of exactly this length. It is asked
// before anything is written, because a request found unfit halfway through could not be taken
// back from the stream.
bool RequestCodec::carriedByRow(
    const Row &row, const uint8_t *request, uint32_t length, bool extension)
{
    // The minor opcode is coded before the row, within its width.
    if (extension && request[1] != row.code)
        return false;
    // Fixed places need no walk: the size is known, and a request with surplus or missing bytes
    // differs from it.
    if (const uint32_t size = plainSize(row))
        return size == length;
    // A measuring walk has neither a buffer to write to nor one to read from. Steps that change
    // remembered values or the queue ask for a live coder, so trying a row does not put this end
    // ahead of the other.
    MessageCoder coder(MessageCoder::Mode::Measure, m_settings.bigEndian, nullptr, nullptr);
    coder.setMessage(request, length);
    // A layout that finds the request inconsistent throws, which here means that the row cannot
    // carry it. plan() then picks another form or refuses.
    try {
        return walk(coder, row) == length;
    } catch (const CodecFailure &) {
        return false;
    }
}

// Core rows come first on every level. The additional rows exist for the level-4 link alone, so
// both ends must have settled the level before they look up a row.
const Row *RequestCodec::tableRow(uint8_t opcode) const
{
    const Row *row = coreRequest(opcode);
    return row || !m_settings.modelled() ? row : modelledRequest(opcode);
}

// Decides the form of a request from its bytes, the protocol level and the extension opcodes
// learnt from replies. It changes neither caches nor queue, so rebuildsAs() may call it for a
// request that is not coded in the end. Where no exact form exists, the extended stream falls back
// to the escape and the plain stream throws.
RequestCodec::Plan RequestCodec::plan(const uint8_t *request, uint32_t length)
{
    const uint8_t opcode = request[0];
    const bool big = read16(request + 2, m_settings.bigEndian) == 0;
    auto refuse = [&](const Row *row) -> Plan {
        if (extended())
            return { Kind::Marked, row, opcode };
        throw CodecFailure { DecodeStatus::Malformed,
            describe(row, opcode) + " of " + std::to_string(length)
                + " bytes cannot be carried to a level-2 peer" };
    };
    // Opcode 0 is the escape's own code on the extended stream, so a request that really has
    // opcode 0 must go inside the escape there. A length field of 0 means the long form, which no
    // row can rebuild.
    if (big || (opcode == 0 && extended()))
        return refuse(nullptr);
    // A PolyFillRectangle of 12 bytes has no rectangles, yet its layout codes one before it asks
    // whether more follow. It therefore travels as request 127, NoOperation, which draws nothing
    // either and still takes up one sequence number.
    if (opcode == 70 && length == 12)
        return { Kind::Row, coreRequest(127), 127 };
    if (opcode >= 1 && opcode <= 127) {
        if (const Row *row = tableRow(opcode))
            return carriedByRow(*row, request, length, false) ? Plan { Kind::Row, row, opcode }
                                                              : refuse(row);
    }
    // Both are 0 until the replies have told the extension's opcode, and 0 counts as unknown.
    // Until then such requests take the generic form at the end.
    const uint32_t shape = m_replies.remembered[ReplyCaches::ShapeOpcode];
    const uint32_t render = m_replies.remembered[ReplyCaches::RenderOpcode];
    const bool isShape = shape && opcode == shape;
    const bool isRender = !isShape && render && opcode == render;
    if (isShape || isRender) {
        // The minor opcode is sent in 4 bits for the one extension and 6 for the other, so 15 and
        // 63 are the largest that fit.
        const uint8_t minor = request[1];
        if (minor >= (isShape ? 16 : 64))
            return refuse(nullptr);
        const Row *row = isShape ? shapeRequest(minor) : renderRequest(minor);
        // A minor opcode without a row is still carried, byte by byte, behind its coded minor
        // opcode.
        if (!row)
            return { Kind::Generic, nullptr, opcode };
        return carriedByRow(*row, request, length, true) ? Plan { Kind::ExtensionRow, row, opcode }
                                                         : refuse(row);
    }
    return { Kind::Generic, nullptr, opcode };
}

namespace
{
// The contexts of the level-4 link's repeat, prediction and stride codes, apart from every
// opcode's.
constexpr uint32_t RepeatKind = 0x10000;
} // namespace

// The decisions of a predicted request go straight to the link's range coder, in contexts of
// the predictor's own that need no hashing.
template <bool Decoding> class PredictionBits
{
public:
    // Takes just the range coder of its direction and leaves the other pointer null; each method
    // chooses between them at compile time.
    explicit PredictionBits(LinkModel &model)
        : m_encoder(Decoding ? nullptr : &model.rangeEncoder())
        , m_decoder(Decoding ? &model.rangeDecoder() : nullptr)
    {
    }
    // Returns the value that travelled: the decoder ignores its argument and the encoder hands it
    // back. That lets one function text serve both directions, provided that everything after the
    // call uses the result and not the argument.
    unsigned bit(BitModel &model, unsigned value)
    {
        if constexpr (Decoding)
            return m_decoder->decode(model);
        m_encoder->encode(value, model);
        return value;
    }
    // Codes the highest bit first, with a context chosen by the bits already coded. For the value
    // 2 in 2 bits the node goes from 1 to 3 to 6, and 6 - 4 gives 2 again. Where N is less than 2
    // to the power of bits, the mask lets deeper nodes share contexts.
    template <size_t N> uint32_t tree(std::array<BitModel, N> &models, uint32_t value, unsigned bits)
    {
        static_assert((N & (N - 1)) == 0);
        if constexpr (Decoding)
            return m_decoder->decodeTree(models.data(), N - 1, bits) - (1u << bits);
        uint32_t node = 1;
        for (unsigned i = bits; i-- > 0;)
            node = node << 1 | bit(models[node & (N - 1)], (value >> i) & 1);
        return node - (1u << bits);
    }
    // bits below a top bit of 1, each as likely 0 as 1
    uint32_t below(uint32_t value, unsigned bits)
    {
        // The top bit is implied by the size sent before, so 11 with 3 bits sends 011 and returns
        // 8 + 3. With 0 bits nothing but the implied bit remains, and the result is 1.
        if constexpr (Decoding)
            value = m_decoder->decodeEven(bits);
        else
            m_encoder->encodeEven(value, bits);
        return 1u << bits | (value & ((1u << bits) - 1));
    }
    // bits, each as likely 0 as 1
    uint32_t even(uint32_t value, unsigned bits)
    {
        if constexpr (Decoding)
            return m_decoder->decodeEven(bits);
        m_encoder->encodeEven(value, bits);
        return value;
    }
    // Decoding: throws where the frame ended inside its range-coded part.
    void check() const
    {
        // A decoder that has run past its frame goes on delivering values that mean nothing.
        // Callers check before they report a bad index or place, so that a short frame is named as
        // such, and once more before a finished message is returned.
        if (Decoding && m_decoder->overrun())
            throw CodecFailure { DecodeStatus::PastEnd, "frame ended inside its range-coded part" };
    }

private:
    RangeEncoder *m_encoder;
    RangeDecoder *m_decoder;
};

// Tries to send the request as something the predictor expects. A null request means that the
// frame ends, and the flags still have to be written as misses, because the decoding end reads
// them before it knows. None means that nothing was offered or nothing follows, Taken that the
// request is complete in the stream, and Declined that its start is marked but its content is
// still to be coded by encode().
MessageStream::Offer RequestCodec::encodeOffered(
    EncodeBuffer &out, const uint8_t *request, uint32_t length)
{
    // A request that goes on with its kind's recent steps costs one decision, which also says
    // that it follows.
    if (!out.model())
        return Offer::None;
    // The predictor reads multi-byte fields itself, so it needs the byte order before it makes an
    // offer.
    m_predictor.setBigEndian(m_settings.bigEndian);
    uint32_t predictedLength = 0;
    uint32_t context = 0;
    if (!m_predictor.offer(predictedLength, context))
        return Offer::None;
    PredictionBits<false> bits(*out.model());
    MessagePredictor::Models &models = m_predictor.offeredModels();
    // the request a loop back (first: a loop mostly goes on, and its flag says that it
    // follows), else one at another distance, which becomes the loop (after the offer's flag)
    auto cycledAs = [&](uint32_t back) {
        // The held request is compared over the new one's length, so callers first make sure that
        // the predicted length equals it.
        const uint8_t *const held = m_predictor.cycled(back);
        // (mostly equal, or but for an unused second byte; else not worth a walk)
        return held
            && (std::memcmp(held, request, length) == 0
                || (held[0] == request[0] && std::memcmp(held + 2, request + 2, length - 2) == 0
                    && rebuildsAs(request, length, held, true)));
    };
    const bool cycles = m_predictor.cycles();
    if (cycles && m_predictor.period()) {
        const uint32_t period = m_predictor.period();
        // Coded even when it cannot be a hit, since the decoding end reads this flag whenever the
        // kind has a period. The tests run from cheap to costly, and a null request stops at the
        // first.
        if (bits.bit(models.cycle[m_predictor.cycleOutcome()],
                request && predictedLength == length && cycledAs(period))) {
            m_predictor.cycleTaken(period);
            // These two lines stand for what encodeMessage() does at its start. Sequence has to
            // count every request, as it numbers the queue entries that replies are matched with,
            // and PreviousOpcode selects the cache for the next opcode.
            ++m_caches.remembered[RC::Sequence];
            m_caches.remembered[RC::PreviousOpcode] = request[0];
            return Offer::Taken;
        }
    }
    // (at a frame's end the last nine stay behind: the decoding end learns only after the
    // offer's flag that no request follows)
    if (cycles && request)
        m_predictor.cycleMissed();
    // The low two bits of the context select the models of the flags below; the bits above them
    // carry the kind, which decode() compares after exceptions.
    const uint32_t outcome = context & 3;
    const uint8_t *taken = nullptr;
    MessagePredictor::Exceptions words {};
    uint32_t count = 0;
    if (request && predictedLength == length && m_predictor.offerExact()) {
        // (the offer taken lies where the predictor keeps it: no copy)
        const uint8_t *predicted = m_predictor.offered();
        // A request that differs from the offer in bits that the rows do not carry still counts as
        // equal, because the decoding end would rebuild the offered bytes in any case. Failing
        // that, the differing words are counted; 0 leaves the offer unused.
        if (std::memcmp(predicted, request, length) == 0 || rebuildsAs(request, length, predicted))
            taken = predicted;
        else
            count = m_predictor.exceptions(request, words);
    }
    // One flag answers both whether a request follows and whether it is the offered one, so a hit
    // costs a single decision. After a miss the decoding end still has to learn whether anything
    // follows.
    uint32_t hit = bits.bit(models.taken[outcome], taken != nullptr);
    if (!request)
        return Offer::None; // (then that none follows)
    bool far = false;
    if (!hit) {
        // Matches the nextMessage() call in decode(): it is written after the offer's miss and
        // before anything about the request itself.
        out.beginMessage();
        uint32_t back = 0;
        if (cycles && predictedLength == length)
            if (const uint32_t found = m_predictor.cycleMatch(request); found && cycledAs(found))
                back = found;
        if (cycles && bits.bit(models.newCycle[m_predictor.period() != 0], back != 0)) {
            // A distance of 0 would be the request itself, so the distance goes reduced by one and
            // the whole range of the bits is used.
            bits.even(back - 1, MessagePredictor::kCycleBits);
            m_predictor.cycleTaken(back);
            ++m_caches.remembered[RC::Sequence];
            m_caches.remembered[RC::PreviousOpcode] = request[0];
            return Offer::Taken;
        }
        // Exceptions are placed relative to where this kind's last ones began. The far form
        // replaces this start by one of its own, and the decoding end makes the same choice.
        uint32_t first = m_predictor.lastException();
        if (bits.bit(models.excepted[outcome], count != 0)) {
            // as predicted but for a few words
            hit = 1;
            taken = request;
        } else {
            // or as an earlier request of its kind but for a few words
            const uint32_t farBack
                = predictedLength == length ? m_predictor.farMatch(request, words, count) : 0;
            // Whether this flag exists depends on the predicted length, which both ends know. It
            // must not depend on farBack, which the decoding end cannot know yet.
            if (MessagePredictor::keepsFar(predictedLength)
                && bits.bit(models.far[outcome], farBack != 0)) {
                hit = 1;
                far = true;
                first = m_predictor.farException();
                codeFar(bits, farBack, count != 0);
            }
        }
        if (hit && count)
            codeExceptions(bits, request, words, count, first);
    }
    // The predictor has not taken the request at this point; it learns it later through
    // encodeMessage(), from the rebuilt form.
    if (!hit)
        return Offer::Declined;
    if (far)
        m_predictor.farTaken(request, words, count);
    else
        m_predictor.taken(taken, &words, count);
    // A stride is coded after requests that were not exactly as offered, since an exact hit needs
    // no new one. decode() has the same condition at the same place.
    if (count || far)
        codeStride(bits);
    ++m_caches.remembered[RC::Sequence];
    m_caches.remembered[RC::PreviousOpcode] = request[0];
    return Offer::Taken;
}

// Codes one request that no prediction covered. On the level-4 link a flag comes first that tells
// whether it equals a recent one; without a model, coding starts directly with the opcode.
void RequestCodec::encode(EncodeBuffer &out, const uint8_t *request, uint32_t length)
{
    uint32_t &previous = m_caches.remembered[RC::PreviousOpcode];
    if (out.model()) {
        // The level-4 link sends a request that equals a recent one (which moved no queue) as
        // its place among them; both ends skip the codecs for it alike.
        MessageCoder repeat(MessageCoder::Mode::Encode, m_settings.bigEndian, &out, nullptr);
        repeat.kind(RepeatKind);
        // -1 stands for no match as well as for a length that the recent requests do not hold. The
        // flag is written in both cases, because the decoding end cannot tell them apart.
        const int found = RecentMessages::eligible(length) ? m_recent.find(request, length) : -1;
        uint32_t hit = found >= 0;
        repeat.direct(hit, 1);
        if (hit) {
            uint32_t index = uint32_t(found);
            // Six bits name one of up to 64 places.
            repeat.direct(index, 6);
            ++m_caches.remembered[RC::Sequence];
            previous = request[0];
            return;
        }
    }
    // Compared after coding to see whether the request queued an expected reply. Such a request
    // must not become a repeat: a repeat skips the codecs, nothing would be queued for it, and the
    // later reply would find no entry.
    const uint32_t queued = m_queue.count();
    encodeMessage(out, request, length);
    if (out.model() && m_queue.count() == queued && RecentMessages::eligible(length))
        m_recent.add(request, length);
}

// Codes the words in which a request differs from the one offered. When decoding, request is null,
// words is filled in and the changes are applied to the offer itself, which then is the request.
// The count goes as 0 to 3 for 1 to 4 words, which is why callers skip the call when there are
// none.
template <bool Decoding>
uint32_t RequestCodec::codeExceptions(PredictionBits<Decoding> &bits, const uint8_t *request,
    MessagePredictor::Exceptions &words, uint32_t count, uint32_t first)
{
    // how many, then each one's place after the last (the first's after the kind's last first
    // exception: text shifted along a line moves it a place at a time) and its change from
    // the word offered
    MessagePredictor::Models &models = m_predictor.offeredModels();
    count = bits.tree(models.count, count - 1, 2) + 1;
    uint32_t next = first;
    for (uint32_t e = 0; e < count; ++e) {
        const uint32_t later = e > 0;
        // The distance is taken modulo 64, so a first exception that lies before the expected
        // place wraps round. With first at 10 and exceptions at words 12 and 15, the steps are 2
        // and, counted from 13, 2 again. A step of 0 is covered by the samePlace flag.
        uint32_t step = Decoding ? 0 : (words[e] - next) & 63;
        if (!bits.bit(models.samePlace[later], step == 0))
            step = bits.tree(models.step[later], step, 6);
        const uint32_t at = (next + step) & 63;
        // Places must rise, as the encoder lists them, and must be words that may differ at all.
        // The modulo above lets a damaged stream step backwards, which this catches before the
        // word is changed.
        if (Decoding && ((e > 0 && at <= words[e - 1]) || !m_predictor.exceptionAllowed(at))) {
            bits.check();
            throw CodecFailure { DecodeStatus::Malformed,
                "a predicted request's exception at word " + std::to_string(at) };
        }
        words[e] = uint8_t(at);
        next = at + 1;
        uint32_t change = 0;
        // The change is a 16-bit difference, so a word that falls from 5 to 3 gives 0xfffe, and
        // adding it modulo 65536 leads back to 3.
        if (!Decoding)
            change = (m_predictor.wordAt(request, at) - m_predictor.offeredWord(at)) & 0xffff;
        change = codeChange(bits, e, change);
        if (Decoding)
            m_predictor.setOfferedWord(at, m_predictor.offeredWord(at) + change);
    }
    bits.check();
    return count;
}

// Makes an earlier request of the kind the offer and returns whether exceptions to it follow. The
// distance 1 to 64 goes as 0 to 63 in 6 bits. The encoder takes this path too, since
// codeExceptions() needs the new offer's words to compute its changes.
template <bool Decoding>
bool RequestCodec::codeFar(PredictionBits<Decoding> &bits, uint32_t back, bool excepted)
{
    MessagePredictor::Models &models = m_predictor.offeredModels();
    back = bits.tree(models.back, back - 1, 6) + 1;
    if (!m_predictor.offerFar(back)) {
        bits.check();
        throw CodecFailure { DecodeStatus::BadIndex,
            "request " + std::to_string(back) + " back of its kind that was never sent" };
    }
    // The flag says that the earlier request is meant unchanged, so it is written and returned
    // negated.
    return !bits.bit(models.farAsItWas, !excepted);
}

// A change that is one of the order's recent ones goes as its place among them, the latest
// first; another as its size in zig-zag order, then its bits below the top one.
template <bool Decoding>
uint32_t RequestCodec::codeChange(PredictionBits<Decoding> &bits, uint32_t order, uint32_t change)
{
    // Each order, meaning the first exception, the second and so on, has its own list of recent
    // changes. In a list of 5, 9, 2 the change 2 has index 2, and afterwards the list reads 2, 5,
    // 9.
    MessagePredictor::Models &models = m_predictor.offeredModels();
    Changes &recent = m_changes[order];
    uint32_t index = 0;
    unsigned found = 0;
    if (!Decoding)
        for (; index < recent.count; ++index)
            if (recent.values[index] == change) {
                found = 1;
                break;
            }
    // An empty list cannot give a hit, so no flag is spent on it. The condition reads the count as
    // it was before this change, which both ends share.
    if (recent.count > 0 && bits.bit(models.hit[order], found)) {
        if (!bits.bit(models.front[order], index == 0))
            index = bits.tree(models.index[order], index, 4);
        // Four bits can name an index beyond the entries kept so far, whose values have not been
        // set by any change.
        if (Decoding && index >= recent.count)
            throw CodecFailure { DecodeStatus::BadIndex,
                "changes cache index " + std::to_string(index) + " beyond its "
                    + std::to_string(recent.count) + " entries" };
        change = recent.values[index];
        if (index) { // (the latest again moves nothing: no call)
            std::memmove(&recent.values[1], &recent.values[0], index * sizeof(uint16_t));
            recent.values[0] = uint16_t(change);
        }
        return change;
    }
    // Zig-zag order keeps small changes of either sign short. -3 becomes 5, which has size 3; the
    // top bit is implied and 01 follows. On the way back, 5 is odd, so 5 >> 1 = 2 is inverted to
    // 0xfffd, which is -3 in 16 bits. A change of 0 has size 0 and no further bits.
    const int32_t signedChange = int16_t(change);
    uint32_t zigzag = (uint32_t(signedChange) << 1 ^ uint32_t(signedChange >> 31)) & 0xffff;
    uint32_t size = zigzag ? 32 - uint32_t(__builtin_clz(zigzag)) : 0;
    size = bits.tree(models.size[order > 0], size, 5);
    // Five bits can say up to 31, but a 16-bit change has at most 16 bits.
    if (Decoding && size > 16) {
        bits.check();
        throw CodecFailure { DecodeStatus::Malformed,
            "a predicted request's change of " + std::to_string(size) + " bits" };
    }
    zigzag = size ? bits.below(zigzag, size - 1) : 0;
    change = ((zigzag >> 1) ^ (zigzag & 1 ? 0xffffffffu : 0)) & 0xffff;
    // A full list loses its oldest entry. The shift has to come before the write to the front, or
    // the former latest change would be lost.
    const uint32_t kept = std::min(recent.count, Changes::kCapacity - 1);
    std::memmove(&recent.values[1], &recent.values[0], kept * sizeof(uint16_t));
    recent.values[0] = uint16_t(change);
    recent.count = kept + 1;
    return change;
}

// The decoding end's counterpart of taking a loop. The overrun check stands first because a
// distance read beyond the frame's end could otherwise be reported as a wrong index.
const uint8_t *RequestCodec::cycled(PredictionBits<true> &bits, uint32_t back)
{
    bits.check();
    const uint8_t *const again = m_predictor.cycled(back);
    if (!again)
        throw CodecFailure { DecodeStatus::BadIndex,
            "request " + std::to_string(back) + " back of its kind that was never sent" };
    return again;
}

// Answers whether the decoding end may be given the bytes at rebuilt in place of this request.
// Normally rebuilt must equal the request with its uncarried bits cleared. With unusedAsHeld those
// bits are ignored on both sides, so a held request with leftovers in unused bytes still matches.
bool RequestCodec::rebuildsAs(
    const uint8_t *request, uint32_t length, const uint8_t *rebuilt, bool unusedAsHeld)
{
    // Only a row of fields at fixed places, which the decoding end rebuilds as its fields'
    // values within their widths over zeros, then the header.
    if (request[0] != rebuilt[0] || length > MessagePredictor::kMaxLength)
        return false;
    // (a core request's row tells at once, without measuring a walk)
    if (request[0] < 128)
        if (const Row *row = tableRow(request[0]); !row || plainSize(*row) != length)
            return false;
    // Needed besides the size test, as a request of the right length can still travel in another
    // form, such as the escape.
    const Plan p = plan(request, length);
    if ((p.kind != Kind::Row && p.kind != Kind::ExtensionRow) || plainSize(*p.row) != length)
        return false;
    const uint8_t *const bits = rebuiltBits(*p.row, length);
    const bool extension = p.kind == Kind::ExtensionRow;
    // An extension row stores its minor opcode whole into byte 1. A core row keeps only the bits
    // its fields carry there, and an unused byte is rebuilt as 0.
    const uint8_t second = extension ? uint8_t(p.row->code) : request[1] & bits[1];
    // (held: an earlier request's unused bits, which the X server ignores as it does zeros)
    const uint8_t heldSecond = unusedAsHeld && !extension ? rebuilt[1] & bits[1] : rebuilt[1];
    // The planned opcode is compared, not the request's own, so a request that travels as another
    // one is turned down. The length field has no mask, because codeRow() writes it from the row's
    // size.
    if (rebuilt[0] != p.opcode || heldSecond != second
        || std::memcmp(request + 2, rebuilt + 2, 2) != 0)
        return false;
    uint32_t i = 4;
    // Eight bytes at a time, with the tail done singly below. The copies through memcpy avoid any
    // demand on alignment, and the byte order does not matter for a masked comparison.
    for (; i + 8 <= length; i += 8) {
        uint64_t r, b, w;
        std::memcpy(&r, request + i, 8);
        std::memcpy(&b, bits + i, 8);
        std::memcpy(&w, rebuilt + i, 8);
        if ((r & b) != (unusedAsHeld ? w & b : w))
            return false;
    }
    for (; i < length; ++i)
        if ((request[i] & bits[i]) != (unusedAsHeld ? rebuilt[i] & bits[i] : rebuilt[i]))
            return false;
    return true;
}

// Returns a mask with a 1 for each bit that survives coding by the row. The pointer leads into a
// per-thread slot, which another row or byte order may overwrite on a later call, so use it before
// asking for the next mask.
const uint8_t *RequestCodec::rebuiltBits(const Row &row, uint32_t size) const
{
    // Found once per row from a request of all ones: a field's bytes are rebuilt as the
    // request's with the bits of its width kept, which depend on the byte order.
    struct Known {
        const Row *row = nullptr;
        bool bigEndian = false;
        std::array<uint8_t, MessagePredictor::kMaxLength> bits {};
    };
    thread_local std::array<Known, 16> known;
    Known &k = known[(reinterpret_cast<uintptr_t>(&row) / sizeof(Row)) % known.size()];
    const bool bigEndian = m_settings.bigEndian;
    if (k.row == &row && k.bigEndian == bigEndian)
        return k.bits.data();
    std::array<uint8_t, MessagePredictor::kMaxLength> ones;
    ones.fill(0xff);
    k.bits.fill(0);
    MessageCoder coder(MessageCoder::Mode::Measure, bigEndian, nullptr, nullptr);
    coder.setMessage(ones.data(), size);
    for (const Field &f : row.fields) {
        // For a 4-byte field of 29 bits the value is 0x1fffffff, which gives the mask bytes ff ff
        // ff 1f in little-endian order and 1f ff ff ff in big-endian order. Fields that share
        // bytes would replace each other here, not combine.
        const uint32_t v = coder.peek(f.offset, f.size) & MessageCoder::mask(f.bits);
        for (unsigned i = 0; i < f.size; ++i)
            k.bits[f.offset + i] = uint8_t(v >> (8 * (bigEndian ? f.size - 1 - i : i)));
    }
    k.row = &row;
    k.bigEndian = bigEndian;
    return k.bits.data();
}

// Enters a fully coded request into the predictor. It must run after the last bit of the message,
// because it may code a stride at that point and the other end expects it there. moved says that
// the request changed the queue; exact says that these bytes are known to be what the other end
// rebuilds.
void RequestCodec::learn(
    LinkModel &model, const uint8_t *rebuilt, uint32_t length, bool exact, bool moved)
{
    m_predictor.add(length >= 2 ? MessagePredictor::kindOf(rebuilt) : 0, rebuilt, length,
        exact, moved);
    if (!m_predictor.wantsStride())
        return;
    if (model.decoding()) {
        PredictionBits<true> bits(model);
        codeStride(bits);
        bits.check();
    } else {
        PredictionBits<false> bits(model);
        codeStride(bits);
    }
}

// One flag confirms the stride in use, and another one goes as 0 to 3 for 1 to 4. The decoder does
// not know the best stride, so it passes the present one, and the coded flag decides.
template <bool Decoding> void RequestCodec::codeStride(PredictionBits<Decoding> &bits)
{
    if (!m_predictor.wantsStride())
        return;
    MessagePredictor::Models &models = m_predictor.addedModels();
    const uint32_t stride = m_predictor.stride();
    const uint32_t best = Decoding ? stride : m_predictor.bestStride();
    if (bits.bit(models.sameStride, best == stride))
        return;
    m_predictor.setStride(bits.tree(models.stride, best - 1, 2) + 1);
}

// Codes a request in the form that plan() chose. The order is fixed by decodeMessage(): the opcode
// in the context of the previous one, then a minor opcode where there is one, then the fields.
void RequestCodec::encodeMessage(EncodeBuffer &out, const uint8_t *request, uint32_t length)
{
    const Plan p = plan(request, length);
    MessageCoder coder(MessageCoder::Mode::Encode, m_settings.bigEndian, &out, nullptr);
    coder.setMessage(request, length);
    // what the predictor learns from is the request as the decoding end rebuilds it
    const bool learning = out.model() && length <= MessagePredictor::kMaxLength;
    if (learning)
        coder.keepRebuilt();
    const uint32_t queued = m_queue.count();
    uint32_t &previous = m_caches.remembered[RC::PreviousOpcode];
    // Counted before the body is coded, since queue() and codeGeneric() use the number for this
    // very request.
    ++m_caches.remembered[RC::Sequence];

    // 0 is the escape; the real opcode then goes inside codeMarked(). Otherwise the plan's opcode
    // is sent, which may differ from the request's first byte.
    uint32_t coded = p.kind == Kind::Marked ? 0 : p.opcode;
    coder.cachedByte(coded, m_caches.opcodes[previous], 0);
    previous = coded;
    coder.kind(coded);

    const uint32_t shape = m_replies.remembered[ReplyCaches::ShapeOpcode];
    switch (p.kind) {
    case Kind::Row:
        codeRow(coder, *p.row, p.opcode, false);
        break;
    case Kind::ExtensionRow: {
        uint32_t minor = p.row->code;
        // Sent before the row because the decoding end cannot choose a row without it.
        coder.direct(minor, p.opcode == shape ? 4 : 6);
        codeRow(coder, *p.row, p.opcode, true);
        break;
    }
    case Kind::Generic:
        if (p.opcode != 0
            && (p.opcode == shape || p.opcode == m_replies.remembered[ReplyCaches::RenderOpcode])) {
            uint32_t minor = request[1];
            coder.direct(minor, p.opcode == shape ? 4 : 6);
            // The minor opcode was coded outside the generic form, which then starts at byte 4 and
            // would otherwise leave byte 1 unset in the rebuilt copy.
            coder.store(1, 1, minor);
            codeGeneric(coder, 4);
        } else {
            codeGeneric(coder, 1);
        }
        coder.store(0, 1, p.opcode);
        break;
    case Kind::Marked:
        codeMarked(coder);
        break;
    }
    if (out.model()) {
        // The decoding end rebuilds the request's length (a row's walk measured it), but for
        // a row that stands for another request (an empty PolyFillRectangle). Most rows are
        // rebuilt only through the coder's stores and bytes, which the rebuilt copy gets too;
        // anything else is known only where it came out as the request.
        const uint32_t rebuiltLength
            = p.kind == Kind::Row && p.opcode != request[0] ? plainSize(*p.row) : length;
        // A request too long for the predictor has no rebuilt copy, so the original stands in and
        // is passed as not exact.
        const uint8_t *rebuilt = learning ? coder.rebuiltView(0) : request;
        const bool mirrored
            = (p.kind == Kind::Row || p.kind == Kind::ExtensionRow) && rebuiltAlike(*p.row);
        learn(*out.model(), rebuilt, rebuiltLength,
            learning
                && (mirrored
                    || (rebuiltLength == length && std::memcmp(rebuilt, request, length) == 0)),
            m_queue.count() != queued);
    }
}

// Reads one message and appends it to out; false means that the frame holds no further one. On the
// level-4 link the questions come in the order the encoder answered them: the loop, the offer,
// whether anything follows, a new loop, exceptions or an earlier request, a repeat, and at last
// the opcode. Leaving out one flag would shift every later decision.
bool RequestCodec::decode(DecodeBuffer &in, std::vector<uint8_t> &out)
{
    uint32_t &previous = m_caches.remembered[RC::PreviousOpcode];
    uint8_t opcode = 0;
    if (in.model()) {
        if (!in.ok())
            throw CodecFailure { in.status(), in.errorText() };
        // Where a request is offered, one decision says that it follows as offered; else
        // whether one follows (MessageCoder::messageFollows, inline: once a request).
        m_predictor.setBigEndian(m_settings.bigEndian);
        uint32_t predictedLength = 0;
        uint32_t context = 0;
        const bool offered = m_predictor.offer(predictedLength, context);
        uint32_t hit = 0;
        uint32_t back = 0; // (a request sent as the one this far back of its kind)
        if (offered) {
            // a kind that goes round in a loop starts with the loop's flag, which stands for
            // the offer's when set
            // (a kind has a loop only once it keeps a long history)
            MessagePredictor::Models &models = m_predictor.offeredModels();
            RangeDecoder &decoder = in.model()->rangeDecoder();
            // The flag is read only for a kind with a period, as it was written. A set flag makes
            // the offer's own flag unnecessary, and the short circuit below leaves that one
            // unread.
            if (m_predictor.period() && decoder.decode(models.cycle[m_predictor.cycleOutcome()]))
                back = m_predictor.period();
            hit = back || decoder.decode(models.taken[context & 3]);
        }
        if (!hit) {
            bool more = true;
            // An offer that was hit already implies that a message follows, so this is asked after
            // a miss or when there was no offer.
            if (!in.model()->nextMessage(more))
                throw CodecFailure { DecodeStatus::Malformed, in.model()->errorText() };
            if (!more)
                return false;
        }
        if (offered) {
            PredictionBits<true> bits(*in.model());
            MessagePredictor::Models &models = m_predictor.offeredModels();
            // (only once a request is known to follow, as the encoding end)
            const bool cycles = m_predictor.cycles();
            if (cycles && !back)
                m_predictor.cycleMissed();
            const uint32_t outcome = context & 3;
            // or the request at a distance named after the offer's flag
            if (!hit && cycles && bits.bit(models.newCycle[m_predictor.period() != 0], 0)) {
                // The bits hold the distance reduced by one, so the result is at least 1 and
                // cannot be confused with the 0 that means no loop.
                back = bits.even(0, MessagePredictor::kCycleBits) + 1;
                hit = 1;
            }
            MessagePredictor::Exceptions words {};
            uint32_t count = 0;
            bool far = false;
            if (!hit) {
                uint32_t first = m_predictor.lastException();
                bool excepted = false;
                if (bits.bit(models.excepted[outcome], 0)) {
                    hit = 1;
                    excepted = true;
                    // Called for its effect: it makes the offered request current, so that
                    // codeExceptions() has its words to change. The result is then fetched through
                    // prediction().
                    m_predictor.offered();
                } else if (MessagePredictor::keepsFar(predictedLength)
                    && bits.bit(models.far[outcome], 0)) {
                    hit = 1;
                    far = true;
                    first = m_predictor.farException();
                    excepted = codeFar(bits, 0, false);
                }
                if (excepted) {
                    // The count and the words are outputs here. The 1 passed in becomes a harmless
                    // 0 in the count - 1 that the shared code computes.
                    count = codeExceptions(bits, nullptr, words, 1, first);
                    // The models in use and the history that takes the request both belong to the
                    // offered kind. Exceptions that changed the kind would file the request under
                    // the wrong one.
                    if (MessagePredictor::kindOf(m_predictor.prediction())
                        != (context >> 2 & 0xffff))
                        throw CodecFailure { DecodeStatus::Malformed,
                            "a predicted request's exceptions change its kind" };
                }
            }
            if (hit) {
                // A loop names its request by distance, exceptions and far requests have been
                // worked into the prediction, and a plain hit is the offer as it stands.
                const uint8_t *predicted = back ? cycled(bits, back)
                    : count || far              ? m_predictor.prediction()
                                                : m_predictor.offered();
                ++m_caches.remembered[RC::Sequence];
                previous = predicted[0];
                out.insert(out.end(), predicted, predicted + predictedLength);
                if (back) {
                    m_predictor.cycleTaken(back);
                    return true;
                }
                if (far)
                    m_predictor.farTaken(predicted, words, count);
                else
                    m_predictor.taken(predicted, &words, count);
                // Read under the encoder's condition, after the predictor has taken the request,
                // since the stride belongs to the updated history.
                if (count || far)
                    codeStride(bits);
                bits.check();
                return true;
            }
            bits.check();
        }
        MessageCoder repeat(MessageCoder::Mode::Decode, m_settings.bigEndian, nullptr, &in);
        repeat.kind(RepeatKind);
        uint32_t repeated = 0;
        repeat.direct(repeated, 1);
        if (repeated) {
            uint32_t index = 0;
            repeat.direct(index, 6);
            // The index may point to a place that has not been filled yet, which gives a null
            // result and is reported as a bad index.
            const std::vector<uint8_t> *again = m_recent.take(index);
            if (!again)
                throw CodecFailure { DecodeStatus::BadIndex,
                    "repeat of request " + std::to_string(index) + " that was never sent" };
            ++m_caches.remembered[RC::Sequence];
            previous = (*again)[0];
            out.insert(out.end(), again->begin(), again->end());
            return true;
        }
        // Chosen by the opcode before this one, as in encodeMessage(). Whether a message follows
        // is settled by now, so a failure here is an error and not the end of the frame.
        if (!in.decodeCachedValue(opcode, m_caches.opcodes[previous]))
            throw CodecFailure { in.status(), in.errorText() };
        const size_t start = out.size();
        const uint32_t queued = m_queue.count();
        decodeMessage(in, opcode, out);
        const size_t length = out.size() - start;
        // Has to use the encoder's condition. If one end stored a request that the other left out,
        // every later repeat index would name a different request.
        if (m_queue.count() == queued && RecentMessages::eligible(uint32_t(length))) {
            // the buffer lent to decodeMessage still holds the message: its memory is kept
            if (m_rebuilt.size() == length)
                m_recent.adopt(m_rebuilt);
            else
                m_recent.add(out.data() + start, uint32_t(length));
        }
        return true;
    }
    // Without a model the end of the messages shows at the leading byte, so false is the normal
    // end of a frame.
    if (!MessageCoder::decodeLeadingByte(in, m_caches.opcodes[previous], opcode))
        return false;
    decodeMessage(in, opcode, out);
    return true;
}

// Rebuilds one request after its opcode is known. The steps mirror encodeMessage(), with the
// sequence number and previous opcode moved before the body. The form follows from the opcode
// alone, as the plan itself is not sent.
void RequestCodec::decodeMessage(DecodeBuffer &in, uint8_t opcode, std::vector<uint8_t> &out)
{
    uint32_t &previous = m_caches.remembered[RC::PreviousOpcode];
    ++m_caches.remembered[RC::Sequence];
    previous = opcode;
    const uint32_t queued = m_queue.count();

    MessageCoder coder(MessageCoder::Mode::Decode, m_settings.bigEndian, nullptr, &in);
    // Lends the member's memory to the coder, so a new message needs no new allocation. decode()
    // may later hand that memory on to the recent requests.
    coder.borrow(m_rebuilt);
    coder.startRebuild(MaxPlainRequest);
    coder.kind(opcode);
    const uint32_t shape = m_replies.remembered[ReplyCaches::ShapeOpcode];
    const uint32_t render = m_replies.remembered[ReplyCaches::RenderOpcode];
    if (opcode == 0 && extended()) {
        // Starts again with the higher limit, because the escape alone may carry a request in the
        // long form.
        coder.startRebuild(MaxRequest);
        codeMarked(coder);
    } else if (const Row *row = opcode >= 1 && opcode <= 127 ? tableRow(opcode) : nullptr) {
        codeRow(coder, *row, opcode, false);
    } else if (opcode != 0 && (opcode == shape || opcode == render)) {
        uint32_t minor = 0;
        coder.direct(minor, opcode == shape ? 4 : 6);
        // The same lookup as in plan(): a minor opcode without a row is read in the generic form.
        const Row *extensionRow = opcode == shape ? shapeRequest(minor) : renderRequest(minor);
        if (extensionRow) {
            codeRow(coder, *extensionRow, opcode, true);
        } else {
            coder.store(0, 1, opcode);
            coder.store(1, 1, minor);
            codeGeneric(coder, 4);
        }
    } else {
        // Stored before the generic form is read, because codeGeneric() looks at byte 0 to
        // recognize a GetImage request.
        coder.store(0, 1, opcode);
        codeGeneric(coder, 1);
    }
    out.insert(out.end(), coder.rebuilt().begin(), coder.rebuilt().end());
    if (in.model()) {
        const std::vector<uint8_t> &rebuilt = coder.rebuilt();
        learn(*in.model(), rebuilt.data(), uint32_t(rebuilt.size()), true,
            m_queue.count() != queued);
    }
}

// Codes the fields and then derives the header from them. The length is not sent: the walk returns
// the size, and 20 bytes, for instance, store a 5 in the length field. The queue comes last, since
// its entries are read from fields that must have been rebuilt by then.
void RequestCodec::codeRow(MessageCoder &coder, const Row &row, uint8_t opcode, bool extension)
{
    // a row of fields at fixed places rebuilds to its size: grown once, not field by field
    if (coder.decoding())
        if (const uint32_t plain = plainSize(row))
            coder.touch(0, plain);
    const uint32_t size = walk(coder, row);
    // (encoding, the header goes only into the rebuilt copy, when one is kept)
    if (coder.decoding())
        coder.touch(0, size);
    coder.store(0, 1, opcode);
    if (extension)
        coder.store(1, 1, row.code);
    coder.store(2, 2, size / 4);
    queue(coder, row, opcode);
}

// Byte 1 (from headerOffset 1), the length and every byte after the header, as they are.
void RequestCodec::codeGeneric(MessageCoder &coder, uint32_t from)
{
    // Skipped when the minor opcode has already been coded and stored in this byte.
    if (from == 1)
        coder.fieldDirect(1, 1, 8);
    // Coded before the body so that the decoding end knows where it ends: 5 units make 20 bytes,
    // of which 16 follow the header. A length of 0 would make the subtraction below wrap, so it
    // fails first.
    const uint32_t units = coder.fieldValue(2, 2, 16, 8);
    if (units == 0)
        coder.fail(DecodeStatus::BadLength, "request length 0 in the original stream");
    coder.touch(0, 4ull * units);
    coder.bytes(4, 4 * units - 4);
    // The level-4 link codes GetImage replies as images, laid out by the request.
    if (coder.live() && m_settings.modelled() && from == 1 && units == 5
        && coder.peek(0, 1) == GetImageOpcode)
        m_queue.push(uint16_t(m_caches.remembered[RC::Sequence]), GetImageOpcode,
            coder.peek(1, 1), coder.peek(12, 2) << 16 | coder.peek(14, 2));
}

// The extended stream's escape (opcode 0): the real opcode, byte 1, the length (in the
// BIG-REQUESTS form when the 16-bit field is 0) and the body compressed. Carries any
// request the tables cannot rebuild exactly, so the X server answers it as it would directly.
void RequestCodec::codeMarked(MessageCoder &coder)
{
    // The real opcode takes the place of the 0 that announced the escape, so byte 0 of the rebuilt
    // request is right without another store.
    coder.fieldDirect(0, 1, 8);
    coder.fieldDirect(1, 1, 8);
    const uint32_t units = coder.fieldValue(2, 2, 16, 8);
    uint64_t total = 4ull * units;
    uint32_t header = 4;
    if (units == 0) {
        // The long count includes both headers. A count of 3 units means 12 bytes, 8 of header and
        // 4 of body. The product is formed in 64 bits, so the limit is tested on the true value.
        total = 4ull * coder.fieldValue(4, 4, 32, 8);
        header = 8;
        if (total < 8 || total > MaxRequest)
            coder.fail(DecodeStatus::BadLength, "BIG-REQUESTS length beyond the limits");
    }
    codePayload(coder, header, uint32_t(total - header), true);
}

// Carries a stretch of bytes with its own length, as short range-coded values, raw side bytes or
// zlib data. exact tells whether the length is already known from the request's header and the
// coded one must agree. Without it the coded length decides how far the request is rebuilt, which
// is why some callers pass 0 when decoding.
void RequestCodec::codePayload(MessageCoder &coder, uint32_t offset, uint32_t length, bool exact)
{
    // On the level-4 link a body of a few bytes (a rectangle to fill, a short value list) goes
    // through the range coder, each byte in the context of its place and of the byte there in
    // the last request of its kind, rather than as side bytes that start a zstd session.
    if (coder.live() && coder.modelled()) {
        uint32_t raw = coder.encoding() ? length : 0;
        coder.value(raw, 32, 8);
        if (coder.decoding() && exact && raw != length)
            coder.fail(DecodeStatus::BadLength, "payload length differs from the request's");
        if (raw <= LinkModel::kShortBytes) {
            coder.touch(offset, raw);
            // Pairs first, then an odd last byte: 5 bytes go as values at 0 and 2 and a single
            // byte at 4. An empty body costs its length alone.
            for (uint32_t at = 0; at + 2 <= raw; at += 2)
                coder.fieldValue(offset + at, 2, 16, 8);
            if (raw % 2)
                coder.bytes(offset + raw - 1, 1);
            return;
        }
        if (coder.encoding()) {
            coder.encoder().encodeRawMem(coder.data() + offset, raw);
            return;
        }
        // taken before the message grows: a length beyond the frame's side bytes fails here
        const uint8_t *side = coder.decoder().decodeRawMem(raw);
        if (!side) {
            // Reports a failure of the decoder itself first; the message after it covers the case
            // that just the side bytes ran out.
            coder.check();
            coder.fail(DecodeStatus::PastEnd, "a request body beyond the frame");
        }
        std::memcpy(coder.rebuildBytes(offset, raw), side, raw);
        return;
    }
    if (coder.encoding()) {
        if (!PayloadCodec::compressSizedPayload(
                coder.data() + offset, length, coder.encoder(), m_settings.compressionLevel))
            coder.fail(DecodeStatus::Inflate, "zlib could not compress a request body");
    } else if (coder.decoding()) {
        uint32_t raw = 0;
        coder.value(raw, 32, 8);
        // zlib expands at most about 1032 to 1: a larger claim is not honest
        if (uint64_t(raw) > uint64_t(coder.decoder().bytesRemaining()) * 1032 + 1024)
            coder.fail(DecodeStatus::BadLength, "payload claims more than its frame can hold");
        // Tested, like the limit above, before memory is taken. With 10 bytes left in the frame,
        // that limit accepts a claim of up to 10 * 1032 + 1024 = 11344 bytes.
        if (exact && raw != length)
            coder.fail(DecodeStatus::BadLength, "payload length differs from the request's");
        uint8_t *destination = coder.rebuildBytes(offset, raw);
        if (!PayloadCodec::uncompressPayload(coder.decoder(), destination, raw)) {
            coder.check();
            coder.fail(DecodeStatus::Inflate, "zlib could not rebuild a request body");
        }
    } else {
        // When measuring, the bytes are merely counted, so that the walk's result includes the
        // body.
        coder.touch(offset, length);
    }
}

// Notes an expected reply, with what will be needed to code it. It reads the request back from the
// coder, so all fields must be coded before. A measuring coder queues nothing, or a trial walk
// would leave entries behind.
void RequestCodec::queue(MessageCoder &coder, const Row &row, uint8_t opcode)
{
    if (!coder.live() || row.queue == Queue::None)
        return;
    // Cut to 16 bits, the width in which X replies carry the sequence number.
    const uint16_t sequence = uint16_t(m_caches.remembered[RC::Sequence]);
    switch (row.queue) {
    case Queue::None:
        break;
    case Queue::Plain:
        m_queue.push(sequence, opcode);
        break;
    case Queue::Property:
        // Masked because ids and atoms travel in 29 bits: the encoding end still sees the full
        // value, and its entry has to equal the one made from the rebuilt request.
        m_queue.push(sequence, opcode, coder.peek(8, 4) & MessageCoder::mask(29));
        break;
    case Queue::AllocColor:
        m_queue.push(sequence, opcode, coder.peek(8, 2), coder.peek(10, 2), coder.peek(12, 2));
        break;
    case Queue::Minor:
        m_queue.push(sequence, opcode, row.code);
        break;
    case Queue::GetImage: // the reply's layout: format, width and height
        // Width and height share one value: 640 by 480 is stored as 640 << 16 | 480. codeGeneric()
        // packs them in the same way, so the reply can be laid out whichever form its request
        // took.
        m_queue.push(sequence, opcode, coder.peek(1, 1), coder.peek(12, 2) << 16 | coder.peek(14, 2));
        break;
    case Queue::QueryExtension: {
        const uint8_t *name = coder.view(8);
        // The name's length is the count that the row's walk left in m_count.
        const uint32_t n = m_count;
        const uint32_t which = startsWith(name, n, "SHAPE") ? 1
            : startsWith(name, n, "RENDER")                 ? 2
                                                            : 0;
        // The two ends queue different things in a different order. The client end puts the
        // recognized extension first and then whether to hide it, which it does only on the plain
        // stream. The server end puts the hiding first, judged for the level in use, and the
        // extension after it.
        if (m_clientEnd)
            m_queue.push(
                sequence, opcode, which, !extended() && hiddenExtension(name, n, false) ? 1 : 0);
        else
            m_queue.push(sequence, opcode, hiddenExtension(name, n, extended()) ? 1 : 0, which);
        break;
    }
    }
}

// Codes a list of items made of 2-byte fields, with one cache per field position so that x values
// are compared with x values. With 4 fields, the third field of the second item lies at offset +
// 12. The whole list is touched first, so the decoded request grows once.
void RequestCodec::cachedItems(
    MessageCoder &coder, uint32_t offset, uint32_t items, uint32_t fields, uint16_t firstCache)
{
    coder.touch(offset, 2ull * fields * items);
    for (uint32_t i = 0; i < items; ++i)
        for (uint32_t j = 0; j < fields; ++j)
            coder.fieldCached(offset + 2 * (fields * i + j), 2, 16, valueCache(firstCache + j));
}

// Codes an X value list: a mask, then a 4-byte slot for each set bit, from the lowest up. A mask
// with bits 0 and 2 set has its values at offset + 4 and offset + 8. The values start 4 bytes
// after the mask even where the mask itself takes 2.
void RequestCodec::valueList(MessageCoder &coder, uint32_t offset, uint16_t maskCache,
    unsigned maskBits, unsigned maskSize, unsigned values, const uint8_t *widths,
    uint16_t firstCache, uint32_t signedBits, unsigned directUpTo)
{
    const uint32_t mask = coder.fieldCached(offset, maskSize, maskBits, valueCache(maskCache));
    uint32_t position = offset + 4;
    for (unsigned i = 0; i < values; ++i) {
        if (!(mask & (1u << i)))
            continue;
        // Values up to directUpTo bits go out plainly, wider ones through the cache of their mask
        // bit. Bits above the width are dropped here.
        uint32_t v = coder.load(position, 4);
        if (widths[i] <= directUpTo)
            coder.direct(v, widths[i]);
        else
            coder.cached(v, widths[i], valueCache(firstCache + i));
        // Clients write 16-bit signed values sign-extended into their 32-bit slot.
        if ((signedBits & (1u << i)) && (v & 0x8000))
            v |= 0xffff0000u;
        // Stored after the sign has been restored: 0xfffb for a position is written as 0xfffffffb,
        // although 16 bits were sent.
        coder.store(position, 4, v);
        position += 4;
    }
}

// Codes a small block that often stays the same, such as a colour. One bit says that it equals the
// last one; otherwise its fields follow. The encoder's comparison also updates its slot, so the
// decoder must store a new block itself at the end or the next comparison would refer to different
// bytes.
void RequestCodec::block(MessageCoder &coder, const Field &field, unsigned fields, unsigned size,
    unsigned numBits, unsigned blockSize)
{
    const uint32_t total = fields * size;
    coder.touch(field.offset, total);
    StringSlot &slot = m_caches.blocks[field.cache];
    uint32_t same = 0;
    if (coder.encoding())
        same = slot.compareAndStore(coder.data() + field.offset, total, true);
    coder.direct(same, 1);
    if (same) {
        if (coder.decoding()) {
            // The slot must hold a full block before it is copied, which also rules out a repeat
            // before the first block was stored.
            if (slot.length() != total)
                coder.fail(DecodeStatus::Malformed, "remembered block of another size");
            std::memcpy(coder.rebuildBytes(field.offset, total), slot.data(), total);
        }
        return;
    }
    for (unsigned j = 0; j < fields; ++j)
        coder.fieldValue(field.offset + j * size, size, numBits, blockSize);
    if (coder.decoding())
        slot.store(coder.view(field.offset), total);
}

// Codes the header field by field and leaves the pixels to the image codec. The length comes first
// because the pixel bytes are what remains of it after 24 bytes of header, and the image decoder
// must know its output size in advance.
void RequestCodec::putImage(MessageCoder &coder)
{
    const uint32_t units = coder.fieldValue(2, 2, 16, 8);
    const uint32_t total = 4 * units;
    if (total < 24)
        coder.fail(DecodeStatus::BadLength, "PutImage shorter than its header");
    coder.touch(0, total);
    // JPEG has no empty image, and the original stream no other form for true colour: an
    // empty ZPixmap goes as the empty XYPixmap it equals. Neither carries pixels, so the X
    // server does the same with both; a left-pad it refuses for ZPixmap is sent as one it
    // refuses for XYPixmap.
    uint32_t format = coder.load(1, 1);
    const uint32_t depth = coder.peek(21, 1);
    const bool emptyTrueColour = coder.encoding() && !m_settings.extended()
        && m_settings.compressionLevel > 0 && format == 2 && (depth == 24 || depth == 32)
        && (coder.peek(12, 2) == 0 || coder.peek(14, 2) == 0);
    if (emptyTrueColour)
        format = 1;
    coder.direct(format, 2);
    coder.store(1, 1, format);
    PutImageHeader header;
    header.format = uint8_t(format);
    coder.fieldCached(4, 4, 29, valueCache(RC::Drawable));
    coder.fieldCached(8, 4, 29, valueCache(RC::Gc));
    header.width = uint16_t(coder.fieldCached(12, 2, 16, valueCache(RC::PutImageWidth)));
    header.height = uint16_t(coder.fieldCached(14, 2, 16, valueCache(RC::PutImageHeight)));
    // The destination is coded as a change from the last image's, since images are often sent side
    // by side.
    codeDelta(coder, 16, 2, 16, remembered(RC::LastDstX), &valueCache(RC::PutImageDstX), 0);
    codeDelta(coder, 18, 2, 16, remembered(RC::LastDstY), &valueCache(RC::PutImageDstY), 0);
    uint32_t leftPad = coder.load(20, 1);
    if (emptyTrueColour && leftPad != 0)
        leftPad = 255;
    coder.cachedByte(leftPad, byteCache(RC::LeftPad), 0);
    coder.store(20, 1, leftPad);
    header.leftPad = uint8_t(leftPad);
    // Coded last of the header fields, though the encoder has already looked at it above; the
    // image codec needs the complete header.
    header.depth = uint8_t(coder.fieldByte(21, byteCache(RC::Depth), 0));
    coder.touch(0, 24);

    ImageSettings settings = m_settings.image;
    settings.compressionLevel = m_settings.compressionLevel;
    settings.imageCacheEnabled = m_settings.imageCacheEnabled;
    // Picks the image coding that both ends know for the level in use.
    settings.protocolLevel = m_settings.modelled() ? 4 : m_settings.extended() ? 3 : 2;
    if (coder.encoding()) {
        if (!m_caches.image().encode(
                coder.encoder(), header, coder.data() + 24, total - 24, settings))
            coder.fail(DecodeStatus::Malformed, m_caches.image().errorText());
    } else if (coder.decoding()) {
        // The header passed is the one rebuilt above, so both ends choose the image's coding from
        // equal values, an altered format or left-pad included.
        if (!m_caches.image().decode(coder.decoder(), header, coder.rebuildBytes(24, total - 24),
                total - 24, settings)) {
            coder.check();
            coder.fail(DecodeStatus::Malformed, m_caches.image().errorText());
        }
    }
}

// Codes the items of a PolyText request until fewer than 2 bytes remain. In a request of 20 bytes
// whose items end at 18, the two padding bytes are read as an item of length 0; at 19 the loop
// ends and the rounding adds the last byte. Padding of another value may look like a longer item;
// the walk then measures a different size and carriedByRow() turns the row down.
void RequestCodec::polyTextItems(MessageCoder &coder, uint32_t offset)
{
    uint32_t position = offset;
    for (;;) {
        uint32_t more = coder.decoding() ? 0 : coder.length() >= position + 2;
        coder.direct(more, 1);
        if (!more)
            break;
        const uint32_t first = coder.fieldDirect(position, 1, 8);
        // 255 marks a font change. Its id is stored with the highest byte first whatever the
        // connection's byte order, so it is put together and written back byte by byte.
        if (first == 255) {
            uint32_t font = 0;
            for (uint32_t i = 1; i <= 4; ++i)
                font = font << 8 | coder.load(position + i, 1);
            coder.cached(font, 29, valueCache(RC::PolyTextFont));
            for (uint32_t i = 1; i <= 4; ++i)
                coder.store(position + i, 1, font >> (8 * (4 - i)));
            position += 5;
        } else {
            coder.fieldByte(position + 1, byteCache(RC::PolyTextDelta), 0);
            // codeText() takes the text's length from m_count, which is overwritten for each item.
            m_count = first;
            codeText(coder, position + 2, textCoder(RC::TextText), false, true);
            position += first + 2;
        }
    }
    coder.touch(0, MessageCoder::roundUp4(position));
}

// Codes the layouts that no plain field can describe. Many of them use the count that an earlier
// field of the row left in m_count, so such a field has to precede them in the table. When
// measuring, the same code runs to find the size, and what changes remembered state is kept to a
// live coder.
void RequestCodec::special(MessageCoder &coder, const Field &f)
{
    static constexpr uint8_t attributeWidths[15]
        = { 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32 };
    static constexpr uint8_t configureWidths[7] = { 16, 16, 16, 16, 16, 29, 3 };
    static const auto gcWidths = [] {
        std::array<uint8_t, 23> widths {};
        for (unsigned i = 0; i < 23; ++i)
            widths[i] = gcWidth(i);
        return widths;
    }();
    const uint32_t n = m_count;
    switch (f.extra) {
    case WindowValues:
        valueList(coder, f.offset, RC::AttributeMask, 15, 4, 15, attributeWidths,
            RC::AttributeValue0, 0, 0);
        break;
    // The signed values are bits 0 and 1, the window's x and y.
    case ConfigureValues:
        // Every value, the 3-bit stack-mode too, goes through its cache.
        valueList(coder, f.offset, RC::ConfigureMask, 7, 2, 7, configureWidths, RC::ConfigureValue0,
            0x3, 0);
        break;
    // The four signed values are the tile and clip origins, which may be negative. Components of
    // up to 4 bits are sent plainly, and their caches stay unused.
    case GcValues:
        valueList(coder, f.offset, RC::GcMask, 23, 4, 23, gcWidths.data(), RC::GcValue0,
            1u << 12 | 1u << 13 | 1u << 17 | 1u << 18, 4);
        break;
    case PixmapId: {
        uint32_t &last = remembered(RC::LastPixmap);
        uint32_t v = coder.load(f.offset, 4) & MessageCoder::mask(29);
        uint32_t same = v == last;
        coder.direct(same, 1);
        if (same) {
            v = last;
        } else {
            // New ids are often slightly above the last, so the difference is small: from 0x400005
            // to 0x400006 it is 1. Taken modulo 2 to the 29th, it also leads back to a lower id.
            uint32_t difference = (v - last) & MessageCoder::mask(29);
            coder.value(difference, 29, 4);
            v = (last + difference) & MessageCoder::mask(29);
        }
        if (coder.live())
            last = v;
        coder.store(f.offset, 4, v);
        break;
    }
    // The format byte at 16 gives the size of a unit and has to be coded before this layout. Bytes
    // go through the text coder, 16-bit units plainly and 32-bit ones through a cache.
    case PropertyData: {
        const uint32_t format = coder.peek(16, 1);
        const uint32_t unit = format == 8 ? 1 : format == 16 ? 2 : format == 32 ? 4 : 0;
        if (!unit)
            coder.fail(DecodeStatus::Malformed, "property format " + std::to_string(format));
        coder.touch(f.offset, uint64_t(n) * unit);
        if (unit == 1) {
            codeText(coder, f.offset, textCoder(RC::PropertyText));
        } else {
            for (uint32_t i = 0; i < n; ++i) {
                if (unit == 2)
                    coder.fieldDirect(f.offset + 2 * i, 2, 16);
                else
                    coder.fieldCached(f.offset + 4 * i, 4, 32, valueCache(RC::PropertyData));
            }
            // Adds the padding to the size: three 16-bit units take 6 bytes and fill 8. The text
            // branch does not come here.
            coder.touch(f.offset, MessageCoder::roundUp4(n * unit));
        }
        break;
    }
    // Dash lengths alternate between drawn and skipped, so even and odd places have a cache each.
    case DashList:
        coder.touch(f.offset, n);
        for (uint32_t i = 0; i < n; ++i)
            coder.fieldByte(f.offset + i, byteCache(RC::Dashes0 + (i & 1)), 5);
        coder.touch(f.offset, MessageCoder::roundUp4(n));
        break;
    case ClipRectangles:
        cachedItems(coder, f.offset, n, 4, RC::ClipRect1);
        break;
    // The first point is coded against zero, which makes it absolute, and the others against the
    // point before. For (10, 20) and (13, 20) the changes are 10, 20 and then 3, 0. The first
    // point has caches of its own, so that large positions do not push the small steps out.
    case PolyPoints: {
        coder.touch(f.offset, 4ull * n);
        uint32_t previousX = 0, previousY = 0;
        for (uint32_t k = 0; k < n; ++k) {
            const uint16_t later = k ? 1 : 0;
            codeDelta(coder, f.offset + 4 * k, 2, 16, previousX, &valueCache(f.cache + later), 0);
            codeDelta(
                coder, f.offset + 4 * k + 2, 2, 16, previousY, &valueCache(f.cache + 2 + later), 0);
        }
        break;
    }
    case Segments: {
        coder.touch(f.offset, 8ull * n);
        auto &r = m_caches.remembered;
        for (uint32_t p = 0; p < 2 * n; ++p) {
            const uint32_t at = f.offset + 4 * p;
            uint32_t x = coder.load(at, 2), y = coder.load(at + 2, 2);
            auto distance = [&](int slot) {
                return std::abs(int(x) - int(r[RC::Segment0X + 2 * slot]))
                    + std::abs(int(y) - int(r[RC::Segment0Y + 2 * slot]));
            };
            // Each end point is coded against the nearer of the last two, named by one bit; a tie
            // picks the second. With (0, 0) and (100, 100) remembered, (98, 100) chooses the
            // second and codes -2 and 0. The decoder's own guess is replaced by the coded bit.
            uint32_t choice = distance(0) < distance(1) ? 0 : 1;
            coder.direct(choice, 1);
            const uint32_t refX = r[RC::Segment0X + 2 * choice];
            const uint32_t refY = r[RC::Segment0Y + 2 * choice];
            uint32_t dx = (x - refX) & 0xffff, dy = (y - refY) & 0xffff;
            coder.cached(dx, 16, valueCache(RC::SegmentX));
            coder.cached(dy, 16, valueCache(RC::SegmentY));
            x = (refX + dx) & 0xffff;
            y = (refY + dy) & 0xffff;
            coder.store(at, 2, x);
            coder.store(at + 2, 2, y);
            // The two remembered points are replaced in turn, whichever was chosen. A measuring
            // pass must leave them alone, or the real coding would start from other points than
            // the decoder.
            if (coder.live()) {
                uint32_t &slot = r[RC::SegmentSlot];
                r[RC::Segment0X + 2 * slot] = x;
                r[RC::Segment0Y + 2 * slot] = y;
                slot ^= 1;
            }
        }
        break;
    }
    case Arcs:
        cachedItems(coder, f.offset, n, 6, RC::ArcX);
        break;
    // Uses ShapePoint caches 17 to 20, apart from the first eight, which FillRectangles fills with
    // differences.
    case Rectangles:
        cachedItems(coder, f.offset, n, 4, RC::ShapePoint1 + 16);
        break;
    case PolygonPoints: {
        coder.touch(f.offset, 4ull * n);
        // Byte 13 holds the coordinate mode, so its field must come before the points. Relative
        // points go straight through the caches; absolute ones are first sought among the last 8.
        const bool previousMode = coder.peek(13, 1) == 1;
        auto &r = m_caches.remembered;
        for (uint32_t k = 0; k < n; ++k) {
            const uint32_t at = f.offset + 4 * k;
            // The first nine points have their own caches and all later ones share the tenth.
            const uint16_t p = uint16_t(std::min<uint32_t>(k, 9));
            if (previousMode) {
                coder.fieldCached(at, 2, 16, valueCache(RC::PolygonRelativeX0 + p));
                coder.fieldCached(at + 2, 2, 16, valueCache(RC::PolygonRelativeY0 + p));
                continue;
            }
            uint32_t x = coder.load(at, 2), y = coder.load(at + 2, 2);
            uint32_t hit = 0, slot = 0;
            for (; !coder.decoding() && slot < 8; ++slot) {
                if (r[RC::PolygonPoint0 + 2 * slot] == x
                    && r[RC::PolygonPoint0 + 2 * slot + 1] == y) {
                    hit = 1;
                    break;
                }
            }
            // A found point costs 1 + 3 bits; an outline that closes at its starting point is a
            // typical case. slot is 8 when nothing was found, which would not fit 3 bits, but it
            // is sent only after a hit.
            coder.direct(hit, 1);
            if (hit) {
                coder.direct(slot, 3);
                x = r[RC::PolygonPoint0 + 2 * slot];
                y = r[RC::PolygonPoint0 + 2 * slot + 1];
            } else {
                coder.cached(x, 16, valueCache(RC::PolygonAbsoluteX0 + p));
                coder.cached(y, 16, valueCache(RC::PolygonAbsoluteY0 + p));
                // Points are entered on a miss only, so a hit does not fill the ring with
                // duplicates. The ninth new point replaces the oldest.
                if (coder.live()) {
                    uint32_t &next = r[RC::PolygonNextSlot];
                    r[RC::PolygonPoint0 + 2 * next] = x;
                    r[RC::PolygonPoint0 + 2 * next + 1] = y;
                    next = (next + 1) & 7;
                }
            }
            coder.store(at, 2, x);
            coder.store(at + 2, 2, y);
        }
        break;
    }
    // No count is sent: a bit after each rectangle says whether another follows, so at least one
    // is coded. The first is coded against zero and later ones against the rectangle before, with
    // separate caches for both cases. The decoder's count is 0, but it is replaced by the coded
    // bit.
    case FillRectangles: {
        const uint32_t count = coder.decoding() ? 0 : (coder.length() - f.offset) / 8;
        uint32_t previous[4] = {};
        for (uint32_t k = 0;; ++k) {
            for (uint32_t j = 0; j < 4; ++j)
                codeDelta(coder, f.offset + 8 * k + 2 * j, 2, 16, previous[j],
                    &valueCache(RC::ShapePoint1 + 2 * j + (k ? 1 : 0)), 0);
            uint32_t more = k + 1 < count;
            coder.direct(more, 1);
            if (!more)
                break;
        }
        break;
    }
    case PutImage:
        putImage(coder);
        break;
    case PolyTextItems:
        polyTextItems(coder, f.offset);
        break;
    case FreeColorsPixels:
        coder.touch(f.offset, 4ull * n);
        for (uint32_t i = 0; i < n; ++i)
            coder.fieldValue(f.offset + 4 * i, 4, 32, 8);
        break;
    // Clients often ask for consecutive pixels, so each is expected to be one above the last and
    // costs 1 bit if it is. The first is expected to equal the first of the previous request:
    // asking again for 10, 11, 12 takes three bits.
    case QueryColorsPixels: {
        coder.touch(f.offset, 4ull * n);
        uint32_t expected = remembered(RC::LastQueriedPixel);
        for (uint32_t k = 0; k < n; ++k) {
            uint32_t v = coder.load(f.offset + 4 * k, 4);
            uint32_t same = v == expected;
            coder.direct(same, 1);
            if (same)
                v = expected;
            else
                coder.value(v, 32, 9);
            coder.store(f.offset + 4 * k, 4, v);
            // Remembers the first pixel and not the last, for the sake of a repeated query.
            if (k == 0 && coder.live())
                remembered(RC::LastQueriedPixel) = v;
            expected = v + 1;
        }
        break;
    }
    case QueryExtensionName:
        coder.name(f.offset, n);
        coder.touch(f.offset, MessageCoder::roundUp4(n));
        break;
    // Derives the number of items from the request's length: 28 bytes with items of 8 from offset
    // 12 give 2. A remainder is dropped by the division, the walk then measures less than the
    // length, and the row is not used. The count also tells the decoder how long the request is.
    case LengthCount: {
        uint32_t count = 0;
        if (!coder.decoding()) {
            if (coder.length() < f.offset)
                coder.fail(DecodeStatus::BadLength, "request shorter than its header");
            count = (coder.length() - f.offset) / f.size;
        }
        // Must be the same on both ends, so it depends on the level and not on the size of the
        // count.
        const unsigned bits = (f.flags & Widens) && extended() ? 16 : f.bits;
        if (f.cache != NoCache)
            coder.cached(count, bits, valueCache(f.cache));
        else
            coder.value(count, bits, f.block);
        m_count = count;
        break;
    }
    // The body runs to the end of the request, so its length is known to the encoder alone and is
    // read from the stream when decoding.
    case Payload:
        codePayload(coder, f.offset, coder.decoding() ? 0 : coder.length() - f.offset, false);
        break;
    // The level-4 link has a coder for trapezoids with a memory of its own; elsewhere they travel
    // as a plain body.
    case Trapezoids:
        if (coder.modelled())
            m_trapezoids.code(coder, f.offset, coder.decoding() ? 0 : coder.length() - f.offset);
        else
            codePayload(coder, f.offset, coder.decoding() ? 0 : coder.length() - f.offset, false);
        break;
    // Four 16-bit components, 8 bytes, compared as a whole with the block last kept in the same
    // slot.
    case ColourBlock:
        block(coder, f, 4, 2, 16, 8);
        break;
    // Nine 32-bit values, 36 bytes, sent in full when the matrix is a new one.
    case TransformBlock:
        block(coder, f, 9, 4, 32, 0);
        break;
    // Codes the whole request itself, beginning with its length: nothing else tells how many bytes
    // of values follow the padded name.
    case FilterValues: {
        const uint32_t total = 4 * coder.fieldValue(2, 2, 16, 8);
        if (total < 12)
            coder.fail(DecodeStatus::BadLength, "SetPictureFilter shorter than its header");
        coder.touch(0, total);
        coder.fieldCached(4, 4, 29, valueCache(RC::Picture));
        m_count = coder.fieldValue(8, 2, 16, 6);
        codeText(coder, 12, textCoder(RC::FilterName), false);
        // Formed in 64 bits and compared before the subtraction, which would wrap for a name that
        // runs past the request's end. With a 7-byte name the values start at 12 + 8 = 20.
        const uint64_t values = 12ull + MessageCoder::roundUp4(m_count);
        if (values > total)
            coder.fail(DecodeStatus::BadLength, "filter name beyond the request");
        const uint32_t count = total - uint32_t(values);
        if (count == 0)
            break;
        if (coder.encoding()) {
            coder.encoder().encodeRawMem(coder.data() + values, count);
        } else if (coder.decoding()) {
            // Taken before the request grows, so that a length beyond the frame fails without
            // claiming memory for it.
            const uint8_t *raw = coder.decoder().decodeRawMem(count);
            if (!raw) {
                coder.check();
                coder.fail(DecodeStatus::PastEnd, "filter values beyond the frame");
            }
            std::memcpy(coder.rebuildBytes(uint32_t(values), count), raw, count);
        }
        break;
    }
    // Each element is 8 bytes, a cursor and its delay. Cursors share the cache of the other cursor
    // fields, while delays are sent in full.
    case AnimCursorElements:
        coder.touch(f.offset, 8ull * n);
        for (uint32_t i = 0; i < n; ++i) {
            coder.fieldCached(f.offset + 8 * i, 4, 29, valueCache(RC::Cursor));
            coder.fieldDirect(f.offset + 8 * i + 4, 4, 32);
        }
        break;
    // Reached when a row names a layout that has no case here, so a new layout fails at its first
    // use and not with a shifted stream.
    default:
        coder.fail(DecodeStatus::Malformed, "unknown layout");
    }
}
