/*
 * Sends generated images through an encoding codec and a separate decoding one, then compares the
 * pixels and, in the tests that use a pair, the state both ends have built up. An image and its
 * header come from one helper, the client writes them as bits into a frame, and the server reads
 * that frame into a buffer of the same size. The decoder needs the same header, the same settings
 * and the same order of requests as the encoder, because caches carry over from one request to the
 * next. Other tests feed in hand-built or shortened frames, or call the JPEG and payload functions
 * directly.
 */
#include "decodebuffer.h"
#include "encodebuffer.h"
#include "huffmancoder.h"
#include "imagecodec.h"
#include "jpegcodec.h"
#include "outputbuffer.h"
#include "payloadcodec.h"

#include <QtTest>

#include <cmath>
#include <functional>
#include <memory>
#include <random>

namespace
{

// Chooses how makeImage fills the bytes. Text is mostly zero with about one random byte in six,
// which gives the bitmap coder many zero runs; Noise hardly compresses; Stripes has long runs of
// both bit values; Blank stays zero.
enum class Content { Text, Noise, Stripes, Photo, Blank };

// The data holds whole scan lines with their padding, so its size is the length to pass to encode
// and decode.
struct Image {
    PutImageHeader header;
    std::vector<uint8_t> data;
};

// Gives the bytes of one scan line, rounded up to pad bits. For format 0 the left pad takes up
// bits in the line and so counts as part of the width.
uint64_t rowBytesOf(const PutImageHeader &header, uint32_t pad)
{
    if (header.format == 0)
        return ImageCodec::bitmapRowBytes(uint32_t(header.width) + header.leftPad, pad);
    if (header.depth >= 24)
        return ImageCodec::pixelRowBytes(header.width, pad);
    // The rounding is done in bits: 50 pixels at pad 32 are 400 bits, (400 + 31) / 32 = 13 units,
    // which is 52 bytes. At pad 8 the same row takes 50.
    if (header.depth == 8)
        return (uint64_t(header.width) * 8 + pad - 1) / pad * pad / 8;
    // Whatever is left is taken as 16 bits per pixel: 33 pixels at pad 32 are 528 bits, so 17
    // units or 68 bytes.
    return (uint64_t(header.width) * 16 + pad - 1) / pad * pad / 8;
}

// Builds a repeatable image: the same arguments give the same bytes, which lets a test send an
// image again just by repeating its seed. Padding bytes are filled like the rest, so an exact
// comparison covers them too.
Image makeImage(uint8_t format, uint8_t depth, uint16_t width, uint16_t height, uint8_t leftPad,
    Content content, uint32_t pad, uint32_t seed)
{
    Image image;
    // The header's fields are in another order than the parameters: depth comes last, after the
    // left pad.
    image.header = { format, width, height, leftPad, depth };
    const uint64_t rowBytes = rowBytesOf(image.header, pad);
    image.data.assign(size_t(rowBytes * height), 0);
    // Only Text and Noise draw on the generator. With the other contents each seed yields the same
    // image, so a later request repeats the first one.
    std::mt19937 random(seed);
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t *row = image.data.data() + y * rowBytes;
        for (uint64_t j = 0; j < rowBytes; ++j) {
            switch (content) {
            case Content::Text:
                row[j] = random() % 6 == 0 ? uint8_t(random()) : 0;
                break;
            case Content::Noise:
                row[j] = uint8_t(random());
                break;
            case Content::Stripes:
                // A stripe is 16 bytes, or 128 bitmap columns, and the pattern swaps every three
                // rows. In row 0 columns 0 to 127 are 0 and the next 128 are 1, well past the run
                // of 63 or so that a code table holds.
                row[j] = (j / 16 + y / 3) % 2 ? 0xff : 0x00;
                break;
            case Content::Blank:
                break;
            case Content::Photo: {
                // smooth colours: what JPEG is for
                const uint32_t x = uint32_t(j / 4);
                const uint32_t channel = j % 4;
                // The value stays between 28 and 228, so the cast to a byte cannot wrap and make a
                // hard edge. The channel shifts the phase, which gives the four bytes of a pixel,
                // the unused or alpha one included, different values.
                const double v = 128
                    + 100 * std::sin((x + 3.0 * channel) / 17.0)
                        * std::cos((y + 5.0 * channel) / 23.0);
                row[j] = uint8_t(v);
                break;
            }
            }
        }
    }
    return image;
}

// Reads one bit, with x counted from the start of the scan line. Column 10 is in byte 1: shifted
// down by 2 when the lowest bit comes first, by 5 when the highest does.
bool bitOf(const Image &image, uint32_t y, uint32_t x, uint64_t rowBytes, bool lsbFirst)
{
    const uint8_t byte = image.data[size_t(y * rowBytes + x / 8)];
    return lsbFirst ? (byte >> (x % 8)) & 1 : (byte >> (7 - x % 8)) & 1;
}

// The two ends of a connection, sharing nothing but the frame. The frame is reused, so a test that
// sends several images has to reset it before each encode.
struct Link {
    // Both ends get the same cache size: with different budgets they would evict at different
    // times and a slot number would then mean different images.
    explicit Link(uint32_t cacheSize = 33554432)
        : client(std::make_unique<ImageCodec>(cacheSize))
        , server(std::make_unique<ImageCodec>(cacheSize))
    {
    }
    std::unique_ptr<ImageCodec> client, server;
    EncodeBuffer frame;
};

} // namespace

// Qt Test runs the private slots as tests and pairs each with the slot of the same name ending in
// _data, which supplies its rows. Every test makes its own codecs, so no cache state passes
// between tests or rows.
class TestImageCodec : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void bitmapPathLayout_data();
    void bitmapPathLayout();
    void repeatedImageIsSentAsSlot();
    void evictionMovesSlotsOnBothEnds();
    void oversizedImages_data();
    void oversizedImages();
    void jpegFallback_data();
    void jpegFallback();
    void decodeFailures_data();
    void decodeFailures();
    void truncatedFramesFail_data();
    void truncatedFramesFail();
    void jpegSizeMustMatch();
    void sizedPayloadRoundTrip();
    void sizedPayloadLimits_data();
    void sizedPayloadLimits();
    void incompressiblePayloadFits();
};

// Crosses 19 image kinds with two byte orders and two scan line pads, 76 rows in all. Each column
// name has to match a QFETCH in roundTrip.
void TestImageCodec::roundTrip_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("depth");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("leftPad");
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("protocol");
    QTest::addColumn<int>("byteOrder");
    QTest::addColumn<int>("pad");
    QTest::addColumn<int>("content");

    struct Row {
        const char *name;
        int format, depth, width, height, leftPad, level, protocol, content;
    };
    // Row names give bitmaps as height by width, so 16x200 is 200 wide. A level in a name can be
    // either setting: "JPEG at level 1, level 2" is compression level 1 with protocol level 2.
    const Row rows[] = {
        { "bitmap columns (16x200)", 0, 1, 200, 16, 0, 0, 3, int(Content::Text) },
        { "bitmap columns, level 2", 0, 1, 200, 16, 0, 0, 2, int(Content::Text) },
        { "bitmap columns of height 32", 0, 1, 300, 32, 0, 0, 3, int(Content::Noise) },
        { "bitmap runs (16x100)", 0, 1, 100, 16, 0, 0, 3, int(Content::Text) },
        { "bitmap runs, noise", 0, 1, 77, 40, 0, 0, 3, int(Content::Noise) },
        { "bitmap runs, long runs escape", 0, 1, 700, 50, 0, 0, 3, int(Content::Stripes) },
        { "bitmap runs, blank", 0, 1, 64, 64, 0, 0, 2, int(Content::Blank) },
        { "bitmap runs, one column", 0, 1, 1, 9, 0, 0, 3, int(Content::Noise) },
        { "bitmap of width 0", 0, 1, 0, 5, 0, 0, 3, int(Content::Noise) },
        { "bitmap with left pad, level 3", 0, 1, 90, 20, 5, 0, 3, int(Content::Text) },
        { "bitmap at level 6", 0, 1, 300, 30, 0, 6, 3, int(Content::Text) },
        { "depth 8 at level 0", 2, 8, 50, 20, 0, 0, 3, int(Content::Text) },
        { "depth 8 XY at level 0", 1, 8, 50, 20, 0, 0, 2, int(Content::Noise) },
        { "depth 16 at level 0", 2, 16, 33, 17, 0, 0, 3, int(Content::Noise) },
        { "depth 16 at level 1", 2, 16, 33, 17, 0, 1, 3, int(Content::Noise) },
        { "depth 24 at level 0 is exact", 2, 24, 40, 30, 0, 0, 3, int(Content::Photo) },
        { "depth 24 JPEG at level 9", 2, 24, 64, 48, 0, 9, 3, int(Content::Photo) },
        { "depth 24 JPEG at level 1, level 2", 2, 24, 64, 48, 0, 1, 2, int(Content::Photo) },
        { "depth 32 JPEG keeps alpha", 2, 32, 31, 29, 0, 5, 3, int(Content::Photo) },
    };
    for (const Row &row : rows) {
        for (int byteOrder : { 0, 1 }) {
            for (int pad : { 8, 32 }) {
                // The values are streamed in the order in which the columns were added. Qt Test
                // checks only their types, and as all are int, a swapped pair would go unnoticed.
                QTest::addRow("%s, byte order %d, pad %d", row.name, byteOrder, pad)
                    << row.format << row.depth << row.width << row.height << row.leftPad
                    << row.level << row.protocol << byteOrder << pad << row.content;
            }
        }
    }
}

// Sends three images over one Link and judges each result by the path the settings select: a
// tolerance for JPEG, the visible bits for bitmap runs, and every byte for the rest.
void TestImageCodec::roundTrip()
{
    QFETCH(int, format);
    QFETCH(int, depth);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, leftPad);
    QFETCH(int, level);
    QFETCH(int, protocol);
    QFETCH(int, byteOrder);
    QFETCH(int, pad);
    QFETCH(int, content);

    ImageSettings settings;
    settings.compressionLevel = level;
    settings.protocolLevel = protocol;
    settings.imageByteOrder = uint32_t(byteOrder);
    settings.bitmapBitOrder = uint32_t(byteOrder); // both 0 or both 1
    settings.scanlinePad = uint32_t(pad);

    Link link;
    // two different images and a repeat, so caches and run lists carry over between requests
    for (uint32_t seed : { 1u, 2u, 1u }) {
        const Image image = makeImage(uint8_t(format), uint8_t(depth), uint16_t(width),
            uint16_t(height), uint8_t(leftPad), Content(content), uint32_t(pad), seed);
        link.frame.reset();
        QVERIFY(link.client->encode(
            link.frame, image.header, image.data.data(), uint32_t(image.data.size()), settings));
        DecodeBuffer decoder(link.frame.getData(), link.frame.getLength());
        // The buffer starts as 0xAA rather than zero, so that bytes the decoder fails to write do
        // not pass for correctly decoded blank ones.
        std::vector<uint8_t> rebuilt(image.data.size(), 0xAA);
        QVERIFY2(link.server->decode(
                     decoder, image.header, rebuilt.data(), uint32_t(rebuilt.size()), settings),
            decoder.errorText().c_str());
        uint32_t more = 0;
        QVERIFY(!decoder.countLeadingZeros(more, true)); // the whole frame was read
        // The probe above runs out of bits on purpose; that must return false without turning a
        // good decode into an error.
        QVERIFY(decoder.ok());
        // Equal pixels are not enough: if the codecs' states drifted apart, a later request could
        // decode wrongly, so they are compared after every image.
        QVERIFY(*link.client == *link.server);

        // These two conditions restate the codec's choice of path and must follow it if it
        // changes. A bitmap with a left pad at protocol level 3 counts as neither, so it has to
        // come back byte for byte.
        const bool jpeg = level > 0 && format == 2 && depth >= 24;
        const bool bitmapRuns = level == 0 && format == 0 && !(protocol >= 3 && leftPad);
        if (jpeg) {
            const uint64_t rowBytes = rowBytesOf(image.header, uint32_t(pad));
            // Level 1 uses JPEG quality 80 and level 9 quality 30, as bitmapPathLayout checks, so
            // higher levels are allowed a larger error per colour byte.
            const uint32_t tolerance = level == 1 ? 24 : 60;
            for (uint32_t y = 0; y < uint32_t(height); ++y) {
                for (uint32_t x = 0; x < uint32_t(width); ++x) {
                    const size_t at = size_t(y * rowBytes + 4 * x);
                    // colour bytes sit at 0-2 (LSB first) or 1-3 (MSB first)
                    const int first = byteOrder == 0 ? 0 : 1;
                    for (int c = 0; c < 3; ++c) {
                        const int diff = std::abs(
                            int(rebuilt[at + first + c]) - int(image.data[at + first + c]));
                        QVERIFY2(uint32_t(diff) <= tolerance,
                            qPrintable(QString("pixel %1,%2 off by %3").arg(x).arg(y).arg(diff)));
                    }
                    // The fourth byte lies at the end the colours leave free: offset 3 or offset
                    // 0. JPEG does not carry it, so at depth 32 it must return exactly, while at
                    // depth 24 it must become 0 although the source byte is at least 28.
                    const size_t alphaAt = at + (byteOrder == 0 ? 3 : 0);
                    QCOMPARE(rebuilt[alphaAt], depth == 32 ? image.data[alphaAt] : uint8_t(0));
                }
            }
        } else if (bitmapRuns) {
            // only the bits within the width travel
            const uint64_t rowBytes = rowBytesOf(image.header, uint32_t(pad));
            const bool lsbFirst = byteOrder == 0;
            for (uint32_t y = 0; y < uint32_t(height); ++y)
                for (uint32_t x = 0; x < uint32_t(width); ++x)
                    QCOMPARE(bitOf({ image.header, rebuilt }, y, x, rowBytes, lsbFirst),
                        bitOf(image, y, x, rowBytes, lsbFirst));
        } else {
            // This compares padding as well as pixels, so the lossless paths must preserve bits
            // outside the image's width.
            QVERIFY(rebuilt == image.data);
        }
    }
}

// Pins down the first bits of a frame for both bitmap layouts. A round trip cannot do this, since
// an encoder and a decoder that changed together would still agree.
void TestImageCodec::bitmapPathLayout_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("bits");

    // A reference stream built from the primitives; a value that crosses a byte splits low
    // part first, so the reference must start at the same bit as the frame does.
    auto reference = [](const std::function<void(EncodeBuffer &)> &write, int bitCount) {
        EncodeBuffer buffer;
        write(buffer);
        QString text;
        // Bits are read from the top of each byte, so bit 0 is 0x80 of byte 0 and bit 9 is 0x40 of
        // byte 1. The test reads the frame the same way.
        for (int i = 0; i < bitCount; ++i)
            text += ((buffer.getData()[i / 8] >> (7 - i % 8)) & 1) ? '1' : '0';
        return text;
    };
    // The code is text made of 0 and 1 and goes out one character at a time, so its bits land in
    // the order in which they are written.
    auto writeCode = [](EncodeBuffer &buffer, const std::string &code) {
        for (char c : code)
            buffer.encodeDirect(c == '1' ? 1 : 0, 1);
    };
    const std::string columnRun = HuffmanCoder::columnZeroRuns().code(15);
    const std::string rowEscape = HuffmanCoder::firstRowZeroRuns().code(63);

    // 16 rows, 8 x 16 < 200: the first column misses its RowCache (escape), starts with a 0
    // bit and is one zero run of 16 (symbol 15)
    QTest::newRow("16x200 goes by columns") << 200
                                            << reference(
                                                   [&](EncodeBuffer &b) {
                                                       // The reference's length of 4 plus the code is made
                                                       // up of three bits for this index, one for the
                                                       // column's first bit, and the run's code.
                                                       b.encodeIndex(2, true);
                                                       b.encodeDirect(0, 1);
                                                       writeCode(b, columnRun);
                                                   },
                                                   4 + int(columnRun.size()));
    // 8 x 16 is not below 100: the first row's first bit, then its one zero run of 100, longer
    // than the table, so the escape and the length (one block of 8 and a stop flag) follow
    QTest::newRow("16x100 goes by rows") << 100
                                         << reference(
                                                [&](EncodeBuffer &b) {
                                                    b.encodeDirect(0, 1);
                                                    writeCode(b, rowEscape);
                                                    b.encodeValue(100, 16, 8);
                                                },
                                                1 + int(rowEscape.size()) + 9);
}

void TestImageCodec::bitmapPathLayout()
{
    QFETCH(int, width);
    QFETCH(QString, bits);
    ImageSettings settings;
    // The reference streams contain no cache flag, so the cache is off and the bitmap code begins
    // at the first bit of the frame.
    settings.imageCacheEnabled = false;
    settings.compressionLevel = 0;
    const Image image = makeImage(0, 1, uint16_t(width), 16, 0, Content::Blank, 32, 1);
    ImageCodec codec;
    EncodeBuffer frame;
    QVERIFY(codec.encode(
        frame, image.header, image.data.data(), uint32_t(image.data.size()), settings));
    QString written;
    // Only the prefix the reference covers is compared; the frame goes on with the other columns
    // or rows.
    for (int i = 0; i < bits.size(); ++i)
        written += ((frame.getData()[i / 8] >> (7 - i % 8)) & 1) ? '1' : '0';
    QCOMPARE(written, bits);
    QCOMPARE(JpegCodec::quality(9), 30);
    QCOMPARE(JpegCodec::quality(1), 80);
}

// Sends A, B, A. The second A must shrink to a cache reference that still decodes to the full
// image, even though B was stored in between.
void TestImageCodec::repeatedImageIsSentAsSlot()
{
    ImageSettings settings;
    settings.compressionLevel = 6;
    Link link;
    const Image first = makeImage(2, 8, 64, 64, 0, Content::Noise, 32, 3);
    const Image second = makeImage(2, 8, 64, 64, 0, Content::Noise, 32, 4);
    uint32_t lengths[3] = {};
    int i = 0;
    for (const Image *image : { &first, &second, &first }) {
        link.frame.reset();
        QVERIFY(link.client->encode(
            link.frame, image->header, image->data.data(), uint32_t(image->data.size()), settings));
        lengths[i++] = link.frame.getLength();
        DecodeBuffer decoder(link.frame.getData(), link.frame.getLength());
        std::vector<uint8_t> rebuilt(image->data.size());
        QVERIFY(link.server->decode(
            decoder, image->header, rebuilt.data(), uint32_t(rebuilt.size()), settings));
        QVERIFY(rebuilt == image->data);
    }
    // A 64 by 64 image of depth 8 has 4096 bytes, and noise barely compresses, so the first frame
    // stays above 4000. Three bytes cannot hold the pixels, so the last frame must be a reference.
    QVERIFY(lengths[0] > 4000);
    QVERIFY2(lengths[2] <= 3, qPrintable(QString::number(lengths[2])));
    QCOMPARE(link.client->imageCache().size(), 2u);
    QVERIFY(*link.client == *link.server);
}

void TestImageCodec::evictionMovesSlotsOnBothEnds()
{
    ImageSettings settings;
    settings.compressionLevel = 1;
    // room for three 1000-byte images
    Link link(3000);
    std::vector<Image> images;
    // A row is 100 bytes and an image 1000. Four different seeds give four different images, one
    // more than the cache has room for.
    for (uint32_t s = 0; s < 4; ++s)
        images.push_back(makeImage(2, 8, 100, 10, 0, Content::Noise, 32, 10 + s));
    // the frame length of one request, or -1 when the image did not come back whole
    auto send = [&](const Image &image) -> int {
        link.frame.reset();
        if (!link.client->encode(
                link.frame, image.header, image.data.data(), uint32_t(image.data.size()), settings))
            return -1;
        DecodeBuffer decoder(link.frame.getData(), link.frame.getLength());
        std::vector<uint8_t> rebuilt(image.data.size());
        // The result is -1 as well when the pixels are right but the two codecs no longer compare
        // equal, so each call also checks that their caches moved together.
        if (!link.server->decode(
                decoder, image.header, rebuilt.data(), uint32_t(rebuilt.size()), settings)
            || rebuilt != image.data || !(*link.client == *link.server))
            return -1;
        return int(link.frame.getLength());
    };
    QVERIFY(send(images[0]) > 100);
    QVERIFY(send(images[1]) > 100);
    QVERIFY(send(images[2]) > 100);
    const int hit = send(images[0]); // image 1 is now the least recently used
    QVERIFY(hit > 0 && hit <= 3);
    QVERIFY(send(images[3]) > 100); // evicts image 1; the later slots move down on both ends
    QCOMPARE(link.client->imageCache().size(), 3u);
    // From newest to oldest the cache now holds images 3, 0 and 2. A short frame that still yields
    // image 2 shows that both ends find it at the same position after the eviction.
    const int again = send(images[2]);
    QVERIFY(again > 0 && again <= 3);
    QVERIFY(send(images[1]) > 100); // gone
}

// The small image takes 1000 bytes and the big one 2000, so with a budget of 1500 the first fits
// and the second cannot. Both protocol levels end with one entry, but not the same one.
void TestImageCodec::oversizedImages_data()
{
    QTest::addColumn<int>("protocol");
    QTest::addColumn<uint>("budget");
    QTest::addColumn<uint>("entriesAfter");
    QTest::newRow("level 3 never caches it") << 3 << 1500u << 1u;
    QTest::newRow("level 2 empties the cache and stores it") << 2 << 1500u << 1u;
    QTest::newRow("level 3, size 0 caches nothing") << 3 << 0u << 0u;
}

// Sends the small image, then the big one. Both must decode correctly whether or not they are
// cached, and both ends must make the same decision about storing them.
void TestImageCodec::oversizedImages()
{
    QFETCH(int, protocol);
    QFETCH(uint, budget);
    QFETCH(uint, entriesAfter);
    ImageSettings settings;
    settings.compressionLevel = 1;
    settings.protocolLevel = protocol;
    Link link(budget);
    const Image small = makeImage(2, 8, 100, 10, 0, Content::Noise, 32, 1);
    const Image big = makeImage(2, 8, 100, 20, 0, Content::Noise, 32, 2);
    for (const Image *image : { &small, &big }) {
        link.frame.reset();
        QVERIFY(link.client->encode(
            link.frame, image->header, image->data.data(), uint32_t(image->data.size()), settings));
        DecodeBuffer decoder(link.frame.getData(), link.frame.getLength());
        std::vector<uint8_t> rebuilt(image->data.size());
        QVERIFY(link.server->decode(
            decoder, image->header, rebuilt.data(), uint32_t(rebuilt.size()), settings));
        QVERIFY(rebuilt == image->data);
    }
    QCOMPARE(link.client->imageCache().size(), entriesAfter);
    QVERIFY(*link.client == *link.server);
    // The entry count cannot tell which image was kept; a stored total of 1000 bytes shows that it
    // is the small one.
    if (protocol >= 3 && budget > 0)
        QCOMPARE(link.client->imageCache().stored(), uint64_t(small.data.size()));
}

// Covers sizes JPEG cannot take: an empty image, and a width of 65501, one more than libjpeg's
// limit of 65500 yet still within the 16-bit width of a request.
void TestImageCodec::jpegFallback_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("protocol");
    QTest::addColumn<bool>("encodes");
    QTest::newRow("zero area, level 3 goes lossless") << 0 << 10 << 3 << true;
    QTest::newRow("over 65500 wide, level 3 goes lossless") << 65501 << 1 << 3 << true;
    QTest::newRow("zero area, level 2 cannot be carried") << 10 << 0 << 2 << false;
    QTest::newRow("over 65500 wide, level 2 cannot be carried") << 65501 << 1 << 2 << false;
}

// Level 7 and depth 24 would normally select JPEG. At protocol level 3 the encoder falls back to a
// lossless form; at level 2 it must refuse.
void TestImageCodec::jpegFallback()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, protocol);
    QFETCH(bool, encodes);
    ImageSettings settings;
    settings.compressionLevel = 7;
    settings.protocolLevel = protocol;
    Link link;
    const Image image
        = makeImage(2, 24, uint16_t(width), uint16_t(height), 0, Content::Photo, 32, 1);
    const bool encoded = link.client->encode(
        link.frame, image.header, image.data.data(), uint32_t(image.data.size()), settings);
    QCOMPARE(encoded, encodes);
    // A refusal has to leave a reason in errorText, and there is then no frame to decode.
    if (!encoded) {
        QVERIFY(!link.client->errorText().empty());
        return;
    }
    DecodeBuffer decoder(link.frame.getData(), link.frame.getLength());
    std::vector<uint8_t> rebuilt(image.data.size());
    QVERIFY(link.server->decode(
        decoder, image.header, rebuilt.data(), uint32_t(rebuilt.size()), settings));
    // Equality is exact here, unlike in roundTrip's JPEG case, because the fallback loses nothing,
    // the unused fourth byte included.
    QVERIFY(rebuilt == image.data);
}

// Builds broken frames by hand, each with the status it must produce, so that the kinds of failure
// stay distinguishable to a caller.
void TestImageCodec::decodeFailures_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("status");

    // The first bit claims a cache hit, but the decoder is new and its cache is empty, so no slot
    // number can be valid.
    EncodeBuffer slot;
    slot.encodeValue(1, 1);
    slot.encodeValue(5, 32, 11);
    QTest::newRow("invalid image slot")
        << QByteArray(reinterpret_cast<const char *>(slot.getData()), int(slot.getLength())) << 1
        << int(DecodeStatus::BadImageSlot);

    EncodeBuffer garbage;
    garbage.encodeValue(0, 1);
    garbage.encodeValue(8, 32, 8);
    const uint8_t junk[8] = { 1, 2, 3, 4, 5, 6, 7, 8 };
    garbage.encodeRawMem(junk, 8);
    QTest::newRow("zlib garbage") << QByteArray(
        reinterpret_cast<const char *>(garbage.getData()), int(garbage.getLength()))
                                  << 1 << int(DecodeStatus::Inflate);

    // No payload follows the huge length, so the decoder must report running past the end instead
    // of an inflate error.
    EncodeBuffer longRaw;
    longRaw.encodeValue(0, 1);
    longRaw.encodeValue(0x7fffffff, 32, 8);
    QTest::newRow("compressed length beyond the frame")
        << QByteArray(reinterpret_cast<const char *>(longRaw.getData()), int(longRaw.getLength()))
        << 1 << int(DecodeStatus::PastEnd);

    EncodeBuffer badJpeg;
    badJpeg.encodeValue(0, 1); // cache miss
    badJpeg.encodeValue(1, 1); // JPEG follows
    badJpeg.encodeValue(8, 32, 8);
    badJpeg.encodeRawMem(junk, 8);
    QTest::newRow("corrupt JPEG") << QByteArray(
        reinterpret_cast<const char *>(badJpeg.getData()), int(badJpeg.getLength()))
                                  << 5 << int(DecodeStatus::Jpeg);
}

// Decodes each frame with a new codec for a 20 by 10 image of depth 24, which needs 800 bytes.
void TestImageCodec::decodeFailures()
{
    QFETCH(QByteArray, frame);
    QFETCH(int, level);
    QFETCH(int, status);
    ImageSettings settings;
    settings.compressionLevel = level;
    ImageCodec codec;
    PutImageHeader header { 2, 20, 10, 0, 24 };
    std::vector<uint8_t> data(20 * 10 * 4);
    DecodeBuffer decoder(reinterpret_cast<const uint8_t *>(frame.data()), uint32_t(frame.size()));
    QVERIFY(!codec.decode(decoder, header, data.data(), uint32_t(data.size()), settings));
    QCOMPARE(int(decoder.status()), status);
    // A failed image must not enter the cache: it would take up a slot and shift the numbers of
    // the images that follow.
    QCOMPARE(codec.imageCache().size(), 0u);
}

// One row for each way of coding the pixels. The first bitmap is wide enough for columns (8 x 16
// is below 200), the second is not (8 x 30 is above 60).
void TestImageCodec::truncatedFramesFail_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("depth");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("level");
    QTest::newRow("bitmap columns") << 0 << 1 << 200 << 16 << 0;
    QTest::newRow("bitmap runs") << 0 << 1 << 60 << 30 << 0;
    QTest::newRow("depth 8 bytes") << 2 << 8 << 20 << 20 << 0;
    QTest::newRow("zlib") << 2 << 8 << 20 << 20 << 4;
    QTest::newRow("JPEG with alpha") << 2 << 32 << 20 << 20 << 4;
}

// Cuts one valid frame at many lengths and expects each piece to fail with an error set, not to
// return a partly filled image as a success.
void TestImageCodec::truncatedFramesFail()
{
    QFETCH(int, format);
    QFETCH(int, depth);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, level);
    ImageSettings settings;
    settings.compressionLevel = level;
    const Image image = makeImage(uint8_t(format), uint8_t(depth), uint16_t(width),
        uint16_t(height), 0, Content::Noise, 32, 7);
    ImageCodec client;
    EncodeBuffer frame;
    QVERIFY(client.encode(
        frame, image.header, image.data.data(), uint32_t(image.data.size()), settings));
    // The step keeps the number of cuts near 40 at most: a frame of 400 bytes is cut at 0, 11, 22
    // and so on up to 396. The empty frame is always tried, the whole one never.
    for (uint32_t cut = 0; cut < frame.getLength(); cut += 1 + frame.getLength() / 40) {
        // A new decoder for each cut keeps one failure from affecting the next and makes the
        // empty-cache check meaningful.
        ImageCodec server;
        DecodeBuffer decoder(frame.getData(), cut);
        std::vector<uint8_t> rebuilt(image.data.size());
        QVERIFY(!server.decode(
            decoder, image.header, rebuilt.data(), uint32_t(rebuilt.size()), settings));
        QVERIFY(!decoder.ok());
        QCOMPARE(server.imageCache().size(), 0u);
    }
}

void TestImageCodec::jpegSizeMustMatch()
{
    const Image image = makeImage(2, 24, 30, 20, 0, Content::Photo, 32, 1);
    JpegCodec::PixelLayout layout;
    layout.rowBytes = 30 * 4;
    std::vector<uint8_t> jpeg;
    QVERIFY(JpegCodec::compressImageJpeg(image.data.data(), 5, 30, 20, layout, jpeg));
    std::vector<uint8_t> pixels(image.data.size());
    // This decode with the right size must succeed first; otherwise the refusals below could be
    // due to a bad stream and would prove nothing about the size.
    QVERIFY(JpegCodec::decompressImageJpeg(
        jpeg.data(), uint32_t(jpeg.size()), 30, 20, layout, pixels.data()));
    // a JPEG of another size must not be poured into the request's buffer
    QVERIFY(!JpegCodec::decompressImageJpeg(
        jpeg.data(), uint32_t(jpeg.size()), 30, 19, layout, pixels.data()));
    // 15 by 40 has the same 600 pixels as 30 by 20, so comparing areas would let it pass. Width
    // and height must each match: 40 rows of 120 bytes would need 4800 bytes, and the buffer has
    // 2400.
    QVERIFY(!JpegCodec::decompressImageJpeg(
        jpeg.data(), uint32_t(jpeg.size()), 15, 40, layout, pixels.data()));
    // half a JPEG is finished with an end marker; whatever comes out stays inside the buffer
    std::vector<uint8_t> guarded(image.data.size() + 64, 0x5A);
    (void)JpegCodec::decompressImageJpeg(
        jpeg.data(), uint32_t(jpeg.size() / 2), 30, 20, layout, guarded.data());
    // The result of the halved JPEG is ignored, as either outcome is allowed. What matters is that
    // the 64 marker bytes behind the image are unchanged.
    QVERIFY(std::all_of(guarded.end() - 64, guarded.end(), [](uint8_t b) { return b == 0x5A; }));
}

void TestImageCodec::sizedPayloadRoundTrip()
{
    QByteArray body;
    for (int i = 0; i < 5000; ++i)
        body += char(i % 7 == 0 ? i : 'x');
    EncodeBuffer frame;
    // Three bits written first leave the payload off a byte boundary, so both sides have to handle
    // the shift in the same way.
    frame.encodeDirect(1, 3);
    QVERIFY(PayloadCodec::compressSizedPayload(
        reinterpret_cast<const uint8_t *>(body.data()), uint32_t(body.size()), frame, 6));
    // A null pointer is valid with a length of 0, and the empty payload still takes its place in
    // the frame, where the second read below finds it.
    QVERIFY(PayloadCodec::compressSizedPayload(nullptr, 0, frame, 6));
    DecodeBuffer decoder(frame.getData(), frame.getLength());
    uint32_t head = 0, length = 0;
    QVERIFY(decoder.decodeDirect(head, 3));
    OutputBuffer output;
    // Four bytes already in the output show that decoding appends: the body begins at offset 4,
    // and the empty payload adds nothing to the total.
    output.append(4);
    QVERIFY(PayloadCodec::uncompressSizedPayload(decoder, output, length));
    QCOMPARE(length, uint32_t(body.size()));
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(output.data()) + 4, int(length)), body);
    QVERIFY(PayloadCodec::uncompressSizedPayload(decoder, output, length));
    QCOMPARE(length, 0u);
    QCOMPARE(output.length(), uint32_t(body.size()) + 4);
}

void TestImageCodec::sizedPayloadLimits_data()
{
    QTest::addColumn<uint>("claimed");
    QTest::addColumn<uint>("limit");
    QTest::addColumn<int>("status");
    QTest::newRow("beyond the caller's limit") << 5000u << 4096u << int(DecodeStatus::BadLength);
    // The caller's limit lets this length through, so the refusal has to come from weighing the
    // claim against the small frame, before that much memory is asked for.
    QTest::newRow("4 GB from a tiny frame")
        << 0xFFFFFFF0u << 0xFFFFFFFFu << int(DecodeStatus::BadLength);
    QTest::newRow("shorter than claimed") << 6000u << 65536u << int(DecodeStatus::Inflate);
}

// Writes the length by hand in front of a payload of 5000 real bytes, so the claim and the content
// can disagree.
void TestImageCodec::sizedPayloadLimits()
{
    QFETCH(uint, claimed);
    QFETCH(uint, limit);
    QFETCH(int, status);
    const std::vector<uint8_t> body(5000, 'a');
    EncodeBuffer frame;
    frame.encodeValue(claimed, 32, 8);
    QVERIFY(PayloadCodec::compressPayload(body.data(), uint32_t(body.size()), frame, 6));
    DecodeBuffer decoder(frame.getData(), frame.getLength());
    OutputBuffer output;
    uint32_t length = 0;
    // With a claim of 6000 the stream itself is good but ends after 5000 bytes. Whatever was
    // inflated by then must be taken back, leaving the output as long as before.
    QVERIFY(!PayloadCodec::uncompressSizedPayload(decoder, output, length, limit));
    QCOMPARE(int(decoder.status()), status);
    QCOMPARE(output.length(), 0u); // nothing half-written
}

// Random bytes make deflate's output slightly longer than its input, so the encoder needs more
// room than the source size. The reader is given the exact size by the caller, since this form
// carries no uncompressed length.
void TestImageCodec::incompressiblePayloadFits()
{
    std::mt19937 random(3);
    std::vector<uint8_t> noise(200000);
    for (auto &b : noise)
        b = uint8_t(random());
    EncodeBuffer frame;
    QVERIFY(PayloadCodec::compressPayload(noise.data(), uint32_t(noise.size()), frame, 9));
    DecodeBuffer decoder(frame.getData(), frame.getLength());
    std::vector<uint8_t> rebuilt(noise.size());
    QVERIFY(PayloadCodec::uncompressPayload(decoder, rebuilt.data(), uint32_t(rebuilt.size())));
    QVERIFY(rebuilt == noise);
}

// The main function made here starts a QCoreApplication, so the tests run without a display. The
// moc file is included below because the Q_OBJECT class is defined in this source file and not in
// a header.
QTEST_GUILESS_MAIN(TestImageCodec)
#include "tst_imagecodec.moc"
