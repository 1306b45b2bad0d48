/*
 * Keeps image data in a vector whose positions are the slot numbers sent over the link. A
 * searching end goes through lookupOrInsert, a decoding end through fetch and the store calls;
 * both lead to the same stamping and eviction. Erasing an entry moves the later slots down by one,
 * so the two ends must make matching stores and hits in the same order.
 */
#include "imagecache.h"

#include "cachemoves_p.h"

#include <cstddef>
#include <cstring>

ImageCache::ImageCache(uint32_t budget, bool neverOversized)
    : m_budget(budget)
    , m_neverOversized(neverOversized)
{
}

uint32_t ImageCache::checksum(const uint8_t *data, uint32_t length)
{
    return CacheMoves::checksum(data, length);
}

int32_t ImageCache::lookupOrInsert(const uint8_t *data, uint32_t length)
{
    const uint32_t sum = checksum(data, length);
    // The checksum is a quick filter and the byte comparison decides. An entry stored without a
    // checksum gets it here, once, at the first search that reaches it.
    for (size_t slot = 0; slot < m_entries.size(); ++slot) {
        Entry &entry = m_entries[slot];
        if (entry.packed)
            continue;
        if (!entry.summed) {
            entry.checksum = checksum(entry.bytes.data(), uint32_t(entry.bytes.size()));
            entry.summed = true;
        }
        if (entry.checksum == sum && entry.bytes.size() == length
            && (length == 0 || std::memcmp(entry.bytes.data(), data, length) == 0)) {
            entry.stamp = ++m_useCounter;
            return int32_t(slot);
        }
    }
    store(data, length, length, &sum, false);
    return -1;
}

void ImageCache::store(const uint8_t *data, uint32_t length)
{
    store(data, length, length, nullptr, false);
}

void ImageCache::storePacked(const std::vector<uint8_t> &packed, uint32_t length)
{
    store(packed.data(), uint32_t(packed.size()), length, nullptr, true);
}

// size is what the entry takes in memory, length what the image measures. The budget is charged
// with length, so an end that keeps 250 packed bytes for a 1000-byte image evicts at the same
// moment as an end that keeps all 1000.
void ImageCache::store(
    const uint8_t *data, uint32_t size, uint32_t length, const uint32_t *sum, bool packed)
{
    // Caching an image larger than the whole budget would only empty the cache for nothing.
    if (m_neverOversized && (m_budget == 0 || length > m_budget))
        return;
    evict(length);
    Entry entry;
    entry.stamp = ++m_useCounter;
    if (sum) {
        entry.checksum = *sum;
        entry.summed = true;
    }
    entry.packed = packed;
    entry.length = length;
    entry.bytes.assign(data, data + size);
    m_entries.push_back(std::move(entry));
    m_stored += length;
}

const std::vector<uint8_t> *ImageCache::fetch(uint32_t slot, uint32_t &length, bool &packed)
{
    if (slot >= m_entries.size())
        return nullptr;
    Entry &entry = m_entries[slot];
    entry.stamp = ++m_useCounter;
    length = entry.length;
    packed = entry.packed;
    return &entry.bytes;
}

uint64_t ImageCache::held() const
{
    uint64_t bytes = 0;
    for (const Entry &entry : m_entries)
        bytes += entry.bytes.size();
    return bytes;
}

// Drops the entry with the lowest stamp until the new image fits. With a budget of 100, two
// entries of 40 and 30 incoming, 110 is too much; one entry goes and 70 fits.
void ImageCache::evict(uint64_t incoming)
{
    // Stops when empty, so an image larger than the budget never makes this loop forever.
    while (!m_entries.empty() && m_stored + incoming > m_budget) {
        size_t oldest = 0;
        for (size_t i = 1; i < m_entries.size(); ++i) {
            if (m_entries[i].stamp < m_entries[oldest].stamp)
                oldest = i;
        }
        m_stored -= m_entries[oldest].length;
        m_entries.erase(m_entries.begin() + std::ptrdiff_t(oldest));
    }
}

// Bytes, checksums and packing are left out of the comparison, since one end may hold an image
// packed that the other holds plain.
bool ImageCache::operator==(const ImageCache &other) const
{
    return m_budget == other.m_budget && m_stored == other.m_stored
        && m_useCounter == other.m_useCounter && m_entries.size() == other.m_entries.size() && [&] {
               // entries hold what each end saw; the stamps and lengths must agree
               for (size_t i = 0; i < m_entries.size(); ++i) {
                   if (m_entries[i].stamp != other.m_entries[i].stamp
                       || m_entries[i].length != other.m_entries[i].length)
                       return false;
               }
               return true;
           }();
}
