#pragma once

#include <atomic>
#include <type_traits>
#include <utility>

// Intrusive reference count for objects that several holders share (connection
// records, tree nodes, work units). The last release deletes the object through
// the virtual destructor. The count is atomic so that counted objects may be
// handed between threads; the objects themselves are not made thread-safe by it.
class RefBase
{
public:
    RefBase() = default;
    RefBase(const RefBase &)
        : refCount(0)
    {
    }
    RefBase &operator=(const RefBase &) { return *this; }
    virtual ~RefBase() = default;

    int referenceCount() const { return refCount.load(std::memory_order_relaxed); }

private:
    template <typename T> friend class RefPtr;

    std::atomic<int> refCount { 0 };
};

// The pointer that holds one reference to a RefBase object. No control block,
// no weak references. Converts from a RefPtr to a derived class.
template <typename T> class RefPtr
{
public:
    RefPtr() = default;
    RefPtr(std::nullptr_t) { }
    RefPtr(T *object)
        : m_object(object)
    {
        addRef(m_object);
    }
    RefPtr(const RefPtr &other)
        : m_object(other.m_object)
    {
        addRef(m_object);
    }
    RefPtr(RefPtr &&other) noexcept
        : m_object(std::exchange(other.m_object, nullptr))
    {
    }
    template <typename U, typename = std::enable_if_t<std::is_convertible_v<U *, T *>>>
    RefPtr(const RefPtr<U> &other)
        : m_object(other.get())
    {
        addRef(m_object);
    }
    ~RefPtr() { release(m_object); }

    // The new object is counted before the old one is released, so assigning a
    // pointer to itself (or to a holder of the same object) never deletes it.
    RefPtr &operator=(const RefPtr &other)
    {
        addRef(other.m_object);
        T *old = std::exchange(m_object, other.m_object);
        release(old);
        return *this;
    }
    RefPtr &operator=(RefPtr &&other) noexcept
    {
        if (this != &other) {
            T *old = std::exchange(m_object, std::exchange(other.m_object, nullptr));
            release(old);
        }
        return *this;
    }

    void swap(RefPtr &other) noexcept { std::swap(m_object, other.m_object); }

    T *get() const { return m_object; }
    T *operator->() const { return m_object; }
    T &operator*() const { return *m_object; }
    explicit operator bool() const { return m_object != nullptr; }

    static void addRef(T *object)
    {
        if (object)
            static_cast<RefBase *>(object)->refCount.fetch_add(1, std::memory_order_relaxed);
    }
    static void release(T *object)
    {
        if (!object)
            return;
        RefBase *base = static_cast<RefBase *>(object);
        if (base->refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete base;
    }

    friend bool operator==(const RefPtr &a, const RefPtr &b) { return a.m_object == b.m_object; }
    friend bool operator==(const RefPtr &a, std::nullptr_t) { return a.m_object == nullptr; }

private:
    T *m_object = nullptr;
};

template <typename T> void swap(RefPtr<T> &a, RefPtr<T> &b) noexcept
{
    a.swap(b);
}

// Static and dynamic casts between RefPtrs of related classes; each result holds
// its own reference.
template <typename T, typename U> RefPtr<T> staticRefCast(const RefPtr<U> &p)
{
    return RefPtr<T>(static_cast<T *>(p.get()));
}

template <typename T, typename U> RefPtr<T> dynamicRefCast(const RefPtr<U> &p)
{
    return RefPtr<T>(dynamic_cast<T *>(p.get()));
}
