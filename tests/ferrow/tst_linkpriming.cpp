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

#include <cstring>
#include <string>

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

ClientStart clientStart(XTraffic &traffic)
{
    ClientStart start;
    uint16_t sequence = 0;
    auto add = [&](const Bytes &request, bool replied) {
        start.requests.insert(start.requests.end(), request.begin(), request.end());
        ++sequence;
        if (replied) {
            const Bytes reply = traffic.reply(request[0], sequence, request);
            start.replies.insert(start.replies.end(), reply.begin(), reply.end());
        }
    };
    add(traffic.queryExtension("BIG-REQUESTS"), true);
    add(traffic.queryExtension("XKEYBOARD"), true);
    add(traffic.message(8).u8(0, 16).u16(4, 12).raw(8, std::string("WM_PROTOCOLS")).request(),
        true);
    return start;
}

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

bool equal(const LinkPriming &a, const LinkPriming &b)
{
    return a.toBytes() == b.toBytes();
}

// Both ends of a level-4 link as channel states, started from the given priming.
struct StatePair {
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

class TestLinkPriming : public QObject
{
    Q_OBJECT

private slots:
    void builtInIsLearnt();
    void learningRepeats();
    void cutRecordsEndLearning_data();
    void cutRecordsEndLearning();
    void bytesRoundTrip();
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
    const LinkPriming fewer = LinkPriming::learn(records.data(), sessions(2).bytes().size());
    QVERIFY(!equal(a, fewer));
}

void TestLinkPriming::cutRecordsEndLearning_data()
{
    QTest::addColumn<Bytes>("tail");
    QTest::newRow("cut header") << Bytes { 0, 4, 0 };
    QTest::newRow("cut bytes") << Bytes { 0, 40, 0, 0, 0, 98, 0 };
    QTest::newRow("length beyond everything") << Bytes { 1, 0xff, 0xff, 0xff, 0xff, 1 };
    QTest::newRow("unknown direction") << Bytes { 7, 1, 0, 0, 0, 0 };
}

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

void TestLinkPriming::damagedBytesRefused_data()
{
    QTest::addColumn<int>("cutTo");
    QTest::addColumn<int>("flip");
    QTest::newRow("empty") << 0 << -1;
    QTest::newRow("mark only") << 4 << -1;
    QTest::newRow("cut in the lists") << 100 << -1;
    QTest::newRow("last byte missing") << -1 << -1;
    QTest::newRow("other mark") << -2 << 0;
    QTest::newRow("other layout") << -2 << 4;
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
    const LinkStart &start = replies ? priming.replies() : priming.requests();
    QVERIFY(start.models.size() > 0);
    const CacheKeys keys;
    const LinkModel model(decoding ? LinkModel::Role::Decode : LinkModel::Role::Encode, keys,
        1 << 16, &start);
    const LinkStart again = model.learnt();
    QCOMPARE(again.models.size(), start.models.size());
    QCOMPARE(again.lastBytes.size(), start.lastBytes.size());
    QCOMPARE(again.shared.size(), start.shared.size());
    QCOMPARE(Bytes(again.bytes, again.bytes + again.length),
        Bytes(start.bytes, start.bytes + start.length));
}

// What every client sends at start is what priming is for.
void TestLinkPriming::primedStartCostsLess()
{
    XTraffic traffic(false, 99);
    const Bytes setup = traffic.setupRequest();
    const Bytes requests = clientStart(traffic).requests;
    const Bytes records = sessions(30).bytes();
    const LinkPriming learnt = LinkPriming::learn(records.data(), records.size());
    StatePair cold(nullptr), primed(&learnt);
    Bytes rebuilt;
    QVERIFY(cold.up(setup, rebuilt));
    QVERIFY(primed.up(setup, rebuilt));
    QCOMPARE(rebuilt, setup);
    const uint32_t coldBytes = cold.up(requests, rebuilt);
    QCOMPARE(rebuilt, requests);
    const uint32_t primedBytes = primed.up(requests, rebuilt);
    QCOMPARE(rebuilt, requests);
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
    QVERIFY(cold.up(traffic.setupRequest(), rebuilt));
    std::string error;
    const bool read = cold.server.decode(cold.server.requests, cold.server.setupRequestPending,
        frame.getData(), frame.getLength(), cold.output, error);
    QVERIFY(!read
        || Bytes(cold.output.data(), cold.output.data() + cold.output.length())
            != start.requests);
}

QTEST_APPLESS_MAIN(TestLinkPriming)
#include "tst_linkpriming.moc"
