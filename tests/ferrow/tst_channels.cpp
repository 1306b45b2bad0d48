#include "bytecache.h"
#include "clientchannel.h"
#include "encodebuffer.h"
#include "inputbuffer.h"
#include "knownnames.h"
#include "messagepredictor.h"
#include "outputbuffer.h"
#include "replycaches.h"
#include "requestcaches.h"
#include "sequencenumqueue.h"
#include "serverchannel.h"
#include "startdictionary_p.h"
#include "valuecache.h"
#include "xtraffic.h"

#include <QtTest>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <set>

using Bytes = XTraffic::Bytes;

namespace
{

constexpr uint8_t ShapeMajor = 129;
constexpr uint8_t RenderMajor = 130;

// Opcodes whose requests the codec queues for a reply.
const std::set<uint8_t> queued = { 3, 14, 15, 16, 17, 20, 23, 26, 31, 38, 40, 43, 47, 49, 84, 85,
    91, 92, 97, 98, 99, 101, 119 };

// Every row of the core table, plus requests it carries generically.
const std::vector<uint8_t> coreOpcodes
    = { 1, 2, 3, 4, 5, 8, 9, 10, 12, 14, 15, 16, 17, 18, 19, 20, 22, 23, 24, 26, 28, 31, 36, 37, 38,
          40, 43, 45, 46, 47, 49, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64, 65, 66, 67, 69,
          70, 72, 74, 76, 84, 85, 88, 91, 92, 95, 97, 98, 99, 101, 119, 127, 7, 73, 107 };

const std::vector<uint8_t> renderMinors = { 0, 1, 2, 4, 5, 6, 7, 8, 10, 11, 12, 13, 17, 18, 19, 20,
    22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 3, 9 };

QByteArray text(const Bytes &bytes)
{
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), int(bytes.size())).toHex(' ');
}

// Both ends of one link, in one process: what goes in at one end must come out of the other.
class Link
{
public:
    Link(int level, int compression, uint32_t imageCacheSize = 1 << 20,
        const std::string &fake = std::string(16, 'f'),
        const std::string &real = std::string(16, 'r'))
        : client(true, imageCacheSize, compression, level)
        , server(true, imageCacheSize, compression, fake, real, level)
    {
    }

    // Feeds bytes into one end and returns what the other end rebuilt; false on a failure
    // (the failing channel's text in error).
    bool carry(Channel &from, InputBuffer &input, Channel &to, const Bytes &in, Bytes &out)
    {
        out.clear();
        if (!in.empty())
            std::memcpy(input.reserve(uint32_t(in.size())), in.data(), in.size());
        if (!from.encodeLocalData(input, frame)) {
            error = from.errorString();
            return false;
        }
        if (frame.getLength() == 0)
            return true;
        lastFrameBytes = frame.getLength();
        if (!to.decodeProxyData(frame.getData(), frame.getLength(), output)) {
            error = to.errorString();
            return false;
        }
        out.assign(output.data(), output.data() + output.length());
        return true;
    }
    bool toServer(const Bytes &in, Bytes &out)
    {
        return carry(client, clientInput, server, in, out);
    }
    bool toClient(const Bytes &in, Bytes &out)
    {
        return carry(server, serverInput, client, in, out);
    }

    bool cachesEqual() const
    {
        return client.requestCaches() == server.requestCaches()
            && client.replyCaches() == server.replyCaches();
    }

    ClientChannel client;
    ServerChannel server;
    InputBuffer clientInput;
    InputBuffer serverInput;
    EncodeBuffer frame;
    OutputBuffer output;
    std::string error;
    uint32_t lastFrameBytes = 0;
};

// What a peer built from the coding rules alone writes: the bit primitives over caches it
// makes itself, fresh, never the codec's tables or cache sets.
struct Primitives {
    EncodeBuffer out;
    std::array<ByteCache, 256> opcodes;
    uint8_t previousOpcode = 0;
    std::map<std::string, ValueCache> values;

    void opcode(uint8_t code)
    {
        out.encodeCachedValue(code, opcodes[previousOpcode]);
        previousOpcode = code;
    }
    void cached(const std::string &cache, uint32_t capacity, uint32_t value, unsigned bits)
    {
        auto it = values.try_emplace(cache, capacity).first;
        out.encodeCachedValue(value, bits, it->second);
    }
    void direct(uint32_t value, unsigned bits) { out.encodeDirect(value, bits); }
    QByteArray frame()
    {
        const QByteArray bytes(reinterpret_cast<const char *>(out.getData()), out.getLength());
        out.reset();
        return bytes;
    }
};

// One request and the bits a peer must find for it, given what went before in the row.
struct GoldenStep {
    Bytes request;
    std::function<void(Primitives &)> bits;
};

} // namespace

Q_DECLARE_METATYPE(std::vector<GoldenStep>)

class TestChannels : public QObject
{
    Q_OBJECT

private slots:
    void queueGrowsInOrder();
    void roundTrip_data();
    void roundTrip();
    void setupRequestWaitsForAllItsBytes();
    void newNamesLearnTheirBytes();
    void likeStart_data();
    void likeStart();
    void genericReplies_data();
    void genericReplies();
    void cookie_data();
    void cookie();
    void emptyPolyFillRectangleBecomesNoOperation();
    void repeatedWindowCostsOneBit();
    void repeatedRequestsCostFewBytes();
    void predictedRequests_data();
    void predictedRequests();
    void hiddenExtensions_data();
    void hiddenExtensions();
    void requestBodies_data();
    void requestBodies();
    void extendedOnly_data();
    void extendedOnly();
    void errorPopsQueue();
    void outOfRangeValuesKeepStep();
    void repeatsCostBits_data();
    void repeatsCostBits();
    void damagedFramesFail_data();
    void damagedFramesFail();
    void goldenBits_data();
    void goldenBits();
    void emptyTrueColourImage_data();
    void emptyTrueColourImage();
    void frameBounds_data();
    void frameBounds();
    void longInputSplitsIntoFrames_data() { extendedLevels(); }
    void longInputSplitsIntoFrames();
    void resetLikeNew_data() { extendedLevels(); }
    void resetLikeNew();
    void jpegNeverLargerThanPixels_data() { extendedLevels(); }
    void jpegNeverLargerThanPixels();
    void getImageRow();
    void arcRows_data() { extendedLevels(); }
    void arcRows();
    void trapezoids_data();
    void trapezoids();
    void getImageReplies_data();
    void getImageReplies();

private:
    // Sends a request and checks the server end rebuilt it byte for byte.
    // A "level" column of the levels only two ends of ours speak.
    static void extendedLevels()
    {
        QTest::addColumn<int>("level");
        QTest::newRow("level 3") << 3;
        QTest::newRow("level 4") << 4;
    }
    void request(Link &link, const Bytes &request, const char *what);
    void answer(Link &link, const Bytes &message, const char *what);
    void setup(Link &link, XTraffic &traffic);
    // QueryExtension "RENDER" and a reply that says it is present at RenderMajor.
    void renderPresent(Link &link, XTraffic &traffic);
    uint16_t m_sequence = 0;
};

void TestChannels::request(Link &link, const Bytes &req, const char *what)
{
    Bytes out;
    QVERIFY2(link.toServer(req, out), (QByteArray(what) + ": " + link.error.c_str()).constData());
    QVERIFY2(out == req,
        (QByteArray(what) + "\n sent " + text(req) + "\n  got " + text(out)).constData());
    QVERIFY2(link.cachesEqual(), what);
    ++m_sequence;
}

void TestChannels::answer(Link &link, const Bytes &message, const char *what)
{
    Bytes out;
    QVERIFY2(
        link.toClient(message, out), (QByteArray(what) + ": " + link.error.c_str()).constData());
    QVERIFY2(out == message,
        (QByteArray(what) + "\n sent " + text(message) + "\n  got " + text(out)).constData());
    QVERIFY2(link.cachesEqual(), what);
}

void TestChannels::setup(Link &link, XTraffic &traffic)
{
    m_sequence = 0;
    request(link, traffic.setupRequest(), "setup request");
    m_sequence = 0;
    if (QTest::currentTestFailed())
        return;
    answer(link, traffic.setupReply(traffic.bigEndian() ? 1 : 0, traffic.bigEndian() ? 1 : 0),
        "setup reply");
}

void TestChannels::renderPresent(Link &link, XTraffic &traffic)
{
    request(link, traffic.queryExtension("RENDER"), "QueryExtension");
    answer(link,
        traffic.message(32).u8(0, 1).u16(2, m_sequence).u8(8, 1).u8(9, RenderMajor).reply(),
        "QueryExtension reply");
}

void TestChannels::queueGrowsInOrder()
{
    SequenceNumQueue queue;
    uint16_t sequence = 0;
    uint8_t opcode = 0;
    uint32_t a, b, c;
    QVERIFY(!queue.pop(sequence, opcode, a, b, c));
    for (uint16_t i = 0; i < 10; ++i)
        queue.push(i, 1);
    for (uint16_t i = 0; i < 10; ++i) {
        QVERIFY(queue.pop(sequence, opcode, a, b, c));
        QCOMPARE(sequence, i);
    }
    // The head now sits in the middle; the seventeenth entry grows the array.
    for (uint16_t i = 100; i < 117; ++i)
        queue.push(i, uint8_t(i), i, i + 1, i + 2);
    QCOMPARE(queue.capacity(), 32u);
    for (uint16_t i = 100; i < 117; ++i) {
        QVERIFY(queue.pop(sequence, opcode, a, b, c));
        QCOMPARE(sequence, i);
        QCOMPARE(c, uint32_t(i + 2));
    }
    QVERIFY(!queue.pop(sequence, opcode, a, b, c));
}

void TestChannels::roundTrip_data()
{
    QTest::addColumn<bool>("bigEndian");
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("compression");
    for (int level : { 2, 3, 4 })
        for (bool big : { false, true })
            for (int compression : { 0, 6 })
                QTest::addRow("%s-level%d-zlib%d", big ? "msb" : "lsb", level, compression)
                    << big << level << compression;
}

// The oracle: every table row, replies in causal order, both ends' caches equal throughout.
void TestChannels::roundTrip()
{
    QFETCH(bool, bigEndian);
    QFETCH(int, level);
    QFETCH(int, compression);
    Link link(level, compression);
    XTraffic traffic(bigEndian, 7 + level + compression);
    setup(link, traffic);
    if (QTest::currentTestFailed())
        return;

    // Learn the extension opcodes the way an X client does.
    for (auto [name, major] : { std::pair<std::string, uint8_t>("SHAPE", ShapeMajor),
             std::pair<std::string, uint8_t>("RENDER", RenderMajor) }) {
        request(link, traffic.queryExtension(name), "QueryExtension");
        XTraffic::Message reply = traffic.message(32);
        reply.u8(0, 1).u16(2, m_sequence).u8(8, 1).u8(9, major).u8(10, 0).u8(11, major);
        answer(link, reply.reply(), "QueryExtension reply");
    }

    for (int which = 0; which < 3; ++which) {
        for (uint8_t opcode : coreOpcodes) {
            if ((opcode == 59 || opcode == 69) && which == 2)
                continue; // the long lists need the extended stream, tested apart
            if (opcode == 72 && which == 2 && compression)
                continue; // true colour goes lossy through JPEG above level 0
            const Bytes req = traffic.coreRequest(opcode, which);
            const QByteArray what
                = "request " + QByteArray::number(opcode) + " variant " + QByteArray::number(which);
            request(link, req, what.constData());
            if (QTest::currentTestFailed())
                return;
            if (queued.count(opcode)) {
                answer(link, traffic.reply(opcode, m_sequence, req, which),
                    (what + " reply").constData());
                if (QTest::currentTestFailed())
                    return;
            }
        }
        // Two requests in flight, answered in order.
        const Bytes first = traffic.coreRequest(14), second = traffic.coreRequest(43);
        request(link, first, "pipelined GetGeometry");
        request(link, second, "pipelined GetInputFocus");
        answer(link, traffic.reply(14, uint16_t(m_sequence - 1), first), "pipelined reply 1");
        answer(link, traffic.reply(43, m_sequence, second), "pipelined reply 2");

        for (uint8_t code = 2; code <= 34; ++code) {
            if (code == 11 && which == 2)
                continue;
            answer(link, traffic.event(code, m_sequence),
                ("event " + QByteArray::number(code)).constData());
            if (QTest::currentTestFailed())
                return;
        }
        answer(link, traffic.event(2 | 0x80, m_sequence), "sent event");
        answer(link, traffic.event(70, m_sequence), "extension event");
        for (uint8_t code : { 1, 2, 3, 8, 11, 15, 17, 18, 140 })
            answer(link, traffic.error(code, m_sequence, 1),
                ("error " + QByteArray::number(code)).constData());

        for (uint8_t minor = 0; minor <= 9; ++minor) {
            const Bytes req = traffic.shapeRequest(ShapeMajor, minor);
            request(link, req, ("SHAPE " + QByteArray::number(minor)).constData());
            if (minor == 5 || minor == 7 || minor == 8 || minor == 0) {
                XTraffic::Message reply = traffic.message(32);
                reply.u8(0, 1).u8(1, 1).u16(2, m_sequence).u32(8, 0x100).u32(12, traffic.next(32));
                if (minor == 8)
                    reply.u32(36, traffic.next(32)).u32(40, traffic.next(32));
                answer(link, reply.reply(), "SHAPE reply");
            }
            if (QTest::currentTestFailed())
                return;
        }
        for (uint8_t minor : renderMinors) {
            request(link, traffic.renderRequest(RenderMajor, minor),
                ("RENDER " + QByteArray::number(minor)).constData());
            if (QTest::currentTestFailed())
                return;
        }
    }
}

// A name never carried before goes as its bytes, each in the context of the one before it: a
// link learns from a few names which bytes follow which, as it must for the first, new names
// of a short session (its program's name, class and command line as properties).
void TestChannels::newNamesLearnTheirBytes()
{
    Link link(Channel::kModelledLevel, 0);
    XTraffic traffic(false, 1);
    setup(link, traffic);
    uint32_t state = 12345;
    auto name = [&state] {
        std::string digits;
        for (int i = 0; i < 12; ++i) {
            state = state * 1103515245u + 12345u;
            digits += char('0' + (state >> 16) % 10);
        }
        return digits;
    };
    uint32_t lastBytes = 0;
    for (int i = 0; i < 40; ++i) {
        request(link, traffic.queryExtension(name()), "new name");
        if (QTest::currentTestFailed())
            return;
        if (i >= 30)
            lastBytes += link.lastFrameBytes;
    }
    // ten names of twelve digits: 80 bytes with frames and headers, 117 when each byte
    // waited for the two before it to have come together
    QVERIFY2(lastBytes <= 90, QByteArray::number(lastBytes) + " bytes for the last ten names");
}

void TestChannels::setupRequestWaitsForAllItsBytes()
{
    Link link(3, 0);
    XTraffic traffic(false, 1);
    const Bytes setupBytes = traffic.setupRequest("MIT-MAGIC-COOKIE-1", Bytes(16, 'x'));
    Bytes out;
    QVERIFY(link.toServer(Bytes(setupBytes.begin(), setupBytes.begin() + 20), out));
    QVERIFY(out.empty());
    // The rest, and a request right behind it: the setup request travels alone.
    Bytes rest(setupBytes.begin() + 20, setupBytes.end());
    const Bytes next = traffic.coreRequest(43);
    rest.insert(rest.end(), next.begin(), next.end());
    QVERIFY(link.toServer(rest, out));
    QCOMPARE(out, setupBytes);
    QVERIFY(link.toServer({}, out));
    QCOMPARE(out, next);

    // The same on the way back: an event read together with the setup reply waits for the
    // next pass instead of being swallowed into the setup reply's frame.
    Bytes answer = traffic.setupReply(0, 0);
    const Bytes setupReply = answer;
    const Bytes event = traffic.event(12, 0);
    answer.insert(answer.end(), event.begin(), event.end());
    QVERIFY(link.toClient(answer, out));
    QCOMPARE(out, setupReply);
    QVERIFY(link.toClient({}, out));
    QCOMPARE(out, event);
    QVERIFY(link.cachesEqual());
}

void TestChannels::likeStart_data()
{
    QTest::addColumn<bool>("setupReply");
    QTest::addColumn<QList<int>>("changedWords");
    QTest::addColumn<int>("extraWords");
    QTest::addColumn<bool>("sideBytes");
    QList<int> many;
    for (int w = 20; w < 20 + 64; ++w)
        many << w;
    for (bool setupReply : { true, false }) {
        const char *kind = setupReply ? "setup reply" : "reply";
        // the X server the start was recorded on, another client's resource ids, another screen
        QTest::addRow("%s as recorded", kind) << setupReply << QList<int> {} << 0 << false;
        QTest::addRow("%s with a few words changed", kind)
            << setupReply << QList<int> { 3, 4, 10, 11, 12 } << 0 << false;
        QTest::addRow("%s with its first and last words changed", kind)
            << setupReply << QList<int> { setupReply ? 0 : 2, -1 } << 0 << false;
        // the encoder compares 16 words at a time
        QTest::addRow("%s with words changed either side of a sixteenth", kind)
            << setupReply << QList<int> { 15, 16, 17, 47, 48, 63, 64, 65 } << 0 << false;
        QTest::addRow("%s with 64 words changed", kind) << setupReply << many << 0 << false;
        QTest::addRow("%s with 65 words changed", kind)
            << setupReply << (QList<int>(many) << 100) << 0 << true;
        QTest::addRow("%s of another length", kind) << setupReply << QList<int> {} << 1 << true;
    }
}

// A level-4 link's setup reply, or a reply the codec has no row for, like one of the start
// dictionary's goes as its changed words, with no side stream; any other arrives byte for byte
// all the same.
void TestChannels::likeStart()
{
    QFETCH(bool, setupReply);
    QFETCH(QList<int>, changedWords);
    QFETCH(int, extraWords);
    QFETCH(bool, sideBytes);
    const StartDictionary::Message start
        = setupReply ? StartDictionary::setupReply() : StartDictionary::reply(3856);
    QVERIFY(start.bytes);
    Bytes message(start.bytes, start.bytes + start.length);
    if (setupReply)
        QCOMPARE(size_t(8 + 4 * (message[6] | message[7] << 8)), message.size());
    else
        message[2] = 7; // a sequence number the codec expects no reply for
    for (int w : changedWords) {
        const size_t at = 4 * size_t(w < 0 ? int(message.size() / 4) + w : w);
        message[at] ^= 0x5a;
        message[at + 3] += 1;
    }
    if (extraWords) {
        message.insert(message.end(), size_t(4 * extraWords), 0x33);
        const uint32_t units = uint32_t(message.size() - (setupReply ? 8 : 32)) / 4;
        message[setupReply ? 6 : 4] = uint8_t(units);
        message[setupReply ? 7 : 5] = uint8_t(units >> 8);
    }
    Link link(Channel::kModelledLevel, 0);
    XTraffic traffic(false, 1);
    request(link, traffic.setupRequest(), "setup request");
    if (!setupReply)
        answer(link, traffic.setupReply(0, 0), "setup reply");
    answer(link, message, "message");
    if (QTest::currentTestFailed())
        return;
    // the frame's first bit: side bytes follow
    QCOMPARE(bool(link.frame.getData()[0] & 0x80), sideBytes);
    if (!sideBytes)
        QVERIFY2(link.lastFrameBytes <= 16 + 8 * uint32_t(changedWords.size()),
            QByteArray::number(link.lastFrameBytes).constData());
    // what comes next still decodes
    answer(link, traffic.event(12, 0), "event");
}

void TestChannels::genericReplies_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("length");
    QTest::addColumn<QList<int>>("setBytes"); // bytes from 8 on made non-zero
    for (const int level : { 2, 3, 4 }) {
        // 40 is the longest whose bytes go through the range coder, 44 the shortest not
        for (const int length : { 32, 36, 40, 44 }) {
            const int last = length - 1;
            QTest::addRow("level %d, %d bytes: zeros after the header", level, length)
                << level << length << QList<int> {};
            QTest::addRow("level %d, %d bytes: a version, then zeros", level, length)
                << level << length << QList<int> { 11, 15 };
            QTest::addRow("level %d, %d bytes: the last byte set", level, length)
                << level << length << QList<int> { last };
            QTest::addRow("level %d, %d bytes: the last word's first byte set", level, length)
                << level << length << QList<int> { last - 3 };
            QTest::addRow("level %d, %d bytes: the first and last set", level, length)
                << level << length << QList<int> { 8, last };
            QList<int> all;
            for (int i = 8; i < length; ++i)
                all << i;
            QTest::addRow("level %d, %d bytes: nothing zero", level, length)
                << level << length << all;
        }
    }
}

// Replies the codec has no row for (an extension's version, BIG-REQUESTS' length): at every
// level each arrives byte for byte, whichever of its words are zeros, after one unlike it
// and after itself.
void TestChannels::genericReplies()
{
    QFETCH(int, level);
    QFETCH(int, length);
    QFETCH(QList<int>, setBytes);
    Link link(level, 0);
    XTraffic traffic(false, 1);
    setup(link, traffic);
    auto reply = [&](uint8_t fill, QList<int> set) {
        Bytes message(size_t(length), 0);
        message[0] = 1;
        message[1] = 3;
        message[2] = 7; // a sequence number the codec expects no reply for
        message[4] = uint8_t((length - 32) / 4);
        for (int at : set)
            message[size_t(at)] = uint8_t(fill + at);
        return message;
    };
    QList<int> all;
    for (int i = 8; i < length; ++i)
        all << i;
    answer(link, reply(0x40, all), "a reply unlike it");
    answer(link, reply(0x80, setBytes), "the reply");
    answer(link, reply(0x80, setBytes), "the reply again");
    answer(link, reply(0x40, all), "a reply unlike it again");
    answer(link, traffic.event(12, 0), "event");
}

void TestChannels::cookie_data()
{
    QTest::addColumn<bool>("bigEndian");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("cookie");
    QTest::addColumn<bool>("replaced");
    const QByteArray magic = "MIT-MAGIC-COOKIE-1";
    QTest::newRow("fake lsb") << false << magic << QByteArray(16, 'f') << true;
    QTest::newRow("fake msb") << true << magic << QByteArray(16, 'f') << true;
    QTest::newRow("other cookie") << false << magic << QByteArray(16, 'g') << false;
    QTest::newRow("other protocol")
        << false << QByteArray("XDM-AUTHORIZATION-1") << QByteArray(16, 'f') << false;
    QTest::newRow("short cookie") << false << magic << QByteArray(8, 'f') << false;
    QTest::newRow("no authorization") << true << QByteArray() << QByteArray() << false;
}

void TestChannels::cookie()
{
    QFETCH(bool, bigEndian);
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, cookie);
    QFETCH(bool, replaced);
    Link link(3, 0);
    XTraffic traffic(bigEndian, 1);
    const Bytes sent
        = traffic.setupRequest(name.toStdString(), Bytes(cookie.begin(), cookie.end()));
    Bytes out;
    QVERIFY(link.toServer(sent, out));
    Bytes expected = sent;
    if (replaced)
        std::fill(expected.begin() + 32, expected.begin() + 48, 'r');
    QCOMPARE(out, expected);
}

void TestChannels::emptyPolyFillRectangleBecomesNoOperation()
{
    Link link(3, 0);
    XTraffic traffic(false, 1);
    setup(link, traffic);
    XTraffic::Message empty = traffic.message(12);
    empty.u8(0, 70).u32(4, 0x200001).u32(8, 0x500000);
    Bytes out;
    QVERIFY(link.toServer(empty.request(), out));
    QCOMPARE(out, (Bytes { 127, 0, 1, 0 }));
    QVERIFY(link.cachesEqual());
}

void TestChannels::repeatedWindowCostsOneBit()
{
    Link link(3, 0);
    XTraffic traffic(false, 1);
    setup(link, traffic);
    XTraffic::Message map = traffic.message(8);
    map.u8(0, 8).u32(4, 0x200005);
    const Bytes req = map.request();
    Bytes out;
    QVERIFY(link.toServer(req, out));
    QVERIFY(link.toServer(req, out));
    QVERIFY(link.toServer(req, out));
    // Opcode after the same opcode: index 0; window: index 0. Two bits, one byte.
    QCOMPARE(link.lastFrameBytes, 1u);
    QCOMPARE(out, req);
}

// On the level-4 link a request equal to a recent one goes as its place among them, and one
// that expects a reply is coded in full, so its reply still finds its request.
void TestChannels::repeatedRequestsCostFewBytes()
{
    Link link(4, 0);
    XTraffic traffic(false, 2);
    setup(link, traffic);
    Bytes fills[2];
    for (Bytes &fill : fills) {
        XTraffic::Message m = traffic.message(12 + 8 * 40);
        m.u8(0, 70).u32(4, 0x200001).u32(8, 0x500000);
        for (uint32_t i = 0; i < 4 * 40; ++i)
            m.u16(12 + 2 * i, traffic.next(16));
        fill = m.request();
    }
    Bytes out;
    uint32_t firstCost = 0;
    for (int round = 0; round < 3; ++round) {
        for (const Bytes &fill : fills) {
            QVERIFY2(link.toServer(fill, out), link.error.c_str());
            QVERIFY(out == fill);
            if (round == 0)
                firstCost = link.lastFrameBytes;
            else
                QVERIFY2(link.lastFrameBytes <= 3,
                    QByteArray::number(link.lastFrameBytes) + " bytes, the first time "
                        + QByteArray::number(firstCost));
        }
    }
    QVERIFY(firstCost > 100);
    for (int round = 0; round < 2; ++round) {
        const Bytes focus = traffic.coreRequest(43);
        request(link, focus, "GetInputFocus");
        answer(link, traffic.reply(43, m_sequence, focus), "GetInputFocus reply");
    }
    QVERIFY(link.cachesEqual());
}

namespace
{

// Whether copies (CopyArea requests) are the same but for their unused second byte, which a
// request taken with exceptions carries as it came (the X server ignores it).
bool unusedApart(const Bytes &a, const Bytes &b)
{
    if (a.size() != b.size() || a.size() % 28 != 0)
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (i % 28 != 1 && a[i] != b[i])
            return false;
    return true;
}

} // namespace

void TestChannels::predictedRequests_data()
{
    QTest::addColumn<int>("pattern");
    QTest::addColumn<bool>("bigEndian");
    QTest::addColumn<uint32_t>("maxBytes");
    // coded field by field, each of these costs 90 to 380 bytes
    QTest::newRow("copies along a row") << 0 << false << 24u;
    QTest::newRow("copies along a row, MSB first") << 0 << true << 24u;
    QTest::newRow("copies there and back") << 1 << false << 24u;
    QTest::newRow("copies whose step breaks once") << 2 << false << 48u;
    QTest::newRow("copies with an unused byte set") << 3 << false << 24u;
    QTest::newRow("copies with an unused byte set, MSB first") << 3 << true << 24u;
    QTest::newRow("copies and fills in turn") << 4 << false << 36u;
    // without values, then with one, which goes as a payload
    QTest::newRow("pictures made, then with a value") << 5 << false << 120u;
    // copies from window to window, back, then from a new place to the last one's source:
    // each other one as predicted but for a word (285 bytes field by field; 167 with each
    // new word's change coded afresh, 116 through a field's cache, 107 as its size and bits)
    QTest::newRow("copies there and back, new sources") << 6 << false << 110u;
    QTest::newRow("copies there and back, new sources, MSB first") << 6 << true << 110u;
    // lines of text a place further along a ring of characters, one line lower, back to the
    // top every 40 lines: where the ring wraps, two words differ, by the same changes each
    // time (257 bytes field by field; 96 with each change coded afresh)
    QTest::newRow("text shifted along a ring") << 7 << false << 90u;
    QTest::newRow("text shifted along a ring, MSB first") << 7 << true << 90u;
    // the same in columns of 41 lines, each starting a place further than the last: the top
    // line is the one 40 lines before but for its place (299 bytes when coded field by field)
    QTest::newRow("text in columns") << 8 << false << 140u;
    QTest::newRow("text in columns, MSB first") << 8 << true << 140u;
    // copies between scattered places that come round every 13 requests: once the loop is
    // found, each costs its one decision (261 bytes without the loop, 611 with the byte set)
    QTest::newRow("copies in a loop") << 9 << false << 16u;
    QTest::newRow("copies in a loop, MSB first") << 9 << true << 16u;
    QTest::newRow("copies in a loop with an unused byte set") << 11 << false << 16u;
    // from the 320th on the loop is 11 long: each first request of it is found at another
    // distance, until the loop is (277 bytes without the loop)
    QTest::newRow("copies in a loop that changes its length") << 10 << false << 40u;
    // three columns of text drawn again and again: a loop of 123 lines (83 bytes without it)
    QTest::newRow("text in columns in a loop") << 12 << false << 24u;
    QTest::newRow("text in columns in a loop, MSB first") << 12 << true << 24u;
}

// On the level-4 link a request that goes on with its kind's recent steps costs about one
// decision; one that breaks them is coded in full, and the next ones are predicted again.
void TestChannels::predictedRequests()
{
    QFETCH(int, pattern);
    QFETCH(bool, bigEndian);
    QFETCH(uint32_t, maxBytes);
    Link link(4, 0);
    XTraffic traffic(bigEndian, 12);
    setup(link, traffic);
    if (pattern == 5) {
        renderPresent(link, traffic);
    }
    const uint16_t sequence = m_sequence;
    // request k of the pattern, and what the server end gets for it
    auto make = [&](uint32_t k, Bytes &expected) {
        if (pattern == 5) {
            XTraffic::Message m = traffic.message(k < 10 ? 20 : 24);
            m.u8(0, RenderMajor).u8(1, 4).u32(4, 0x400000 + 2 * k).u32(8, 0x200001);
            m.u32(12, 0x24);
            if (k >= 10)
                m.u32(16, 1).u32(20, 1);
            expected = m.request();
            return expected;
        }
        if (pattern == 6) {
            // P(j) = (a scattered x, one of two rows); request 2j copies P(j) to P(j - 1),
            // request 2j + 1 back again
            auto x = [](uint32_t j) { return (j * 2654435761u >> 9) % 500; };
            auto y = [](uint32_t j) { return j % 2 ? 163u : 320u; };
            const uint32_t j = k / 2 + 1;
            uint32_t srcX = x(j), srcY = y(j), dstX = x(j - 1), dstY = y(j - 1);
            if (k % 2 == 1) {
                std::swap(srcX, dstX);
                std::swap(srcY, dstY);
            }
            XTraffic::Message m = traffic.message(28);
            m.u8(0, 62).u32(4, 0x200001).u32(8, 0x200001).u32(12, 0x500000);
            m.u16(16, srcX).u16(18, srcY).u16(20, dstX).u16(22, dstY).u16(24, 100).u16(26, 100);
            expected = m.request();
            return expected;
        }
        if (pattern >= 9 && pattern <= 11) {
            const uint32_t j = pattern == 10 && k >= 320 ? k % 11 : k % 13;
            auto place = [](uint32_t i) { return uint16_t((i * 2654435761u >> 9) % 500); };
            XTraffic::Message m = traffic.message(28);
            m.u8(0, 62).u32(4, 0x200001).u32(8, 0x200002).u32(12, 0x500000);
            m.u16(16, place(4 * j)).u16(18, place(4 * j + 1)).u16(20, place(4 * j + 2));
            m.u16(22, place(4 * j + 3)).u16(24, 100).u16(26, 100);
            expected = m.request();
            Bytes sent = expected;
            if (pattern == 11)
                sent[1] = uint8_t(0x40 + k);
            return sent;
        }
        if (pattern == 7 || pattern == 8 || pattern == 12) {
            // PolyText8: one item of 80 characters
            const uint32_t line = pattern == 7 ? k % 40 : k % 41;
            const uint32_t first = pattern == 7 ? k
                : pattern == 8                  ? k / 41 + line
                                                : k / 41 % 3 * 7 + line;
            XTraffic::Message m = traffic.message(100);
            m.u8(0, 74).u32(4, 0x200001).u32(8, 0x500000).u16(12, 20).u16(14, 30 + 14 * line);
            m.u8(16, 80).u8(17, 0);
            for (uint32_t i = 0; i < 80; ++i)
                m.u8(18 + i, 0x20 + (first + i) % 96);
            expected = m.request();
            return expected;
        }
        const bool fill = pattern == 4 && k % 2 == 1;
        XTraffic::Message m = traffic.message(fill ? 20 : 28);
        if (fill) {
            m.u8(0, 70).u32(4, 0x200001).u32(8, 0x500000);
            m.u16(12, 5 * k).u16(14, 3 * k + 1).u16(16, 10).u16(18, 10);
            expected = m.request();
            return expected;
        }
        const uint32_t step = pattern == 2 ? (k < 120 ? k : k - 100) : pattern == 4 ? k / 2 : k;
        uint32_t srcX = 7 * step, srcY = 20, dstX = 300 + 7 * step, dstY = 200 - 3 * step;
        if (pattern == 1 && k % 2 == 1) {
            std::swap(srcX, dstX);
            std::swap(srcY, dstY);
            srcX -= 7;
        }
        m.u8(0, 62).u32(4, 0x200001).u32(8, 0x200002).u32(12, 0x500000);
        m.u16(16, srcX).u16(18, srcY).u16(20, dstX).u16(22, dstY).u16(24, 100).u16(26, 100);
        expected = m.request();
        Bytes sent = expected;
        if (pattern == 3)
            sent[1] = uint8_t(0x40 + k); // Xlib leaves it as it found it
        return sent;
    };
    uint32_t k = 0;
    Bytes expected;
    // (a kind's long history starts after its first 256: a loop is found in the next 13, or
    // the next 123)
    const uint32_t first = pattern == 12 ? MessagePredictor::kCycleFrom + 130
        : pattern >= 9                   ? MessagePredictor::kCycleFrom + 40
                                         : 20;
    for (; k < first; ++k) {
        const Bytes sent = make(k, expected);
        Bytes out;
        QVERIFY2(link.toServer(sent, out), link.error.c_str());
        QVERIFY2(out == expected || (pattern == 11 && unusedApart(out, expected)),
            (QByteArray::number(k) + ": " + text(expected) + "\n" + text(out)).constData());
    }
    Bytes many, manyExpected;
    for (; k < first + 200; ++k) {
        const Bytes sent = make(k, expected);
        many.insert(many.end(), sent.begin(), sent.end());
        manyExpected.insert(manyExpected.end(), expected.begin(), expected.end());
    }
    Bytes out;
    QVERIFY2(link.toServer(many, out), link.error.c_str());
    QVERIFY(out == manyExpected || (pattern == 11 && unusedApart(out, manyExpected)));
    QVERIFY(link.cachesEqual());
    QVERIFY2(link.lastFrameBytes <= maxBytes,
        QByteArray::number(link.lastFrameBytes) + " bytes for 200 requests");
    // a request that moves the reply queue still finds its reply
    m_sequence = uint16_t(sequence + k);
    const Bytes focus = traffic.coreRequest(43);
    request(link, focus, "GetInputFocus");
    answer(link, traffic.reply(43, m_sequence, focus), "GetInputFocus reply");
    // damage where a prediction is offered: a clean failure
    const QByteArray damaged(64, '\xff');
    QVERIFY(!link.server.decodeProxyData(reinterpret_cast<const uint8_t *>(damaged.constData()),
        uint32_t(damaged.size()), link.output));
    QVERIFY(!link.server.errorString().empty());
}

// The level-4 link has a row for GetImage: a test's readbacks of the drawable it just drew
// cost a few bits each, and the reply still finds its request. A reply's unused bytes come
// back as they were, zero or not.
void TestChannels::getImageRow()
{
    Link link(4, 0);
    XTraffic traffic(false, 3);
    setup(link, traffic);
    uint32_t last = 0;
    for (uint32_t i = 0; i < 12; ++i) {
        const Bytes get = traffic.message(20)
                              .u8(0, 73)
                              .u8(1, 2)
                              .u32(4, 0x200021 + 2 * i)
                              .u16(12, 1)
                              .u16(14, 1)
                              .u32(16, 0xffffffff)
                              .request();
        request(link, get, "GetImage");
        last = link.lastFrameBytes;
        XTraffic::Message reply = traffic.message(36).u8(0, 1).u8(1, 24).u16(2, m_sequence);
        reply.u32(32, i);
        if (i % 4 == 3)
            reply.u8(12 + i, 0x80 | i); // left there by some server
        answer(link, reply.reply(), "GetImage reply");
        if (QTest::currentTestFailed())
            return;
        // a pixel and a sequence number, the unused bytes one decision when zero
        if (i % 4 != 3) {
            QVERIFY2(link.lastFrameBytes <= 8,
                QByteArray::number(link.lastFrameBytes) + " bytes for the reply of a pixel");
        }
    }
    QVERIFY2(last <= 6, QByteArray::number(last) + " bytes for a GetImage of the next drawable");
}

// PolyArc and PolyFillArc have level-4 rows: the same round shapes drawn again, moved, cost a
// few bytes, and any arc list comes back as it was sent.
void TestChannels::arcRows()
{
    QFETCH(int, level);
    Link link(level, 0);
    XTraffic traffic(false, 6);
    setup(link, traffic);
    uint32_t last = 0;
    for (uint8_t opcode : { 68, 71 })
        for (uint32_t round = 0; round < 6; ++round) {
            const uint32_t arcs = round % 3;
            XTraffic::Message m = traffic.message(12 + 12 * arcs);
            m.u8(0, opcode).u32(4, 0x400003).u32(8, 0x400004);
            for (uint32_t i = 0; i < arcs; ++i)
                m.u16(12 + 12 * i, 10 * i + 3 * round).u16(14 + 12 * i, 0xfff6).u16(16 + 12 * i, 96)
                    .u16(18 + 12 * i, 72).u16(20 + 12 * i, 0).u16(22 + 12 * i, 360 * 64);
            request(link, m.request(), opcode == 68 ? "PolyArc" : "PolyFillArc");
            if (QTest::currentTestFailed())
                return;
            last = link.lastFrameBytes;
        }
    if (level == 4)
        QVERIFY2(last <= 12, QByteArray::number(last) + " bytes for two arcs drawn again, moved");
}

void TestChannels::trapezoids_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("extraWords");
    QTest::addColumn<bool>("randomWords");
    for (int level : { 3, 4 }) {
        QTest::addRow("ellipse level %d", level) << level << 0 << false;
        QTest::addRow("ellipse and a word level %d", level) << level << 1 << false;
        QTest::addRow("ellipse and nine words level %d", level) << level << 9 << false;
        QTest::addRow("random level %d", level) << level << 0 << true;
    }
}

// Trapezoid lists round-trip however they are laid out, and at level 4 the same shape moved
// costs a fraction of the first.
void TestChannels::trapezoids()
{
    QFETCH(int, level);
    QFETCH(int, extraWords);
    QFETCH(bool, randomWords);
    Link link(level, 0);
    XTraffic traffic(true, 4);
    setup(link, traffic);
    renderPresent(link, traffic);
    // An ellipse cut into trapezoids the way clients do it, in 16.16 fixed point.
    auto list = [&](double cx, double cy, int count) {
        XTraffic::Message m = traffic.message(24 + 40 * count + 4 * extraWords);
        m.u8(0, RenderMajor).u8(1, 10).u8(4, 3).u32(8, 0x400008).u32(12, 0x400011).u32(16, 0x24);
        auto fixed = [](double v) { return uint32_t(int32_t(std::lround(v * 65536))); };
        for (int i = 0; i < count; ++i) {
            const double a = M_PI * i / count, b = M_PI * (i + 1) / count;
            const double top = cy - 60 * std::cos(a), bottom = cy - 60 * std::cos(b);
            const double x1 = 40 * std::sin(a), x2 = 40 * std::sin(b);
            const uint32_t words[10] = { fixed(top), fixed(bottom), fixed(cx - x1), fixed(top),
                fixed(cx - x2), fixed(bottom), fixed(cx + x1), fixed(top), fixed(cx + x2),
                fixed(bottom) };
            for (int k = 0; k < 10; ++k)
                m.u32(24 + 40 * i + 4 * k, randomWords ? traffic.next(32) : words[k]);
        }
        for (int k = 0; k < extraWords; ++k)
            m.u32(24 + 40 * count + 4 * k, traffic.next(32));
        return m.request();
    };
    request(link, list(47.37, 75, 19), "a list");
    const uint32_t first = link.lastFrameBytes;
    request(link, list(152.63, 75.02, 19), "the list moved");
    const uint32_t moved = link.lastFrameBytes;
    request(link, list(90, 60, 0), "an empty list");
    request(link, list(30, 30, 1), "a list of one");
    if (level == 4 && !randomWords)
        QVERIFY2(moved * 3 < first * 2,
            qPrintable(QString("first %1 bytes, moved %2").arg(first).arg(moved)));
}

void TestChannels::hiddenExtensions_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("hidden");
    QTest::newRow("MIT-SHM level 3") << 3 << QByteArray("MIT-SHM") << true;
    QTest::newRow("MIT-SHM level 2") << 2 << QByteArray("MIT-SHM") << true;
    QTest::newRow("BIG-REQUESTS level 3") << 3 << QByteArray("BIG-REQUESTS") << false;
    QTest::newRow("BIG-REQUESTS level 2") << 2 << QByteArray("BIG-REQUESTS") << true;
    QTest::newRow("XInputExtension level 2") << 2 << QByteArray("XInputExtension") << true;
    QTest::newRow("Present level 2") << 2 << QByteArray("Present") << true;
    QTest::newRow("Present level 3") << 3 << QByteArray("Present") << false;
    QTest::newRow("GLX level 2") << 2 << QByteArray("GLX") << false;
    QTest::newRow("MIT-SHM level 4") << 4 << QByteArray("MIT-SHM") << true;
    QTest::newRow("BIG-REQUESTS level 4") << 4 << QByteArray("BIG-REQUESTS") << false;
    QTest::newRow("Present level 4") << 4 << QByteArray("Present") << false;
    // beyond the longest known name: byte by byte, renamed all the same
    const QByteArray longShm = "MIT-SHM-" + QByteArray(KnownNames::kLongest, 'x');
    QTest::newRow("long MIT-SHM level 4") << 4 << longShm << true;
    QTest::newRow("long MIT-SHM level 2") << 2 << longShm << true;
    QTest::newRow("longest known name level 4")
        << 4 << QByteArray(KnownNames::kLongest, 'y') << false;
}

// Hidden extensions answer "absent" (first event and error still passed) and are renamed in
// ListExtensions, so that X clients never use what the link cannot carry.
void TestChannels::hiddenExtensions()
{
    QFETCH(int, level);
    QFETCH(QByteArray, name);
    QFETCH(bool, hidden);
    Link link(level, 0);
    XTraffic traffic(false, 1);
    setup(link, traffic);
    Bytes out;
    QVERIFY(link.toServer(traffic.queryExtension(name.toStdString()), out));
    XTraffic::Message reply = traffic.message(32);
    reply.u8(0, 1).u16(2, 1).u8(8, 1).u8(9, 140).u8(10, 90).u8(11, 160);
    const Bytes sent = reply.reply();
    QVERIFY(link.toClient(sent, out));
    Bytes expected = sent;
    if (hidden)
        expected[8] = expected[9] = 0;
    QCOMPARE(out, expected);

    QVERIFY(link.toServer(traffic.coreRequest(99), out));
    XTraffic::Message list = traffic.message(32);
    list.u8(0, 1).u8(1, 2).u16(2, 2).u8(32, 5).raw(33, std::string("SHAPE"));
    list.u8(38, uint32_t(name.size())).raw(39, name.toStdString());
    const Bytes listed = list.reply();
    QVERIFY(link.toClient(listed, out));
    expected = listed;
    if (hidden)
        std::memcpy(expected.data() + 39, "NOT-", 4);
    QCOMPARE(out, expected);
    QVERIFY(link.cachesEqual());
}

void TestChannels::requestBodies_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("rectangles");
    for (int level : { 3, 4 })
        for (int rectangles : { 0, 1, 4, 5, 60 })
            QTest::addRow("%d rectangles level %d", rectangles, level) << level << rectangles;
}

// A request's body of a few words goes word by word through the level-4 link's range coder,
// a longer one as side bytes: each rebuilds exactly, new or repeated or changed.
void TestChannels::requestBodies()
{
    QFETCH(int, level);
    QFETCH(int, rectangles);
    Link link(level, 0);
    XTraffic traffic(false, 5);
    setup(link, traffic);
    renderPresent(link, traffic);
    for (int round = 0; round < 4; ++round) {
        XTraffic::Message fill = traffic.message(20);
        fill.u8(0, RenderMajor).u8(1, 26).u8(4, 1).u32(8, 0x800001).u16(12, 0xffff);
        fill.u16(14, 0x8000).u16(16, 0).u16(18, 0xffff);
        for (int i = 0; i < rectangles; ++i) {
            const uint32_t at = 20 + 8 * uint32_t(i);
            // the same rectangles twice, then moved
            fill.u16(at, 10 * i + (round / 2) * 3).u16(at + 2, 5 * i).u16(at + 4, 7).u16(at + 6, 9);
        }
        request(link, fill.request(), "RenderFillRectangles");
        if (QTest::currentTestFailed())
            return;
    }
}

void TestChannels::extendedOnly_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("kind");
    for (int level : { 2, 3, 4 }) {
        QTest::addRow("big request level %d", level) << level << 0;
        QTest::addRow("9000 clip rectangles level %d", level) << level << 1;
        QTest::addRow("20000 polygon points level %d", level) << level << 2;
        QTest::addRow("short request level %d", level) << level << 3;
        QTest::addRow("long generic event level %d", level) << level << 4;
        QTest::addRow("request with trailing words level %d", level) << level << 5;
    }
}

// What only the extended stream carries; towards a level-2 peer the link ends with a reason.
void TestChannels::extendedOnly()
{
    QFETCH(int, level);
    QFETCH(int, kind);
    Link link(level, 1);
    XTraffic traffic(true, 3);
    setup(link, traffic);
    Bytes message;
    switch (kind) {
    case 0: {
        // A 1 MB PutImage in the BIG-REQUESTS form.
        const uint32_t width = 512, height = 512;
        XTraffic::Message m = traffic.message(28);
        m.u8(0, 72).u8(1, 2).u16(2, 0).u32(8, 0x200001).u32(12, 0x500000).u16(16, width);
        m.u16(18, height).u8(25, 24);
        Bytes bytes = m.bytes();
        bytes.resize(28 + 4 * width * height);
        for (size_t i = 28; i < bytes.size(); ++i)
            bytes[i] = uint8_t(i * 7 / 5);
        XTraffic::Message sized = traffic.message(0);
        sized.raw(0, bytes).u32(4, uint32_t(bytes.size() / 4));
        message = sized.bytes();
        break;
    }
    case 1:
        message = traffic.coreRequest(59, 2);
        break;
    case 2:
        message = traffic.coreRequest(69, 2);
        break;
    case 3: {
        XTraffic::Message m = traffic.message(4);
        m.u8(0, 8).u16(2, 1);
        message = m.bytes();
        break;
    }
    case 4:
        message = traffic.genericEvent(0, 5);
        break;
    case 5: {
        XTraffic::Message m = traffic.message(12);
        m.u8(0, 8).u32(4, 0x200001).u32(8, 0xdeadbeef);
        message = m.request();
        break;
    }
    }
    Bytes out;
    const bool ok = kind == 4 ? link.toClient(message, out) : link.toServer(message, out);
    if (level == 2) {
        QVERIFY(!ok);
        QVERIFY2(link.error.find("level-2") != std::string::npos, link.error.c_str());
        return;
    }
    QVERIFY2(ok, link.error.c_str());
    QCOMPARE(out.size(), message.size());
    QVERIFY(out == message);
    QVERIFY(link.cachesEqual());
}

void TestChannels::errorPopsQueue()
{
    Link link(3, 0);
    XTraffic traffic(false, 5);
    setup(link, traffic);
    const Bytes geometry = traffic.coreRequest(14);
    request(link, geometry, "GetGeometry");
    request(link, traffic.coreRequest(43), "GetInputFocus");
    answer(link, traffic.error(9, 1, 14), "BadDrawable");
    // The error took the first entry; the reply to the second matches the second.
    answer(link, traffic.reply(43, 2, {}), "GetInputFocus reply");
    // A reply nobody waits for travels generically.
    answer(link, traffic.reply(14, 9, geometry), "unexpected reply");
}

// Values beyond a field's coded width are rebuilt masked; what each end remembers of a message
// must be the masked value too, or the next message finds different caches.
void TestChannels::outOfRangeValuesKeepStep()
{
    Link link(3, 0);
    XTraffic traffic(false, 2);
    setup(link, traffic);
    Bytes press = traffic.event(2, 0);
    press[11] = 0xff; // root window with its top bits set
    press[30] = 7; // same-screen beyond one bit
    Bytes out;
    QVERIFY(link.toClient(press, out));
    QVERIFY(link.cachesEqual());
    press[0] = 3;
    QVERIFY(link.toClient(press, out));
    QVERIFY(link.cachesEqual());
    XTraffic::Message property = traffic.message(24);
    property.u8(0, 20).u32(4, 0x200001).u32(8, 0xe0000017).u32(20, 100); // RESOURCE_MANAGER?
    QVERIFY(link.toServer(property.request(), out));
    XTraffic::Message reply = traffic.message(32);
    reply.u8(0, 1).u8(1, 8).u16(2, 1).u32(8, 31).u32(16, 4).raw(32, std::string("a:b\n"));
    QVERIFY(link.toClient(reply.reply(), out));
    QVERIFY(link.cachesEqual());
}

void TestChannels::repeatsCostBits_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<uint32_t>("maxBytes");
    QTest::newRow("RESOURCE_MANAGER read twice") << 0 << 6u;
    QTest::newRow("KeyRelease after its KeyPress") << 1 << 12u;
    QTest::newRow("keyboard mapping read twice") << 2 << 3u;
    QTest::newRow("font queried twice") << 3 << 30u;
}

// Repetitive answers cost a bit or a slot number the second time, and still rebuild exactly.
void TestChannels::repeatsCostBits()
{
    QFETCH(int, kind);
    QFETCH(uint32_t, maxBytes);
    Link link(3, 0);
    XTraffic traffic(false, 9);
    setup(link, traffic);
    const uint8_t opcode = kind == 0 ? 20 : kind == 2 ? 101 : 47;
    uint32_t first = 0;
    for (int round = 0; round < 2; ++round) {
        if (kind == 1) {
            Bytes press = traffic.event(2, m_sequence);
            answer(link, press, "KeyPress");
            first = link.lastFrameBytes;
            press[0] = 3;
            answer(link, press, "KeyRelease");
            break;
        }
        const Bytes req = traffic.coreRequest(opcode, 1);
        request(link, req, "request");
        XTraffic again(false, 4); // the same answer both times
        answer(link, again.reply(opcode, m_sequence, req, 1), "reply");
        if (round == 0)
            first = link.lastFrameBytes;
    }
    QVERIFY2(link.lastFrameBytes <= maxBytes,
        QByteArray::number(link.lastFrameBytes) + " bytes after " + QByteArray::number(first));
}

void TestChannels::damagedFramesFail_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("toServer");
    QTest::addColumn<QByteArray>("frame");
    QTest::newRow("server: bad opcode index") << 3 << true << QByteArray::fromHex("08");
    QTest::newRow("server: escape cut short") << 3 << true << QByteArray::fromHex("20");
    QTest::newRow("server: huge generic length") << 3 << true << QByteArray::fromHex("3fffffffff");
    QTest::newRow("server: all ones") << 3 << true << QByteArray(64, '\xff');
    QTest::newRow("client: bad first-byte index") << 3 << false << QByteArray::fromHex("04");
    QTest::newRow("client: huge generic reply")
        << 3 << false << QByteArray::fromHex("2020ffffffffff");
    QTest::newRow("client: all ones") << 3 << false << QByteArray(64, '\xff');
    // The modelled link: a bit for side bytes, the range-coded part, the zstd side stream and
    // the range-coded part's length at the end.
    for (bool toServer : { true, false }) {
        const char *end = toServer ? "server" : "client";
        QTest::addRow("%s level 4: all ones", end) << 4 << toServer << QByteArray(64, '\xff');
        QTest::addRow("%s level 4: range part beyond the frame", end)
            << 4 << toServer << QByteArray::fromHex("8005");
        QTest::addRow("%s level 4: side stream not zstd", end)
            << 4 << toServer << QByteArray::fromHex("80123456789abcdef001");
        QTest::addRow("%s level 4: messages without end", end)
            << 4 << toServer << QByteArray::fromHex("7fffffffff");
        QTest::addRow("%s level 4: empty", end) << 4 << toServer << QByteArray();
    }
}

// A damaged frame after a valid setup is a decode failure with a reason, never a crash.
void TestChannels::damagedFramesFail()
{
    QFETCH(int, level);
    QFETCH(bool, toServer);
    QFETCH(QByteArray, frame);
    Link link(level, 0);
    XTraffic traffic(false, 5);
    setup(link, traffic);
    Channel &receiver = toServer ? static_cast<Channel &>(link.server) : link.client;
    const bool ok = receiver.decodeProxyData(
        reinterpret_cast<const uint8_t *>(frame.constData()), uint32_t(frame.size()), link.output);
    QVERIFY(!ok);
    QVERIFY(!receiver.errorString().empty());
}

void TestChannels::goldenBits_data()
{
    QTest::addColumn<std::vector<GoldenStep>>("steps");
    XTraffic traffic(false, 1);
    const uint32_t window = 0x200005, sibling = 0x200009, gc = 0x40000b;
    const auto mapWindow = traffic.message(8).u8(0, 8).u32(4, window).request();
    QTest::newRow("MapWindow twice") << std::vector<GoldenStep> {
        { mapWindow,
            [=](Primitives &p) {
                p.opcode(8);
                p.cached("window", 16, window, 29);
            } },
        { mapWindow,
            [=](Primitives &p) {
                p.opcode(8);
                p.cached("window", 16, window, 29);
            } },
    };
    // XRaiseWindow and XLowerWindow: the stack-mode alone, through its own value cache like
    // every value.
    const auto restack = [&](uint32_t mode) {
        return GoldenStep {
            traffic.message(16).u8(0, 12).u32(4, window).u16(8, 0x40).u32(12, mode).request(),
            [=](Primitives &p) {
                p.opcode(12);
                p.cached("window", 16, window, 29);
                p.cached("configure mask", 4, 0x40, 7);
                p.cached("configure value 6", 8, mode, 3);
            }
        };
    };
    QTest::newRow("ConfigureWindow stack-mode")
        << std::vector<GoldenStep> { restack(0), restack(1), restack(0) };
    QTest::newRow("ConfigureWindow every value") << std::vector<GoldenStep> {
        { traffic.message(36)
                .u8(0, 12)
                .u32(4, window)
                .u16(8, 0x7f)
                .u32(12, 0xfffffffb) // x = -5
                .u32(16, 20)
                .u32(20, 300)
                .u32(24, 200)
                .u32(28, 1)
                .u32(32, sibling)
                .u32(36, 3)
                .request(),
            [=](Primitives &p) {
                p.opcode(12);
                p.cached("window", 16, window, 29);
                p.cached("configure mask", 4, 0x7f, 7);
                p.cached("configure value 0", 8, 0xfffb, 16);
                p.cached("configure value 1", 8, 20, 16);
                p.cached("configure value 2", 8, 300, 16);
                p.cached("configure value 3", 8, 200, 16);
                p.cached("configure value 4", 8, 1, 16);
                p.cached("configure value 5", 8, sibling, 29);
                p.cached("configure value 6", 8, 3, 3);
            } },
    };
    // GC components of 4 bits or less go as direct bits.
    QTest::newRow("ChangeGC function, foreground, line-style") << std::vector<GoldenStep> {
        { traffic.message(16).u8(0, 56).u32(4, gc).u32(8, 0x1).u32(12, 6).request(),
            [=](Primitives &p) {
                p.opcode(56);
                p.cached("gc", 16, gc, 29);
                p.cached("gc mask", 8, 0x1, 23);
                p.direct(6, 4);
            } },
        { traffic.message(20)
                .u8(0, 56)
                .u32(4, gc)
                .u32(8, 0x24)
                .u32(12, 0xff00ff)
                .u32(16, 2)
                .request(),
            [=](Primitives &p) {
                p.opcode(56);
                p.cached("gc", 16, gc, 29);
                p.cached("gc mask", 8, 0x24, 23);
                p.cached("gc value 2", 32, 0xff00ff, 32);
                p.direct(2, 2);
            } },
    };
}

// The stream as the coding rules define it, bit for bit: round trips cannot see a mistake
// that both of our ends share, but a peer built from the rules would lose step on it.
void TestChannels::goldenBits()
{
    QFETCH(std::vector<GoldenStep>, steps);
    for (int level : { 2, 3 }) {
        Link link(level, 0);
        XTraffic traffic(false, 1);
        setup(link, traffic);
        if (QTest::currentTestFailed())
            return;
        Primitives peer;
        for (const GoldenStep &step : steps) {
            request(link, step.request, "golden request");
            if (QTest::currentTestFailed())
                return;
            const QByteArray sent(
                reinterpret_cast<const char *>(link.frame.getData()), link.frame.getLength());
            step.bits(peer);
            const QByteArray expected = peer.frame();
            QVERIFY2(sent == expected,
                qPrintable(QStringLiteral("level %1: sent %2, the rules give %3")
                               .arg(level)
                               .arg(QString::fromLatin1(sent.toHex(' ')),
                                   QString::fromLatin1(expected.toHex(' ')))));
        }
    }
}

void TestChannels::emptyTrueColourImage_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("depth");
    QTest::addColumn<int>("leftPad");
    for (int level : { 2, 3, 4 }) {
        QTest::addRow("level %d, 0x0 depth 24", level) << level << 0 << 0 << 24 << 0;
        QTest::addRow("level %d, 0x9 depth 32", level) << level << 0 << 9 << 32 << 0;
        QTest::addRow("level %d, 9x0 depth 24", level) << level << 9 << 0 << 24 << 0;
        QTest::addRow("level %d, 0x0 with a left-pad", level) << level << 0 << 0 << 24 << 3;
    }
}

// A legal empty true-colour image has no JPEG form. It must not end the link, must keep the
// sequence numbers (the next request's reply still matches) and must leave the X server
// the same verdict.
void TestChannels::emptyTrueColourImage()
{
    QFETCH(int, level);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, depth);
    QFETCH(int, leftPad);
    Link link(level, 5);
    XTraffic traffic(false, 3);
    setup(link, traffic);
    const Bytes put = traffic.message(24)
                          .u8(0, 72)
                          .u8(1, 2)
                          .u32(4, 0x200002)
                          .u32(8, 0x200003)
                          .u16(12, uint32_t(width))
                          .u16(14, uint32_t(height))
                          .u16(16, 5)
                          .u16(18, 6)
                          .u8(20, uint32_t(leftPad))
                          .u8(21, uint32_t(depth))
                          .request();
    Bytes out;
    QVERIFY2(link.toServer(put, out), link.error.c_str());
    Bytes expected = put;
    if (level < 3) {
        expected[1] = 1; // the XYPixmap it equals
        if (leftPad)
            expected[20] = 255; // refused as XYPixmap as it was as ZPixmap
    }
    QCOMPARE(out, expected);
    QVERIFY(link.cachesEqual());
    const Bytes focus = traffic.coreRequest(43);
    request(link, focus, "GetInputFocus");
    answer(link, traffic.reply(43, 2, focus), "GetInputFocus reply");
}

void TestChannels::frameBounds_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<qulonglong>("requestFrames");
    QTest::addColumn<qulonglong>("answerFrames");
    // Frame target, the largest message at its costliest coding, the per-message allowance.
    const qulonglong target = 262144, allowance = 16384,
                     answers = 262144 + 3ull * (1 << 28) + 16384;
    QTest::newRow("level 2") << 2 << target + 64 * 262140ull + allowance << answers;
    QTest::newRow("level 3") << 3 << target + 9 * 16777212ull + allowance << answers;
    QTest::newRow("level 4") << 4 << target + 12 * 16777212ull + allowance
                             << 262144 + 12ull * (1 << 28) + 16384;
}

// Each end refuses a frame its peer could not have produced at the link's level, and produces
// none its peer would refuse.
void TestChannels::frameBounds()
{
    QFETCH(int, level);
    QFETCH(qulonglong, requestFrames);
    QFETCH(qulonglong, answerFrames);
    Link link(level, 0);
    QCOMPARE(link.server.maxIncomingFrame(), requestFrames);
    QCOMPARE(link.client.maxOutgoingFrame(), requestFrames);
    QCOMPARE(link.client.maxIncomingFrame(), answerFrames);
    QCOMPARE(link.server.maxOutgoingFrame(), answerFrames);
    XTraffic traffic(false, 1);
    setup(link, traffic);
    if (requestFrames > (64u << 20))
        return; // the level-2 row shows the refusal without a frame this size
    const std::vector<uint8_t> tooLong(requestFrames + 1, 0);
    QVERIFY(!link.server.decodeProxyData(tooLong.data(), uint32_t(tooLong.size()), link.output));
    QVERIFY2(link.server.errorString().find("longer than any") != std::string::npos,
        link.server.errorString().c_str());
}

// However much waits, a frame ends soon after the target, and the frames rebuild it all.
void TestChannels::longInputSplitsIntoFrames()
{
    QFETCH(int, level);
    Link link(level, 0);
    XTraffic traffic(false, 4);
    setup(link, traffic);
    Bytes all;
    while (all.size() < 4 * Channel::kFrameTarget) {
        const Bytes generic = traffic.coreRequest(73); // carried byte for byte
        all.insert(all.end(), generic.begin(), generic.end());
    }
    std::memcpy(link.clientInput.reserve(uint32_t(all.size())), all.data(), all.size());
    Bytes rebuilt;
    int frames = 0;
    for (;;) {
        QVERIFY(link.client.encodeLocalData(link.clientInput, link.frame));
        if (link.frame.getLength() == 0)
            break;
        ++frames;
        QVERIFY(link.frame.getLength() < Channel::kFrameTarget + 64);
        QVERIFY2(
            link.server.decodeProxyData(link.frame.getData(), link.frame.getLength(), link.output),
            link.server.errorString().c_str());
        rebuilt.insert(
            rebuilt.end(), link.output.data(), link.output.data() + link.output.length());
    }
    QVERIFY(frames >= 4);
    QVERIFY(rebuilt == all);
    QVERIFY(link.cachesEqual());
}

// A reset pair behaves bit for bit like a new one, whatever its channels went through.
void TestChannels::resetLikeNew()
{
    QFETCH(int, level);
    Link used(level, 6, 1 << 16);
    XTraffic before(true, 8);
    setup(used, before);
    for (uint8_t opcode : coreOpcodes) {
        const Bytes req = before.coreRequest(opcode, 1);
        request(used, req, "before the reset");
        if (queued.count(opcode))
            answer(used, before.reply(opcode, m_sequence, req, 1), "reply before the reset");
    }
    used.client.reset();
    used.server.reset();
    Link fresh(level, 6, 1 << 16);
    QVERIFY(used.client.requestCaches() == fresh.client.requestCaches());
    QVERIFY(used.server.replyCaches() == fresh.server.replyCaches());

    // The same traffic, in the other byte order, through both.
    XTraffic a(false, 3), b(false, 3);
    Bytes outA, outB;
    const auto both = [&](bool toServer, const Bytes &x, const Bytes &y) {
        QVERIFY(toServer ? used.toServer(x, outA) : used.toClient(x, outA));
        const QByteArray frameA(
            reinterpret_cast<const char *>(used.frame.getData()), used.frame.getLength());
        QVERIFY(toServer ? fresh.toServer(y, outB) : fresh.toClient(y, outB));
        const QByteArray frameB(
            reinterpret_cast<const char *>(fresh.frame.getData()), fresh.frame.getLength());
        QCOMPARE(frameA, frameB);
        QVERIFY(outA == outB);
    };
    both(true, a.setupRequest(), b.setupRequest());
    both(false, a.setupReply(0, 0), b.setupReply(0, 0));
    for (uint8_t opcode : coreOpcodes) {
        both(true, a.coreRequest(opcode), b.coreRequest(opcode));
        if (QTest::currentTestFailed())
            return;
    }
    QVERIFY(used.cachesEqual());
}

// On the extended stream a true-colour image whose JPEG would outgrow its pixels (thin and
// noisy) goes through zlib, losslessly, which keeps frames within the bound.
void TestChannels::jpegNeverLargerThanPixels()
{
    QFETCH(int, level);
    Link link(level, 5);
    XTraffic traffic(false, 6);
    setup(link, traffic);
    XTraffic::Message put = traffic.message(24 + 4 * 200);
    put.u8(0, 72).u8(1, 2).u32(4, 0x200002).u32(8, 0x200003).u16(12, 1).u16(14, 200).u8(21, 24);
    for (uint32_t y = 0; y < 200; ++y)
        put.u32(24 + 4 * y, traffic.next(24));
    const Bytes thin = put.request();
    request(link, thin, "thin noisy image");
    QVERIFY(link.lastFrameBytes < thin.size() + 64);
}

void TestChannels::getImageReplies_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("bigEndian");
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("depth");
    QTest::addColumn<int>("extraUnits"); // reply data beyond the image the request asked for
    QTest::addColumn<uint32_t>("maxBytes");
    for (const int level : { 2, 3, 4 }) {
        // level 4 codes a two-colour picture as a bit plane: a few hundred bytes, where its
        // side stream took 700-940
        const uint32_t small = level == 4 ? 500 : UINT32_MAX;
        for (const bool big : { false, true }) {
            const char *order = big ? "msb first" : "lsb first";
            QTest::addRow("level %d %s: depth 24 ZPixmap", level, order)
                << level << big << 2 << 24 << 0 << small;
            QTest::addRow("level %d %s: depth 16 ZPixmap", level, order)
                << level << big << 2 << 16 << 0 << small;
            QTest::addRow("level %d %s: XY planes", level, order)
                << level << big << 1 << 8 << 0 << UINT32_MAX;
            QTest::addRow("level %d %s: reply longer than its image", level, order)
                << level << big << 2 << 24 << 1 << UINT32_MAX;
        }
    }
}

void TestChannels::getImageReplies()
{
    QFETCH(int, level);
    QFETCH(bool, bigEndian);
    QFETCH(int, format);
    QFETCH(int, depth);
    QFETCH(int, extraUnits);
    QFETCH(uint32_t, maxBytes);
    Link link(level, 0);
    XTraffic traffic(bigEndian, 5);
    setup(link, traffic);
    const uint32_t width = 97, height = 60;
    for (int round = 0; round < 2; ++round) {
        const Bytes req = traffic.message(20)
                              .u8(0, 73)
                              .u8(1, uint32_t(format))
                              .u32(4, traffic.id())
                              .u16(12, width)
                              .u16(14, height)
                              .u32(16, 0xffffffffu)
                              .request();
        request(link, req, "GetImage");
        const uint32_t bitsPerPixel = format == 1 ? 1 : depth == 24 ? 32 : uint32_t(depth);
        const uint32_t rowBytes = (width * bitsPerPixel + 31) / 32 * 4;
        const uint32_t planes = format == 1 ? uint32_t(depth) : 1;
        XTraffic::Message reply
            = traffic.message(32 + rowBytes * height * planes + 4 * uint32_t(extraUnits));
        reply.u8(0, 1).u8(1, uint32_t(depth)).u16(2, m_sequence).u32(8, 0x21);
        // rings in two colours, moving each round and differing per plane
        for (uint32_t y = 0; y < height * planes; ++y) {
            const uint32_t at = 32 + y * rowBytes;
            const int dy = int(y % height) - 30 - round;
            const int divisor = 37 + int(y / height);
            auto line = [&](uint32_t x) {
                const int dx = int(x) - 48 + 3 * round;
                return (dx * dx + dy * dy) / (8 * divisor) % 2 == 0;
            };
            for (uint32_t x = 0; x < width && bitsPerPixel > 1; ++x) {
                if (bitsPerPixel == 32)
                    reply.u32(at + 4 * x, line(x) ? 0x0000ff : 0xf0f0f0);
                else
                    reply.u16(at + 2 * x, line(x) ? 0x001f : 0xe79c);
            }
            for (uint32_t j = 0; j < rowBytes && bitsPerPixel == 1; ++j) {
                uint32_t byte = 0;
                for (uint32_t k = 0; k < 8 && 8 * j + k < width; ++k)
                    byte |= line(8 * j + k) ? (bigEndian ? 0x80u >> k : 1u << k) : 0;
                reply.u8(at + j, byte);
            }
        }
        answer(link, reply.reply(), "GetImage reply");
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(link.lastFrameBytes <= maxBytes, QByteArray::number(link.lastFrameBytes));
    }
}

QTEST_GUILESS_MAIN(TestChannels)
#include "tst_channels.moc"
