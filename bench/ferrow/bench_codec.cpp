// Prints throughput and sizes of the bit coder, the caches and the PutImage data codec.
// Long fuzz runs of the codec: scripts/sanitizer-tests.sh builds the fuzz targets, then
//   build-sanitize/fuzz-bin/fuzz_channeldecode -max_total_time=3600 corpus/
#include "bytecache.h"
#include "decodebuffer.h"
#include "encodebuffer.h"
#include "imagecodec.h"
#include "textcoder.h"
#include "valuecache.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{

// Returns the wall time of all repeats together, not of one run, so callers multiply their value
// or byte counts by the same repeat before dividing. The steady clock keeps a change of the system
// time out of the figure.
double seconds(const std::function<void()> &work, int repeat)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < repeat; ++i)
        work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Encodes the whole list 20 times, then decodes the last encoding 20 times. The decode callback
// must mirror the encode callback value for value, because the stream is read back with no markers
// between values.
void primitive(const char *name, const std::vector<uint32_t> &values,
    const std::function<void(EncodeBuffer &, uint32_t)> &encode,
    const std::function<void(DecodeBuffer &)> &decode, const std::function<void()> &resetCaches)
{
    EncodeBuffer buffer;
    const int repeat = 20;
    const double encodeTime = seconds(
        [&] {
            // Each pass starts with fresh caches and an empty buffer, so all passes write the same
            // stream and the buffer ends up holding exactly one of them. That is why the size
            // below is divided by values.size() and not by count.
            resetCaches();
            buffer.reset();
            for (uint32_t v : values)
                encode(buffer, v);
        },
        repeat);
    const double decodeTime = seconds(
        [&] {
            // The decoder's caches have to start from the same state as the encoder's did at the
            // head of the stream; state left from the pass before would make cached values decode
            // differently.
            resetCaches();
            DecodeBuffer decoder(buffer.getData(), buffer.getLength());
            for (size_t i = 0; i < values.size(); ++i)
                decode(decoder);
        },
        repeat);
    // With 200000 values and 20 repeats the count is 4 million, so 0.05 s of encoding prints as 80
    // M/s.
    const double count = double(values.size()) * repeat;
    std::printf("%-34s %8.2f bits/value  encode %7.1f M/s  decode %7.1f M/s\n", name,
        8.0 * buffer.getLength() / double(values.size()), count / encodeTime / 1e6,
        count / decodeTime / 1e6);
}

// An image request: the header handed to both codec ends and the pixel bytes that go with it.
struct Sample {
    std::string name;
    PutImageHeader header;
    std::vector<uint8_t> data;
};

Sample textBitmap()
{
    // a page of glyph-like strokes: 600 x 400, one bit per pixel
    Sample s { "text bitmap 600x400", { 0, 600, 400, 0, 1 }, {} };
    // The row stride comes from the codec's own helper, so that the sample is laid out as the
    // codec counts rows. It must be at least 75, as glyph runs to 74 and takes one byte each.
    const uint32_t rowBytes = uint32_t(ImageCodec::bitmapRowBytes(600, 32));
    s.data.assign(size_t(rowBytes) * 400, 0);
    // The fixed seed draws the same page on each run, which keeps sizes comparable between runs.
    std::mt19937 random(1);
    for (uint32_t line = 0; line < 400 / 16; ++line)
        for (uint32_t glyph = 0; glyph < 600 / 8; ++glyph)
            for (uint32_t y = 3; y < 13; ++y)
                if (random() % 3)
                    s.data[(line * 16 + y) * rowBytes + glyph] = uint8_t(0x18 << (random() % 3));
    return s;
}

// Draws 32 equal discs side by side, one in each 16-pixel cell.
Sample iconStrip()
{
    // narrow and wide: the column path
    Sample s { "icon strip 512x16", { 0, 512, 16, 0, 1 }, {} };
    const uint32_t rowBytes = uint32_t(ImageCodec::bitmapRowBytes(512, 32));
    s.data.assign(size_t(rowBytes) * 16, 0);
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 512; ++x)
            if (((x % 16) - 8) * ((x % 16) - 8) + (y - 8) * (y - 8) < 30)
                s.data[y * rowBytes + x / 8] |= uint8_t(0x80 >> (x % 8));
    return s;
}

// Four bytes a pixel: three smooth waves with a little noise, and a fourth byte that is zero at
// depth 24 and a pattern at depth 32. The waves stay within 38 to 224, so the cast to a byte
// cannot overflow.
Sample photo(uint8_t depth)
{
    Sample s { depth == 24 ? "photo 400x300 depth 24" : "photo 400x300 depth 32",
        { 2, 400, 300, 0, depth }, {} };
    s.data.resize(400 * 300 * 4);
    for (uint32_t y = 0; y < 300; ++y)
        for (uint32_t x = 0; x < 400; ++x)
            for (uint32_t c = 0; c < 4; ++c)
                s.data[(y * 400 + x) * 4 + c] = c == 3
                    ? (depth == 32 ? uint8_t(x ^ y) : 0)
                    : uint8_t(128
                        + 90 * std::sin((x + 40.0 * c) / 31.0) * std::cos((y * (c + 1)) / 47.0)
                        + (x * y % 7));
    return s;
}

// Tiles of 50 x 40 pixels using three values: odd tiles are 7, even ones 15 with a left edge of 0.
// In row 0, x = 50 gives 7, x = 100 gives 0 and x = 101 gives 15.
Sample palette()
{
    Sample s { "user interface 300x200 depth 8", { 2, 300, 200, 0, 8 }, {} };
    s.data.resize(300 * 200);
    for (uint32_t y = 0; y < 200; ++y)
        for (uint32_t x = 0; x < 300; ++x)
            s.data[y * 300 + x] = uint8_t((x / 50 + y / 40) % 2 ? 7 : (x % 50 == 0 ? 0 : 15));
    return s;
}

// Expects four-byte pixels and leaves out the fourth byte, so only colour error counts. If each
// colour byte is off by 5, the mean square is 25 and the result about 34.2 dB; identical data
// gives infinity, which also avoids dividing by zero.
double psnr(const Sample &s, const std::vector<uint8_t> &rebuilt)
{
    double error = 0;
    size_t n = 0;
    for (size_t i = 0; i < s.data.size(); ++i) {
        if (i % 4 == 3)
            continue;
        const double d = double(s.data[i]) - double(rebuilt[i]);
        error += d * d;
        ++n;
    }
    return error == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 / (error / double(n)));
}

void image(const Sample &s, int level)
{
    ImageSettings settings;
    settings.compressionLevel = level;
    settings.imageCacheEnabled = false;
    ImageCodec client, server;
    EncodeBuffer buffer;
    std::vector<uint8_t> rebuilt(s.data.size());
    const int repeat = 10;
    // the two ends must see the same requests in the same order: keep every frame
    std::vector<std::vector<uint8_t>> frames;
    // Once a call fails, the && skips the later ones. A frame is still stored on each pass, so the
    // decode loop finds an entry for each of its ten steps.
    bool ok = true;
    const double encodeTime = seconds(
        [&] {
            buffer.reset();
            ok = ok
                && client.encode(
                    buffer, s.header, s.data.data(), uint32_t(s.data.size()), settings);
            frames.emplace_back(buffer.getData(), buffer.getData() + buffer.getLength());
        },
        repeat);
    size_t next = 0;
    const double decodeTime = seconds(
        [&] {
            const std::vector<uint8_t> &frame = frames[next++];
            DecodeBuffer decoder(frame.data(), uint32_t(frame.size()));
            ok = ok
                && server.decode(
                    decoder, s.header, rebuilt.data(), uint32_t(rebuilt.size()), settings);
        },
        repeat);
    // A photo has 480000 bytes, so ten repeats make 4.8 MB. The compressed size printed next is
    // that of the tenth frame alone, since the buffer is reset before each encode.
    const double mb = double(s.data.size()) * repeat / 1e6;
    std::printf("%-32s level %d %9u -> %8u bytes (%6.2f%%)  encode %7.1f MB/s  decode %7.1f MB/s",
        s.name.c_str(), level, unsigned(s.data.size()), buffer.getLength(),
        100.0 * buffer.getLength() / double(s.data.size()), mb / encodeTime, mb / decodeTime);
    if (s.header.depth >= 24 && level > 0)
        std::printf("  PSNR %.1f dB", psnr(s, rebuilt));
    std::printf("%s\n", ok ? "" : "  FAILED");
}

} // namespace

int main()
{
    std::mt19937 random(7);
    std::vector<uint32_t> ids, coords, wide;
    for (int i = 0; i < 200000; ++i) {
        // Four ids in five come from 12 neighbouring values and the rest from a range of 4000, so
        // a cache gets many repeats but also misses.
        ids.push_back(0x2000000 + (random() % 5 ? random() % 12 : random() % 4000));
        // Gives 380 to 420. The cast to int comes before the subtraction so that the offset can be
        // negative.
        coords.push_back(uint32_t(400 + int(random() % 41) - 20));
        wide.push_back(random());
    }
    std::printf("== primitives (%zu values)\n", ids.size());
    primitive(
        "direct 32", wide, [](EncodeBuffer &b, uint32_t v) { b.encodeDirect(v, 32); },
        [](DecodeBuffer &d) {
            uint32_t v;
            (void)d.decodeDirect(v, 32);
        },
        [] {});
    primitive(
        "value 16/8, small coordinates", coords,
        [](EncodeBuffer &b, uint32_t v) { b.encodeValue(v, 16, 8); },
        [](DecodeBuffer &d) {
            uint32_t v;
            (void)d.decodeValue(v, 16, 8);
        },
        [] {});
    // Each end has a cache of its own, as two separate processes would. Sharing one would let the
    // decoder start from what the encoder had learnt.
    ValueCache encodeIds(16), decodeIds(16);
    primitive(
        "cached 29, window ids (V16)", ids,
        [&](EncodeBuffer &b, uint32_t v) { b.encodeCachedValue(v, 29, encodeIds); },
        [&](DecodeBuffer &d) {
            uint32_t v;
            (void)d.decodeCachedValue(v, 29, decodeIds);
        },
        [&] {
            encodeIds = ValueCache(16);
            decodeIds = ValueCache(16);
        });
    ValueCache encodeXs(8), decodeXs(8);
    primitive(
        "cached 16, coordinates (V8)", coords,
        [&](EncodeBuffer &b, uint32_t v) { b.encodeCachedValue(v, 16, encodeXs); },
        [&](DecodeBuffer &d) {
            uint32_t v;
            (void)d.decodeCachedValue(v, 16, decodeXs);
        },
        [&] {
            encodeXs = ValueCache(8);
            decodeXs = ValueCache(8);
        });
    // The coders are constructed on these objects, so the reset below assigns new contents in
    // place; replacing the pointers would free the contexts the coders were given.
    auto encodeText = std::make_unique<TextContexts>(),
         decodeText = std::make_unique<TextContexts>();
    TextCoder textEncoder(*encodeText), textDecoder(*decodeText);
    const std::string sample = "-adobe-helvetica-medium-r-normal--12-120-75-75-p-67-iso8859-1 "
                               "WM_PROTOCOLS _NET_WM_STATE XTerm*background: black ";
    std::vector<uint32_t> chars;
    // Only whole copies of the text are added, so the list ends slightly above 200000; primitive()
    // works from the actual size.
    while (chars.size() < 200000)
        for (char c : sample)
            chars.push_back(uint8_t(c));
    primitive(
        "text coder, font and atom names", chars,
        [&](EncodeBuffer &b, uint32_t v) { textEncoder.encode(uint8_t(v), b); },
        [&](DecodeBuffer &d) {
            uint8_t c;
            (void)textDecoder.decode(d, c);
        },
        [&] {
            *encodeText = TextContexts {};
            *decodeText = TextContexts {};
            textEncoder.reset();
            textDecoder.reset();
        });

    std::printf("\n== PutImage data (image cache off)\n");
    const Sample samples[] = { textBitmap(), iconStrip(), palette(), photo(24), photo(32) };
    for (const Sample &s : samples)
        for (int level : { 0, 1, 5, 9 })
            image(s, level);
    return 0;
}
