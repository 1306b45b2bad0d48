#include "zeroedmemory.h"

#include <QtTest>

#include <array>
#include <cstring>
#include <vector>

namespace
{

// Bigger than a page, smaller than half a huge page: fitting pages.
using Table = std::array<uint32_t, 5000>;

bool allZero(const uint8_t *bytes, size_t size)
{
    for (size_t i = 0; i < size; ++i) {
        if (bytes[i])
            return false;
    }
    return true;
}

} // namespace

class TestZeroedMemory : public QObject
{
    Q_OBJECT

private slots:
    void keptBlockIsZeroed_data();
    void keptBlockIsZeroed();
    void keptBlocksBounded();
    void hugeBlockKeptAsWritten();
};

void TestZeroedMemory::keptBlockIsZeroed_data()
{
    QTest::addColumn<size_t>("from");
    QTest::addColumn<size_t>("count");
    QTest::newRow("written all over") << size_t(0) << sizeof(Table);
    QTest::newRow("its last byte") << sizeof(Table) - 1 << size_t(1);
    QTest::newRow("a page's worth across two") << size_t(3000) << size_t(4096);
    QTest::newRow("nothing written") << size_t(0) << size_t(0);
}

// A block a user wrote and freed comes back to the next as zeroed as a new one, in place.
void TestZeroedMemory::keptBlockIsZeroed()
{
    QFETCH(size_t, from);
    QFETCH(size_t, count);
    const uint8_t *first = nullptr;
    {
        Zeroed<Table> used;
        first = reinterpret_cast<const uint8_t *>(used->data());
        std::memset(reinterpret_cast<uint8_t *>(used->data()) + from, 0xa5, count);
    }
    Zeroed<Table> again;
    QCOMPARE(reinterpret_cast<const uint8_t *>(again->data()), first);
    QVERIFY(allZero(reinterpret_cast<const uint8_t *>(again->data()), sizeof(Table)));
}

void TestZeroedMemory::keptBlocksBounded()
{
    {
        std::vector<std::unique_ptr<Zeroed<Table>>> tables;
        for (size_t i = 0; i < ZeroedBlock::kKept + 2; ++i)
            tables.push_back(std::make_unique<Zeroed<Table>>());
    }
    QCOMPARE(ZeroedBlock::kept(ZeroedBlock::Pages::Fitting), ZeroedBlock::kKept);
    Zeroed<Table> one;
    QCOMPARE(ZeroedBlock::kept(ZeroedBlock::Pages::Fitting), ZeroedBlock::kKept - 1);
}

// Huge pages stay as written, for their user to clear what it needs (LinkModel::Memory):
// given back they would cost a fresh huge page's fault. Fitting ones come back zeroed.
void TestZeroedMemory::hugeBlockKeptAsWritten()
{
    auto huge = ZeroedBlock::take(sizeof(Table), ZeroedBlock::Pages::Huge);
    QVERIFY(!huge->written());
    uint8_t *const at = huge->data();
    at[100] = 7;
    ZeroedBlock::keep(std::move(huge));
    QCOMPARE(ZeroedBlock::kept(ZeroedBlock::Pages::Huge), size_t(1));
    // a fitting block of the same size is another kind
    auto fitting = ZeroedBlock::take(sizeof(Table));
    QVERIFY(fitting->data() != at);
    QVERIFY(!fitting->written());
    huge = ZeroedBlock::take(sizeof(Table), ZeroedBlock::Pages::Huge);
    QCOMPARE(huge->data(), at);
    QVERIFY(huge->written());
    QCOMPARE(at[100], uint8_t(7));
}

QTEST_GUILESS_MAIN(TestZeroedMemory)
#include "tst_zeroedmemory.moc"
