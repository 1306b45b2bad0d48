#include "recentmessages.h"

#include <QtTest>

#include <cstdint>
#include <deque>
#include <random>
#include <vector>

namespace
{

using Bytes = std::vector<uint8_t>;

// What RecentMessages keeps, the plain way: the messages most recent first, at most kEntries.
struct Reference {
    std::deque<Bytes> entries;

    int find(const Bytes &message)
    {
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i] == message) {
                toFront(i);
                return int(i);
            }
        return -1;
    }
    const Bytes *take(uint32_t index)
    {
        if (index >= entries.size())
            return nullptr;
        toFront(index);
        return &entries.front();
    }
    void add(const Bytes &message)
    {
        entries.push_front(message);
        if (entries.size() > RecentMessages::kEntries)
            entries.pop_back();
    }
    void toFront(size_t i)
    {
        Bytes moved = std::move(entries[i]);
        entries.erase(entries.begin() + std::ptrdiff_t(i));
        entries.push_front(std::move(moved));
    }
};

} // namespace

class TestRecentMessages : public QObject
{
    Q_OBJECT

private slots:
    void sameMovesAsAPlainList_data();
    void sameMovesAsAPlainList();
};

void TestRecentMessages::sameMovesAsAPlainList_data()
{
    QTest::addColumn<uint32_t>("distinct");
    QTest::addColumn<uint32_t>("length");
    QTest::addColumn<bool>("adopted"); // the decoding end hands over its rebuilt copy
    // fewer kinds of message than entries: every one stays; more: the oldest give way, and
    // the places they leave take new messages (searched as those, not as what was there)
    QTest::newRow("few, short") << 20u << 8u << false;
    QTest::newRow("more than the entries, short") << 200u << 8u << false;
    QTest::newRow("more than the entries, long") << 150u << 300u << false;
    QTest::newRow("few, adopted") << 20u << 8u << true;
    QTest::newRow("more than the entries, adopted") << 150u << 300u << true;
}

// The encoding end searches before each message it adds, the decoding end only takes: both
// must see the same places as a plain most-recent-first list whatever the order of the calls.
void TestRecentMessages::sameMovesAsAPlainList()
{
    QFETCH(uint32_t, distinct);
    QFETCH(uint32_t, length);
    QFETCH(bool, adopted);
    std::mt19937 random(7);
    std::vector<Bytes> messages(distinct, Bytes(length));
    for (uint32_t i = 0; i < distinct; ++i)
        for (uint32_t j = 0; j < length; ++j)
            messages[i][j] = uint8_t(j < 4 ? i >> (8 * j) : random());
    RecentMessages encoding, decoding;
    Reference reference;
    Bytes rebuilt; // what the decoding end rebuilds each message in
    for (int step = 0; step < 5000; ++step) {
        // mostly recent messages, now and then any of them
        const uint32_t pick
            = random() % 4 == 0 ? random() % distinct : (uint32_t(step) + random() % 8) % distinct;
        const Bytes &message = messages[pick];
        const int expected = reference.find(message);
        const int found = encoding.find(message.data(), length);
        QCOMPARE(found, expected);
        if (found < 0) {
            reference.add(message);
            encoding.add(message.data(), length);
            if (adopted) {
                rebuilt.assign(message.begin(), message.end());
                decoding.adopt(rebuilt);
            } else {
                decoding.add(message.data(), length);
            }
        } else {
            const std::vector<uint8_t> *taken = decoding.take(uint32_t(found));
            QVERIFY(taken);
            QVERIFY(*taken == message);
        }
    }
    QVERIFY(!decoding.take(RecentMessages::kEntries));
}

QTEST_APPLESS_MAIN(TestRecentMessages)
#include "tst_recentmessages.moc"
