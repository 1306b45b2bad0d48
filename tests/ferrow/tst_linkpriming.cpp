/*
 * Tests the priming that lets both ends of a link start from learnt contexts instead of even ones.
 * Records builds the byte form that LinkPriming::learn reads, and sessions() fills it with
 * generated connection starts, so most tests begin from the same repeatable input. From there one
 * group takes a priming, or the ChangeList and ByteRuns forms, out to bytes and back, and another
 * damages those bytes and expects a refusal. The last tests hand a priming to a LinkModel, to a
 * pair of channel states and to whole channels, where the setup request has to go through before
 * the requests that follow it.
 */
#include "channel.h"
#include "channelstate_p.h"
#include "clientchannel.h"
#include "encodebuffer.h"
#include "inputbuffer.h"
#include "linkpriming.h"
#include "outputbuffer.h"
#include "serverchannel.h"
#include "xtraffic.h"

#include <QtTest>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using Bytes = XTraffic::Bytes;

namespace
{

// Records in the priming form: {direction, u32 length little-endian, bytes}.
class Records
{
public:
    Records &session() { return add(2, {}); }
    Records &up(const Bytes &bytes) { return add(0, bytes); }
    Records &down(const Bytes &bytes) { return add(1, bytes); }
    // The length goes out low byte first, so 300 bytes give 44, 1, 0, 0 after the direction. A
    // record without bytes, as session() adds, is its five header bytes alone.
    Records &add(uint8_t direction, const Bytes &bytes)
    {
        const uint32_t n = uint32_t(bytes.size());
        m_bytes.insert(m_bytes.end(),
            { direction, uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24) });
        m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
        return *this;
    }
    const Bytes &bytes() const { return m_bytes; }

private:
    Bytes m_bytes;
};

// The start every Xlib client makes, and the server's answers.
struct ClientStart {
    Bytes requests;
    Bytes replies;
};

// Requests are joined end to end into one block, as they would lie in a client's stream, and the
// replies into another in the same order.
ClientStart clientStart(XTraffic &traffic)
{
    ClientStart start;
    uint16_t sequence = 0;
    auto add = [&](const Bytes &request, bool replied) {
        start.requests.insert(start.requests.end(), request.begin(), request.end());
        // Counted before the reply is made: X numbers the first request after the setup 1, and a
        // reply carries the number of the request it answers.
        ++sequence;
        if (replied) {
            const Bytes reply = traffic.reply(request[0], sequence, request);
            start.replies.insert(start.replies.end(), reply.begin(), reply.end());
        }
    };
    add(traffic.queryExtension("BIG-REQUESTS"), true);
    add(traffic.queryExtension("XKEYBOARD"), true);
    // Request 16 is InternAtom. The 12 is the length of the name that starts at byte 8, so it has
    // to change along with the name.
    add(traffic.message(8).u8(0, 16).u16(4, 12).raw(8, std::string("WM_PROTOCOLS")).request(),
        true);
    return start;
}

// Each session has its own generator, seeded 11, 12 and so on, so the bytes of fewer sessions are
// the beginning of the bytes of more. learningRepeats cuts its records by that rule.
Records sessions(int count)
{
    Records records;
    for (int i = 0; i < count; ++i) {
        XTraffic traffic(false, 11 + uint32_t(i));
        records.session()
            .up(traffic.setupRequest())
            .down(traffic.setupReply(0, 0));
        const ClientStart start = clientStart(traffic);
        records.up(start.requests);
    }
    return records;
}

// An array of contexts of which count, from first on, are changed to one of values values,
// every step places apart or, with steps negative, a step of 1 to -steps places.
using Models = std::vector<BitModel>;
// 131072 places: room for more than 65536 different values, which is where the lists go over from
// 16-bit to 32-bit places.
constexpr size_t kModels = size_t(1) << 17;

Models changedModels(int values, int steps, int first, int count)
{
    Models models(kModels);
    uint32_t at = uint32_t(first);
    uint32_t seed = 7;
    // The walk also ends at the array's end, so fewer than count places may change: steps of 1 to
    // 600 average about 300 and run off the array long before 3000 changes.
    for (int i = 0; i < count && at < kModels; ++i) {
        // Past 65536 values fast repeats, and slow keeps the pairs apart: numbers 0 and 65536 both
        // give fast 1, but slow is 0x1234 for the first and 0x1334 for the second.
        models[at].fast = uint16_t(1 + i % values);
        models[at].slow = uint16_t(0x1234 + (i % values >> 8));
        // The seed starts from a constant, so a row gives the same steps in every run and a
        // failure can be repeated.
        seed = seed * 1103515245u + 12345u;
        at += steps > 0 ? uint32_t(steps) : 1 + (seed >> 16) % uint32_t(-steps);
    }
    return models;
}

Bytes changesOf(const Models &models)
{
    Bytes bytes;
    ChangeList<BitModel>::append(bytes, models.data(), models.size());
    return bytes;
}

// Compares what toBytes writes, so two primings count as equal when their layouts match byte for
// byte.
bool equal(const LinkPriming &a, const LinkPriming &b)
{
    return a.toBytes() == b.toBytes();
}

// Both ends of a level-4 link as channel states, started from the given priming.
struct StatePair {
    // Both ends get the same pointer, because the decoder can only follow the encoder from the
    // same start. Null leaves both without priming.
    explicit StatePair(const LinkPriming *priming)
        : client(true, true, 1 << 20, 5, Channel::kModelledLevel, priming)
        , server(false, true, 1 << 20, 5, Channel::kModelledLevel, priming)
    {
    }
    // The frame's bytes, and the rebuilt requests in rebuilt.
    uint32_t up(const Bytes &requests, Bytes &rebuilt)
    {
        std::memcpy(input.reserve(uint32_t(requests.size())), requests.data(), requests.size());
        std::string error;
        // A failure at either end gives 0 and leaves rebuilt as it was, so callers must check the
        // result before they trust rebuilt.
        if (!client.encode(client.requests, client.setupRequestPending, input, frame, error))
            return 0;
        if (!server.decode(server.requests, server.setupRequestPending, frame.getData(),
                frame.getLength(), output, error))
            return 0;
        rebuilt.assign(output.data(), output.data() + output.length());
        return frame.getLength();
    }
    ChannelState client;
    ChannelState server;
    InputBuffer input;
    EncodeBuffer frame;
    OutputBuffer output;
};

} // namespace

// Qt Test runs each private slot as a test, and calls the slot of the same name ending in _data
// first to fill its rows.
class TestLinkPriming : public QObject
{
    Q_OBJECT

private slots:
    void builtInIsLearnt();
    void learningRepeats();
    void cutRecordsEndLearning_data();
    void cutRecordsEndLearning();
    void bytesRoundTrip();
    void changesRoundTrip_data();
    void changesRoundTrip();
    void damagedChangesRefused_data();
    void damagedChangesRefused();
    void runsRoundTrip_data();
    void runsRoundTrip();
    void damagedRunsRefused_data();
    void damagedRunsRefused();
    void damagedBytesRefused_data();
    void damagedBytesRefused();
    void modelStartsAsItsStartSays_data();
    void modelStartsAsItsStartSays();
    void primedStartCostsLess();
    void primedChannelsRoundTrip();
};

void TestLinkPriming::builtInIsLearnt()
{
    const LinkPriming &builtIn = LinkPriming::builtIn();
    QVERIFY(builtIn.requests().models.size() > 1000);
    QVERIFY(builtIn.replies().models.size() > 1000);
    QVERIFY(builtIn.requests().knownNames().countOfLength(12) > 0); // BIG-REQUESTS, WM_PROTOCOLS
    // compiled in as the bytes of the layout, which read back as they are
    const Bytes bytes = builtIn.toBytes();
    LinkPriming read;
    QVERIFY(LinkPriming::fromBytes(bytes.data(), bytes.size(), read));
    QVERIFY(equal(read, builtIn));
    // The addresses are compared: forLevel has to hand out the built-in object itself, not an
    // equal copy, and null for a level that starts without priming.
    QCOMPARE(LinkPriming::forLevel(Channel::kModelledLevel), &builtIn);
    QCOMPARE(LinkPriming::forLevel(Channel::kExtendedLevel), nullptr);
}

// Both ends learn apart and must end alike.
void TestLinkPriming::learningRepeats()
{
    const Bytes records = sessions(3).bytes();
    const LinkPriming a = LinkPriming::learn(records.data(), records.size());
    const LinkPriming b = LinkPriming::learn(records.data(), records.size());
    QVERIFY(!a.requests().models.empty());
    QVERIFY(!a.replies().models.empty());
    QVERIFY(equal(a, b));
    // The first two of the three sessions, cut at a record's end. Without this check, learning
    // that ignored its input would pass as repeatable.
    const LinkPriming fewer = LinkPriming::learn(records.data(), sessions(2).bytes().size());
    QVERIFY(!equal(a, fewer));
}

void TestLinkPriming::cutRecordsEndLearning_data()
{
    QTest::addColumn<Bytes>("tail");
    QTest::newRow("cut header") << Bytes { 0, 4, 0 };
    QTest::newRow("cut bytes") << Bytes { 0, 40, 0, 0, 0, 98, 0 };
    // The length is the largest 32 bits hold. Added to a position in 32 bits it would wrap to a
    // small number, so this row catches a bounds check done that way.
    QTest::newRow("length beyond everything") << Bytes { 1, 0xff, 0xff, 0xff, 0xff, 1 };
    // This record is complete, one byte long with one byte there, so only its direction can end
    // the learning.
    QTest::newRow("unknown direction") << Bytes { 7, 1, 0, 0, 0, 0 };
}

// A bad record ends the learning but keeps what the records before it taught: the result must
// equal that of the same sessions without the tail.
void TestLinkPriming::cutRecordsEndLearning()
{
    QFETCH(Bytes, tail);
    const Bytes records = sessions(2).bytes();
    Bytes damaged = records;
    damaged.insert(damaged.end(), tail.begin(), tail.end());
    const LinkPriming whole = LinkPriming::learn(records.data(), records.size());
    const LinkPriming cut = LinkPriming::learn(damaged.data(), damaged.size());
    QVERIFY(equal(whole, cut));
}

void TestLinkPriming::bytesRoundTrip()
{
    const Bytes records = sessions(2).bytes();
    const LinkPriming learnt = LinkPriming::learn(records.data(), records.size());
    const Bytes bytes = learnt.toBytes();
    LinkPriming read;
    QVERIFY(LinkPriming::fromBytes(bytes.data(), bytes.size(), read));
    QVERIFY(equal(read, learnt));
    QCOMPARE(read.requests().models.size(), learnt.requests().models.size());
}

void TestLinkPriming::changesRoundTrip_data()
{
    QTest::addColumn<int>("values");
    QTest::addColumn<int>("steps");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("count");
    QTest::newRow("none") << 1 << 1 << 0 << 0;
    QTest::newRow("one at the first place") << 1 << 1 << 0 << 1;
    // The casts matter here and below: a row's values must have exactly the column's type, or Qt
    // Test stops the run.
    QTest::newRow("one at the last place") << 1 << 1 << int(kModels) - 1 << 1;
    QTest::newRow("one value, every place") << 1 << 1 << 0 << int(kModels);
    QTest::newRow("near") << 100 << 3 << 5 << 2000;
    // This row and the next stand either side of the longest step that one entry can hold.
    QTest::newRow("the farthest step") << 10 << int(ChangeList<BitModel>::kFarthest) << 0 << 500;
    QTest::newRow("a step further") << 10 << int(ChangeList<BitModel>::kFarthest) + 1 << 0 << 500;
    QTest::newRow("far and near") << 4096 << -600 << 11 << 3000;
    QTest::newRow("far apart") << 300 << 20000 << 1 << 7;
    QTest::newRow("places of 32 bits") << 70000 << 1 << 0 << 100000;
    // Steps of 1 or 2 average 1.5, so 70010 changes reach to about place 105000 of the 131072. The
    // last ten repeat the first ten values.
    QTest::newRow("places of 32 bits, apart") << 70000 << -2 << 3 << 70010;
}

// Whatever the values and the distances, the changes read back are the changes made.
void TestLinkPriming::changesRoundTrip()
{
    QFETCH(int, values);
    QFETCH(int, steps);
    QFETCH(int, first);
    QFETCH(int, count);
    const Models models = changedModels(values, steps, first, count);
    const Bytes bytes = changesOf(models);
    ChangeList<BitModel> list;
    const uint8_t *at = bytes.data();
    QVERIFY(ChangeList<BitModel>::view(at, bytes.data() + bytes.size(), kModels, true, list));
    // view moves the pointer past what it read, and it must end exactly at the end of the bytes.
    QCOMPARE(at, static_cast<const uint8_t *>(bytes.data() + bytes.size()));
    Models read(kModels);
    list.applyTo(read.data());
    // The whole array is compared, so a change written to a place that had none fails too.
    QVERIFY(std::memcmp(read.data(), models.data(), kModels * sizeof(BitModel)) == 0);
}

namespace
{
enum ChangesDamage { ValueBeyond, PastTheArray, PlacesCut, CountTooLarge, ValuesTooMany };
}

void TestLinkPriming::damagedChangesRefused_data()
{
    QTest::addColumn<int>("values");
    QTest::addColumn<int>("damage");
    // One count of values on each side of 65536, so that each kind of damage meets both widths of
    // places.
    for (const int values : { 50, 70000 }) {
        const char *places = values > 65536 ? "places of 32 bits" : "places of 16 bits";
        QTest::addRow("%s: a value beyond the list", places) << values << int(ValueBeyond);
        QTest::addRow("%s: a change past the array", places) << values << int(PastTheArray);
        QTest::addRow("%s: places cut", places) << values << int(PlacesCut);
        QTest::addRow("%s: a count too large", places) << values << int(CountTooLarge);
        QTest::addRow("%s: more values than bytes", places) << values << int(ValuesTooMany);
    }
}

// Bytes from outside are checked change by change: what is refused never writes beyond the
// array nor reads beyond the bytes.
void TestLinkPriming::damagedChangesRefused()
{
    QFETCH(int, values);
    QFETCH(int, damage);
    const int count = values + 10;
    // Sixty changes at most 300 places apart, or 70010 side by side, all fit in the array, so the
    // count holds for the checks below.
    Bytes bytes = changesOf(changedModels(values, values > 65536 ? 1 : -300, 0, count));
    auto field = [&](size_t i) {
        uint32_t value = 0;
        std::memcpy(&value, bytes.data() + 4 * i, 4);
        return value;
    };
    auto setField = [&](size_t i, uint32_t value) { std::memcpy(bytes.data() + 4 * i, &value, 4); };
    // with the unchanged value the far steps go through
    const bool far = values <= 65536;
    // The far steps need one value more, the unchanged one: 50 values make 51 in the list, while
    // the 70000 side by side stay 70000.
    QCOMPARE(field(2), uint32_t(values + far));
    // A step too far for one entry is made of several through the unchanged value, so there are
    // more entries than the 60 changes.
    QVERIFY(field(0) > uint32_t(count) || !far);
    // After the header come the values, then one byte for each entry, then the places, which
    // number the values.
    const size_t placesAt = ChangeList<BitModel>::kHeader + field(2) * sizeof(BitModel) + field(0);
    switch (damage) {
    case ValueBeyond: { // the first change names the value past the last
        // Values are numbered from 0, so the count itself is the first number out of range: with
        // 51 values, 51. Copying only two bytes of it takes the low half on a little-endian
        // machine.
        const uint32_t place = field(2);
        std::memcpy(bytes.data() + placesAt, &place, values > 65536 ? 4 : 2);
        break;
    }
    case PastTheArray:
        // With the start moved to 131071, the last place, even a step of 1 lands beyond the array.
        setField(1, uint32_t(kModels) - 1);
        break;
    case PlacesCut:
        bytes.pop_back();
        break;
    case CountTooLarge:
        // One entry more asks for another step and another place than the bytes hold.
        setField(0, field(0) + 1);
        break;
    case ValuesTooMany:
        // At four bytes each, this many values make 2^32 bytes, which is 0 in 32-bit arithmetic,
        // so a size worked out that way would seem to fit.
        setField(2, 0x40000000);
        break;
    }
    ChangeList<BitModel> list;
    const uint8_t *at = bytes.data();
    QVERIFY(!ChangeList<BitModel>::view(at, bytes.data() + bytes.size(), kModels, true, list));
    // A refusal leaves the pointer where it was.
    QCOMPARE(at, static_cast<const uint8_t *>(bytes.data()));
}

void TestLinkPriming::runsRoundTrip_data()
{
    QTest::addColumn<QList<int>>("changed");
    QTest::addColumn<int>("runs");
    const int join = int(ByteRuns::kJoin);
    QTest::newRow("none") << QList<int> {} << 0;
    QTest::newRow("the first byte") << QList<int> { 0 } << 1;
    QTest::newRow("the last byte") << QList<int> { 999 } << 1;
    // A run may carry unchanged bytes: changes up to kJoin apart share one, and one place further,
    // in the next row, starts a second.
    QTest::newRow("bytes joined") << QList<int> { 10, 11, 11 + join } << 1;
    QTest::newRow("bytes too far to join") << QList<int> { 10, 11, 12 + join } << 2;
    // The -1 asks for every byte to be changed, which must give a single run.
    QTest::newRow("every byte") << QList<int>() << -1;
}

// An object's bytes read back from its runs over a new one's, whichever bytes it changed.
void TestLinkPriming::runsRoundTrip()
{
    QFETCH(QList<int>, changed);
    QFETCH(int, runs);
    Bytes unchanged(1000);
    // Every third byte is 0xff, so the runs are taken against a start that is not all zeros.
    for (size_t i = 0; i < unchanged.size(); ++i)
        unchanged[i] = uint8_t(i % 3 ? 0 : 0xff);
    Bytes bytes = unchanged;
    if (runs < 0)
        for (uint8_t &byte : bytes)
            byte ^= 0x5a;
    // Inverting a byte always makes it differ from the start, as the exclusive or above does, so
    // the number of runs is known beforehand.
    for (const int i : changed)
        bytes[size_t(i)] = uint8_t(~bytes[size_t(i)]);
    Bytes layout;
    ByteRuns::append(layout, bytes.data(), unchanged.data(), bytes.size());
    uint32_t count = 0;
    std::memcpy(&count, layout.data(), sizeof count);
    QCOMPARE(int(count), runs < 0 ? 1 : runs);
    ByteRuns read;
    const uint8_t *at = layout.data();
    QVERIFY(ByteRuns::view(at, layout.data() + layout.size(), bytes.size(), true, read));
    QCOMPARE(at, static_cast<const uint8_t *>(layout.data() + layout.size()));
    Bytes applied = unchanged;
    // The runs hold only what changed, so they give the object back only over the same starting
    // bytes.
    read.applyTo(applied.data());
    QCOMPARE(applied, bytes);
}

void TestLinkPriming::damagedRunsRefused_data()
{
    QTest::addColumn<int>("field");
    QTest::addColumn<uint32_t>("value");
    // The limits of the bytes must hold even when this is false; the two rows about the object's
    // end ask for the check.
    QTest::addColumn<bool>("checked");
    // the layout: runs 2; offset 10, length 3, the bytes; offset 500, length 2, the bytes
    QTest::newRow("more runs than the bytes") << 0 << 3u << false;
    // Only 13 bytes follow this length: the run's own 3, then 8 and 2 of the second run.
    QTest::newRow("a run longer than the bytes") << 2 << 100u << false;
    QTest::newRow("a run starting past the object") << 1 << 1001u << true;
    // The run is 3 long, so from 998 it would end at 1001, one past the 1000 bytes.
    QTest::newRow("a run ending past the object") << 1 << 998u << true;
}

// Runs from outside never write beyond the object nor read beyond the bytes.
void TestLinkPriming::damagedRunsRefused()
{
    QFETCH(int, field);
    QFETCH(uint32_t, value);
    QFETCH(bool, checked);
    Bytes unchanged(1000), bytes(1000);
    bytes[10] = bytes[11] = bytes[12] = 1;
    bytes[500] = bytes[501] = 2;
    Bytes layout;
    ByteRuns::append(layout, bytes.data(), unchanged.data(), bytes.size());
    // 25 bytes show that the two runs were not joined, which the field numbers of the rows count
    // on.
    QCOMPARE(layout.size(), size_t(4 + 8 + 3 + 8 + 2));
    // Counting in fours reaches the count and the first run's offset and length, fields 0 to 2;
    // after those come the run's bytes.
    std::memcpy(layout.data() + 4 * field, &value, sizeof value);
    ByteRuns read;
    const uint8_t *at = layout.data();
    QVERIFY(!ByteRuns::view(at, layout.data() + layout.size(), bytes.size(), checked, read));
    QCOMPARE(at, static_cast<const uint8_t *>(layout.data()));
}

void TestLinkPriming::damagedBytesRefused_data()
{
    // From 0 up, the length to cut to; -1 drops the last byte and -2 leaves the length alone. In
    // the other column -1 flips nothing.
    QTest::addColumn<int>("cutTo");
    QTest::addColumn<int>("flip");
    QTest::newRow("empty") << 0 << -1;
    QTest::newRow("mark only") << 4 << -1;
    QTest::newRow("cut in the lists") << 100 << -1;
    QTest::newRow("last byte missing") << -1 << -1;
    QTest::newRow("other mark") << -2 << 0;
    QTest::newRow("other layout") << -2 << 4;
    // Bytes 19 and 23 are the top bytes of the little-endian words at 16 and 20, so flipping 0x40
    // there moves a word by 0x40000000.
    QTest::newRow("a count too large") << -2 << 19;
    QTest::newRow("an index beyond its array") << -2 << 23;
}

void TestLinkPriming::damagedBytesRefused()
{
    QFETCH(int, cutTo);
    QFETCH(int, flip);
    const Bytes records = sessions(1).bytes();
    Bytes bytes = LinkPriming::learn(records.data(), records.size()).toBytes();
    if (cutTo >= 0)
        bytes.resize(size_t(cutTo));
    else if (cutTo == -1)
        bytes.pop_back();
    if (flip >= 0)
        bytes[size_t(flip)] ^= 0x40;
    LinkPriming read;
    QVERIFY(!LinkPriming::fromBytes(bytes.data(), bytes.size(), read));
}

void TestLinkPriming::modelStartsAsItsStartSays_data()
{
    QTest::addColumn<bool>("builtIn");
    QTest::addColumn<bool>("replies");
    QTest::addColumn<bool>("decoding");
    for (const bool builtIn : { true, false })
        for (const bool replies : { false, true })
            for (const bool decoding : { false, true })
                QTest::addRow("%s %s, %s", builtIn ? "built-in" : "learnt",
                    replies ? "replies" : "requests", decoding ? "decoding" : "encoding")
                    << builtIn << replies << decoding;
}

// A model has learnt nothing yet: what it says it learnt is the start it was given, every
// change of every list in place.
void TestLinkPriming::modelStartsAsItsStartSays()
{
    QFETCH(bool, builtIn);
    QFETCH(bool, replies);
    QFETCH(bool, decoding);
    const Bytes records = sessions(3).bytes();
    const LinkPriming learnt = LinkPriming::learn(records.data(), records.size());
    const LinkPriming &priming = builtIn ? LinkPriming::builtIn() : learnt;
    // This refers into learnt or the built-in priming. Both outlast the model, which is given its
    // address.
    const LinkStart &start = replies ? priming.replies() : priming.requests();
    QVERIFY(start.models.size() > 0);
    const CacheKeys keys;
    const LinkModel model(decoding ? LinkModel::Role::Decode : LinkModel::Role::Encode, keys,
        1 << 16, &start);
    const LinkStart again = model.learnt();
    // The sizes come first so that a failure names the list that differs; the bytes then compare
    // everything at once.
    QCOMPARE(again.models.size(), start.models.size());
    QCOMPARE(again.lastBytes.size(), start.lastBytes.size());
    QCOMPARE(again.shared.size(), start.shared.size());
    QCOMPARE(Bytes(again.bytes, again.bytes + again.length),
        Bytes(start.bytes, start.bytes + start.length));
}

// What every client sends at start is what priming is for.
void TestLinkPriming::primedStartCostsLess()
{
    // Seed 99 lies outside the 11 to 40 that the thirty sessions learn from, so the saving is not
    // that of a start seen before.
    XTraffic traffic(false, 99);
    const Bytes setup = traffic.setupRequest();
    const Bytes requests = clientStart(traffic).requests;
    const Bytes records = sessions(30).bytes();
    const LinkPriming learnt = LinkPriming::learn(records.data(), records.size());
    StatePair cold(nullptr), primed(&learnt);
    Bytes rebuilt;
    // Both pairs take the setup first, and its cost is left out: only the requests after it are
    // compared.
    QVERIFY(cold.up(setup, rebuilt));
    QVERIFY(primed.up(setup, rebuilt));
    QCOMPARE(rebuilt, setup);
    const uint32_t coldBytes = cold.up(requests, rebuilt);
    QCOMPARE(rebuilt, requests);
    const uint32_t primedBytes = primed.up(requests, rebuilt);
    QCOMPARE(rebuilt, requests);
    // The check against 0 is needed because up() gives 0 on failure, which would otherwise pass as
    // the cheapest start. Under a third means at most 99 bytes where the cold pair took 300.
    QVERIFY2(primedBytes > 0 && primedBytes * 3 < coldBytes,
        qPrintable(QString("primed %1 bytes, cold %2").arg(primedBytes).arg(coldBytes)));
}

// Channels of a level-4 link start from the built-in priming at both ends.
void TestLinkPriming::primedChannelsRoundTrip()
{
    XTraffic traffic(true, 5);
    ClientChannel client(true, 1 << 20, 5, Channel::kModelledLevel);
    ServerChannel server(true, 1 << 20, 5, std::string(16, 'f'), std::string(16, 'r'),
        Channel::kModelledLevel);
    InputBuffer input;
    EncodeBuffer frame;
    OutputBuffer output;
    const ClientStart start = clientStart(traffic);
    // The setup goes first, and the frame is left holding the second block, which the cold server
    // below is given.
    for (const Bytes &bytes : { traffic.setupRequest(), start.requests }) {
        std::memcpy(input.reserve(uint32_t(bytes.size())), bytes.data(), bytes.size());
        QVERIFY2(client.encodeLocalData(input, frame), client.errorString().c_str());
        QVERIFY2(server.decodeProxyData(frame.getData(), frame.getLength(), output),
            server.errorString().c_str());
        QCOMPARE(Bytes(output.data(), output.data() + output.length()), bytes);
    }
    // a channel started from even contexts reads the primed frame differently
    StatePair cold(nullptr);
    Bytes rebuilt;
    // The same setup brings the cold pair to the same point of the connection, so the priming is
    // what sets it apart.
    QVERIFY(cold.up(traffic.setupRequest(), rebuilt));
    std::string error;
    const bool read = cold.server.decode(cold.server.requests, cold.server.setupRequestPending,
        frame.getData(), frame.getLength(), cold.output, error);
    // The round trip above would pass just as well if neither end were primed; this shows that
    // they were. Reading with other contexts may fail or may give wrong bytes, and either will do.
    QVERIFY(!read
        || Bytes(cold.output.data(), cold.output.data() + cold.output.length())
            != start.requests);
}

// Runs the tests without an application object, so none of them may depend on one. The moc output
// is included because the class with Q_OBJECT is declared in a source file.
QTEST_APPLESS_MAIN(TestLinkPriming)
#include "tst_linkpriming.moc"
