#pragma once

#include "rangecoder.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// The last short messages of each kind in one direction, for the level-4 link's "message as
// predicted" code: a message that goes on with its kind's recent steps, every 16-bit field
// moved by the step it made `stride` messages before (a copy along a row, a line of text one
// line lower), costs one decision instead of one or more per field.
//
// The next message is guessed to be of the kind that followed the last one's kind last time.
// Each held message keeps, word by word, the rule that would have made it from the ones before:
// 2 * M[stride] - M[2 * stride] (M[1] the latest), else a copy of a word near its place in M[1]
// or M[2] (copies there and back swap fields). The prediction applies to each word the rule
// the message `stride` back had. The stride is the encoding end's choice, coded after each
// message that was not predicted, so that the decoding end never has to find it again. A
// message that differs from the prediction in a few words may go as those words.
// Failing that, a long message that is one of its kind's last kFar but for a few words may go
// as how far back that one lies and those words (a column of text starting over).
// A kind that comes round in a loop (x11perf's copies and text) goes, once the encoding end has
// named the loop's length, as one decision a message: the one that far back, which neither end
// predicts nor copies as it goes.
//
// The decoding end keeps the messages it rebuilt; the encoding end the ones it read, each with
// whether the decoding end rebuilt the very same bytes (a message the codecs did not reproduce
// exactly is never the base of a prediction). Everything that decides whether a prediction is
// offered (kinds, lengths, counts, strides, whether a kind moved the reply queue) is the same
// at both ends.
class MessagePredictor final
{
public:
    static constexpr uint32_t kMaxLength = 128;
    static constexpr uint32_t kMaxStride = 4;
    static constexpr uint32_t kHistory = 2 * kMaxStride + 1;
    static constexpr uint32_t kRows = kHistory + 1;
    static constexpr uint32_t kMaxWords = kMaxLength / 2;
    // Words a message may differ from its prediction in and still go as predicted.
    static constexpr uint32_t kMaxExceptions = 4;
    // Earlier messages of a kind kept for a message that repeats one of them but for a few
    // words (a column of text starting over draws a line it drew a column before).
    static constexpr uint32_t kFar = 64;
    // Only for kinds this long (lines of text): shorter ones cost less field by field than
    // keeping them would.
    static bool keepsFar(uint32_t length) { return length >= 64; }
    // Every kind also keeps a long history, for a request that repeats the one a whole loop
    // back (x11perf's copies come round every 22400 requests, its text every 3936 lines, a
    // terminal's short requests every few dozen): up to kCycle of them, in at most kCycleBytes.
    static constexpr uint32_t kCycleBits = 15;
    static constexpr uint32_t kCycle = 1u << kCycleBits;
    static constexpr uint32_t kCycleBytes = 1u << 20;
    // The long history starts after a kind's first kCycleFrom messages: a short session sends
    // fewer of each kind (rendercheck 155 at most), and none of it comes round.
    static constexpr uint32_t kCycleFrom = 256;
    // The encoding end's index of them: the last of each hash (of 2^kIndexBits at most, four
    // times as many as held at least).
    static constexpr uint32_t kIndexBits = 13;
    // A kind of lines of text keeps its long history only while a loop is found within this
    // many of them (x11perf's text comes round every 3936 lines).
    static constexpr uint32_t kCycleTrial = 8192;
    using Exceptions = std::array<uint8_t, kMaxExceptions>;

    // The kind of a message from its first two bytes: the opcode, and the minor opcode of an
    // extension's request.
    static uint32_t kindOf(const uint8_t *message)
    {
        return message[0] < 128 ? message[0] : message[0] | uint32_t(message[1]) << 8;
    }

    // A decision mostly 0 from the start (a kind that comes round is found once), in 1/65536
    // from one half as BitModel keeps it.
    static constexpr BitModel kRarely { uint16_t(63488 ^ BitModel::kHalf),
        uint16_t(63488 ^ BitModel::kHalf) };
    // The adaptive contexts of a kind's offers, their exceptions and strides, indexed
    // directly: an offer taken costs one decision without hashing a context.
    struct Models {
        std::array<BitModel, 3> taken; // by how the kind's last offer went
        std::array<BitModel, 3> excepted;
        std::array<BitModel, 4> count; // 2-bit tree
        // an exception's place: the same as the step says (first, later), else the step
        std::array<BitModel, 2> samePlace;
        std::array<std::array<BitModel, 64>, 2> step; // 6-bit trees
        // its change: through the changes cache (by order), else its size (first, later)
        std::array<BitModel, 4> hit;
        std::array<BitModel, 4> front;
        std::array<std::array<BitModel, 16>, 4> index; // 4-bit trees
        std::array<std::array<BitModel, 32>, 2> size; // 5-bit trees
        // an earlier message of the kind (by how its last offer went), how far back, and
        // whether as it was
        std::array<BitModel, 3> far;
        std::array<BitModel, 64> back; // 6-bit tree
        BitModel farAsItWas;
        BitModel sameStride;
        std::array<BitModel, 4> stride; // 2-bit tree
        // the request a loop back (by whether the last offer was), else one at another
        // distance (by whether the kind has a loop yet)
        std::array<BitModel, 2> cycle;
        std::array<BitModel, 2> newCycle { kRarely, kRarely };
    };

    // Words [at, at + count) of a prediction copied from its source (1: the message before,
    // 2: the one before that) offset words away, or zeros (source 0: out of the message).
    struct Copy {
        uint8_t at;
        uint8_t count;
        uint8_t source;
        int8_t offset;
    };
    // A rule run at each word, and two runs of zeros at its edges, at most.
    static constexpr uint32_t kMaxCopies = kMaxWords + 4;

    void setBigEndian(bool bigEndian) { m_bigEndian = bigEndian; }
    void clear();

    // Whether a message is offered as the next one (the same at both ends), its length, and
    // a context that tells the flag's coding apart by kind (below 2^23: its kindOf, and its
    // length in words from bit 16 on) and by how the kind's last offer went (not taken, taken,
    // taken with exceptions), in the two bits below.
    // Once a message: inline.
    bool offer(uint32_t &length, uint32_t &context)
    {
        m_offered = nullptr;
        const Kind *last = m_last == ~0u ? nullptr : find(m_last);
        Kind *k = last && last->next != ~0u ? find(last->next) : nullptr;
        if (!k || k->moved || k->count < 2 * k->stride)
            return false;
        m_offered = k;
        length = k->length;
        context = k->kind << 2 | k->outcome;
        return true;
    }
    // Encoding: whether the messages the offer is made of were rebuilt as they were read.
    bool offerExact() const;
    // The message offered, worked out only when needed: a decoding end when the flag says
    // it was taken, an encoding end that checks it against the message as rebuilt.
    const uint8_t *offered();
    // The last offered(), with any words set since.
    const uint8_t *prediction() const { return m_prediction; }
    // Encoding, after offered(): the words message differs from the offer in, when they are
    // at most kMaxExceptions and leave its kind and length alone; else 0.
    uint32_t exceptions(const uint8_t *message, std::array<uint8_t, kMaxExceptions> &words) const;
    // The word offered at i (after offered()), and its change (decoding an exception).
    uint32_t offeredWord(uint32_t i) const { return wordAt(m_prediction, i); }
    void setOfferedWord(uint32_t i, uint32_t word)
    {
        m_prediction[2 * i + !m_bigEndian] = uint8_t(word >> 8);
        m_prediction[2 * i + m_bigEndian] = uint8_t(word);
    }
    // Whether word i of the offer may go as an exception: not the length, nor a big request's
    // (the offer's kind and length stay as offered).
    bool exceptionAllowed(uint32_t i) const { return allowedIn(m_prediction, i); }
    uint32_t wordAt(const uint8_t *message, uint32_t i) const
    {
        return m_bigEndian ? uint32_t(message[2 * i]) << 8 | message[2 * i + 1]
                           : uint32_t(message[2 * i + 1]) << 8 | message[2 * i];
    }
    // The word of the offer's kind that its last exception was at (0 before any).
    uint32_t lastException() const { return m_offered->lastException; }

    // Encoding, after an offer not taken: how far back among the offer's kind's earlier
    // messages (1: the latest) one lies that message differs from in the fewest words, at most
    // kMaxExceptions (words gets them, count their number), else 0.
    uint32_t farMatch(const uint8_t *message, Exceptions &words, uint32_t &count) const;
    // The earlier message `back` as the prediction, to set exceptions on; false where there
    // is none.
    bool offerFar(uint32_t back);
    // Where the kind's last such message's first exception was.
    uint32_t farException() const { return m_offered->farException; }
    // After a message sent as an earlier one: held as a message added.
    void farTaken(const uint8_t *message, const Exceptions &words, uint32_t count);
    // After offer(): whether the offer's kind keeps a long history, and the length of its loop
    // (0 before one was found).
    bool cycles() const { return m_offered->cycleUsed != 0; }
    uint32_t period() const { return m_offered->period; }
    uint32_t cycleOutcome() const { return m_offered->cycleOutcome; }
    // The offer kind's request `back` before (1: the latest), or nullptr where there is none
    // or the encoding end does not know it as rebuilt.
    const uint8_t *cycled(uint32_t back)
    {
        Kind &k = *m_offered;
        // (a run of the loop is not copied as it goes: its next is cursor places on in it)
        if (back == k.period)
            return cycledIn(k, back - k.cursor);
        flush(k);
        return cycledIn(k, back);
    }
    // Encoding: how far back an earlier request of the offer's kind lies that is exact and
    // equals message in its first byte and from its third on (the second is mostly unused
    // and rebuilt as 0), else 0.
    uint32_t cycleMatch(const uint8_t *message);
    // After the request `back` before was sent again: held as taken, and back is the loop.
    void cycleTaken(uint32_t back);
    // After an offer whose loop missed.
    void cycleMissed()
    {
        m_offered->cycleOutcome = 0;
        if (m_offered->behind)
            catchUp(*m_offered);
    }
    // The contexts of the offer (after offer()), and of the kind just added (when
    // wantsStride()).
    Models &offeredModels() { return m_offered->models[0]; }
    Models &addedModels() { return m_added->models[0]; }
    // After the offered message was sent as predicted, as these bytes (offered() or equal,
    // but at the count words of exceptions, in ascending order).
    void taken(const uint8_t *message, const Exceptions *exceptions = nullptr, uint32_t count = 0);
    // After any other message (not a repeat): its kind and length as rebuilt, its bytes (read or
    // rebuilt), whether they are the rebuilt ones, and whether it moved the reply queue.
    void add(uint32_t kind, const uint8_t *message, uint32_t length, bool exact, bool moved);
    // A message repeated whole moves nothing here: the next kind is still guessed from the
    // last one added or taken.

    // After add(), or taken() with exceptions: whether a stride is to be coded for the kind
    // just added (not after a single exception).
    bool wantsStride() const;
    // Encoding: the stride that would have predicted the message just added (the kind's own
    // where it did), else the kind's stride.
    uint32_t bestStride() const;
    uint32_t stride() const;
    // Sets the stride of the kind just added (1 to kMaxStride).
    void setStride(uint32_t stride);

private:
    bool allowedIn(const uint8_t *base, uint32_t i) const
    {
        return i != 1 && i < m_offered->length / 2 && (i > 3 || i == 0 || wordAt(base, 1) != 0);
    }

    // A kind's long history: its messages length apart, grown as they come (a few to start
    // with, then all it may hold, neither cleared), bit i of exact: whether message i is.
    struct CycleRoom {
        std::unique_ptr<uint8_t[]> bytes;
        size_t size = 0;
        std::vector<uint64_t> exact;
        // The encoding end's index of them by hash, filled up to message hashed of all total
        // the kind held: a message's number from 1.
        std::vector<uint32_t> index;
        uint32_t indexBits = 0;
        uint64_t total = 0;
        uint64_t hashed = 0;
    };
    struct Kind {
        uint32_t kind = ~0u;
        uint32_t length = 0;
        uint32_t count = 0; // messages held, at most kHistory
        uint32_t head = 0; // where the next one goes
        uint32_t stride = 1;
        uint32_t next = ~0u; // the kind that followed this one last time
        uint32_t lastException = 0;
        bool moved = false;
        uint8_t outcome = 0; // of the last offer: 0 not taken, 1 taken, 2 with exceptions
        // bit b: whether the message b before the latest was exact
        uint16_t exact = 0;
        // bit b: whether its rules come from exact messages only (encoding end)
        uint16_t rulesExact = 0;
        std::vector<uint8_t> bytes; // kHistory messages of kMaxLength bytes
        std::vector<Models> models; // one
        // Rows of rules, each with its copies compiled (runs of words that copy alike), and
        // per message held the row it has: a message taken with its offer's rules shares the
        // offer's row rather than a copy of it. A row is free when no message has it; one more
        // row than messages leaves one free for the next message's own.
        std::vector<uint8_t> rules; // kRows rows of kMaxWords rules
        // kRows rows of kMaxCopies (an array: a vector would clear it element by element)
        std::unique_ptr<Copy[]> copies;
        std::array<uint8_t, kRows> copyCount {};
        std::array<uint8_t, kRows> users {};
        std::array<uint8_t, kHistory> row {};
        // kFar earlier messages kMaxLength apart, grown as they come; bit b of farExact:
        // whether message b + 1 back is held, of this kind, and exact
        std::vector<uint8_t> far;
        uint32_t farHead = 0;
        uint64_t farExact = 0;
        uint32_t farException = 0;
        // Up to cycleCapacity earlier messages in room, from a kind's first held on; the next
        // goes at cycleHead, cycleUsed are held. period: the loop found last (0: none yet).
        // (out of line: every kind is made with the predictor, few ever hold any)
        std::unique_ptr<CycleRoom> room;
        uint32_t cycleCapacity = 0;
        uint32_t cycleHead = 0;
        uint32_t cycleUsed = 0;
        uint32_t period = 0;
        uint8_t cycleOutcome = 0; // of the last loop offered: 0 missed, 1 taken
        // Messages sent a loop back and not yet held (each a copy of the one period before
        // it), and their number modulo the period.
        uint32_t pending = 0;
        uint32_t cursor = 0;
        // messages of the long history not yet among the last kHistory
        uint32_t behind = 0;
        // messages of the kind before its long history started (to kCycleFrom)
        uint32_t beforeCycle = 0;
    };
    static constexpr uint32_t kKinds = 64;

    Kind *find(uint32_t kind)
    {
        static_assert(kKinds == 64); // the hash keeps 6 bits
        Kind &k = m_kinds[(kind * 0x9e3779b1u) >> 26];
        return k.kind == kind ? &k : nullptr;
    }
    Kind &claim(uint32_t kind, uint32_t length);
    // Where the message `back` before the latest (0: the latest) is held.
    static uint32_t slot(const Kind &k, uint32_t back);
    // The message `back` before the latest.
    const uint8_t *held(const Kind &k, uint32_t back) const;
    bool heldExact(const Kind &k, uint32_t back) const;
    const Copy *heldCopies(const Kind &k, uint32_t back) const;
    // Compiles row r of k's rules.
    static void compile(Kind &k, uint32_t r);
    // The message at the head of k is replaced: it lets its row go and takes row r, or a free
    // one (returned).
    static void shareRow(Kind &k, uint32_t r);
    static uint32_t freshRow(Kind &k);
    // Whether the messages a prediction with stride from the messages `from` on is made of
    // are exact, rules included.
    bool exactFrom(const Kind &k, uint32_t stride, uint32_t from) const;
    // With into, writes the prediction from the messages `from` on; else compares it with
    // target and stops at the first word that differs.
    bool predicts(
        const Kind &k, uint32_t stride, uint32_t from, uint8_t *into, const uint8_t *target) const;
    // Holds message as the next of k with its rules: those of the offer where it was taken
    // (but at its exceptions), else for each word the first rule that would have made it.
    void push(Kind &k, const uint8_t *message, bool exact, bool taken,
        const Exceptions *exceptions = nullptr, uint32_t count = 0, bool inferred = true);
    // add(), the rules of the message inferred (else all steps).
    void hold(uint32_t kind, const uint8_t *message, uint32_t length, bool exact, bool moved,
        bool inferred);
    void pushTaken(Kind &k, const uint8_t *message);
    // What pushTaken() does to the last kHistory: where the message is held.
    uint8_t *holdTaken(Kind &k, const uint8_t *message);
    void catchUp(Kind &k);
    // Holds the messages pending in the long history.
    static void flush(Kind &k);
    // Room in the long history for count more messages from its head on.
    static void growCycle(Kind &k, uint32_t count);
    static const uint8_t *cycledIn(const Kind &k, uint32_t back)
    {
        if (back == 0 || back > k.cycleUsed)
            return nullptr;
        const uint32_t at
            = k.cycleHead >= back ? k.cycleHead - back : k.cycleHead + k.cycleCapacity - back;
        if (!(k.room->exact[at / 64] >> (at % 64) & 1))
            return nullptr;
        return k.room->bytes.get() + size_t(at) * k.length;
    }
    // held: where the message was just put among the last kHistory (a kind that keeps a long
    // history)
    static void pushCycle(Kind &k, const uint8_t *held, bool exact);
    // held: where the message was just put among the last kHistory, readable to kMaxLength
    static void pushFar(Kind &k, const uint8_t *held, bool exact);
    static const uint8_t *farHeld(const Kind &k, uint32_t back)
    {
        return k.far.data() + size_t((k.farHead + kFar - back) % kFar) * kMaxLength;
    }
    void follow(uint32_t kind);

    std::array<Kind, kKinds> m_kinds;
    Kind *m_offered = nullptr;
    Kind *m_added = nullptr;
    bool m_addedMissed = false; // m_added was taken with exceptions: its own stride missed it
    uint32_t m_last = ~0u;
    bool m_bigEndian = false;
    // Where the offer is built: the place of its kind's oldest message, which no rule reads
    // and the next message of the kind takes (one taken as offered is then already there).
    uint8_t *m_prediction = nullptr;
};
