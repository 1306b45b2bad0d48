/*
 * Codes a list of 40-byte trapezoids as differences from predicted coordinates, with one path for
 * encoding, measuring and decoding. When not decoding, the list is read from the message and both
 * prediction sources are tried with a cost estimate; the walk then codes the differences through
 * callbacks, and a decoder stores the rebuilt list. Predictions rest on values already coded, so a
 * decoder arrives at the same ones step by step. The finished list becomes the reference for the
 * next call, so both ends must code the same lists in the same order.
 */
#include "trapezoidcoder.h"

#include "messagecoder_p.h"

#include <cstdlib>

namespace
{

constexpr uint32_t kSize = 40;
// The order is that of the ten 4-byte words in the message. Each side holds x1, y1, x2, y2 in a
// row, which walk relies on when it reaches them as x1 + 1 to x1 + 3.
enum : unsigned { Top, Bottom, LeftX1, LeftY1, LeftX2, LeftY2, RightX1, RightY1, RightX2, RightY2 };
constexpr bool isX(unsigned field)
{
    return field == LeftX1 || field == LeftX2 || field == RightX1 || field == RightX2;
}

// Contexts of their own for each coordinate and for the line and list choices.
constexpr uint32_t CoordinateKind = 0x20000;
constexpr uint32_t LineKind = CoordinateKind + 0x10;
constexpr uint32_t ListKind = CoordinateKind + 0x20;

// Ways a line relates to the one on the same side of the trapezoid before.
enum : uint32_t { SameLine, Continues, OwnLine };

// Roughly the bits a difference costs.
unsigned cost(uint32_t value, uint32_t predicted)
{
    // The subtraction wraps, so a small step down counts as small too. Widening before abs keeps
    // the most negative 32-bit value representable.
    const int32_t difference = int32_t(value - predicted);
    const uint32_t magnitude = uint32_t(std::abs(int64_t(difference)));
    // A magnitude of 5 has 29 leading zeros and costs 34 - 29 = 5. Zero is kept apart because
    // __builtin_clz is undefined for it.
    return magnitude ? 34 - unsigned(__builtin_clz(magnitude)) : 1;
}

} // namespace

// What the callbacks return is written into the list, so when decoding, each value is in place
// before a later prediction reads it.
template <typename Coordinate, typename Way>
void TrapezoidCoder::walk(
    std::vector<Trapezoid> &list, bool follows, Coordinate coordinate, Way way) const
{
    // Before the first trapezoid: the previous list's first, or nothing.
    Trapezoid before = m_last.empty() ? Trapezoid {} : m_last[0];
    // The move stays zero until the first trapezoid's top and left x are coded, so those two are
    // predicted at the previous list's unmoved position.
    uint32_t dx = 0, dy = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        Trapezoid &t = list[i];
        // Trapezoids past the end of a shorter previous list fall back to the stacked prediction.
        const Trapezoid *like = follows && i < m_last.size() ? &m_last[i] : nullptr;
        // a new coordinate: from the previous list's moved, else as the shape goes on
        auto fresh = [&](unsigned k, uint32_t stacked) {
            t[k] = coordinate(k, t[k], like ? (*like)[k] + (isX(k) ? dx : dy) : stacked);
        };
        const uint32_t height = before[Bottom] - before[Top];
        if (i == 0) {
            fresh(Top, before[Top]);
            dy = like ? t[Top] - (*like)[Top] : 0;
        } else {
            t[Top] = coordinate(Top, t[Top], before[Bottom]);
        }
        fresh(Bottom, t[Top] + height);
        for (unsigned side = 0; side < 2; ++side) {
            const unsigned x1 = side ? RightX1 : LeftX1;
            const unsigned y1 = x1 + 1, x2 = x1 + 2, y2 = x1 + 3;
            // While decoding, this comparison sees coordinates not decoded yet; its result doesn't
            // matter, as way returns the coded choice.
            uint32_t how = OwnLine;
            if (t[x1] == before[x1] && t[y1] == before[y1] && t[x2] == before[x2]
                && t[y2] == before[y2])
                how = SameLine;
            else if (t[x1] == before[x2] && t[y1] == before[y2])
                how = Continues;
            how = way(side, how);
            if (how == SameLine) {
                for (unsigned k = x1; k <= y2; ++k)
                    t[k] = before[k];
                continue;
            }
            if (how == Continues) {
                t[x1] = before[x2];
                t[y1] = before[y2];
            } else {
                fresh(x1, before[x1]);
                t[y1] = coordinate(y1, t[y1], t[Top]);
            }
            if (i == 0 && side == 0)
                dx = like ? t[LeftX1] - (*like)[LeftX1] : 0;
            // lines mostly end at the bottom, whatever the list before did
            t[y2] = coordinate(y2, t[y2], t[Bottom]);
            // the right edge of an ellipse mirrors the left about the top's centre
            fresh(x2, side ? t[LeftX1] + t[RightX1] - t[LeftX2] : t[x1] + (before[x2] - before[x1]));
        }
        before = t;
    }
}

// Runs the walk on copies, since it writes into its list. The line choices are the same in both
// runs and so aren't counted; a tie goes to the plain prediction.
bool TrapezoidCoder::followsLast(const std::vector<Trapezoid> &list) const
{
    uint64_t bits[2] = {};
    for (bool follows : { false, true }) {
        std::vector<Trapezoid> copy = list;
        walk(
            copy, follows,
            [&](unsigned, uint32_t value, uint32_t predicted) {
                bits[follows] += cost(value, predicted);
                return value;
            },
            [](unsigned, uint32_t how) { return how; });
    }
    return bits[1] < bits[0];
}

void TrapezoidCoder::code(MessageCoder &coder, uint32_t offset, uint32_t length)
{
    uint32_t count = length / kSize;
    // Whole words after the last full trapezoid: a length of 92 gives a count of 2 and a rest of
    // 3, which go through coder.bytes at the end.
    uint32_t rest = (length % kSize) / 4;
    coder.kind(ListKind);
    coder.value(count, 32, 0);
    coder.direct(rest, 4);
    const uint64_t bytes = uint64_t(count) * kSize;
    coder.touch(offset, bytes + 4 * rest);
    if (!coder.live())
        return;
    std::vector<Trapezoid> list(count);
    if (!coder.decoding())
        for (uint32_t i = 0; i < count; ++i)
            for (unsigned k = 0; k < 10; ++k)
                list[i][k] = coder.peek(offset + kSize * i + 4 * k, 4);
    uint32_t follows = 0;
    // The choice is coded just when there is one to make. Both ends agree on that, as they hold
    // the same previous list and have the count by now.
    if (!m_last.empty() && count) {
        follows = !coder.decoding() && followsLast(list);
        coder.direct(follows, 1);
    }
    walk(
        list, follows,
        [&](unsigned k, uint32_t value, uint32_t predicted) {
            coder.kind(CoordinateKind + k);
            // Wrapping makes this exact for any pair: 7 predicted as 10 gives 0xfffffffd, and
            // adding 10 returns 7.
            uint32_t difference = value - predicted;
            coder.value(difference, 32, 0);
            return predicted + difference;
        },
        [&](unsigned side, uint32_t how) {
            coder.kind(LineKind + side);
            // Two bits can also hold 3, which is reported as malformed; walk then goes on as for a
            // line of its own.
            coder.direct(how, 2);
            if (how > OwnLine)
                coder.fail(DecodeStatus::Malformed, "a trapezoid line coded in no known way");
            return how;
        });
    if (coder.decoding())
        for (uint32_t i = 0; i < count; ++i)
            for (unsigned k = 0; k < 10; ++k)
                coder.store(offset + kSize * i + 4 * k, 4, list[i][k]);
    coder.bytes(offset + uint32_t(bytes), 4 * rest);
    m_last = std::move(list);
}
