// ClsArray<T>: a contiguous array whose storage always holds nextPowerOf2(count) elements, so the capacity is
// never stored and appending one element reallocates only when the count passes a power of two.
// A position is a pointer to an element. Misuse never crashes: a bad position or index reports an assertion
// and yields a default element instead. Needs nothing but the log, so the text type can use it.
#pragma once

#include "log.h"
#include "power2.h"

#include <cstddef>
#include <cstdlib>
#include <functional>
#include <new>
#include <type_traits>
#include <utility>

// Not safe for concurrent use. Every operation that changes the count may allocate; none locks or throws.
template <class T>
class ClsArray {
public:
    ClsArray() = default;
    ClsArray(const ClsArray& other) { Copy(other); }
    ClsArray(ClsArray&& other) noexcept
        : m_items(std::exchange(other.m_items, nullptr)), m_nCount(std::exchange(other.m_nCount, 0))
    {
    }
    ~ClsArray() { RemoveAll(); }
    ClsArray& operator=(const ClsArray& other)
    {
        if (this != &other)
            Copy(other);
        return *this;
    }
    ClsArray& operator=(ClsArray&& other) noexcept
    {
        if (this != &other) {
            RemoveAll();
            m_items = std::exchange(other.m_items, nullptr);
            m_nCount = std::exchange(other.m_nCount, 0);
        }
        return *this;
    }

    unsigned long GetCount() const { return m_nCount; }
    bool IsEmpty() const { return m_nCount == 0; }
    // Address of element index (one past the end for index = count).
    T* ptr(unsigned long index) { return m_items + index; }
    const T* ptr(unsigned long index) const { return m_items + index; }

    // Iteration: the first position, null for an empty array; GetNext moves to the next element or to null
    // after the last (and to null after reporting an assertion for a position not in this array).
    T* GetFirst() { return m_nCount != 0 ? m_items : nullptr; }
    const T* GetFirst() const { return m_nCount != 0 ? m_items : nullptr; }
    void GetNext(T*& position) const
    {
        const T* next = position;
        GetNext(next);
        position = const_cast<T*>(next);
    }
    void GetNext(const T*& position) const
    {
        if (!IsPosition(position, 190, 193)) {
            position = nullptr;
            return;
        }
        ++position;
        if (position == ptr(m_nCount))
            position = nullptr;
    }

    // The element at a position from this array. A null or foreign position reports an assertion and yields
    // NullValue() (const) or a fresh per-thread default element that the caller may write to harmlessly.
    T& GetAt(T* position)
    {
        if (!IsPosition(position, 208, 211))
            return Scratch();
        return *position;
    }
    const T& GetAt(const T* position) const
    {
        if (!IsPosition(position, 219, 222))
            return NullValue();
        return *position;
    }

    // Element index; beyond the count NullValue() (const) or a fresh per-thread default element.
    const T& operator[](unsigned long index) const { return index < m_nCount ? m_items[index] : NullValue(); }
    T& operator[](unsigned long index) { return index < m_nCount ? m_items[index] : Scratch(); }

    // The shared default element of this type: built on first use, destroyed at exit. Never change it.
    static const T& NullValue()
    {
        static const T s_null_value {};
        return s_null_value;
    }

    // Inserts value before element index (index = count appends); false and no change for a larger index
    // or when memory runs out.
    bool InsertAt(unsigned long index, T value)
    {
        if (index > m_nCount || !Reallocate(m_nCount, m_nCount + 1))
            return false;
        if (index == m_nCount) {
            new (m_items + m_nCount) T(std::move(value));
        } else {
            new (m_items + m_nCount) T(std::move(m_items[m_nCount - 1]));
            for (unsigned long i = m_nCount - 1; i > index; --i)
                m_items[i] = std::move(m_items[i - 1]);
            m_items[index] = std::move(value);
        }
        ++m_nCount;
        return true;
    }
    bool Add(T value) { return InsertAt(m_nCount, std::move(value)); }

    // Removes element index, moving the later ones down; false for index >= count.
    bool RemoveAt(unsigned long index)
    {
        if (index >= m_nCount)
            return false;
        for (unsigned long i = index; i + 1 < m_nCount; ++i)
            m_items[i] = std::move(m_items[i + 1]);
        Shrink(m_nCount - 1);
        return true;
    }

    // Grows with default-constructed (zeroed for plain types) elements or shrinks, destroying the elements
    // from n on. False, with nothing changed, when growing runs out of memory.
    bool SetCount(unsigned long n)
    {
        if (n < m_nCount) {
            Shrink(n);
            return true;
        }
        if (n == m_nCount)
            return true;
        if (!Reallocate(m_nCount, n))
            return false;
        for (unsigned long i = m_nCount; i < n; ++i)
            new (m_items + i) T();
        m_nCount = n;
        return true;
    }

    // Destroys every element and frees the storage.
    void RemoveAll() { Shrink(0); }

    // In-place quicksort of elements first to last (inclusive) around the middle element: an element goes
    // after the pivot when compare returns more than 0, so the result is ascending; not stable. A last
    // beyond the array is taken as the last element.
    void Sort(int (*compare)(const T&, const T&), unsigned long first, unsigned long last)
    {
        if (m_nCount == 0)
            return;
        if (last >= m_nCount)
            last = m_nCount - 1;
        if (first >= last)
            return;
        long long i = static_cast<long long>(first);
        long long j = static_cast<long long>(last);
        T pivot = m_items[first + (last - first) / 2];
        while (i <= j) {
            while (i < static_cast<long long>(last) && compare(m_items[i], pivot) < 0)
                ++i;
            while (j > static_cast<long long>(first) && compare(m_items[j], pivot) > 0)
                --j;
            if (i > j)
                break;
            if (i < j)
                std::swap(m_items[i], m_items[j]);
            ++i;
            --j;
        }
        if (static_cast<long long>(first) < j)
            Sort(compare, first, static_cast<unsigned long>(j));
        if (i < static_cast<long long>(last))
            Sort(compare, static_cast<unsigned long>(i), last);
    }

private:
    bool IsPosition(const T* position, int nullLine, int rangeLine) const
    {
        if (position == nullptr) {
            Assert("pos", "array.h", nullLine);
            return false;
        }
        std::less<const T*> less;
        if (less(position, ptr(0)) || !less(position, ptr(m_nCount))) {
            Assert("p >= ptr(0) && p < ptr(m_nCount)", "array.h", rangeLine);
            return false;
        }
        return true;
    }

    // Per-thread stand-in for an element that does not exist, reset on every hand-out so that earlier
    // writes through it never leak into later reads.
    static T& Scratch()
    {
        static thread_local T s_scratch {};
        s_scratch = T();
        return s_scratch;
    }

    // Destroys the elements from n on and gives back storage down to the power-of-two rule (a failed
    // reallocation keeps the larger block).
    void Shrink(unsigned long n)
    {
        unsigned long oldCount = m_nCount;
        for (unsigned long i = n; i < oldCount; ++i)
            m_items[i].~T();
        m_nCount = n;
        Reallocate(oldCount, n);
    }

    // Sizes the storage for newCount elements under the power-of-two rule, keeping the m_nCount live ones.
    // Plain data moves with realloc; other types are moved into a fresh block. False when memory runs out,
    // with the storage unchanged.
    bool Reallocate(unsigned long oldCount, unsigned long newCount)
    {
        // Checked here rather than on the class, so that a type may hold an array of itself (a JSON
        // value holds its elements).
        static_assert(alignof(T) <= alignof(std::max_align_t), "storage comes from malloc");
        if constexpr (std::is_trivially_copyable_v<T>) {
            char* mem = reallocPower2(reinterpret_cast<char*>(m_items), oldCount, newCount, sizeof(T));
            if (mem == nullptr && newCount != 0)
                return false;
            m_items = reinterpret_cast<T*>(mem);
            return true;
        } else {
            unsigned long capacity = nextPowerOf2(newCount);
            if (capacity == 0 && newCount != 0)
                return false;
            if (m_items != nullptr && nextPowerOf2(oldCount) == capacity)
                return true;
            if (capacity == 0) {
                free(m_items);
                m_items = nullptr;
                return true;
            }
            if (capacity > static_cast<unsigned long>(-1) / sizeof(T))
                return false;
            T* fresh = static_cast<T*>(malloc(capacity * sizeof(T)));
            if (fresh == nullptr)
                return false;
            for (unsigned long i = 0; i < m_nCount; ++i) {
                new (fresh + i) T(std::move(m_items[i]));
                m_items[i].~T();
            }
            free(m_items);
            m_items = fresh;
            return true;
        }
    }

    void Copy(const ClsArray& other)
    {
        if (other.m_nCount > 99999999)
            Trace("Warning array copy\n");
        if (!SetCount(other.m_nCount))
            return;
        for (unsigned long i = 0; i < m_nCount; ++i)
            m_items[i] = other.m_items[i];
    }

    T* m_items = nullptr;
    unsigned long m_nCount = 0;
};
