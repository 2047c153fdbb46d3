// ClsPointer<T>: shared ownership of one heap object through a reference count kept in a heap cell of its own,
// or, for an object made by ClsMakePointer, in the same allocation just before the object.
// Counting is plain (no atomics, no lock): a shared object crosses threads only under the receiver's mutex.
// Misuse never crashes: dereferencing an empty pointer reports an assertion and hands out a per-thread default
// object of the type, so the caller's writes land somewhere harmless.
#pragma once

#include "log.h"

#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

// The top bit of a count cell marks a cell that heads one allocation with its object (ClsMakePointer).
constexpr uint32_t s_pointerInBlock = 0x80000000u;

// gcc 12 warns that the release below reads the count, or destroys the object, after freeing them: once the
// count may have changed behind a call it cannot see into, it follows the lone cell's branch (delete cell) for
// a count that heads a block with its object, and then the object's own release. The marker bit is set when
// the block is made and never cleared while a pointer holds it, so that path does not exist: the pointer
// tests free both kinds through every base under AddressSanitizer.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuse-after-free"
#pragma GCC diagnostic ignored "-Wfree-nonheap-object"
#endif

// Drops the reference held through counter and empties counter; true when it was the last one, so the caller
// deletes the object, or, when block comes back set (the object shares the cell's allocation), destroys the
// object in place and frees block with ::operator delete. A lone cell is freed here. A count already at 0 is
// reported and nothing is freed. The one release body behind every ClsPointer<T>. Not thread-safe; never
// allocates.
inline bool ClsReleaseCounter(uint32_t*& counter, uint32_t*& block)
{
    uint32_t* cell = counter;
    counter = nullptr;
    block = nullptr;
    if (cell == nullptr)
        return false;
    if ((*cell & ~s_pointerInBlock) == 0) {
        Assert("false", "pointer.h", 228);
        return false;
    }
    if ((--*cell & ~s_pointerInBlock) != 0)
        return false;
    if ((*cell & s_pointerInBlock) != 0)
        block = cell;
    else
        delete cell;
    return true;
}

// A copy shares the object and the counter and raises the count; the last release deletes the object through
// its (virtual) destructor. A pointer without a counter (see Attach) never deletes its object.
// Not safe for concurrent use of one pointer or of pointers sharing a counter.
template <class T>
class ClsPointer {
public:
    ClsPointer() = default;
    // Takes ownership of a freshly created object: the count starts at 1. Null gives an empty pointer. Allocates.
    explicit ClsPointer(T* object) : m_data(object), m_counter(object != nullptr ? new uint32_t(1) : nullptr) {}
    ClsPointer(const ClsPointer& other) : m_data(other.m_data), m_counter(other.m_counter) { AddReference(); }
    // Shares an object of a derived type.
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    ClsPointer(const ClsPointer<U>& other) : m_data(other.m_data), m_counter(other.m_counter)
    {
        AddReference();
    }
    ClsPointer(ClsPointer&& other) noexcept
        : m_data(std::exchange(other.m_data, nullptr)), m_counter(std::exchange(other.m_counter, nullptr))
    {
    }
    ~ClsPointer() { Free(); }

    // Shares first and releases the old object afterwards, so assigning a pointer to itself, or one that the
    // old object owns, stays safe.
    ClsPointer& operator=(const ClsPointer& other)
    {
        ClsPointer copy(other);
        Swap(copy);
        return *this;
    }
    ClsPointer& operator=(ClsPointer&& other) noexcept
    {
        ClsPointer taken(std::move(other));
        Swap(taken);
        return *this;
    }

    // Releases the object (deleting it with the last reference); the pointer is empty afterwards.
    void Free()
    {
        T* data = std::exchange(m_data, nullptr);
        uint32_t* block = nullptr;
        if (!ClsReleaseCounter(m_counter, block))
            return;
        if (block == nullptr) {
            delete data;
            return;
        }
        if (data != nullptr)
            data->~T();
        ::operator delete(block);
    }

    // Holds object and counter without counting: a handle to an object owned elsewhere. With a null counter
    // the pointer never deletes the object; with the counter of a counted pointer it must be emptied with
    // Detach, not released. Releases what it held before.
    void Attach(T* object, uint32_t* counter = nullptr)
    {
        Free();
        m_data = object;
        m_counter = counter;
    }
    // Empties the pointer without touching the count.
    void Detach()
    {
        m_data = nullptr;
        m_counter = nullptr;
    }

    // The object, or a per-thread default object after reporting the assertion when empty. A type that
    // cannot be default-constructed has no such object and yields null.
    T* operator->() const
    {
        if (m_data != nullptr)
            return m_data;
        Assert("false", "pointer.h", 173);
        return Blank<173>();
    }
    T& operator*() const
    {
        if (m_data != nullptr)
            return *m_data;
        Assert("false", "pointer.h", 143);
        return *Blank<143>();
    }

    // The same object (and count) as U, or an empty pointer when the object is no U.
    template <class U>
    ClsPointer<U> DynamicCast() const
    {
        ClsPointer<U> result;
        if (U* object = dynamic_cast<U*>(m_data)) {
            result.m_data = object;
            result.m_counter = m_counter;
            result.AddReference();
        }
        return result;
    }

    T* GetData() const { return m_data; }
    uint32_t* GetCounter() const { return m_counter; }
    // The number of counted pointers sharing the object; 0 without a counter.
    uint32_t GetCount() const { return m_counter != nullptr ? *m_counter & ~s_pointerInBlock : 0; }
    bool IsNull() const { return m_data == nullptr; }
    explicit operator bool() const { return m_data != nullptr; }
    template <class U>
    bool operator==(const ClsPointer<U>& other) const
    {
        return m_data == other.GetData();
    }

    void Swap(ClsPointer& other) noexcept
    {
        std::swap(m_data, other.m_data);
        std::swap(m_counter, other.m_counter);
    }

private:
    template <class U>
    friend class ClsPointer;
    template <class U, class... Args>
    friend ClsPointer<U> ClsMakePointer(Args&&... args);

    void AddReference()
    {
        if (m_counter != nullptr)
            ++*m_counter;
    }

    // One default object per dereferencing operation and thread, built on first use and destroyed when the
    // thread exits.
    template <int Operation>
    static T* Blank()
    {
        if constexpr (std::is_default_constructible_v<T>) {
            static thread_local T blank;
            return &blank;
        } else {
            return nullptr;
        }
    }

    T* m_data = nullptr;
    uint32_t* m_counter = nullptr;
};

// A counted pointer to a new T(args...) whose count shares the object's allocation: one allocation instead of
// two, and the count sits next to the object. Behaves as ClsPointer<T>(new T(args...)) in every other way.
template <class T, class... Args>
ClsPointer<T> ClsMakePointer(Args&&... args)
{
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "over-aligned types take ClsPointer<T>(new T)");
    constexpr size_t offset = alignof(T) > sizeof(uint32_t) ? alignof(T) : sizeof(uint32_t);
    void* block = ::operator new(offset + sizeof(T));
    T* object = nullptr;
    try {
        object = new (static_cast<char*>(block) + offset) T(std::forward<Args>(args)...);
    } catch (...) {
        ::operator delete(block);
        throw;
    }
    ClsPointer<T> pointer;
    pointer.m_data = object;
    pointer.m_counter = new (block) uint32_t(1u | s_pointerInBlock);
    return pointer;
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
