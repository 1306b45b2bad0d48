#pragma once

#include "channelcoder.h"
#include "rangecoder.h"

#include <array>
#include <cstdint>
#include <vector>

class DecodeBuffer;
class EncodeBuffer;

// Where the pixels of an image lie in its bytes, worked out alike at both ends from what both
// know (the message's header and length, the X server's image format): rows of single bits
// (bitmaps, XY planes, depth 1), rows of 1-4 byte pixels (ZPixmap), or nothing the pixel coder
// understands.
struct ImageGeometry {
    enum class Kind { None, Bits, Pixels };
    Kind kind = Kind::None;
    uint32_t width = 0; // Bits: every bit of a row, pad included; Pixels: pixels per row
    uint32_t rows = 0;
    uint32_t bytesPerPixel = 0; // Pixels: 1 to 4
    uint64_t rowBytes = 0;
    bool bigEndian = false; // Pixels: most significant byte first
    bool reverseBits = false; // Bits: least significant bit first in each byte

    // The image's bytes hold rowBytes x rows bytes of pixels (any bytes past them are zero
    // when an image fits, see PixelCoder).
    uint64_t bytes() const { return rowBytes * rows; }

    // format 0 Bitmap, 1 XYPixmap, 2 ZPixmap; the bits per pixel of a ZPixmap are the ones
    // that make its rows fill length exactly.
    static ImageGeometry of(uint32_t format, uint32_t depth, uint32_t width, uint32_t height,
        uint32_t leftPad, uint64_t length, uint32_t scanlinePad, bool bigEndian,
        bool reverseBits);
};

// Lossless image coding for the level-4 link, straight into its range coder with contexts of
// its own: images of one or two colours as a bit plane, each bit in the context of ten bits
// around it; up to 256 colours as a palette, each pixel first matched against its neighbours
// (left, above, above-right), then its index. More colours go through a ChannelCoder into the
// side stream, which costs far less CPU a pixel than binary decisions. Images whose bytes
// outside the pixels are not all zero go through the side stream as they are.
//
// Both ends keep one per direction and code the same images in the same order, so their
// contexts stay equal. Copyable (a copy measures what an image would cost). One thread.
class PixelCoder final
{
public:
    PixelCoder();

    // What measure() worked out for an image of many colours, which encode() then takes
    // instead of coding its channels again: the stream and the channel coder after it.
    struct Measured {
        const uint8_t *data = nullptr;
        uint32_t length = 0;
        unsigned channels = 0; // 0: nothing kept
        std::vector<uint8_t> stream;
        ChannelCoder after;
    };

    // With measured (from measure() of the same bytes just before, this coder unchanged
    // since), the channel stream is taken from there.
    void encode(EncodeBuffer &buffer, const ImageGeometry &geometry, const uint8_t *data,
        uint32_t length, Measured *measured = nullptr);
    // Rebuilds length bytes; false after a failure recorded in buffer.
    [[nodiscard]] bool decode(
        DecodeBuffer &buffer, const ImageGeometry &geometry, uint8_t *data, uint32_t length);
    // Right after a decode() that rebuilt the image from a palette: the image in at most half
    // its bytes (its layout, palette and indices), from which unpack() rebuilds the same bytes.
    // False, out untouched, after any other decode() or where that does not halve it.
    bool pack(std::vector<uint8_t> &out) const;
    // Rebuilds the image that pack() packed, all of its length.
    static void unpack(const std::vector<uint8_t> &packed, uint8_t *data);
    // Bytes encode() would take (range-coded and side bytes before zstd), or a number above
    // limit once that is passed (the count stops there). Leaves this coder as it was.
    // keep, when given, receives what encode() can reuse; whole, when given, says whether the
    // number is what encode() would take (the count did not stop at the limit).
    uint64_t measure(const ImageGeometry &geometry, const uint8_t *data, uint32_t length,
        uint64_t limit, Measured *keep = nullptr, bool *whole = nullptr) const;

    void reset();
    bool operator==(const PixelCoder &other) const;

private:
    enum class Mode : uint8_t { BitPlane, Palette, Channels };

    // Codes the pixels in the range coder, or returns the number of channels (2 to 4) the
    // channel coder is to take them with; x is then the x byte every pixel has when only three
    // are taken.
    struct Scratch;
    template <typename Bits>
    unsigned code(Bits &bits, const ImageGeometry &geometry, std::vector<uint32_t> &pixels,
        uint64_t limit, uint32_t &x, Scratch &scratch);
    template <typename Bits>
    void codeBitPlane(Bits &bits, uint32_t width, uint32_t rows, std::vector<uint32_t> &plane,
        std::vector<uint32_t> &zeros);
    template <bool kKept, typename Bits>
    void codePlaneRows(Bits &bits, uint32_t width, uint32_t rows, std::vector<uint32_t> &plane,
        const std::vector<uint32_t> &zeros);
    template <typename Bits, typename Literal>
    void codeMatched(Bits &bits, uint32_t width, uint32_t rows, std::vector<uint32_t> &pixels,
        uint64_t limit, Literal literal);
    template <typename Bits> uint32_t codeTree(Bits &bits, BitModel *models, uint32_t value,
        unsigned numBits);

    std::array<BitModel, 4> m_fits {};
    std::array<BitModel, 4> m_modes {}; // bit plane, palette, two colours, one x byte
    std::array<BitModel, 2> m_sameRow {};
    std::vector<BitModel> m_plane; // 2^13: the bit's 13 neighbours
    std::vector<BitModel> m_match; // per neighbour tried and the neighbours' likeness
    std::vector<BitModel> m_index; // palette indices and sizes, a tree of 8 bits
    std::vector<BitModel> m_paletteBytes; // 4 trees of 8 bits
    ChannelCoder m_channels;

    // Working memory kept from image to image: a large block allocated and freed per image
    // went back to the system each time and came back as fresh pages to fault in and clear.
    // Not part of the coder's state: a copy starts without.
    struct Scratch {
        Scratch() = default;
        Scratch(const Scratch &) { }
        Scratch &operator=(const Scratch &) { return *this; }
        std::vector<uint32_t> pixels;
        std::vector<uint8_t> bytes;
        // the palette's hash table, every slot free between images
        std::vector<uint32_t> paletteValues;
        std::vector<uint16_t> paletteUsed;
        std::vector<uint32_t> zeros; // a row of zero bits, for the rows above a bit plane
        // what the pixels decoded stand for when they are palette indices (256 entries), and
        // the image they make
        bool indexed = false;
        std::array<uint32_t, 256> palette {};
        uint32_t paletteSize = 0;
        ImageGeometry geometry;
        uint32_t length = 0;
    };
    mutable Scratch m_scratch;
};
