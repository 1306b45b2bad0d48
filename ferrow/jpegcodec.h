#pragma once

#include <cstdint>
#include <vector>

// True-colour pixels to baseline JPEG and back through libjpeg, whose errors come back here
// as false. Pixels are 16 or 32 bits in the given byte order (0 least significant first).
namespace JpegCodec
{

struct PixelLayout {
    uint32_t bitsPerPixel = 32;
    uint32_t rowBytes = 0;
    uint32_t imageByteOrder = 0;
    uint32_t redMask = 0xff0000;
    uint32_t greenMask = 0xff00;
    uint32_t blueMask = 0xff;
};

// Quality for a compression level 0..9.
int quality(int level);

// No JPEG that compressImageJpeg makes at a level is smaller than this: one mid-grey pixel's.
// The markers and tables take the same room at any size, and that pixel's scan is one block of
// each kind with every coefficient zero, which any image has at least.
uint32_t smallestJpeg(int level);

[[nodiscard]] bool compressImageJpeg(const uint8_t *pixels, int level, uint32_t width,
    uint32_t height, const PixelLayout &layout, std::vector<uint8_t> &out);
// The JPEG must be width x height with three components.
[[nodiscard]] bool decompressImageJpeg(const uint8_t *jpeg, uint32_t length, uint32_t width,
    uint32_t height, const PixelLayout &layout, uint8_t *pixels);

void splitAlpha(const PixelLayout &layout, uint32_t alphaMask, uint32_t width, uint32_t height,
    const uint8_t *pixels, std::vector<uint8_t> &out);
void mergeAlpha(const PixelLayout &layout, uint32_t alphaMask, uint32_t width, uint32_t height,
    const uint8_t *alpha, uint8_t *pixels);

} // namespace JpegCodec
