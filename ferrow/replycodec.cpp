/*
 * Codes X server messages for the link and rebuilds them at the other end, the same methods
 * serving both directions through MessageCoder. encode and decode handle the leading byte, then
 * codeMessage codes the sequence number, matches it with the oldest queued request and picks a
 * layout: a table row, an error, an image or a generic form. Rows call back into special for parts
 * that a table cannot describe. Coding moves the shared ReplyCaches, so both ends must take
 * messages in the same order, with the setup reply first, since image replies rely on the formats
 * it records.
 */
#include "replycodec.h"

#include "codecsettings.h"
#include "decodebuffer.h"
#include "encodebuffer.h"
#include "knownnames.h"
#include "messagecoder_p.h"
#include "replycaches.h"
#include "replytables_p.h"
#include "requestcodec.h"
#include "sequencenumqueue.h"
#include "startdictionary_p.h"
#include "stringslot.h"
#include "textcoder.h"

#include <algorithm>
#include <cstring>
#include <string>

using namespace RequestTables;
using namespace ReplyTables;
using YC = ReplyCaches;

namespace
{

uint32_t read16(const uint8_t *p, bool bigEndian)
{
    return bigEndian ? (p[0] << 8 | p[1]) : (p[1] << 8 | p[0]);
}

uint32_t read32(const uint8_t *p, bool bigEndian)
{
    return bigEndian ? (uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3])
                     : (uint32_t(p[3]) << 24 | p[2] << 16 | p[1] << 8 | p[0]);
}

constexpr uint8_t GenericEventCode = 35;
constexpr uint8_t GetImageOpcode = 73;

} // namespace

ReplyCodec::ReplyCodec(
    ReplyCaches &caches, SequenceNumQueue &queue, CodecSettings &settings, bool clientEnd)
    : m_caches(caches)
    , m_queue(queue)
    , m_settings(settings)
    , m_clientEnd(clientEnd)
{
}

ValueCache &ReplyCodec::valueCache(uint16_t id)
{
    return m_caches.values[id];
}

ByteCache &ReplyCodec::byteCache(uint16_t id)
{
    return m_caches.bytes[id];
}

TextCoder &ReplyCodec::textCoder(uint16_t)
{
    return *m_caches.text;
}

uint32_t &ReplyCodec::remembered(uint16_t id)
{
    return m_caches.remembered[id];
}

bool ReplyCodec::extended() const
{
    return m_settings.extended();
}

uint32_t ReplyCodec::maxExpansion() const
{
    return m_settings.modelled() ? 12 : 3;
}

// Returns 0 while the reply is incomplete. Eight bytes are needed first because the count of
// 4-byte units lies at offset 6: a count of 10 means 48 bytes.
uint32_t ReplyCodec::setupLength(const uint8_t *data, uint32_t available) const
{
    if (available < 8)
        return 0;
    const uint32_t length = 8 + 4 * read16(data + 6, m_settings.bigEndian);
    return available >= length ? length : 0;
}

// Returns the size of the message at data, or 0 until all of it is available. The base size is 32
// bytes; replies and Generic Events add 4 for each unit counted at offset 4. The sum is 64 bits
// wide, as a count near 2^32 times 4 would otherwise wrap and pass the limit as a small message.
uint32_t ReplyCodec::messageLength(const uint8_t *data, uint32_t available) const
{
    if (available < 32)
        return 0;
    uint64_t length = 32;
    if (data[0] == 1) {
        length += 4ull * read32(data + 4, m_settings.bigEndian);
    } else if ((data[0] & 0x7f) == GenericEventCode) {
        const uint32_t units = read32(data + 4, m_settings.bigEndian);
        // codeGenericEvent carries only the first 32 bytes for such a peer, so a longer event is
        // refused here rather than cut short.
        if (units && !extended())
            throw CodecFailure { DecodeStatus::BadLength,
                "a Generic Event cannot be carried to a level-2 peer" };
        length += 4ull * units;
    }
    // Tested before availability, so an impossible length fails at once instead of leaving the
    // caller waiting for bytes.
    if (length > MaxReply)
        throw CodecFailure { DecodeStatus::BadLength,
            "a message of " + std::to_string(length)
                + " bytes from the X server is beyond the limits" };
    return available >= length ? uint32_t(length) : 0;
}

// Keeps the image layout that codeImageReply needs. The guard covers the furthest byte read,
// offset 33, and a reply whose first byte is not 1 (no success) leaves the settings alone.
void ReplyCodec::recordSetup(const uint8_t *reply, uint32_t length)
{
    if (length < 34 || reply[0] != 1)
        return;
    m_settings.image.imageByteOrder = reply[30];
    m_settings.image.bitmapBitOrder = reply[31];
    m_settings.image.scanlinePad = reply[33];
}

// On a modelled link the length goes first, as likeStart needs it to compare the message with the
// dictionary's. Otherwise it is not sent apart: the decoder finds it in the field at offset 6,
// which is why the first 8 bytes are coded ahead of the loop over the rest.
void ReplyCodec::encodeSetup(EncodeBuffer &out, const uint8_t *reply, uint32_t length)
{
    recordSetup(reply, length);
    MessageCoder coder(MessageCoder::Mode::Encode, m_settings.bigEndian, &out, nullptr);
    coder.setMessage(reply, length);
    if (out.model()) {
        out.encodeValue(length, 32);
        if (!likeStart(coder, 0, length, StartDictionary::setupReply()))
            coder.bytes(0, length);
        return;
    }
    coder.fieldValue(0, 1, 8, 0);
    coder.fieldValue(1, 1, 8, 0);
    for (uint32_t offset = 2; offset < 8; offset += 2)
        coder.fieldValue(offset, 2, 16, 0);
    for (uint32_t i = 8; i < length; ++i)
        coder.fieldValue(i, 1, 8, 0);
}

void ReplyCodec::decodeSetup(DecodeBuffer &in, uint32_t, std::vector<uint8_t> &out)
{
    MessageCoder coder(MessageCoder::Mode::Decode, m_settings.bigEndian, nullptr, &in);
    coder.startRebuild(8 + 4 * 65535);
    if (in.model()) {
        uint32_t length = 0;
        coder.value(length, 32, 0);
        // The length arrived as a free 32-bit number, so it is held to what the reply's own 16-bit
        // count can express: 8 bytes plus whole units.
        if (length < 8 || length > 8 + 4 * 65535 || (length - 8) % 4)
            coder.fail(DecodeStatus::BadLength, "setup reply of impossible length");
        if (!likeStart(coder, 0, length, StartDictionary::setupReply()))
            coder.bytes(0, length);
        if (8 + 4 * coder.peek(6, 2) != length)
            coder.fail(DecodeStatus::Malformed, "the setup reply does not match its own length");
        recordSetup(coder.rebuilt().data(), length);
        out.insert(out.end(), coder.rebuilt().begin(), coder.rebuilt().end());
        return;
    }
    coder.fieldValue(0, 1, 8, 0);
    coder.fieldValue(1, 1, 8, 0);
    for (uint32_t offset = 2; offset < 8; offset += 2)
        coder.fieldValue(offset, 2, 16, 0);
    const uint32_t length = 8 + 4 * coder.peek(6, 2);
    coder.expect(length - 8);
    for (uint32_t i = 8; i < length; ++i)
        coder.fieldValue(i, 1, 8, 0);
    recordSetup(coder.rebuilt().data(), length);
    out.insert(out.end(), coder.rebuilt().begin(), coder.rebuilt().end());
}

// The level-4 link: a message's bytes from `from` on as a message of the start dictionary's but
// for a few 32-bit words (the X server the dictionary comes from, or one set up alike: the
// client's resource ids, the screen's size), so that a short link's start-up replies cost a
// few bytes and need no side stream; false when they go as bytes instead. Words are compared
// and changed as the bytes lie.
bool ReplyCodec::likeStart(MessageCoder &coder, uint32_t from, uint32_t length,
    const StartDictionary::Message &start)
{
    // No decision is coded on this way out, so both ends have to take it alike; they can, as each
    // knows the length before the call.
    if (!start.bytes || length != start.length || !coder.live())
        return false;
    // past these, the side stream costs less
    constexpr uint32_t kMostChanged = 64;
    const uint32_t words = (length - from) / 4;
    const uint8_t *const was = start.bytes + from;
    uint32_t changed[kMostChanged];
    uint32_t count = 0;
    if (coder.encoding()) {
        // mostly alike: blocks of words compared at once, a block that differs word by word
        constexpr uint32_t kBlock = 16;
        const uint8_t *now = coder.data() + from;
        for (uint32_t block = 0; block < words && count <= kMostChanged; block += kBlock) {
            const uint32_t end = std::min(words, block + kBlock);
            if (std::memcmp(now + 4 * block, was + 4 * block, 4 * (end - block)) == 0)
                continue;
            for (uint32_t w = block; w < end && count <= kMostChanged; ++w) {
                if (std::memcmp(now + 4 * w, was + 4 * w, 4) == 0)
                    continue;
                // count may reach 65, one more than the array holds: that value means too many and
                // ends both loops, while the index itself is dropped.
                if (count < kMostChanged)
                    changed[count] = w;
                ++count;
            }
        }
    }
    uint32_t alike = count <= kMostChanged;
    coder.direct(alike, 1);
    if (!alike)
        return false;
    // Seven bits, as 64 itself must fit; they also admit 65 to 127, which the next check refuses
    // when decoding.
    coder.value(count, 7, 0);
    if (count > kMostChanged)
        coder.fail(DecodeStatus::Malformed, "a message with too many words changed");
    uint8_t *rebuilt = nullptr;
    if (coder.decoding())
        rebuilt = coder.rebuildFrom(from, was, length - from);
    // Each position goes as the gap after the previous changed word. Words 3 and 7 give steps 3
    // and 3: next is 0 and then 4, and 4 + 3 is 7 again.
    uint32_t next = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t step = coder.encoding() ? changed[i] - next : 0;
        coder.value(step, 16, 0);
        const uint32_t w = next + step;
        if (w >= words)
            coder.fail(DecodeStatus::Malformed, "a changed word beyond the message's end");
        uint32_t word = 0;
        std::memcpy(&word, was + 4 * w, 4);
        uint32_t change = 0;
        // The change is a difference modulo 2^32, so a smaller word works as well: from 5 to 3 it
        // is 0xfffffffe, and 5 + 0xfffffffe wraps back to 3.
        if (coder.encoding()) {
            std::memcpy(&change, coder.data() + from + 4 * w, 4);
            change -= word;
        }
        coder.value(change, 32, 0);
        if (rebuilt) {
            word += change;
            std::memcpy(rebuilt + 4 * w, &word, 4);
        }
        next = w + 1;
    }
    return true;
}

// Expects one whole message, as sized by messageLength. The first byte is coded in the cache
// chosen by the message before it; only then may previous change, since decode looks the cache up
// with the old value too.
void ReplyCodec::encode(EncodeBuffer &out, const uint8_t *message, uint32_t length)
{
    MessageCoder coder(MessageCoder::Mode::Encode, m_settings.bigEndian, &out, nullptr);
    coder.setMessage(message, length);
    if (message[0] == 2)
        coder.keepRebuilt(); // a KeyPress is remembered as the client end rebuilds it
    uint32_t &previous = m_caches.remembered[YC::PreviousFirstByte];
    uint32_t first = message[0];
    coder.cachedByte(first, m_caches.firstBytes[previous], 0);
    previous = first;
    codeMessage(coder, uint8_t(first));
}

// Appends one message to out and returns true, or returns false, with previous and out as they
// were, when there is no leading byte to decode. A failure thrown from codeMessage also leaves out
// untouched, though the caches may have moved by then.
bool ReplyCodec::decode(DecodeBuffer &in, std::vector<uint8_t> &out)
{
    uint32_t &previous = m_caches.remembered[YC::PreviousFirstByte];
    uint8_t first = 0;
    if (!MessageCoder::decodeLeadingByte(in, m_caches.firstBytes[previous], first))
        return false;
    previous = first;
    MessageCoder coder(MessageCoder::Mode::Decode, m_settings.bigEndian, nullptr, &in);
    coder.borrow(m_rebuilt);
    coder.startRebuild(MaxReply);
    // The first byte has already left the stream, so it is put in place by hand; inputEvent reads
    // it back from offset 0.
    coder.store(0, 1, first);
    codeMessage(coder, first);
    out.insert(out.end(), coder.rebuilt().begin(), coder.rebuilt().end());
    return true;
}

// Codes what follows the first byte. The sequence number comes first because it decides whether
// the oldest queued request is the one answered, and hence the opcode and the layout, which a
// decoder must know before it can read on.
void ReplyCodec::codeMessage(MessageCoder &coder, uint8_t first)
{
    coder.kind(first);
    uint32_t &last = m_caches.remembered[YC::LastSequence];
    codeDelta(
        coder, 2, 2, 16, last, &valueCache(first == 1 ? YC::ReplySequence : YC::EventSequence), 0);
    const uint16_t sequence = uint16_t(last);

    // m_data keeps an older request's values when nothing is popped, so code that can run without
    // a match has to test m_popped first.
    m_popped = false;
    uint8_t opcode = 0;
    // Only the head of the queue is compared. An error takes its request's entry just as a reply
    // does, so the next reply finds its own at the head.
    const SequenceNumQueue::Entry *oldest = m_queue.peek();
    if (oldest && oldest->sequence == sequence) {
        SequenceNumQueue::Entry entry;
        m_queue.pop(entry);
        m_popped = true;
        opcode = entry.opcode;
        m_data[0] = entry.data1;
        m_data[1] = entry.data2;
        m_data[2] = entry.data3;
    }

    if (m_popped && first == 1)
        coder.kind(0x100 | opcode);
    if (first == 0) {
        codeError(coder);
    } else if (first == 1) {
        const Row *row = m_popped ? reply(opcode) : nullptr;
        if (row)
            codeRow(coder, *row, true);
        else if (m_popped && opcode == GetImageOpcode && coder.modelled())
            codeImageReply(coder);
        else
            codeGenericReply(coder);
    } else if (const Row *row = first < 33 ? event(first) : nullptr) {
        codeRow(coder, *row, false);
    } else {
        // Codes from 33 up land here, among them events from SendEvent, whose top bit is set: a
        // sent KeyPress is 0x82 and is not coded as a KeyPress.
        codeGenericEvent(coder, first);
    }
}

// Codes a message by its table row. Encoding walks the row twice, first with a measuring coder;
// code reached from walk must therefore change remembered state only when encoding or when the
// coder is live, or the second pass would compare the message with itself.
void ReplyCodec::codeRow(MessageCoder &coder, const Row &row, bool isReply)
{
    if (coder.encoding()) {
        // The X server's message must be exactly what the row rebuilds; check before coding.
        MessageCoder measure(MessageCoder::Mode::Measure, m_settings.bigEndian, nullptr, nullptr);
        measure.setMessage(coder.data(), coder.length());
        uint32_t size = 0;
        // A failed walk leaves size at 0, which no message has, so it ends in the same failure as
        // a wrong size, with the row's name in the text.
        try {
            size = walk(measure, row);
        } catch (const CodecFailure &) {
        }
        if (size != coder.length())
            coder.fail(DecodeStatus::Malformed,
                std::string(row.name) + (isReply ? " reply" : " event") + " of "
                    + std::to_string(coder.length()) + " bytes does not match its layout");
    }
    const uint32_t size = walk(coder, row);
    if (coder.decoding()) {
        // The rebuilt message is brought to its full size, and a reply's length field is set from
        // it: 52 bytes give (52 - 32) / 4 = 5.
        coder.touch(0, size);
        if (isReply)
            coder.store(4, 4, (size - 32) / 4);
    }
}

// The layout follows the error code. For 1, 8, 11 and 15 the word at offset 4 is not carried, as
// these core errors leave it unused. Codes above 17 belong to extensions, so their minor opcode
// and the bytes from 11 on go too.
void ReplyCodec::codeError(MessageCoder &coder)
{
    const uint32_t code = coder.fieldByte(1, byteCache(YC::ErrorCode), 0);
    if (code != 1 && code != 8 && code != 11 && code != 15)
        coder.fieldValue(4, 4, 32, 16);
    if (code > 17)
        coder.fieldCached(8, 2, 16, valueCache(YC::ErrorMinor));
    coder.fieldByte(10, byteCache(YC::ErrorMajor), 0);
    if (code > 17)
        coder.bytes(11, 21);
    coder.touch(0, 32);
}

// The form for replies with no layout of their own. The size comes from the length field, so that
// has to be coded before anything from offset 8 on.
void ReplyCodec::codeGenericReply(MessageCoder &coder)
{
    coder.fieldValue(1, 1, 8, 0);
    const uint32_t units = coder.fieldValue(4, 4, 32, 0);
    const uint64_t size = 32 + 4ull * units;
    coder.expect((size - 8) * 8);
    coder.touch(0, size);
    // The limit is tested before size is narrowed to 32 bits. When likeStart returns false it has
    // coded no bytes of the message, so wordBytes still starts at 8.
    if (!coder.modelled() || size > MaxReply
        || !likeStart(coder, 8, uint32_t(size), StartDictionary::reply(size)))
        coder.wordBytes(8, uint32_t(size - 8));
}

// The level-4 link: a GetImage reply's pixels through the lossless image coder, laid out by
// the request's format and size (queued with it) and the reply's depth and length.
void ReplyCodec::codeImageReply(MessageCoder &coder)
{
    const uint32_t depth = coder.fieldValue(1, 1, 8, 0);
    const uint32_t units = coder.fieldValue(4, 4, 32, 0);
    coder.fieldValue(8, 4, 32, 0);
    const uint64_t size = 32 + 4ull * units;
    if (size > MaxReply)
        coder.fail(DecodeStatus::BadLength, "GetImage reply beyond the limits");
    coder.touch(0, size);
    // The unused bytes: zero from every X server met so far, so one decision says so.
    uint32_t unused = 0;
    if (coder.encoding()) {
        const uint8_t *bytes = coder.data() + 12;
        unused = std::any_of(bytes, bytes + 20, [](uint8_t b) { return b != 0; });
    }
    coder.direct(unused, 1);
    if (unused)
        coder.bytes(12, 20);
    else if (coder.decoding())
        std::memset(coder.rebuildBytes(12, 20), 0, 20);
    const uint32_t length = uint32_t(size - 32);
    // m_data[1] packs two 16-bit dimensions: 0x028001e0 splits into 640 and 480. The two flags
    // have opposite senses, the first true for a byte order other than 0, the second for a bit
    // order of 0.
    const ImageGeometry geometry = ImageGeometry::of(m_data[0], depth, m_data[1] >> 16,
        m_data[1] & 0xffff, 0, length, m_settings.image.scanlinePad,
        m_settings.image.imageByteOrder != 0, m_settings.image.bitmapBitOrder == 0);
    if (geometry.kind == ImageGeometry::Kind::None) {
        coder.sideBytes(32, length);
        return;
    }
    if (coder.encoding()) {
        m_caches.images().encode(coder.encoder(), geometry, coder.data() + 32, length);
    } else if (!m_caches.images().decode(
                   coder.decoder(), geometry, coder.rebuildBytes(32, length), length)) {
        coder.check();
    }
}

void ReplyCodec::codeGenericEvent(MessageCoder &coder, uint8_t code)
{
    coder.fieldValue(1, 1, 8, 0);
    coder.bytes(4, 28);
    coder.touch(0, 32);
    if ((code & 0x7f) != GenericEventCode || !extended())
        return;
    // Generic Events carry 4 x length bytes after the first 32.
    const uint64_t size = 32 + 4ull * coder.peek(4, 4);
    // expect stands before touch so that the length, which came from the stream when decoding, is
    // tested before the rebuilt message grows to it.
    coder.expect((size - 32) * 8);
    coder.touch(0, size);
    coder.bytes(32, uint32_t(size - 32));
}

// Codes the part of a row that f.extra names. Cases that use m_data without testing m_popped
// belong to reply rows, which codeMessage takes only after popping the request.
void ReplyCodec::special(MessageCoder &coder, const Field &f)
{
    switch (f.extra) {
    case GenericReply:
        codeGenericReply(coder);
        break;
    case PointerPosition:
        pointerPosition(coder, f.offset);
        break;
    case PropertyValue:
        propertyValue(coder);
        break;
    case QueryFontReply:
        queryFont(coder);
        break;
    case ListFontsReply:
        nameList(coder, true);
        break;
    case ListExtensionsReply:
        nameList(coder, false);
        break;
    case AllocColorReply:
        // A colour part granted as asked costs one decision; otherwise the difference modulo 65536
        // follows. Asked 0xffff and given 0xfff0, it is 0xfff1, and 0xffff + 0xfff1 cut to 16 bits
        // is 0xfff0 again.
        for (uint32_t i = 0; i < 3; ++i) {
            const uint32_t requested = m_data[i] & 0xffff;
            uint32_t v = coder.load(8 + 2 * i, 2);
            uint32_t same = v == requested;
            coder.direct(same, 1);
            if (same) {
                v = requested;
            } else {
                uint32_t difference = (v - requested) & 0xffff;
                coder.value(difference, 16, 6);
                v = (requested + difference) & 0xffff;
            }
            coder.store(8 + 2 * i, 2, v);
        }
        coder.fieldValue(16, 4, 32, 9);
        break;
    case NamedColorReply:
        if (f.cache)
            coder.fieldValue(8, 4, 32, 9);
        // The exact colour's three parts are followed, 6 bytes on, by those the screen can show; a
        // screen part is coded as its distance from the exact part coded just before it.
        for (uint32_t i = 0; i < 3; ++i) {
            const uint32_t exact = coder.fieldValue(f.offset + 2 * i, 2, 16, 9);
            const uint32_t at = f.offset + 6 + 2 * i;
            uint32_t difference = (coder.load(at, 2) - exact) & 0xffff;
            coder.value(difference, 16, 5);
            coder.store(at, 2, (exact + difference) & 0xffff);
        }
        break;
    case QueryColorsReply:
        queryColors(coder);
        break;
    case QueryExtensionReply:
        queryExtension(coder);
        break;
    case KeyboardMappingReply:
        keyboardMapping(coder);
        break;
    case ModifierMappingReply: {
        const uint32_t count = 8 * coder.fieldValue(1, 1, 8, 0);
        coder.touch(32, count);
        StringSlot &slot = m_caches.blocks[YC::ModifierMapping];
        if (rememberedBytes(coder, slot, 32, count))
            break;
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t keycode = coder.load(32 + i, 1);
            if (!coder.bit(keycode == 0))
                coder.value(keycode, 8, 0);
            else
                keycode = 0;
            coder.store(32 + i, 1, keycode);
        }
        // Encoding has already stored the block inside rememberedBytes; the decoder has it only
        // now.
        if (coder.decoding())
            slot.store(coder.view(32), count);
        break;
    }
    case InputEvent:
        inputEvent(coder);
        break;
    case KeymapEvent: {
        StringSlot &slot = m_caches.blocks[YC::Keymap];
        coder.touch(1, 31);
        if (rememberedBytes(coder, slot, 1, 31))
            break;
        for (uint32_t i = 1; i < 32; ++i)
            coder.fieldValue(i, 1, 8, 0);
        if (coder.decoding())
            slot.store(coder.view(1), 31);
        break;
    }
    default:
        coder.fail(DecodeStatus::Malformed, "unknown layout");
    }
}

// Codes whether a block equals the one kept in slot. After true nothing is left to code; after
// false the caller codes the bytes and, when decoding, stores them in slot, or the next comparison
// would refer to different blocks. Measuring does not look at the slot and gets false, so the
// caller walks the full layout.
bool ReplyCodec::rememberedBytes(
    MessageCoder &coder, StringSlot &slot, uint32_t offset, uint32_t length)
{
    uint32_t same = 0;
    if (coder.encoding())
        same = slot.compareAndStore(coder.data() + offset, length, true);
    coder.direct(same, 1);
    if (same && coder.decoding()) {
        // The caller took length from this message, so a slot of another size cannot be the block
        // meant, and copying from a shorter one would run past its end.
        if (slot.length() != length)
            coder.fail(DecodeStatus::Malformed, "remembered bytes of another length");
        std::memcpy(coder.rebuildBytes(offset, length), slot.data(), length);
    }
    return same;
}

// Codes the root position against the last one, then the event position against the root's, since
// their distance stays the same while the pointer moves within a window: 500 and 480 followed by
// 510 and 490 both give -20.
void ReplyCodec::pointerPosition(MessageCoder &coder, uint32_t offset)
{
    uint32_t &lastX = remembered(YC::LastRootX);
    uint32_t &lastY = remembered(YC::LastRootY);
    // Copies, because measuring comes through here too; the remembered position moves at the end,
    // on a live pass.
    uint32_t rootX = lastX, rootY = lastY;
    const uint32_t x = codeDelta(coder, offset, 2, 16, rootX, &valueCache(YC::RootXDiff), 0);
    const uint32_t y = codeDelta(coder, offset + 2, 2, 16, rootY, &valueCache(YC::RootYDiff), 0);
    uint32_t baseX = x, baseY = y;
    codeDelta(coder, offset + 4, 2, 16, baseX, &valueCache(YC::EventXDiff), 0);
    codeDelta(coder, offset + 6, 2, 16, baseY, &valueCache(YC::EventYDiff), 0);
    if (coder.live()) {
        lastX = x;
        lastY = y;
    }
}

// Codes 2 to 8 are KeyPress, KeyRelease, ButtonPress, ButtonRelease, MotionNotify, EnterNotify and
// LeaveNotify; they decide what offsets 1, 30 and 31 hold. The time is coded for all of them,
// while a KeyRelease may take bytes 8 to 30 from the last KeyPress.
void ReplyCodec::inputEvent(MessageCoder &coder)
{
    const uint32_t code = coder.decoding() ? coder.peek(0, 1) : coder.load(0, 1);
    uint32_t &lastDetail = remembered(YC::LastKeyPressDetail);
    switch (code) {
    case 2:
        coder.fieldValue(1, 1, 8, 0);
        break;
    case 3: {
        uint32_t detail = coder.load(1, 1);
        if (coder.bit(detail == lastDetail))
            detail = lastDetail;
        else
            coder.value(detail, 8, 0);
        coder.store(1, 1, detail);
        break;
    }
    case 4:
    case 5:
        coder.fieldByte(1, byteCache(YC::ButtonDetail), 0);
        break;
    case 6:
        coder.fieldDirect(1, 1, 1);
        break;
    default:
        coder.fieldValue(1, 1, 3, 0);
        break;
    }
    codeDelta(coder, 4, 4, 32, remembered(YC::LastTimestamp), &valueCache(YC::EventTime), 0);
    coder.touch(0, 32);
    if (code == 3) {
        uint32_t same = coder.encoding()
            && std::memcmp(coder.data() + 8, m_caches.lastKeyPress.data(), 23) == 0;
        coder.direct(same, 1);
        if (same) {
            if (coder.decoding())
                std::memcpy(coder.rebuildBytes(8, 23), m_caches.lastKeyPress.data(), 23);
            return;
        }
    }
    // 29 bits suffice, as the protocol keeps the top three bits of a resource id zero.
    coder.fieldCached(8, 4, 29, valueCache(YC::EventRoot));
    coder.fieldCached(12, 4, 29, valueCache(YC::EventEvent));
    coder.fieldCached(16, 4, 29, valueCache(YC::EventChild));
    pointerPosition(coder, 20);
    coder.fieldCached(28, 2, 16, valueCache(YC::State));
    const bool crossing = code == 7 || code == 8;
    coder.fieldDirect(30, 1, crossing ? 2 : 1);
    if (crossing)
        coder.fieldDirect(31, 1, 2);
    // Taken from the rebuilt bytes, since the fields above do not carry every bit, such as the
    // upper ones of byte 30; a copy of the server's own message could differ from the one the
    // client end keeps.
    if (code == 2 && coder.live()) {
        lastDetail = coder.peek(1, 1);
        std::memcpy(m_caches.lastKeyPress.data(), coder.rebuiltView(8), 23);
    }
}

void ReplyCodec::propertyValue(MessageCoder &coder)
{
    // The row must have coded the format at 1 and the length at 16 before this, as they give the
    // size: 10 units of format 32 are 40 bytes.
    const uint32_t format = coder.peek(1, 1);
    const uint64_t bytes = uint64_t(coder.peek(16, 4)) * (format == 16 ? 2 : format == 32 ? 4 : 1);
    // 23 is the predefined atom RESOURCE_MANAGER, compared here with what was queued with the
    // request.
    if (format == 8 && m_popped && m_data[0] == 23) {
        StringSlot &slot = m_caches.blocks[YC::ResourceManager];
        // Decoding must not grow to a size that is only claimed: a hit is tested against the
        // slot's length, a miss through expect.
        if (!coder.decoding())
            coder.touch(32, bytes);
        if (rememberedBytes(coder, slot, 32, uint32_t(bytes))) {
            coder.touch(32, MessageCoder::roundUp4(uint32_t(bytes)));
            return;
        }
        coder.expect(bytes);
        codePropertyText(coder, uint32_t(bytes));
        if (coder.decoding())
            slot.store(coder.view(32), uint32_t(bytes));
    } else if (format == 8) {
        coder.expect(bytes);
        codePropertyText(coder, uint32_t(bytes));
    } else {
        coder.expect(bytes);
        coder.touch(32, bytes);
        coder.bytes(32, uint32_t(bytes));
    }
    coder.touch(32, MessageCoder::roundUp4(uint32_t(bytes)));
}

// Moves the coder to the context of a newline alone (key 10): the coder it copies codes one
// newline from key 0 into a scratch buffer, and the one context that moved is put back.
void ReplyCodec::restartLine(TextCoder &text)
{
    // The newline coded below moves this context, and restoring it keeps that artificial newline
    // out of the statistics. The decoding end encodes here as well, because only the coder's
    // resulting state is wanted and the scratch output is dropped.
    ByteCache &context = (*m_caches.textContexts)[0];
    const ByteCache saved = context;
    TextCoder fresh(*m_caches.textContexts);
    m_lineScratch.reset();
    fresh.encode(10, m_lineScratch);
    context = saved;
    text = fresh;
}

// Property text restarts its context after each line, as resource databases are line based.
void ReplyCodec::codePropertyText(MessageCoder &coder, uint32_t bytes)
{
    coder.touch(32, bytes);
    TextCoder &text = *m_caches.text;
    // A reset coder makes the first line independent of whatever text was coded last.
    if (coder.live())
        text.reset();
    for (uint32_t i = 0; i < bytes; ++i) {
        uint32_t c = coder.load(32 + i, 1);
        coder.text(c, text);
        coder.store(32 + i, 1, c);
        if (c == 10 && coder.live())
            restartLine(text);
    }
}

// Codes one 12-byte CHARINFO. Its first and last 16-bit parts share one 32-bit value, so 3 at
// offset 0 and 1 at offset 10 make 0x00010003; the four in between have a cache each.
void ReplyCodec::charInfo(MessageCoder &coder, uint32_t offset)
{
    uint32_t packed = coder.load(offset, 2) | coder.load(offset + 10, 2) << 16;
    coder.cached(packed, 32, valueCache(YC::CharInfo0));
    coder.store(offset, 2, packed & 0xffff);
    coder.store(offset + 10, 2, packed >> 16);
    for (uint32_t i = 0; i < 4; ++i)
        coder.fieldCached(offset + 2 + 2 * i, 2, 16, valueCache(YC::CharInfo1 + i));
}

// The two counts are coded ahead of the rest, as they size the body from offset 60 on: 2
// properties and 95 characters give 2 * 8 + 95 * 12 = 1156 bytes. The fixed part is coded every
// time; only the body can come from the font cache.
void ReplyCodec::queryFont(MessageCoder &coder)
{
    const uint32_t properties = coder.fieldValue(46, 2, 16, 8);
    const uint32_t infos = coder.fieldValue(56, 4, 32, 10);
    charInfo(coder, 8);
    charInfo(coder, 24);
    coder.fieldValue(40, 2, 16, 9);
    coder.fieldValue(42, 2, 16, 9);
    coder.fieldValue(44, 2, 16, 9);
    coder.fieldDirect(48, 1, 1);
    coder.fieldValue(49, 1, 8, 0);
    coder.fieldValue(50, 1, 8, 0);
    coder.fieldDirect(51, 1, 1);
    coder.fieldValue(52, 2, 16, 9);
    coder.fieldValue(54, 2, 16, 9);
    const uint64_t body = 8ull * properties + 12ull * infos;
    // Decoding sizes the body only once a cache slot or the frame vouches for it.
    if (!coder.decoding())
        coder.touch(60, body);
    uint32_t index = 0;
    uint32_t hit = 0;
    if (coder.encoding())
        hit = m_caches.fonts.lookup(coder.data() + 60, uint32_t(body), index);
    coder.direct(hit, 1);
    if (hit) {
        // Four bits name up to 16 slots. The slot fetched must hold exactly the size that the
        // counts gave, or the copy would not fit the layout.
        coder.value(index, 4, 0);
        if (coder.decoding()) {
            const uint8_t *bytes = nullptr;
            uint32_t length = 0;
            if (!m_caches.fonts.fetch(index, bytes, length) || length != body)
                coder.fail(DecodeStatus::BadIndex, "QueryFont body cache slot holds no such body");
            std::memcpy(coder.rebuildBytes(60, length), bytes, length);
        }
        return;
    }
    coder.expect(properties + uint64_t(infos));
    coder.touch(60, body);
    for (uint32_t i = 0; i < properties; ++i) {
        coder.fieldValue(60 + 8 * i, 4, 32, 9);
        coder.fieldValue(64 + 8 * i, 4, 32, 9);
    }
    for (uint32_t i = 0; i < infos; ++i)
        charInfo(coder, 60 + 8 * properties + 12 * i);
    if (coder.decoding())
        m_caches.fonts.insert(coder.view(60), uint32_t(body));
}

// ListFonts and ListExtensions: a reply length, a count and length-prefixed names.
void ReplyCodec::nameList(MessageCoder &coder, bool fonts)
{
    const uint32_t units = coder.fieldValue(4, 4, 32, 8);
    const uint32_t names = fonts ? coder.fieldValue(8, 2, 16, 6) : coder.fieldValue(1, 1, 8, 0);
    coder.expect(names);
    uint32_t position = 32;
    for (uint32_t n = 0; n < names; ++n) {
        m_count = coder.fieldValue(position, 1, 8, 0);
        const uint32_t at = position + 1;
        if (fonts) {
            codeText(coder, at, *m_caches.text, false, true);
        } else {
            coder.touch(at, m_count);
            const uint8_t *name = coder.view(at);
            // The server end hides extensions before it codes the name; the client end of a
            // level-2 link hides the ones its peer lets through.
            std::vector<uint8_t> &shown = m_scratch;
            if (coder.encoding()) {
                // Overwriting four characters keeps the name's length, and with it the reply's
                // layout. It also means that hiddenExtension may pick no name shorter than four
                // characters.
                shown.assign(name, name + m_count);
                if (RequestCodec::hiddenExtension(shown.data(), m_count, extended()))
                    std::memcpy(shown.data(), "NOT-", 4);
            }
            // A server lists the names its clients ask for by name: on the level-4 link they
            // go as names, each byte one tree of decisions rather than a number's.
            if (coder.modelled() && m_count <= KnownNames::kLongest) {
                coder.nameAs(at, m_count, shown.data());
            } else {
                for (uint32_t i = 0; i < m_count; ++i) {
                    uint32_t c = coder.encoding() ? shown[i] : 0;
                    coder.value(c, 8, 0);
                    coder.store(at + i, 1, c);
                }
            }
            if (coder.decoding() && !extended()
                && RequestCodec::hiddenExtension(coder.view(at), m_count, false))
                std::memcpy(coder.rebuildBytes(at, 4), "NOT-", 4);
        }
        position = at + m_count;
    }
    const uint64_t size = 32 + 4ull * units;
    // Names of 5 and 3 bytes end at 32 + 6 + 4 = 42, which rounds up to 44, so the length field
    // must be 3.
    if (MessageCoder::roundUp4(position) != size)
        coder.fail(DecodeStatus::BadLength, "name list does not fill its reply");
    coder.touch(0, size);
}

// Works on 6 bytes a colour, red, green and blue, since the last 2 of an 8-byte entry are unused
// and not carried. On a hit not even the count is sent: the decoder derives it from the slot,
// where 18 bytes mean 3 colours.
void ReplyCodec::queryColors(MessageCoder &coder)
{
    StringSlot &slot = m_caches.blocks[YC::Colours];
    uint32_t count = coder.decoding() ? 0 : coder.peek(8, 2);
    uint32_t same = 0;
    if (coder.encoding()) {
        coder.touch(32, 8ull * count);
        m_scratch.resize(6 * count);
        for (uint32_t i = 0; i < count; ++i)
            std::memcpy(m_scratch.data() + 6 * i, coder.data() + 32 + 8 * i, 6);
        same = slot.compareAndStore(m_scratch.data(), 6 * count, true);
    }
    coder.direct(same, 1);
    if (same) {
        if (coder.decoding()) {
            if (slot.length() % 6)
                coder.fail(DecodeStatus::Malformed, "remembered colours of odd length");
            count = slot.length() / 6;
            coder.store(8, 2, count);
            coder.touch(32, 8ull * count);
            for (uint32_t i = 0; i < count; ++i)
                std::memcpy(coder.rebuildBytes(32 + 8 * i, 6), slot.data() + 6 * i, 6);
        } else {
            coder.touch(32, 8ull * count);
        }
        return;
    }
    count = coder.fieldValue(8, 2, 16, 5);
    coder.expect(3ull * count);
    coder.touch(32, 8ull * count);
    for (uint32_t i = 0; i < count; ++i)
        for (uint32_t j = 0; j < 3; ++j)
            coder.fieldValue(32 + 8 * i + 2 * j, 2, 16, 0);
    // Packed as the encoder packed them before comparing, or the two slots would differ.
    if (coder.decoding()) {
        m_scratch.resize(6 * count);
        for (uint32_t i = 0; i < count; ++i)
            std::memcpy(m_scratch.data() + 6 * i, coder.view(32 + 8 * i), 6);
        slot.store(m_scratch.data(), 6 * count);
    }
}

// An end that has to hide an extension zeroes its values before coding them when encoding, but
// after reading them when decoding, as the stream must be read just as it was written.
void ReplyCodec::queryExtension(MessageCoder &coder)
{
    // The server end's queue marks hidden names in data1, the client end's in data2.
    const bool hide = m_popped && (m_clientEnd ? m_data[1] : m_data[0]);
    uint32_t present = coder.load(8, 1);
    uint32_t major = coder.load(9, 1);
    if (hide && coder.encoding())
        present = major = 0;
    coder.direct(present, 1);
    coder.value(major, 8, 0);
    if (hide && coder.decoding())
        present = major = 0;
    coder.store(8, 1, present);
    coder.store(9, 1, major);
    coder.fieldValue(10, 1, 8, 0);
    coder.fieldValue(11, 1, 8, 0);
    // The measuring pass and replies without a matched request must not change the opcodes, which
    // later requests are coded by.
    if (!m_popped || !coder.live())
        return;
    const uint32_t which = m_clientEnd ? m_data[0] : m_data[1];
    if (which == 1)
        remembered(YC::ShapeOpcode) = major;
    else if (which == 2)
        remembered(YC::RenderOpcode) = major;
}

// Codes the keysym table as a repeat of the last one or keysym by keysym. The decoder sizes it as
// count * perKeycode, so both numbers go first: 248 keycodes with 7 keysyms each make 1736 words.
void ReplyCodec::keyboardMapping(MessageCoder &coder)
{
    StringSlot &slot = m_caches.blocks[YC::KeyboardMapping];
    uint32_t &lastPerKeycode = remembered(YC::LastKeysymsPerKeycode);
    uint32_t perKeycode = coder.decoding() ? 0 : coder.load(1, 1);
    const uint32_t dataLength = coder.decoding() ? 0 : coder.length() - 32;
    uint32_t same = 0;
    if (coder.encoding()) {
        // The comparison has a statement of its own so that the slot takes the new data even when
        // perKeycode differs, as the decoder's does at the end.
        const bool sameData = slot.compareAndStore(coder.data() + 32, dataLength, true);
        same = sameData && perKeycode == lastPerKeycode;
    }
    coder.direct(same, 1);
    if (same) {
        if (coder.decoding()) {
            coder.store(1, 1, lastPerKeycode);
            std::memcpy(coder.rebuildBytes(32, slot.length()), slot.data(), slot.length());
        }
        return;
    }
    // No keysyms per keycode means no keysyms: the count is 0 rather than a division by 0.
    uint32_t count = perKeycode ? dataLength / (4 * perKeycode) : 0;
    coder.value(count, 8, 0);
    perKeycode = coder.fieldValue(1, 1, 8, 4);
    // Were this set while measuring, the encoding pass would find its own value here and could
    // report as unchanged a number that the decoder has not seen.
    if (coder.live())
        lastPerKeycode = perKeycode;
    const uint32_t keysyms = count * perKeycode;
    coder.expect(keysyms);
    coder.touch(32, 4ull * keysyms);
    uint32_t previousLow = 0;
    for (uint32_t i = 0; i < keysyms; ++i) {
        const uint32_t at = 32 + 4 * i;
        uint32_t keysym = coder.load(at, 4);
        if (coder.bit(keysym == 0)) {
            keysym = 0;
        } else {
            // The high 24 bits and the low byte are coded apart, the low one as the difference
            // from the last non-zero keysym's: 0x61 then 0x41 gives 0xe0, and 0x61 + 0xe0 cut to 8
            // bits is 0x41.
            uint32_t high = keysym >> 8;
            coder.cached(high, 24, valueCache(YC::Keysym));
            uint32_t low = (keysym - previousLow) & 0xff;
            coder.cachedByte(low, byteCache(YC::KeysymLow), 5);
            low = (previousLow + low) & 0xff;
            previousLow = low;
            keysym = high << 8 | low;
        }
        coder.store(at, 4, keysym);
    }
    if (coder.decoding())
        slot.store(coder.view(32), 4 * keysyms);
}
