// ClsPointer<T>: shared ownership of one heap object through a reference count kept in a heap cell of its own.
// Counting is plain (no atomics, no lock): a shared object crosses threads only under the receiver's mutex.
// Misuse never crashes: dereferencing an empty pointer reports an assertion and hands out a per-thread default
// object of the type, so the caller's writes land somewhere harmless.
#pragma once

#include "log.h"

#include <cstdint>
#include <type_traits>
#include <utility>

// Drops the reference held through counter and empties counter; true when it was the last one, so the caller
// deletes the object (the cell itself is freed here). A count already at 0 is reported and nothing is freed.
// The one release body behind every ClsPointer<T>. Not thread-safe; never allocates.
inline bool ClsReleaseCounter(uint32_t*& counter)
{
    uint32_t* cell = counter;
    counter = nullptr;
    if (cell == nullptr)
        return false;
    if (*cell == 0) {
        Assert("false", "pointer.h", 228);
        return false;
    }
    if (--*cell != 0)
        return false;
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
        if (ClsReleaseCounter(m_counter))
            delete data;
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
    uint32_t GetCount() const { return m_counter != nullptr ? *m_counter : 0; }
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
