#pragma once

#include <array>
#include <cstdint>
#include <vector>

class MessageCoder;

// The trapezoid list of a RENDER Trapezoids request on the level-4 link. Clients tessellate
// polygons and ellipses into stacks of trapezoids: each one's top is the last one's bottom,
// its edges are the last one's or start where they ended, and an ellipse's right edge
// mirrors its left. The next list is often the last one moved (the second eye, a hand
// redrawn), so a list may also take its new coordinates from the previous list's, moved by
// the offset of their first trapezoids. Each coordinate goes as its difference to the
// prediction; both ends remember the previous list.
class TrapezoidCoder final
{
public:
    // The list from offset to the end of the request (its length when encoding or measuring;
    // decoding rebuilds it).
    void code(MessageCoder &coder, uint32_t offset, uint32_t length);
    void reset() { m_last.clear(); }

private:
    // top, bottom, then the left and right lines as p1.x, p1.y, p2.x, p2.y
    using Trapezoid = std::array<uint32_t, 10>;

    // Walks the list predicting each coordinate: coordinate(kind, value, predicted) returns
    // the value (coding the difference), way(side, way) how a line relates to the one before.
    template <typename Coordinate, typename Way>
    void walk(std::vector<Trapezoid> &list, bool follows, Coordinate coordinate, Way way) const;
    // Whether the list costs less predicted from the previous one (encoding).
    bool followsLast(const std::vector<Trapezoid> &list) const;

    std::vector<Trapezoid> m_last;
};
