#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

// The per-opcode coding tables shared by the encoding and the decoding end. A row lists the
// fields of one message in stream order; the same row drives MessageCoder in every direction.
namespace RequestTables
{

enum class Op : uint8_t {
    Direct, // D(bits) of the field
    Value, // V(bits, block)
    Cached, // C(cache, bits)
    Byte, // B(cache, block)
    DeltaValue, // the field minus remembered value `extra`, V(bits, block)
    DeltaCached, // the field minus remembered value `extra`, C(cache, bits)
    Text, // `count` bytes from the offset through text coder `cache`
    Special, // a layout of its own, `extra` names it
};

// Set on a field whose value is the count of the following list or string.
constexpr uint8_t SetsCount = 1;
// Set on a field whose width grows to 16 bits when both ends speak the extended stream.
constexpr uint8_t Widens = 2;
// Set on a text of drawn words rather than a name: the level-4 link sends it through its side
// stream, which finds repeats anywhere in its history.
constexpr uint8_t Prose = 4;

struct Field {
    Op op;
    uint16_t offset;
    uint8_t size; // bytes of the field in the message
    uint8_t bits;
    uint8_t block;
    uint16_t cache;
    uint16_t extra;
    uint8_t flags;
};

constexpr Field D(uint16_t off, uint8_t size, uint8_t bits, uint8_t flags = 0)
{
    return { Op::Direct, off, size, bits, 0, 0, 0, flags };
}
constexpr Field V(uint16_t off, uint8_t size, uint8_t bits, uint8_t block, uint8_t flags = 0)
{
    return { Op::Value, off, size, bits, block, 0, 0, flags };
}
constexpr Field C(uint16_t off, uint8_t size, uint8_t bits, uint16_t cache, uint8_t flags = 0)
{
    return { Op::Cached, off, size, bits, 0, cache, 0, flags };
}
constexpr Field B(uint16_t off, uint16_t cache, uint8_t block = 0, uint8_t flags = 0)
{
    return { Op::Byte, off, 1, 8, block, cache, 0, flags };
}
constexpr Field DV(uint16_t off, uint8_t size, uint8_t bits, uint8_t block, uint16_t remembered)
{
    return { Op::DeltaValue, off, size, bits, block, 0, remembered, 0 };
}
constexpr Field DC(uint16_t off, uint8_t size, uint8_t bits, uint16_t cache, uint16_t remembered)
{
    return { Op::DeltaCached, off, size, bits, 0, cache, remembered, 0 };
}
constexpr Field T(uint16_t off, uint16_t coder, uint8_t flags = 0)
{
    return { Op::Text, off, 1, 8, 0, coder, 0, flags };
}
constexpr Field S(
    uint16_t special, uint16_t off = 0, uint16_t cache = 0, uint8_t bits = 0, uint8_t block = 0)
{
    return { Op::Special, off, 0, bits, block, cache, special, 0 };
}

enum class Queue : uint8_t { None, Plain, Property, AllocColor, QueryExtension, Minor, GetImage };

struct Row {
    uint16_t code; // opcode, minor opcode, popped request opcode or event code
    const char *name;
    uint16_t fixed; // size of the fixed part, in bytes
    Queue queue;
    // a braced list, so that the tables are constants the compiler lays out rather than
    // vectors every process builds at its first message
    std::initializer_list<Field> fields;
};

// Request layouts that no simple field list describes.
enum Special : uint16_t {
    WindowValues, // value-mask C(attribute mask, 15), then the values
    ConfigureValues,
    GcValues,
    PixmapId,
    PropertyData,
    DashList,
    ClipRectangles,
    PolyPoints, // cache: first of the four shape-point caches
    Segments,
    Rectangles,
    PolygonPoints,
    FillRectangles,
    PutImage,
    Trapezoids, // the level-4 link's trapezoid list, else a payload
    Arcs, // the level-4 link's arc list, m_count arcs
    PolyTextItems,
    FreeColorsPixels,
    QueryColorsPixels,
    QueryExtensionName,
    LengthCount, // count = (length - offset) / block, coded V(bits, cache) or C when cache set
    Payload, // the rest of the request, compressed
    ColourBlock, // cache: block record
    TransformBlock,
    FilterValues,
    AnimCursorElements,
    RadialPoints,
};

// Rows by code, for lookups per message: a row's place plus one, 0 for a code without a row.
using RowPlaces = std::array<uint8_t, 256>;

template <std::size_t N> constexpr RowPlaces placesByCode(const Row (&rows)[N])
{
    static_assert(N < 256);
    RowPlaces places {};
    for (std::size_t i = 0; i < N; ++i)
        places[rows[i].code] = uint8_t(i + 1);
    return places;
}

template <std::size_t N>
const Row *rowByCode(const Row (&rows)[N], const RowPlaces &places, uint8_t code)
{
    const uint8_t place = places[code];
    return place ? &rows[place - 1] : nullptr;
}

const Row *coreRequest(uint8_t opcode);
// Rows of core requests that only the level-4 link has (the others send them generically).
const Row *modelledRequest(uint8_t opcode);
const Row *shapeRequest(uint8_t minor);
const Row *renderRequest(uint8_t minor);

uint8_t gcWidth(unsigned bit);

} // namespace RequestTables
