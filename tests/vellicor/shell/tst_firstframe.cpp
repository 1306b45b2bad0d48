#include "vellicor/shell/firstframe.h"

#include <QBackingStore>
#include <QImage>
#include <QWidget>
#include <QtTest>

#include <vector>

#include <sys/mman.h>
#include <unistd.h>

// The pages of a fresh window's backing store are put in place before its first paint,
// which keeps that store rather than making another.
class TestFirstFrame : public QObject
{
    Q_OBJECT

private slots:
    void populatesTheStoreThePaintKeeps_data();
    void populatesTheStoreThePaintKeeps();
    void windowWithoutStoreIsLeftAlone();
};

namespace
{
struct Pages
{
    uintptr_t begin = 0;
    size_t count = 0;
};

Pages pagesOf(const QImage &image)
{
    const auto page = uintptr_t(sysconf(_SC_PAGESIZE));
    const auto first = reinterpret_cast<uintptr_t>(image.constBits());
    const uintptr_t begin = first & ~(page - 1);
    const uintptr_t end = (first + uintptr_t(image.sizeInBytes()) + page - 1) & ~(page - 1);
    return {begin, size_t((end - begin) / page)};
}

// How many of them the process has in memory; -1 when the kernel cannot tell.
int residentPages(const Pages &pages)
{
    const auto page = size_t(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> resident(pages.count);
    if (mincore(reinterpret_cast<void *>(pages.begin), pages.count * page, resident.data()) != 0)
        return -1;
    int count = 0;
    for (const unsigned char flags : resident)
        count += flags & 1;
    return count;
}
} // namespace

void TestFirstFrame::populatesTheStoreThePaintKeeps_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("fresh"); // too large for the pages to have been in use before

    QTest::newRow("main window") << QSize(569, 541) << true;
    QTest::newRow("one page") << QSize(1024, 1) << false;
    QTest::newRow("rows across pages") << QSize(333, 97) << false;
}

void TestFirstFrame::populatesTheStoreThePaintKeeps()
{
    QFETCH(QSize, size);
    QFETCH(bool, fresh);

    QWidget window;
    window.resize(size);
    window.show();
    // Before any event: the first paint is still to come.
    std::function<void()> task;
    populateFirstFrame(&window, [&task](std::function<void()> given) { task = std::move(given); });
    QVERIFY(task);
    QBackingStore *store = window.backingStore();
    QCOMPARE(store->size(), size);
    const auto *image = dynamic_cast<const QImage *>(store->paintDevice());
    QVERIFY(image);
    const Pages pages = pagesOf(*image);
    if (fresh)
        QCOMPARE_LT(residentPages(pages), int(pages.count));

    task();
    QCOMPARE(residentPages(pages), int(pages.count));

    const uchar *const bits = image->constBits();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();
    QCOMPARE(store->size(), size);
    const auto *painted = dynamic_cast<const QImage *>(store->paintDevice());
    QVERIFY(painted);
    QCOMPARE(painted->constBits(), bits);
}

void TestFirstFrame::windowWithoutStoreIsLeftAlone()
{
    QWidget window;
    window.resize(200, 100);
    bool started = false;
    populateFirstFrame(&window, [&started](std::function<void()>) { started = true; });
    QVERIFY(!started);
    QVERIFY(!window.backingStore());
}

QTEST_MAIN(TestFirstFrame)
#include "tst_firstframe.moc"
