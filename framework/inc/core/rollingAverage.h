// The average of the last values added, over a fixed window. The running total is kept, so Add is constant
// time and never allocates; only Create does (the audio device's thread adds, the owner creates).
#pragma once

#include <cstddef>
#include <memory>
#include <new>

template <typename T>
class ClsRollingAverage {
public:
    ClsRollingAverage() = default;
    virtual ~ClsRollingAverage() = default;
    ClsRollingAverage(const ClsRollingAverage&) = delete;
    ClsRollingAverage& operator=(const ClsRollingAverage&) = delete;

    // Room for capacity values, all zero, none added yet. False when the memory cannot be had: the
    // capacity is then 0 and Add keeps nothing. Allocates.
    bool Create(size_t capacity)
    {
        m_pValues.reset(new (std::nothrow) T[capacity]());
        m_nCapacity = m_pValues != nullptr ? capacity : 0;
        Clear();
        return m_pValues != nullptr;
    }
    // Forgets every value added, keeping the storage. Never allocates.
    void Clear()
    {
        for (size_t i = 0; i < m_nCapacity; i++)
            m_pValues[i] = T();
        m_nNext = 0;
        m_nCount = 0;
        m_total = T();
    }
    // Adds v, replacing the oldest value once the window is full. Never allocates, locks or blocks.
    void Add(T v)
    {
        if (m_nCapacity == 0)
            return;
        size_t i = m_nNext % m_nCapacity;
        if (m_nCount < m_nCapacity)
            m_nCount++;
        else
            m_total -= m_pValues[i];
        m_total += v;
        m_pValues[i] = v;
        m_nNext = i + 1;
    }

    size_t GetCapacity() const { return m_nCapacity; }
    size_t GetCount() const { return m_nCount; }
    bool IsFull() const { return m_nCapacity > 0 && m_nCount == m_nCapacity; }
    // The mean of the values held; 0.0 when none is.
    double GetAverage() const { return m_nCount == 0 ? 0.0 : static_cast<double>(m_total) / static_cast<double>(m_nCount); }

private:
    std::unique_ptr<T[]> m_pValues;
    size_t m_nCapacity = 0;
    size_t m_nNext = 0;   // slot of the next value, modulo the capacity
    size_t m_nCount = 0;
    T m_total = T();
};
