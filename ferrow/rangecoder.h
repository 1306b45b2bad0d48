#pragma once

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <vector>

// Adaptive probability of a binary decision: two estimates of the chance of a 0 in 1/65536,
// one quick to follow change and one steady, coded with their mean. Each is stored as its
// distance from one half (modulo 65536), so zeroed memory is a model that knows nothing yet.
struct BitModel {
    uint16_t fast = 0;
    uint16_t slow = 0;

    static constexpr uint16_t kHalf = 0x8000;
    // Each estimate moves a 16th (the steady one a 128th) of the way to 0 or 65536 and stops
    // 15 (127) short of either, so their mean never leaves these bounds: never 0, which would
    // leave an encoder no range for a 0. It needs no clamp (one cost 6 instructions a decision).
    static constexpr uint32_t kLeast = (15 + 127) / 2;
    static constexpr uint32_t kMost = (65536 - 15 + 65536 - 127) / 2;

    uint32_t probability() const { return (uint32_t(fast ^ kHalf) + (slow ^ kHalf)) >> 1; }
    // Both estimates in one word, the quick one in the low half: read once for the mean and
    // the update (decodeTreeAhead).
    uint32_t estimates() const
    {
        return (uint32_t(fast) | uint32_t(slow) << 16) ^ (uint32_t(kHalf) << 16 | kHalf);
    }
    static uint32_t probability(uint32_t estimates)
    {
        return ((estimates & 0xffff) + (estimates >> 16)) >> 1;
    }
    void update(unsigned bit, uint32_t estimates)
    {
        move(bit, estimates & 0xffff, estimates >> 16);
    }
    void update(unsigned bit) { move(bit, fast ^ kHalf, slow ^ kHalf); }

private:
    void move(unsigned bit, uint32_t f, uint32_t s)
    {
        // both moves worked out and one kept: the bit is as good as random, a branch on it
        // mispredicts
        const uint32_t fastDown = f - (f >> 4);
        const uint32_t slowDown = s - (s >> 7);
        const uint32_t fastUp = f + ((65536 - f) >> 4);
        const uint32_t slowUp = s + ((65536 - s) >> 7);
        fast = uint16_t((bit ? fastDown : fastUp) ^ kHalf);
        slow = uint16_t((bit ? slowDown : slowUp) ^ kHalf);
    }
};

// Binary range encoder with carry propagation (bytes most significant first). A session
// starts with start() and ends with finish(), which appends the fewest bytes that let the
// decoder, reading zeros past the end, take the same decisions. Cannot fail except for memory.
class RangeEncoder final
{
public:
    void start(std::vector<uint8_t> *out);
    void encode(unsigned bit, BitModel &model)
    {
        const uint32_t bound = (m_range >> 16) * model.probability();
        const uint32_t taken = bit ? 0xffffffffu : 0;
        m_low += bound & taken;
        m_range = bit ? m_range - bound : bound;
        model.update(bit);
        while (m_range < (1u << 24)) {
            m_range <<= 8;
            shiftLow();
        }
    }
    // count bits (at most 16) of value, each as likely 0 as 1, with no model to learn (the low
    // bits of a number), in one step.
    void encodeEven(uint32_t value, unsigned count)
    {
        m_range >>= count;
        m_low += uint64_t(value & ((1u << count) - 1)) * m_range;
        while (m_range < (1u << 24)) {
            m_range <<= 8;
            shiftLow();
        }
    }
    void finish();
    // Bytes the session has written so far (a lower bound of its final length).
    uint64_t written() const { return m_written + m_pending; }

private:
    void shiftLow();

    std::vector<uint8_t> *m_out = nullptr;
    uint64_t m_low = 0;
    uint32_t m_range = 0xffffffffu;
    uint8_t m_cache = 0;
    uint64_t m_pending = 0; // bytes held back for a carry: m_cache then 0xff bytes
    uint64_t m_written = 0;
    bool m_first = true; // the first byte of a session is always 0 and is not sent
};

// Reads what RangeEncoder wrote; the bytes past the end read as 0. Reading more than a few
// bytes past the end means the input was not written by the encoder: overrun() says so.
class RangeDecoder final
{
public:
    void start(const uint8_t *data, uint32_t length);
    unsigned decode(BitModel &model) { return decode(model, model.probability()); }
    // decode() with the model's probability worked out ahead.
    unsigned decode(BitModel &model, uint32_t probability)
    {
        // (on the members themselves: copied to locals and back, a loop that stores a bit
        // between decisions, as the bit planes do, had them stored twice)
        return step(m_range, m_code, model, probability);
    }
    // count decisions down a tree of models, from node 1 (the first decision) to the leaf,
    // the models of node n at models[n & mask]; returns the leaf. The state stays in locals
    // from one decision to the next (a model's update would have it stored and read again).
    uint32_t decodeTree(BitModel *models, uint32_t mask, unsigned count)
    {
        uint32_t range = m_range;
        uint32_t code = m_code;
        uint32_t node = 1;
        for (unsigned i = 0; i < count; ++i) {
            BitModel &model = models[node & mask];
            node = node << 1 | step(range, code, model, model.probability());
        }
        m_range = range;
        m_code = code;
        return node;
    }
    // As decodeTree, the models of node n at models[(base + n) & mask] (a hashed tree), with
    // both models a decision may lead to read while it is taken: the next decision then waits
    // for no load, which a byte's eight decisions in a row do (a name's bytes). The reads cost
    // instructions a tree whose models are near at hand does not win back. The tree's nodes
    // must not share models (2^count at most mask + 1), or one would be read before the
    // decision before it updated it.
    [[gnu::always_inline]] uint32_t decodeTreeAhead(
        BitModel *models, uint32_t base, uint32_t mask, unsigned count)
    {
        assert((uint64_t(1) << count) <= uint64_t(mask) + 1);
        uint32_t range = m_range;
        uint32_t code = m_code;
        uint32_t node = 1;
        BitModel *model = &models[(base + node) & mask];
        uint32_t estimates = model->estimates();
#pragma GCC unroll 8
        for (unsigned i = 0; i < count; ++i) {
            BitModel *const zero = &models[(base + 2 * node) & mask];
            BitModel *const one = &models[(base + 2 * node + 1) & mask];
            const uint32_t ifZero = zero->estimates();
            const uint32_t ifOne = one->estimates();
            const unsigned bit = decide(range, code, BitModel::probability(estimates));
            model->update(bit, estimates);
            normalize(range, code);
            node = node << 1 | bit;
            model = bit ? one : zero;
            estimates = bit ? ifOne : ifZero;
        }
        m_range = range;
        m_code = code;
        return node;
    }
    uint32_t decodeEven(unsigned count)
    {
        m_range >>= count;
        // (beyond the count's bits only where the encoder did not write it)
        const uint32_t value = std::min(m_code / m_range, (1u << count) - 1);
        m_code -= value * m_range;
        while (m_range < (1u << 24)) {
            m_range <<= 8;
            m_code = (m_code << 8) | nextByte();
        }
        return value;
    }
    // The encoder's last session flush is at most 5 bytes and the decoder reads 4 ahead.
    bool overrun() const { return m_past > 12; }
    // Bytes not read yet.
    uint32_t remaining() const { return uint32_t(m_end - m_pos); }

private:
    unsigned step(uint32_t &range, uint32_t &code, BitModel &model, uint32_t probability)
    {
        const unsigned bit = decide(range, code, probability);
        model.update(bit);
        normalize(range, code);
        return bit;
    }
    [[gnu::always_inline]] unsigned decide(
        uint32_t &range, uint32_t &code, uint32_t probability)
    {
        const uint32_t bound = (range >> 16) * probability;
        const unsigned bit = code >= bound;
        code -= bit ? bound : 0;
        range = bit ? range - bound : bound;
        return bit;
    }
    [[gnu::always_inline]] void normalize(uint32_t &range, uint32_t &code)
    {
        while (range < (1u << 24)) {
            range <<= 8;
            code = (code << 8) | nextByte();
        }
    }
    uint8_t nextByte()
    {
        if (m_pos < m_end)
            return *m_pos++;
        ++m_past;
        return 0;
    }

    const uint8_t *m_pos = nullptr;
    const uint8_t *m_end = nullptr;
    uint32_t m_code = 0;
    uint32_t m_range = 0xffffffffu;
    uint32_t m_past = 0;
};
