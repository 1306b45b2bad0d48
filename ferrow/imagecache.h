#pragma once

#include <cstdint>
#include <vector>

// Recently sent PutImage data, so a repeated image crosses the link as its slot number.
// Both ends store the same lengths in the same order and evict least recently used first,
// so slots agree. With neverOversized set (both ends at level 3) an image larger than the
// whole budget is not stored at all; otherwise the cache is emptied and it is stored anyway.
class ImageCache final
{
public:
    explicit ImageCache(uint32_t budget = 33554432, bool neverOversized = true);

    void setNeverOversized(bool on) { m_neverOversized = on; }

    // Slot of a matching entry (stamped), or -1 after storing the data.
    int32_t lookupOrInsert(const uint8_t *data, uint32_t length);
    void store(const uint8_t *data, uint32_t length);
    // An image kept in a form of the caller's (packed: far fewer bytes than its length, which
    // the caller rebuilds); only a decoding end, which never searches, stores such.
    void storePacked(const std::vector<uint8_t> &packed, uint32_t length);
    // The entry's bytes (it counts as used), or null when slot names no entry; valid until the
    // cache next changes. length is the image's, packed whether the bytes are storePacked's.
    const std::vector<uint8_t> *fetch(uint32_t slot, uint32_t &length, bool &packed);
    void evict(uint64_t incoming);

    uint32_t size() const { return uint32_t(m_entries.size()); }
    uint64_t stored() const { return m_stored; }
    // Bytes the entries take (less than stored() where they are packed).
    uint64_t held() const;
    uint32_t budget() const { return m_budget; }

    static uint32_t checksum(const uint8_t *data, uint32_t length);

    bool operator==(const ImageCache &other) const;

private:
    struct Entry {
        uint64_t stamp = 0;
        uint32_t checksum = 0;
        // checksum worked out: at once by a search, else at the next (a decoding end never
        // searches)
        bool summed = false;
        bool packed = false;
        uint32_t length = 0;
        std::vector<uint8_t> bytes;
        bool operator==(const Entry &) const = default;
    };

    void store(
        const uint8_t *data, uint32_t size, uint32_t length, const uint32_t *sum, bool packed);

    uint32_t m_budget;
    bool m_neverOversized;
    uint64_t m_stored = 0;
    uint64_t m_useCounter = 0;
    std::vector<Entry> m_entries;
};
