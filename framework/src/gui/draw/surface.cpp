// ClsSurface (see surface.h). Sizes are worked out in 64-bit arithmetic and checked against the caps
// before anything is allocated, so a picture header claiming absurd dimensions only fails the call.
// Owned pixels start on a cache line, and a surface of a screen's size lies on 2 MiB pages, so a pass
// over it (a fill, a copy) needs one page-table entry per 2 MiB instead of one per 4 KiB.
#include "draw/surface.h"

#include "log.h"
#include "resample.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <utility>

#include <sys/mman.h>

namespace {
constexpr size_t s_cache_line = 64;
constexpr size_t s_huge_page = size_t(2) << 20;
// From here on a surface is mapped on huge pages of its own; rounding up to whole pages then adds less
// than half of the surface's size.
constexpr size_t s_mapped_from = 2 * s_huge_page;

constexpr size_t RoundUp(size_t bytes, size_t unit) { return (bytes + unit - 1) / unit * unit; }

// Zeroed memory of at least bytes, starting on a cache line, or null; mapped is set to the length of
// a mapping (to be unmapped) or 0 for heap memory (to be freed).
unsigned char* AllocatePixels(size_t bytes, size_t& mapped)
{
    mapped = 0;
    if (bytes < s_mapped_from) {
        void* block = std::aligned_alloc(s_cache_line, RoundUp(bytes, s_cache_line));
        if (block != nullptr)
            std::memset(block, 0, bytes);
        return static_cast<unsigned char*>(block);
    }
    // A mapping a huge page longer than needed, trimmed to the huge pages it covers whole.
    size_t length = RoundUp(bytes, s_huge_page);
    void* area = mmap(nullptr, length + s_huge_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED)
        return nullptr;
    auto first = reinterpret_cast<uintptr_t>(area);
    uintptr_t start = RoundUp(first, s_huge_page);
    if (start > first)
        munmap(area, start - first);
    if (size_t tail = s_huge_page - (start - first); tail > 0)
        munmap(reinterpret_cast<void*>(start + length), tail);
    // Only advice: without huge pages to spare the mapping keeps small ones.
    madvise(reinterpret_cast<void*>(start), length, MADV_HUGEPAGE);
    mapped = length;
    return reinterpret_cast<unsigned char*>(start);
}

void ReleasePixels(unsigned char* block, size_t mapped)
{
    if (mapped > 0)
        munmap(block, mapped);
    else
        std::free(block);
}
}  // namespace

bool ClsSurface::Free()
{
    if (m_owns)
        ReleasePixels(m_block, m_mapped);
    m_size = 0;
    m_pixels = nullptr;
    m_x1 = m_y1 = m_x2 = m_y2 = 0;
    m_scale = 1;
    m_stride = 0;
    m_owns = false;
    m_block = nullptr;
    m_mapped = 0;
    return true;
}

bool ClsSurface::Allocate(long width, long height, size_t stride, int x1, int y1, int x2, int y2, int scale)
{
    Free();
    if (scale < 1 || width < 1 || height < 1 || width > s_max_side || height > s_max_side || stride < size_t(width) * 4 ||
        stride > s_max_bytes || stride * size_t(height) > s_max_bytes) {
        Trace("Surface: refused %ld x %ld pixels at scale %d with %zu bytes per row\n", width, height, scale, stride);
        return false;
    }
    size_t bytes = stride * size_t(height);
    size_t mapped = 0;
    unsigned char* block = AllocatePixels(bytes, mapped);
    if (block == nullptr) {
        Trace("Surface: could not allocate %zu bytes\n", bytes);
        return false;
    }
    m_block = block;
    m_mapped = mapped;
    m_owns = true;
    m_size = long(bytes);
    m_x1 = x1, m_y1 = y1, m_x2 = x2, m_y2 = y2;
    m_scale = scale;
    m_stride = stride;
    // The memory starts at the window's first pixel; the pointer addresses the origin.
    m_pixels = block - (ptrdiff_t(y1) * scale * ptrdiff_t(stride) + ptrdiff_t(x1) * scale * 4);
    return true;
}

bool ClsSurface::Alloc(int w, int h, int scale, unsigned long stride)
{
    long width = long(w) * scale, height = long(h) * scale;
    if (stride == 0 && width > 0 && width <= s_max_side)
        stride = static_cast<unsigned long>(width) * 4;
    return Allocate(width, height, stride, 0, 0, w, h, scale);
}

bool ClsSurface::AllocLike(ClsSurface const& other)
{
    if (m_x1 == other.m_x1 && m_y1 == other.m_y1 && m_x2 == other.m_x2 && m_y2 == other.m_y2 && m_scale == other.m_scale)
        return true;
    long width = (long(other.m_x2) - other.m_x1) * other.m_scale;
    long height = (long(other.m_y2) - other.m_y1) * other.m_scale;
    size_t stride = width > 0 ? size_t(width) * 4 : 0;
    return Allocate(width, height, stride, other.m_x1, other.m_y1, other.m_x2, other.m_y2, other.m_scale);
}

bool ClsSurface::Set(unsigned char* pixels, int x1, int y1, int x2, int y2, int scale, unsigned long stride)
{
    Free();
    m_pixels = pixels;
    m_x1 = x1, m_y1 = y1, m_x2 = x2, m_y2 = y2;
    m_scale = scale;
    m_stride = stride;
    m_size = long(stride) * (long(y2) - y1);
    return true;
}

bool ClsSurface::CopyFrom(ClsSurface const& other)
{
    if (m_pixels == nullptr || other.m_pixels == nullptr)
        return false;
    if (m_x2 <= m_x1 || m_y2 <= m_y1 || other.m_x2 <= other.m_x1 || other.m_y2 <= other.m_y1)
        return true;
    if (m_scale != other.m_scale)
        return false;
    long scale = m_scale;
    long columns = std::min(long(m_x2) - m_x1, long(other.m_x2) - other.m_x1) * scale;
    long rows = std::min(long(m_y2) - m_y1, long(other.m_y2) - other.m_y1) * scale;
    unsigned char* to = m_pixels + ptrdiff_t(m_y1 * scale) * ptrdiff_t(m_stride) + m_x1 * scale * 4;
    unsigned char const* from =
        other.m_pixels + ptrdiff_t(other.m_y1 * scale) * ptrdiff_t(other.m_stride) + other.m_x1 * scale * 4;
    // Two windows onto one block may overlap: copying towards higher addresses runs from the last row
    // up, so no row is read after it has been written (memmove keeps each row whole).
    bool upwards = std::less<unsigned char const*>()(from, to);
    for (long i = 0; i < rows; i++) {
        long row = upwards ? rows - 1 - i : i;
        std::memmove(to + row * ptrdiff_t(m_stride), from + row * ptrdiff_t(other.m_stride), size_t(columns) * 4);
    }
    return true;
}

bool ClsSurface::ScaleFrom(ClsSurface const& other, int w, int h, int scale)
{
    if (w == 0 || h == 0 || scale == 0 || other.m_pixels == nullptr)
        return false;
    long source_w = long(other.m_x2) * other.m_scale, source_h = long(other.m_y2) * other.m_scale;
    // The resampler reads whole gapless rows from the origin: anything else would read outside the picture.
    if (other.m_x1 != 0 || other.m_y1 != 0 || source_w < 1 || source_h < 1 || source_w > INT32_MAX ||
        source_h > INT32_MAX || other.m_stride != static_cast<unsigned long>(source_w) * 4)
        return false;
    ClsSurface scaled;
    if (!scaled.Alloc(w, h, scale, 0)) {
        Free();
        return false;
    }
    int width = w * scale, height = h * scale;
    Resize_HQ_4ch(other.m_pixels, int(source_w), int(source_h), scaled.m_pixels, width, height);
    unsigned char* p = scaled.m_pixels;
    for (size_t i = 0, n = size_t(width) * size_t(height); i < n; i++)
        p[i * 4 + 3] = 255;
    TakeFrom(scaled);
    return true;
}

void ClsSurface::TakeFrom(ClsSurface& other)
{
    Free();
    m_size = std::exchange(other.m_size, 0);
    m_pixels = std::exchange(other.m_pixels, nullptr);
    m_x1 = other.m_x1, m_y1 = other.m_y1, m_x2 = other.m_x2, m_y2 = other.m_y2;
    m_scale = other.m_scale;
    m_stride = other.m_stride;
    m_owns = std::exchange(other.m_owns, false);
    m_block = std::exchange(other.m_block, nullptr);
    m_mapped = std::exchange(other.m_mapped, 0);
    other.Free();
}

void ClsSurface::Get(unsigned char*& pixels, int& x1, int& y1, int& x2, int& y2, int& scale, unsigned long& stride) const
{
    pixels = m_pixels;
    x1 = m_x1, y1 = m_y1, x2 = m_x2, y2 = m_y2;
    scale = m_scale;
    stride = m_stride;
}
