#include "linkmodel.h"

#include "bytecache.h"
#include "rowcache.h"
#include "startdictionary_p.h"
#include "valuecache.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>

#define ZSTD_STATIC_LINKING_ONLY // custom memory functions (exported by Debian's libzstd)
#include <zstd.h>

namespace
{

// 2^17 contexts of 4 bytes per direction and end: 2^18 found nothing more on the recorded
// workloads, and for a short link cost a huge page more to fault in.
constexpr uint32_t kContextBits = 17;
constexpr uint32_t kContextMask = (1u << kContextBits) - 1;
// Kinds whose last message's first kLastBytes bytes are remembered, hashed.
constexpr uint32_t kLastKinds = 1024;
constexpr uint32_t kLastBytes = 64;
constexpr uint32_t kSharedKinds = 4096;
// zstd's window: 1 MiB of history per direction, at both ends. A longer one found no more
// repeats in the recorded workloads, and its buffers spread a link's first bulk bytes over
// more huge pages.
constexpr int kWindowLog = 20;
// The search of zstd's level 6 for a source the size of the start dictionary (lazy matching,
// 8 candidates, matches of 4 bytes and more), over tables of 2^14 entries: larger ones cost a
// link's first frame more to clear than they found in repeats on the recorded workloads.
// Written out, not asked of zstd, so that an end that sends no bulk bytes runs none of it.
constexpr ZSTD_compressionParameters kZstdParameters { kWindowLog, 14, 14, 3, 4, 4, ZSTD_lazy };
// Side bytes of a link whose zstd session has not started go through the range coder, a run
// of at most kInlineRun bytes and kInlineBytes in all: a short session's few side bytes (a
// property's text, RENDER's small lists) would otherwise start a session, whose tables,
// buffers and code cost more than the link's every other message.
constexpr uint32_t kInlineBytes = 256;
constexpr uint32_t kInlineShortest = 16;
// Before each block given to zstd: the ZeroedBlock it lies in (64 keeps zstd's alignment).
constexpr size_t kZstdHeader = 64;
// The room of each session in its model's memory: what zstd 1.5 asks for (ZSTD_estimate...),
// 1.96 MB for the encoder and 1.54 MB for the decoder, and a little more. Should a zstd need
// more, the rest comes as blocks of their own.
constexpr size_t kEncoderSpace = size_t(2) << 20;
constexpr size_t kDecoderSpace = (size_t(3) << 19) + (size_t(64) << 10);
constexpr size_t kHugePage = size_t(2) << 20;
// zstd clears or fills most of what it asks for (its match tables, a context's entropy
// tables): from this size one fault of a huge page costs less than one per 4 KB.
constexpr size_t kZstdHugeFrom = size_t(64) << 10;

uint32_t mix(uint32_t a, uint32_t b)
{
    uint32_t h = (a ^ 0x5bd1e995u) * 0x9e3779b1u ^ b;
    h ^= h >> 15;
    h *= 0x85ebca6bu;
    h ^= h >> 13;
    return h;
}

uint32_t widthMask(unsigned numBits)
{
    return numBits >= 32 ? 0xffffffffu : (1u << numBits) - 1;
}

// Bits enough for an index below capacity.
unsigned indexBits(uint32_t capacity)
{
    unsigned bits = 0;
    while ((1u << bits) < capacity)
        ++bits;
    return bits;
}

} // namespace

namespace
{

constexpr size_t kModelCount = size_t(1) << kContextBits;
constexpr size_t kLastByteCount = size_t(kLastKinds) * kLastBytes;

} // namespace

constexpr size_t kContextsBytes = (kModelCount * sizeof(BitModel) + 63) / 64 * 64
    + (kLastByteCount + 63) / 64 * 64 + (kSharedKinds * sizeof(RecentEntries<uint32_t, 8>) + 63) / 64 * 64;

const size_t LinkContexts::kBytes = kContextsBytes;

LinkContexts::LinkContexts(uint8_t *at)
    : at(at)
    , models(at, kModelCount)
    , lastBytes(at + ZeroedArray<BitModel>::bytes(kModelCount), kLastByteCount)
    , shared(at + ZeroedArray<BitModel>::bytes(kModelCount)
            + ZeroedArray<uint8_t>::bytes(kLastByteCount),
        kSharedKinds)
{
}

void LinkContexts::clear()
{
    std::memset(at, 0, kBytes);
}

namespace
{

template <typename T> bool sameBytes(const T &a, const T &b)
{
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

template <typename T> void put(std::vector<uint8_t> &out, const T &value)
{
    const auto *p = reinterpret_cast<const uint8_t *>(&value);
    out.insert(out.end(), p, p + sizeof(T));
}

} // namespace

template <typename T>
void ChangeList<T>::append(std::vector<uint8_t> &out, const T *items, size_t count)
{
    static const T zero {};
    std::vector<T> values;
    std::unordered_map<std::string, uint32_t> placeOf; // a value's bytes
    std::vector<uint8_t> steps;
    std::vector<uint32_t> places;
    auto change = [&](const T &value, size_t step) {
        const auto [known, added]
            = placeOf.try_emplace(std::string(reinterpret_cast<const char *>(&value), sizeof(T)),
                uint32_t(values.size()));
        if (added)
            values.push_back(value);
        places.push_back(known->second);
        steps.push_back(uint8_t(step));
    };
    size_t first = 0;
    size_t last = 0;
    for (size_t i = 0; i < count; ++i) {
        if (sameBytes(items[i], zero))
            continue;
        if (steps.empty()) {
            first = i;
            last = i - 1;
        }
        for (; i - last > kFarthest; last += kFarthest) // through zeros on the way
            change(zero, kFarthest);
        change(items[i], i - last);
        last = i;
    }
    put(out, uint32_t(steps.size()));
    put(out, uint32_t(first));
    put(out, uint32_t(values.size()));
    for (const T &value : values)
        put(out, value);
    out.insert(out.end(), steps.begin(), steps.end());
    const bool shortPlaces = values.size() <= kShortPlaces;
    for (const uint32_t place : places) {
        if (shortPlaces)
            put(out, uint16_t(place));
        else
            put(out, place);
    }
}

template <typename T>
template <typename Place>
bool ChangeList<T>::check(size_t limit) const
{
    size_t at = size_t(m_first) - 1; // as applyTo counts
    for (uint32_t i = 0; i < m_count; ++i) {
        at += m_steps[i];
        Place place = 0;
        std::memcpy(&place, m_places + size_t(i) * sizeof place, sizeof place);
        if (at >= limit || place >= m_valueCount)
            return false;
    }
    return true;
}

template <typename T>
bool ChangeList<T>::view(
    const uint8_t *&at, const uint8_t *end, size_t limit, bool checkIndices, ChangeList &into)
{
    uint32_t header[3] = {};
    if (size_t(end - at) < kHeader)
        return false;
    std::memcpy(header, at, kHeader);
    ChangeList list;
    list.m_count = header[0];
    list.m_first = header[1];
    list.m_valueCount = header[2];
    const size_t placeSize = list.m_valueCount <= kShortPlaces ? 2 : 4;
    const size_t rest = size_t(end - at) - kHeader;
    if (list.m_valueCount > rest / sizeof(T)
        || list.m_count > (rest - size_t(list.m_valueCount) * sizeof(T)) / (1 + placeSize))
        return false;
    list.m_values = at + kHeader;
    list.m_steps = list.m_values + size_t(list.m_valueCount) * sizeof(T);
    list.m_places = list.m_steps + list.m_count;
    if (checkIndices
        && !(placeSize == 2 ? list.template check<uint16_t>(limit)
                            : list.template check<uint32_t>(limit)))
        return false;
    at = list.m_places + size_t(list.m_count) * placeSize;
    into = list;
    return true;
}

void ByteRuns::append(
    std::vector<uint8_t> &out, const uint8_t *bytes, const uint8_t *unchanged, size_t size)
{
    std::vector<uint8_t> runs;
    uint32_t count = 0;
    for (size_t i = 0; i < size;) {
        if (bytes[i] == unchanged[i]) {
            ++i;
            continue;
        }
        // the run ends kJoin same bytes on, or at the end
        size_t end = i + 1;
        for (size_t same = 0; end < size && same < kJoin; ++end)
            same = bytes[end] == unchanged[end] ? same + 1 : 0;
        while (bytes[end - 1] == unchanged[end - 1])
            --end;
        put(runs, uint32_t(i));
        put(runs, uint32_t(end - i));
        runs.insert(runs.end(), bytes + i, bytes + end);
        ++count;
        i = end;
    }
    put(out, count);
    out.insert(out.end(), runs.begin(), runs.end());
}

bool ByteRuns::view(
    const uint8_t *&at, const uint8_t *end, size_t limit, bool checkIndices, ByteRuns &into)
{
    ByteRuns runs;
    if (size_t(end - at) < kHeader)
        return false;
    std::memcpy(&runs.m_count, at, sizeof runs.m_count);
    runs.m_runs = at + kHeader;
    const uint8_t *run = runs.m_runs;
    // the runs' lengths say where the list ends: walked even unchecked
    for (uint32_t i = 0; i < runs.m_count; ++i) {
        uint32_t place[2] = {};
        if (size_t(end - run) < sizeof place)
            return false;
        std::memcpy(place, run, sizeof place);
        run += sizeof place;
        if (place[1] > size_t(end - run)
            || (checkIndices && (place[0] > limit || place[1] > limit - place[0])))
            return false;
        run += place[1];
    }
    at = run;
    into = runs;
    return true;
}

static_assert(std::is_trivially_copyable_v<KnownNames>);

namespace
{

const uint8_t *newNames()
{
    static const KnownNames none {};
    return reinterpret_cast<const uint8_t *>(&none);
}

} // namespace

LinkStart LinkStart::of(const LinkContexts &contexts, const KnownNames &names)
{
    auto bytes = std::make_shared<std::vector<uint8_t>>();
    ChangeList<BitModel>::append(*bytes, &contexts.models[0], contexts.models.size());
    ChangeList<uint8_t>::append(*bytes, &contexts.lastBytes[0], contexts.lastBytes.size());
    ChangeList<RecentEntries<uint32_t, 8>>::append(
        *bytes, &contexts.shared[0], contexts.shared.size());
    ByteRuns::append(*bytes, reinterpret_cast<const uint8_t *>(&names), newNames(), sizeof names);
    LinkStart start;
    view(bytes->data(), bytes->size(), false, start);
    start.held = std::move(bytes);
    return start;
}

size_t LinkStart::view(const uint8_t *bytes, size_t length, bool checkIndices, LinkStart &into)
{
    LinkStart start;
    const uint8_t *at = bytes;
    const uint8_t *end = bytes + length;
    if (!bytes
        || !ChangeList<BitModel>::view(at, end, kModelCount, checkIndices, start.models)
        || !ChangeList<uint8_t>::view(at, end, kLastByteCount, checkIndices, start.lastBytes)
        || !ChangeList<RecentEntries<uint32_t, 8>>::view(
            at, end, kSharedKinds, checkIndices, start.shared)
        || !ByteRuns::view(at, end, sizeof(KnownNames), checkIndices, start.names))
        return 0;
    start.bytes = bytes;
    start.length = size_t(at - bytes);
    into = std::move(start);
    return into.length;
}

KnownNames LinkStart::knownNames() const
{
    KnownNames known {};
    names.applyTo(reinterpret_cast<uint8_t *>(&known));
    return known;
}

void LinkStart::applyTo(LinkContexts &contexts) const
{
    models.applyTo(&contexts.models[0]);
    lastBytes.applyTo(&contexts.lastBytes[0]);
    shared.applyTo(&contexts.shared[0]);
}

uint32_t CacheKeys::key(const void *cache) const
{
    const char *p = static_cast<const char *>(cache);
    for (const Range &r : m_ranges) {
        if (p >= r.begin && p < r.end)
            return r.base + uint32_t(size_t(p - r.begin) / r.stride);
    }
    return 0;
}

namespace
{

// zstd's blocks (its contexts, the dictionary digested, the session's window and tables) in
// the contexts' mapping after what the model keeps there, bottom up: the first of them share
// the contexts' huge page, and freed, they go with the contexts.
struct ZstdArena {
    uintptr_t begin = 0;
    uintptr_t next = 0;
    uintptr_t end = 0;
};

// zstd's working memory from the arena or, past its end, as zeroed blocks, in huge pages where
// the machine has them: a link's first frame then costs a few faults, not one per 4 KB that
// zstd clears or fills. Each block of its own is found again from the word before the address
// given out.
void *allocateZstd(void *opaque, size_t size)
{
    auto *arena = static_cast<ZstdArena *>(opaque);
    const size_t aligned = (size + kZstdHeader - 1) & ~(kZstdHeader - 1);
    if (arena && aligned >= size && aligned <= arena->end - arena->next) {
        const uintptr_t at = arena->next;
        arena->next += aligned;
        return reinterpret_cast<void *>(at);
    }
    // zstd is C: a failure must come back as nullptr, which it reports as an error
    ZeroedBlock *block = nullptr;
    try {
        block = new ZeroedBlock(size + kZstdHeader,
            size >= kZstdHugeFrom ? ZeroedBlock::Pages::Huge : ZeroedBlock::Pages::Fitting);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
    std::memcpy(block->data(), &block, sizeof block);
    return block->data() + kZstdHeader;
}

void freeZstd(void *opaque, void *address)
{
    const auto *arena = static_cast<const ZstdArena *>(opaque);
    const uintptr_t at = reinterpret_cast<uintptr_t>(address);
    if (!address || (arena && at >= arena->begin && at < arena->end))
        return;
    ZeroedBlock *block = nullptr;
    std::memcpy(&block, static_cast<uint8_t *>(address) - kZstdHeader, sizeof block);
    delete block;
}

} // namespace

// One model's zstd session, made at its first side bytes, in [begin, end) of its memory.
struct LinkModel::Zstd {
    Zstd(const uint8_t *begin, const uint8_t *end)
    {
        arena.begin = reinterpret_cast<uintptr_t>(begin);
        arena.next = arena.begin;
        arena.end = reinterpret_cast<uintptr_t>(end);
    }
    ~Zstd() { release(); }
    ZSTD_customMem memory() { return { allocateZstd, freeZstd, &arena }; }
    void release()
    {
        ZSTD_freeCCtx(compressor);
        ZSTD_freeDCtx(decompressor);
        compressor = nullptr;
        decompressor = nullptr;
    }

    ZstdArena arena;
    ZSTD_CCtx *compressor = nullptr;
    ZSTD_DCtx *decompressor = nullptr;
};

namespace
{

constexpr size_t aligned(size_t at)
{
    return (at + kZstdHeader - 1) & ~(kZstdHeader - 1);
}

// The known names at their place in a model's memory: the start's, or none.
KnownNames &namesIn(uint8_t *at, const LinkStart *start)
{
    static_assert(std::is_trivially_destructible_v<KnownNames>);
    KnownNames *names = new (at) KnownNames();
    if (start)
        start->names.applyTo(at);
    return *std::launder(names);
}

} // namespace

// A model's part of its memory: the contexts, the known names, then the predictions.
size_t LinkModel::namesAt()
{
    return aligned(LinkContexts::kBytes);
}

size_t LinkModel::predictionsAt()
{
    return aligned(namesAt() + sizeof(KnownNames));
}

size_t LinkModel::Memory::modelBytes()
{
    return aligned(predictionsAt() + sizeof(Predictions));
}

// The encoder's session starts at the first huge-page boundary past the decoder's room: its
// tables (at its start) and its buffers (at its end) then lie in one huge page, and the decoder's
// first blocks (its context, its input and the start of its history) in the contexts' one.
size_t LinkModel::Memory::encoderAt()
{
    return (2 * modelBytes() + kDecoderSpace + kHugePage - 1) & ~(kHugePage - 1);
}

LinkModel::Memory::Memory()
    : m_block(encoderAt() + kEncoderSpace, ZeroedBlock::Pages::Huge)
{
}

uint8_t *LinkModel::modelMemory() const
{
    return m_memory.m_block.data() + (m_role == Role::Encode ? 0 : Memory::modelBytes());
}

LinkModel::LinkModel(Role role, const CacheKeys &keys, uint64_t sideLimit,
    const LinkStart *start, Memory *memory)
    : m_role(role)
    , m_keys(keys)
    , m_sideLimit(sideLimit)
    , m_start(start)
    , m_ownMemory(memory ? nullptr : std::make_unique<Memory>())
    , m_memory(memory ? *memory : *m_ownMemory)
    , m_contexts(modelMemory())
    , m_names(namesIn(modelMemory() + namesAt(), start))
    // zeroed, as the memory is new: no prediction yet
    , m_predictions(*reinterpret_cast<Predictions *>(modelMemory() + predictionsAt()))
{
    // zstd's sessions after both models' contexts: the decoder's, then the encoder's
    const ZeroedBlock &block = m_memory.m_block;
    uint8_t *const encoder = block.data() + Memory::encoderAt();
    if (m_role == Role::Encode)
        m_zstd = std::make_unique<Zstd>(encoder, block.data() + block.capacity());
    else
        m_zstd = std::make_unique<Zstd>(block.data() + 2 * Memory::modelBytes(), encoder);
    if (m_start)
        m_start->applyTo(m_contexts);
    startSession();
}

LinkModel::~LinkModel() = default;

void LinkModel::reset()
{
    m_contexts.clear();
    m_names = m_start ? m_start->knownNames() : KnownNames {};
    if (m_start)
        m_start->applyTo(m_contexts);
    m_predictions.fill({});
    startSession();
}

void LinkModel::startSession()
{
    m_kind = 0;
    m_kindHash = 0;
    m_moreModel = &m_contexts.models[mix('M', 0) & kContextMask];
    m_ordinal = 0;
    m_lastCache = 0;
    m_lastPredicted = 0;
    m_side.clear();
    m_sideLength = 0;
    m_sidePosition = 0;
    m_sideStarted = false;
    m_inlineLeft = kInlineBytes;
    m_used = false;
    m_errorText.clear();
    // a session already begun starts again; one not begun starts with the first side bytes
    if ((m_zstd->compressor || m_zstd->decompressor) && !startZstd())
        m_zstd->release(); // tried again, and reported, at the next side bytes
}

// zstd costs more than many a short link's frames: an end sets it up only once it has bulk
// bytes to send or to read. The start dictionary is the session's history, as a prefix of its
// one frame: nothing is digested ahead, the encoder hashes it into its own tables as it starts.
// Its whole messages at the end are left out: they go as their changed words instead, and the
// encoder would only hash them.
bool LinkModel::startZstd()
{
    Zstd &z = *m_zstd;
    if (m_role == Role::Encode) {
        if (!z.compressor)
            z.compressor = ZSTD_createCCtx_advanced(z.memory());
        if (!z.compressor
            || ZSTD_isError(ZSTD_CCtx_reset(z.compressor, ZSTD_reset_session_and_parameters)))
            return false;
        const ZSTD_compressionParameters &level = kZstdParameters;
        const std::pair<ZSTD_cParameter, int> parameters[] = {
            { ZSTD_c_windowLog, int(level.windowLog) },
            { ZSTD_c_hashLog, int(level.hashLog) },
            { ZSTD_c_chainLog, int(level.chainLog) },
            { ZSTD_c_searchLog, int(level.searchLog) },
            { ZSTD_c_minMatch, int(level.minMatch) },
            { ZSTD_c_targetLength, int(level.targetLength) },
            { ZSTD_c_strategy, int(level.strategy) },
        };
        for (const auto &[parameter, value] : parameters)
            if (ZSTD_isError(ZSTD_CCtx_setParameter(z.compressor, parameter, value)))
                return false;
        return !ZSTD_isError(
            ZSTD_CCtx_refPrefix(z.compressor, StartDictionary::kBytes, StartDictionary::kRepliesAt));
    }
    if (!z.decompressor)
        z.decompressor = ZSTD_createDCtx_advanced(z.memory());
    return z.decompressor
        && !ZSTD_isError(ZSTD_DCtx_reset(z.decompressor, ZSTD_reset_session_and_parameters))
        && !ZSTD_isError(ZSTD_DCtx_setParameter(z.decompressor, ZSTD_d_windowLogMax, kWindowLog))
        && !ZSTD_isError(
            ZSTD_DCtx_refPrefix(z.decompressor, StartDictionary::kBytes, StartDictionary::kRepliesAt));
}

bool LinkModel::bad(std::string text)
{
    if (m_errorText.empty())
        m_errorText = std::move(text);
    return false;
}

void LinkModel::startFrame()
{
    m_range.clear();
    m_side.clear();
    m_sidePosition = 0;
    m_used = false;
    m_encoder.start(&m_range);
}

uint64_t LinkModel::pendingLength() const
{
    return m_encoder.written() + m_side.size();
}

bool LinkModel::finishFrame(std::vector<uint8_t> &frame, std::string &error)
{
    frame.clear();
    if (!m_used)
        return true;
    m_encoder.finish();
    // The frame's first bit says whether side bytes follow; the range-coded bytes come after
    // it, one bit on.
    const bool side = !m_side.empty();
    uint8_t carried = side ? 0x80 : 0;
    for (const uint8_t byte : m_range) {
        frame.push_back(uint8_t(carried | byte >> 1));
        carried = uint8_t(byte << 7);
    }
    // the decoder reads zeros past the part's end, but only a few (it takes more for damage)
    if (carried)
        frame.push_back(carried);
    const uint64_t rangeLength = frame.size();
    if (!side) {
        if (frame.empty())
            frame.push_back(0); // the transport sends no empty frame
        return true;
    }
    if (!m_zstd->compressor && !startZstd()) {
        error = "zstd could not start the side stream";
        return false;
    }
    m_sideStarted = true;
    const size_t start = frame.size();
    size_t produced = 0;
    frame.resize(start + ZSTD_compressBound(m_side.size()) + 64);
    ZSTD_inBuffer in { m_side.data(), m_side.size(), 0 };
    for (;;) {
        ZSTD_outBuffer out { frame.data() + start, frame.size() - start, produced };
        const size_t left = ZSTD_compressStream2(m_zstd->compressor, &out, &in, ZSTD_e_flush);
        if (ZSTD_isError(left)) {
            error = std::string("zstd could not compress the side stream: ")
                + ZSTD_getErrorName(left);
            return false;
        }
        produced = out.pos;
        if (left == 0)
            break;
        frame.resize(frame.size() + ZSTD_CStreamOutSize());
    }
    frame.resize(start + produced);
    // the range-coded part's length ends the frame, 7 bits a byte read from the end, bit 7
    // set while more bytes precede
    uint8_t tail[10];
    int k = 0;
    uint64_t n = rangeLength;
    do {
        tail[k] = uint8_t(n & 0x7f);
        n >>= 7;
        if (k)
            tail[k - 1] |= 0x80;
        ++k;
    } while (n);
    for (int i = k - 1; i >= 0; --i)
        frame.push_back(tail[i]);
    return true;
}

bool LinkModel::startDecoding(const uint8_t *frame, uint32_t length)
{
    m_errorText.clear();
    m_sideLength = 0;
    m_sidePosition = 0;
    if (length == 0)
        return bad("an empty frame");
    uint64_t rangeLength = length;
    uint32_t end = length;
    if (frame[0] & 0x80) {
        rangeLength = 0;
        for (unsigned shift = 0;; shift += 7) {
            if (end == 0 || length - end >= 5)
                return bad("the frame's range-coded length is cut or too long");
            const uint8_t byte = frame[--end];
            rangeLength |= uint64_t(byte & 0x7f) << shift;
            if (!(byte & 0x80))
                break;
        }
        if (rangeLength > end)
            return bad("the frame's range-coded part is longer than the frame");
    }
    // one bit back: the range coder's bytes as it wrote them
    m_unshifted.resize(size_t(rangeLength));
    for (uint64_t i = 0; i < rangeLength; ++i)
        m_unshifted[i] = uint8_t(frame[i] << 1 | (i + 1 < rangeLength ? frame[i + 1] >> 7 : 0));
    m_decoder.start(m_unshifted.data(), uint32_t(rangeLength));
    uint32_t at = uint32_t(rangeLength);
    m_frameSide = at != end;
    if (at == end)
        return true;
    if (!m_zstd->decompressor && !startZstd())
        return bad("zstd could not start the side stream");
    ZSTD_inBuffer in { frame + at, end - at, 0 };
    size_t produced = 0;
    for (;;) {
        // grown as the bytes come, so that a small frame clears no large buffer
        if (produced == m_side.size()) {
            const uint64_t grown = std::max<uint64_t>(4096, uint64_t(m_side.size()) * 2);
            m_side.resize(size_t(std::min<uint64_t>(grown, m_sideLimit + 1)));
        }
        ZSTD_outBuffer out { m_side.data(), m_side.size(), produced };
        const size_t rc = ZSTD_decompressStream(m_zstd->decompressor, &out, &in);
        if (ZSTD_isError(rc))
            return bad(std::string("the side stream could not be rebuilt: ")
                + ZSTD_getErrorName(rc));
        produced = out.pos;
        if (produced > m_sideLimit)
            return bad("the side stream rebuilds to more than a frame can hold");
        if (in.pos == in.size && out.pos < out.size)
            break;
    }
    m_sideLength = produced;
    return true;
}

bool LinkModel::checkOverrun()
{
    if (m_decoder.overrun())
        return bad("frame ended inside its range-coded part");
    return true;
}

bool LinkModel::finishDecoding()
{
    if (!checkOverrun())
        return false;
    if (m_sidePosition != m_sideLength)
        return bad("the frame holds side bytes no message used");
    // as the encoder, from the next frame on
    m_sideStarted |= m_frameSide;
    return true;
}

void LinkModel::setKind(uint32_t kind)
{
    m_kind = kind;
    m_kindHash = mix(kind, 'P');
    m_moreModel = &m_contexts.models[mix('M', kind) & kContextMask];
    m_ordinal = 0;
    m_lastCache = 0;
    m_lastPredicted = 2;
}

// Every decision of the link goes through here: inlined into each coding function.
[[gnu::always_inline]] inline unsigned LinkModel::bit(uint32_t slot, unsigned value)
{
    ++m_decisions;
    BitModel &model = m_contexts.models[slot & kContextMask];
    if (m_role == Role::Decode)
        return m_decoder.decode(model);
    m_used = true;
    m_encoder.encode(value, model);
    return value;
}

[[gnu::always_inline]] inline uint32_t LinkModel::tree(
    uint32_t base, uint32_t value, unsigned numBits)
{
    uint32_t node = 1;
    m_decisions += numBits;
    BitModel *const models = &m_contexts.models[0];
    if (m_role == Role::Decode) {
        for (unsigned i = numBits; i-- > 0;)
            node = node << 1 | m_decoder.decode(models[(base + node) & kContextMask]);
    } else {
        m_used |= numBits != 0;
        for (unsigned i = numBits; i-- > 0;) {
            const unsigned b = (value >> i) & 1;
            m_encoder.encode(b, models[(base + node) & kContextMask]);
            node = node << 1 | b;
        }
    }
    return node - (1u << numBits);
}

[[gnu::always_inline]] inline uint32_t LinkModel::fieldKey(uint32_t tag, unsigned numBits)
{
    const uint32_t place = std::min<uint32_t>(m_ordinal, 47) | numBits << 8 | tag << 16;
    ++m_ordinal;
    return mix(mix(m_kind, place), m_lastCache);
}

[[gnu::always_inline]] inline uint32_t LinkModel::cacheKey(const void *cache)
{
    // a few caches serve most fields: their keys are remembered by address (the registered
    // arrays never move, so an address always has the same key)
    KeyMemo &memo = m_keyMemo[(reinterpret_cast<uintptr_t>(cache) >> 4) % m_keyMemo.size()];
    if (memo.cache != cache)
        memo = { cache, m_keys.key(cache) };
    const uint32_t key = memo.key;
    m_lastCache = key + 1;
    ++m_ordinal;
    return mix(key, m_kind);
}

[[gnu::always_inline]] inline bool LinkModel::asPredicted(
    uint32_t &value, uint32_t mask, Prediction *&slot, unsigned ahead)
{
    // the field's place: the ordinal it leaves behind, whatever primitive codes it
    const uint32_t place = m_kindHash + (m_ordinal + ahead) * 0x9e3779b1u;
    slot = &m_predictions[place >> (32 - kPredictionBits)];
    if (!slot->known)
        return false;
    const uint32_t guess = slot->value & mask;
    // in the context of the message's last field: a message tends to be as predicted or not
    // as a whole
    const unsigned same = bit(mix(place, m_lastPredicted), (value & mask) == guess);
    m_lastPredicted = same;
    if (same)
        value = guess;
    return same;
}

bool LinkModel::direct(uint32_t &value, unsigned numBits)
{
    value &= widthMask(numBits);
    // a field of a few bits costs as few decisions without a prediction
    Prediction *predicted = nullptr;
    if (numBits >= 4 && asPredicted(value, widthMask(numBits), predicted, 1)) {
        ++m_ordinal;
        return checkOverrun();
    }
    const bool ok = directCoded(value, numBits);
    if (predicted)
        *predicted = { value, 1 };
    return ok;
}

bool LinkModel::directCoded(uint32_t &value, unsigned numBits)
{
    const uint32_t base = fieldKey('D', numBits);
    if (numBits <= 8) {
        value = tree(base, value, numBits);
    } else {
        uint32_t result = 0;
        for (unsigned shift = 0, j = 0; shift < numBits; shift += 8, ++j) {
            const unsigned width = std::min(8u, numBits - shift);
            result |= tree(mix(base, j), (value >> shift) & widthMask(width), width) << shift;
        }
        value = result;
    }
    return checkOverrun();
}

bool LinkModel::number(uint32_t &value, unsigned numBits)
{
    value &= widthMask(numBits);
    Prediction *predicted = nullptr;
    if (asPredicted(value, widthMask(numBits), predicted, 1)) {
        ++m_ordinal;
        return checkOverrun();
    }
    const bool ok = codeNumber(fieldKey('V', numBits), value, numBits);
    *predicted = { value, 1 };
    return ok;
}

// Small values of either sign are likely: the value folds to zig-zag order, then goes as its
// bit length and the bits below its top bit, each with a context of its own.
bool LinkModel::codeNumber(uint32_t base, uint32_t &value, unsigned numBits)
{
    const uint32_t mask = widthMask(numBits);
    uint32_t z = 0;
    unsigned length = 0;
    if (m_role == Role::Encode) {
        value &= mask;
        const bool negative = (value >> (numBits - 1)) & 1;
        z = ((value << 1) ^ (negative ? 0xffffffffu : 0)) & mask;
        length = z ? 32 - unsigned(__builtin_clz(z)) : 0;
    }
    base = mix(base, numBits);
    length = tree(base, length, 6);
    if (length > numBits)
        return bad("a value longer than its field");
    if (length > 0) {
        uint32_t bits = 1;
        for (unsigned i = length - 1; i-- > 0;)
            bits = bits << 1 | bit(base + 64 + length * 32 + i, (z >> i) & 1);
        z = bits;
    }
    value = ((z >> 1) ^ ((z & 1) ? 0xffffffffu : 0)) & mask;
    return checkOverrun();
}

// A hit codes its flag and index: 1. A miss codes its flag: 0, the caller codes the value.
// -1 for an index beyond the entries in use.
template <typename T, typename Cache>
int LinkModel::codeHit(uint32_t base, T &value, Cache &cache, const char *kind)
{
    uint32_t index = 0;
    unsigned hit = 0;
    if (m_role == Role::Encode)
        hit = cache.lookup(value, index);
    if (cache.count() > 0)
        hit = bit(base, hit);
    if (!hit)
        return 0;
    index = tree(base + 2, index, indexBits(cache.capacity()));
    if (m_role == Role::Decode) {
        if (index >= cache.count())
            return bad(std::string(kind) + " cache index " + std::to_string(index)
                       + " beyond its " + std::to_string(cache.count()) + " entries")
                ? 1
                : -1;
        value = cache.take(index);
    }
    return 1;
}

bool LinkModel::cachedValue(uint32_t &value, unsigned numBits, ValueCache &cache)
{
    const uint32_t mask = widthMask(numBits);
    value &= mask;
    const uint32_t base = cacheKey(&cache);
    Prediction *predicted = nullptr;
    if (asPredicted(value, mask, predicted, 0))
        return checkOverrun();
    const bool ok = cachedValueCoded(value, numBits, cache, base);
    *predicted = { value, 1 };
    return ok;
}

bool LinkModel::cachedValueCoded(uint32_t &value, unsigned numBits, ValueCache &cache, uint32_t base)
{
    const uint32_t mask = widthMask(numBits);
    RecentEntries<uint32_t, 8> &shared = m_contexts.shared[mix(m_kind, 'W' << 8 | numBits) % kSharedKinds];
    if (const int hit = codeHit(base, value, cache, "value")) {
        uint32_t index = 0;
        if (hit > 0 && !shared.lookup(value, index))
            shared.insert(value);
        return hit > 0 && checkOverrun();
    }
    if (const int hit = codeHit(mix(base, 'W'), value, shared, "shared value")) {
        if (hit < 0)
            return false;
        // as a miss, without a new difference
        cache.setLastValue(value);
        cache.insert(value);
        return checkOverrun();
    }
    uint32_t difference = (value - cache.lastValue()) & mask;
    const unsigned same = bit(base + 1, difference == cache.lastDifference());
    if (same) {
        difference = cache.lastDifference();
    } else {
        if (!codeNumber(mix(base, 'N'), difference, numBits))
            return false;
        cache.setLastDifference(difference, numBits);
    }
    value = (cache.lastValue() + difference) & mask;
    cache.setLastValue(value);
    cache.insert(value);
    shared.insert(value);
    return checkOverrun();
}

bool LinkModel::cachedByte(uint8_t &value, ByteCache &cache)
{
    const uint32_t base = cacheKey(&cache);
    Prediction *predicted = nullptr;
    uint32_t wide = value;
    if (asPredicted(wide, 0xff, predicted, 0)) {
        value = uint8_t(wide);
        return checkOverrun();
    }
    bool ok = true;
    if (const int hit = codeHit(base, value, cache, "byte")) {
        ok = hit > 0 && checkOverrun();
    } else {
        value = uint8_t(tree(mix(base, 'B'), value, 8));
        cache.insert(value);
        ok = checkOverrun();
    }
    *predicted = { value, 1 };
    return ok;
}

bool LinkModel::cachedRow(uint32_t &word, unsigned length, RowCache &cache)
{
    word &= widthMask(length);
    const uint32_t base = cacheKey(&cache);
    if (const int hit = codeHit(base, word, cache, "row"))
        return hit > 0 && checkOverrun();
    const uint32_t rows = mix(base, 'R');
    uint32_t result = 0;
    unsigned previous = 0;
    for (unsigned i = 0; i < length; ++i) {
        previous = bit(rows + 2 * i + previous, (word >> i) & 1);
        result |= uint32_t(previous) << i;
    }
    word = result;
    cache.insert(word);
    return checkOverrun();
}

bool LinkModel::shortWords(uint8_t *bytes, uint32_t offset, uint32_t count)
{
    const uint32_t words = count / 4;
    uint32_t zeros = 0;
    if (m_role == Role::Encode) {
        static constexpr uint8_t kZero[4] = {};
        while (zeros < words && std::memcmp(bytes + count - 4 * (zeros + 1), kZero, 4) == 0)
            ++zeros;
    }
    if (!direct(zeros, 4))
        return false;
    if (zeros > words)
        return bad("more words of zeros than the bytes hold");
    const uint32_t coded = count - 4 * zeros;
    std::memset(bytes + coded, 0, count - coded);
    // the tail's places remember zeros, as shortBytes would have left them
    const uint32_t kind = mix(m_kind, 'S');
    uint8_t *last = &m_contexts.lastBytes[(kind % kLastKinds) * kLastBytes];
    for (uint32_t at = offset + coded; at < std::min(offset + count, kLastBytes); ++at)
        last[at] = 0;
    return shortBytes(bytes, offset, coded);
}

bool LinkModel::shortBytes(uint8_t *bytes, uint32_t offset, uint32_t count)
{
    const uint32_t kind = mix(m_kind, 'S');
    uint8_t *last = &m_contexts.lastBytes[(kind % kLastKinds) * kLastBytes];
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = offset + i;
        const uint32_t before = at < kLastBytes ? last[at] : 0;
        bytes[i] = uint8_t(tree(mix(kind, std::min(at, kLastBytes) << 8 | before), bytes[i], 8));
        if (at < kLastBytes)
            last[at] = bytes[i];
    }
    ++m_ordinal;
    return checkOverrun();
}

bool LinkModel::name(uint8_t *bytes, uint32_t count)
{
    const uint32_t base = mix('N', m_kind);
    ++m_ordinal;
    const bool encoding = m_role == Role::Encode;
    auto take = [&](int entry) {
        if (!encoding)
            std::copy_n(m_names.bytes(entry), count, bytes);
        m_names.useEntry(m_kind, entry);
        return checkOverrun();
    };
    const int next = m_names.successor(m_kind);
    if (next >= 0 && m_names.length(next) == count) {
        const bool same = encoding && std::equal(bytes, bytes + count, m_names.bytes(next));
        if (bit(base, same))
            return take(next);
    }
    if (const uint32_t known = m_names.countOfLength(count)) {
        const int found = encoding ? m_names.find(bytes, count) : 0;
        if (bit(base + 1, found >= 0)) {
            uint32_t index = uint32_t(found);
            if (!codeNumber(mix(base, 'I'), index, 8))
                return false;
            if (index >= known)
                return bad("name " + std::to_string(index) + " beyond the "
                    + std::to_string(known) + " known of its length");
            return take(m_names.entryOfLength(count, index));
        }
    }
    // in the context of the byte before alone: a short session's few new names (its program's
    // name, class and command line) teach it in time, where pairs of bytes are mostly new
    uint8_t before = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t base = mix('n', before);
        // decoding, a short session's longest run of decisions: each reads its next model ahead
        if (m_role == Role::Decode) {
            m_decisions += 8;
            bytes[i] = uint8_t(
                m_decoder.decodeTreeAhead(&m_contexts.models[0], base, kContextMask, 8));
        } else {
            bytes[i] = uint8_t(tree(base, bytes[i], 8));
        }
        before = bytes[i];
    }
    // not among the names of its length, so not known at all
    m_names.add(m_kind, bytes, count);
    return checkOverrun();
}

bool LinkModel::goesInline(uint32_t length)
{
    if (m_sideStarted || length < kInlineShortest || length > kInlineRun || length > m_inlineLeft)
        return false;
    m_inlineLeft -= length;
    return true;
}

void LinkModel::inlineBytes(uint8_t *bytes, uint32_t length)
{
    uint8_t before = 0;
    for (uint32_t i = 0; i < length; ++i) {
        bytes[i] = uint8_t(tree(mix('s', before), bytes[i], 8));
        before = bytes[i];
    }
}

void LinkModel::putBytes(const uint8_t *bytes, uint32_t length)
{
    m_used = true;
    if (goesInline(length)) {
        uint8_t copy[kInlineRun];
        std::copy_n(bytes, length, copy);
        inlineBytes(copy, length);
        return;
    }
    m_side.insert(m_side.end(), bytes, bytes + length);
}

const uint8_t *LinkModel::takeBytes(uint32_t length)
{
    if (goesInline(length)) {
        inlineBytes(m_inline.data(), length);
        if (!checkOverrun())
            return nullptr;
        return m_inline.data();
    }
    if (sideRemaining() < length) {
        bad("side bytes of length " + std::to_string(length) + " with only "
            + std::to_string(sideRemaining()) + " left in the frame");
        return nullptr;
    }
    // never nullptr for a valid request, even of no bytes from an empty stream
    static const uint8_t none = 0;
    const uint8_t *bytes = length ? m_side.data() + m_sidePosition : &none;
    m_sidePosition += length;
    return bytes;
}
