// Power-of-two buffer growth shared by the text type and ClsArray.
// A buffer for n elements always holds nextPowerOf2(n) of them, so its capacity never needs storing and
// growing by one reallocates only when the count passes a power of two.
#pragma once

#include <bit>
#include <cstdlib>

static_assert(sizeof(unsigned long) == 8, "counts and sizes are 64-bit");

// The smallest power of two not below n (1 → 1, 3 → 4, 1024 → 1024); 0 for 0 and for n above 2^63.
// Bytes is the width of unsigned long in bytes. Pure; any thread. One leading-zero count: it sits on the path
// of every append to a text.
template <unsigned Bytes = sizeof(unsigned long)>
constexpr unsigned long nextPowerOf2(unsigned long n)
{
    if (n <= 1)
        return n;
    int bits = std::bit_width(n - 1);
    return bits >= static_cast<int>(8 * Bytes) ? 0 : 1ul << bits;
}

// Resizes a C-heap block of elements from oldCount to newCount under the power-of-two rule: keeps mem when
// both counts round to the same power, frees it for newCount 0 (result null), otherwise reallocates.
// Null when the reallocation fails or the size overflows; mem is then still valid and unchanged.
// Bytes are moved as they are, so only trivially copyable elements may live in such a block.
inline char* reallocPower2(char* mem, unsigned long oldCount, unsigned long newCount, unsigned long elementSize)
{
    unsigned long capacity = nextPowerOf2(newCount);
    if (mem != nullptr && nextPowerOf2(oldCount) == capacity)
        return mem;
    if (capacity == 0 && newCount != 0)
        return nullptr;
    if (capacity == 0) {
        free(mem);
        return nullptr;
    }
    if (elementSize != 0 && capacity > static_cast<unsigned long>(-1) / elementSize)
        return nullptr;
    return static_cast<char*>(realloc(mem, capacity * elementSize));
}
