#pragma once

#include "bytecache.h"
#include "huffmancoder.h"
#include "imagecache.h"
#include "patternhistory.h"
#include "pixelcoder.h"
#include "rowcache.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class EncodeBuffer;
class DecodeBuffer;

// The PutImage fields the payload coding depends on (the request codec codes them first).
struct PutImageHeader {
    uint8_t format = 2; // 0 Bitmap, 1 XYPixmap, 2 ZPixmap
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t leftPad = 0;
    uint8_t depth = 0;
};

// What both ends agree on for the life of a channel.
struct ImageSettings {
    int compressionLevel = 0; // 0..9
    bool imageCacheEnabled = true;
    // Protocol level both ends announced: 3 and up turns on the JPEG fallback flag, lossless
    // left-padded bitmaps and the refusal to cache images larger than the budget; 4 sends
    // images losslessly through the link's side stream, or as JPEG where that is smaller.
    int protocolLevel = 3;
    // From the X server's setup reply (bytes 30, 31, 33).
    uint32_t imageByteOrder = 0;
    uint32_t bitmapBitOrder = 0;
    uint32_t scanlinePad = 32;
};

// Codes the data of PutImage requests: the image cache, then bitmap column patterns or
// two-dimensional runs at compression level 0, JPEG for true colour and zlib for the rest at
// levels 1 to 9; on the level-4 link every image lossless (PixelCoder) unless JPEG is smaller. One per request cache set, so both ends evolve it identically. Not thread-safe.
class ImageCodec final
{
public:
    explicit ImageCodec(uint32_t imageCacheSize = 33554432);

    // False when the stream of a level-2 peer cannot carry the image (errorText() says why);
    // the link must then end, as the peer would otherwise lose step.
    [[nodiscard]] bool encode(EncodeBuffer &buffer, const PutImageHeader &header,
        const uint8_t *data, uint32_t length, const ImageSettings &settings);
    // Rebuilds length data bytes; false after a decode failure recorded in buffer.
    [[nodiscard]] bool decode(DecodeBuffer &buffer, const PutImageHeader &header, uint8_t *data,
        uint32_t length, const ImageSettings &settings);

    const std::string &errorText() const { return m_errorText; }
    ImageCache &imageCache() { return m_imageCache; }
    // Empty caches and history, as built.
    void reset();

    bool operator==(const ImageCodec &other) const;

    // Bytes per bitmap row and per 32-bit pixel row for a scanline pad in bits.
    static uint64_t bitmapRowBytes(uint32_t width, uint32_t scanlinePad);
    static uint64_t pixelRowBytes(uint32_t width, uint32_t scanlinePad);

private:
    enum class Path { Columns, Runs, Depth8, Bytes, Jpeg, Zlib, Lossless };
    Path choosePath(
        const PutImageHeader &header, uint32_t length, const ImageSettings &settings) const;
    bool reversesBits(const ImageSettings &settings) const;

    void encodeColumns(EncodeBuffer &buffer, const PutImageHeader &header, const uint8_t *data,
        uint32_t length, const ImageSettings &settings);
    bool decodeColumns(DecodeBuffer &buffer, const PutImageHeader &header, uint8_t *data,
        uint32_t length, const ImageSettings &settings);
    void encodeRuns(EncodeBuffer &buffer, const PutImageHeader &header, const uint8_t *data,
        uint32_t length, const ImageSettings &settings);
    bool decodeRuns(DecodeBuffer &buffer, const PutImageHeader &header, uint8_t *data,
        uint32_t length, const ImageSettings &settings);
    bool encodeJpeg(EncodeBuffer &buffer, const PutImageHeader &header, const uint8_t *data,
        uint32_t length, const ImageSettings &settings);
    bool decodeJpeg(DecodeBuffer &buffer, const PutImageHeader &header, uint8_t *data,
        uint32_t length, const ImageSettings &settings);
    void reserveRuns(uint32_t width);
    ImageGeometry geometry(
        const PutImageHeader &header, uint32_t length, const ImageSettings &settings) const;
    void encodeLossless(EncodeBuffer &buffer, const PutImageHeader &header, const uint8_t *data,
        uint32_t length, const ImageSettings &settings,
        PixelCoder::Measured *measured = nullptr);
    bool decodeLossless(DecodeBuffer &buffer, const PutImageHeader &header, uint8_t *data,
        uint32_t length, const ImageSettings &settings);

    ImageCache m_imageCache;
    std::array<RowCache, 251> m_rowCaches;
    PatternHistory m_patternHistory { 3 };
    ByteCache m_depth8Cache;
    PixelCoder m_pixels;
    // what the pixel coder measured of the image being sent (against its JPEG), kept with
    // its memory from image to image
    PixelCoder::Measured m_measured;
    // whether the image being decoded went through m_pixels, and its packed form
    bool m_pixelsDecoded = false;
    std::vector<uint8_t> m_packed;
    std::vector<uint32_t> m_previousRuns;
    std::vector<uint32_t> m_currentRuns;
    std::string m_errorText;
};
