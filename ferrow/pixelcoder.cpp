#include "pixelcoder.h"

#include "decodebuffer.h"
#include "encodebuffer.h"
#include "linkmodel.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>

namespace
{

constexpr unsigned kPlaneContextBits = 10;
constexpr uint32_t kMaxPalette = 256;
// Decisions of the neighbour match: left, above, above-right; each in 64 contexts.
constexpr uint32_t kMatchContexts = 64;
constexpr uint64_t kMaxBitImage = 2u << 20;
// Bits of a plane from which the decoder keeps its contexts' probabilities worked out.
constexpr uint64_t kKeptChancesFrom = 4u << kPlaneContextBits;
constexpr uint64_t kNoLimit = std::numeric_limits<uint64_t>::max();

uint64_t paddedRowBytes(uint64_t bits, uint32_t scanlinePad)
{
    const uint64_t pad = (scanlinePad == 8 || scanlinePad == 16 || scanlinePad == 32) ? scanlinePad : 32;
    return (bits + pad - 1) / pad * pad / 8;
}

// The coding calls made alike by both ends: the encoder codes the bit it is given, the decoder
// returns the one it reads.
struct BitWriter {
    static constexpr bool decoding = false;
    RangeEncoder &range;
    unsigned operator()(BitModel &model, unsigned bit)
    {
        range.encode(bit, model);
        return bit;
    }
    uint64_t written() const { return range.written(); }
};

struct BitReader {
    static constexpr bool decoding = true;
    RangeDecoder &range;
    unsigned operator()(BitModel &model, unsigned) { return range.decode(model); }
    uint64_t written() const { return 0; }
};

// Distinct pixel values in first-seen order, up to kMaxPalette + 1 of them, found through a
// hash table that outlives the builder (an image of one pixel paid more for a fresh table than
// for its coding): the builder empties the slots it took.
class PaletteBuilder
{
public:
    static constexpr uint32_t kSlots = 4 * kMaxPalette;

    // Both tables empty, or of kSlots entries with none used.
    PaletteBuilder(std::vector<uint32_t> &values, std::vector<uint16_t> &used)
        : m_values(values)
        , m_used(used)
    {
    }
    PaletteBuilder(const PaletteBuilder &) = delete;
    PaletteBuilder &operator=(const PaletteBuilder &) = delete;
    ~PaletteBuilder()
    {
        for (uint32_t i = 0; i < m_taken; ++i)
            m_used[m_slots[i]] = 0;
    }

    // The value's index, or -1 once the palette is full.
    int indexOf(uint32_t value)
    {
        // neighbours mostly share a colour
        if (m_lastIndex >= 0 && value == m_lastValue)
            return m_lastIndex;
        m_lastValue = value;
        m_lastIndex = find(value);
        return m_lastIndex;
    }

    std::vector<uint32_t> values;

private:
    int find(uint32_t value)
    {
        if (m_used.empty()) {
            m_values.assign(kSlots, 0);
            m_used.assign(kSlots, 0);
        }
        uint32_t slot = (value * 0x9e3779b1u) >> 22;
        for (;; slot = (slot + 1) % kSlots) {
            if (!m_used[slot]) {
                if (values.size() > kMaxPalette)
                    return -1;
                m_used[slot] = uint16_t(values.size() + 1);
                m_values[slot] = value;
                m_slots[m_taken++] = uint16_t(slot);
                values.push_back(value);
                return int(values.size() - 1);
            }
            if (m_values[slot] == value)
                return m_used[slot] - 1;
        }
    }

    std::vector<uint32_t> &m_values;
    std::vector<uint16_t> &m_used;
    std::array<uint16_t, kMaxPalette + 1> m_slots {};
    uint32_t m_taken = 0;
    uint32_t m_lastValue = 0;
    int m_lastIndex = -1;
};

// Most images of few colours have two (drawings, text): when pixels hold at most two values,
// values gets them in the order PaletteBuilder would have (first seen first), found by
// compares alone, and the answer is true.
bool atMostTwoColours(const std::vector<uint32_t> &pixels, std::vector<uint32_t> &values)
{
    if (pixels.empty())
        return false;
    const uint32_t first = pixels.front();
    const auto other
        = std::find_if(pixels.begin(), pixels.end(), [&](uint32_t p) { return p != first; });
    const uint32_t second = other == pixels.end() ? first : *other;
    // a stray colour is seen within a block, many colours in the first
    constexpr size_t kBlock = 256;
    for (auto at = other; at != pixels.end();) {
        const auto end = pixels.end() - at > std::ptrdiff_t(kBlock) ? at + kBlock : pixels.end();
        uint32_t stray = 0;
        for (; at != end; ++at)
            stray |= uint32_t(*at != first) & uint32_t(*at != second);
        if (stray)
            return false;
    }
    values.assign(1, first);
    if (second != first)
        values.push_back(second);
    return true;
}

} // namespace

ImageGeometry ImageGeometry::of(uint32_t format, uint32_t depth, uint32_t width, uint32_t height,
    uint32_t leftPad, uint64_t length, uint32_t scanlinePad, bool bigEndian, bool reverseBits)
{
    ImageGeometry g;
    if (width == 0 || height == 0 || format > 2 || depth == 0 || depth > 32)
        return g;
    const bool bits = format != 2 || depth == 1;
    if (bits) {
        g.rowBytes = paddedRowBytes(uint64_t(width) + leftPad, scanlinePad);
        g.rows = format == 1 ? height * depth : height;
        g.width = uint32_t(std::min<uint64_t>(g.rowBytes * 8, UINT32_MAX));
        g.reverseBits = reverseBits;
        // a bit takes a word while coded: larger bit images go through the side stream
        g.kind = g.bytes() <= kMaxBitImage && g.bytes() <= length ? Kind::Bits : Kind::None;
        return g;
    }
    if (leftPad != 0)
        return g;
    // Bits per pixel as X servers use them for each depth; the rows must fill the image.
    static constexpr uint32_t candidates[][2] = { { 8, 8 }, { 16, 16 }, { 32, 24 }, { 32, 32 } };
    const uint32_t set = depth <= 8 ? 0 : depth <= 16 ? 1 : depth <= 24 ? 2 : 3;
    for (const uint32_t bitsPerPixel : candidates[set]) {
        const uint64_t rowBytes = paddedRowBytes(uint64_t(width) * bitsPerPixel, scanlinePad);
        if (rowBytes * height <= length && length - rowBytes * height < 4) {
            g.kind = Kind::Pixels;
            g.width = width;
            g.rows = height;
            g.bytesPerPixel = bitsPerPixel / 8;
            g.rowBytes = rowBytes;
            g.bigEndian = bigEndian;
            return g;
        }
    }
    return g;
}

PixelCoder::PixelCoder()
{
    reset();
}

void PixelCoder::reset()
{
    m_fits.fill(BitModel {});
    m_modes.fill(BitModel {});
    m_sameRow.fill(BitModel {});
    m_plane.assign(size_t(1) << kPlaneContextBits, BitModel {});
    m_match.assign(3 * kMatchContexts, BitModel {});
    m_index.assign(2 * 256, BitModel {});
    m_paletteBytes.assign(4 * 256, BitModel {});
    m_channels.reset();
}

namespace
{

bool sameModels(const BitModel *a, const BitModel *b, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        if (a[i].fast != b[i].fast || a[i].slow != b[i].slow)
            return false;
    }
    return true;
}

template <typename Container> bool sameModels(const Container &a, const Container &b)
{
    return a.size() == b.size() && sameModels(a.data(), b.data(), a.size());
}

} // namespace

bool PixelCoder::operator==(const PixelCoder &other) const
{
    return sameModels(m_fits, other.m_fits) && sameModels(m_modes, other.m_modes)
        && sameModels(m_sameRow, other.m_sameRow) && sameModels(m_plane, other.m_plane)
        && sameModels(m_match, other.m_match) && sameModels(m_index, other.m_index)
        && sameModels(m_paletteBytes, other.m_paletteBytes)
        && m_channels == other.m_channels;
}

namespace
{

// Whether the image's bytes outside its pixels are all zero, so that the pixels alone
// rebuild it.
bool fits(const ImageGeometry &g, const uint8_t *data, uint32_t length)
{
    const uint64_t used = g.kind == ImageGeometry::Kind::Pixels
        ? uint64_t(g.width) * g.bytesPerPixel
        : g.rowBytes;
    if (used < g.rowBytes) {
        for (uint32_t y = 0; y < g.rows; ++y) {
            const uint8_t *row = data + y * g.rowBytes;
            if (std::any_of(row + used, row + g.rowBytes, [](uint8_t b) { return b != 0; }))
                return false;
        }
    }
    return std::all_of(data + g.bytes(), data + length, [](uint8_t b) { return b == 0; });
}

uint8_t reversed(uint8_t b)
{
    b = uint8_t((b & 0xf0) >> 4 | (b & 0x0f) << 4);
    b = uint8_t((b & 0xcc) >> 2 | (b & 0x33) << 2);
    return uint8_t((b & 0xaa) >> 1 | (b & 0x55) << 1);
}

// The four pixels of each nibble of a bit image, most significant bit first.
constexpr std::array<std::array<uint32_t, 4>, 16> kNibblePixels = [] {
    std::array<std::array<uint32_t, 4>, 16> pixels {};
    for (uint32_t n = 0; n < 16; ++n)
        for (uint32_t i = 0; i < 4; ++i)
            pixels[n][i] = (n >> (3 - i)) & 1;
    return pixels;
}();

void loadPixels(const ImageGeometry &g, const uint8_t *data, std::vector<uint32_t> &pixels)
{
    pixels.resize(size_t(g.width) * g.rows);
    uint32_t *out = pixels.data();
    for (uint32_t y = 0; y < g.rows; ++y) {
        const uint8_t *row = data + y * g.rowBytes;
        if (g.kind == ImageGeometry::Kind::Bits) {
            // four pixels a copy from a table: a shift, a mask and a store a pixel cost a third as
            // much as coding a small bitmap
            for (uint64_t j = 0; j < g.rowBytes; ++j) {
                const uint8_t b = g.reverseBits ? reversed(row[j]) : row[j];
                std::memcpy(out, kNibblePixels[b >> 4].data(), sizeof kNibblePixels[0]);
                std::memcpy(out + 4, kNibblePixels[b & 15].data(), sizeof kNibblePixels[0]);
                out += 8;
            }
            continue;
        }
        const uint32_t n = g.bytesPerPixel;
        if (n == 4 && g.bigEndian == (std::endian::native == std::endian::big)) {
            // true colour in this machine's order, the common case: the row as it is
            std::memcpy(out, row, size_t(g.width) * 4);
            out += g.width;
            continue;
        }
        for (uint32_t x = 0; x < g.width; ++x, row += n) {
            uint32_t v = 0;
            for (uint32_t i = 0; i < n; ++i)
                v |= uint32_t(row[i]) << (g.bigEndian ? 8 * (n - 1 - i) : 8 * i);
            *out++ = v;
        }
    }
}

// next() gives the pixels (bits of a bit image) in order.
template <typename Next> void storePixels(const ImageGeometry &g, uint8_t *data, Next next)
{
    for (uint32_t y = 0; y < g.rows; ++y) {
        uint8_t *row = data + y * g.rowBytes;
        if (g.kind == ImageGeometry::Kind::Bits) {
            for (uint64_t j = 0; j < g.rowBytes; ++j) {
                uint8_t b = 0;
                for (int i = 7; i >= 0; --i)
                    b |= uint8_t(next() << i);
                row[j] = g.reverseBits ? reversed(b) : b;
            }
            continue;
        }
        const uint32_t n = g.bytesPerPixel;
        if (n == 4 && g.bigEndian == (std::endian::native == std::endian::big)) {
            for (uint32_t x = 0; x < g.width; ++x, row += 4) {
                const uint32_t v = next();
                std::memcpy(row, &v, 4);
            }
        } else {
            for (uint32_t x = 0; x < g.width; ++x, row += n) {
                const uint32_t v = next();
                for (uint32_t i = 0; i < n; ++i)
                    row[i] = uint8_t(v >> (g.bigEndian ? 8 * (n - 1 - i) : 8 * i));
            }
        }
        std::fill(row, data + (y + 1) * g.rowBytes, 0);
    }
}

// Whether the image's pixels are words in this machine's order, which the stores below fill a
// row at a time instead of a pixel per call.
bool nativeWords(const ImageGeometry &g)
{
    return g.kind == ImageGeometry::Kind::Pixels && g.bytesPerPixel == 4
        && g.bigEndian == (std::endian::native == std::endian::big);
}

// fill(row, y) writes the width pixels of row y; its pad is cleared here.
template <typename Fill> void storeWordRows(const ImageGeometry &g, uint8_t *data, Fill fill)
{
    for (uint32_t y = 0; y < g.rows; ++y) {
        uint8_t *row = data + y * g.rowBytes;
        fill(row, y);
        std::fill(row + 4 * size_t(g.width), row + g.rowBytes, 0);
    }
}

// Four pixels at once (a vector the compiler maps to the machine's, or to plain words).
using Quad = uint32_t __attribute__((vector_size(16)));

// The four pixels of each nibble of bits (bit 0 the first pixel) for two colours: the bits of
// an image are as good as random, a branch or a choice per pixel costs more than a copy.
struct TwoColourQuads {
    TwoColourQuads(uint32_t first, uint32_t second)
        : colours { first, second }
    {
        for (uint32_t n = 0; n < 16; ++n)
            for (unsigned k = 0; k < 4; ++k)
                quads[n][k] = (n >> k) & 1 ? second : first;
    }
    void store(uint8_t *at, uint32_t nibble) const { std::memcpy(at, &quads[nibble & 15], 16); }
    Quad quads[16];
    uint32_t colours[2];
};

// The start of a packed image (PixelCoder::pack), in this machine's order.
struct PackedHeader {
    uint64_t rowBytes;
    uint32_t width;
    uint32_t rows;
    uint32_t bytesPerPixel;
    uint32_t bigEndian;
    uint32_t paletteSize;
    uint32_t length;
};

} // namespace

template <typename Bits>
uint32_t PixelCoder::codeTree(Bits &bits, BitModel *models, uint32_t value, unsigned numBits)
{
    uint32_t node = 1;
    for (unsigned i = numBits; i-- > 0;)
        node = node << 1 | bits(models[node], (value >> i) & 1);
    return node - (1u << numBits);
}

template <typename Bits>
void PixelCoder::codeBitPlane(Bits &bits, uint32_t width, uint32_t rows,
    std::vector<uint32_t> &plane, std::vector<uint32_t> &zeros)
{
    if (zeros.size() < width)
        zeros.assign(width, 0);
    // Decoding, each context's probability may be kept worked out: the next bit's context
    // comes from this one, and its model's sum and bounds no longer wait on it. Working them
    // out costs a pass over every context, which only a plane of many bits repays (rendercheck
    // reads back one pixel at a time).
    if constexpr (Bits::decoding) {
        if (uint64_t(width) * rows >= kKeptChancesFrom) {
            codePlaneRows<true>(bits, width, rows, plane, zeros);
            return;
        }
    }
    codePlaneRows<false>(bits, width, rows, plane, zeros);
}

template <bool kKept, typename Bits>
void PixelCoder::codePlaneRows(Bits &bits, uint32_t width, uint32_t rows,
    std::vector<uint32_t> &plane, const std::vector<uint32_t> &zeros)
{
    // Context: 4 bits before on this row, 5 above (x-2..x+2), 1 two rows up. Rows above the
    // first read as zeros, and so do the places past a row's end.
    static_assert(kPlaneContextBits == 4 + 5 + 1);
    const uint32_t inside = width > 2 ? width - 2 : 0; // where x + 2 is in the row
    uint32_t chances[kKept ? size_t(1) << kPlaneContextBits : 1];
    if constexpr (kKept)
        for (size_t i = 0; i < m_plane.size(); ++i)
            chances[i] = m_plane[i].probability();
    unsigned rowWasSame = 0;
    for (uint32_t y = 0; y < rows; ++y) {
        uint32_t *row = plane.data() + size_t(y) * width;
        const uint32_t *up = y > 0 ? row - width : zeros.data();
        const uint32_t *up2 = y > 1 ? row - 2 * width : zeros.data();
        if (y > 0) {
            const bool same = !Bits::decoding && std::equal(row, row + width, up);
            rowWasSame = bits(m_sameRow[rowWasSame], same);
            if (rowWasSame) {
                if (Bits::decoding)
                    std::copy(up, up + width, row);
                continue;
            }
        }
        uint32_t before = 0;
        uint32_t above = (width > 0 ? up[0] << 1 : 0) | (width > 1 ? up[1] : 0);
        const auto step = [&](uint32_t x, uint32_t next) {
            above = (above << 1 | next) & 0x1f;
            const uint32_t context = before | above << 4 | up2[x] << 9;
            uint32_t bit;
            if constexpr (kKept) {
                BitModel &model = m_plane[context];
                bit = bits.range.decode(model, chances[context]);
                chances[context] = model.probability();
            } else {
                bit = bits(m_plane[context], row[x]);
            }
            if constexpr (Bits::decoding)
                row[x] = bit;
            before = (before << 1 | bit) & 0xf;
        };
        uint32_t x = 0;
        for (; x < inside; ++x)
            step(x, up[x + 2]);
        for (; x < width; ++x)
            step(x, 0);
    }
}

template <typename Bits, typename Literal>
void PixelCoder::codeMatched(Bits &bits, uint32_t width, uint32_t rows,
    std::vector<uint32_t> &pixels, uint64_t limit, Literal literal)
{
    uint32_t last = 0; // how the pixel before was coded: 0 literal, 1 left, 2 other neighbour
    for (uint32_t y = 0; y < rows; ++y) {
        if (bits.written() > limit)
            return;
        uint32_t *row = pixels.data() + size_t(y) * width;
        const uint32_t *up = y > 0 ? row - width : nullptr;
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t n = up ? up[x] : (x > 0 ? row[x - 1] : 0);
            const uint32_t w = x > 0 ? row[x - 1] : n;
            const uint32_t nw = up && x > 0 ? up[x - 1] : n;
            const uint32_t ne = up && x + 1 < width ? up[x + 1] : n;
            const uint32_t pixel = row[x];
            const uint32_t context
                = (w == n) | (n == nw) << 1 | (w == nw) << 2 | (n == ne) << 3 | last << 4;
            if (bits(m_match[context], pixel == w)) {
                row[x] = w;
                last = 1;
                continue;
            }
            last = 2;
            if (n != w && bits(m_match[kMatchContexts + context], pixel == n)) {
                row[x] = n;
                continue;
            }
            if (ne != w && ne != n && bits(m_match[2 * kMatchContexts + context], pixel == ne)) {
                row[x] = ne;
                continue;
            }
            last = 0;
            row[x] = literal(pixel, w, n, nw, ne);
        }
    }
}

template <typename Bits>
unsigned PixelCoder::code(Bits &bits, const ImageGeometry &g, std::vector<uint32_t> &pixels,
    uint64_t limit, uint32_t &x, Scratch &scratch)
{
    const uint32_t width = g.width;
    const uint32_t rows = g.rows;
    scratch.indexed = false;
    if (g.kind == ImageGeometry::Kind::Bits) {
        codeBitPlane(bits, width, rows, pixels, scratch.zeros);
        return 0;
    }

    Mode mode = Mode::Channels;
    PaletteBuilder palette(scratch.paletteValues, scratch.paletteUsed);
    const bool twoColours = !Bits::decoding && atMostTwoColours(pixels, palette.values);
    if (!Bits::decoding) {
        for (size_t i = 0; i < pixels.size() && !twoColours; ++i) {
            if (palette.indexOf(pixels[i]) < 0)
                break;
        }
        const size_t colours = palette.values.size();
        if (colours <= 2)
            mode = Mode::BitPlane;
        else if (colours <= kMaxPalette)
            mode = Mode::Palette;
    }
    if (bits(m_modes[0], mode == Mode::BitPlane))
        mode = Mode::BitPlane;
    else if (bits(m_modes[1], mode == Mode::Palette))
        mode = Mode::Palette;
    else
        mode = Mode::Channels;

    std::vector<uint32_t> &entries = palette.values;
    if (mode != Mode::Channels) {
        uint32_t size = uint32_t(entries.size());
        if (mode == Mode::BitPlane)
            size = bits(m_modes[2], size == 2) + 1;
        else
            size = codeTree(bits, &m_index[0], size - 1, 8) + 1;
        entries.resize(size);
        for (uint32_t &entry : entries) {
            uint32_t value = 0;
            for (unsigned k = 0; k < g.bytesPerPixel; ++k)
                value |= codeTree(bits, &m_paletteBytes[256 * k], (entry >> (8 * k)) & 0xff, 8)
                    << (8 * k);
            entry = value;
        }
        if (!Bits::decoding && twoColours) {
            const uint32_t first = pixels.front();
            for (uint32_t &pixel : pixels)
                pixel = pixel != first;
        } else if (!Bits::decoding) {
            for (uint32_t &pixel : pixels)
                pixel = uint32_t(palette.indexOf(pixel));
        }
        if (mode == Mode::BitPlane) {
            codeBitPlane(bits, width, rows, pixels, scratch.zeros);
        } else {
            const unsigned indexBits = size <= 1 ? 0 : 32 - unsigned(__builtin_clz(size - 1));
            codeMatched(bits, width, rows, pixels, limit,
                [&](uint32_t pixel, uint32_t, uint32_t, uint32_t, uint32_t) {
                    return codeTree(bits, &m_index[256], pixel, indexBits);
                });
        }
        // the decoder writes the entries for the indices as it stores the pixels
        if (Bits::decoding) {
            scratch.palette.fill(0);
            std::copy(entries.begin(), entries.end(), scratch.palette.begin());
            scratch.paletteSize = uint32_t(entries.size());
            scratch.indexed = true;
        }
        return 0;
    }
    if (g.bytesPerPixel < 4)
        return g.bytesPerPixel;
    // the x byte of depth 24 is the same everywhere (zero, or what a client left there)
    x = pixels.empty() ? 0 : pixels.front() >> 24;
    const bool oneX = Bits::decoding
        || std::all_of(pixels.begin(), pixels.end(), [&](uint32_t p) { return p >> 24 == x; });
    if (!bits(m_modes[3], oneX))
        return 4;
    x = codeTree(bits, &m_paletteBytes[3 * 256], x, 8);
    return 3;
}

void PixelCoder::encode(EncodeBuffer &buffer, const ImageGeometry &geometry, const uint8_t *data,
    uint32_t length, Measured *measured)
{
    BitWriter bits { buffer.model()->rangeEncoder() };
    const unsigned whole = bits(m_fits[unsigned(geometry.kind)], fits(geometry, data, length));
    if (!whole) {
        buffer.encodeRawMem(data, length);
        return;
    }
    std::vector<uint32_t> &pixels = m_scratch.pixels;
    loadPixels(geometry, data, pixels);
    uint32_t x = 0;
    if (const unsigned channels = code(bits, geometry, pixels, kNoLimit, x, m_scratch)) {
        std::vector<uint8_t> coded;
        const std::vector<uint8_t> *stream = &coded;
        if (measured && measured->channels == channels && measured->data == data
            && measured->length == length) {
            m_channels = measured->after;
            stream = &measured->stream;
        } else {
            m_channels.encode(pixels.data(), geometry.width, geometry.rows, channels, coded);
        }
        buffer.encodeValue(uint32_t(stream->size()), 32);
        buffer.encodeRawMem(stream->data(), uint32_t(stream->size()));
    }
}

bool PixelCoder::decode(
    DecodeBuffer &buffer, const ImageGeometry &geometry, uint8_t *data, uint32_t length)
{
    RangeDecoder &range = buffer.model()->rangeDecoder();
    BitReader bits { range };
    m_scratch.indexed = false;
    if (!bits(m_fits[unsigned(geometry.kind)], 0)) {
        const uint8_t *side = buffer.decodeRawMem(length);
        if (side && length)
            std::memcpy(data, side, length);
        return side != nullptr;
    }
    // every pixel is decoded before it is read: no need to clear what the last image left
    std::vector<uint32_t> &pixels = m_scratch.pixels;
    pixels.resize(size_t(geometry.width) * geometry.rows);
    uint32_t x = 0;
    if (const unsigned channels = code(bits, geometry, pixels, kNoLimit, x, m_scratch)) {
        uint32_t size = 0;
        if (!buffer.decodeValue(size, 32))
            return false;
        const uint8_t *stream = buffer.decodeRawMem(size);
        if (!stream)
            return false;
        if (!m_channels.decode(
                stream, size, geometry.width, geometry.rows, channels, pixels.data()))
            return buffer.fail(DecodeStatus::Malformed, "image data ends inside its pixels");
        if (channels == 3 && geometry.bytesPerPixel == 4) {
            for (uint32_t &pixel : pixels)
                pixel |= x << 24;
        }
    }
    if (range.overrun())
        return buffer.fail(DecodeStatus::Malformed, "image data ends inside its pixels");
    const uint32_t *in = pixels.data();
    if (m_scratch.indexed) {
        const std::array<uint32_t, kMaxPalette> &palette = m_scratch.palette;
        const uint32_t width = geometry.width;
        if (!nativeWords(geometry))
            storePixels(geometry, data, [&] { return palette[*in++ & 0xff]; });
        else if (m_scratch.paletteSize <= 2)
            // a bit plane's pixels are its bits, 0 or 1: each picks its colour by a mask
            storeWordRows(geometry, data, [&](uint8_t *row, uint32_t y) {
                const uint32_t *bits = in + size_t(y) * width;
                const uint32_t first = palette[0], differ = palette[0] ^ palette[1];
                uint32_t x = 0;
                for (; x + 4 <= width; x += 4) {
                    Quad four;
                    std::memcpy(&four, bits + x, 16);
                    const Quad colours = first ^ (differ & -(four & 1));
                    std::memcpy(row + 4 * size_t(x), &colours, 16);
                }
                for (; x < width; ++x) {
                    const uint32_t colour = first ^ (differ & (0u - (bits[x] & 1)));
                    std::memcpy(row + 4 * size_t(x), &colour, 4);
                }
            });
        else
            storeWordRows(geometry, data, [&](uint8_t *row, uint32_t y) {
                const uint32_t *indices = in + size_t(y) * width;
                for (uint32_t x = 0; x < width; ++x)
                    std::memcpy(row + 4 * size_t(x), &palette[indices[x] & 0xff], 4);
            });
        m_scratch.geometry = geometry;
        m_scratch.length = length;
    } else {
        storePixels(geometry, data, [&] { return *in++; });
    }
    std::memset(data + geometry.bytes(), 0, length - geometry.bytes());
    return true;
}

bool PixelCoder::pack(std::vector<uint8_t> &out) const
{
    if (!m_scratch.indexed)
        return false;
    const ImageGeometry &g = m_scratch.geometry;
    const PackedHeader header { g.rowBytes, g.width, g.rows, g.bytesPerPixel, g.bigEndian,
        m_scratch.paletteSize, m_scratch.length };
    const size_t count = size_t(g.width) * g.rows;
    const bool bits = header.paletteSize <= 2;
    const size_t size
        = sizeof header + 4 * size_t(header.paletteSize) + (bits ? (count + 7) / 8 : count);
    // pixels of a byte or two take about as much as their indices
    if (size > m_scratch.length / 2)
        return false;
    out.resize(size);
    uint8_t *at = out.data();
    std::memcpy(at, &header, sizeof header);
    at += sizeof header;
    std::memcpy(at, m_scratch.palette.data(), 4 * size_t(header.paletteSize));
    at += 4 * size_t(header.paletteSize);
    const uint32_t *pixels = m_scratch.pixels.data();
    if (!bits) {
        for (size_t i = 0; i < count; ++i)
            at[i] = uint8_t(pixels[i]);
        return true;
    }
    // Eight bits a byte, each byte written once. Bit 0 of each pixel is its index: two pixels
    // to a 64-bit word put theirs at bits 0 and 32, and the words' shifts interleave them.
    size_t i = 0;
    constexpr uint64_t kLow = 0x100000001u;
    for (; i + 8 <= count; i += 8) {
        uint64_t w[4];
        std::memcpy(w, pixels + i, sizeof w);
        const uint64_t t = (w[0] & kLow) | (w[1] & kLow) << 2 | (w[2] & kLow) << 4
            | (w[3] & kLow) << 6;
        at[i / 8] = uint8_t(t | t >> 31);
    }
    if (i < count) {
        uint8_t last = 0;
        for (unsigned k = 0; i + k < count; ++k)
            last |= uint8_t((pixels[i + k] & 1) << k);
        at[i / 8] = last;
    }
    return true;
}

void PixelCoder::unpack(const std::vector<uint8_t> &packed, uint8_t *data)
{
    PackedHeader header;
    std::memcpy(&header, packed.data(), sizeof header);
    ImageGeometry g;
    g.kind = ImageGeometry::Kind::Pixels;
    g.width = header.width;
    g.rows = header.rows;
    g.bytesPerPixel = header.bytesPerPixel;
    g.rowBytes = header.rowBytes;
    g.bigEndian = header.bigEndian != 0;
    std::array<uint32_t, kMaxPalette> palette {};
    const uint8_t *at = packed.data() + sizeof header;
    std::memcpy(palette.data(), at, 4 * size_t(header.paletteSize));
    at += 4 * size_t(header.paletteSize);
    size_t i = 0;
    const size_t bytes = packed.size() - size_t(at - packed.data());
    if (header.paletteSize <= 2 && nativeWords(g)) {
        const uint32_t width = g.width;
        const TwoColourQuads quads(palette[0], palette[1]);
        storeWordRows(g, data, [&](uint8_t *row, uint32_t) {
            // rows start anywhere in a byte: each step takes the next 8 bits from i on
            for (uint32_t x = 0; x < width; x += 8, i += 8) {
                const size_t first = i / 8;
                const unsigned shift = i % 8;
                uint32_t eight = uint32_t(at[first]) >> shift;
                if (shift && first + 1 < bytes)
                    eight |= uint32_t(at[first + 1]) << (8 - shift);
                uint8_t *to = row + 4 * size_t(x);
                if (width - x >= 8) {
                    quads.store(to, eight);
                    quads.store(to + 16, eight >> 4);
                } else {
                    for (unsigned k = 0; k < width - x; ++k)
                        std::memcpy(to + 4 * k, &quads.colours[(eight >> k) & 1], 4);
                }
            }
            i -= (8 - width % 8) % 8;
        });
    } else if (header.paletteSize <= 2)
        storePixels(g, data, [&] {
            const size_t k = i++;
            return palette[(at[k / 8] >> (k % 8)) & 1];
        });
    else
        storePixels(g, data, [&] { return palette[at[i++]]; });
    std::memset(data + g.bytes(), 0, header.length - g.bytes());
}

uint64_t PixelCoder::measure(const ImageGeometry &geometry, const uint8_t *data, uint32_t length,
    uint64_t limit, Measured *keep, bool *whole) const
{
    bool ignored = false;
    bool &complete = whole ? *whole : ignored;
    complete = false;
    if (keep)
        keep->channels = 0;
    if (!fits(geometry, data, length)) {
        complete = true;
        return length;
    }
    PixelCoder trial(*this);
    std::vector<uint8_t> &out = m_scratch.bytes;
    out.clear();
    RangeEncoder range;
    range.start(&out);
    BitWriter bits { range };
    std::vector<uint32_t> &pixels = m_scratch.pixels;
    loadPixels(geometry, data, pixels);
    uint32_t x = 0;
    const unsigned channels = trial.code(bits, geometry, pixels, limit, x, m_scratch);
    if (range.written() > limit)
        return range.written();
    range.finish();
    if (!channels) {
        complete = true;
        return out.size();
    }
    if (!keep) {
        trial.m_channels.encode(
            pixels.data(), geometry.width, geometry.rows, channels, out, limit);
        complete = out.size() <= limit;
        return out.size();
    }
    // the same count, the stream kept apart
    if (out.size() > limit)
        return out.size();
    keep->stream.clear();
    trial.m_channels.encode(pixels.data(), geometry.width, geometry.rows, channels,
        keep->stream, limit - out.size());
    const uint64_t total = out.size() + keep->stream.size();
    // past the limit the stream may stop early: nothing to reuse then
    if (total <= limit) {
        complete = true;
        keep->data = data;
        keep->length = length;
        keep->channels = channels;
        keep->after = trial.m_channels;
    }
    return total;
}
