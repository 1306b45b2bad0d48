#include "knownnames.h"
#include "linkmodel.h"

#include <QtTest>

#include <algorithm>
#include <string>
#include <vector>

namespace
{

using Names = std::vector<std::string>;

const uint8_t *data(const std::string &s)
{
    return reinterpret_cast<const uint8_t *>(s.data());
}

// One direction of a level-4 link: names go through the encoding model into a frame and
// come back out of the decoding one, each in a message of the given kind.
struct NameLink {
    NameLink()
        : encoder(LinkModel::Role::Encode, keys, 1 << 20)
        , decoder(LinkModel::Role::Decode, keys, 1 << 20)
    {
    }
    // The names as the encoder's frame.
    std::vector<uint8_t> encode(const Names &names, uint32_t kind)
    {
        encoder.startFrame();
        for (const std::string &name : names) {
            encoder.setKind(kind);
            std::vector<uint8_t> bytes(name.begin(), name.end());
            if (!encoder.name(bytes.data(), uint32_t(bytes.size())))
                return {};
        }
        std::vector<uint8_t> frame;
        std::string error;
        if (!encoder.finishFrame(frame, error))
            return {};
        return frame;
    }
    // The frame's bytes; false when the decoder refused it or rebuilt other names.
    bool carry(const Names &names, uint32_t kind, size_t &frameBytes)
    {
        const std::vector<uint8_t> frame = encode(names, kind);
        frameBytes = frame.size();
        if (!decoder.startDecoding(frame.data(), uint32_t(frame.size())))
            return false;
        for (const std::string &name : names) {
            decoder.setKind(kind);
            std::vector<uint8_t> bytes(name.size(), 0);
            if (!decoder.name(bytes.data(), uint32_t(bytes.size()))
                || std::string(bytes.begin(), bytes.end()) != name)
                return false;
        }
        return decoder.finishDecoding();
    }
    CacheKeys keys;
    LinkModel encoder;
    LinkModel decoder;
};

} // namespace

class TestKnownNames : public QObject
{
    Q_OBJECT

private slots:
    void mostRecentFirst();
    void successorFollowsKind();
    void oldestMakesWay();
    void searchesFollowRecency_data();
    void searchesFollowRecency();
    void roundTrip_data();
    void roundTrip();
    void repeatedStartCostsLittle();
    void unknownIndexFails();
};

void TestKnownNames::mostRecentFirst()
{
    KnownNames names;
    for (const std::string s : { "WM_NAME", "WM_HINTS", "WM_ICON", "WM_TEXT" })
        names.use(16, data(s), uint32_t(s.size()));
    QCOMPARE(names.countOfLength(7), 3u);
    QCOMPARE(names.find(data(std::string("WM_TEXT")), 7), 0);
    QCOMPARE(names.find(data(std::string("WM_NAME")), 7), 2);
    QCOMPARE(names.find(data(std::string("WM_HINTS")), 8), 0);
    QCOMPARE(names.find(data(std::string("WM_SIZE")), 7), -1);
    names.use(16, data(std::string("WM_NAME")), 7);
    QCOMPARE(names.find(data(std::string("WM_NAME")), 7), 0);
    const int entry = names.entryOfLength(7, 1);
    QCOMPARE(std::string(reinterpret_cast<const char *>(names.bytes(entry)), names.length(entry)),
        std::string("WM_TEXT"));
    QCOMPARE(names.entryOfLength(7, 3), -1);
}

void TestKnownNames::successorFollowsKind()
{
    KnownNames names;
    const std::string a = "Custom Init", b = "Custom Data", c = "RENDER";
    names.use(16, data(a), 11);
    names.use(16, data(b), 11);
    names.use(98, data(c), 6); // another kind of message does not break the chain
    QCOMPARE(names.successor(16), -1);
    names.use(16, data(a), 11);
    const int next = names.successor(16);
    QVERIFY(next >= 0);
    QCOMPARE(std::string(reinterpret_cast<const char *>(names.bytes(next)), 11), b);
    QCOMPARE(names.successor(98), -1);
}

void TestKnownNames::oldestMakesWay()
{
    KnownNames names;
    for (uint32_t i = 0; i <= KnownNames::kCapacity; ++i) {
        const std::string s = "ATOM_" + std::to_string(1000 + i);
        names.use(16, data(s), uint32_t(s.size()));
    }
    QCOMPARE(names.countOfLength(9), KnownNames::kCapacity);
    QCOMPARE(names.find(data(std::string("ATOM_1000")), 9), -1);
    QCOMPARE(names.find(data(std::string("ATOM_1001")), 9), int(KnownNames::kCapacity) - 1);
    QCOMPARE(names.find(data("ATOM_" + std::to_string(1000 + KnownNames::kCapacity)), 9), 0);
    // a name of another length in the oldest's place: one fewer of the oldest's length
    names.add(16, data(std::string("WM_NAME")), 7);
    QCOMPARE(names.countOfLength(9), KnownNames::kCapacity - 1);
    QCOMPARE(names.countOfLength(7), 1u);
    QCOMPARE(names.find(data(std::string("ATOM_1001")), 9), -1);
    QCOMPARE(names.find(data(std::string("WM_NAME")), 7), 0);
}

void TestKnownNames::searchesFollowRecency_data()
{
    QTest::addColumn<int>("uses");
    QTest::addColumn<int>("distinct");
    QTest::newRow("few, all new") << 40 << 1000;
    QTest::newRow("few, repeated") << 300 << 60;
    QTest::newRow("past capacity, repeated") << 2000 << 400;
    QTest::newRow("past capacity, all new") << 700 << 100000;
}

// Names of many lengths used in a mixed order: each search by length (find, entryOfLength)
// must see the names of that length as the list holds them, most recent first, however names
// were promoted or made way for others of another length.
void TestKnownNames::searchesFollowRecency()
{
    QFETCH(int, uses);
    QFETCH(int, distinct);
    KnownNames names;
    std::vector<std::string> recent; // most recent first
    uint32_t seed = 12345;
    for (int u = 0; u < uses; ++u) {
        seed = seed * 1103515245u + 12345u;
        const uint32_t pick = (seed >> 8) % uint32_t(distinct);
        // lengths 0 to 12, several names sharing each; the first byte alone does not tell all
        // names of a length apart
        std::string s = std::string(pick % 13, 'a');
        for (size_t i = 1; i < s.size(); ++i)
            s[i] = char('a' + (pick / 13 >> (2 * (i - 1)) & 3));
        const std::string &name = s;
        names.use(7, data(name), uint32_t(name.size()));
        recent.erase(std::remove(recent.begin(), recent.end(), s), recent.end());
        recent.insert(recent.begin(), s);
        if (recent.size() > KnownNames::kCapacity)
            recent.pop_back();
    }
    for (uint32_t length = 0; length <= 13; ++length) {
        std::vector<std::string> ofLength;
        for (const std::string &s : recent)
            if (s.size() == length)
                ofLength.push_back(s);
        QCOMPARE(names.countOfLength(length), uint32_t(ofLength.size()));
        for (size_t i = 0; i < ofLength.size(); ++i) {
            const std::string &name = ofLength[i];
            QCOMPARE(names.find(data(name), length), int(i));
            const int entry = names.entryOfLength(length, uint32_t(i));
            QVERIFY(entry >= 0);
            QCOMPARE(std::string(
                         reinterpret_cast<const char *>(names.bytes(entry)), names.length(entry)),
                name);
        }
        QCOMPARE(names.entryOfLength(length, uint32_t(ofLength.size())), -1);
        const std::string absent(length, 'z'); // the empty name is among them
        if (length > 0)
            QCOMPARE(names.find(data(absent), length), -1);
    }
}

void TestKnownNames::roundTrip_data()
{
    QTest::addColumn<Names>("names");
    QTest::newRow("new names") << Names { "BIG-REQUESTS", "XKEYBOARD", "RENDER" };
    QTest::newRow("repeats") << Names { "WM_PROTOCOLS", "WM_PROTOCOLS", "WM_DELETE_WINDOW",
        "WM_PROTOCOLS" };
    QTest::newRow("same length, other bytes") << Names { "AAAA", "AAAB", "AAAA", "BAAA" };
    QTest::newRow("empty") << Names { "", "", "X", "" };
    QTest::newRow("longest") << Names { std::string(KnownNames::kLongest, 'z'),
        std::string(KnownNames::kLongest, 'z'), std::string(KnownNames::kLongest - 1, 'y') };
    QTest::newRow("every byte") << Names { std::string("\0\x01\xfe\xff", 4), "\x80\x7f" };
}

void TestKnownNames::roundTrip()
{
    QFETCH(Names, names);
    NameLink link;
    size_t bytes = 0;
    QVERIFY(link.carry(names, 16, bytes));
    QVERIFY(link.carry(names, 16, bytes)); // again, now known
}

// A client's start repeats the names of the last one in the same order: a few bits each.
void TestKnownNames::repeatedStartCostsLittle()
{
    const Names start
        = { "Custom Init", "Custom Data", "SCREEN_RESOURCES", "WM_LOCALE_NAME", "WM_CLIENT_LEADER",
              "WM_DELETE_WINDOW", "WM_PROTOCOLS", "_NET_WM_PID", "_NET_WM_NAME", "UTF8_STRING" };
    NameLink link;
    size_t first = 0, again = 0;
    QVERIFY(link.carry(start, 16, first));
    for (int i = 0; i < 4; ++i)
        QVERIFY(link.carry(start, 16, again));
    QVERIFY2(again <= 4 && first > 60,
        qPrintable(QString("first %1 bytes, again %2").arg(first).arg(again)));
}

// A frame naming a known name its receiver never saw is refused, not read out of bounds.
void TestKnownNames::unknownIndexFails()
{
    NameLink link;
    size_t bytes = 0;
    QVERIFY(link.carry({ "CCC" }, 1, bytes));
    QVERIFY(!link.encode({ "AAA", "BBB" }, 1).empty()); // a frame the receiver never gets
    QVERIFY(!link.carry({ "AAA" }, 2, bytes));
    QVERIFY(link.decoder.errorText().find("beyond") != std::string::npos);
}

QTEST_APPLESS_MAIN(TestKnownNames)
#include "tst_knownnames.moc"
