// The WinIME requests, reply and event, byte for byte in both byte orders.

#include "winime.h"

#include <QTest>

#include <cstdlib>

// The byte order travels through the test tables as a column, and Qt must know the type to store
// it there.
Q_DECLARE_METATYPE(winime_byte_order_t)

namespace {

// Copies size bytes, zeros included. The rows need a copy because the buffers they are built from
// are gone after each turn of the loop.
QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

} // namespace

// The requests and the event are compared with hand-written wire bytes in both byte orders, so an
// error made alike in encoding and decoding cannot hide. Only eventBackToWire relies on a round
// trip.
class TestWinIme : public QObject
{
    Q_OBJECT

private slots:
    void requests_data();
    void requests();
    void reply_data();
    void reply();
    void event_data();
    void event();
    void eventOfAnotherCode();
    void eventBackToWire();
};

void TestWinIme::requests_data()
{
    QTest::addColumn<QByteArray>("built");
    QTest::addColumn<QByteArray>("expected");

    // Four different bytes, so that any wrong swap shows up in the hex.
    const uint32_t context = 0x11223344;
    for (const auto order : { WINIME_LSB_FIRST, WINIME_MSB_FIRST }) {
        const bool msb = order == WINIME_MSB_FIRST;
        const char *tag = msb ? "MSB" : "LSB";
        // The size constant sets the array, and the whole array is compared, so a wrong constant
        // fails the test as well.
        uint8_t create[WINIME_CREATE_CONTEXT_SIZE];
        // 200 is 0xc8, the first byte. The 16-bit length counts 4-byte units: 2 for these 8 bytes,
        // written 0002 or 0200 depending on the order. The two single bytes before it are never
        // swapped.
        winime_build_create_context(create, order, 200, context);
        QTest::addRow("CreateContext %s", tag)
            << bytes(create, sizeof create)
            << QByteArray::fromHex(msb ? "c8010002 11223344" : "c8010200 44332211");

        uint8_t window[WINIME_SET_COMPOSITION_WINDOW_SIZE];
        // Coordinates are 16 bits wide: 100 becomes 0064 and -2 becomes fffe. The mode takes a
        // full 32-bit word, and the 20 bytes give a length of 5. The unused width and height are
        // still sent, as zeros.
        winime_build_set_composition_window(window, order, 200, context, WINIME_MODE_POINT, 100,
                                            -2, 0, 0);
        QTest::addRow("SetCompositionWindow point %s", tag)
            << bytes(window, sizeof window)
            << QByteArray::fromHex(msb ? "c8040005 11223344 00000002 0064fffe 00000000"
                                       : "c8040500 44332211 02000000 6400feff 00000000");
        // -1 as a position and 65535 as a width both become ffff, which covers the lowest bit
        // pattern clash between signed and unsigned fields. 40 is 0028.
        winime_build_set_composition_window(window, order, 200, context, WINIME_MODE_RECT, -1, 2,
                                            65535, 40);
        QTest::addRow("SetCompositionWindow rectangle %s", tag)
            << bytes(window, sizeof window)
            << QByteArray::fromHex(msb ? "c8040005 11223344 00000001 ffff0002 ffff0028"
                                       : "c8040500 44332211 01000000 ffff0200 ffff2800");

        uint8_t get[WINIME_GET_COMPOSITION_STRING_SIZE];
        // 131 is 0x83. A different opcode from the other requests shows that the first byte comes
        // from the argument and is not fixed.
        winime_build_get_composition_string(get, order, 131, context);
        QTest::addRow("GetCompositionString %s", tag)
            << bytes(get, sizeof get)
            << QByteArray::fromHex(msb ? "83050002 11223344" : "83050200 44332211");

        uint8_t focus[WINIME_SET_FOCUS_SIZE];
        winime_build_set_focus(focus, order, 200, context, 0x00400003);
        QTest::addRow("SetFocus %s", tag)
            << bytes(focus, sizeof focus)
            << QByteArray::fromHex(msb ? "c8060003 11223344 00400003" : "c8060300 44332211 03004000");
        // With no window the field stays in the request as zero, so the length is still 3 units.
        winime_build_set_focus(focus, order, 200, context, 0);
        QTest::addRow("SetFocus none %s", tag)
            << bytes(focus, sizeof focus)
            << QByteArray::fromHex(msb ? "c8060003 11223344 00000000" : "c8060300 44332211 00000000");
    }
}

void TestWinIme::requests()
{
    QFETCH(QByteArray, built);
    QFETCH(QByteArray, expected);
    // Compared as spaced hex so that a failure prints readable bytes.
    QCOMPARE(built.toHex(' '), expected.toHex(' '));
}

void TestWinIme::reply_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<winime_byte_order_t>("order");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("text");

    // Header: type 1, pad, sequence, reply length (4-byte units), count, 22 unused bytes.
    const QByteArray unused(22, '\0');
    const QByteArray kana = QStringLiteral("かな").toUtf8(); // 6 bytes, padded to 8
    QTest::newRow("text LSB")
        << QByteArray::fromHex("01000700 02000000 0600") + unused + kana + QByteArray(2, '\0')
        << WINIME_LSB_FIRST << int(WINIME_REPLY_OK) << kana;
    QTest::newRow("text MSB")
        << QByteArray::fromHex("01000007 00000002 0006") + unused + kana + QByteArray(2, '\0')
        << WINIME_MSB_FIRST << int(WINIME_REPLY_OK) << kana;
    // The count is 0, yet the decoder must hand out a real, empty string; reply() checks that the
    // pointer is not null.
    QTest::newRow("empty string is text, not none")
        << QByteArray::fromHex("01000100 00000000 0000") + unused << WINIME_LSB_FIRST
        << int(WINIME_REPLY_OK) << QByteArray("");
    // The count claims 65535 bytes, but a length of 1 unit leaves room for 4, so just "abcd" may
    // come out.
    QTest::newRow("count larger than the reply: clamped")
        << QByteArray::fromHex("01000100 01000000 ffff") + unused + "abcd" << WINIME_LSB_FIRST
        << int(WINIME_REPLY_OK) << QByteArray("abcd");
    // Two units promise 8 bytes after the header and only 4 are there.
    QTest::newRow("reply length beyond the bytes received")
        << QByteArray::fromHex("01000100 02000000 0400") + unused + "abcd" << WINIME_LSB_FIRST
        << int(WINIME_REPLY_SHORT) << QByteArray();
    // In 32-bit arithmetic 32 + 4 * 0xffffffff wraps round to 28, which would seem to fit into the
    // 36 bytes given here. The size check must hold against that.
    QTest::newRow("huge reply length")
        << QByteArray::fromHex("01000100 ffffffff 0400") + unused + "abcd" << WINIME_LSB_FIRST
        << int(WINIME_REPLY_SHORT) << QByteArray();
    // 8 bytes are fewer than the 32 of the fixed header, so the later fields must not be read.
    QTest::newRow("truncated header")
        << QByteArray::fromHex("01000100 00000000") << WINIME_LSB_FIRST
        << int(WINIME_REPLY_SHORT) << QByteArray();
    // The first byte is 0 where a reply has 1.
    QTest::newRow("an error, not a reply")
        << QByteArray::fromHex("00020100 00000000 0000") + unused << WINIME_LSB_FIRST
        << int(WINIME_REPLY_NOT_REPLY) << QByteArray();
}

void TestWinIme::reply()
{
    QFETCH(QByteArray, reply);
    QFETCH(winime_byte_order_t, order);
    QFETCH(int, status);
    QFETCH(QByteArray, text);

    // Starts as a bad pointer, not null, so the check after a failed decode proves that the
    // decoder itself cleared it.
    char *decoded = reinterpret_cast<char *>(0x1);
    size_t length = 99;
    // A copy of exactly the reply's size, so that a read past it shows under the sanitizers.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[size_t(reply.size())]);
    memcpy(exact.get(), reply.constData(), size_t(reply.size()));
    QCOMPARE(int(winime_decode_composition_reply(exact.get(), size_t(reply.size()), order,
                                                 &decoded, &length)),
             status);
    if (status != WINIME_REPLY_OK) {
        // Every status but OK must leave a null pointer, so there is nothing to free.
        QVERIFY(!decoded);
        return;
    }
    QVERIFY(decoded);
    QCOMPARE(QByteArray(decoded, qsizetype(length)), text);
    // The terminator lies just past length and is not counted in it.
    QCOMPARE(decoded[length], '\0');
    // The decoded text belongs to the caller, who releases it with free.
    free(decoded);
}

void TestWinIme::event_data()
{
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<winime_byte_order_t>("order");
    QTest::addColumn<bool>("sendEvent");

    // Fills the 20 bytes of fields up to the 32 of an event. It is not zero, so that a field read
    // from too far back gives a wrong value.
    const QByteArray tail(12, '\x5a');
    QTest::newRow("LSB") << QByteArray::fromHex("64033412 44332211 78563412 00000000 efbeadde")
            + tail << WINIME_LSB_FIRST << false;
    QTest::newRow("MSB") << QByteArray::fromHex("64031234 11223344 12345678 00000000 deadbeef")
            + tail << WINIME_MSB_FIRST << false;
    // 0xe4 is 0x64 with the top bit set. That bit marks a sent event and must be taken off the
    // type, which event() still expects to be 100.
    QTest::newRow("SendEvent copy") << QByteArray::fromHex("e4033412 44332211 78563412 00000000 efbeadde")
            + tail << WINIME_LSB_FIRST << true;
}

void TestWinIme::event()
{
    QFETCH(QByteArray, wire);
    QFETCH(winime_byte_order_t, order);
    QFETCH(bool, sendEvent);

    winime_notify_event_t event {};
    QVERIFY(winime_wire_to_event(reinterpret_cast<const uint8_t *>(wire.constData()), order, 100,
                                 &event));
    QCOMPARE(event.type, 100);
    QCOMPARE(event.send_event, sendEvent);
    QCOMPARE(event.kind, uint8_t(3));
    QCOMPARE(event.serial, 0x1234ul);
    QCOMPARE(event.context, 0x11223344u);
    QCOMPARE(event.value, 0x12345678u);
    QCOMPARE(event.value2, 0xdeadbeefu);
}

void TestWinIme::eventOfAnotherCode()
{
    // 0x65 is 101, while the decoder is asked for 100. It must refuse and leave the caller's event
    // as it was, which the 77 set below makes visible.
    const QByteArray wire = QByteArray::fromHex("65033412 44332211") + QByteArray(24, '\0');
    winime_notify_event_t event {};
    event.kind = 77;
    QVERIFY(!winime_wire_to_event(reinterpret_cast<const uint8_t *>(wire.constData()),
                                  WINIME_LSB_FIRST, 100, &event));
    QCOMPARE(event.kind, uint8_t(77));
}

void TestWinIme::eventBackToWire()
{
    for (const auto order : { WINIME_LSB_FIRST, WINIME_MSB_FIRST }) {
        // The fields hold different values, so two of them swapped on the way there or back would
        // not go unnoticed.
        const winime_notify_event_t event { 100, 0x12345678ul, true, 0x11223344u, 7u, 3, 9u };
        uint8_t wire[32];
        QVERIFY(winime_event_to_wire(&event, order, 100, wire));
        winime_notify_event_t back {};
        QVERIFY(winime_wire_to_event(wire, order, 100, &back));
        QCOMPARE(back.serial, 0x5678ul); // the wire keeps the low 16 bits
        QCOMPARE(back.send_event, true);
        QCOMPARE(back.context, event.context);
        QCOMPARE(back.value, event.value);
        QCOMPARE(back.kind, event.kind);
        QCOMPARE(back.value2, event.value2);
        // The event has type 100, so writing it out under code 101 must be refused, just as
        // reading is.
        QVERIFY(!winime_event_to_wire(&event, order, 101, wire));
    }
}

QTEST_GUILESS_MAIN(TestWinIme)
#include "tst_winime.moc"
