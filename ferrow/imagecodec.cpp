/*
 * Codes the pixel data of X PutImage requests and rebuilds it. encode first asks the image cache
 * for a repeat, then choosePath picks a coder from the header, length and settings; decode calls
 * the same choosePath, so the path itself is never sent. The image cache, row caches and byte
 * cache carry over from one image to the next, so both ends must handle the same images in the
 * same order with settings that agree. The two run lists are scratch space, swapped after each row
 * so that the current row becomes the reference for the next.
 */
#include "imagecodec.h"

#include "decodebuffer.h"
#include "encodebuffer.h"
#include "jpegcodec.h"
#include "payloadcodec.h"

#include <algorithm>
#include <cstring>
#include <vector>


namespace
{

// The format numbers of the X protocol's PutImage request.
constexpr uint8_t Bitmap = 0;
constexpr uint8_t XYPixmap = 1;
constexpr uint8_t ZPixmap = 2;

// Built at compile time: entry b holds the bits of b in opposite order, so 0x01 gives 0x80 and
// 0x03 gives 0xc0.
struct ReverseTable {
    constexpr ReverseTable()
    {
        for (int b = 0; b < 256; ++b) {
            uint8_t r = 0;
            for (int i = 0; i < 8; ++i)
                r |= uint8_t(((b >> i) & 1) << (7 - i));
            bytes[b] = r;
        }
    }
    uint8_t bytes[256] {};
};
constexpr ReverseTable s_reverse;

uint32_t sanePad(uint32_t pad)
{
    // The pad comes from the X server's setup reply; both ends see the same bytes, so any
    // fixed answer keeps them in step, and none may divide by zero.
    return (pad == 8 || pad == 16 || pad == 32) ? pad : 32;
}

// Rows of the client's image as the coders see them: bounded by the data actually present
// (missing bytes read as 0), bit-reversed when the image is least significant bit first.
class BitmapRows
{
public:
    BitmapRows(const uint8_t *data, uint32_t length, uint64_t rowBytes, bool reverse)
        : m_data(data)
        , m_length(length)
        , m_rowBytes(rowBytes)
        , m_reverse(reverse)
    {
    }

    uint8_t byte(uint32_t row, uint64_t index) const
    {
        // Worked out in 64 bits, so a tall image with a wide row cannot wrap round to an offset
        // that looks valid.
        const uint64_t offset = uint64_t(row) * m_rowBytes + index;
        if (index >= m_rowBytes || offset >= m_length)
            return 0;
        return m_reverse ? s_reverse.bytes[m_data[offset]] : m_data[offset];
    }

private:
    const uint8_t *m_data;
    uint32_t m_length;
    uint64_t m_rowBytes;
    bool m_reverse;
};

// Position 0 is the top bit of the first byte. Position 10 is in byte 1, shifted right by 5.
inline bool bitAt(const std::vector<uint8_t> &row, uint32_t position)
{
    return (row[position / 8] >> (7 - position % 8)) & 1;
}

// Changing positions of a row, closed by the width twice.
void scanChanges(const std::vector<uint8_t> &row, uint32_t width, std::vector<uint32_t> &changes)
{
    changes.clear();
    bool previous = false;
    for (uint32_t p = 0; p < width; ++p) {
        // whole bytes equal to the running colour hold no change
        if (p % 8 == 0 && p + 8 <= width && row[p / 8] == (previous ? 0xff : 0x00)) {
            // The loop's own increment adds the eighth step. A last byte that is only partly
            // inside the width is read bit by bit, so its pad bits never count as changes.
            p += 7;
            continue;
        }
        const bool bit = bitAt(row, p);
        if (bit != previous) {
            changes.push_back(p);
            previous = bit;
        }
    }
    changes.push_back(width);
    changes.push_back(width);
}

// Sets bits and never clears them, so the caller must hand in a zeroed row. Entries beyond the
// width are cut to it, which makes the closing pair paint nothing.
void paintRow(uint8_t *row, uint64_t rowBytes, const std::vector<uint32_t> &changes, uint32_t width)
{
    // Ones lie from each even entry to the following odd one.
    for (size_t i = 0; i + 1 < changes.size(); i += 2) {
        const uint32_t from = std::min(changes[i], width);
        const uint32_t to = std::min(changes[i + 1], width);
        for (uint32_t p = from; p < to && p / 8 < rowBytes; ++p)
            row[p / 8] |= uint8_t(0x80 >> (p % 8));
    }
}

} // namespace

ImageCodec::ImageCodec(uint32_t imageCacheSize)
    : m_imageCache(imageCacheSize)
{
}

// Returns the coding state to its starting point but keeps the cache's budget. Both ends must do
// this at the same place in the stream, or slots and cached patterns stop agreeing. The oversize
// rule falls back to its default here and is set again from the protocol level at the next cached
// image.
void ImageCodec::reset()
{
    m_imageCache = ImageCache(m_imageCache.budget());
    m_rowCaches.fill(RowCache {});
    m_patternHistory = PatternHistory { 3 };
    m_depth8Cache = ByteCache {};
    m_pixels.reset();
}

// Rounds the row up to whole pad units. A width of 33 takes 8 bytes with a pad of 32 and 5 bytes
// with a pad of 8.
uint64_t ImageCodec::bitmapRowBytes(uint32_t width, uint32_t scanlinePad)
{
    const uint64_t pad = sanePad(scanlinePad);
    return (uint64_t(width) + pad - 1) / pad * pad / 8;
}

// Counts 32 bits for each pixel whatever the depth. The pads that sanePad lets through all divide
// 32, so the result is four bytes a pixel: 12 for a width of 3.
uint64_t ImageCodec::pixelRowBytes(uint32_t width, uint32_t scanlinePad)
{
    const uint64_t pad = sanePad(scanlinePad);
    return (32 * uint64_t(width) + pad - 1) / pad * pad / 8;
}

// Both orders must be 0. The bitmap coders work with the leftmost pixel in the top bit, so such
// images are reversed on the way in and again on the way out.
bool ImageCodec::reversesBits(const ImageSettings &settings) const
{
    return settings.imageByteOrder == 0 && settings.bitmapBitOrder == 0;
}

// Must depend on nothing but what both ends know before the pixels arrive, because the decoder
// repeats this choice instead of reading it. A new condition here therefore changes the link
// format for the protocol levels it touches.
ImageCodec::Path ImageCodec::choosePath(
    const PutImageHeader &header, uint32_t length, const ImageSettings &settings) const
{
    const bool level3 = settings.protocolLevel >= 3;
    if (settings.protocolLevel >= 4) {
        const bool trueColour
            = header.format == ZPixmap && (header.depth == 24 || header.depth == 32);
        return trueColour && settings.compressionLevel > 0 ? Path::Jpeg : Path::Lossless;
    }
    if (settings.compressionLevel == 0) {
        if (header.format == Bitmap) {
            // The run coders assume rows start at bit 0 and hold the whole image; anything
            // else is carried byte for byte where the peer can follow.
            const uint64_t need
                = bitmapRowBytes(header.width, settings.scanlinePad) * header.height;
            if (level3 && (header.leftPad != 0 || need > length))
                return Path::Bytes;
            // Each column is packed into one 32-bit number, hence the limit of 32 rows. A 200 by
            // 16 bitmap goes by columns, since 8 * 16 = 128 is below 200; a 100 by 16 one goes by
            // runs.
            if (header.height <= 32 && 8u * header.height < header.width)
                return Path::Columns;
            return Path::Runs;
        }
        if ((header.format == XYPixmap || header.format == ZPixmap) && header.depth == 8)
            return Path::Depth8;
        return Path::Bytes;
    }
    if (header.format == ZPixmap && (header.depth == 24 || header.depth == 32))
        return Path::Jpeg;
    return Path::Zlib;
}

bool ImageCodec::encode(EncodeBuffer &buffer, const PutImageHeader &header, const uint8_t *data,
    uint32_t length, const ImageSettings &settings)
{
    m_errorText.clear();
    if (settings.imageCacheEnabled) {
        m_imageCache.setNeverOversized(settings.protocolLevel >= 3);
        // A miss has already stored the image when it returns -1. The decoder stores it only after
        // rebuilding it, which comes to the same slots because no other image is handled in
        // between.
        const int32_t slot = m_imageCache.lookupOrInsert(data, length);
        if (slot >= 0) {
            buffer.encodeValue(1, 1);
            buffer.encodeValue(uint32_t(slot), 32, 11);
            return true;
        }
        buffer.encodeValue(0, 1);
    }
    switch (choosePath(header, length, settings)) {
    // The decoder's switch must read exactly what each of these cases writes, in the same order
    // and with the same widths and block sizes.
    case Path::Columns:
        encodeColumns(buffer, header, data, length, settings);
        return true;
    case Path::Runs:
        encodeRuns(buffer, header, data, length, settings);
        return true;
    case Path::Depth8:
        for (uint32_t i = 0; i < length; ++i)
            buffer.encodeCachedValue(data[i], m_depth8Cache, 4);
        return true;
    case Path::Bytes:
        for (uint32_t i = 0; i < length; ++i)
            buffer.encodeValue(data[i], 8);
        return true;
    case Path::Lossless:
        encodeLossless(buffer, header, data, length, settings);
        return true;
    case Path::Jpeg:
        return encodeJpeg(buffer, header, data, length, settings);
    case Path::Zlib:
        if (!PayloadCodec::compressPayload(data, length, buffer, settings.compressionLevel)) {
            m_errorText = "zlib could not compress a PutImage payload";
            return false;
        }
        return true;
    }
    return false;
}

bool ImageCodec::decode(DecodeBuffer &buffer, const PutImageHeader &header, uint8_t *data,
    uint32_t length, const ImageSettings &settings)
{
    if (settings.imageCacheEnabled) {
        m_imageCache.setNeverOversized(settings.protocolLevel >= 3);
        uint32_t hit = 0;
        if (!buffer.decodeValue(hit, 1))
            return false;
        if (hit) {
            uint32_t slot = 0;
            if (!buffer.decodeValue(slot, 32, 11))
                return false;
            uint32_t cachedLength = 0;
            bool packed = false;
            // The fetch stamps the entry just as the search did at the sending end, so both ends
            // agree on which image is oldest.
            const std::vector<uint8_t> *cached = m_imageCache.fetch(slot, cachedLength, packed);
            // data has room for length bytes, so an entry of another size must not be copied into
            // it.
            if (!cached || cachedLength != length)
                return buffer.fail(DecodeStatus::BadImageSlot,
                    "PutImage: image cache slot " + std::to_string(slot)
                        + " holds no image of this size");
            if (packed)
                PixelCoder::unpack(*cached, data);
            else if (length > 0)
                std::memcpy(data, cached->data(), length);
            return true;
        }
    }
    bool ok = false;
    // Cleared for each image because only decodeLossless sets it. Otherwise an image that came as
    // JPEG or zlib could be stored under what the pixel coder still holds from an earlier one.
    m_pixelsDecoded = false;
    const Path path = choosePath(header, length, settings);
    // these paths leave pad bits, pad bytes and bytes past the pixels as they find them
    if ((path == Path::Columns || path == Path::Runs) && length > 0)
        std::memset(data, 0, length);
    switch (path) {
    case Path::Columns:
        ok = decodeColumns(buffer, header, data, length, settings);
        break;
    case Path::Runs:
        ok = decodeRuns(buffer, header, data, length, settings);
        break;
    case Path::Depth8:
        ok = true;
        for (uint32_t i = 0; i < length && ok; ++i)
            ok = buffer.decodeCachedValue(data[i], m_depth8Cache, 4);
        break;
    case Path::Bytes:
        ok = true;
        for (uint32_t i = 0; i < length && ok; ++i) {
            uint32_t byte = 0;
            ok = buffer.decodeValue(byte, 8);
            data[i] = uint8_t(byte);
        }
        break;
    case Path::Lossless:
        ok = decodeLossless(buffer, header, data, length, settings);
        break;
    case Path::Jpeg:
        ok = decodeJpeg(buffer, header, data, length, settings);
        break;
    case Path::Zlib:
        ok = PayloadCodec::uncompressPayload(buffer, data, length);
        break;
    }
    // A failed image is not stored, so the cache holds nothing half rebuilt.
    if (!ok)
        return false;
    if (settings.imageCacheEnabled) {
        // an image rebuilt from a palette is kept as its indices: far fewer bytes to write
        if (m_pixelsDecoded && m_pixels.pack(m_packed))
            m_imageCache.storePacked(m_packed, length);
        else
            m_imageCache.store(data, length);
    }
    return true;
}

// Sends a wide, low bitmap as one number per column, which suits a strip of text. The patterns
// before a column choose the row cache it is coded with. The history is cleared for each image,
// while the row caches keep what earlier images taught them.
void ImageCodec::encodeColumns(EncodeBuffer &buffer, const PutImageHeader &header,
    const uint8_t *data, uint32_t length, const ImageSettings &settings)
{
    const uint64_t rowBytes = bitmapRowBytes(header.width, settings.scanlinePad);
    const BitmapRows rows(data, length, rowBytes, reversesBits(settings) && length > 0);
    m_patternHistory.clear();
    for (uint32_t x = 0; x < header.width; ++x) {
        uint32_t pattern = 0;
        const uint8_t mask = uint8_t(0x80 >> (x % 8));
        // The top row ends up in the highest bit used: a column of 1, 0, 1 from the top down gives
        // 5.
        for (uint32_t y = 0; y < header.height; ++y)
            pattern = 2 * pattern + ((rows.byte(y, x / 8) & mask) ? 1 : 0);
        RowCache &cache = m_rowCaches[m_patternHistory.value() % m_rowCaches.size()];
        buffer.encodeCachedValue(pattern, header.height, cache, HuffmanCoder::columnZeroRuns(),
            HuffmanCoder::columnOneRuns());
        m_patternHistory.push(pattern);
    }
}

bool ImageCodec::decodeColumns(DecodeBuffer &buffer, const PutImageHeader &header, uint8_t *data,
    uint32_t length, const ImageSettings &settings)
{
    const uint64_t rowBytes = bitmapRowBytes(header.width, settings.scanlinePad);
    m_patternHistory.clear();
    for (uint32_t x = 0; x < header.width; ++x) {
        // The cache must be picked before the new pattern is pushed, as in encodeColumns, or the
        // two ends would code the column with different caches.
        RowCache &cache = m_rowCaches[m_patternHistory.value() % m_rowCaches.size()];
        uint32_t pattern = 0;
        if (!buffer.decodeCachedValue(pattern, header.height, cache, HuffmanCoder::columnZeroRuns(),
                HuffmanCoder::columnOneRuns()))
            return false;
        m_patternHistory.push(pattern);
        const uint8_t mask = uint8_t(0x80 >> (x % 8));
        for (uint32_t y = 0; y < header.height; ++y) {
            const uint64_t offset = uint64_t(y) * rowBytes + x / 8;
            // Row y sits at bit height - 1 - y, the reverse of how encodeColumns shifted it in.
            // Pixels beyond the data are dropped, since the encoder read them as 0. The mask is
            // only ORed in, which relies on decode having zeroed the data.
            if ((pattern >> (header.height - 1 - y)) & 1 && offset < length)
                data[offset] |= mask;
        }
    }
    // The columns were painted with the leftmost pixel in the top bit; the client's own bit order
    // is restored once they are all in place.
    if (reversesBits(settings)) {
        for (uint32_t i = 0; i < length; ++i)
            data[i] = s_reverse.bytes[data[i]];
    }
    return true;
}

// A row has at most width changes and two closing entries, and decodeRuns may hold width + 2
// entries before it adds its closing pair. Both lists are reserved because they trade places after
// each row.
void ImageCodec::reserveRuns(uint32_t width)
{
    m_previousRuns.reserve(size_t(width) + 4);
    m_currentRuns.reserve(size_t(width) + 4);
}

// Sends the first row as plain run lengths and each later one as moves of its changes against
// those of the row before. Both kinds work on difference rows, so where a picture repeats itself
// downwards there is little left to code.
void ImageCodec::encodeRuns(EncodeBuffer &buffer, const PutImageHeader &header, const uint8_t *data,
    uint32_t length, const ImageSettings &settings)
{
    const uint32_t width = header.width;
    const uint64_t rowBytes = bitmapRowBytes(width, settings.scanlinePad);
    const BitmapRows rows(data, length, rowBytes, reversesBits(settings));
    reserveRuns(width);
    std::vector<uint8_t> row(size_t(rowBytes) + 1, 0);

    for (uint32_t y = 0; y < header.height; ++y) {
        // every row but the first is sent as its difference to the row above
        for (uint64_t j = 0; j < rowBytes; ++j)
            row[j] = rows.byte(y, j) ^ (y > 0 ? rows.byte(y - 1, j) : 0);
        std::vector<uint32_t> &cur = m_currentRuns;
        // These are the changes of the previous difference row, not of the picture row above. For
        // the first row the list still holds an earlier image's entries and is not read.
        const std::vector<uint32_t> &ref = m_previousRuns;
        scanChanges(row, width, cur);

        if (y == 0) {
            const bool first = width > 0 && bitAt(row, 0);
            buffer.encodeValue(first ? 1 : 0, 1);
            uint32_t pos = 0;
            bool colour = first;
            // A row that begins with 1 has its first change at position 0, which the flag bit
            // already tells, so the runs start from the next entry. The changes 2, 5, 8, 8 at
            // width 8 send flag 0 and then the runs 2, 3 and 3.
            for (size_t j = first ? 1 : 0; pos < width; ++j) {
                const uint32_t next = cur[j];
                (colour ? HuffmanCoder::firstRowOneRuns() : HuffmanCoder::firstRowZeroRuns())
                    .encode(next - pos, buffer);
                pos = next;
                colour = !colour;
            }
        } else {
            // i and k count through the two lists, and a is the position coded so far. i and k
            // keep the same parity in every mode, so J and R are changes towards the same colour.
            // With cur 3, 5, 8, 8 and ref 2, 5, 8, 8 the row goes as modes 1, 0, 0, which is five
            // bits.
            size_t i = 0, k = 0;
            uint32_t a = 0;
            while (a < width) {
                const uint32_t J = cur[i];
                const uint32_t R = ref[k];
                int mode = -1;
                if (J == R)
                    mode = 0;
                else if (J == R + 1)
                    mode = 1;
                else if (J == R + 2)
                    mode = 6;
                else if (R == J + 1 && R != width)
                    mode = 2;
                else if (R == J + 2 && R != width)
                    mode = 5;
                if (mode >= 0) {
                    HuffmanCoder::modes().encode(uint32_t(mode), buffer);
                    ++i;
                    ++k;
                    a = J;
                } else if (J > R + 2) {
                    HuffmanCoder::modes().encode(4, buffer);
                    k += 2;
                } else {
                    HuffmanCoder::modes().encode(3, buffer);
                    // J is a real change here, since a J equal to the width is met by one of the
                    // cases above; so the entry after it exists.
                    const uint32_t end = cur[i + 1];
                    const bool even = i % 2 == 0;
                    (even ? HuffmanCoder::firstRowOneRuns() : HuffmanCoder::firstRowZeroRuns())
                        .encode(J - a, buffer);
                    (even ? HuffmanCoder::firstRowZeroRuns() : HuffmanCoder::firstRowOneRuns())
                        .encode(end - J, buffer);
                    a = end;
                    i += 2;
                }
            }
        }
        m_previousRuns.swap(m_currentRuns);
    }
}

// Mirrors encodeRuns. Rows are painted as differences first, and the picture is restored in one
// pass at the end. Positions are clamped and the lists bounded, so bits that make no sense end in
// an error or a wrong picture but not in a write outside the data.
bool ImageCodec::decodeRuns(DecodeBuffer &buffer, const PutImageHeader &header, uint8_t *data,
    uint32_t length, const ImageSettings &settings)
{
    const uint32_t width = header.width;
    const uint64_t rowBytes = bitmapRowBytes(width, settings.scanlinePad);
    reserveRuns(width);
    // a row has at most one change per bit, plus its closing entries
    const size_t limit = size_t(width) + 2;
    std::vector<uint8_t> row(size_t(rowBytes) + 1, 0);

    auto tooMany = [&] {
        return buffer.fail(DecodeStatus::Malformed, "bitmap row with more changes than bits");
    };

    for (uint32_t y = 0; y < header.height; ++y) {
        std::vector<uint32_t> &cur = m_currentRuns;
        const std::vector<uint32_t> &ref = m_previousRuns;
        cur.clear();
        if (y == 0) {
            uint32_t first = 0;
            if (!buffer.decodeValue(first, 1))
                return false;
            bool colour = first;
            if (colour && width > 0)
                cur.push_back(0);
            uint32_t pos = 0;
            while (pos < width) {
                uint32_t run = 0;
                if (!(colour ? HuffmanCoder::firstRowOneRuns() : HuffmanCoder::firstRowZeroRuns())
                         .decode(buffer, run))
                    return false;
                pos += std::min(run, width - pos);
                colour = !colour;
                if (pos < width) {
                    // Runs of length 0 move no position, so without this limit a stream of them
                    // would grow the list for as long as bits came in.
                    if (cur.size() >= limit)
                        return tooMany();
                    cur.push_back(pos);
                }
            }
        } else {
            size_t k = 0;
            uint32_t a = 0;
            while (a < width) {
                uint32_t mode = 0;
                if (!HuffmanCoder::modes().decode(buffer, mode))
                    return false;
                // Repeated skips can carry k past the reference, so it is checked before each
                // read.
                if (k >= ref.size())
                    return buffer.fail(DecodeStatus::Malformed, "bitmap row past its reference");
                const int64_t R = ref[k];
                if (mode == 4) {
                    k += 2;
                    continue;
                }
                if (cur.size() + 2 > limit)
                    return tooMany();
                if (mode == 3) {
                    const bool even = cur.size() % 2 == 0;
                    uint32_t first = 0, second = 0;
                    if (!(even ? HuffmanCoder::firstRowOneRuns() : HuffmanCoder::firstRowZeroRuns())
                             .decode(buffer, first)
                        || !(even ? HuffmanCoder::firstRowZeroRuns()
                                  : HuffmanCoder::firstRowOneRuns())
                                .decode(buffer, second))
                        return false;
                    // positions wrap at 16 bits; runs never leave the row or go back
                    const uint32_t J = std::clamp<uint32_t>((a + first) & 0xffff, a, width);
                    const uint32_t end = std::clamp<uint32_t>((J + second) & 0xffff, J, width);
                    cur.push_back(J);
                    cur.push_back(end);
                    a = end;
                    continue;
                }
                // Indexed by mode; the entries for 3 and 4 are never read, as both modes were
                // handled above. These are the shifts encodeRuns tested for, so mode 5 with R = 20
                // puts the change at 18. R is signed and 64 bits wide so that a shift to the left
                // of 0 can be clamped.
                static const int offsets[] = { 0, 1, -1, 0, 0, -2, 2 };
                const int64_t J = std::clamp<int64_t>(R + offsets[mode], a, width);
                cur.push_back(uint32_t(J));
                ++k;
                a = uint32_t(J);
            }
            // Strips changes that reached the width, so that just two closing entries follow the
            // real ones, as scanChanges leaves them. A row decoded as 3, 5, 8 at width 8 becomes
            // 3, 5, 8, 8; with a third 8 the list would no longer match the encoder's reference.
            while (!cur.empty() && cur.back() >= width)
                cur.pop_back();
        }
        cur.push_back(width);
        cur.push_back(width);

        std::fill(row.begin(), row.end(), 0);
        paintRow(row.data(), rowBytes, cur, width);
        const uint64_t offset = uint64_t(y) * rowBytes;
        // A row that starts beyond the data is still decoded, because its bits are in the stream
        // and the next row refers to it; it is just not copied.
        if (offset < length)
            std::memcpy(
                data + offset, row.data(), size_t(std::min<uint64_t>(rowBytes, length - offset)));
        m_previousRuns.swap(m_currentRuns);
    }

    const bool reverse = reversesBits(settings);
    const uint64_t painted = std::min<uint64_t>(rowBytes * header.height, length);
    // undo the row differences from the top, each row against the one already restored
    for (uint64_t i = rowBytes; i < painted; ++i)
        data[i] ^= data[i - rowBytes];
    if (reverse) {
        for (uint64_t i = 0; i < painted; ++i)
            data[i] = s_reverse.bytes[data[i]];
    }
    return true;
}

ImageGeometry ImageCodec::geometry(
    const PutImageHeader &header, uint32_t length, const ImageSettings &settings) const
{
    return ImageGeometry::of(header.format, header.depth, header.width, header.height,
        header.leftPad, length, settings.scanlinePad, settings.imageByteOrder != 0,
        settings.bitmapBitOrder == 0);
}

// Takes the raw way when the geometry has no kind that the pixel coder handles. decodeLossless
// works out the same geometry, so no flag tells the two ways apart. measured hands over what an
// earlier measure of this same image already worked out.
void ImageCodec::encodeLossless(EncodeBuffer &buffer, const PutImageHeader &header,
    const uint8_t *data, uint32_t length, const ImageSettings &settings,
    PixelCoder::Measured *measured)
{
    const ImageGeometry g = geometry(header, length, settings);
    if (g.kind == ImageGeometry::Kind::None)
        buffer.encodeRawMem(data, length);
    else
        m_pixels.encode(buffer, g, data, length, measured);
}

bool ImageCodec::decodeLossless(DecodeBuffer &buffer, const PutImageHeader &header, uint8_t *data,
    uint32_t length, const ImageSettings &settings)
{
    const ImageGeometry g = geometry(header, length, settings);
    if (g.kind != ImageGeometry::Kind::None) {
        // Tells decode that the pixel coder now holds this image, so that it may be kept packed.
        // The raw way leaves the mark unset.
        m_pixelsDecoded = true;
        return m_pixels.decode(buffer, g, data, length);
    }
    const uint8_t *side = buffer.decodeRawMem(length);
    if (side && length)
        std::memcpy(data, side, length);
    return side != nullptr;
}

// Chooses between JPEG and an exact coding, and what it may choose depends on the protocol level.
// Below 3 there is only JPEG and no flag; at 3 a flag bit selects JPEG or zlib; from 4 on it
// selects JPEG or the lossless coder. Whatever is written here is read back in the same order by
// decodeJpeg.
bool ImageCodec::encodeJpeg(EncodeBuffer &buffer, const PutImageHeader &header, const uint8_t *data,
    uint32_t length, const ImageSettings &settings)
{
    JpegCodec::PixelLayout layout;
    layout.rowBytes = uint32_t(
        std::min<uint64_t>(pixelRowBytes(header.width, settings.scanlinePad), UINT32_MAX));
    layout.imageByteOrder = settings.imageByteOrder;
    // JPEG reads full rows of four bytes a pixel, so 100 by 50 needs 20000 bytes. Data shorter
    // than that is never handed to it.
    const uint64_t need = pixelRowBytes(header.width, settings.scanlinePad) * header.height;
    // The modelled link keeps the image exact unless JPEG is smaller. An image whose lossless
    // coding is no larger than the smallest JPEG there is needs no JPEG tried.
    m_measured.channels = 0;
    const bool modelled = settings.protocolLevel >= 4;
    const ImageGeometry g = modelled ? geometry(header, length, settings) : ImageGeometry {};
    const bool measurable = modelled && need <= length && g.kind != ImageGeometry::Kind::None;
    uint64_t lossless = 0;
    bool whole = false;
    if (measurable) {
        const uint32_t smallest = JpegCodec::smallestJpeg(settings.compressionLevel);
        lossless = m_pixels.measure(g, data, length, smallest, &m_measured, &whole);
        if (lossless <= smallest) {
            // The same flag that is written after a JPEG attempt; leaving early must not leave it
            // out, as the decoder reads it first.
            buffer.encodeValue(0, 1);
            encodeLossless(buffer, header, data, length, settings, &m_measured);
            return true;
        }
    }
    std::vector<uint8_t> jpeg;
    bool compressed = need <= length
        && JpegCodec::compressImageJpeg(
            data, settings.compressionLevel, header.width, header.height, layout, jpeg);
    if (settings.protocolLevel >= 3) {
        // JPEG of a thin or noisy image can outgrow the pixels; zlib never does by much,
        // which keeps every frame of this stream within a small multiple of its messages.
        compressed = compressed && jpeg.size() <= length;
        if (compressed && measurable) {
            // a count stopped at the smallest JPEG is measured again up to this one
            if (!whole)
                lossless = m_pixels.measure(g, data, length, jpeg.size(), &m_measured);
            // On equal size the exact coding wins.
            compressed = jpeg.size() < lossless;
        }
        // both ends read this flag: 0 means the image follows losslessly
        buffer.encodeValue(compressed ? 1 : 0, 1);
        if (!compressed && settings.protocolLevel >= 4) {
            // the measure coded the channels already
            encodeLossless(buffer, header, data, length, settings, &m_measured);
            return true;
        }
        if (!compressed) {
            if (!PayloadCodec::compressPayload(data, length, buffer, settings.compressionLevel)) {
                m_errorText = "zlib could not compress a PutImage payload";
                return false;
            }
            return true;
        }
    } else if (!compressed) {
        m_errorText = "a " + std::to_string(header.width) + "x" + std::to_string(header.height)
            + " true-colour PutImage cannot be sent as JPEG, and the peer's protocol level "
              "has no other way";
        return false;
    }
    buffer.encodeValue(uint32_t(jpeg.size()), 32, 8);
    buffer.encodeRawMem(jpeg.data(), uint32_t(jpeg.size()));
    // JPEG carries colour alone, so the top byte of each pixel follows as a separate zlib payload,
    // one byte a pixel.
    if (header.depth == 32) {
        std::vector<uint8_t> alpha;
        JpegCodec::splitAlpha(layout, 0xff000000u, header.width, header.height, data, alpha);
        if (!PayloadCodec::compressPayload(
                alpha.data(), uint32_t(alpha.size()), buffer, settings.compressionLevel)) {
            m_errorText = "zlib could not compress the alpha bytes of a PutImage";
            return false;
        }
    }
    return true;
}

bool ImageCodec::decodeJpeg(DecodeBuffer &buffer, const PutImageHeader &header, uint8_t *data,
    uint32_t length, const ImageSettings &settings)
{
    if (settings.protocolLevel >= 3) {
        uint32_t isJpeg = 0;
        if (!buffer.decodeValue(isJpeg, 1))
            return false;
        if (!isJpeg && settings.protocolLevel >= 4)
            return decodeLossless(buffer, header, data, length, settings);
        if (!isJpeg)
            return PayloadCodec::uncompressPayload(buffer, data, length);
    }
    const uint64_t need = pixelRowBytes(header.width, settings.scanlinePad) * header.height;
    // Checked before anything is written, since the JPEG rows fill need bytes of data. It also
    // keeps the narrower sizes worked out below within 32 bits.
    if (need > length || need == 0)
        return buffer.fail(DecodeStatus::BadLength,
            "JPEG image of " + std::to_string(header.width) + "x" + std::to_string(header.height)
                + " does not fit its PutImage request");
    // JPEG rebuilds the pixels alone
    std::memset(data, 0, length);
    JpegCodec::PixelLayout layout;
    layout.rowBytes = uint32_t(pixelRowBytes(header.width, settings.scanlinePad));
    layout.imageByteOrder = settings.imageByteOrder;
    uint32_t jpegLength = 0;
    if (!buffer.decodeValue(jpegLength, 32, 8))
        return false;
    const uint8_t *jpeg = buffer.decodeRawMem(jpegLength);
    if (!jpeg)
        return false;
    if (!JpegCodec::decompressImageJpeg(
            jpeg, jpegLength, header.width, header.height, layout, data))
        return buffer.fail(DecodeStatus::Jpeg, "JPEG image could not be rebuilt");
    if (header.depth == 32) {
        // Cannot wrap: four times this number was found to fit into length.
        const uint32_t pixels = uint32_t(header.width) * header.height;
        std::vector<uint8_t> alpha(pixels);
        if (!PayloadCodec::uncompressPayload(buffer, alpha.data(), pixels))
            return false;
        // Has to come after the JPEG is rebuilt, because it adds the alpha bytes to pixels already
        // in place.
        JpegCodec::mergeAlpha(layout, 0xff000000u, header.width, header.height, alpha.data(), data);
    }
    return true;
}

// Compares the state that decides how the next image is coded. The run lists, the packed scratch
// copy and the error text are left out, since they may differ between two ends that are in step.
bool ImageCodec::operator==(const ImageCodec &other) const
{
    return m_imageCache == other.m_imageCache && m_rowCaches == other.m_rowCaches
        && m_patternHistory == other.m_patternHistory && m_depth8Cache == other.m_depth8Cache
        && m_pixels == other.m_pixels;
}
