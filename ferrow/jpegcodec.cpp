/*
 * Turns packed 16- or 32-bit pixels into JPEG bytes in memory and back through libjpeg, one RGB
 * row at a time. Each direction sets up its own heap session and a jump point, and a libjpeg error
 * lands there, cleans up and returns false. JPEG carries only the three colours, so alpha travels
 * as a separate byte plane: it is split from the source pixels and merged in after the colours
 * have been decoded.
 */
#include "jpegcodec.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <jpeglib.h>
#include <jerror.h>

namespace JpegCodec
{

namespace
{

// libjpeg reports errors by calling error_exit, which must not return: it jumps back into the
// function that started the work. Everything libjpeg changes before such a jump lives in this
// struct on the heap, reached through a pointer that never changes after setjmp.
struct Session {
    jpeg_error_mgr error; // first: libjpeg's error pointer leads back to the session
    jmp_buf jump;
    jpeg_compress_struct compress;
    jpeg_decompress_struct decompress;
    jpeg_destination_mgr destination;
    // Null until initDestination runs, so the error path can free it however early the jump comes.
    unsigned char *output = nullptr;
    size_t outputSize = 0;
};

constexpr size_t OutputStep = 4096;

void errorExit(j_common_ptr info)
{
    Session *session = reinterpret_cast<Session *>(info->err);
    std::longjmp(session->jump, 1);
}

void silent(j_common_ptr)
{
}

void initDestination(j_compress_ptr info)
{
    Session *session = reinterpret_cast<Session *>(info->err);
    session->output = static_cast<unsigned char *>(std::malloc(OutputStep));
    if (!session->output)
        ERREXIT(info, JERR_OUT_OF_MEMORY);
    session->outputSize = OutputStep;
    info->dest->next_output_byte = session->output;
    info->dest->free_in_buffer = OutputStep;
}

// libjpeg calls this once the whole buffer is full, so writing resumes at the old size: a full
// 4096 bytes become 8192, with the next byte at offset 4096. Returning TRUE tells libjpeg to carry
// on rather than suspend.
boolean emptyOutput(j_compress_ptr info)
{
    Session *session = reinterpret_cast<Session *>(info->err);
    unsigned char *grown = static_cast<unsigned char *>(
        std::realloc(session->output, session->outputSize + OutputStep));
    // A failed realloc leaves the old block alive and still held by the session, so the jump
    // target frees it.
    if (!grown)
        ERREXIT(info, JERR_OUT_OF_MEMORY);
    session->output = grown;
    info->dest->next_output_byte = grown + session->outputSize;
    info->dest->free_in_buffer = OutputStep;
    session->outputSize += OutputStep;
    return TRUE;
}

// Nothing needs flushing, as the bytes already sit in the session and compressImageJpeg works out
// their count from the space left.
void termDestination(j_compress_ptr)
{
}

void prepareErrors(Session &session)
{
    // Fills in every handler, so the two replacements must come after it.
    jpeg_std_error(&session.error);
    session.error.error_exit = errorExit;
    session.error.output_message = silent;
}

unsigned trailingZeros(uint32_t mask)
{
    // The builtin is undefined for zero, which an absent channel's mask would pass.
    return mask ? unsigned(__builtin_ctz(mask)) : 0;
}

// Assembles the value byte by byte, so neither host byte order nor alignment matters. Any depth
// other than 16 is read as four bytes; callers must have settled the layout beforehand.
uint32_t readPixel(const uint8_t *p, const PixelLayout &layout)
{
    if (layout.bitsPerPixel == 16) {
        return layout.imageByteOrder == 0 ? uint32_t(p[0]) | uint32_t(p[1]) << 8
                                          : uint32_t(p[0]) << 8 | uint32_t(p[1]);
    }
    if (layout.imageByteOrder == 0)
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

void writePixel(uint8_t *p, uint32_t pixel, const PixelLayout &layout)
{
    if (layout.bitsPerPixel == 16) {
        if (layout.imageByteOrder == 0) {
            p[0] = uint8_t(pixel);
            p[1] = uint8_t(pixel >> 8);
        } else {
            p[0] = uint8_t(pixel >> 8);
            p[1] = uint8_t(pixel);
        }
        return;
    }
    if (layout.imageByteOrder == 0) {
        p[0] = uint8_t(pixel);
        p[1] = uint8_t(pixel >> 8);
        p[2] = uint8_t(pixel >> 16);
        p[3] = uint8_t(pixel >> 24);
    } else {
        p[0] = uint8_t(pixel >> 24);
        p[1] = uint8_t(pixel >> 16);
        p[2] = uint8_t(pixel >> 8);
        p[3] = uint8_t(pixel);
    }
}

// One colour field of a pixel, scaled to and from 0..255 with rounding. The mask must be one
// contiguous run of bits. Mask 0x07e0 gives shift 5 and max 63; field value 32 becomes (32 * 255 +
// 31) / 63 = 130, and 130 comes back as (130 * 63 + 127) / 255 = 32. A zero mask yields 0 both
// ways.
struct Channel {
    explicit Channel(uint32_t mask)
        : shift(trailingZeros(mask))
        , max(mask >> trailingZeros(mask))
    {
    }
    uint8_t toByte(uint32_t pixel) const
    {
        return max ? uint8_t((((pixel >> shift) & max) * 255 + max / 2) / max) : 0;
    }
    uint32_t fromByte(uint8_t byte) const { return ((byte * max + 127) / 255) << shift; }
    unsigned shift;
    uint32_t max;
};

struct Colours {
    explicit Colours(const PixelLayout &layout)
        : red(layout.redMask)
        , green(layout.greenMask)
        , blue(layout.blueMask)
        , bytesPerPixel(layout.bitsPerPixel / 8)
    {
    }
    Channel red, green, blue;
    uint32_t bytesPerPixel;
};

bool supported(const PixelLayout &layout)
{
    return layout.bitsPerPixel == 16 || layout.bitsPerPixel == 32;
}

} // namespace

int quality(int level)
{
    static const int table[] = { 100, 80, 75, 70, 65, 60, 55, 50, 40, 30 };
    // Levels outside 0..9 are clamped to the nearest end; a higher level means lower quality and
    // smaller output.
    return table[level < 0 ? 0 : (level > 9 ? 9 : level)];
}

bool compressImageJpeg(const uint8_t *pixels, int level, uint32_t width, uint32_t height,
    const PixelLayout &layout, std::vector<uint8_t> &out)
{
    out.clear();
    // baseline JPEG holds at most 65500 pixels a side
    if (width == 0 || height == 0 || width > 65500 || height > 65500)
        return false;
    if (!supported(layout))
        return false;
    const Colours colours(layout);
    // Built before setjmp, because longjmp runs no destructors: an object with one created after
    // that point would be skipped by the jump.
    std::vector<uint8_t> row(size_t(width) * 3);

    // make_unique zeroes the libjpeg structs, so destroying one whose creation failed finds no
    // memory manager to call.
    const auto owner = std::make_unique<Session>();
    Session &session = *owner;
    jpeg_compress_struct &info = session.compress;
    prepareErrors(session);
    info.err = &session.error;
    // Returns 0 when first called and 1 when errorExit jumps back; out is still empty then, since
    // it is filled only after the last libjpeg step that can fail.
    if (setjmp(session.jump)) {
        jpeg_destroy_compress(&info);
        std::free(session.output);
        return false;
    }
    jpeg_create_compress(&info);
    session.destination.init_destination = initDestination;
    session.destination.empty_output_buffer = emptyOutput;
    session.destination.term_destination = termDestination;
    info.dest = &session.destination;
    info.image_width = width;
    info.image_height = height;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // Reads in_color_space, so that must be set already, and installs a default quality, so the
    // chosen one must follow.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality(level), TRUE);
    jpeg_start_compress(&info, TRUE);
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t *source = pixels + size_t(y) * layout.rowBytes;
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t pixel = readPixel(source + size_t(x) * colours.bytesPerPixel, layout);
            row[3 * size_t(x)] = colours.red.toByte(pixel);
            row[3 * size_t(x) + 1] = colours.green.toByte(pixel);
            row[3 * size_t(x) + 2] = colours.blue.toByte(pixel);
        }
        JSAMPROW rows[] = { row.data() };
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    // The last block is rarely full: with 8192 bytes allocated and 3000 still free, 5192 were
    // written.
    const size_t written = session.outputSize - session.destination.free_in_buffer;
    out.assign(session.output, session.output + written);
    jpeg_destroy_compress(&info);
    std::free(session.output);
    return true;
}

// Measures a one-pixel grey image at the given level and remembers its size. Zero marks a level
// not yet measured, which is why a failure is stored as 1 and not tried again. Relaxed ordering is
// enough, as no other data depends on the number.
uint32_t smallestJpeg(int level)
{
    // worked out at a level's first use (two ends racing to it work out the same number)
    static std::array<std::atomic<uint32_t>, 10> sizes {};
    std::atomic<uint32_t> &size = sizes[size_t(std::clamp(level, 0, 9))];
    uint32_t known = size.load(std::memory_order_relaxed);
    if (known == 0) {
        const uint8_t pixel[4] = { 0x80, 0x80, 0x80, 0 };
        PixelLayout layout;
        layout.rowBytes = 4;
        std::vector<uint8_t> jpeg;
        known = compressImageJpeg(pixel, std::clamp(level, 0, 9), 1, 1, layout, jpeg)
            ? uint32_t(jpeg.size())
            : 1;
        size.store(known, std::memory_order_relaxed);
    }
    return known;
}

// A false result can leave some rows of pixels already written, as an error may strike midway.
bool decompressImageJpeg(const uint8_t *jpeg, uint32_t length, uint32_t width, uint32_t height,
    const PixelLayout &layout, uint8_t *pixels)
{
    if (length == 0 || width == 0 || height == 0)
        return false;
    if (!supported(layout))
        return false;
    const Colours colours(layout);
    std::vector<uint8_t> row(size_t(width) * 3);

    const auto owner = std::make_unique<Session>();
    Session &session = *owner;
    jpeg_decompress_struct &info = session.decompress;
    prepareErrors(session);
    info.err = &session.error;
    if (setjmp(session.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    // Past the end the source hands out an end-of-image marker.
    jpeg_mem_src(&info, const_cast<unsigned char *>(jpeg), length);
    // The caller sized pixels from its own width and height, so a JPEG that disagrees must be
    // refused before any row is stored. Greyscale data, with one component, is refused too.
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK || info.image_width != width
        || info.image_height != height || info.num_components != 3) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    // Must come after the header is read, which picks a default here, and before decompression
    // starts.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    if (info.output_components != 3 || info.output_width != width || info.output_height != height) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    while (info.output_scanline < height) {
        // Taken before the read, which advances output_scanline.
        const uint32_t y = info.output_scanline;
        JSAMPROW rows[] = { row.data() };
        // Leaving early does not count as success: jpeg_finish_decompress raises an error when
        // rows are missing, and that jumps to the false return.
        if (jpeg_read_scanlines(&info, rows, 1) != 1)
            break;
        uint8_t *target = pixels + size_t(y) * layout.rowBytes;
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t pixel = colours.red.fromByte(row[3 * size_t(x)])
                | colours.green.fromByte(row[3 * size_t(x) + 1])
                | colours.blue.fromByte(row[3 * size_t(x) + 2]);
            // Overwrites the whole pixel, leaving bits outside the colour masks zero; row padding
            // stays untouched.
            writePixel(target + size_t(x) * colours.bytesPerPixel, pixel, layout);
        }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

// Writes one byte per pixel, row after row without padding, so a 3 by 2 image gives 6 bytes
// whatever rowBytes is.
void splitAlpha(const PixelLayout &layout, uint32_t alphaMask, uint32_t width, uint32_t height,
    const uint8_t *pixels, std::vector<uint8_t> &out)
{
    const Channel alpha(alphaMask);
    const uint32_t bytesPerPixel = layout.bitsPerPixel / 8;
    out.resize(size_t(width) * height);
    size_t i = 0;
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t *source = pixels + size_t(y) * layout.rowBytes;
        for (uint32_t x = 0; x < width; ++x)
            out[i++] = alpha.toByte(readPixel(source + size_t(x) * bytesPerPixel, layout));
    }
}

// Expects width * height bytes in the order splitAlpha wrote them. The value is ORed in, so the
// alpha bits must still be zero, as decompressImageJpeg leaves them when the masks don't overlap;
// running it twice with different planes would mix both. With mask 0xff000000, byte 0x80 adds
// 0x80000000.
void mergeAlpha(const PixelLayout &layout, uint32_t alphaMask, uint32_t width, uint32_t height,
    const uint8_t *alphaBytes, uint8_t *pixels)
{
    const Channel alpha(alphaMask);
    const uint32_t bytesPerPixel = layout.bitsPerPixel / 8;
    size_t i = 0;
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t *target = pixels + size_t(y) * layout.rowBytes;
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t *p = target + size_t(x) * bytesPerPixel;
            writePixel(p, readPixel(p, layout) | alpha.fromByte(alphaBytes[i++]), layout);
        }
    }
}

} // namespace JpegCodec
