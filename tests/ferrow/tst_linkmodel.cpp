#include "linkmodel.h"

#include <QtTest>

#include <string>
#include <vector>

namespace
{

using Bytes = std::vector<uint8_t>;
using Frames = std::vector<std::vector<Bytes>>; // each frame's runs of bytes

Bytes run(uint32_t length, uint32_t seed)
{
    Bytes bytes(length);
    for (uint32_t i = 0; i < length; ++i)
        bytes[i] = uint8_t("WM_COMMAND xeyes -geometry"[(i + seed) % 26] + seed);
    return bytes;
}

// One direction of a level-4 link carrying bytes as they are (LinkModel::putBytes).
struct SideLink {
    SideLink()
        : encoder(LinkModel::Role::Encode, keys, 1 << 20)
        , decoder(LinkModel::Role::Decode, keys, 1 << 20)
    {
    }
    // Whether every frame came back as sent; zstd says which frames carried a zstd part.
    bool carry(const Frames &frames, std::vector<bool> &zstd)
    {
        zstd.clear();
        for (const std::vector<Bytes> &runs : frames) {
            encoder.startFrame();
            for (const Bytes &bytes : runs) {
                encoder.setKind(1);
                encoder.putBytes(bytes.data(), uint32_t(bytes.size()));
            }
            std::vector<uint8_t> frame;
            std::string error;
            if (!encoder.finishFrame(frame, error))
                return false;
            zstd.push_back(frame[0] & 0x80);
            if (!decoder.startDecoding(frame.data(), uint32_t(frame.size())))
                return false;
            for (const Bytes &bytes : runs) {
                decoder.setKind(1);
                const uint8_t *taken = decoder.takeBytes(uint32_t(bytes.size()));
                if (!taken || !std::equal(bytes.begin(), bytes.end(), taken))
                    return false;
            }
            if (!decoder.finishDecoding())
                return false;
        }
        return true;
    }
    CacheKeys keys;
    LinkModel encoder;
    LinkModel decoder;
};

} // namespace

class TestLinkModel : public QObject
{
    Q_OBJECT

private slots:
    void sideBytes_data();
    void sideBytes();
};

void TestLinkModel::sideBytes_data()
{
    QTest::addColumn<Frames>("frames");
    QTest::addColumn<QList<bool>>("zstd");
    QTest::newRow("a property's text") << Frames { { run(68, 0) } } << QList<bool> { false };
    QTest::newRow("short runs") << Frames { { run(8, 1), run(4, 2), run(15, 3) } }
                                << QList<bool> { true };
    QTest::newRow("a long run") << Frames { { run(129, 4) } } << QList<bool> { true };
    QTest::newRow("texts, then a long run, then texts again")
        << Frames { { run(40, 5) }, { run(60, 6), run(300, 7), run(50, 8) }, { run(40, 9) } }
        << QList<bool> { false, true, true };
    QTest::newRow("more texts than go inline")
        << Frames { { run(100, 10), run(100, 11) }, { run(100, 12), run(20, 13) }, { run(20, 14) } }
        << QList<bool> { false, true, true };
    QTest::newRow("empty runs") << Frames { { run(0, 15), run(30, 16), run(0, 17) } }
                                << QList<bool> { false };
}

// A short session's few side bytes go through the range coder, without a zstd session at
// either end, until a frame needs one: from the next frame on all go through zstd.
void TestLinkModel::sideBytes()
{
    QFETCH(Frames, frames);
    QFETCH(QList<bool>, zstd);
    SideLink link;
    std::vector<bool> carried;
    QVERIFY(link.carry(frames, carried));
    QCOMPARE(QList<bool>(carried.begin(), carried.end()), zstd);
    // as new after a reset, at both ends
    link.encoder.reset();
    link.decoder.reset();
    QVERIFY(link.carry(frames, carried));
    QCOMPARE(QList<bool>(carried.begin(), carried.end()), zstd);
}

QTEST_APPLESS_MAIN(TestLinkModel)
#include "tst_linkmodel.moc"
