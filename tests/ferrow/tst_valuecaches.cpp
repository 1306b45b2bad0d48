/*
 * Checks caches and codes that an encoding end and a decoding end must keep in step, along with
 * their exact bit layouts. The round trip tests write a whole sequence through one cache, read it
 * back through a second one that began equal, then compare the values and, where there are caches,
 * both final states. The layout tests write the value under test into a buffer of its own and
 * compare its leading bits with a string of 0s and 1s. Other tests drive a cache directly and
 * check where entries land, what drops out and which indexes are refused.
 */
#include "bytecache.h"
#include "decodebuffer.h"
#include "encodebuffer.h"
#include "huffmancoder.h"
#include "imagecache.h"
#include "patternhistory.h"
#include "rowcache.h"
#include "stringcache.h"
#include "textcoder.h"
#include "valuecache.h"

#include <QtTest>

#include <memory>
#include <random>

namespace
{

// Reads from the highest bit of each byte down, the order in which the codes are written: a first
// byte of 0x30 with a count of 4 gives "0011". Nothing here checks count against the buffer, so it
// must not exceed the bits the buffer holds.
QString bitsOf(const EncodeBuffer &buffer, int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += ((buffer.getData()[i / 8] >> (7 - i % 8)) & 1) ? '1' : '0';
    return text;
}

// Lists the entries from index 0 up, so that one comparison covers both the contents and their
// order.
std::vector<uint32_t> entriesOf(const ValueCache &cache)
{
    std::vector<uint32_t> entries;
    for (uint32_t i = 0; i < cache.count(); ++i)
        entries.push_back(cache.entry(i));
    return entries;
}

} // namespace

// Qt Test runs each slot, once per row where a slot of the same name ending in _data supplies
// rows. The class has no fields and each test builds its own caches, so no test depends on another
// having run.
class TestValueCaches : public QObject
{
    Q_OBJECT

private slots:
    void valueCacheLayout_data();
    void valueCacheLayout();
    void valueCacheFullInsertsAtTwo();
    void valueCacheRoundTrip_data();
    void valueCacheRoundTrip();
    void byteCacheDropsSeventh();
    void byteCacheRoundTrip();
    void badIndexFails_data();
    void badIndexFails();
    void textCoderContexts();
    void textCoderRoundTrip();
    void stringCacheMoves();
    void checksumOfEveryLength_data();
    void checksumOfEveryLength();
    void imageCacheFindsWhatEitherEndStored();
    void stringCacheFetchBounds();
    void stringSlotCompareAndStore();
    void patternHistoryValue();
    void rowCacheMissLayout();
    void rowCacheRoundTrip();
    void huffmanCodesArePrefixFree_data();
    void huffmanCodesArePrefixFree();
    void huffmanRoundTrip();
    void modeCodesAreFixed();
};

// lastBits covers only the last value of a row; the values before it just prepare the cache. In
// these rows index 0 is written as 1, index 1 as 01 and the escape as 001, followed by the
// difference.
void TestValueCaches::valueCacheLayout_data()
{
    QTest::addColumn<int>("numBits");
    QTest::addColumn<QList<uint>>("values");
    QTest::addColumn<QString>("lastBits");

    QTest::newRow("first value 0: escape, same difference") << 32 << QList<uint> { 0 } << "0011";
    QTest::newRow("repeat is index 0") << 32 << QList<uint> { 77, 77 } << "1";
    // The steps from 100 to 110 and from 110 to 120 are both 10. The value 120 is new but its
    // difference is the one just used, hence 001 and then 1.
    QTest::newRow("repeated difference costs escape and one bit")
        << 16 << QList<uint> { 100, 110, 120 } << "0011";
    // 5 lands at index 0 and 9 behind it at index 1, so the second 9 is a hit at 1.
    QTest::newRow("second entry is index 1") << 16 << QList<uint> { 5, 9, 9 } << "01";
}

void TestValueCaches::valueCacheLayout()
{
    QFETCH(int, numBits);
    QFETCH(QList<uint>, values);
    QFETCH(QString, lastBits);

    ValueCache cache(8);
    EncodeBuffer buffer;
    // All but the last value go to a buffer that is not looked at. The last one then starts at bit
    // 0 of its own buffer, while the cache still carries the history. A row with one value skips
    // this loop.
    for (int i = 0; i < values.size() - 1; ++i)
        buffer.encodeCachedValue(values[i], unsigned(numBits), cache);
    EncodeBuffer last;
    last.encodeCachedValue(values.last(), unsigned(numBits), cache);
    QCOMPARE(bitsOf(last, int(lastBits.size())), lastBits);
    // The length is in whole bytes, so 4 bits count as (4 + 7) / 8 = 1.
    QCOMPARE(last.getLength(), uint32_t((lastBits.size() + 7) / 8));
}

void TestValueCaches::valueCacheFullInsertsAtTwo()
{
    ValueCache cache(8);
    EncodeBuffer buffer;
    for (uint32_t v = 1; v <= 8; ++v)
        buffer.encodeCachedValue(v, 16, cache);
    // misses land at min(count, 2): 1, 2, then each new one pushes the older ones down
    QCOMPARE(entriesOf(cache), (std::vector<uint32_t> { 1, 2, 8, 7, 6, 5, 4, 3 }));
    // The newcomer goes in at 2, the entries from there on move down one, and 3 falls off the end
    // because the capacity is 8.
    buffer.encodeCachedValue(100, 16, cache);
    QCOMPARE(entriesOf(cache), (std::vector<uint32_t> { 1, 2, 100, 8, 7, 6, 5, 4 }));
    // Only the entries between the new and the old place shift: 100, 8 and 7 move down one, while
    // 5 and 4 stay where they are.
    buffer.encodeCachedValue(6, 16, cache); // hit at 5 moves to 2
    QCOMPARE(entriesOf(cache), (std::vector<uint32_t> { 1, 2, 6, 100, 8, 7, 5, 4 }));
}

// spread is the width of the range the nearby values are drawn from; 0 makes every value random.
// The 3 bit row feeds in values far wider than 3 bits, so it also covers the cutting down to
// numBits.
void TestValueCaches::valueCacheRoundTrip_data()
{
    QTest::addColumn<int>("numBits");
    QTest::addColumn<int>("capacity");
    QTest::addColumn<int>("spread");
    QTest::newRow("ids, 29 bits") << 29 << 16 << 40;
    QTest::newRow("coordinates, 16 bits") << 16 << 8 << 300;
    QTest::newRow("wide values, 32 bits") << 32 << 4 << 0;
    QTest::newRow("narrow, 3 bits") << 3 << 8 << 5;
    QTest::newRow("full capacity, 32 entries") << 32 << 32 << 64;
}

void TestValueCaches::valueCacheRoundTrip()
{
    QFETCH(int, numBits);
    QFETCH(int, capacity);
    QFETCH(int, spread);
    // Shifting a 32 bit value by 32 is undefined, so that width gets its mask directly. For 3 bits
    // the result is 7.
    const uint32_t mask = numBits == 32 ? 0xFFFFFFFFu : (1u << numBits) - 1;

    // The seed depends only on the row, so a failing row fails again with the same values.
    std::mt19937 random(uint32_t(numBits * 7 + capacity));
    std::vector<uint32_t> values;
    uint32_t base = random();
    // The test for spread == 0 comes first, which also keeps random() % 0 from being reached.
    for (int i = 0; i < 3000; ++i) {
        // mostly nearby values and repeats, now and then anything
        if (spread == 0 || random() % 10 == 0)
            values.push_back(random());
        else
            values.push_back(base + random() % uint32_t(spread));
        if (random() % 50 == 0)
            base = random();
    }
    // Both caches need the same capacity and the same empty start. The indexes in the stream mean
    // something only if the decoder's cache has made the same moves as the encoder's.
    ValueCache encoderCache { uint32_t(capacity) }, decoderCache { uint32_t(capacity) };
    EncodeBuffer buffer;
    for (uint32_t v : values)
        buffer.encodeCachedValue(v, unsigned(numBits), encoderCache);
    DecodeBuffer decoder(buffer.getData(), buffer.getLength());
    // Values must be read in the order and with the width they were written, since each decode
    // also updates the cache the next one relies on.
    for (uint32_t v : values) {
        uint32_t decoded = 0;
        QVERIFY(decoder.decodeCachedValue(decoded, unsigned(numBits), decoderCache));
        QCOMPARE(decoded, v & mask);
    }
    // Equal values alone could hide a cache that has drifted and would only fail on a later index.
    QVERIFY(encoderCache == decoderCache);
}

void TestValueCaches::byteCacheDropsSeventh()
{
    ByteCache cache;
    EncodeBuffer buffer;
    // Seven different bytes, all misses, fill the cache.
    for (uint8_t b = 1; b <= 7; ++b)
        buffer.encodeCachedValue(b, cache);
    QCOMPARE(cache.count(), 7u);
    // Read from the cache before the next insert, so the test need not assume which byte ended up
    // last.
    const uint8_t last = cache.entry(6);
    buffer.encodeCachedValue(uint8_t(200), cache);
    QCOMPARE(cache.count(), 7u);
    QCOMPARE(cache.entry(2), uint8_t(200));
    for (uint32_t i = 0; i < 7; ++i)
        QVERIFY(cache.entry(i) != last);
}

void TestValueCaches::byteCacheRoundTrip()
{
    std::mt19937 random(5);
    std::vector<uint8_t> bytes;
    // About two in three bytes come from only 12 values, which gives many hits, yet 12 is more
    // than the 7 entries, so bytes also drop out and return.
    for (int i = 0; i < 4000; ++i)
        bytes.push_back(uint8_t(random() % 3 ? random() % 12 : random()));
    // The same blockSize has to be given to both ends. Fresh caches for each size keep one pass
    // from helping the next.
    for (unsigned blockSize : { 0u, 4u, 5u }) {
        ByteCache encoderCache, decoderCache;
        EncodeBuffer buffer;
        for (uint8_t b : bytes)
            buffer.encodeCachedValue(b, encoderCache, blockSize);
        DecodeBuffer decoder(buffer.getData(), buffer.getLength());
        for (uint8_t b : bytes) {
            uint8_t decoded = 0;
            QVERIFY(decoder.decodeCachedValue(decoded, decoderCache, blockSize));
            QCOMPARE(decoded, b);
        }
        QVERIFY(encoderCache == decoderCache);
    }
}

void TestValueCaches::badIndexFails_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("value cache") << 0;
    QTest::newRow("byte cache") << 1;
    QTest::newRow("row cache") << 2;
}

// All three caches hold exactly one entry, so index 0 is the only valid one and 1 is the first
// beyond it. The argument types choose the decodeCachedValue overload for each kind.
void TestValueCaches::badIndexFails()
{
    QFETCH(int, kind);
    // index 1 into a cache holding one entry
    EncodeBuffer buffer;
    buffer.encodeIndex(1);
    DecodeBuffer decoder(buffer.getData(), buffer.getLength());
    ValueCache values;
    values.insert(1);
    ByteCache bytes;
    bytes.insert(1);
    RowCache rows;
    rows.insert(1);
    const HuffmanCoder zero = HuffmanCoder::columnZeroRuns(), one = HuffmanCoder::columnOneRuns();
    uint32_t value = 0;
    uint8_t byte = 0;
    switch (kind) {
    case 0:
        QVERIFY(!decoder.decodeCachedValue(value, 16, values));
        break;
    case 1:
        QVERIFY(!decoder.decodeCachedValue(byte, bytes));
        break;
    case 2:
        QVERIFY(!decoder.decodeCachedValue(value, 8, rows, zero, one));
        break;
    }
    // The status must name the bad index, since a false return alone does not give the reason.
    QCOMPARE(decoder.status(), DecodeStatus::BadIndex);
    // For the value cache this also shows that a refused index adds no entry.
    QCOMPARE(values.count(), 1u);
}

void TestValueCaches::textCoderContexts()
{
    // contexts in zeroed memory are empty ones of full size
    const ZeroedTextContexts zeroed;
    QVERIFY(*zeroed == *std::make_unique<TextContexts>());
    // 9998 is the highest index that key % 9999 can give.
    QCOMPARE((*zeroed)[9998].capacity(), ByteCache::Capacity);

    // On the heap, as this holds thousands of caches.
    auto contexts = std::make_unique<TextContexts>();
    TextCoder coder(*contexts);
    EncodeBuffer buffer;
    // The first 'a' is coded through key 0, the second through key 0x61, so each of those two
    // caches learns one byte.
    coder.encode('a', buffer);
    coder.encode('a', buffer);
    QCOMPARE((*contexts)[0].count(), 1u);
    QCOMPARE((*contexts)[0x61].count(), 1u);
    // The last character fills the low 7 bits, the low 5 bits of the one before sit above them,
    // and 3 bits of the one before that come on top. Here that is 97 + 128 + 0 = 225.
    QCOMPARE(coder.key(), uint32_t(0x61 | (0x61 & 0x1f) << 7 | (0 & 7) << 12));

    // a key of 128 or more whose cache is empty borrows the last character's cache
    auto fresh = std::make_unique<TextContexts>();
    TextCoder second(*fresh);
    second.encode('a', buffer); // through key 0
    second.encode('b', buffer); // through key 0x61
    // After 'a' and 'b' the key is 98 + 128 = 226. Its own cache is number 226, and the last
    // character's is 226 & 0x7f = 98, which nothing has used yet.
    const uint32_t key = second.key();
    // Below 128 both indexes would be the same cache and there would be nothing to borrow.
    QVERIFY(key >= 128);
    second.encode('c', buffer);
    QCOMPARE((*fresh)[key & 0x7f].count(), 1u); // the borrowed cache learnt 'c'
    QCOMPARE((*fresh)[key % 9999].count(), 1u); // and the primary got it too
    QCOMPARE((*fresh)[key % 9999].entry(0), uint8_t('c'));
    second.reset();
    QCOMPARE(second.key(), 0u);
}

void TestValueCaches::textCoderRoundTrip()
{
    const QByteArray text = "XOpenDisplay XInternAtom _NET_WM_NAME WM_PROTOCOLS WM_DELETE_WINDOW "
                            "-misc-fixed-medium-r-semicondensed--13-120-75-75-c-60-iso8859-1 "
                            "\x01\x80\xff\xfe";
    auto encodeContexts = std::make_unique<TextContexts>();
    auto decodeContexts = std::make_unique<TextContexts>();
    TextCoder encoder(*encodeContexts), decoder(*decodeContexts);
    EncodeBuffer buffer;
    // reset() puts the key back to 0 but the contexts stay, so the second and third rounds run on
    // caches that already know the text.
    for (int round = 0; round < 3; ++round) {
        encoder.reset();
        // char may be signed; the cast keeps bytes such as 0xff in the range 0 to 255.
        for (char c : text)
            encoder.encode(uint8_t(c), buffer);
    }
    DecodeBuffer input(buffer.getData(), buffer.getLength());
    // The decoder has to reset at the same points as the encoder, or it would look in other
    // contexts.
    for (int round = 0; round < 3; ++round) {
        decoder.reset();
        for (char c : text) {
            uint8_t decoded = 0;
            QVERIFY(decoder.decode(input, decoded));
            QCOMPARE(decoded, uint8_t(c));
        }
    }
    QVERIFY(encoder == decoder);
    QVERIFY(*encodeContexts == *decodeContexts);
}

void TestValueCaches::checksumOfEveryLength_data()
{
    QTest::addColumn<uint32_t>("length");
    QTest::addColumn<int>("fill"); // -1: random bytes
    // The lengths sit on and next to multiples of 8 and 32, where a sum taken in blocks changes
    // over to its leftover bytes. With length 0 there is nothing to read and the sum must be 0.
    for (const uint32_t length : { 0u, 1u, 7u, 8u, 31u, 32u, 33u, 95u, 1000u, 2048u, 2063u })
        QTest::addRow("%u random", length) << length << -1;
    // 2048 bytes fill a batch of 16-bit lanes to the brim, one byte more starts the next
    QTest::newRow("2048 of 0xff") << 2048u << 0xff;
    QTest::newRow("2049 of 0xff") << 2049u << 0xff;
    // lanes that wrap around 2^32 must still give the byte-by-byte sum
    QTest::newRow("16M of 0xff") << uint32_t(16u << 20) << 0xff;
    // Five bytes remain after the last full group of eight.
    QTest::newRow("4M+5 random") << uint32_t((4u << 20) + 5) << -1;
}

void TestValueCaches::checksumOfEveryLength()
{
    QFETCH(uint32_t, length);
    QFETCH(int, fill);
    std::vector<uint8_t> bytes(length, uint8_t(fill));
    std::mt19937 random(length);
    if (fill < 0)
        for (uint8_t &b : bytes)
            b = uint8_t(random());
    // the sum both ends of every link of every level have always made
    uint32_t expected = 0;
    // The shift starts again every eight bytes, so three bytes of 1 give 1 + 2 + 4 = 7. Unsigned
    // addition wraps, and the 16M row relies on it: each eight bytes of 0xff add 255 * 255, 2^21
    // times over, far beyond 2^32.
    for (uint32_t i = 0; i < length; ++i)
        expected += uint32_t(bytes[i]) << (i % 8);
    QCOMPARE(ImageCache::checksum(bytes.data(), length), expected);
}

// An image the decoding end stored (without a search) is found as one the encoding end stored.
void TestValueCaches::imageCacheFindsWhatEitherEndStored()
{
    // The images differ in both size (4000, 4008 and 4016 bytes) and content.
    std::vector<uint8_t> images[3];
    for (int i = 0; i < 3; ++i)
        images[i].assign(4000 + 8 * i, uint8_t(0x40 + i));
    ImageCache cache(1 << 20, false);
    cache.store(images[0].data(), uint32_t(images[0].size()));
    // A miss returns -1 and stores the image as well, which gives it index 1 between the two
    // images put in by store().
    QCOMPARE(cache.lookupOrInsert(images[1].data(), uint32_t(images[1].size())), -1);
    cache.store(images[2].data(), uint32_t(images[2].size()));
    for (int i = 0; i < 3; ++i)
        QCOMPARE(cache.lookupOrInsert(images[i].data(), uint32_t(images[i].size())), i);
    // The three hits must not have added copies.
    QCOMPARE(cache.size(), 3u);
}

void TestValueCaches::stringCacheMoves()
{
    StringCache cache;
    const QByteArray names[] = { "one", "two", "three", "four", "five", "six" };
    uint32_t index = 0;
    // lookup() inserts what it does not find, so five misses leave five entries.
    for (int i = 0; i < 5; ++i)
        QVERIFY(!cache.lookup(
            reinterpret_cast<const uint8_t *>(names[i].data()), uint32_t(names[i].size()), index));
    QCOMPARE(cache.count(), 5u);
    QVERIFY(!cache.lookup(
        reinterpret_cast<const uint8_t *>(names[5].data()), uint32_t(names[5].size()), index));
    QCOMPARE(QByteArray(
                 reinterpret_cast<const char *>(cache.slot(2).data()), int(cache.slot(2).length())),
        names[5]);
    // a hit at 2 moves to 1
    QVERIFY(cache.lookup(
        reinterpret_cast<const uint8_t *>(names[5].data()), uint32_t(names[5].size()), index));
    QCOMPARE(index, 2u);
    QCOMPARE(QByteArray(
                 reinterpret_cast<const char *>(cache.slot(1).data()), int(cache.slot(1).length())),
        names[5]);
    // the full cache reuses its last slot for the newcomer, at position 8
    for (int i = 0; i < 20; ++i) {
        // Each of these strings has at least 13 characters, so the length 3 checked at slot 8
        // below cannot come from one of them.
        const QByteArray s = QByteArray::number(i) + "-long-string";
        cache.insert(reinterpret_cast<const uint8_t *>(s.data()), uint32_t(s.size()));
    }
    QCOMPARE(cache.count(), 16u);
    cache.insert(reinterpret_cast<const uint8_t *>("new"), 3);
    QCOMPARE(cache.slot(8).length(), 3u);
}

void TestValueCaches::stringCacheFetchBounds()
{
    StringCache cache;
    cache.insert(reinterpret_cast<const uint8_t *>("abc"), 3);
    const uint8_t *bytes = nullptr;
    uint32_t length = 0;
    QVERIFY(cache.fetch(0, bytes, length));
    QCOMPARE(length, 3u);
    // Index 1 equals the count and is the first invalid one; 1000 lies beyond even a full cache of
    // 16.
    QVERIFY(!cache.fetch(1, bytes, length));
    QVERIFY(!cache.fetch(1000, bytes, length));
}

void TestValueCaches::stringSlotCompareAndStore()
{
    StringSlot slot;
    const uint8_t a[] = { 1, 2, 3 }, b[] = { 1, 2, 4 };
    // The result says whether the bytes were already the same. With false as the last argument a
    // mismatch leaves the slot as it was; without it, the new bytes replace the old, so repeating
    // the call succeeds.
    QVERIFY(!slot.compareAndStore(a, 3, false));
    QCOMPARE(slot.length(), 0u);
    QVERIFY(!slot.compareAndStore(a, 3));
    QVERIFY(slot.compareAndStore(a, 3));
    QVERIFY(!slot.compareAndStore(b, 3));
    QVERIFY(slot.compareAndStore(b, 3));
    // The first two bytes agree with what is stored; the length alone makes this a mismatch.
    QVERIFY(!slot.compareAndStore(b, 2));
}

void TestValueCaches::patternHistoryValue()
{
    // The newest bit enters at the low end and only three are kept: 1, 0, 1 reads as 5, and one
    // more 1 turns 1011 into 011, which is 3.
    PatternHistory history(3);
    history.push(1);
    history.push(0);
    history.push(1);
    QCOMPARE(history.value(), 5u);
    history.push(1);
    QCOMPARE(history.value(), 3u);
    history.clear();
    QCOMPARE(history.value(), 0u);
}

void TestValueCaches::rowCacheMissLayout()
{
    const HuffmanCoder zero = HuffmanCoder::columnZeroRuns(), one = HuffmanCoder::columnOneRuns();
    RowCache cache;
    EncodeBuffer buffer;
    buffer.encodeCachedValue(0b0011, 4, cache, zero, one);
    // Taken from the lowest bit up, 0011 is two ones and then two zeros, so the code from the one
    // table comes first. Symbol 1 stands for a run of two.
    const QString expected = "001"
                             "1"
        + QString::fromStdString(one.code(1)) + QString::fromStdString(zero.code(1));
    QCOMPARE(bitsOf(buffer, int(expected.size())), expected);
    // The word is now cached at index 0, so it costs a single bit.
    EncodeBuffer again;
    again.encodeCachedValue(0b0011, 4, cache, zero, one);
    QCOMPARE(bitsOf(again, 1), QString("1"));
}

void TestValueCaches::rowCacheRoundTrip()
{
    const HuffmanCoder zero = HuffmanCoder::columnZeroRuns(), one = HuffmanCoder::columnOneRuns();
    std::mt19937 random(9);
    // Length 0 gives a mask of 0, so every word must come back as 0; 32 is the full word and again
    // needs its own mask.
    for (unsigned length : { 0u, 1u, 7u, 16u, 31u, 32u }) {
        RowCache encoderCache, decoderCache;
        std::vector<uint32_t> words;
        for (int i = 0; i < 300; ++i)
            words.push_back(random() % 4 ? random() % 16 : random());
        EncodeBuffer buffer;
        for (uint32_t w : words)
            buffer.encodeCachedValue(w, length, encoderCache, zero, one);
        DecodeBuffer decoder(buffer.getData(), buffer.getLength());
        const uint32_t mask = length == 32 ? 0xFFFFFFFFu : (1u << length) - 1;
        for (uint32_t w : words) {
            uint32_t decoded = 0;
            QVERIFY(decoder.decodeCachedValue(decoded, length, decoderCache, zero, one));
            QCOMPARE(decoded, w & mask);
        }
        QVERIFY(encoderCache == decoderCache);
    }
}

void TestValueCaches::huffmanCodesArePrefixFree_data()
{
    QTest::addColumn<int>("which");
    QTest::newRow("first-row zero runs") << 0;
    QTest::newRow("first-row one runs") << 1;
    QTest::newRow("column zero runs") << 2;
    QTest::newRow("column one runs") << 3;
    QTest::newRow("modes") << 4;
}

void TestValueCaches::huffmanCodesArePrefixFree()
{
    QFETCH(int, which);
    const HuffmanCoder coders[] = { HuffmanCoder::firstRowZeroRuns(),
        HuffmanCoder::firstRowOneRuns(), HuffmanCoder::columnZeroRuns(),
        HuffmanCoder::columnOneRuns(), HuffmanCoder::modes() };
    const HuffmanCoder &coder = coders[which];
    // The run tables need a code for their escape symbol too, hence the + 1. The mode table has
    // codes for symbols 0 to 6 only.
    const uint32_t symbols = which == 4 ? 7 : coder.escapeSymbol() + 1;
    QStringList codes;
    for (uint32_t s = 0; s < symbols; ++s) {
        const QString code = QString::fromStdString(coder.code(s));
        QVERIFY2(!code.isEmpty(), qPrintable(QString("symbol %1 has no code").arg(s)));
        codes << code;
    }
    // Both orders of each pair are tried, which also catches two equal codes. Only i == j is left
    // out, as a string always starts with itself. A code 1 beside 100 would fail, because a reader
    // could not tell where the first one ends.
    for (int i = 0; i < codes.size(); ++i)
        for (int j = 0; j < codes.size(); ++j)
            QVERIFY(i == j || !codes[j].startsWith(codes[i]));
}

void TestValueCaches::huffmanRoundTrip()
{
    const HuffmanCoder coder = HuffmanCoder::firstRowZeroRuns();
    std::vector<uint32_t> values;
    // Consecutive values cover the short runs one by one; 1000 and 65535 add long ones.
    for (uint32_t v = 0; v < 70; ++v)
        values.push_back(v);
    values.push_back(65535);
    values.push_back(1000);
    EncodeBuffer buffer;
    for (uint32_t v : values)
        coder.encode(v, buffer);
    DecodeBuffer again(buffer.getData(), buffer.getLength());
    for (uint32_t v : values) {
        uint32_t decoded = 0;
        QVERIFY(coder.decode(again, decoded));
        QCOMPARE(decoded, v);
    }
}

void TestValueCaches::modeCodesAreFixed()
{
    const HuffmanCoder modes = HuffmanCoder::modes();
    // Both ends must agree on these exact bits. The lengths 1, 3, 3, 3, 4, 5 and 5 use up the
    // whole code space (1/2 + 3/8 + 1/16 + 2/32 = 1), so no further code could be added without
    // changing one of them.
    const char *expected[] = { "0", "100", "110", "101", "1111", "11100", "11101" };
    for (uint32_t s = 0; s < 7; ++s)
        QCOMPARE(QString::fromStdString(modes.code(s)), QString(expected[s]));
    QCOMPARE(modes.escapeSymbol(), 7u);
}

// Needs no GUI. The moc output is included below because the Q_OBJECT class is declared in this
// .cpp rather than in a header.
QTEST_GUILESS_MAIN(TestValueCaches)
#include "tst_valuecaches.moc"
