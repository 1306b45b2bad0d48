#include "messagepredictor.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{

uint32_t slotOf(uint32_t kind)
{
    return (kind * 0x9e3779b1u) >> 26;
}

// Rule 0 moves a word on by its step; rule back << 4 | (d + 4) copies word i + d of the
// message `back` before (1 or 2). Tried in this order, the nearest places first: two words
// apart is the other point of a pair, the next word two messages back text shifted a place a
// message.
struct CopyRule {
    uint8_t back;
    int8_t d;
};
constexpr CopyRule kCopyRules[] = { { 1, 0 }, { 1, -1 }, { 1, 1 }, { 1, -2 }, { 1, 2 }, { 2, 1 },
    { 2, 0 }, { 2, -1 }, { 2, -2 }, { 2, 2 } };

// Bytes of room before and after the messages held, so that a copy's source a few words out of
// its message reads memory of the kind's (its bits are not used).
constexpr size_t kHeldMargin = 16;

} // namespace

static_assert(MessagePredictor::kMaxLength % 2 == 0);
static_assert(MessagePredictor::kMaxWords <= 64); // exceptions go as 6-bit places

void MessagePredictor::clear()
{
    for (Kind &k : m_kinds) {
        std::vector<uint8_t> bytes;
        std::vector<uint8_t> rules;
        std::vector<Models> models;
        std::unique_ptr<Copy[]> copies;
        std::vector<uint8_t> far;
        std::unique_ptr<CycleRoom> room;
        copies.swap(k.copies);
        far.swap(k.far);
        room.swap(k.room);
        bytes.swap(k.bytes);
        rules.swap(k.rules);
        models.swap(k.models);
        k = Kind {};
        k.bytes.swap(bytes); // the memory stays for the next link
        k.rules.swap(rules);
        k.models.swap(models); // (zeroed when claimed)
        k.copies.swap(copies);
        k.far.swap(far);
        if (room) { // (the index's entries are checked against the messages)
            room->indexBits = 0;
            room->total = 0;
            room->hashed = 0;
        }
        k.room.swap(room);
    }
    m_offered = nullptr;
    m_added = nullptr;
    m_addedMissed = false;
    m_last = ~0u;
    m_prediction = nullptr;
}

MessagePredictor::Kind &MessagePredictor::claim(uint32_t kind, uint32_t length)
{
    Kind &k = m_kinds[slotOf(kind)];
    if (k.models.empty())
        k.models.resize(1);
    if (k.kind != kind || k.length != length) {
        // the long history holds one kind of one length
        k.cycleCapacity = std::min(kCycle, kCycleBytes / length);
        if (k.cycleCapacity && k.room && k.room->size) // (the room kept: as many this long)
            k.room->exact.resize((k.room->size / length + 63) / 64);
        k.cycleHead = 0;
        k.cycleUsed = 0;
        k.period = 0;
        k.cycleOutcome = 0;
        if (k.room)
            k.room->hashed = k.room->total;
        k.pending = 0;
        k.cursor = 0;
        k.behind = 0;
        k.beforeCycle = 0;
    }
    if (k.kind != kind) {
        k.kind = kind;
        k.next = ~0u;
        k.outcome = 0;
        k.lastException = 0;
        k.models[0] = Models {};
        k.farExact = 0; // (the rows may go on from another kind's messages; these do not)
        k.farException = 0;
    }
    if (k.length != length)
        k.farExact = 0;
    if (k.length != length || k.count == 0) {
        k.length = length;
        k.count = 0;
        k.head = 0;
        k.stride = 1;
        for (uint32_t i = 0; i < kHistory; ++i) {
            k.row[i] = uint8_t(i);
            k.users[i] = 1;
        }
        k.users[kHistory] = 0;
    }
    if (k.bytes.empty()) {
        k.bytes.resize(size_t(kHistory) * kMaxLength + 2 * kHeldMargin);
        k.rules.resize(size_t(kRows) * kMaxWords + 8); // a last word read eight at a time
        // zeroed at once: value-initialised, the copies were set one by one
        constexpr size_t kCopies = size_t(kRows) * kMaxCopies;
        k.copies.reset(new Copy[kCopies]);
        std::memset(k.copies.get(), 0, kCopies * sizeof(Copy));
    }
    return k;
}

uint32_t MessagePredictor::slot(const Kind &k, uint32_t back)
{
    // back < kHistory: one wrap at most
    const uint32_t at = k.head + kHistory - 1 - back;
    return at >= kHistory ? at - kHistory : at;
}

const uint8_t *MessagePredictor::held(const Kind &k, uint32_t back) const
{
    return k.bytes.data() + kHeldMargin + size_t(slot(k, back)) * kMaxLength;
}

bool MessagePredictor::heldExact(const Kind &k, uint32_t back) const
{
    return k.exact >> back & 1;
}

const MessagePredictor::Copy *MessagePredictor::heldCopies(const Kind &k, uint32_t back) const
{
    return k.copies.get() + size_t(k.row[slot(k, back)]) * kMaxCopies;
}

void MessagePredictor::shareRow(Kind &k, uint32_t r)
{
    --k.users[k.row[k.head]];
    ++k.users[r];
    k.row[k.head] = uint8_t(r);
}

uint32_t MessagePredictor::freshRow(Kind &k)
{
    --k.users[k.row[k.head]];
    uint32_t r = 0;
    while (k.users[r]) // (kHistory messages leave one of kRows rows free at least)
        ++r;
    k.users[r] = 1;
    k.row[k.head] = uint8_t(r);
    return r;
}

bool MessagePredictor::exactFrom(const Kind &k, uint32_t stride, uint32_t from) const
{
    const uint32_t all = ((1u << 2 * stride) - 1) << from;
    return k.count >= from + 2 * stride && (k.rulesExact >> (from + stride - 1) & 1)
        && (k.exact & all) == all;
}

namespace
{

// The messages a prediction is made of: the rules to apply, the two a step is taken from, and
// the two words are copied from.
struct Sources {
    const MessagePredictor::Copy *copies;
    uint32_t copyCount;
    const uint8_t *later;
    const uint8_t *earlier;
    const uint8_t *copied[2];
    uint32_t words;
};

uint16_t raw16(const uint8_t *p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

uint64_t raw64(const uint8_t *p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// Eight 16-bit words at a time, in the link's byte order.
using Words8 = uint16_t __attribute__((vector_size(16)));

template <bool BigEndian> Words8 swapped(Words8 words)
{
    return BigEndian ? Words8((words << 8) | (words >> 8)) : words;
}

// Every word moved on by its step, 2 * later - earlier (words rounded up to eight: into has
// room for kMaxLength).
template <bool BigEndian>
void stepAll(const uint8_t *later, const uint8_t *earlier, uint32_t words, uint8_t *into)
{
    static_assert(MessagePredictor::kMaxWords % 8 == 0);
    for (uint32_t i = 0; i < words; i += 8) {
        Words8 l, e;
        std::memcpy(&l, later + 2 * i, 16);
        std::memcpy(&e, earlier + 2 * i, 16);
        l = swapped<BigEndian>(l);
        const Words8 step = swapped<BigEndian>(l + l - swapped<BigEndian>(e));
        std::memcpy(into + 2 * i, &step, 16);
    }
}

// Word i moved on by its step, as stepAll makes it.
uint16_t stepWord(const uint8_t *later, const uint8_t *earlier, uint32_t i, bool bigEndian)
{
    uint16_t l = raw16(later + 2 * i);
    uint16_t e = raw16(earlier + 2 * i);
    if (bigEndian) {
        l = __builtin_bswap16(l);
        e = __builtin_bswap16(e);
    }
    const uint16_t step = uint16_t(2 * l - e);
    return bigEndian ? __builtin_bswap16(step) : step;
}

// Every word moved on by its step first, then the words whose rule copies, run by run.
template <bool BigEndian> inline void predictAs(const Sources &from, uint8_t *into)
{
    stepAll<BigEndian>(from.later, from.earlier, from.words, into);
    for (uint32_t c = 0; c < from.copyCount; ++c) {
        const MessagePredictor::Copy run = from.copies[c];
        uint8_t *const to = into + 2 * run.at;
        if (!run.source) {
            std::memset(to, 0, 2 * run.count);
            continue;
        }
        const uint8_t *const source = from.copied[run.source - 1] + 2 * (run.at + run.offset);
        switch (run.count) { // (mostly a word or two: copies of a fixed size, in place)
        case 1:
            std::memcpy(to, source, 2);
            break;
        case 2:
            std::memcpy(to, source, 4);
            break;
        case 3:
            std::memcpy(to, source, 6);
            break;
        case 4:
            std::memcpy(to, source, 8);
            break;
        default:
            std::memcpy(to, source, 2 * run.count);
        }
    }
}

// Per source (1 back, 2 back), the first of its copies in kCopyRules' order among those found:
// bit d + 2 of the index set where word i + d made the word.
struct FirstCopies {
    constexpr FirstCopies()
    {
        for (uint32_t back = 1; back <= 2; ++back)
            for (uint32_t found = 1; found < 32; ++found)
                for (const CopyRule rule : kCopyRules)
                    if (rule.back == back && (found >> (rule.d + 2) & 1)) {
                        of[back - 1][found] = uint8_t(back << 4 | (rule.d + 4));
                        break;
                    }
    }
    uint8_t of[2][32] {};
};
constexpr FirstCopies s_firstCopies;

// Bit d + 2 set where word i + d of source is word, for d from -2 to 2 (source readable two
// words before i and six after).
uint32_t foundNear(const uint8_t *source, uint32_t i, uint16_t word)
{
#if defined(__SSE2__)
    const __m128i near = _mm_loadu_si128(reinterpret_cast<const __m128i *>(source + 2 * i - 4));
    const __m128i equal = _mm_cmpeq_epi16(near, _mm_set1_epi16(int16_t(word)));
    return uint32_t(_mm_movemask_epi8(_mm_packs_epi16(equal, equal))) & 0x1f;
#else
    uint32_t found = 0;
    for (uint32_t b = 0; b < 5; ++b)
        found |= uint32_t(raw16(source + 2 * i + 2 * b - 4) == word) << b;
    return found;
#endif
}

// The first rule that makes word i of message from sources (a null source: not held), given
// the word its step makes where there is one (stepped). Equal words are equal in either byte
// order.
uint8_t ruleFor(const Sources &from, const uint8_t *message, uint32_t i, const uint16_t *stepped)
{
    const uint16_t word = raw16(message + 2 * i);
    if (stepped && *stepped == word)
        return 0;
    // the places i - 2 to i + 2 that are in the message
    const uint32_t low = i < 2 ? 2 - i : 0;
    const uint32_t high = std::min<uint32_t>(5, from.words + 2 - i);
    const uint32_t inside = ((1u << high) - 1) & ~((1u << low) - 1);
    for (uint32_t b = 0; b < 2; ++b)
        if (const uint8_t *const source = from.copied[b])
            if (const uint32_t found = foundNear(source, i, word) & inside)
                return s_firstCopies.of[b][found];
    return 0;
}

// Bit i set where word i of a and of b are equal, for the words of blocks of 16 (both readable
// that far).
uint64_t equalWords(const uint8_t *a, const uint8_t *b, uint32_t blocks)
{
    uint64_t equal = 0;
    for (uint32_t k = 0; k < blocks; ++k) {
        const uint8_t *const x = a + 32 * k;
        const uint8_t *const y = b + 32 * k;
#if defined(__SSE2__)
        auto load = [](const uint8_t *p) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        };
        const __m128i low = _mm_cmpeq_epi16(load(x), load(y));
        const __m128i high = _mm_cmpeq_epi16(load(x + 16), load(y + 16));
        equal |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_packs_epi16(low, high)))) << (16 * k);
#else
        for (uint32_t i = 0; i < 16; ++i)
            equal |= uint64_t(raw16(x + 2 * i) == raw16(y + 2 * i)) << (16 * k + i);
#endif
    }
    return equal;
}

// ruleFor for every word of a message at once: each rule in turn takes the words it makes
// that no rule before it made, found for all of them in a few vector compares (a line of text
// that no rule makes would try every rule on every word). message and stepped are readable to
// kMaxLength, the sources a few words either side of it.
void rulesFor(const Sources &from, const uint8_t *message, const uint8_t *stepped, uint8_t *rules)
{
    const uint32_t words = from.words;
    const uint32_t blocks = (words + 15) / 16;
    const uint64_t all = words >= 64 ? ~0ull : (1ull << words) - 1;
    std::memset(rules, 0, words);
    uint64_t left = all;
    if (stepped)
        left &= ~equalWords(message, stepped, blocks);
    for (const CopyRule rule : kCopyRules) {
        const uint8_t *const source = from.copied[rule.back - 1];
        if (!left)
            break;
        if (!source)
            continue;
        // word i + d in the message
        const uint64_t inside = rule.d >= 0 ? all >> rule.d : (all << -rule.d) & all;
        uint64_t made = equalWords(message, source + 2 * rule.d, blocks) & inside & left;
        left &= ~made;
        for (const uint8_t code = uint8_t(rule.back << 4 | (rule.d + 4)); made; made &= made - 1)
            rules[__builtin_ctzll(made)] = code;
    }
}

// A word its step missed that a copy from another place makes (text shifted along a line, where
// its characters wrap round) tells that the step made the words around it only by chance: the
// run of words around it that the same copy makes (the line's characters, not a field beside
// them that equals one of the message before by chance) take the copy where they went by a
// step, and it goes on making them when the wrap reaches them.
void spreadCopy(const Sources &from, const uint8_t *message, uint32_t at, uint8_t rule,
    uint8_t *rules)
{
    const int32_t d = int32_t(rule & 15) - 4;
    if (rule == 0 || d == 0)
        return;
    const uint8_t *const source = from.copied[(rule >> 4) - 1];
    if (!source)
        return;
    const uint32_t words = from.words;
    const uint64_t all = words >= 64 ? ~0ull : (1ull << words) - 1;
    const uint64_t inside = d >= 0 ? all >> d : (all << -d) & all;
    const uint64_t made = equalWords(message, source + 2 * d, (words + 15) / 16) & inside;
    const uint64_t above = ~made & (~0ull << at);
    const uint64_t below = ~made & ((1ull << at) - 1);
    const uint32_t high = above ? uint32_t(__builtin_ctzll(above)) : 64;
    const uint32_t low = below ? 64 - uint32_t(__builtin_clzll(below)) : 0;
    for (uint32_t i = low; i < high; ++i)
        rules[i] = rules[i] ? rules[i] : rule;
}

} // namespace

bool MessagePredictor::predicts(
    const Kind &k, uint32_t stride, uint32_t from, uint8_t *into, const uint8_t *target) const
{
    if (k.count < from + 2 * stride)
        return false;
    const uint32_t made = from + stride - 1;
    const Sources sources { heldCopies(k, made), k.copyCount[k.row[slot(k, made)]], held(k, made),
        held(k, from + 2 * stride - 1), { held(k, from), held(k, from + 1) }, k.length / 2 };
    if (into) {
        if (m_bigEndian)
            predictAs<true>(sources, into);
        else
            predictAs<false>(sources, into);
        return true;
    }
    std::array<uint8_t, kMaxLength> predicted;
    if (m_bigEndian)
        predictAs<true>(sources, predicted.data());
    else
        predictAs<false>(sources, predicted.data());
    return std::memcmp(predicted.data(), target, k.length) == 0;
}

bool MessagePredictor::offerExact() const
{
    return m_offered && exactFrom(*m_offered, m_offered->stride, 0);
}

const uint8_t *MessagePredictor::offered()
{
    // predicts() from the latest on, written out: once a predicted message
    const Kind &k = *m_offered;
    const uint32_t newest = k.head == 0 ? kHistory - 1 : k.head - 1;
    auto at
        = [&](uint32_t back) { return newest >= back ? newest - back : newest + kHistory - back; };
    uint8_t *const bytes = m_offered->bytes.data() + kHeldMargin;
    const uint32_t made = at(k.stride - 1);
    const uint32_t row = k.row[made];
    const Sources sources { k.copies.get() + size_t(row) * kMaxCopies, k.copyCount[row],
        bytes + size_t(made) * kMaxLength, bytes + size_t(at(2 * k.stride - 1)) * kMaxLength,
        { bytes + size_t(newest) * kMaxLength, bytes + size_t(at(1)) * kMaxLength }, k.length / 2 };
    m_prediction = bytes + size_t(k.head) * kMaxLength;
    if (m_bigEndian)
        predictAs<true>(sources, m_prediction);
    else
        predictAs<false>(sources, m_prediction);
    return m_prediction;
}

uint32_t MessagePredictor::exceptions(const uint8_t *message, Exceptions &words) const
{
    const Kind &k = *m_offered;
    if (kindOf(message) != (k.kind & 0xffff))
        return 0;
    uint32_t count = 0;
    auto differs = [&](uint32_t i) {
        if (!exceptionAllowed(i) || count == kMaxExceptions)
            return false;
        words[count++] = uint8_t(i);
        return true;
    };
    const uint32_t wordsIn = k.length / 2;
    uint32_t i = 0;
    for (; i + 4 <= wordsIn; i += 4)
        for (uint64_t x = raw64(message + 2 * i) ^ raw64(m_prediction + 2 * i); x;) {
            const uint32_t at = uint32_t(__builtin_ctzll(x)) / 16;
            x &= ~(0xffffull << (16 * at));
            if (!differs(i + at))
                return 0;
        }
    for (; i < wordsIn; ++i)
        if (wordAt(message, i) != wordAt(m_prediction, i) && !differs(i))
            return 0;
    return count;
}

void MessagePredictor::compile(Kind &k, uint32_t r)
{
    // Rules are mostly steps, so they are looked at eight at a time, and neighbours mostly
    // copy alike (text one line back, shifted): a run of words with one rule is one copy.
    // (Rows of rules have eight bytes of room after their last.)
    const uint8_t *const rules = k.rules.data() + size_t(r) * kMaxWords;
    Copy *const copies = k.copies.get() + size_t(r) * kMaxCopies;
    const uint32_t words = k.length / 2;
    uint32_t n = 0;
    for (uint32_t i = 0; i < words;) {
        uint64_t eight = raw64(rules + i);
        if (words - i < 8)
            eight &= ~0ull >> (64 - 8 * (words - i));
        if (!eight) {
            i += 8;
            continue;
        }
        i += uint32_t(__builtin_ctzll(eight)) / 8;
        const uint8_t rule = rules[i];
        uint32_t end = i + 1;
        for (const uint64_t same = rule * 0x0101010101010101ull; end < words;) {
            const uint64_t differ = raw64(rules + end) ^ same;
            if (differ) {
                end += uint32_t(__builtin_ctzll(differ)) / 8;
                break;
            }
            end += 8;
        }
        end = std::min(end, words);
        // (inferred only where it was in the message: a source out of it reads as zeros)
        const int32_t offset = int32_t(rule & 15) - 4;
        const uint32_t first = std::min(uint32_t(std::max<int32_t>(int32_t(i), -offset)), end);
        const uint32_t last
            = std::max(uint32_t(std::min<int32_t>(int32_t(end), int32_t(words) - offset)), first);
        if (first > i)
            copies[n++] = { uint8_t(i), uint8_t(first - i), 0, 0 };
        if (last > first)
            copies[n++]
                = { uint8_t(first), uint8_t(last - first), uint8_t(rule >> 4), int8_t(offset) };
        if (end > last)
            copies[n++] = { uint8_t(last), uint8_t(end - last), 0, 0 };
        i = end;
    }
    k.copyCount[r] = uint8_t(n);
}

inline void MessagePredictor::pushFar(Kind &k, const uint8_t *held, bool exact)
{
    if (!keepsFar(k.length))
        return;
    // (whole places from where the message is held: a copy of known size, no call)
    const size_t at = size_t(k.farHead) * kMaxLength;
    if (k.far.size() < at + kMaxLength)
        k.far.resize(at + kMaxLength); // grown as used: a short session touches little
    std::memcpy(k.far.data() + at, held, kMaxLength);
    k.farExact = k.farExact << 1 | uint64_t(exact);
    k.farHead = k.farHead + 1 == kFar ? 0 : k.farHead + 1;
}

void MessagePredictor::push(Kind &k, const uint8_t *message, bool exact, bool taken,
    const Exceptions *exceptions, uint32_t count, bool inferred)
{
    // The message goes straight into the place of the oldest, which no rule reads (it is
    // 2 * kMaxStride back at most); its rules are found from it where it lies, readable to
    // kMaxLength.
    static_assert(kHistory > 2 * kMaxStride);
    uint8_t *const into = k.bytes.data() + kHeldMargin + size_t(k.head) * kMaxLength;
    if (message != into) // (the decoding end's offer is built there)
        std::memcpy(into, message, k.length);
    const uint32_t words = k.length / 2;
    const uint32_t s = k.stride;
    bool rulesExact = exact;
    const bool stepped = k.count >= 2 * s;
    const Sources from { nullptr, 0, nullptr, nullptr,
        { k.count >= 1 ? held(k, 0) : nullptr, k.count >= 2 ? held(k, 1) : nullptr }, words };
    if (taken) {
        // The offer's rules but at the exceptions, which mostly keep theirs (a new value that
        // nothing copies): then the message shares the offer's row.
        const uint32_t offer = k.row[slot(k, s - 1)];
        const uint8_t *const offered = k.rules.data() + size_t(offer) * kMaxWords;
        Exceptions rules {};
        bool same = true;
        for (uint32_t e = 0; e < count; ++e) {
            const uint32_t i = (*exceptions)[e];
            uint16_t step = 0;
            if (stepped)
                step = stepWord(held(k, s - 1), held(k, 2 * s - 1), i, m_bigEndian);
            rules[e] = ruleFor(from, into, i, stepped ? &step : nullptr);
            same = same && rules[e] == offered[i];
        }
        if (same) {
            shareRow(k, offer);
        } else {
            const uint32_t r = freshRow(k);
            uint8_t *const row = k.rules.data() + size_t(r) * kMaxWords;
            std::memcpy(row, offered, kMaxWords);
            for (uint32_t e = 0; e < count; ++e)
                row[(*exceptions)[e]] = rules[e];
            // (lines of text only: in shorter kinds a copy mends fields that a spread would
            // only make dearer to offer)
            for (uint32_t e = 0; keepsFar(k.length) && e < count; ++e)
                spreadCopy(from, into, (*exceptions)[e], rules[e], row);
            compile(k, r);
        }
    } else {
        const uint32_t before = (1u << std::min(k.count, 2 * s)) - 1;
        rulesExact = rulesExact && (k.exact & before) == before;
        std::array<uint8_t, kMaxLength> steps {};
        if (stepped && inferred) {
            if (m_bigEndian)
                stepAll<true>(held(k, s - 1), held(k, 2 * s - 1), words, steps.data());
            else
                stepAll<false>(held(k, s - 1), held(k, 2 * s - 1), words, steps.data());
        }
        const uint32_t r = freshRow(k);
        uint8_t *const row = k.rules.data() + size_t(r) * kMaxWords;
        if (inferred) {
            rulesFor(from, into, stepped ? steps.data() : nullptr, row);
            compile(k, r);
        } else {
            std::memset(row, 0, words);
            k.copyCount[r] = 0;
        }
    }
    constexpr uint32_t kHeld = (1u << kHistory) - 1;
    k.exact = uint16_t((k.exact << 1 | uint32_t(exact)) & kHeld);
    k.rulesExact = uint16_t((k.rulesExact << 1 | uint32_t(rulesExact)) & kHeld);
    k.head = k.head + 1 == kHistory ? 0 : k.head + 1;
    k.count = std::min(k.count + 1, kHistory);
    pushFar(k, into, exact);
    if (k.cycleCapacity)
        pushCycle(k, into, exact);
}

void MessagePredictor::pushCycle(Kind &k, const uint8_t *held, bool exact)
{
    if (k.beforeCycle < kCycleFrom) {
        ++k.beforeCycle;
        return;
    }
    if (!k.period && k.cycleUsed >= kCycleTrial && keepsFar(k.length)) {
        // Lines of text that have not come round by now mostly never do (a terminal's):
        // holding them would cost both ends a copy each, and the encoding end a search.
        k.cycleCapacity = 0;
        k.cycleUsed = 0;
        return;
    }
    flush(k);
    growCycle(k, 1);
    CycleRoom &room = *k.room;
    std::memcpy(room.bytes.get() + size_t(k.cycleHead) * k.length, held, k.length);
    const uint32_t word = k.cycleHead / 64;
    const uint64_t bit = uint64_t(1) << (k.cycleHead % 64);
    room.exact[word] = exact ? room.exact[word] | bit : room.exact[word] & ~bit;
    k.cycleHead = k.cycleHead + 1 == k.cycleCapacity ? 0 : k.cycleHead + 1;
    k.cycleUsed = std::min(k.cycleUsed + 1, k.cycleCapacity);
    ++room.total;
}

void MessagePredictor::flush(Kind &k)
{
    // (a loop is only found among messages held: they have their room)
    if (!k.pending || !k.room)
        return;
    // Each is the one a period before it: copied in runs of a period at most (whose sources
    // are then in place), fewer whole loops where more than the history would hold.
    const uint32_t period = k.period;
    uint32_t n = k.pending;
    k.room->total += n;
    if (n > k.cycleCapacity)
        n -= (n - k.cycleCapacity) / period * period;
    while (n) {
        const uint32_t head = k.cycleHead;
        const uint32_t from = head >= period ? head - period : head + k.cycleCapacity - period;
        const uint32_t run
            = std::min({ n, period, k.cycleCapacity - head, k.cycleCapacity - from });
        growCycle(k, run);
        // (the source may lie ahead of the place in a full history: older, not yet replaced)
        std::memmove(k.room->bytes.get() + size_t(head) * k.length,
            k.room->bytes.get() + size_t(from) * k.length, size_t(run) * k.length);
        for (uint32_t i = head; i < head + run;) { // (a word of bits at a time)
            const uint32_t bits = std::min(64 - i % 64, head + run - i);
            k.room->exact[i / 64] |= (bits == 64 ? ~uint64_t(0) : (uint64_t(1) << bits) - 1)
                << (i % 64);
            i += bits;
        }
        k.cycleHead = head + run == k.cycleCapacity ? 0 : head + run;
        k.cycleUsed = std::min(k.cycleUsed + run, k.cycleCapacity);
        n -= run;
    }
    k.pending = 0;
    k.cursor = 0;
}

inline void MessagePredictor::growCycle(Kind &k, uint32_t count)
{
    // A kind's first 64 fit a small block (a short session touches little), then it takes
    // room for all it may hold: one copy, and no bytes cleared that are written anyway.
    if (!k.room)
        k.room = std::make_unique<CycleRoom>();
    CycleRoom &room = *k.room;
    const size_t end = size_t(k.cycleHead + count) * k.length;
    if (room.size >= end)
        return;
    const size_t bytes = std::max(end,
        room.size ? size_t(k.cycleCapacity) * k.length
                  : size_t(std::min(64u, k.cycleCapacity)) * k.length);
    std::unique_ptr<uint8_t[]> larger(new uint8_t[bytes]);
    // (not yet full: the messages held lie before the head)
    if (k.cycleHead)
        std::memcpy(larger.get(), room.bytes.get(), size_t(k.cycleHead) * k.length);
    room.bytes.swap(larger);
    room.size = bytes;
    room.exact.resize((bytes / k.length + 63) / 64);
}

namespace
{

// A message's place in its kind's index of earlier ones: its first byte and those from its
// third on (lengths of 4 to 128 bytes).
uint32_t cycleHash(const uint8_t *message, uint32_t length, uint32_t bits)
{
    constexpr uint64_t kOdd = 0x9e3779b97f4a7c15u;
    uint64_t h = (message[0] + uint64_t(length) * 256) * kOdd;
    uint32_t i = 2;
    for (; i + 8 <= length; i += 8) {
        h = (h ^ raw64(message + i)) * kOdd;
        h ^= h >> 29;
    }
    if (i < length) {
        uint64_t last = 0;
        std::memcpy(&last, message + i, length - i);
        h = (h ^ last) * kOdd;
        h ^= h >> 29;
    }
    return uint32_t(h * kOdd >> (64 - bits));
}

} // namespace

uint32_t MessagePredictor::cycleMatch(const uint8_t *message)
{
    Kind &k = *m_offered;
    if (!k.cycleUsed)
        return 0;
    flush(k);
    // (grown with the history, all held indexed anew: a kind's first search clears little)
    const uint32_t bits = std::clamp<uint32_t>(34 - __builtin_clz(k.cycleUsed), 6, kIndexBits);
    CycleRoom &room = *k.room;
    if (room.indexBits < bits) {
        room.indexBits = bits;
        room.index.assign(size_t(1) << bits, 0);
        room.hashed = 0;
    }
    // the messages held since the last search, oldest first (a later equal one wins)
    for (uint64_t n = std::max(room.hashed, room.total - k.cycleUsed); n < room.total; ++n)
        if (const uint8_t *held = cycled(uint32_t(room.total - n)))
            room.index[cycleHash(held, k.length, room.indexBits)] = uint32_t(n) + 1;
    room.hashed = room.total;
    const uint32_t number = room.index[cycleHash(message, k.length, room.indexBits)];
    if (!number)
        return 0;
    // (numbers wrap at 2^32: the distance is checked against what is held, the bytes too)
    const uint32_t back = uint32_t(room.total) - (number - 1);
    const uint8_t *const held = cycled(back);
    if (!held || held[0] != message[0] || std::memcmp(held + 2, message + 2, k.length - 2) != 0)
        return 0;
    return back;
}

void MessagePredictor::cycleTaken(uint32_t back)
{
    // Counted only: the long history holds it when next asked, the last kHistory catch up from
    // there (a loop mostly goes on as it went).
    Kind &k = *m_offered;
    if (back != k.period) {
        flush(k);
        k.period = back;
    }
    ++k.pending;
    if (++k.cursor == k.period)
        k.cursor = 0;
    ++k.behind;
    k.cycleOutcome = 1;
    m_offered = nullptr;
    m_added = nullptr;
    m_addedMissed = false;
    m_last = k.kind;
}

uint32_t MessagePredictor::farMatch(
    const uint8_t *message, Exceptions &words, uint32_t &count) const
{
    const Kind &k = *m_offered;
    if (kindOf(message) != (k.kind & 0xffff) || !keepsFar(k.length))
        return 0;
    const uint32_t wordsIn = k.length / 2;
    uint32_t best = 0;
    uint32_t fewest = kMaxExceptions + 1;
    for (uint64_t held = k.farExact; held && fewest > 0; held &= held - 1) {
        const uint32_t back = uint32_t(__builtin_ctzll(held)) + 1;
        const uint8_t *const source = farHeld(k, back);
        Exceptions found {};
        uint32_t n = 0;
        // (a word that may not differ, or one more than the best so far, rules it out)
        auto differs = [&](uint32_t at) {
            if (n + 1 >= fewest || !allowedIn(source, at)) {
                n = fewest;
                return false;
            }
            found[n++] = uint8_t(at);
            return true;
        };
        uint32_t i = 0;
        for (; i + 4 <= wordsIn && n < fewest; i += 4)
            for (uint64_t x = raw64(message + 2 * i) ^ raw64(source + 2 * i); x;) {
                const uint32_t at = uint32_t(__builtin_ctzll(x)) / 16;
                x &= ~(0xffffull << (16 * at));
                if (!differs(i + at))
                    break;
            }
        for (; i < wordsIn && n < fewest; ++i)
            if (wordAt(message, i) != wordAt(source, i) && !differs(i))
                break;
        if (n < fewest) {
            fewest = n;
            best = back;
            words = found;
        }
    }
    count = best ? fewest : 0;
    return best;
}

bool MessagePredictor::offerFar(uint32_t back)
{
    const Kind &k = *m_offered;
    // (the decoding end holds every message as exact)
    if (back == 0 || back > kFar || !(k.farExact >> (back - 1) & 1))
        return false;
    m_prediction = m_offered->bytes.data() + kHeldMargin + size_t(k.head) * kMaxLength;
    std::memcpy(m_prediction, farHeld(k, back), k.length);
    return true;
}

void MessagePredictor::farTaken(const uint8_t *message, const Exceptions &words, uint32_t count)
{
    Kind &k = *m_offered;
    if (count)
        k.farException = words[0];
    // Its rules are all steps, not inferred: it was taken from far back for want of any rule
    // that made it from the messages just before, and the next one mostly goes on from it (the
    // next line of a column started over).
    hold(k.kind & 0xffff, message, k.length, true, false, false);
}

void MessagePredictor::follow(uint32_t kind)
{
    if (m_last != ~0u)
        if (Kind *last = find(m_last))
            last->next = kind;
    m_last = kind;
}

inline uint8_t *MessagePredictor::holdTaken(Kind &k, const uint8_t *message)
{
    // push() of a message taken as offered, written out: it shares the offer's rules
    shareRow(k, k.row[slot(k, k.stride - 1)]);
    uint8_t *const into = k.bytes.data() + kHeldMargin + size_t(k.head) * kMaxLength;
    if (message != into)
        std::memcpy(into, message, k.length);
    constexpr uint32_t kHeld = (1u << kHistory) - 1;
    k.exact = uint16_t((k.exact << 1 | 1) & kHeld);
    k.rulesExact = uint16_t((k.rulesExact << 1 | 1) & kHeld);
    k.head = k.head + 1 == kHistory ? 0 : k.head + 1;
    k.count = std::min(k.count + 1, kHistory);
    return into;
}

void MessagePredictor::pushTaken(Kind &k, const uint8_t *message)
{
    uint8_t *const into = holdTaken(k, message);
    pushFar(k, into, true);
    if (k.cycleCapacity)
        pushCycle(k, into, true);
}

void MessagePredictor::catchUp(Kind &k)
{
    // the last of the messages sent a loop back, as if each had been taken as offered
    flush(k);
    for (uint32_t back = std::min(k.behind, kHistory); back > 0; --back)
        holdTaken(k, cycledIn(k, back));
    k.behind = 0;
}

void MessagePredictor::taken(const uint8_t *message, const Exceptions *exceptions, uint32_t count)
{
    Kind &k = *m_offered;
    if (count)
        push(k, message, true, true, exceptions, count);
    else
        pushTaken(k, message);
    k.outcome = count ? 2 : 1;
    if (count)
        k.lastException = (*exceptions)[0];
    m_offered = nullptr;
    // after a message that missed in several words, the stride that would have predicted it
    // all (one word is mostly a new value; coding a stride then costs more than it brings)
    m_added = count >= 2 ? &k : nullptr;
    m_addedMissed = true;
    // follow(k.kind), but the kind before already has k as the one that followed it: that is
    // how it was offered
    m_last = k.kind;
}

void MessagePredictor::add(
    uint32_t kind, const uint8_t *message, uint32_t length, bool exact, bool moved)
{
    hold(kind, message, length, exact, moved, true);
}

void MessagePredictor::hold(
    uint32_t kind, const uint8_t *message, uint32_t length, bool exact, bool moved, bool inferred)
{
    if (m_offered)
        m_offered->outcome = 0;
    m_offered = nullptr;
    m_added = nullptr;
    m_addedMissed = false;
    // a kind of request of one length (a line of text, then the blanks after it)
    kind |= std::min(length / 2, 127u) << 16;
    if (length >= 4 && length <= kMaxLength && length % 2 == 0) {
        Kind &k = claim(kind, length);
        if (k.behind)
            catchUp(k);
        k.moved = moved;
        push(k, message, exact, false, nullptr, 0, inferred);
        m_added = &k;
    }
    follow(kind);
}

bool MessagePredictor::wantsStride() const
{
    return m_added && !m_added->moved && m_added->count >= 3;
}

uint32_t MessagePredictor::bestStride() const
{
    const Kind &k = *m_added;
    auto works = [&](uint32_t stride) {
        return heldExact(k, 0) && exactFrom(k, stride, 1)
            && predicts(k, stride, 1, nullptr, held(k, 0));
    };
    // (after an offer taken with exceptions, the kind's own stride made that offer)
    if (!m_addedMissed && works(k.stride))
        return k.stride;
    for (uint32_t stride = 1; stride <= kMaxStride; ++stride)
        if (stride != k.stride && works(stride))
            return stride;
    return k.stride;
}

uint32_t MessagePredictor::stride() const
{
    return m_added ? m_added->stride : 1;
}

void MessagePredictor::setStride(uint32_t stride)
{
    if (m_added && stride >= 1 && stride <= kMaxStride)
        m_added->stride = stride;
}
