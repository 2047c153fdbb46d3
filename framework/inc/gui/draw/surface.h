// ClsSurface: a window onto 32-bit pixels (bytes red, green, blue and a fourth byte), in memory the
// surface owns or only describes (a display's frame buffer, a video frame, a container's window).
// The pixel pointer addresses the coordinate origin, which may lie outside the memory: only the
// window (x1, y1, x2, y2), in points, is ever touched; scale is pixels per point and stride bytes
// per row. Drawing sets the fourth byte to 255, Alloc leaves it 0, copies keep it, and the picture
// readers store the picture's alpha there.
#pragma once

#include <cstddef>

// One thread at a time uses a surface. Alloc, AllocLike and ScaleFrom allocate; nothing locks. Owned
// pixels start on a 64-byte cache line; surfaces of 4 MiB or more are mapped on huge pages where the
// system grants them.
// A surface has no copy: it is passed by reference, and AllocLike plus CopyFrom duplicate pixels.
class ClsSurface {
public:
    // Sizes an owned surface may have, so that outside dimensions (a picture's header) fail cleanly
    // instead of overflowing the size arithmetic: each side in pixels, and the bytes in all.
    static constexpr long s_max_side = 16384;
    static constexpr size_t s_max_bytes = size_t(512) << 20;

    ClsSurface() = default;  // no pixels, window (0, 0, 0, 0), scale 1, stride 0, owns nothing
    ~ClsSurface() { Free(); }
    ClsSurface(ClsSurface const&) = delete;
    ClsSurface& operator=(ClsSurface const&) = delete;

    // Frees owned memory and returns to the empty state; always true.
    bool Free();

    // Owns w × scale by h × scale fresh pixels, all bytes 0, window (0, 0, w, h). stride 0 means rows
    // without gaps (w × scale × 4 bytes); a given stride must hold a row. False, leaving the surface
    // empty, when a size is below 1, a side exceeds s_max_side pixels, the memory exceeds s_max_bytes,
    // or the allocation fails.
    bool Alloc(int w, int h, int scale, unsigned long stride);
    // Becomes an owned surface with other's window and scale, rows without gaps, all bytes 0; keeps
    // everything (true) when window and scale already match. False, leaving the surface empty, on the
    // same conditions as Alloc.
    bool AllocLike(ClsSurface const& other);
    // Describes memory the caller keeps alive; pixels addresses the coordinate origin.
    bool Set(unsigned char* pixels, int x1, int y1, int x2, int y2, int scale, unsigned long stride);
    // Copies other's window rows into this window's rows, top-left to top-left, as many rows and
    // columns as both windows hold; all four bytes. True when done or when a window is empty; false
    // when either surface has no pixels or the scales differ.
    bool CopyFrom(ClsSurface const& other);
    // Becomes an owned w × h surface of the given scale holding other's pixels resampled to it, with
    // every fourth byte 255. other must hold rows without gaps from its origin, as decoded pictures do.
    // False, leaving the surface as it was, when w, h or scale is 0, other has no pixels or gapped
    // rows; false with the surface empty when the allocation fails.
    bool ScaleFrom(ClsSurface const& other, int w, int h, int scale);

    void Get(unsigned char*& pixels, int& x1, int& y1, int& x2, int& y2, int& scale, unsigned long& stride) const;

    unsigned char* Pixels() const { return m_pixels; }
    int X1() const { return m_x1; }
    int Y1() const { return m_y1; }
    int X2() const { return m_x2; }
    int Y2() const { return m_y2; }
    int Scale() const { return m_scale; }
    unsigned long Stride() const { return m_stride; }
    long Size() const { return m_size; }
    bool Owns() const { return m_owns; }

private:
    // Owns fresh zeroed memory for width × height pixels (rows of stride bytes) behind the window.
    bool Allocate(long width, long height, size_t stride, int x1, int y1, int x2, int y2, int scale);
    void TakeFrom(ClsSurface& other);

    long m_size = 0;
    unsigned char* m_pixels = nullptr;
    int m_x1 = 0;
    int m_y1 = 0;
    int m_x2 = 0;
    int m_y2 = 0;
    int m_scale = 1;
    unsigned long m_stride = 0;
    bool m_owns = false;
    unsigned char* m_block = nullptr;  // start of owned memory (the window's first pixel)
    size_t m_mapped = 0;               // length of m_block's own mapping, 0 when it came from the heap
};
