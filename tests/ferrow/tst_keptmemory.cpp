#include "channel.h"

#include <QtTest>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{

// Whether blocks come from the C library's heap (AddressSanitizer gives out memory of its own).
#if defined(__SANITIZE_ADDRESS__) || !defined(__GLIBC__)
constexpr bool kLibraryHeap = false;
#elif defined(__has_feature)
constexpr bool kLibraryHeap = !__has_feature(address_sanitizer);
#else
constexpr bool kLibraryHeap = true;
#endif

// The flags /proc/self/smaps gives the mapping that holds address, empty when none does.
QByteArray mappingFlags(const void *address)
{
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly))
        return {};
    const auto at = reinterpret_cast<uintptr_t>(address);
    bool inside = false;
    // read whole: the file's size reads as 0, so atEnd() would hold at once
    const QList<QByteArray> lines = smaps.readAll().split('\n');
    for (const QByteArray &line : lines) {
        const int dash = line.indexOf('-');
        const int space = line.indexOf(' ');
        if (dash > 0 && space > dash) { // a mapping's first line: "begin-end perms ..."
            bool ok = false, ok2 = false;
            const uintptr_t begin = line.left(dash).toULongLong(&ok, 16);
            const uintptr_t end = line.mid(dash + 1, space - dash - 1).toULongLong(&ok2, 16);
            inside = ok && ok2 && at >= begin && at < end;
        } else if (inside && line.startsWith("VmFlags:")) {
            return line.mid(8).simplified();
        }
    }
    return {};
}

bool hugePagesOnAdvice()
{
    QFile enabled(QStringLiteral("/sys/kernel/mm/transparent_hugepage/enabled"));
    return enabled.open(QIODevice::ReadOnly) && !enabled.readAll().contains("[never]");
}

} // namespace

class TestKeptMemory : public QObject
{
    Q_OBJECT

private slots:
    void newBlocksTakeHugePages();
};

// What a program allocates once it has asked to keep freed memory lies where huge pages are
// advised, so a new link's caches and buffers fault in a few pages rather than dozens.
void TestKeptMemory::newBlocksTakeHugePages()
{
    if (!kLibraryHeap)
        QSKIP("the heap is not the C library's here");
    if (!hugePagesOnAdvice())
        QSKIP("this machine gives no huge pages");
    Channel::keepFreedMemory();
    Channel::keepFreedMemory(); // a second call changes nothing
    for (const size_t size : { size_t(64) << 10, size_t(512) << 10 }) {
        void *block = std::malloc(size);
        QVERIFY(block);
        std::memset(block, 1, size);
        const QByteArray flags = mappingFlags(block);
        std::free(block);
        QVERIFY2(flags.split(' ').contains("hg"), flags.constData());
    }
}

QTEST_APPLESS_MAIN(TestKeptMemory)
#include "tst_keptmemory.moc"
