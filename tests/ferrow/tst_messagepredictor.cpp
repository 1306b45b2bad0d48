#include "messagepredictor.h"

#include <QtTest>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace
{

using Bytes = std::vector<uint8_t>;

// Distinct 16-bit values in no arithmetic progression: no word is another's step by design.
uint16_t scattered(uint32_t j)
{
    uint16_t x = uint16_t(j * 0x9e37u + 0x79b9u);
    x ^= x >> 7;
    x = uint16_t(x * 0x5bd1u);
    x ^= x >> 9;
    return x;
}

void putWord(Bytes &message, uint32_t i, uint16_t word, bool bigEndian)
{
    message[2 * i + (bigEndian ? 0 : 1)] = uint8_t(word >> 8);
    message[2 * i + (bigEndian ? 1 : 0)] = uint8_t(word);
}

uint16_t wordOf(const Bytes &message, uint32_t i, bool bigEndian)
{
    return bigEndian ? uint16_t(message[2 * i] << 8 | message[2 * i + 1])
                     : uint16_t(message[2 * i + 1] << 8 | message[2 * i]);
}

// A message of kind 74 and its length, zeros after.
Bytes headed(uint32_t words, bool bigEndian)
{
    Bytes message(2 * words);
    putWord(message, 0, 74, bigEndian);
    putWord(message, 1, uint16_t(words / 2), bigEndian);
    return message;
}

// Holds every message but the last and checks that the predictor offers the last word for word.
void offersTheLast(const std::vector<Bytes> &messages, uint32_t words, bool bigEndian)
{
    MessagePredictor predictor;
    predictor.setBigEndian(bigEndian);
    for (size_t n = 0; n + 1 < messages.size(); ++n)
        predictor.add(MessagePredictor::kindOf(messages[n].data()), messages[n].data(), 2 * words,
            true, false);
    uint32_t length = 0;
    uint32_t context = 0;
    QVERIFY(predictor.offer(length, context));
    QCOMPARE(length, 2 * words);
    const Bytes offered(predictor.offered(), predictor.offered() + 2 * words);
    for (uint32_t i = 0; i < words; ++i)
        QVERIFY2(wordOf(offered, i, bigEndian) == wordOf(messages.back(), i, bigEndian),
            qPrintable(QStringLiteral("word %1").arg(i)));
}

} // namespace

class TestMessagePredictor : public QObject
{
    Q_OBJECT

private slots:
    void rulesOfEveryWord_data();
    void rulesOfEveryWord();
    void firstRuleTaken_data();
    void firstRuleTaken();
    void runOfCopiesAmongSteps_data();
    void runOfCopiesAmongSteps();
    void exceptionTakesItsRule_data();
    void exceptionTakesItsRule();
    void earlierMessage_data();
    void earlierMessage();
    void earlierMessageGoesOnByItsSteps_data();
    void earlierMessageGoesOnByItsSteps();
    void offerNotTakenKeepsHistory_data();
    void offerNotTakenKeepsHistory();
    void bestStrideAfterExceptions();
    void shiftedTextKeepsItsCopy_data();
    void shiftedTextKeepsItsCopy();
    void loopFound_data();
    void loopFound();
    void loopRunHeld_data();
    void loopRunHeld();
};

void TestMessagePredictor::rulesOfEveryWord_data()
{
    QTest::addColumn<uint32_t>("words");
    QTest::addColumn<bool>("bigEndian");
    QTest::addColumn<uint32_t>("back");
    QTest::addColumn<int>("shift");
    QTest::addColumn<bool>("zeroAtEnd");
    QTest::newRow("a word along, 14 words") << 14u << false << 1u << 1 << false;
    QTest::newRow("a word along, a line of text") << 50u << false << 1u << 1 << false;
    QTest::newRow("a word along, the longest") << 64u << false << 1u << 1 << false;
    QTest::newRow("a word along, MSB first") << 50u << true << 1u << 1 << false;
    QTest::newRow("two words back, the longest") << 64u << false << 1u << -2 << false;
    QTest::newRow("in place, two messages back") << 33u << false << 2u << 0 << false;
    QTest::newRow("a word along, two messages back") << 64u << true << 2u << 1 << false;
    QTest::newRow("two words along, two messages back") << 40u << false << 2u << 2 << false;
    // the last word is 0, as the memory past the message it would copy from
    QTest::newRow("no copy from past the end") << 50u << false << 1u << 1 << true;
    QTest::newRow("no copy from past the end, the longest") << 64u << false << 1u << 2 << true;
}

// Each word of a message is inferred a rule from the messages before it (the first of: its
// step, a copy from a word near it in the message before, in the one before that), and the
// next message is predicted by them: a long message whose every word copies a word beside it
// in an earlier one, and whose words with nothing to copy go on by their steps, is predicted
// whole.
void TestMessagePredictor::rulesOfEveryWord()
{
    QFETCH(uint32_t, words);
    QFETCH(bool, bigEndian);
    QFETCH(uint32_t, back);
    QFETCH(int, shift);
    QFETCH(bool, zeroAtEnd);
    constexpr uint32_t kMessages = 6;
    const uint32_t last = words - 1;
    // A word with nothing to copy goes on by a step of its own. With zeroAtEnd the last one
    // is 0 in the message the rules are inferred for (as the memory past it), after values
    // in no progression: no rule makes it, and it is predicted as its step.
    auto stepped = [&](uint32_t n, uint32_t i) -> uint16_t {
        if (!zeroAtEnd || i != last)
            return uint16_t(1000 + 7 * n + 13 * i);
        if (n + 1 == kMessages)
            return 0;
        return n == kMessages ? uint16_t(-scattered(5000 + n - 2)) : scattered(5000 + n);
    };
    // Two header words that stay; every other word is word i + shift of the message `back`
    // before, where that is in the message (the first messages: distinct values in no
    // progression), else its own step.
    std::vector<Bytes> messages;
    for (uint32_t n = 0; n <= kMessages; ++n) {
        Bytes message = headed(words, bigEndian);
        for (uint32_t i = 2; i < words; ++i) {
            const int source = int(i) + shift;
            uint16_t word = stepped(n, i);
            if (source >= 2 && source < int(words))
                word = n < back ? scattered(1000 * n + i)
                                : wordOf(messages[n - back], uint32_t(source), bigEndian);
            putWord(message, i, word, bigEndian);
        }
        messages.push_back(message);
    }
    offersTheLast(messages, words, bigEndian);
}

void TestMessagePredictor::firstRuleTaken_data()
{
    QTest::addColumn<bool>("copiesTwice");
    QTest::addColumn<bool>("bigEndian");
    QTest::newRow("its step before a copy") << false << false;
    QTest::newRow("its step before a copy, MSB first") << false << true;
    QTest::newRow("the copy from the word before before the one after") << true << false;
}

// Where several rules would have made a word, the first one is its rule: its step, then the
// nearest copies. Messages x, y, z are the last three; the words of z are made by two rules,
// which predict the next message differently.
void TestMessagePredictor::firstRuleTaken()
{
    QFETCH(bool, copiesTwice);
    QFETCH(bool, bigEndian);
    constexpr uint32_t kWords = 40;
    Bytes x(2 * kWords), y(2 * kWords), z(2 * kWords), expected(2 * kWords);
    auto put = [&](Bytes &message, uint32_t i, uint32_t word) {
        putWord(message, i, uint16_t(word), bigEndian);
    };
    auto get
        = [&](const Bytes &message, uint32_t i) { return uint32_t(wordOf(message, i, bigEndian)); };
    for (Bytes *message : { &x, &y, &z, &expected }) {
        put(*message, 0, 74);
        put(*message, 1, kWords / 2);
    }
    for (uint32_t i = 2; i < kWords; ++i)
        put(y, i, scattered(i));
    for (uint32_t i = 2; i < kWords; ++i) {
        if (!copiesTwice) {
            // z is its step from x and y, and y one word along: the step predicts
            put(x, i, 2 * get(y, i) - (i + 1 < kWords ? get(y, i + 1) : 7));
            put(z, i, 2 * get(y, i) - get(x, i));
        } else {
            // word i of z is word i - 1 of y and word i + 1 too (y repeats every other word)
            put(x, i, scattered(100 + i));
            if (i % 2 == 1 && i + 1 < kWords)
                put(y, i + 1, get(y, i - 1));
        }
    }
    for (uint32_t i = 2; i < kWords && copiesTwice; ++i)
        put(z, i, i % 2 == 1 ? get(y, i - 1) : scattered(200 + i));
    for (uint32_t i = 2; i < kWords; ++i) {
        const bool copied = copiesTwice && i % 2 == 1;
        put(expected, i, copied ? get(z, i - 1) : 2 * get(z, i) - get(y, i));
    }
    MessagePredictor predictor;
    predictor.setBigEndian(bigEndian);
    for (const Bytes *message : { &x, &x, &y, &z })
        predictor.add(74, message->data(), 2 * kWords, true, false);
    uint32_t length = 0;
    uint32_t context = 0;
    QVERIFY(predictor.offer(length, context));
    const Bytes offered(predictor.offered(), predictor.offered() + 2 * kWords);
    for (uint32_t i = 0; i < kWords; ++i)
        QVERIFY2(get(offered, i) == get(expected, i), qPrintable(QStringLiteral("word %1").arg(i)));
}

void TestMessagePredictor::runOfCopiesAmongSteps_data()
{
    QTest::addColumn<uint32_t>("words");
    QTest::addColumn<uint32_t>("at");
    QTest::addColumn<uint32_t>("count");
    QTest::addColumn<bool>("bigEndian");
    QTest::newRow("one word") << 14u << 5u << 1u << false;
    QTest::newRow("three words across eight") << 14u << 6u << 3u << false;
    QTest::newRow("eight words from the eighth") << 40u << 8u << 8u << false;
    QTest::newRow("nine words") << 40u << 3u << 9u << false;
    QTest::newRow("seventeen words, MSB first") << 50u << 20u << 17u << true;
    QTest::newRow("to the last word") << 50u << 43u << 7u << false;
    QTest::newRow("the longest message's last eight") << 64u << 56u << 8u << false;
}

// A run of words that copy their places two messages back (each alternating between two
// values) amid words that go on by their steps: the run's copy takes its words and leaves the
// steps beside it, whatever its length and however it lies across the message's blocks.
void TestMessagePredictor::runOfCopiesAmongSteps()
{
    QFETCH(uint32_t, words);
    QFETCH(uint32_t, at);
    QFETCH(uint32_t, count);
    QFETCH(bool, bigEndian);
    constexpr uint32_t kMessages = 6;
    std::vector<Bytes> messages;
    for (uint32_t n = 0; n <= kMessages; ++n) {
        Bytes message = headed(words, bigEndian);
        for (uint32_t i = 2; i < words; ++i) {
            const bool copied = i >= at && i < at + count;
            putWord(message, i,
                copied ? scattered(100 * (n % 2) + i) : uint16_t(1000 + 7 * n + 13 * i), bigEndian);
        }
        messages.push_back(message);
    }
    offersTheLast(messages, words, bigEndian);
}

void TestMessagePredictor::exceptionTakesItsRule_data()
{
    QTest::addColumn<uint32_t>("word");
    QTest::addColumn<uint32_t>("back");
    QTest::addColumn<int>("shift");
    QTest::addColumn<bool>("alike");
    // back 0: the value is 0, as the memory either side of a message, and nothing makes it
    for (uint32_t back = 1; back <= 2; ++back)
        for (int shift = -2; shift <= 2; ++shift)
            QTest::addRow("word %d of the message %u before", 10 + shift, back)
                << 10u << back << shift << false;
    QTest::newRow("the first word, two words before") << 2u << 1u << -2 << false;
    QTest::newRow("nothing before the first word") << 0u << 0u << -1 << false;
    QTest::newRow("nothing past the last word") << 39u << 0u << 1 << false;
    // word 9 of the message before is word 10 too: the copy in place comes first
    QTest::newRow("the first of two copies") << 10u << 1u << 0 << true;
}

// A message taken as offered but for a word infers that word's rule again, as a message coded
// in full would: a copy of the word near it in one of the two messages before, the first one
// that makes it; none from outside the message.
void TestMessagePredictor::exceptionTakesItsRule()
{
    QFETCH(uint32_t, word);
    QFETCH(uint32_t, back);
    QFETCH(int, shift);
    QFETCH(bool, alike);
    constexpr uint32_t kWords = 40;
    constexpr bool kBigEndian = false;
    // every word on by a step of its own
    std::vector<Bytes> messages;
    for (uint32_t n = 0; n < 4; ++n) {
        Bytes message(2 * kWords);
        putWord(message, 0, 74, kBigEndian);
        putWord(message, 1, kWords / 2, kBigEndian);
        for (uint32_t i = 2; i < kWords; ++i)
            putWord(message, i, uint16_t(scattered(i) + n * (2 * i + 1)), kBigEndian);
        if (alike) // word 10's value in the last message, by steps of 7
            putWord(message, 9, uint16_t(scattered(10) + 3 * 21 + (n - 3) * 7), kBigEndian);
        messages.push_back(message);
    }
    MessagePredictor predictor;
    predictor.setBigEndian(kBigEndian);
    for (const Bytes &message : messages)
        predictor.add(74, message.data(), 2 * kWords, true, false);
    uint32_t length = 0;
    uint32_t context = 0;
    QVERIFY(predictor.offer(length, context));
    Bytes taken(predictor.offered(), predictor.offered() + 2 * kWords);
    const Bytes &source = messages[messages.size() - (back ? back : 1)];
    const uint16_t value = back ? wordOf(source, uint32_t(int(word) + shift), kBigEndian) : 0;
    const uint16_t before = wordOf(messages.back(), word, kBigEndian);
    putWord(taken, word, value, kBigEndian);
    const MessagePredictor::Exceptions exceptions { uint8_t(word) };
    predictor.taken(taken.data(), &exceptions, 1);
    QVERIFY(predictor.offer(length, context));
    const Bytes next(predictor.offered(), predictor.offered() + 2 * kWords);
    // a copy from the message now before (the one taken) or the one before that; else the step
    const Bytes &copied = back == 1 ? taken : messages.back();
    const uint16_t expected = back ? wordOf(copied, uint32_t(int(word) + shift), kBigEndian)
                                   : uint16_t(2 * value - before);
    QCOMPARE(wordOf(next, word, kBigEndian), expected);
}

void TestMessagePredictor::earlierMessage_data()
{
    QTest::addColumn<uint32_t>("back");
    QTest::addColumn<QList<uint32_t>>("changed");
    QTest::addColumn<bool>("exact");
    QTest::addColumn<uint32_t>("found");
    QTest::newRow("as it was, 20 back") << 20u << QList<uint32_t> {} << true << 20u;
    QTest::newRow("the latest") << 1u << QList<uint32_t> { 2, 7 } << true << 1u;
    QTest::newRow("four words changed, 40 back")
        << 40u << QList<uint32_t> { 3, 7, 20, 39 } << true << 40u;
    QTest::newRow("the oldest kept")
        << MessagePredictor::kFar << QList<uint32_t> { 7 } << true << MessagePredictor::kFar;
    QTest::newRow("five words changed")
        << 40u << QList<uint32_t> { 3, 7, 20, 30, 39 } << true << 0u;
    QTest::newRow("its length changed") << 40u << QList<uint32_t> { 1 } << true << 0u;
    QTest::newRow("one not rebuilt as it was read") << 40u << QList<uint32_t> {} << false << 0u;
    QTest::newRow("older than those kept")
        << MessagePredictor::kFar + 1 << QList<uint32_t> {} << true << 0u;
}

// Among the earlier messages of the offer's kind, the one a message differs from in the fewest
// words (four at most, never its length) is found, and offered as it was.
void TestMessagePredictor::earlierMessage()
{
    QFETCH(uint32_t, back);
    QFETCH(QList<uint32_t>, changed);
    QFETCH(bool, exact);
    QFETCH(uint32_t, found);
    constexpr uint32_t kWords = 40;
    constexpr uint32_t kSent = 80;
    std::vector<Bytes> sent;
    MessagePredictor predictor;
    for (uint32_t n = 0; n < kSent; ++n) {
        Bytes message(2 * kWords);
        putWord(message, 0, 74, false);
        putWord(message, 1, kWords / 2, false);
        for (uint32_t i = 2; i < kWords; ++i)
            putWord(message, i, scattered(n * kWords + i), false);
        predictor.add(74, message.data(), 2 * kWords, exact || n != kSent - back, false);
        sent.push_back(message);
    }
    Bytes target = sent[kSent - back];
    for (const uint32_t i : changed)
        putWord(target, i, uint16_t(wordOf(target, i, false) + 1), false);
    uint32_t length = 0;
    uint32_t context = 0;
    QVERIFY(predictor.offer(length, context));
    MessagePredictor::Exceptions words {};
    uint32_t count = 9;
    QCOMPARE(predictor.farMatch(target.data(), words, count), found);
    if (!found)
        return;
    QCOMPARE(count, uint32_t(changed.size()));
    for (uint32_t e = 0; e < count; ++e)
        QCOMPARE(uint32_t(words[e]), changed[e]);
    QVERIFY(predictor.offerFar(found));
    QVERIFY(
        std::equal(sent[kSent - found].begin(), sent[kSent - found].end(), predictor.prediction()));
    QVERIFY(!predictor.offerFar(MessagePredictor::kFar + 1));
    QVERIFY(!predictor.offerFar(0));
}

void TestMessagePredictor::earlierMessageGoesOnByItsSteps_data()
{
    QTest::addColumn<uint32_t>("back");
    QTest::addColumn<int>("shift");
    // (a copy in place from the message before is its step too)
    for (uint32_t back = 1; back <= 2; ++back)
        for (const int shift : { -1, 0, 1 })
            if (back != 1 || shift != 0)
                QTest::addRow("a word of the message %u before, %d words along", back, shift)
                    << back << shift;
}

// A message sent as an earlier one was not made by any rule from the messages just before it,
// even where one of its words equals a word near its place in one of them: the next offer moves
// every word of it on by its step.
void TestMessagePredictor::earlierMessageGoesOnByItsSteps()
{
    QFETCH(uint32_t, back);
    QFETCH(int, shift);
    constexpr uint32_t kWords = 40;
    constexpr uint32_t kSent = 80;
    constexpr uint32_t kFarBack = 20;
    std::vector<Bytes> sent;
    MessagePredictor predictor;
    for (uint32_t n = 0; n < kSent; ++n) {
        Bytes message = headed(kWords, false);
        for (uint32_t i = 2; i < kWords; ++i)
            putWord(message, i, scattered(n * kWords + i), false);
        predictor.add(74, message.data(), 2 * kWords, true, false);
        sent.push_back(message);
    }
    Bytes target = sent[kSent - kFarBack];
    putWord(target, 10, wordOf(sent[kSent - back], uint32_t(10 + shift), false), false);
    uint32_t length = 0;
    uint32_t context = 0;
    QVERIFY(predictor.offer(length, context));
    QVERIFY(predictor.offerFar(kFarBack));
    predictor.setOfferedWord(10, wordOf(target, 10, false));
    const MessagePredictor::Exceptions words { 10 };
    predictor.farTaken(target.data(), words, 1);
    QVERIFY(predictor.offer(length, context));
    const Bytes next(predictor.offered(), predictor.offered() + 2 * kWords);
    for (uint32_t i = 0; i < kWords; ++i)
        QVERIFY2(wordOf(next, i, false)
                == uint16_t(2 * wordOf(target, i, false) - wordOf(sent.back(), i, false)),
            qPrintable(QStringLiteral("word %1").arg(i)));
}

void TestMessagePredictor::offerNotTakenKeepsHistory_data()
{
    QTest::addColumn<bool>("bigEndian");
    QTest::newRow("little-endian") << false;
    QTest::newRow("big-endian") << true;
}

// An offer is built where its kind's oldest message was; offers made and not taken (another
// kind came) leave every message a prediction reads, the furthest back of the longest stride
// included.
void TestMessagePredictor::offerNotTakenKeepsHistory()
{
    QFETCH(bool, bigEndian);
    constexpr uint32_t kWords = 8;
    constexpr uint32_t kStride = MessagePredictor::kMaxStride;
    // each word goes on by a step of its own from the message kStride before
    auto message = [&](uint32_t n) {
        Bytes m = headed(kWords, bigEndian);
        for (uint32_t i = 2; i < kWords; ++i)
            putWord(m, i,
                uint16_t(scattered(i * kStride + n % kStride) + n / kStride * (i + n % kStride)),
                bigEndian);
        return m;
    };
    Bytes other = headed(kWords, bigEndian);
    putWord(other, 0, 75, bigEndian);
    MessagePredictor predictor;
    predictor.setBigEndian(bigEndian);
    uint32_t length = 0;
    uint32_t context = 0;
    constexpr uint32_t kSent = 4 * MessagePredictor::kHistory;
    uint32_t checked = 0;
    for (uint32_t n = 0; n < kSent; ++n) {
        const Bytes m = message(n);
        // (after another kind the guess is that kind again)
        if (n >= 3 * kStride && predictor.offer(length, context) && (context >> 2 & 0xffff) == 74) {
            ++checked;
            // from the held messages that each offer not taken left as they were
            QCOMPARE(predictor.stride(), kStride);
            QCOMPARE(length, 2 * kWords);
            const Bytes offered(predictor.offered(), predictor.offered() + 2 * kWords);
            for (uint32_t i = 0; i < kWords; ++i)
                QVERIFY2(wordOf(offered, i, bigEndian) == wordOf(m, i, bigEndian),
                    qPrintable(QStringLiteral("message %1, word %2").arg(n).arg(i)));
        }
        if (n >= 2 * kStride && n % 3 == 0 && predictor.offer(length, context)) {
            // offered, then another kind instead: the offer is dropped
            (void)predictor.offered();
            predictor.add(75, other.data(), 2 * kWords, true, false);
        }
        predictor.add(74, m.data(), 2 * kWords, true, false);
        if (predictor.wantsStride())
            predictor.setStride(predictor.bestStride());
    }
    QVERIFY(checked >= 10);
}

// The stride that would have predicted a message is the kind's own where it would: after one
// taken with exceptions (which the own stride's offer missed), as after one coded in full.
void TestMessagePredictor::bestStrideAfterExceptions()
{
    constexpr uint32_t kWords = 8;
    Bytes same = headed(kWords, false);
    for (uint32_t i = 2; i < kWords; ++i)
        putWord(same, i, scattered(i), false);
    MessagePredictor predictor;
    for (uint32_t n = 0; n < MessagePredictor::kHistory; ++n)
        predictor.add(74, same.data(), 2 * kWords, true, false);
    predictor.setStride(2);
    uint32_t length = 0;
    uint32_t context = 0;
    QVERIFY(predictor.offer(length, context));
    QVERIFY(std::equal(same.begin(), same.end(), predictor.offered()));
    // two words off: no stride predicts it, the kind keeps its own
    Bytes excepted = same;
    putWord(excepted, 5, 1, false);
    putWord(excepted, 6, 2, false);
    const MessagePredictor::Exceptions words { 5, 6 };
    predictor.taken(excepted.data(), &words, 2);
    QVERIFY(predictor.wantsStride());
    QCOMPARE(predictor.bestStride(), 2u);
    // the same message again: strides 2 and 3 both predict it, the own one is named
    predictor.add(74, same.data(), 2 * kWords, true, false);
    QVERIFY(predictor.wantsStride());
    QCOMPARE(predictor.bestStride(), 2u);
}

void TestMessagePredictor::shiftedTextKeepsItsCopy_data()
{
    QTest::addColumn<int>("shift");
    QTest::addColumn<bool>("bigEndian");
    QTest::addColumn<bool>("chance");
    for (const bool bigEndian : { false, true })
        for (const int shift : { 1, 2, -1, -2 })
            QTest::addRow("%d characters a line%s", shift, bigEndian ? ", big-endian" : "")
                << shift << bigEndian << false;
    for (const int shift : { 1, 2 })
        QTest::addRow("%d characters a line, x as a y before", shift) << shift << false << true;
}

namespace
{

// Lines of text x11perf's way from the fourth on, offered and taken with their exceptions; from
// the line taken with an exception other than the word where new characters come in, every
// later one may differ from its offer in that word only. Gives the line where that was.
void takeShiftedText(int shift, bool bigEndian, uint16_t x, uint32_t &mendedAt)
{
    constexpr uint32_t kWords = 50; // 16 bytes of header and position, the item, 80 characters
    constexpr uint32_t kText = 18;
    auto line = [&](uint32_t n) {
        Bytes message = headed(kWords, bigEndian);
        message[0] = 74; // the opcode's byte in either order
        message[1] = 0;
        putWord(message, 6, x, bigEndian);
        putWord(message, 7, uint16_t(20 + 14 * n), bigEndian);
        message[16] = 80;
        for (uint32_t i = 0; i < 80; ++i)
            message[kText + i] = uint8_t(0x20 + (int(i) + shift * int(n) + 960) % 96);
        return message;
    };
    // (the line's last word is padding)
    const uint32_t fresh = shift > 0 ? kWords - 2 : kText / 2;
    MessagePredictor predictor;
    predictor.setBigEndian(bigEndian);
    uint32_t n = 0;
    for (; n < 3; ++n)
        predictor.add(74, line(n).data(), 2 * kWords, true, false);
    mendedAt = 0;
    uint32_t checked = 0;
    for (; n < 120; ++n) {
        const Bytes message = line(n);
        uint32_t length = 0;
        uint32_t context = 0;
        QVERIFY(predictor.offer(length, context));
        predictor.offered();
        MessagePredictor::Exceptions words {};
        const uint32_t count = predictor.exceptions(message.data(), words);
        if (count == 0
            && !std::equal(message.begin(), message.end(), predictor.prediction())) {
            QVERIFY2(!mendedAt, qPrintable(QStringLiteral("line %1 missed in many words").arg(n)));
            predictor.add(74, message.data(), 2 * kWords, true, false);
        } else {
            for (uint32_t e = 0; mendedAt && e < count; ++e)
                QVERIFY2(words[e] == fresh,
                    qPrintable(QStringLiteral("line %1: word %2").arg(n).arg(words[e])));
            predictor.taken(message.data(), &words, count);
            checked += mendedAt != 0;
            if (!mendedAt && std::any_of(words.begin(), words.begin() + count, [&](uint8_t w) {
                    return w != fresh;
                }))
                mendedAt = n;
        }
        if (predictor.wantsStride())
            predictor.setStride(predictor.bestStride());
    }
    QVERIFY(checked >= 100);
}

} // namespace

// Lines of text one line lower each, their characters shifted along the line and wrapping
// round from the last printable one to the space (x11perf's text): once a line is taken with
// a word the wrap reached as an exception, only the word where new characters come in differs
// from later offers, though the wrap goes on reaching words that went by a step. A field beside
// the text that equals by chance the word the copy brings there (x11perf's x, the y of the line
// the copy is from at a column's start) keeps its step.
void TestMessagePredictor::shiftedTextKeepsItsCopy()
{
    QFETCH(int, shift);
    QFETCH(bool, bigEndian);
    QFETCH(bool, chance);
    uint32_t mendedAt = 0;
    takeShiftedText(shift, bigEndian, 20, mendedAt);
    if (chance && !QTest::currentTestFailed()) {
        // the copy of one character a line is from two lines before, of two from the one before
        const uint32_t back = shift == 1 ? 2 : 1;
        QVERIFY(mendedAt >= back);
        takeShiftedText(shift, bigEndian, uint16_t(20 + 14 * (mendedAt - back)), mendedAt);
    }
}

namespace
{

// The n-th of a kind's distinct messages of kind 74, words long.
Bytes distinct(uint32_t n, uint32_t words)
{
    Bytes message = headed(words, false);
    putWord(message, 2, uint16_t(n), false);
    putWord(message, 3, uint16_t(n >> 16), false);
    for (uint32_t i = 4; i < words; ++i)
        putWord(message, i, scattered(n * words + i), false);
    return message;
}

bool sameBytes(const uint8_t *held, const Bytes &message)
{
    return held && std::equal(message.begin(), message.end(), held);
}

} // namespace

void TestMessagePredictor::loopFound_data()
{
    QTest::addColumn<uint32_t>("words");
    QTest::addColumn<uint32_t>("loop");
    QTest::addColumn<int>("change"); // 1: its second byte, 2: a word
    QTest::addColumn<bool>("exact");
    QTest::addColumn<bool>("held"); // whether the kind still keeps its long history
    QTest::addColumn<uint32_t>("found");
    constexpr uint32_t kHeld = MessagePredictor::kCycle;
    // a kind of 62 bytes keeps what fits 1 MiB
    constexpr uint32_t kHeldLong = MessagePredictor::kCycleBytes / 62;
    constexpr uint32_t kTrial = MessagePredictor::kCycleTrial;
    QTest::newRow("a loop of 3") << 14u << 3u << 0 << true << true << 3u;
    QTest::newRow("the longest loop held") << 14u << kHeld << 0 << true << true << kHeld;
    QTest::newRow("longer than those held") << 14u << kHeld + 1 << 0 << true << true << 0u;
    QTest::newRow("the longest loop of a longer kind")
        << 31u << kHeldLong << 0 << true << true << kHeldLong;
    QTest::newRow("longer than a longer kind holds")
        << 31u << kHeldLong + 1 << 0 << true << true << 0u;
    QTest::newRow("its unused byte set") << 14u << 5u << 1 << true << true << 5u;
    QTest::newRow("a word changed") << 14u << 5u << 2 << true << true << 0u;
    QTest::newRow("the earlier one not rebuilt as it was read")
        << 14u << 5u << 0 << false << true << 0u;
    // lines of text (x11perf's come round every 3936)
    QTest::newRow("lines of text") << 50u << 3936u << 0 << true << true << 3936u;
    QTest::newRow("lines of text, the longest trial") << 50u << kTrial << 0 << true << true << kTrial;
    QTest::newRow("lines of text that came round too late")
        << 50u << kTrial + 1 << 0 << true << false << 0u;
    QTest::newRow("the longest kind") << MessagePredictor::kMaxWords << 40u << 0 << true << true
                                      << 40u;
}

// The encoding end finds how far back a request came before, in all its kind's long history
// holds, where that one was rebuilt as read.
void TestMessagePredictor::loopFound()
{
    QFETCH(uint32_t, words);
    QFETCH(uint32_t, loop);
    QFETCH(int, change);
    QFETCH(bool, exact);
    QFETCH(bool, held);
    QFETCH(uint32_t, found);
    MessagePredictor predictor;
    // (the long history starts after the kind's first few)
    for (uint32_t n = 0; n < MessagePredictor::kCycleFrom; ++n)
        predictor.add(74, distinct(n + 2, words).data(), 2 * words, true, false);
    // the request, then one other again and again (which fills one place in the index)
    predictor.add(74, distinct(0, words).data(), 2 * words, exact, false);
    const Bytes other = distinct(1, words);
    for (uint32_t n = 1; n < loop; ++n)
        predictor.add(74, other.data(), 2 * words, true, false);
    Bytes again = distinct(0, words);
    if (change == 1)
        again[1] = 0x5a;
    if (change == 2)
        putWord(again, words - 1, uint16_t(wordOf(again, words - 1, false) + 1), false);
    uint32_t length = 0;
    uint32_t context = 0;
    QVERIFY(predictor.offer(length, context));
    QCOMPARE(predictor.cycles(), held);
    if (!held)
        return;
    QCOMPARE(predictor.cycleMatch(again.data()), found);
    if (found)
        QVERIFY(sameBytes(predictor.cycled(found), distinct(0, words)));
}

void TestMessagePredictor::loopRunHeld_data()
{
    QTest::addColumn<uint32_t>("loop");
    QTest::addColumn<uint32_t>("run");
    QTest::addColumn<uint32_t>("other");
    constexpr uint32_t kHeld = MessagePredictor::kCycle;
    QTest::newRow("a loop of 3, then 2 back") << 3u << 100u << 2u;
    QTest::newRow("a run longer than the history") << 7u << 3 * kHeld + 5 << 5u;
    QTest::newRow("a loop as long as the history") << kHeld << kHeld + 3 << kHeld - 1;
    QTest::newRow("a loop longer than half the history") << kHeld - 3 << 2 * kHeld << 10u;
    QTest::newRow("then the oldest held") << 5u << kHeld << kHeld;
}

// A run of requests each sent as the one a loop back leaves the long history as if each had
// been held as it came: the loop's next at every step, then every distance after another
// loop, and the latest after one coded otherwise.
void TestMessagePredictor::loopRunHeld()
{
    QFETCH(uint32_t, loop);
    QFETCH(uint32_t, run);
    QFETCH(uint32_t, other);
    constexpr uint32_t kWords = 14;
    MessagePredictor predictor;
    std::vector<Bytes> sent;
    // (the long history starts after the kind's first few)
    for (uint32_t n = 0; n < MessagePredictor::kCycleFrom; ++n)
        predictor.add(74, distinct(loop + 2 + n, kWords).data(), 2 * kWords, true, false);
    for (uint32_t n = 0; n < loop; ++n) {
        sent.push_back(distinct(n, kWords));
        predictor.add(74, sent.back().data(), 2 * kWords, true, false);
    }
    uint32_t length = 0;
    uint32_t context = 0;
    auto takeAgain = [&](uint32_t back, uint32_t step) {
        QVERIFY(predictor.offer(length, context));
        if (step > 0) // (the loop is the last distance taken)
            QCOMPARE(predictor.period(), back);
        QVERIFY2(sameBytes(predictor.cycled(back), sent[sent.size() - back]),
            qPrintable(QStringLiteral("step %1, %2 back").arg(step).arg(back)));
        predictor.cycleTaken(back);
        sent.push_back(sent[sent.size() - back]);
    };
    for (uint32_t r = 0; r < run; ++r) {
        takeAgain(loop, r);
        if (QTest::currentTestFailed())
            return;
    }
    for (uint32_t r = 0; r < 3; ++r)
        takeAgain(other, r);
    QVERIFY(predictor.offer(length, context));
    const uint32_t held = std::min<uint32_t>(uint32_t(sent.size()), MessagePredictor::kCycle);
    for (const uint32_t back : { 1u, 2u, loop - 1, loop, loop + 1, other, held - 1, held })
        if (back <= held)
            QVERIFY2(sameBytes(predictor.cycled(back), sent[sent.size() - back]),
                qPrintable(QStringLiteral("%1 back").arg(back)));
    QVERIFY(!predictor.cycled(held + 1));
    // the loop misses: the last requests are the base of a prediction again, and the next is
    // held after them
    predictor.cycleMissed();
    sent.push_back(distinct(loop + 1, kWords));
    predictor.add(74, sent.back().data(), 2 * kWords, true, false);
    QVERIFY(predictor.offer(length, context));
    for (const uint32_t back : { 1u, 2u, held })
        QVERIFY2(sameBytes(predictor.cycled(back), sent[sent.size() - back]),
            qPrintable(QStringLiteral("%1 back after a request coded otherwise").arg(back)));
}

QTEST_APPLESS_MAIN(TestMessagePredictor)
#include "tst_messagepredictor.moc"
