/*
 * Maps anonymous private memory, which the kernel supplies zeroed, aligns large or specially
 * requested blocks to 2 MiB, and unmaps the whole mapping on destruction.
 */
#include "zeroedmemory.h"

#include <new>

#include <sys/mman.h>

namespace
{
constexpr size_t kPage = 4096;
constexpr size_t kHugePage = size_t(2) << 20;
} // namespace

ZeroedBlock::ZeroedBlock(size_t size, Pages pages)
{
    // Huge pages start at a multiple of their size: map one more than needed and align.
    const bool huge = pages == Pages::Huge || size >= kHugePage / 2;
    const size_t unit = huge ? kHugePage : kPage;
    const size_t rounded = (size + unit - 1) & ~(unit - 1);
    m_capacity = rounded;
    m_mapped = huge ? rounded + kHugePage : rounded;
    m_mapping = mmap(nullptr, m_mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m_mapping == MAP_FAILED)
        throw std::bad_alloc();
    const uintptr_t start = reinterpret_cast<uintptr_t>(m_mapping);
    // A start of 0x201000 moves up to 0x400000; the extra huge page in the mapping leaves room for
    // the whole rounded size after it.
    m_data = reinterpret_cast<uint8_t *>(huge ? (start + kHugePage - 1) & ~(kHugePage - 1) : start);
    if (huge)
        madvise(m_data, rounded, MADV_HUGEPAGE);
}

ZeroedBlock::~ZeroedBlock()
{
    // Takes the mapping's own start and length, as m_data may lie further in.
    munmap(m_mapping, m_mapped);
}
