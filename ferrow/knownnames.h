#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The names one direction of a level-4 link has carried lately (atoms, fonts, colours,
// extensions, short property texts), most recent first, and for each the name that followed
// it the last time in the same kind of message: clients ask for the same names in the same
// order at every start, so the next name is mostly the one that came after the last.
// Both ends make the same calls in the same order and keep equal lists. Plain data: copies
// start other links from learnt names.
class KnownNames final
{
public:
    static constexpr uint32_t kLongest = 64;
    static constexpr uint32_t kCapacity = 256;

    // The name that followed the last one used in messages of kind, -1 for none.
    int successor(uint32_t kind) const;
    // The place of the name among the known names of its length (most recent first), -1
    // when it is not known.
    int find(const uint8_t *bytes, uint32_t length) const;
    // How many known names have this length.
    uint32_t countOfLength(uint32_t length) const;
    // The entry of the index-th known name of this length; -1 beyond them.
    int entryOfLength(uint32_t length, uint32_t index) const;
    // The entry holding a name, -1 when it is not known.
    int entry(const uint8_t *bytes, uint32_t length) const;

    uint32_t length(int entry) const { return m_entries[size_t(entry)].length; }
    const uint8_t *bytes(int entry) const { return m_entries[size_t(entry)].bytes.data(); }

    // The name was used in a message of kind: it becomes the most recent (a new one takes
    // the place of the oldest when the list is full) and the successor of the kind's last.
    // length at most kLongest.
    void use(uint32_t kind, const uint8_t *bytes, uint32_t length);
    // As use(), for a name already found: its entry.
    void useEntry(uint32_t kind, int entry);
    // As use(), for a name known not to be in the list.
    void add(uint32_t kind, const uint8_t *bytes, uint32_t length);

private:
    struct Entry {
        uint8_t length = 0;
        std::array<uint8_t, kLongest> bytes {};
        int16_t next = -1;
    };
    static constexpr uint32_t kKinds = 256;

    // The first place at or after from (in m_lengths) whose name has this length, nullptr
    // for none.
    const uint8_t *nextOfLength(const uint8_t *from, uint32_t length) const;
    // The name in entry becomes the most recent, after kind's last.
    void promote(uint32_t kind, int entry, uint32_t place);

    std::array<Entry, kCapacity> m_entries {};
    std::array<uint16_t, kCapacity> m_order {}; // entries, most recent first
    // The length of each name in m_order's order: a search by length reads these bytes
    // (memchr) rather than each entry's, a cache line apiece.
    std::array<uint8_t, kCapacity> m_lengths {};
    uint32_t m_count = 0;
    // Names per length: a name's coding asks it each time, and counting walked the list.
    std::array<uint16_t, kLongest + 1> m_ofLength {};
    std::array<int16_t, kKinds> m_last = make(-1);

    static std::array<int16_t, kKinds> make(int16_t value)
    {
        std::array<int16_t, kKinds> a;
        a.fill(value);
        return a;
    }
};
