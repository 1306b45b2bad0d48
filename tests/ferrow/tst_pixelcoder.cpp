/*
 * Builds pictures as an X client would lay them out, sends them through the image coders and
 * checks that the same bytes come back, that the results are small enough and that damaged input
 * is refused. makeImage yields a header, settings and bytes; ImageLink codes them into a frame at
 * one end and decodes that frame at the other. The coders and link models learn from every image,
 * so frames must be decoded in the order they were encoded, and many tests also compare the two
 * ends' state. Other tests drive the geometry, JPEG, measuring and channel coding parts directly,
 * without a link.
 */
#include "channelcoder.h"
#include "decodebuffer.h"
#include "encodebuffer.h"
#include "imagecodec.h"
#include "jpegcodec.h"
#include "linkmodel.h"
#include "pixelcoder.h"

#include <QtTest>

#include <cmath>
#include <cstring>
#include <random>

namespace
{

using Bytes = std::vector<uint8_t>;

// The kinds of picture lead the coders down different paths: the test rows below take Grid as a
// case for a bit plane, FewColours for a palette and Photo for coded channels.
enum class Content { Blank, Grid, FewColours, Gradient, Noise, Photo };

// Bytes in a row of `bits` bits, rounded up to a multiple of `pad` bits. A bitmap 37 wide with pad
// 32 gives (37 + 31) / 32 = 2 units, so 64 bits or 8 bytes. The pad has to be a multiple of 8 for
// the result to be whole bytes.
uint64_t rowBytesFor(uint64_t bits, uint32_t pad)
{
    return (bits + pad - 1) / pad * pad / 8;
}

// A pixel of the picture at (x, y) with `colours` bits of colour.
uint32_t pixelAt(Content content, uint32_t x, uint32_t y, std::mt19937 &random)
{
    switch (content) {
    case Content::Blank:
        return 0;
    case Content::Grid:
        // White has every bit set, so after masking to a smaller depth, or picking out one plane,
        // the picture still has exactly two values.
        return (x % 23 == 0 || y % 17 == 0 || x == y) ? 0 : 0xffffff;
    case Content::FewColours:
        // Nine base colours in 7x5 blocks, and about one pixel in fifty is lifted by 0x0f0f0f, so
        // at depth 24 there are at most 18 colours, with specks that break up the blocks.
        return 0x102030u * ((x / 7 + y / 5) % 9) + (random() % 50 == 0 ? 0x0f0f0f : 0);
    case Content::Gradient:
        // Red fits its 8 bits up to x = 97 and green up to y = 61. Larger pictures spill into the
        // bits above: x = 120 gives 315, whose ninth bit lands above bit 23, where the depth mask
        // of makeImage removes it at depth 24.
        return (x * 255 / 97) << 16 | (y * 255 / 61) << 8 | ((x + y) & 0xff);
    case Content::Noise:
        return random();
    case Content::Photo: {
        // A smooth wave with noise of -4 to +4 on it. The phase shifts the wave so that the three
        // channels are related but not equal. Values stay within 128 - 94 = 34 and 128 + 94 = 222.
        const auto channel = [&](double phase) {
            const double v = 128 + 90 * std::sin((x + phase) / 19.0) * std::cos((y - phase) / 13.0)
                + int(random() % 9) - 4;
            return uint32_t(std::clamp(v, 0.0, 255.0));
        };
        return channel(0) << 16 | channel(11) << 8 | channel(29);
    }
    }
    return 0;
}

// One image with all that both ends need to know about it: the same header and settings are handed
// to the encoder and the decoder, and data is what the decoder must reproduce.
struct TestImage {
    PutImageHeader header;
    ImageSettings settings;
    Bytes data;
};

// A ZPixmap of bitsPerPixel-bit pixels, or (bitsPerPixel 1) a bitmap, XY planes or depth-1
// ZPixmap, laid out as an X client lays it out.
TestImage makeImage(uint8_t format, uint8_t depth, uint32_t bitsPerPixel, uint16_t width,
    uint16_t height, uint8_t leftPad, uint32_t pad, bool msbFirst, Content content)
{
    TestImage image;
    image.header = { format, width, height, leftPad, depth };
    // Sets the same level and pad for both ends, with the cache off so that a repeated image is
    // really coded again; the cache test turns it on. The compression level keeps its default,
    // under which the round trips expect exact bytes.
    image.settings.protocolLevel = 4;
    image.settings.imageCacheEnabled = false;
    image.settings.scanlinePad = pad;
    image.settings.imageByteOrder = msbFirst ? 1 : 0;
    image.settings.bitmapBitOrder = msbFirst ? 1 : 0;
    // Seeding from the size makes a picture repeatable: the same arguments give the same bytes on
    // every run.
    std::mt19937 random(width * 31 + height);
    // Depth 32 is set apart because shifting a 32-bit value by 32 is undefined. For depth 24 the
    // mask is 0xffffff, which leaves the fourth byte of a 32-bit pixel zero.
    const uint32_t mask = depth >= 32 ? 0xffffffffu : (1u << depth) - 1;
    if (bitsPerPixel == 1) {
        const uint32_t planes = format == 1 ? depth : 1;
        // The left pad takes up bits ahead of the first pixel in every row, so it counts towards
        // the row length: 61 pixels after 5 bits with pad 8 are 66 bits, rounded to 72, or 9
        // bytes.
        const uint64_t rowBytes = rowBytesFor(uint64_t(width) + leftPad, pad);
        image.data.assign(size_t(rowBytes * height * planes), 0);
        for (uint32_t plane = 0; plane < planes; ++plane) {
            for (uint32_t y = 0; y < height; ++y) {
                // Planes follow each other whole, the lowest bit of the pixels first. At 21x7 a
                // row takes 4 bytes, so plane 1 starts at byte 28.
                uint8_t *row = image.data.data() + (plane * height + y) * rowBytes;
                for (uint32_t x = 0; x < width; ++x) {
                    // The pixel is computed anew for each plane, so content that draws random
                    // numbers would give every plane a different picture. The one XY row of the
                    // tests uses Gradient, which draws none.
                    const uint32_t bit = (pixelAt(content, x, y, random) >> plane) & 1;
                    const uint32_t at = x + leftPad;
                    // The bit order decides which end of the byte the row starts from: position 5
                    // is value 0x04 with the most significant bit first and 0x20 with the least
                    // significant first.
                    row[at / 8] |= uint8_t(bit << (msbFirst ? 7 - at % 8 : at % 8));
                }
            }
        }
        return image;
    }
    const uint32_t bytes = bitsPerPixel / 8;
    const uint64_t rowBytes = rowBytesFor(uint64_t(width) * bitsPerPixel, pad);
    // The total is rounded up to 4 bytes, which matters for small pads: 11 rows of 13 bytes are
    // 143, so the data has 144 and its last byte belongs to no pixel. The coders must carry such
    // bytes too.
    image.data.assign(size_t((rowBytes * height + 3) / 4 * 4), 0);
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t *row = image.data.data() + y * rowBytes;
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t v = pixelAt(content, x, y, random) & mask;
            // Writes the value in the image's byte order: 0x123456 in four bytes is 56 34 12 00
            // with the least significant byte first and 00 12 34 56 otherwise.
            for (uint32_t i = 0; i < bytes; ++i)
                row[x * bytes + i] = uint8_t(v >> (msbFirst ? 8 * (bytes - 1 - i) : 8 * i));
        }
    }
    return image;
}

// One direction of the level-4 link: an image codec at each end over a pair of link models.
class ImageLink
{
public:
    // Both models are built from the same keys and the same size, differing only in role, so that
    // they start out alike.
    ImageLink()
        : m_encoder(LinkModel::Role::Encode, m_keys, 1u << 30)
        , m_decoder(LinkModel::Role::Decode, m_keys, 1u << 30)
    {
    }

    // Codes one image as one frame. The codec writes through the buffer into the encoding model,
    // so the bytes are only complete once finishFrame has handed them out. It moves on the state
    // of the client and the model, hence each frame should be decoded before the results of the
    // two ends are compared.
    bool encode(const TestImage &image, Bytes &frame)
    {
        m_encoder.startFrame();
        EncodeBuffer buffer;
        buffer.attach(&m_encoder);
        if (!client.encode(buffer, image.header, image.data.data(), uint32_t(image.data.size()),
                image.settings))
            return false;
        std::string error;
        return m_encoder.finishFrame(frame, error);
    }

    bool decode(const TestImage &image, const Bytes &frame, Bytes &out)
    {
        // The decoder writes into a buffer of the full size. Filling it with 0xee first makes
        // bytes it left unwritten show up as differences, even where the image is all zero.
        out.assign(image.data.size(), 0xee);
        if (!m_decoder.startDecoding(frame.data(), uint32_t(frame.size()))) {
            error = m_decoder.errorText();
            return false;
        }
        DecodeBuffer buffer(m_decoder);
        // Success takes both a codec that accepts the image and a model that ends the frame
        // without complaint; either may hold the reason for a failure, so both texts are joined.
        if (!server.decode(buffer, image.header, out.data(), uint32_t(out.size()), image.settings)
            || !m_decoder.finishDecoding()) {
            error = buffer.errorText() + m_decoder.errorText();
            return false;
        }
        return true;
    }

    // Public so that tests can compare the two ends with == and look into the decoding end's
    // cache. They live as long as the link, so what one image teaches them carries over to the
    // next.
    ImageCodec client;
    ImageCodec server;
    std::string error;

private:
    // Declared before the two models because members are constructed in order of declaration and
    // the models' constructors are given the keys.
    CacheKeys m_keys;
    LinkModel m_encoder;
    LinkModel m_decoder;
};

// The frame with its range-coded part cut to `keep` bytes (the side bytes kept).
Bytes cutRangePart(const Bytes &frame, uint32_t keep)
{
    // The frame opens with the length of its range-coded part, 7 bits to a byte, highest bits
    // first, with the top bit set on all bytes but the last. Bytes 82 2c read as 2 * 128 + 44 =
    // 300. The frame must hold a complete prefix, as one from finishFrame does.
    uint64_t length = 0;
    size_t at = 0;
    while (frame[at] & 0x80)
        length = length << 7 | (frame[at++] & 0x7f);
    length = length << 7 | frame[at++];
    // Never keeps more than there is, so the copy below stays inside the range-coded part.
    keep = uint32_t(std::min<uint64_t>(keep, length));
    Bytes cut;
    uint32_t n = keep;
    Bytes prefix;
    // Writes the shorter length in the same form, from the last byte backwards: the first one
    // inserted ends up last and so gets no top bit. Looping at least once gives a length of 0 its
    // single zero byte.
    do {
        prefix.insert(prefix.begin(), uint8_t((n & 0x7f) | (prefix.empty() ? 0 : 0x80)));
        n >>= 7;
    } while (n);
    cut = prefix;
    cut.insert(cut.end(), frame.begin() + long(at), frame.begin() + long(at + keep));
    // The bytes after the range-coded part follow unchanged. As the prefix agrees with the
    // shortened part, the frame still splits where it should, and the decoder only meets the
    // damage when it runs out of range-coded bytes.
    cut.insert(cut.end(), frame.begin() + long(at + length), frame.end());
    return cut;
}

} // namespace

// Qt Test runs each private slot as a test; a slot ending in _data fills the table whose rows its
// namesake then fetches one by one. Tests share nothing through the class, which has no fields, so
// each builds its own link or coders.
class TestPixelCoder : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void geometry_data();
    void geometry();
    void fewColoursCostLittle();
    void jpegOnlyWhenSmaller_data();
    void jpegOnlyWhenSmaller();
    void smallestJpegBoundsAll_data();
    void smallestJpegBoundsAll();
    void measureSaysWhetherWhole_data();
    void measureSaysWhetherWhole();
    void cachedImagesComeBackWhole_data();
    void cachedImagesComeBackWhole();
    void cutFramesFail_data();
    void cutFramesFail();
    void cutChannelStreamsFail();
    void measuredImagesCodeAlike();
};

void TestPixelCoder::roundTrip_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("depth");
    QTest::addColumn<int>("bitsPerPixel");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("leftPad");
    QTest::addColumn<int>("pad");
    QTest::addColumn<bool>("msbFirst");
    QTest::addColumn<int>("content");
    QTest::addColumn<int>("dirtyByte"); // a byte outside the pixels set, -1 for none

    // dirtyByte comes last and has a default, so only the two rows that need it have to give it.
    struct Row {
        const char *name;
        int format, depth, bitsPerPixel, width, height, leftPad, pad;
        bool msbFirst;
        Content content;
        int dirtyByte = -1;
    };
    // The rows mix formats, depths, pads and both bit orders with thin and single-pixel sizes. In
    // the row with pad bytes not zero, 9 pixels of 2 bytes fill bytes 0 to 17 of a 20-byte row, so
    // byte 19 is padding.
    const Row rows[] = {
        { "bitmap 37 wide", 0, 1, 1, 37, 20, 0, 32, false, Content::Grid },
        { "bitmap, left pad 5, pad 8, msb first", 0, 1, 1, 61, 9, 5, 8, true, Content::Photo },
        { "bitmap noise, pad 16", 0, 1, 1, 100, 30, 0, 16, false, Content::Noise },
        { "depth 1 ZPixmap", 2, 1, 1, 33, 33, 0, 32, true, Content::Grid },
        { "XY planes of depth 8", 1, 8, 1, 21, 7, 0, 32, false, Content::Gradient },
        { "depth 8 few colours", 2, 8, 8, 101, 40, 0, 32, false, Content::FewColours },
        { "depth 8 noise, pad 8", 2, 8, 8, 13, 11, 0, 8, false, Content::Noise },
        { "depth 8 two colours", 2, 8, 8, 64, 64, 0, 32, false, Content::Grid },
        { "depth 16 gradient, msb first", 2, 16, 16, 77, 31, 0, 32, true, Content::Gradient },
        { "depth 16 noise, pad 16", 2, 16, 16, 9, 12, 0, 16, false, Content::Noise },
        { "depth 24 one pixel", 2, 24, 32, 1, 1, 0, 32, false, Content::Noise },
        { "depth 24 one column", 2, 24, 32, 1, 50, 0, 32, false, Content::Photo },
        { "depth 24 one row", 2, 24, 32, 50, 1, 0, 32, true, Content::Photo },
        { "depth 24 blank", 2, 24, 32, 40, 40, 0, 32, false, Content::Blank },
        { "depth 24 grid", 2, 24, 32, 120, 90, 0, 32, false, Content::Grid },
        { "depth 24 few colours", 2, 24, 32, 99, 57, 0, 32, true, Content::FewColours },
        { "depth 24 gradient", 2, 24, 32, 97, 61, 0, 32, false, Content::Gradient },
        { "depth 24 photo", 2, 24, 32, 101, 67, 0, 32, false, Content::Photo },
        { "depth 24 photo, msb first", 2, 24, 32, 101, 67, 0, 32, true, Content::Photo },
        { "depth 24 noise", 2, 24, 32, 31, 29, 0, 32, false, Content::Noise },
        { "depth 24 packed, pad 8", 2, 24, 24, 33, 21, 0, 8, false, Content::Photo },
        { "depth 32 noise with alpha", 2, 32, 32, 45, 19, 0, 32, true, Content::Noise },
        { "depth 16 pad bytes not zero", 2, 16, 16, 9, 4, 0, 32, false, Content::Gradient, 19 },
        { "bitmap trailing byte not zero", 0, 1, 1, 8, 3, 0, 8, false, Content::Grid, 3 },
    };
    // Values must be streamed in the order and with the types of the columns above, which is why
    // the content goes in as an int.
    for (const Row &r : rows)
        QTest::newRow(r.name) << r.format << r.depth << r.bitsPerPixel << r.width << r.height
                              << r.leftPad << r.pad << r.msbFirst << int(r.content)
                              << r.dirtyByte;
}

void TestPixelCoder::roundTrip()
{
    QFETCH(int, format);
    QFETCH(int, depth);
    QFETCH(int, bitsPerPixel);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, leftPad);
    QFETCH(int, pad);
    QFETCH(bool, msbFirst);
    QFETCH(int, content);
    QFETCH(int, dirtyByte);

    TestImage image = makeImage(uint8_t(format), uint8_t(depth), uint32_t(bitsPerPixel),
        uint16_t(width), uint16_t(height), uint8_t(leftPad), uint32_t(pad), msbFirst,
        Content(content));
    // Sets a byte that no pixel covers, to check that it survives as well. The 8x3 bitmap has just
    // 3 bytes, so byte 3 lies past its end and the data is first lengthened to 4.
    if (dirtyByte >= 0) {
        if (size_t(dirtyByte) >= image.data.size())
            image.data.resize(size_t(dirtyByte) + 1, 0);
        image.data[size_t(dirtyByte)] = 0x5a;
    }
    ImageLink link;
    // twice: the second image codes with the contexts the first one left
    for (int pass = 0; pass < 2; ++pass) {
        Bytes frame, out;
        QVERIFY(link.encode(image, frame));
        QVERIFY2(link.decode(image, frame, out), link.error.c_str());
        QVERIFY(out == image.data);
        // Equal output is not enough: if the ends differed in what they learned, a later image
        // would be decoded with the wrong contexts.
        QVERIFY(link.client == link.server);
    }
}

void TestPixelCoder::geometry_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("depth");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("leftPad");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("bytesPerPixel");
    QTest::addColumn<int>("rowBytes");
    QTest::addColumn<int>("rows");

    const int none = int(ImageGeometry::Kind::None);
    const int bits = int(ImageGeometry::Kind::Bits);
    const int pixels = int(ImageGeometry::Kind::Pixels);
    QTest::newRow("depth 24 in 32 bits") << 2 << 24 << 3 << 2 << 0 << 24 << pixels << 4 << 12 << 2;
    QTest::newRow("depth 24 in 24 bits") << 2 << 24 << 3 << 2 << 0 << 24 << pixels << 4 << 12 << 2;
    // The size of a pixel follows from the length: with 4 bytes each, two rows of 5 pixels would
    // need 40 bytes, while 3 bytes each make 15, padded to 16, and twice that is the 32 given.
    QTest::newRow("depth 24 packed") << 2 << 24 << 5 << 2 << 0 << 32 << pixels << 3 << 16 << 2;
    QTest::newRow("depth 16") << 2 << 16 << 3 << 3 << 0 << 24 << pixels << 2 << 8 << 3;
    QTest::newRow("depth 16, length padded") << 2 << 16 << 1 << 3 << 0 << 12 << pixels << 2 << 4
                                             << 3;
    // Two rows of 4 bytes are 8, and a ZPixmap whose length does not match its rows is not
    // accepted. Compare the bitmap rows below, where extra bytes are allowed but missing ones are
    // not.
    QTest::newRow("depth 8, length 4 too long") << 2 << 8 << 4 << 2 << 0 << 12 << none << 0 << 0
                                                << 0;
    QTest::newRow("ZPixmap with a left pad") << 2 << 8 << 4 << 2 << 3 << 8 << none << 0 << 0 << 0;
    // The left pad decides the row length here: 30 + 3 = 33 bits need two 32-bit units, so 8
    // bytes, where 30 bits alone would fit in 4.
    QTest::newRow("bitmap, left pad") << 0 << 1 << 30 << 2 << 3 << 16 << bits << 0 << 8 << 2;
    QTest::newRow("bitmap longer than its rows") << 0 << 1 << 30 << 2 << 3 << 20 << bits << 0 << 8
                                                 << 2;
    QTest::newRow("bitmap shorter than its rows") << 0 << 1 << 30 << 2 << 3 << 12 << none << 0
                                                  << 0 << 0;
    // Each plane counts as rows of its own: 4 planes of 2 rows are 8 rows.
    QTest::newRow("XY planes") << 1 << 4 << 8 << 2 << 0 << 32 << bits << 0 << 4 << 8;
    QTest::newRow("no width") << 2 << 24 << 0 << 2 << 0 << 0 << none << 0 << 0 << 0;
    QTest::newRow("depth 4 ZPixmap") << 2 << 4 << 8 << 1 << 0 << 4 << none << 0 << 0 << 0;
    // The length fits exactly, 4096 bytes by 1024 rows, so it is the sheer size that must be
    // turned down.
    QTest::newRow("bitmap of 4 MiB") << 0 << 1 << 32768 << 1024 << 0 << 4194304 << none << 0 << 0
                                     << 0;
}

void TestPixelCoder::geometry()
{
    QFETCH(int, format);
    QFETCH(int, depth);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, leftPad);
    QFETCH(int, length);
    QFETCH(int, kind);
    QFETCH(int, bytesPerPixel);
    QFETCH(int, rowBytes);
    QFETCH(int, rows);

    const ImageGeometry g = ImageGeometry::of(uint32_t(format), uint32_t(depth), uint32_t(width),
        uint32_t(height), uint32_t(leftPad), uint32_t(length), 32, false, false);
    // For None the remaining fields are not looked at, and the pixel size is compared only for
    // Pixels; the zeros in the other rows of the table just fill the columns.
    QCOMPARE(int(g.kind), kind);
    if (g.kind == ImageGeometry::Kind::None)
        return;
    QCOMPARE(int(g.rowBytes), rowBytes);
    QCOMPARE(int(g.rows), rows);
    if (g.kind == ImageGeometry::Kind::Pixels)
        QCOMPARE(int(g.bytesPerPixel), bytesPerPixel);
}

void TestPixelCoder::fewColoursCostLittle()
{
    // A screen of lines in two colours, as a drawing program's window reads back: the bit
    // plane's contexts see the lines repeat.
    const TestImage image
        = makeImage(2, 24, 32, 600, 600, 0, 32, false, Content::Grid);
    ImageLink link;
    Bytes frame, out;
    QVERIFY(link.encode(image, frame));
    // The image is 600 * 600 * 4 = 1440000 bytes, so the frame must stay under 1440.
    QVERIFY2(frame.size() < image.data.size() / 1000, std::to_string(frame.size()).c_str());
    QVERIFY2(link.decode(image, frame, out), link.error.c_str());
    QVERIFY(out == image.data);

    const TestImage few = makeImage(2, 24, 32, 300, 200, 0, 32, false, Content::FewColours);
    QVERIFY(link.encode(few, frame));
    // 300 * 200 * 4 = 240000 bytes leave room for fewer than 6000. This frame is not decoded, so
    // the two ends are out of step from here and the link must not be used for more.
    QVERIFY2(frame.size() < few.data.size() / 40, std::to_string(frame.size()).c_str());
}

void TestPixelCoder::jpegOnlyWhenSmaller_data()
{
    QTest::addColumn<int>("content");
    QTest::addColumn<bool>("exact");
    QTest::newRow("lines: lossless is smaller") << int(Content::Grid) << true;
    QTest::newRow("few colours: lossless is smaller") << int(Content::FewColours) << true;
    QTest::newRow("noisy photo: JPEG is smaller") << int(Content::Photo) << false;
}

void TestPixelCoder::jpegOnlyWhenSmaller()
{
    QFETCH(int, content);
    QFETCH(bool, exact);
    TestImage image = makeImage(2, 24, 32, 160, 120, 0, 32, false, Content(content));
    // Setting a level is what lets the codec consider JPEG.
    image.settings.compressionLevel = 5;
    ImageLink link;
    Bytes frame, out;
    QVERIFY(link.encode(image, frame));
    QVERIFY2(link.decode(image, frame, out), link.error.c_str());
    // Works both ways: the photo must come back changed, which shows that JPEG was taken, while
    // the other contents must come back exact although JPEG was allowed.
    QCOMPARE(out == image.data, exact);
    QVERIFY(link.client == link.server);
}

void TestPixelCoder::smallestJpegBoundsAll_data()
{
    QTest::addColumn<int>("content");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<uint32_t>("grey");
    // A content of -1 stands for a picture filled with the grey value; in the other rows that
    // value is ignored.
    QTest::newRow("one grey pixel") << -1 << 1 << 1 << 0x808080u;
    QTest::newRow("grey, 16x16") << -1 << 16 << 16 << 0x808080u;
    QTest::newRow("grey, 40x3") << -1 << 40 << 3 << 0x808080u;
    QTest::newRow("black pixel") << -1 << 1 << 1 << 0u;
    QTest::newRow("lines") << int(Content::Grid) << 100 << 100 << 0u;
    QTest::newRow("photo") << int(Content::Photo) << 64 << 48 << 0u;
    QTest::newRow("noise, thin") << int(Content::Noise) << 300 << 1 << 0u;
}

void TestPixelCoder::smallestJpegBoundsAll()
{
    // Images coded losslessly in no more than this bound need no JPEG tried: no JPEG at the
    // level may be smaller.
    QFETCH(int, content);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(uint32_t, grey);
    TestImage image = makeImage(2, 24, 32, uint16_t(width), uint16_t(height), 0, 32, false,
        content < 0 ? Content::Blank : Content(content));
    if (content < 0) {
        for (size_t i = 0; i < image.data.size(); i += 4)
            std::memcpy(image.data.data() + i, &grey, 4);
    }
    JpegCodec::PixelLayout layout;
    // Rows of 32-bit pixels need no padding, so the data divides evenly by the height: 480 bytes
    // over 3 rows are 160 each.
    layout.rowBytes = uint32_t(image.data.size() / uint32_t(height));
    for (int level = 1; level <= 9; ++level) {
        Bytes jpeg;
        QVERIFY(JpegCodec::compressImageJpeg(
            image.data.data(), level, uint32_t(width), uint32_t(height), layout, jpeg));
        const uint32_t smallest = JpegCodec::smallestJpeg(level);
        QVERIFY2(jpeg.size() >= smallest,
            qPrintable(QString("level %1: %2 < %3").arg(level).arg(jpeg.size()).arg(smallest)));
        // The bound must be reached by the smallest picture, not just respected by all of them; a
        // bound that is too low would pass the check above yet spare fewer JPEG attempts.
        if (QByteArray(QTest::currentDataTag()) == "one grey pixel")
            QCOMPARE(jpeg.size(), size_t(smallest));
    }
}

void TestPixelCoder::measureSaysWhetherWhole_data()
{
    QTest::addColumn<int>("content");
    QTest::addColumn<int>("bitsPerPixel");
    QTest::addColumn<int>("limit");
    QTest::addColumn<bool>("whole");
    QTest::newRow("bit plane past the limit") << int(Content::Grid) << 1 << 8 << false;
    QTest::newRow("palette within the limit")
        << int(Content::FewColours) << 32 << (1 << 20) << true;
    QTest::newRow("palette past the limit") << int(Content::FewColours) << 32 << 8 << false;
    QTest::newRow("channels within the limit") << int(Content::Photo) << 32 << (1 << 20) << true;
    QTest::newRow("channels past the limit") << int(Content::Photo) << 32 << 100 << false;
}

void TestPixelCoder::measureSaysWhetherWhole()
{
    QFETCH(int, content);
    QFETCH(int, bitsPerPixel);
    QFETCH(int, limit);
    QFETCH(bool, whole);
    const TestImage image
        = makeImage(bitsPerPixel == 1 ? 0 : 2, uint8_t(bitsPerPixel == 32 ? 24 : bitsPerPixel),
            uint32_t(bitsPerPixel), 200, 150, 0, 32, false, Content(content));
    const ImageGeometry g = ImageGeometry::of(image.header.format, image.header.depth,
        image.header.width, image.header.height, 0, image.data.size(), 32, false, false);
    const auto length = uint32_t(image.data.size());
    PixelCoder coder;
    // The count without a limit is the reference for the limited one that follows on the same
    // coder. Where the image fits the limit the two must match, so measuring must not change what
    // a later measure counts.
    const uint64_t full = coder.measure(g, image.data.data(), length, UINT64_MAX);
    // Starts as the wrong answer, so a measure that never reports back fails the test.
    bool said = !whole;
    PixelCoder::Measured kept;
    const uint64_t counted
        = coder.measure(g, image.data.data(), length, uint64_t(limit), &kept, &said);
    QCOMPARE(said, whole);
    if (whole)
        QCOMPARE(counted, full);
    else
        QVERIFY(counted > uint64_t(limit)); // a count that stopped there, or near the end
}

void TestPixelCoder::cachedImagesComeBackWhole_data()
{
    QTest::addColumn<int>("content");
    QTest::addColumn<int>("bitsPerPixel");
    QTest::addColumn<bool>("msbFirst");
    QTest::addColumn<bool>("packed"); // kept by the decoding end in far fewer bytes
    for (const bool msb : { false, true }) {
        const char *order = msb ? "msb first" : "lsb first";
        QTest::addRow("two colours, %s", order) << int(Content::Grid) << 32 << msb << true;
        QTest::addRow("few colours, %s", order) << int(Content::FewColours) << 32 << msb << true;
        QTest::addRow("few colours of 16 bits, %s", order)
            << int(Content::FewColours) << 16 << msb << false;
        QTest::addRow("photo, %s", order) << int(Content::Photo) << 32 << msb << false;
    }
}

void TestPixelCoder::cachedImagesComeBackWhole()
{
    // An image decoded from a palette is kept in the image cache as its indices; sent again,
    // it comes back byte for byte, pad bytes and all.
    QFETCH(int, content);
    QFETCH(int, bitsPerPixel);
    QFETCH(bool, msbFirst);
    QFETCH(bool, packed);
    // Both images have the same content and height and differ in width, which makes them separate
    // cache entries.
    const auto image = [&](uint16_t width) {
        TestImage made = makeImage(2, uint8_t(bitsPerPixel == 32 ? 24 : 16), uint32_t(bitsPerPixel),
            width, 41, 0, 32, msbFirst, Content(content));
        made.settings.imageCacheEnabled = true;
        return made;
    };
    const TestImage first = image(99), second = image(57);
    ImageLink link;
    // The third image repeats the first, and so comes after another one has been stored in
    // between.
    for (const TestImage *sent : { &first, &second, &first }) {
        Bytes frame, out;
        QVERIFY(link.encode(*sent, frame));
        QVERIFY2(link.decode(*sent, frame, out), link.error.c_str());
        QVERIFY(out == sent->data);
        QVERIFY(link.client == link.server);
    }
    // Two entries after three images: the repeat must not have been added again.
    QCOMPARE(link.server.imageCache().size(), 2u);
    const uint64_t held = link.server.imageCache().held();
    const uint64_t stored = link.server.imageCache().stored();
    // stored counts the images at full size and held what the cache really keeps for them. At 32
    // bits that is 99 * 41 * 4 + 57 * 41 * 4 = 25584 stored, so two colours must be held in under
    // 1599 bytes and few colours in under 19188.
    QCOMPARE(stored, uint64_t(first.data.size() + second.data.size()));
    // indices of a byte, or of a bit for two colours
    const uint64_t most = content == int(Content::Grid) ? stored / 16 : stored * 3 / 4;
    if (packed)
        QVERIFY2(held < most, qPrintable(QString("%1 of %2").arg(held).arg(stored)));
    else
        QCOMPARE(held, stored);
}

void TestPixelCoder::cutFramesFail_data()
{
    QTest::addColumn<int>("content");
    QTest::addColumn<int>("bitsPerPixel");
    QTest::newRow("bit plane") << int(Content::Grid) << 1;
    QTest::newRow("palette") << int(Content::FewColours) << 32;
    QTest::newRow("one byte pixels") << int(Content::Noise) << 8;
}

void TestPixelCoder::cutFramesFail()
{
    QFETCH(int, content);
    QFETCH(int, bitsPerPixel);
    const TestImage image = makeImage(bitsPerPixel == 1 ? 0 : 2,
        uint8_t(bitsPerPixel == 32 ? 24 : bitsPerPixel), uint32_t(bitsPerPixel), 200, 150, 0, 32,
        false, Content(content));
    // Each cut gets a new link, since a failed decode may leave the decoding end partly moved on.
    // Keeping 0 bytes tests a range-coded part that is empty from the start.
    for (const uint32_t keep : { 0u, 1u, 20u }) {
        ImageLink link;
        Bytes frame, out;
        QVERIFY(link.encode(image, frame));
        // Guards the test itself: with a frame hardly longer than the 20 bytes kept, the cut would
        // remove little or nothing.
        QVERIFY(frame.size() > 40);
        QVERIFY2(!link.decode(image, cutRangePart(frame, keep), out),
            qPrintable(QString("kept %1 bytes").arg(keep)));
        QVERIFY(!link.error.empty());
    }
}

void TestPixelCoder::measuredImagesCodeAlike()
{
    // What the measure kept stands in for coding the channels again: the frames and the
    // coders come out as without it, also for a measure cut short or of other bytes.
    CacheKeys keys;
    // Two encoders run side by side through all five images, one given measures and one not. As
    // their state builds up, a difference caused by one image would also show in those after it.
    LinkModel withModel(LinkModel::Role::Encode, keys, 1u << 30);
    LinkModel withoutModel(LinkModel::Role::Encode, keys, 1u << 30);
    PixelCoder with, without;
    PixelCoder::Measured measured;
    const Content contents[] = { Content::Photo, Content::Gradient, Content::Noise,
        Content::Photo, Content::FewColours };
    int reused = 0;
    for (size_t i = 0; i < std::size(contents); ++i) {
        const TestImage image
            = makeImage(2, 24, 32, uint16_t(120 + i), 90, 0, 32, false, contents[i]);
        const TestImage other = makeImage(2, 24, 32, 64, 32, 0, 32, false, Content::Noise);
        const ImageGeometry g = ImageGeometry::of(2, 24, image.header.width,
            image.header.height, 0, image.data.size(), 32, false, false);
        const auto length = uint32_t(image.data.size());
        // The cases take turns, so images 0 and 3 get a full measure of their own bytes, 1 and 4
        // one that stops at the limit of 16, and 2 a measure of another picture.
        switch (i % 3) {
        case 0: // the measure of these bytes
            (void)with.measure(g, image.data.data(), length, UINT64_MAX, &measured);
            break;
        case 1: // cut short by a limit
            (void)with.measure(g, image.data.data(), length, 16, &measured);
            break;
        case 2: // of other bytes
            (void)with.measure(ImageGeometry::of(2, 24, 64, 32, 0, other.data.size(), 32,
                                   false, false),
                other.data.data(), uint32_t(other.data.size()), UINT64_MAX, &measured);
            break;
        }
        // A measure can stand in only if it kept channels and points at these very bytes. The
        // tally makes sure the comparison below has covered real reuse, which must happen for
        // images 0 and 3 and no others.
        reused += measured.channels != 0 && measured.data == image.data.data();
        Bytes frames[2];
        std::string error;
        // The flag also picks the slot in frames: 1 with the measure, 0 without, where a null
        // pointer is passed.
        for (const bool measuring : { true, false }) {
            LinkModel &model = measuring ? withModel : withoutModel;
            model.startFrame();
            EncodeBuffer buffer;
            buffer.attach(&model);
            (measuring ? with : without)
                .encode(buffer, g, image.data.data(), length, measuring ? &measured : nullptr);
            QVERIFY(model.finishFrame(frames[measuring], error));
        }
        QVERIFY2(frames[0] == frames[1], qPrintable(QString("image %1").arg(i)));
        QVERIFY(with == without);
    }
    QCOMPARE(reused, 2);
}

void TestPixelCoder::cutChannelStreamsFail()
{
    const uint32_t width = 90, rows = 70;
    std::vector<uint32_t> pixels(width * rows);
    std::mt19937 random(3);
    for (uint32_t y = 0; y < rows; ++y) {
        // The flat left third gives every row a long run of equal pixels, and the noisy rest gives
        // the channels something to code.
        for (uint32_t x = 0; x < width; ++x)
            pixels[y * width + x] = x < 30 ? 0x203040 : pixelAt(Content::Photo, x, y, random);
    }
    // The encoder gets the caller's own pixels, so a copy is kept to check that they are the same
    // afterwards and to compare the decoded ones with.
    const std::vector<uint32_t> original = pixels;
    ChannelCoder encoder;
    Bytes stream;
    encoder.encode(pixels.data(), width, rows, 3, stream);
    QVERIFY(pixels == original);

    std::vector<uint32_t> rebuilt(pixels.size(), 0);
    ChannelCoder decoder;
    QVERIFY(decoder.decode(stream.data(), uint32_t(stream.size()), width, rows, 3, rebuilt.data()));
    QVERIFY(rebuilt == original);
    QVERIFY(decoder == encoder);

    // From nothing at all to only the last 12 bytes missing. Every cut is tried on a new coder,
    // because the one above has already learned from the whole stream and would not match its
    // beginning.
    for (const size_t keep : { size_t(0), stream.size() / 2, stream.size() - 12 }) {
        ChannelCoder cut;
        QVERIFY2(!cut.decode(stream.data(), uint32_t(keep), width, rows, 3, rebuilt.data()),
            qPrintable(QString("kept %1 of %2 bytes").arg(keep).arg(stream.size())));
    }
    // a run longer than its row: the first pixel's run escaped to 16 bits of 0xffff
    const Bytes longRun = { 0x00, 0x00, 0x00, 0xff, 0xff, 0xff };
    std::vector<uint32_t> blank(pixels.size(), 0);
    ChannelCoder runs;
    QVERIFY(!runs.decode(longRun.data(), uint32_t(longRun.size()), width, rows, 3, blank.data()));
}

// The coders need no application object or event loop, so a main function without one will do. The
// moc output is included after it because the class with Q_OBJECT is defined in a source file, not
// in a header.
QTEST_APPLESS_MAIN(TestPixelCoder)
#include "tst_pixelcoder.moc"
