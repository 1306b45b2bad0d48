#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

// Zeroed memory of its own mapping: pages are mapped only when first written, so a large table
// costs what its user touches, and nothing at all to clear when it is new. A block of a
// megabyte or more asks for huge pages, one fault for all the pages it would touch, and so
// does a smaller one its user will touch all over.
class ZeroedBlock final
{
public:
    enum class Pages { Fitting, Huge };
    explicit ZeroedBlock(size_t size, Pages pages = Pages::Fitting);
    ~ZeroedBlock();
    ZeroedBlock(const ZeroedBlock &) = delete;
    ZeroedBlock &operator=(const ZeroedBlock &) = delete;

    uint8_t *data() const { return m_data; }
    // The bytes from data() that are the block's own: its size rounded up to whole pages.
    size_t capacity() const { return m_capacity; }

private:
    uint8_t *m_data = nullptr;
    size_t m_capacity = 0;
    size_t m_mapped = 0;
    void *m_mapping = nullptr;
};

// Objects whose all-zero bytes are their starting state, laid out in a ZeroedBlock.
template <typename T> class ZeroedArray final
{
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    ZeroedArray(uint8_t *at, size_t count)
        : m_items(reinterpret_cast<T *>(at))
        , m_count(count)
    {
    }
    static size_t bytes(size_t count) { return (count * sizeof(T) + 63) & ~size_t(63); }

    T &operator[](size_t i) { return m_items[i]; }
    const T &operator[](size_t i) const { return m_items[i]; }
    size_t size() const { return m_count; }

private:
    T *m_items;
    size_t m_count;
};

// One object whose all-zero bytes are its starting state, in a block of its own.
template <typename T> class Zeroed final
{
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    Zeroed()
        : m_block(sizeof(T))
    {
    }

    T &operator*() const { return *reinterpret_cast<T *>(m_block.data()); }
    T *operator->() const { return reinterpret_cast<T *>(m_block.data()); }

private:
    ZeroedBlock m_block;
};
