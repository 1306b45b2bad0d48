#include "decodebuffer.h"
#include "encodebuffer.h"
#include "inputbuffer.h"
#include "bytecache.h"
#include "linkmodel.h"
#include "outputbuffer.h"
#include "rangecoder.h"
#include "valuecache.h"

#include <QtTest>

#include <random>

namespace
{

// The written bits as '0'/'1' text, exactly getLength() bytes' worth cut to bitCount.
QString bitsOf(const EncodeBuffer &buffer, int bitCount)
{
    QString text;
    for (int i = 0; i < bitCount; ++i)
        text += ((buffer.getData()[i / 8] >> (7 - i % 8)) & 1) ? '1' : '0';
    return text;
}

QByteArray bytesOf(const EncodeBuffer &buffer)
{
    return QByteArray(reinterpret_cast<const char *>(buffer.getData()), int(buffer.getLength()));
}

} // namespace

class TestBitCoder : public QObject
{
    Q_OBJECT

private slots:
    void rangeCoderRoundTrip_data();
    void rangeCoderRoundTrip();
    void rangeDecoderNoticesOverrun();
    void rangeTreeRoundTrip_data();
    void rangeTreeRoundTrip();
    void modelStaysWithinBounds_data();
    void modelStaysWithinBounds();
    void linkModelStartsFromPreparedContexts();
    void sideStreamAcrossFrames_data();
    void sideStreamAcrossFrames();
    void sideStreamWindow_data();
    void sideStreamWindow();
    void fieldsAsPredicted_data();
    void fieldsAsPredicted();
    void shortWords_data();
    void shortWords();
    void directSplitsLowPartFirst();
    void blockLayout_data();
    void blockLayout();
    void valueRoundTrip_data();
    void valueRoundTrip();
    void indexLayout_data();
    void indexLayout();
    void lengthCountsPartialByte();
    void rawMemStartsAtByteBoundary();
    void frameEndPaddingIsQuiet();
    void truncatedReadsFail_data();
    void truncatedReadsFail();
    void failureIsSticky();
    void growsPastInitialCapacity();
    void outputAppendMovesTrackedPointer();
    void outputAppendClearsReusedBytes();
    void inputReserveCompactsBeforeGrowing();
    void inputReserveGrowsKeepingWaitingBytes();
};

void TestBitCoder::rangeCoderRoundTrip_data()
{
    QTest::addColumn<double>("ones"); // share of 1 decisions
    QTest::addColumn<int>("count");
    QTest::newRow("even") << 0.5 << 5000;
    QTest::newRow("mostly zeros") << 0.001 << 20000;
    QTest::newRow("mostly ones") << 0.999 << 20000;
    QTest::newRow("one decision") << 0.5 << 1;
}

// Whatever the decisions, the decoder takes them back from the trimmed output, and a
// predictable run costs far less than a bit a decision.
void TestBitCoder::rangeCoderRoundTrip()
{
    QFETCH(double, ones);
    QFETCH(int, count);
    std::mt19937 random(7);
    std::bernoulli_distribution coin(ones);
    std::vector<unsigned> bits(count);
    for (unsigned &bit : bits)
        bit = coin(random);
    std::vector<uint8_t> out;
    RangeEncoder encoder;
    encoder.start(&out);
    BitModel models[3];
    for (int i = 0; i < count; ++i)
        encoder.encode(bits[i], models[i % 3]);
    encoder.finish();
    if (ones != 0.5)
        QVERIFY2(out.size() * 8 < size_t(count) / 8, QByteArray::number(qulonglong(out.size())));
    RangeDecoder decoder;
    decoder.start(out.data(), uint32_t(out.size()));
    BitModel again[3];
    for (int i = 0; i < count; ++i)
        QCOMPARE(decoder.decode(again[i % 3]), bits[i]);
    QVERIFY(!decoder.overrun());
}

void TestBitCoder::rangeDecoderNoticesOverrun()
{
    RangeDecoder decoder;
    const uint8_t one = 0x5a;
    decoder.start(&one, 1);
    BitModel model;
    for (int i = 0; i < 200 && !decoder.overrun(); ++i)
        (void)decoder.decode(model);
    QVERIFY(decoder.overrun());
}

void TestBitCoder::rangeTreeRoundTrip_data()
{
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("values"); // drawn from the first this many
    QTest::newRow("2-bit tree, all values") << 2 << 4;
    QTest::newRow("4-bit tree, mostly the first few") << 4 << 3;
    QTest::newRow("6-bit tree, all values") << 6 << 64;
}

// A tree decoded at once takes back the values coded decision by decision, amid single
// decisions, and leaves every model as the encoder's.
void TestBitCoder::rangeTreeRoundTrip()
{
    QFETCH(int, bits);
    QFETCH(int, values);
    std::mt19937 random(11);
    std::uniform_int_distribution<uint32_t> draw(0, uint32_t(values - 1));
    std::bernoulli_distribution coin(0.3);
    constexpr int kCount = 3000;
    std::vector<uint32_t> sent(kCount);
    std::vector<unsigned> flags(kCount);
    std::vector<uint8_t> out;
    RangeEncoder encoder;
    encoder.start(&out);
    std::array<BitModel, 64> tree {};
    BitModel flag;
    for (int i = 0; i < kCount; ++i) {
        sent[i] = draw(random);
        flags[i] = coin(random);
        uint32_t node = 1;
        for (int b = bits; b-- > 0;) {
            const unsigned bit = sent[i] >> b & 1;
            encoder.encode(bit, tree[node & 63]);
            node = node << 1 | bit;
        }
        encoder.encode(flags[i], flag);
    }
    encoder.finish();
    RangeDecoder decoder;
    decoder.start(out.data(), uint32_t(out.size()));
    std::array<BitModel, 64> again {};
    BitModel flagAgain;
    for (int i = 0; i < kCount; ++i) {
        QCOMPARE(decoder.decodeTree(again.data(), 63, unsigned(bits)) - (1u << bits), sent[i]);
        QCOMPARE(decoder.decode(flagAgain), flags[i]);
    }
    QVERIFY(!decoder.overrun());
    for (size_t m = 0; m < tree.size(); ++m) {
        QCOMPARE(again[m].fast, tree[m].fast);
        QCOMPARE(again[m].slow, tree[m].slow);
    }
}

void TestBitCoder::modelStaysWithinBounds_data()
{
    QTest::addColumn<int>("run"); // decisions alike before the other kind, 0: never
    QTest::addColumn<unsigned>("first");
    QTest::newRow("zeros only") << 0 << 0u;
    QTest::newRow("ones only") << 0 << 1u;
    QTest::newRow("long runs of each") << 3000 << 0u;
    QTest::newRow("alternating") << 1 << 1u;
}

// However long a model sees one kind of decision, its probability stays within the bounds the
// coders rely on (no clamp), and a long enough run reaches them.
void TestBitCoder::modelStaysWithinBounds()
{
    QFETCH(int, run);
    QFETCH(unsigned, first);
    BitModel model;
    uint32_t least = model.probability();
    uint32_t most = least;
    unsigned bit = first;
    for (int i = 0; i < 12000; ++i) {
        if (run && i % run == 0 && i)
            bit ^= 1;
        model.update(bit);
        least = std::min(least, model.probability());
        most = std::max(most, model.probability());
    }
    QVERIFY2(least >= BitModel::kLeast, QByteArray::number(least));
    QVERIFY2(most <= BitModel::kMost, QByteArray::number(most));
    if (run != 1) {
        // a run of zeros (ones) drives the chance of a zero to its top (bottom)
        if (run || first == 1)
            QCOMPARE(least, BitModel::kLeast);
        if (run || first == 0)
            QCOMPARE(most, BitModel::kMost);
    }
}

namespace
{
// The frame an encoding model has coded since startFrame().
std::vector<uint8_t> finished(LinkModel &model)
{
    std::vector<uint8_t> frame;
    std::string error;
    if (!model.finishFrame(frame, error))
        qWarning("%s", error.c_str());
    return frame;
}

// One frame of the values through a model: encoding, the frame; decoding, reads them back.
std::vector<uint8_t> codeFrame(LinkModel &model, const std::vector<uint32_t> &values)
{
    model.startFrame();
    model.setKind(1);
    for (uint32_t v : values)
        (void)model.number(v, 16);
    return finished(model);
}
} // namespace

// A link started from the contexts another one learned codes what that one saw in fewer
// bytes, its peer started alike reads it back, and a reset returns to that start.
void TestBitCoder::linkModelStartsFromPreparedContexts()
{
    const CacheKeys keys;
    const std::vector<uint32_t> values { 700, 12, 700, 3, 700, 12, 700, 3, 700, 12 };
    LinkModel trained(LinkModel::Role::Encode, keys, 1 << 16);
    // moved by one place each time, so that no value is the one its place took last time and
    // the trained contexts are those of the values themselves
    std::vector<uint32_t> moved = values;
    for (int i = 0; i < 200; ++i) {
        std::rotate(moved.begin(), moved.begin() + 1, moved.end());
        (void)codeFrame(trained, moved);
    }
    const LinkStart start = trained.learnt();
    QVERIFY(!start.models.empty());

    LinkModel even(LinkModel::Role::Encode, keys, 1 << 16);
    LinkModel primed(LinkModel::Role::Encode, keys, 1 << 16, &start);
    const std::vector<uint8_t> evenFrame = codeFrame(even, values);
    const std::vector<uint8_t> frame = codeFrame(primed, values);
    QVERIFY2(frame.size() * 2 < evenFrame.size(),
        QByteArray::number(qulonglong(frame.size())) + " against "
            + QByteArray::number(qulonglong(evenFrame.size())));

    LinkModel reader(LinkModel::Role::Decode, keys, 1 << 16, &start);
    QVERIFY(reader.startDecoding(frame.data(), uint32_t(frame.size())));
    reader.setKind(1);
    for (uint32_t expected : values) {
        uint32_t v = 0;
        QVERIFY(reader.number(v, 16));
        QCOMPARE(v, expected);
    }
    QVERIFY(reader.finishDecoding());

    (void)codeFrame(primed, { 1, 2, 3 });
    primed.reset();
    QCOMPARE(codeFrame(primed, values), frame);
}

namespace
{
// Bytes that do not compress, the same for the same seed.
std::vector<uint8_t> noise(size_t length, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(length);
    for (uint8_t &byte : bytes)
        byte = uint8_t(random());
    return bytes;
}

// One frame carrying bytes in the side stream.
std::vector<uint8_t> sideFrame(LinkModel &model, const std::vector<uint8_t> &bytes)
{
    model.startFrame();
    model.putBytes(bytes.data(), uint32_t(bytes.size()));
    return finished(model);
}
} // namespace

void TestBitCoder::sideStreamAcrossFrames_data()
{
    // frames of side bytes, each a copy of an earlier one (its index) or new noise (-1) of a
    // length; the largest a repeat's frame may be
    QTest::addColumn<QList<int>>("repeats");
    QTest::addColumn<QList<int>>("lengths");
    QTest::addColumn<int>("repeatBytes");
    QList<int> repeats, lengths;
    for (int i = 0; i < 400; ++i) {
        repeats << (i >= 2 && i % 3 == 0 ? i - 2 : -1);
        lengths << 64 + i * 37 % 300;
    }
    QTest::newRow("many small frames, repeats of the one before last") << repeats << lengths << 24;
    // a length of 0: the source's last 40000 bytes
    QTest::newRow("one frame longer than the window, then a repeat of its end")
        << QList<int> { -1, 0 } << QList<int> { 3 << 20, 0 } << 64;
}

// Each frame's side bytes come back exactly, and a repeat within the window costs a few bytes
// however many frames lie between: the side stream keeps its history across frames.
void TestBitCoder::sideStreamAcrossFrames()
{
    QFETCH(QList<int>, repeats);
    QFETCH(QList<int>, lengths);
    QFETCH(int, repeatBytes);
    const CacheKeys keys;
    LinkModel writer(LinkModel::Role::Encode, keys, 4 << 20);
    LinkModel reader(LinkModel::Role::Decode, keys, 4 << 20);
    // a link's few short runs go through the range coder until a long one starts the stream
    const std::vector<uint8_t> first = noise(4096, 12345);
    const std::vector<uint8_t> started = sideFrame(writer, first);
    QVERIFY(reader.startDecoding(started.data(), uint32_t(started.size())));
    QCOMPARE(reader.sideRemaining(), uint64_t(first.size()));
    QVERIFY(reader.takeBytes(uint32_t(first.size())) && reader.finishDecoding());
    std::vector<std::vector<uint8_t>> sent;
    for (int i = 0; i < repeats.size(); ++i) {
        const bool repeat = repeats[i] >= 0;
        std::vector<uint8_t> bytes
            = repeat ? sent[size_t(repeats[i])] : noise(size_t(lengths[i]), uint32_t(i));
        if (repeat && lengths[i] == 0)
            bytes.erase(bytes.begin(), bytes.end() - 40000);
        sent.push_back(bytes);
        const std::vector<uint8_t> frame = sideFrame(writer, bytes);
        QVERIFY2(!frame.empty(), qPrintable(QString::number(i)));
        if (repeat)
            QVERIFY2(frame.size() <= size_t(repeatBytes),
                qPrintable(QStringLiteral("frame %1: %2 bytes for a repeat of %3")
                               .arg(i)
                               .arg(frame.size())
                               .arg(bytes.size())));
        QVERIFY2(
            reader.startDecoding(frame.data(), uint32_t(frame.size())), reader.errorText().c_str());
        QCOMPARE(reader.sideRemaining(), uint64_t(bytes.size()));
        const uint8_t *got = reader.takeBytes(uint32_t(bytes.size()));
        QVERIFY(got);
        QVERIFY2(std::equal(bytes.begin(), bytes.end(), got), qPrintable(QString::number(i)));
        QVERIFY(reader.finishDecoding());
    }
}

void TestBitCoder::sideStreamWindow_data()
{
    // a frame of the side stream as a peer might send it: the range-coded part one byte with
    // the side bit set, the zstd frame's header (no size: a window descriptor instead) and one
    // raw block of "abc", then the range-coded part's length
    QTest::addColumn<QByteArray>("zstd");
    QTest::addColumn<bool>("valid");
    const QByteArray magic = QByteArray::fromHex("28b52ffd00");
    const QByteArray block = QByteArray::fromHex("180000") + "abc";
    // window descriptor: exponent above 10 in the top five bits
    QTest::newRow("1 MiB window") << magic + char(10 << 3) + block << true;
    QTest::newRow("64 KiB window") << magic + char(6 << 3) + block << true;
    QTest::newRow("2 MiB window") << magic + char(11 << 3) + block << false;
    QTest::newRow("8 MiB window") << magic + char(13 << 3) + block << false;
    QTest::newRow("block cut short") << magic + char(10 << 3) + block.left(5) << false;
    QTest::newRow("reserved block type")
        << magic + char(10 << 3) + QByteArray::fromHex("1e0000") + "abc" << false;
}

// The decoder keeps no more than the encoder's window: a peer's frame that asks for more (or
// is damaged) is refused with a reason, not decoded into memory it chose.
void TestBitCoder::sideStreamWindow()
{
    QFETCH(QByteArray, zstd);
    QFETCH(bool, valid);
    const QByteArray frame = char(0x80) + zstd + char(1);
    const CacheKeys keys;
    LinkModel reader(LinkModel::Role::Decode, keys, 1 << 16);
    const bool started = reader.startDecoding(
        reinterpret_cast<const uint8_t *>(frame.constData()), uint32_t(frame.size()));
    const uint8_t *bytes = started ? reader.takeBytes(3) : nullptr;
    const bool read = bytes && std::equal(bytes, bytes + 3, "abc") && reader.finishDecoding();
    QCOMPARE(read, valid);
    if (!valid)
        QVERIFY(!reader.errorText().empty());
}

namespace
{
// The fields of one message of a kind, each through another of the link's field primitives.
struct Fields {
    uint32_t cached;
    uint32_t wide; // direct, 16 bits
    uint32_t narrow; // direct, 2 bits: never predicted
    uint32_t number;
    uint8_t byte;
};

// Codes the messages (encoding) or reads them back into messages (decoding), one frame; the
// decisions each message took.
std::vector<uint64_t> codeFields(LinkModel &model, std::vector<Fields> &messages)
{
    ValueCache values;
    ByteCache bytes;
    std::vector<uint64_t> decisions;
    for (Fields &m : messages) {
        const uint64_t before = model.decisions();
        model.setKind(62);
        if (!model.cachedValue(m.cached, 29, values) || !model.direct(m.wide, 16)
            || !model.direct(m.narrow, 2) || !model.number(m.number, 16)
            || !model.cachedByte(m.byte, bytes))
            return {};
        decisions.push_back(model.decisions() - before);
    }
    return decisions;
}
} // namespace

// A field that takes the value it took at its place in the last message of its kind costs one
// decision; one that does not is still coded through its cache, and both ends agree.
void TestBitCoder::fieldsAsPredicted_data()
{
    QTest::addColumn<std::vector<Fields>>("messages");
    QTest::addColumn<std::vector<uint64_t>>("expected"); // decisions per message, 0: any
    const Fields a { 0x400005, 0x1234, 1, 100, 7 };
    Fields b = a;
    b.cached = 0x400009;
    Fields c = a;
    c.wide = 0x1235;
    c.number = 101;
    c.byte = 9;
    // after the first: four predicted fields, two decisions for the 2-bit one
    QTest::newRow("same again") << std::vector<Fields> { a, a, a }
                                << std::vector<uint64_t> { 0, 6, 6 };
    QTest::newRow("one field differs")
        << std::vector<Fields> { a, b, a, b } << std::vector<uint64_t> { 0, 0, 0, 0 };
    QTest::newRow("three fields differ")
        << std::vector<Fields> { a, c, c, a } << std::vector<uint64_t> { 0, 0, 6, 0 };
}

void TestBitCoder::fieldsAsPredicted()
{
    QFETCH(std::vector<Fields>, messages);
    QFETCH(std::vector<uint64_t>, expected);
    const CacheKeys keys;
    LinkModel writer(LinkModel::Role::Encode, keys, 1 << 16);
    writer.startFrame();
    std::vector<Fields> sent = messages;
    const std::vector<uint64_t> decisions = codeFields(writer, sent);
    QCOMPARE(decisions.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        if (expected[i])
            QCOMPARE(decisions[i], expected[i]);
    std::vector<uint8_t> frame;
    std::string error;
    QVERIFY2(writer.finishFrame(frame, error), error.c_str());

    LinkModel reader(LinkModel::Role::Decode, keys, 1 << 16);
    QVERIFY(reader.startDecoding(frame.data(), uint32_t(frame.size())));
    std::vector<Fields> rebuilt(messages.size(), Fields {});
    QCOMPARE(codeFields(reader, rebuilt), decisions);
    QVERIFY(reader.finishDecoding());
    for (size_t i = 0; i < messages.size(); ++i) {
        QCOMPARE(rebuilt[i].cached, messages[i].cached);
        QCOMPARE(rebuilt[i].wide, messages[i].wide);
        QCOMPARE(rebuilt[i].narrow, messages[i].narrow);
        QCOMPARE(rebuilt[i].number, messages[i].number);
        QCOMPARE(rebuilt[i].byte, messages[i].byte);
    }
}

// A reply's bytes whose last words are zeros: the zeros cost their number, not 8 decisions a
// byte, and come back as zeros whatever the bytes before them.
void TestBitCoder::shortWords_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qulonglong>("mostDecisions"); // the second time the same bytes go
    const QByteArray version = QByteArray::fromHex("0000000a00000002") + QByteArray(16, 0);
    // one decision for the count, 8 a byte before the zeros
    QTest::newRow("none") << QByteArray() << qulonglong(1);
    QTest::newRow("one word of zeros") << QByteArray(4, 0) << qulonglong(1);
    QTest::newRow("a version, then zeros") << version << qulonglong(1 + 8 * 8);
    QTest::newRow("all zeros, longest") << QByteArray(32, 0) << qulonglong(1);
    QTest::newRow("zeros, then one byte")
        << (QByteArray(23, 0) + char(1)) << qulonglong(1 + 8 * 24);
    QTest::newRow("a zero word between others")
        << QByteArray::fromHex("01020304000000000506070800000000") << qulonglong(1 + 8 * 12);
    QTest::newRow("nothing zero, longest") << QByteArray(32, char(0xa5)) << qulonglong(1 + 8 * 32);
    QTest::newRow("zeros but for the last word's first byte")
        << (QByteArray(28, 0) + QByteArray::fromHex("ff000000")) << qulonglong(1 + 8 * 32);
}

void TestBitCoder::shortWords()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qulonglong, mostDecisions);
    const uint32_t count = uint32_t(bytes.size());
    const CacheKeys keys;
    auto code = [&](LinkModel &model, std::vector<QByteArray> &runs) {
        std::vector<uint64_t> decisions;
        for (QByteArray &run : runs) {
            const uint64_t before = model.decisions();
            model.setKind(0x180);
            if (!model.shortWords(reinterpret_cast<uint8_t *>(run.data()), 8, count))
                return std::vector<uint64_t> {};
            decisions.push_back(model.decisions() - before);
        }
        return decisions;
    };
    // before and after: another run of the same length that differs in every byte
    std::vector<QByteArray> runs { QByteArray(int(count), char(0x3c)), bytes, bytes,
        QByteArray(int(count), char(0x3c)) };
    LinkModel writer(LinkModel::Role::Encode, keys, 1 << 16);
    writer.startFrame();
    std::vector<QByteArray> sent = runs;
    const std::vector<uint64_t> decisions = code(writer, sent);
    QCOMPARE(decisions.size(), runs.size());
    QVERIFY2(decisions[2] <= mostDecisions, QByteArray::number(qulonglong(decisions[2])));
    std::vector<uint8_t> frame;
    std::string error;
    QVERIFY2(writer.finishFrame(frame, error), error.c_str());

    LinkModel reader(LinkModel::Role::Decode, keys, 1 << 16);
    QVERIFY(reader.startDecoding(frame.data(), uint32_t(frame.size())));
    // what the reader's buffers held before counts for nothing
    std::vector<QByteArray> rebuilt(runs.size(), QByteArray(int(count), char(0x77)));
    QCOMPARE(code(reader, rebuilt), decisions);
    QVERIFY(reader.finishDecoding());
    for (size_t i = 0; i < runs.size(); ++i)
        QCOMPARE(rebuilt[i].toHex(), runs[i].toHex());
}

void TestBitCoder::directSplitsLowPartFirst()
{
    EncodeBuffer buffer;
    buffer.encodeDirect(0b101, 3);
    buffer.encodeDirect(0x1A5, 9);
    QCOMPARE(bytesOf(buffer), QByteArray::fromHex("A5D0"));

    DecodeBuffer decoder(buffer.getData(), buffer.getLength());
    uint32_t a = 0, b = 0;
    QVERIFY(decoder.decodeDirect(a, 3));
    QVERIFY(decoder.decodeDirect(b, 9));
    QCOMPARE(a, 5u);
    QCOMPARE(b, 0x1A5u);
}

void TestBitCoder::blockLayout_data()
{
    QTest::addColumn<uint>("value");
    QTest::addColumn<int>("numBits");
    QTest::addColumn<int>("blockSize");
    QTest::addColumn<QString>("bits");

    QTest::newRow("all ones is one block and a stop flag") << 0xFFFFFFFFu << 32 << 8 << "111111110";
    QTest::newRow("small value is one block and a stop flag") << 5u << 32 << 8
                                                              << "00000101"
                                                                 "0";
    // 0x00, flag 1, block 0001 (written low bit last as direct bits), flag 0
    QTest::newRow("second block of four bits") << 0x100u << 32 << 8
                                               << "00000000"
                                                  "1"
                                                  "0001"
                                                  "0";
    // blocks 6, 3, 1, 1 then the remaining 5 bits (10000), four flags; the last block
    // crosses a byte, so its low bit closes the first byte and 1000 opens the next
    QTest::newRow("block sizes halve then take the rest") << 0x8000u << 16 << 6
                                                          << "000000"
                                                             "1"
                                                             "000"
                                                             "1"
                                                             "0"
                                                             "1"
                                                             "0"
                                                             "1"
                                                             "0"
                                                             "1000";
    QTest::newRow("two bits are always direct") << 2u << 2 << 1 << "10";
    QTest::newRow("block as wide as the field is direct") << 0x5u << 8 << 8 << "00000101";
    QTest::newRow("block size zero is direct") << 0x5u << 4 << 0 << "0101";
    QTest::newRow("block wider than the field is direct") << 0x5u << 4 << 9 << "0101";
}

void TestBitCoder::blockLayout()
{
    QFETCH(uint, value);
    QFETCH(int, numBits);
    QFETCH(int, blockSize);
    QFETCH(QString, bits);

    EncodeBuffer buffer;
    buffer.encodeValue(value, unsigned(numBits), unsigned(blockSize));
    QCOMPARE(bitsOf(buffer, int(bits.size())), bits);
    QCOMPARE(buffer.getLength(), uint32_t((bits.size() + 7) / 8));

    DecodeBuffer decoder(buffer.getData(), buffer.getLength());
    uint32_t decoded = 0;
    QVERIFY(decoder.decodeValue(decoded, unsigned(numBits), unsigned(blockSize)));
    QCOMPARE(decoded, value & (numBits == 32 ? 0xFFFFFFFFu : (1u << numBits) - 1));
}

void TestBitCoder::valueRoundTrip_data()
{
    QTest::addColumn<int>("numBits");
    QTest::addColumn<int>("blockSize");
    for (int numBits : { 1, 2, 3, 8, 16, 29, 32 }) {
        for (int blockSize : { 0, 1, 2, 3, 5, 8, 11, 16, 32 }) {
            if (blockSize > numBits)
                continue;
            QTest::addRow("%d bits, blocks of %d", numBits, blockSize) << numBits << blockSize;
        }
    }
}

void TestBitCoder::valueRoundTrip()
{
    QFETCH(int, numBits);
    QFETCH(int, blockSize);
    const uint32_t mask = numBits == 32 ? 0xFFFFFFFFu : (1u << numBits) - 1;

    std::mt19937 random(uint32_t(numBits * 100 + blockSize));
    std::vector<uint32_t> values { 0, 1, mask, mask - 1, 0x80000000u & mask, 0x7FFFFFFFu & mask };
    for (int i = 0; i < 500; ++i)
        values.push_back(random() >> (random() % 32));

    EncodeBuffer buffer;
    for (uint32_t v : values) {
        buffer.encodeValue(v, unsigned(numBits), unsigned(blockSize));
        buffer.encodeDirect(v, unsigned(numBits));
    }
    DecodeBuffer decoder(buffer.getData(), buffer.getLength());
    for (uint32_t v : values) {
        uint32_t blocked = 0, direct = 0;
        QVERIFY(decoder.decodeValue(blocked, unsigned(numBits), unsigned(blockSize)));
        QVERIFY(decoder.decodeDirect(direct, unsigned(numBits)));
        QCOMPARE(blocked, v & mask);
        QCOMPARE(direct, v & mask);
    }
    uint32_t zeros = 0;
    QVERIFY(!decoder.countLeadingZeros(zeros, true));
    QVERIFY(decoder.ok());
}

void TestBitCoder::indexLayout_data()
{
    QTest::addColumn<uint>("index");
    QTest::addColumn<bool>("escape");
    QTest::addColumn<QString>("bits");
    QTest::addColumn<uint>("count");

    QTest::newRow("index 0") << 0u << false << "1" << 0u;
    QTest::newRow("index 1") << 1u << false << "01" << 1u;
    QTest::newRow("escape") << 2u << true << "001" << 2u;
    QTest::newRow("index 2 skips the escape") << 2u << false << "0001" << 3u;
    QTest::newRow("index 12 crosses a byte") << 12u << false << "00000000000001" << 13u;
}

void TestBitCoder::indexLayout()
{
    QFETCH(uint, index);
    QFETCH(bool, escape);
    QFETCH(QString, bits);
    QFETCH(uint, count);

    for (int before : { 0, 5 }) {
        EncodeBuffer buffer;
        if (before)
            buffer.encodeDirect(0x1F, unsigned(before));
        buffer.encodeIndex(index, escape);
        QCOMPARE(bitsOf(buffer, before + int(bits.size())).mid(before), bits);

        DecodeBuffer decoder(buffer.getData(), buffer.getLength());
        uint32_t skipped = 0, zeros = 0;
        if (before)
            QVERIFY(decoder.decodeDirect(skipped, unsigned(before)));
        QVERIFY(decoder.countLeadingZeros(zeros));
        QCOMPARE(zeros, count);
    }
}

void TestBitCoder::lengthCountsPartialByte()
{
    EncodeBuffer buffer;
    QCOMPARE(buffer.getLength(), 0u);
    buffer.encodeDirect(1, 1);
    QCOMPARE(buffer.getLength(), 1u);
    buffer.encodeDirect(0, 7);
    QCOMPARE(buffer.getLength(), 1u);
    buffer.encodeDirect(0, 1);
    QCOMPARE(buffer.getLength(), 2u);
    buffer.reset();
    QCOMPARE(buffer.getLength(), 0u);
    buffer.encodeIndex(0);
    QCOMPARE(bytesOf(buffer), QByteArray::fromHex("80"));
}

void TestBitCoder::rawMemStartsAtByteBoundary()
{
    EncodeBuffer buffer;
    buffer.encodeDirect(0b111, 3);
    const uint8_t raw[] = { 0xDE, 0xAD };
    buffer.encodeRawMem(raw, 2);
    buffer.encodeDirect(1, 1);
    QCOMPARE(bytesOf(buffer), QByteArray::fromHex("E0DEAD80"));

    DecodeBuffer decoder(buffer.getData(), buffer.getLength());
    uint32_t head = 0, tail = 0;
    QVERIFY(decoder.decodeDirect(head, 3));
    const uint8_t *bytes = decoder.decodeRawMem(2);
    QVERIFY(bytes);
    QCOMPARE(bytes[0], uint8_t(0xDE));
    QCOMPARE(bytes[1], uint8_t(0xAD));
    QVERIFY(decoder.decodeDirect(tail, 1));
    QCOMPARE(tail, 1u);
}

void TestBitCoder::frameEndPaddingIsQuiet()
{
    EncodeBuffer buffer;
    buffer.encodeIndex(1);
    DecodeBuffer decoder(buffer.getData(), buffer.getLength());
    uint32_t zeros = 0;
    QVERIFY(decoder.countLeadingZeros(zeros, true));
    QCOMPARE(zeros, 1u);
    QVERIFY(!decoder.countLeadingZeros(zeros, true));
    QVERIFY(decoder.ok());
}

void TestBitCoder::truncatedReadsFail_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("direct") << 0;
    QTest::newRow("block value") << 1;
    QTest::newRow("index") << 2;
    QTest::newRow("raw bytes") << 3;
}

void TestBitCoder::truncatedReadsFail()
{
    QFETCH(int, kind);
    // all ones: every block asks for one more
    const uint8_t frame[] = { 0xFF, 0xFF };
    DecodeBuffer decoder(frame, sizeof frame);
    uint32_t value = 0;
    switch (kind) {
    case 0:
        QVERIFY(decoder.decodeDirect(value, 12));
        QVERIFY(!decoder.decodeDirect(value, 5));
        break;
    case 1:
        QVERIFY(!decoder.decodeValue(value, 32, 8));
        break;
    case 2:
        QVERIFY(decoder.decodeDirect(value, 16));
        QVERIFY(!decoder.countLeadingZeros(value));
        break;
    case 3:
        QVERIFY(decoder.decodeDirect(value, 1));
        QVERIFY(!decoder.decodeRawMem(2));
        break;
    }
    QCOMPARE(decoder.status(), DecodeStatus::PastEnd);
    QVERIFY(!decoder.errorText().empty());
}

void TestBitCoder::failureIsSticky()
{
    const uint8_t frame[] = { 0xFF, 0xFF };
    DecodeBuffer decoder(frame, sizeof frame);
    decoder.fail(DecodeStatus::BadLength, "length beyond limit");
    uint32_t value = 0;
    QVERIFY(!decoder.decodeDirect(value, 1));
    QVERIFY(!decoder.countLeadingZeros(value, true));
    QVERIFY(!decoder.decodeRawMem(0));
    QCOMPARE(decoder.status(), DecodeStatus::BadLength);
    QCOMPARE(decoder.errorText(), std::string("length beyond limit"));
}

void TestBitCoder::growsPastInitialCapacity()
{
    EncodeBuffer buffer;
    std::vector<uint8_t> raw(1000, 0x5A);
    for (uint32_t i = 0; i < 3000; ++i)
        buffer.encodeValue(i * 2654435761u, 32, 8);
    buffer.encodeRawMem(raw.data(), uint32_t(raw.size()));
    for (uint32_t i = 0; i < 100; ++i)
        buffer.encodeIndex(i % 40);

    DecodeBuffer decoder(buffer.getData(), buffer.getLength());
    for (uint32_t i = 0; i < 3000; ++i) {
        uint32_t value = 0;
        QVERIFY(decoder.decodeValue(value, 32, 8));
        QCOMPARE(value, i * 2654435761u);
    }
    const uint8_t *bytes = decoder.decodeRawMem(uint32_t(raw.size()));
    QVERIFY(bytes);
    QVERIFY(std::equal(raw.begin(), raw.end(), bytes));
    for (uint32_t i = 0; i < 100; ++i) {
        uint32_t zeros = 0;
        QVERIFY(decoder.countLeadingZeros(zeros));
        const uint32_t index = i % 40;
        QCOMPARE(zeros, index < 2 ? index : index + 1);
    }
}

void TestBitCoder::outputAppendMovesTrackedPointer()
{
    OutputBuffer output(16);
    uint8_t *first = output.append(8);
    first[3] = 0x42;
    uint8_t *tracked = first + 3;
    output.trackPointer(&tracked);
    output.append(100);
    QCOMPARE(output.length(), 108u);
    QCOMPARE(tracked, output.data() + 3);
    QCOMPARE(*tracked, uint8_t(0x42));
}

void TestBitCoder::outputAppendClearsReusedBytes()
{
    OutputBuffer output(16);
    std::fill_n(output.append(16), 16, uint8_t(0xEE));
    output.setLength(0);
    const uint8_t *again = output.append(16);
    QVERIFY(std::all_of(again, again + 16, [](uint8_t b) { return b == 0; }));
}

void TestBitCoder::inputReserveCompactsBeforeGrowing()
{
    InputBuffer input;
    const uint32_t capacity = input.capacity();
    std::fill_n(input.reserve(capacity - 10), capacity - 10, uint8_t(1));
    input.consume(capacity - 20);
    uint8_t *room = input.reserve(100);
    QCOMPARE(input.capacity(), capacity);
    QCOMPARE(input.size(), 110u);
    QCOMPARE(input.readPosition()[0], uint8_t(1));
    QCOMPARE(room, input.readPosition() + 10);
}

void TestBitCoder::inputReserveGrowsKeepingWaitingBytes()
{
    InputBuffer input;
    const uint32_t capacity = input.capacity();
    uint8_t *first = input.reserve(4);
    std::copy_n("abcd", 4, first);
    input.consume(1);
    input.reserve(capacity + 5);
    QVERIFY(input.capacity() >= capacity + 8);
    QCOMPARE(input.size(), capacity + 8);
    QCOMPARE(
        QByteArray(reinterpret_cast<const char *>(input.readPosition()), 3), QByteArray("bcd"));
    input.unreserve(capacity + 5);
    QCOMPARE(input.size(), 3u);
}

QTEST_GUILESS_MAIN(TestBitCoder)
#include "tst_bitcoder.moc"
