#include "channel.h"

#include <malloc.h>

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
#endif
}
