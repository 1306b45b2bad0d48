#include "channel.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include <malloc.h>
#include <sys/mman.h>

Channel::~Channel() = default;

bool Channel::fail(std::string text)
{
    m_errorString = std::move(text);
    return false;
}

void Channel::keepFreedMemory()
{
#ifdef __GLIBC__
    // Left to itself the C library hands a freed block of some hundred kilobytes back to the
    // system (a block above its mapping threshold, or the top of the heap past its trim
    // threshold), and the next frame or image gets fresh pages to fault in and clear: up to
    // half of an end's CPU on a stream of images. Blocks below 32 MiB now come from the heap
    // and go back to it, and the heap keeps up to 64 MiB free.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    // A page the process touches for the first time costs a fault, and on a virtual machine
    // that keeps its own page tables each 4 KB fault costs as much as clearing some hundred
    // kilobytes: a new link's caches, queues and buffers took dozens. So the heap grows now by
    // kAhead, advised to take huge pages (one fault for 2 MiB) from the first huge-page
    // boundary in it, and keeps it.
    static bool ahead = false;
    if (ahead)
        return;
    ahead = true;
    constexpr size_t kHugePage = size_t(2) << 20;
    constexpr size_t kAhead = size_t(16) << 20;
    void *block = std::malloc(kAhead);
    if (!block)
        return;
    const uintptr_t start = reinterpret_cast<uintptr_t>(block);
    const uintptr_t begin = (start + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t end = (start + kAhead) & ~(kHugePage - 1);
    if (end <= begin || madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE) != 0) {
        std::free(block);
        return;
    }
    // Shrunk in place, the block ends at the boundary and what lay above it goes back to the
    // top of the heap, so what is allocated next lies above the boundary. (Freed and taken
    // again, the small block could come from a free chunk elsewhere and leave the top below
    // the boundary.) Kept where the compiler cannot drop the allocation as unused.
    constexpr size_t kChunkHeader = 2 * sizeof(size_t);
    [[maybe_unused]] static void *volatile below = nullptr;
    below = std::realloc(block, std::max<size_t>(begin - start, 2 * kChunkHeader) - kChunkHeader);
#endif
}
