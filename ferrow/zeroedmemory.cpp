#include "zeroedmemory.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <vector>

#include <sys/mman.h>

namespace
{
constexpr size_t kPage = 4096;
constexpr size_t kHugePage = size_t(2) << 20;

// Never destroyed: a block freed as the program exits still finds it.
struct KeptBlocks {
    KeptBlocks() { blocks.reserve(ZeroedBlock::kKept + ZeroedBlock::kKeptHuge); }
    std::mutex mutex;
    // reserved: keeping one, in a destructor, allocates nothing
    std::vector<std::unique_ptr<ZeroedBlock>> blocks;
};

KeptBlocks &keptBlocks()
{
    static KeptBlocks *const kept = new KeptBlocks;
    return *kept;
}

template <typename Blocks> size_t countHuge(const Blocks &blocks, bool huge)
{
    return size_t(std::count_if(
        blocks.begin(), blocks.end(), [&](const auto &b) { return b->huge() == huge; }));
}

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
    m_data = reinterpret_cast<uint8_t *>(huge ? (start + kHugePage - 1) & ~(kHugePage - 1) : start);
    if (huge)
        madvise(m_data, rounded, MADV_HUGEPAGE);
}

ZeroedBlock::~ZeroedBlock()
{
    munmap(m_mapping, m_mapped);
}

std::unique_ptr<ZeroedBlock> ZeroedBlock::take(size_t size, Pages pages)
{
    const bool huge = pages == Pages::Huge || size >= kHugePage / 2;
    const size_t unit = huge ? kHugePage : kPage;
    const size_t capacity = (size + unit - 1) & ~(unit - 1);
    KeptBlocks &kept = keptBlocks();
    {
        const std::lock_guard<std::mutex> lock(kept.mutex);
        // the latest first: its page tables are the likeliest still cached
        for (auto block = kept.blocks.rbegin(); block != kept.blocks.rend(); ++block) {
            if ((*block)->m_capacity == capacity && (*block)->huge() == huge) {
                std::unique_ptr<ZeroedBlock> taken = std::move(*block);
                *block = std::move(kept.blocks.back());
                kept.blocks.pop_back();
                return taken;
            }
        }
    }
    return std::make_unique<ZeroedBlock>(size, pages);
}

void ZeroedBlock::keep(std::unique_ptr<ZeroedBlock> block)
{
    if (!block)
        return;
    const bool huge = block->huge();
    KeptBlocks &kept = keptBlocks();
    const auto full = [&] { return countHuge(kept.blocks, huge) >= (huge ? kKeptHuge : kKept); };
    {
        const std::lock_guard<std::mutex> lock(kept.mutex);
        if (full())
            return;
    }
    // zeroed again by the kernel, and costing the idle process no memory
    if (!huge && madvise(block->m_data, block->m_capacity, MADV_DONTNEED) != 0)
        return;
    block->m_written = huge;
    const std::lock_guard<std::mutex> lock(kept.mutex);
    if (!full())
        kept.blocks.push_back(std::move(block));
}

size_t ZeroedBlock::kept(Pages pages)
{
    KeptBlocks &kept = keptBlocks();
    const std::lock_guard<std::mutex> lock(kept.mutex);
    return countHuge(kept.blocks, pages == Pages::Huge);
}
