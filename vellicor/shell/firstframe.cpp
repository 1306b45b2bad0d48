#include "firstframe.h"

#include <QBackingStore>
#include <QImage>
#include <QWidget>

#include <cstdint>

#include <sys/mman.h>
#include <unistd.h>

void populateFirstFrame(QWidget *window, const std::function<void(std::function<void()>)> &start)
{
    QBackingStore *store = window->backingStore();
    if (!store)
        return;
    // The size the first paint gives it: it then finds the store as it wants it and keeps
    // these pages. Under X11 they are shared memory fresh from the server.
    store->resize(window->size());
    const auto *image = dynamic_cast<const QImage *>(store->paintDevice());
    if (!image || image->isNull())
        return;
    const auto page = uintptr_t(sysconf(_SC_PAGESIZE));
    const auto first = reinterpret_cast<uintptr_t>(image->constBits());
    const uintptr_t begin = first & ~(page - 1);
    const uintptr_t end = (first + uintptr_t(image->sizeInBytes()) + page - 1) & ~(page - 1);
    // One call puts them all in place for a fraction of what a fault each costs. Should
    // the store have been resized and these pages unmapped by then, the call fails and
    // changes nothing: populating writes no byte.
    start([begin, end] {
        madvise(reinterpret_cast<void *>(begin), end - begin, MADV_POPULATE_WRITE);
    });
}
