#pragma once

#include "knownnames.h"
#include "rangecoder.h"
#include "recententries.h"
#include "zeroedmemory.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

class ByteCache;
class RowCache;
class ValueCache;

// Stable numbers for the caches of a channel, the same at both ends whatever their memory
// layout: a cache's key is its index in a registered array plus the array's base. A cache
// outside every array gets 0 and shares its statistics.
class CacheKeys final
{
public:
    template <typename T> void add(const T *first, size_t count, uint32_t base)
    {
        m_ranges.push_back({ reinterpret_cast<const char *>(first),
            reinterpret_cast<const char *>(first + count), sizeof(T), base });
    }
    uint32_t key(const void *cache) const;

private:
    struct Range {
        const char *begin;
        const char *end;
        size_t stride;
        uint32_t base;
    };
    std::vector<Range> m_ranges;
};

// Changes from zeroed memory as read-only bytes: a start compiled into the program is used
// where it lies, with nothing to unpack or copy. The changed items' distinct values are listed
// once; each change is then a byte saying how far it lies past the one before and its value's
// place in the list (16 bits, 32 past 65,536 values). A change more than 255 places on is
// reached through changes that write zeros, so a list applies to zeroed memory only. Where a
// change took a u32 index and its value, the built-in start's 15,600 contexts of 4 bytes now
// take 3 bytes each and their 2,100 values once: a third of the pages to read, each of which
// costs a short link more than the instructions this adds.
//
// Layout: u32 changes, u32 index of the first, u32 values, the values, the distances, the places.
template <typename T> class ChangeList final
{
    static_assert(std::is_trivially_copyable_v<T>);

public:
    static constexpr size_t kHeader = 3 * sizeof(uint32_t);
    static constexpr uint32_t kFarthest = 255;

    ChangeList() = default;
    // Changes, those that only lead to a far one included.
    uint32_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }

    // Appends the layout for the count items that are not all zeros.
    static void append(std::vector<uint8_t> &out, const T *items, size_t count);
    // Views the layout at at and moves at past it; false when it is cut or, checked, a change
    // lies at or beyond limit or names a value not listed.
    static bool view(
        const uint8_t *&at, const uint8_t *end, size_t limit, bool check, ChangeList &into);

    // The changes made to zeroed items.
    void applyTo(T *items) const
    {
        if (m_valueCount <= kShortPlaces)
            applyPlaces<uint16_t>(items);
        else
            applyPlaces<uint32_t>(items);
    }

private:
    static constexpr uint32_t kShortPlaces = 65536;

    template <typename Place> void applyPlaces(T *items) const
    {
        // in locals: the stores could alias the members, which each change would read again
        const uint8_t *const steps = m_steps;
        const uint8_t *const places = m_places;
        const uint8_t *const values = m_values;
        const size_t count = m_count;
        size_t at = size_t(m_first) - 1;
#pragma GCC unroll 4
        for (size_t i = 0; i != count; ++i) {
            at += steps[i];
            Place place = 0;
            std::memcpy(&place, places + size_t(i) * sizeof place, sizeof place);
            std::memcpy(items + at, values + size_t(place) * sizeof(T), sizeof(T));
        }
    }
    template <typename Place> bool check(size_t limit) const;

    const uint8_t *m_values = nullptr;
    const uint8_t *m_steps = nullptr;
    const uint8_t *m_places = nullptr;
    uint32_t m_count = 0;
    uint32_t m_first = 0;
    uint32_t m_valueCount = 0;
};

// Where an object's bytes differ from a new one's, as runs of bytes to copy (runs less than
// kJoin apart copied as one): the built-in start's known names are some 100 runs of 2 KB in
// all, where they took their 18 KB whole.
//
// Layout: u32 runs, then for each a u32 offset, a u32 length and the bytes.
class ByteRuns final
{
public:
    static constexpr size_t kHeader = sizeof(uint32_t);
    static constexpr size_t kJoin = 16;

    static void append(
        std::vector<uint8_t> &out, const uint8_t *bytes, const uint8_t *unchanged, size_t size);
    // As ChangeList::view: when checked, every run must end within limit.
    static bool view(
        const uint8_t *&at, const uint8_t *end, size_t limit, bool check, ByteRuns &into);
    void applyTo(uint8_t *bytes) const
    {
        const uint8_t *run = m_runs;
        for (uint32_t i = 0; i < m_count; ++i) {
            uint32_t place[2] = {};
            std::memcpy(place, run, sizeof place);
            std::memcpy(bytes + place[0], run + sizeof place, place[1]);
            run += sizeof place + place[1];
        }
    }

private:
    const uint8_t *m_runs = nullptr;
    uint32_t m_count = 0;
};

// What one direction of a link learns as it goes: the adaptive contexts, the first bytes of
// each kind's last message and the values lately moved between fields. Zeroed, it is the state
// of a link that has seen nothing.
struct LinkContexts {
    static const size_t kBytes; // from where they lie

    // Over kBytes of zeroed memory at at, which outlives them.
    explicit LinkContexts(uint8_t *at);
    void clear();

    uint8_t *at;
    ZeroedArray<BitModel> models;
    ZeroedArray<uint8_t> lastBytes; // per kind (hashed): the first bytes of its last message
    // Per kind and width (hashed): the values its cached fields took lately, whatever the field,
    // for a value that moves from one field to another (a copy's destination, then source).
    ZeroedArray<RecentEntries<uint32_t, 8>> shared;
};

// Where a direction of a link starts, the same at both ends (LinkPriming): where its contexts
// differ from zeroed memory and the names it knows, as views of bytes in one layout: the
// change lists of models, lastBytes and shared, then the names' runs. The bytes are compiled
// in (LinkPriming::builtIn) or held by the start and shared by its copies.
struct LinkStart {
    ChangeList<BitModel> models;
    ChangeList<uint8_t> lastBytes;
    ChangeList<RecentEntries<uint32_t, 8>> shared;
    ByteRuns names; // the bytes of a KnownNames, from a new one's
    const uint8_t *bytes = nullptr; // the whole layout
    size_t length = 0;
    std::shared_ptr<const std::vector<uint8_t>> held;

    // What a link has learnt, as a start holding its bytes.
    static LinkStart of(const LinkContexts &contexts, const KnownNames &names);
    // Views the layout at the start of bytes and says how long it is; 0 when the bytes do not
    // begin with one (cut, or an index beyond its array when checked).
    static size_t view(const uint8_t *bytes, size_t length, bool checkIndices, LinkStart &into);
    KnownNames knownNames() const;
    // Sets contexts, zeroed, to this start.
    void applyTo(LinkContexts &contexts) const;
};

// One direction of the modelled link (level 4) at one end: the fields of each message go
// through a binary range coder whose adaptive contexts are chosen by the message kind, the
// field's place in the message and the cache it uses; bulk bytes go to a side stream that one
// zstd session per direction compresses with a 1 MiB window and flushes once per frame.
//
// A frame is: one bit, set when the frame carries bulk bytes, then the range-coded part (its
// trailing zero bytes left out); with bulk bytes, the zstd bytes of the side stream, then the
// range-coded part's length in 7-bit groups read from the frame's end (bit 7 set while more
// groups precede).
//
// Both ends make the same calls in the same order (the codecs walk each message the same way
// when encoding and decoding), so their contexts, caches and zstd histories stay equal. The
// encoding role never fails except for memory or zstd itself; the decoding role returns false
// on anything its peer could not have written and leaves the reason in errorText(). One thread.
class LinkModel final
{
public:
    enum class Role { Encode, Decode };

    // The memory of an end's two models, one of each role: a mapping whose pages are faulted
    // in as they are first touched, huge where the machine has them. Both models' contexts lie
    // first, then the decoding model's zstd session, then the encoding one's in a huge page of
    // its own: a short link that only reads bulk bytes touches one huge page, one that sends
    // them two.
    class Memory final
    {
    public:
        Memory();

    private:
        friend class LinkModel;
        static size_t modelBytes();
        static size_t encoderAt();
        ZeroedBlock m_block;
    };

    // sideLimit: the most side bytes one frame may rebuild to (the decoding role refuses more).
    // start: the contexts' starting state where it is not even (kept by reference; both ends
    // must start alike). memory: where it lies, shared with a model of the other role (it
    // outlives both); none for memory of its own.
    LinkModel(Role role, const CacheKeys &keys, uint64_t sideLimit,
        const LinkStart *start = nullptr, Memory *memory = nullptr);
    ~LinkModel();
    LinkModel(const LinkModel &) = delete;
    LinkModel &operator=(const LinkModel &) = delete;

    bool decoding() const { return m_role == Role::Decode; }
    // As built: the contexts at their start, a new zstd session.
    void reset();
    const LinkContexts &contexts() const { return m_contexts; }
    // What the link has learnt so far, as a start for others.
    LinkStart learnt() const { return LinkStart::of(m_contexts, m_names); }

    // Encoding: a frame starts empty; used() says whether anything was coded into it.
    void startFrame();
    bool used() const { return m_used; }
    // Bytes the frame holds so far, counting side bytes before compression.
    uint64_t pendingLength() const;
    [[nodiscard]] bool finishFrame(std::vector<uint8_t> &frame, std::string &error);

    // Decoding: splits the frame and rebuilds its side bytes.
    [[nodiscard]] bool startDecoding(const uint8_t *frame, uint32_t length);
    // After the last message: the frame must hold nothing more.
    [[nodiscard]] bool finishDecoding();

    // The kind of message now coded (its opcode or code); each kind has its own contexts.
    void setKind(uint32_t kind);

    // The coding primitives. Encoding reads the value, decoding writes it; false only when
    // decoding fails.
    [[nodiscard]] bool direct(uint32_t &value, unsigned numBits);
    [[nodiscard]] bool number(uint32_t &value, unsigned numBits);
    [[nodiscard]] bool cachedValue(uint32_t &value, unsigned numBits, ValueCache &cache);
    [[nodiscard]] bool cachedByte(uint8_t &value, ByteCache &cache);
    [[nodiscard]] bool cachedRow(uint32_t &word, unsigned length, RowCache &cache);
    // Before each message: whether one follows (false ends the frame's messages). One
    // decision a message, in a context found when the last kind was set: inline.
    [[nodiscard]] bool nextMessage(bool &more)
    {
        ++m_decisions;
        if (m_role == Role::Decode) {
            more = m_decoder.decode(*m_moreModel);
            return !m_decoder.overrun() || checkOverrun();
        }
        m_used = true;
        m_encoder.encode(more, *m_moreModel);
        return true;
    }

    // A short run of bytes at offset in its message, each coded in the context of its place
    // and of the byte there in the last message of the same kind (generic requests, events).
    [[nodiscard]] bool shortBytes(uint8_t *bytes, uint32_t offset, uint32_t count);
    static constexpr uint32_t kShortBytes = 32;
    // As shortBytes, count a multiple of 4, but the words of zeros that end them go as their
    // number alone (a reply's unused tail): one decision when as many as in the kind's last.
    [[nodiscard]] bool shortWords(uint8_t *bytes, uint32_t offset, uint32_t count);
    // A name of at most KnownNames::kLongest bytes (an atom, font, colour or extension name,
    // a short property text): the one that followed the last name in this kind of message,
    // one of the recent names of its length, or new bytes, each in the context of the one
    // before it.
    [[nodiscard]] bool name(uint8_t *bytes, uint32_t count);

    // The frame's range coder, for coders with contexts of their own (lossless images).
    RangeEncoder &rangeEncoder()
    {
        m_used = true;
        return m_encoder;
    }
    RangeDecoder &rangeDecoder() { return m_decoder; }

    // Bytes coded as they are: through zstd, or range-coded while the link has sent few.
    void putBytes(const uint8_t *bytes, uint32_t length);
    // The next length bytes put, nullptr when the frame holds fewer; valid until the next call.
    [[nodiscard]] const uint8_t *takeBytes(uint32_t length);
    uint64_t sideRemaining() const { return m_sideLength - m_sidePosition; }
    uint32_t rangeRemaining() const { return m_decoder.remaining(); }

    const std::string &errorText() const { return m_errorText; }
    // Binary decisions coded so far (what the link's CPU time goes with).
    uint64_t decisions() const { return m_decisions; }

private:
    unsigned bit(uint32_t slot, unsigned value);
    uint32_t tree(uint32_t base, uint32_t value, unsigned numBits);
    uint32_t fieldKey(uint32_t tag, unsigned numBits);
    uint32_t cacheKey(const void *cache);
    struct Prediction {
        uint32_t value;
        uint32_t known;
    };
    // Whether the field now coded takes the value it took at its place in the last message of
    // its kind: one decision, none when there is no such value yet (value is read when
    // encoding, written when decoding). slot is where the field's value goes once coded; ahead:
    // 1 when the field's ordinal is not counted yet.
    bool asPredicted(uint32_t &value, uint32_t mask, Prediction *&slot, unsigned ahead);
    bool codeNumber(uint32_t base, uint32_t &value, unsigned numBits);
    bool directCoded(uint32_t &value, unsigned numBits);
    bool cachedValueCoded(uint32_t &value, unsigned numBits, ValueCache &cache, uint32_t base);
    template <typename T, typename Cache>
    int codeHit(uint32_t base, T &value, Cache &cache, const char *kind);
    static size_t namesAt();
    static size_t predictionsAt();
    uint8_t *modelMemory() const;
    void startSession();
    bool startZstd();
    bool bad(std::string text);
    bool checkOverrun();
    // Whether length bytes put go through the range coder (then counted).
    static constexpr uint32_t kInlineRun = 128;
    bool goesInline(uint32_t length);
    void inlineBytes(uint8_t *bytes, uint32_t length);

    struct KeyMemo {
        const void *cache = nullptr;
        uint32_t key = 0;
    };

    Role m_role;
    const CacheKeys &m_keys;
    std::array<KeyMemo, 256> m_keyMemo {};
    uint64_t m_sideLimit;
    const LinkStart *m_start;
    std::unique_ptr<Memory> m_ownMemory;
    Memory &m_memory;
    LinkContexts m_contexts;
    // Like the predictions below, in the contexts' huge page, which new pages would cost more.
    KnownNames &m_names;
    RangeEncoder m_encoder;
    RangeDecoder m_decoder;
    std::vector<uint8_t> m_range; // encoding: the range-coded part of the frame
    std::vector<uint8_t> m_unshifted; // decoding: the range-coded part as its encoder wrote it
    // This frame's side bytes: encoding, before compression; decoding, the first m_sideLength
    // bytes (the buffer keeps its size from frame to frame).
    std::vector<uint8_t> m_side;
    uint64_t m_sideLength = 0;
    uint64_t m_sidePosition = 0;
    // Whether a frame before this one carried side bytes through zstd (then all do), and the
    // bytes that may still go through the range coder until one does.
    bool m_sideStarted = false;
    bool m_frameSide = false; // decoding: this frame carries zstd bytes
    uint32_t m_inlineLeft = 0;
    std::array<uint8_t, kInlineRun> m_inline {}; // decoding: the bytes takeBytes range-decoded
    bool m_used = false;
    uint32_t m_kind = 0;
    uint32_t m_kindHash = 0;
    BitModel *m_moreModel = nullptr; // the context of nextMessage() after this kind
    uint32_t m_ordinal = 0;
    uint32_t m_lastCache = 0;
    unsigned m_lastPredicted = 0; // whether the message's last field was as predicted
    // Per kind and place (hashed): the value the field took last time.
    static constexpr unsigned kPredictionBits = 12;
    using Predictions = std::array<Prediction, 1u << kPredictionBits>;
    Predictions &m_predictions;
    uint64_t m_decisions = 0;
    std::string m_errorText;
    struct Zstd;
    std::unique_ptr<Zstd> m_zstd;
};
