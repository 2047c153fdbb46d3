// The rasteriser's own loops (see draw.h): lines, rectangles, the dithered gradient, picture blits and
// the simple anti-aliased variants. Each call first turns the window into a pixel box and clips its
// shape to it, so the loops run over window pixels only. Opaque fills store the pixel along each row,
// and picture copies move rows with the C library's memcpy; where the rows follow one another without
// a gap, both treat the whole box as one run.
#include "draw/draw.h"

#include "drawTarget.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The SSE2 kernels assemble pixels as 32-bit words whose lowest byte is red.
static_assert(std::endian::native == std::endian::little);

namespace {
using draw::Colour;
using draw::Target;

// p := (c × (a + 1) + p × (256 − a)) >> 8 per channel, with the colour's products worked out once.
struct Blender {
    explicit Blender(Colour const& c) : r(c.r * (c.a + 1)), g(c.g * (c.a + 1)), b(c.b * (c.a + 1)), keep(256 - c.a) {}
    void operator()(unsigned char* p) const
    {
        p[0] = static_cast<unsigned char>((r + p[0] * keep) >> 8);
        p[1] = static_cast<unsigned char>((g + p[1] * keep) >> 8);
        p[2] = static_cast<unsigned char>((b + p[2] * keep) >> 8);
        p[3] = 255;
    }
    unsigned r, g, b, keep;
};

// A run of count pixels of an opaque fill: the pixel stored along it, without reading the run first
// as a copy of a first row would (a copy reads as many bytes as it writes). With SSE2 the stores are
// aligned and 64 bytes (a cache line) a step.
void FillRun(unsigned char* p, size_t count, uint32_t pixel)
{
    size_t i = 0;
#if defined(__SSE2__)
    for (; i < count && (reinterpret_cast<uintptr_t>(p + i * 4) & 15) != 0; i++)
        std::memcpy(p + i * 4, &pixel, 4);
    __m128i const four = _mm_set1_epi32(int(pixel));
    for (; i + 16 <= count; i += 16) {
        auto* line = reinterpret_cast<__m128i*>(p + i * 4);
        _mm_store_si128(line, four);
        _mm_store_si128(line + 1, four);
        _mm_store_si128(line + 2, four);
        _mm_store_si128(line + 3, four);
    }
    for (; i + 4 <= count; i += 4)
        _mm_store_si128(reinterpret_cast<__m128i*>(p + i * 4), four);
#endif
    for (; i < count; i++)
        std::memcpy(p + i * 4, &pixel, 4);
}

// Fills or blends the pixel box [x1, x2) × [y1, y2), clipped to the window.
void FillBox(Target const& t, long x1, long y1, long x2, long y2, Colour const& c)
{
    if (!t.Clip(x1, y1, x2, y2))
        return;
    size_t width = size_t(x2 - x1);
    if (c.a == 255) {
        uint32_t pixel = uint32_t(c.r) | uint32_t(c.g) << 8 | uint32_t(c.b) << 16 | 0xFF000000u;
        if (t.stride == ptrdiff_t(width) * 4) {
            FillRun(t.At(x1, y1), width * size_t(y2 - y1), pixel);
            return;
        }
        for (long y = y1; y < y2; y++)
            FillRun(t.At(x1, y), width, pixel);
        return;
    }
    Blender blend(c);
    for (long y = y1; y < y2; y++) {
        unsigned char* p = t.At(x1, y);
        for (size_t i = 0; i < width; i++)
            blend(p + i * 4);
    }
}

// The box of points [x1, x2) × [y1, y2), filled or blended; a line is a box one point thick.
void FillPoints(ClsSurface const& surface, long x1, long y1, long x2, long y2, Colour const& c)
{
    Target t;
    if (!t.Open(surface) || c.IsClear())
        return;
    long s = t.scale;
    FillBox(t, x1 * s, y1 * s, x2 * s, y2 * s, c);
}

// One step of the dither generator, and the same step taken n times as one multiply-add
// (state × factor + offset), which lets several runs of the sequence interleave.
constexpr uint32_t s_random_seed = 12345;
constexpr uint16_t Step(uint32_t state) { return uint16_t(state * 75 + 74); }
struct Jump {
    explicit constexpr Jump(int n)
    {
        for (int i = 0; i < n; i++)
            factor = (factor * 75) & 0xFFFF, offset = Step(offset);
    }
    uint32_t factor = 1;
    uint32_t offset = 0;
};
constexpr Jump s_jump8(8);
constexpr Jump s_jump16(16);

// The next n states of the generator (n ≥ 1) into out; state becomes the last of them.
void NextStates(uint32_t& state, uint16_t* out, size_t n)
{
    size_t head = std::min<size_t>(n, 8);
    for (size_t i = 0; i < head; i++)
        out[i] = uint16_t(state = Step(state));
    for (size_t i = 8; i < n; i++)
        out[i] = uint16_t(out[i - 8] * s_jump8.factor + s_jump8.offset);
    state = out[n - 1];
}

// A gradient channel on one row: the whole byte and the threshold below which a state adds 1.
struct Dither {
    Dither(int top, int bottom, float t)
    {
        float v = float(top) * (1.0f - t) + t * float(bottom);
        whole = unsigned(v);
        threshold = unsigned((v - float(whole)) * 65535.0f);
        if (whole >= 255)
            whole = 255, threshold = 0;
    }
    unsigned char Byte(uint16_t state) const { return static_cast<unsigned char>(whole + (state < threshold)); }
    unsigned whole;
    unsigned threshold;
};

thread_local uint32_t t_random_state = s_random_seed;

// One row of a gradient: its three channels and the alpha it is drawn with.
struct GradientRow {
    Dither red, green, blue;
    unsigned alpha;
};

// n pixels of a gradient row from p on, one generator step each.
void GradientPixels(GradientRow const& row, unsigned char* p, size_t n, uint32_t& state)
{
    uint16_t states[256];
    unsigned take = row.alpha + 1, keep = 256 - row.alpha;
    while (n > 0) {
        size_t k = std::min(n, std::size(states));
        NextStates(state, states, k);
        for (size_t i = 0; i < k; i++, p += 4) {
            unsigned char r = row.red.Byte(states[i]), g = row.green.Byte(states[i]), b = row.blue.Byte(states[i]);
            if (row.alpha == 255) {
                p[0] = r, p[1] = g, p[2] = b;
            } else {
                p[0] = static_cast<unsigned char>((r * take + p[0] * keep) >> 8);
                p[1] = static_cast<unsigned char>((g * take + p[1] * keep) >> 8);
                p[2] = static_cast<unsigned char>((b * take + p[2] * keep) >> 8);
            }
            p[3] = 255;
        }
        n -= k;
    }
}

#if defined(__SSE2__)
// Opaque gradient pixels in groups of eight, as many whole groups as n holds (the count is returned).
// Two sets of eight generator runs (pixels 0-7 and 8-15 of every sixteen) step sixteen states at a
// time, so the two multiply-add chains overlap. Each channel's comparison gives 0 or −1 per pixel,
// and subtracting those from the row's whole bytes adds the dither (a whole byte of 255 has threshold
// 0, so it never carries). state becomes the last state used.
size_t OpaqueGradient8(GradientRow const& row, unsigned char* p, size_t n, uint32_t& state)
{
    size_t groups = n / 8;
    if (groups == 0)
        return 0;
    alignas(16) uint16_t first[16];
    NextStates(state, first, 16);
    __m128i even = _mm_load_si128(reinterpret_cast<__m128i const*>(first));
    __m128i odd = _mm_load_si128(reinterpret_cast<__m128i const*>(first + 8));
    __m128i const factor = _mm_set1_epi16(short(s_jump16.factor)), offset = _mm_set1_epi16(short(s_jump16.offset));
    // Unsigned 16-bit order through the signed comparison: flip the top bit of both sides.
    __m128i const flip = _mm_set1_epi16(short(0x8000));
    __m128i const tr = _mm_set1_epi16(short(row.red.threshold ^ 0x8000));
    __m128i const tg = _mm_set1_epi16(short(row.green.threshold ^ 0x8000));
    __m128i const tb = _mm_set1_epi16(short(row.blue.threshold ^ 0x8000));
    __m128i const base = _mm_set1_epi32(int(row.red.whole | row.green.whole << 8 | row.blue.whole << 16 | 0xFF000000u));
    auto put = [&](__m128i states, unsigned char* q) {
        __m128i flipped = _mm_xor_si128(states, flip);
        __m128i r = _mm_cmplt_epi16(flipped, tr), g = _mm_cmplt_epi16(flipped, tg), b = _mm_cmplt_epi16(flipped, tb);
        __m128i rg = _mm_unpacklo_epi8(_mm_packs_epi16(r, r), _mm_packs_epi16(g, g));
        __m128i b0 = _mm_unpacklo_epi8(_mm_packs_epi16(b, b), _mm_setzero_si128());
        _mm_storeu_si128(reinterpret_cast<__m128i*>(q), _mm_sub_epi8(base, _mm_unpacklo_epi16(rg, b0)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(q + 16), _mm_sub_epi8(base, _mm_unpackhi_epi16(rg, b0)));
    };
    size_t k = 0;
    for (; k + 2 <= groups; k += 2, p += 64) {
        put(even, p);
        put(odd, p + 32);
        state = uint16_t(_mm_extract_epi16(odd, 7));
        even = _mm_add_epi16(_mm_mullo_epi16(even, factor), offset);
        odd = _mm_add_epi16(_mm_mullo_epi16(odd, factor), offset);
    }
    if (k < groups) {
        put(even, p);
        state = uint16_t(_mm_extract_epi16(even, 7));
    }
    return groups * 8;
}

// Picture pixels blended four at a time in 16-bit lanes (see BlendPixel); s × (D + 1) + p × (256 − D)
// never exceeds 255 × 257 = 65535. Returns how many pixels it blended, a multiple of 4.
size_t BlendPixels4(unsigned char* p, unsigned char const* s, size_t n, unsigned alpha1)
{
    __m128i const zero = _mm_setzero_si128(), one = _mm_set1_epi16(1), all = _mm_set1_epi16(256);
    __m128i const a1 = _mm_set1_epi16(short(alpha1)), opaque = _mm_set1_epi32(int(0xFF000000u));
    auto half = [&](__m128i source, __m128i target) {
        __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(source, 0xFF), 0xFF);
        __m128i d = _mm_srli_epi16(_mm_mullo_epi16(alpha, a1), 8);
        __m128i sum = _mm_add_epi16(_mm_mullo_epi16(source, _mm_add_epi16(d, one)), _mm_mullo_epi16(target, _mm_sub_epi16(all, d)));
        return _mm_srli_epi16(sum, 8);
    };
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        __m128i source = _mm_loadu_si128(reinterpret_cast<__m128i const*>(s + i * 4));
        __m128i target = _mm_loadu_si128(reinterpret_cast<__m128i const*>(p + i * 4));
        __m128i lo = half(_mm_unpacklo_epi8(source, zero), _mm_unpacklo_epi8(target, zero));
        __m128i hi = half(_mm_unpackhi_epi8(source, zero), _mm_unpackhi_epi8(target, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i * 4), _mm_or_si128(_mm_packus_epi16(lo, hi), opaque));
    }
    return i;
}
#endif


// Blend of one picture pixel by its fourth byte times alpha + 1 (a fixed-point factor 1 … 256).
inline void BlendPixel(unsigned char* p, unsigned char const* s, unsigned alpha1)
{
    unsigned d = (s[3] * alpha1) >> 8;
    unsigned take = d + 1, keep = 256 - d;
    p[0] = static_cast<unsigned char>((s[0] * take + p[0] * keep) >> 8);
    p[1] = static_cast<unsigned char>((s[1] * take + p[1] * keep) >> 8);
    p[2] = static_cast<unsigned char>((s[2] * take + p[2] * keep) >> 8);
    p[3] = 255;
}

// (R + 1) − distance, limited to 0 … 1, times alpha: the weight of one pixel of a simple disc.
void BlendCoverage(unsigned char* p, Colour const& c, float radius, float dx, float dy)
{
    float coverage = std::clamp(radius + 1 - std::sqrt(dx * dx + dy * dy), 0.0f, 1.0f);
    unsigned u = unsigned(coverage * float(c.a));
    p[0] = static_cast<unsigned char>((c.r * u + p[0] * (256 - u)) >> 8);
    p[1] = static_cast<unsigned char>((c.g * u + p[1] * (256 - u)) >> 8);
    p[2] = static_cast<unsigned char>((c.b * u + p[2] * (256 - u)) >> 8);
    p[3] = 255;
}

// The piece a gapless block is copied in. glibc moves pieces of this size with its string move, which
// beats a vector loop over rows by about a tenth on a screen-sized copy; from about 1 MiB on it turns to
// a vector loop (or to stores that bypass the cache), and rows one by one pay its start-up each row.
constexpr size_t s_copy_piece = size_t(128) << 10;

// rows rows of row bytes each from from to to (the two never overlap).
void CopyRows(unsigned char* to, ptrdiff_t to_stride, unsigned char const* from, ptrdiff_t from_stride, size_t row,
              long rows)
{
    if (to_stride == ptrdiff_t(row) && from_stride == ptrdiff_t(row)) {
        size_t total = row * size_t(rows);
        for (size_t done = 0; done < total; done += s_copy_piece)
            std::memcpy(to + done, from + done, std::min(s_copy_piece, total - done));
        return;
    }
    for (long i = 0; i < rows; i++)
        std::memcpy(to + i * to_stride, from + i * from_stride, row);
}

// Whether the bytes spanned by the two windows' pixels meet (a surface and a window onto its memory).
bool SharesMemory(Target const& a, Target const& b)
{
    auto first = [](Target const& t) { return reinterpret_cast<uintptr_t>(t.At(t.X1, t.Y1)); };
    auto end = [](Target const& t) { return reinterpret_cast<uintptr_t>(t.At(t.X2 - 1, t.Y2 - 1)) + 4; };
    return first(a) < end(b) && first(b) < end(a);
}

// Blends the part of the pixel box [x1, x2) × [y1, y2) inside the window by distance from (cx, cy).
void DiscBox(Target const& t, long x1, long y1, long x2, long y2, long cx, long cy, long radius, Colour const& c)
{
    if (!t.Clip(x1, y1, x2, y2))
        return;
    for (long y = y1; y < y2; y++)
        for (long x = x1; x < x2; x++)
            BlendCoverage(t.At(x, y), c, float(radius), float(x - cx), float(y - cy));
}
}  // namespace

void drawHLine(ClsSurface const& surface, int y, int x1, int x2, int r, int g, int b, int alpha)
{
    FillPoints(surface, x1, y, x2, long(y) + 1, Colour(r, g, b, alpha));
}

void drawVLine(ClsSurface const& surface, int x, int y1, int y2, int r, int g, int b, int alpha)
{
    FillPoints(surface, x, y1, long(x) + 1, y2, Colour(r, g, b, alpha));
}

void drawSquare(ClsSurface const& surface, int x1, int y1, int x2, int y2, int r, int g, int b, int alpha)
{
    drawHLine(surface, y1, x1, x2, r, g, b, alpha);
    drawHLine(surface, y2, x1, x2, r, g, b, alpha);
    drawVLine(surface, x1, y1, y2, r, g, b, alpha);
    drawVLine(surface, x2, y1, y2, r, g, b, alpha);
}

void drawRect(ClsSurface const& surface, int x1, int y1, int x2, int y2, int r, int g, int b, int alpha)
{
    FillPoints(surface, x1, y1, x2, y2, Colour(r, g, b, alpha));
}

void drawGradientFill(ClsSurface const& surface, int x1, int y1, int x2, int y2, int r1, int g1, int b1, int r2,
                      int g2, int b2, int alpha)
{
    Target t;
    Colour top(r1, g1, b1, alpha), bottom(r2, g2, b2, alpha);
    if (!t.Open(surface) || top.IsClear())
        return;
    long s = t.scale;
    long right = (x2 == -1 || x2 > surface.X2()) ? surface.X2() : x2;
    long gx1 = x1 * s, gy1 = y1 * s, gx2 = right * s, gy2 = y2 * s;
    if (!t.Clip(gx1, gy1, gx2, gy2))
        return;
    float height = float((long(y2) - y1) * s);
    size_t width = size_t(gx2 - gx1);
    uint32_t state = s_random_seed;
    for (long y = gy1; y < gy2; y++) {
        float f = float(y - long(y1) * s) / height;
        GradientRow row {Dither(top.r, bottom.r, f), Dither(top.g, bottom.g, f), Dither(top.b, bottom.b, f), top.a};
        size_t done = 0;
#if defined(__SSE2__)
        if (top.a == 255)
            done = OpaqueGradient8(row, t.At(gx1, y), width, state);
#endif
        GradientPixels(row, t.At(gx1, y) + done * 4, width - done, state);
    }
}

void drawSurface(ClsSurface const& surface, ClsSurface const& image, int x, int y, int alpha, bool copy)
{
    Target d, src;
    if (!d.Open(surface) || !src.Open(image) || alpha <= 0)
        return;
    if (SharesMemory(d, src)) {
        // The rows and pixels below are written in order while the picture is read: a picture in the
        // surface's own memory is drawn from a copy, so each pixel is read as it was before the call.
        ClsSurface snapshot;
        if (snapshot.AllocLike(image) && snapshot.CopyFrom(image))
            drawSurface(surface, snapshot, x, y, alpha, copy);
        return;
    }
    alpha = std::min(alpha, 255);
    long ds = d.scale, ss = src.scale;
    long ox = x * ds, oy = y * ds;
    // Offsets from the origin of the first destination pixel inside the window.
    long first_dx = std::max(ox, d.X1) - ox, first_dy = std::max(oy, d.Y1) - oy;
    if (copy && alpha == 255) {
        long columns = std::min(d.X2 - ox - first_dx, src.X2 - src.X1 - first_dx);
        long rows = std::min(d.Y2 - oy - first_dy, src.Y2 - src.Y1 - first_dy);
        if (columns > 0 && rows > 0)
            CopyRows(d.At(ox + first_dx, oy + first_dy), d.stride, src.At(src.X1 + first_dx, src.Y1 + first_dy),
                     src.stride, size_t(columns) * 4, rows);
        return;
    }
    // Destination offsets map to source pixels by the ratio of the scales, rounded down.
    long columns = std::min(d.X2 - ox, ((src.X2 - src.X1) * ds + ss - 1) / ss) - first_dx;
    long rows = std::min(d.Y2 - oy, ((src.Y2 - src.Y1) * ds + ss - 1) / ss) - first_dy;
    if (columns <= 0 || rows <= 0)
        return;
    unsigned alpha1 = unsigned(alpha) + 1;
    std::vector<long> source_column;
    if (ss != ds) {
        source_column.resize(size_t(columns));
        for (long i = 0; i < columns; i++)
            source_column[size_t(i)] = src.X1 + (first_dx + i) * ss / ds;
    }
    for (long j = 0; j < rows; j++) {
        long dy = first_dy + j;
        unsigned char* p = d.At(ox + first_dx, oy + dy);
        unsigned char const* line = src.At(0, src.Y1 + dy * ss / ds);
        if (ss == ds) {
            unsigned char const* s = line + (src.X1 + first_dx) * 4;
            size_t i = 0;
#if defined(__SSE2__)
            i = BlendPixels4(p, s, size_t(columns), alpha1);
#endif
            for (; i < size_t(columns); i++)
                BlendPixel(p + i * 4, s + i * 4, alpha1);
        } else {
            for (long i = 0; i < columns; i++)
                BlendPixel(p + i * 4, line + source_column[size_t(i)] * 4, alpha1);
        }
    }
}

void colourize(ClsSurface const& surface, int r, int g, int b)
{
    Target t;
    if (!t.Open(surface))
        return;
    Colour c(r, g, b, 255);
    size_t width = size_t(t.X2 - t.X1);
    for (long y = t.Y1; y < t.Y2; y++) {
        unsigned char* p = t.At(t.X1, y);
        for (size_t i = 0; i < width; i++, p += 4)
            p[0] = c.r, p[1] = c.g, p[2] = c.b;
    }
}

void drawCircle1(ClsSurface const& surface, int x, int y, int radius, int r, int g, int b, int alpha)
{
    Target t;
    Colour c(r, g, b, alpha);
    if (!t.Open(surface) || c.IsClear() || radius < 0)
        return;
    long s = t.scale, cx = x * s, cy = y * s, rp = radius * s;
    DiscBox(t, cx - rp, cy - rp, cx + rp + 1, cy + rp + 1, cx, cy, rp, c);
}

void drawRoundedRect1(ClsSurface const& surface, int x1, int y1, int x2, int y2, int radius, int r, int g, int b,
                      int alpha)
{
    Target t;
    Colour c(r, g, b, alpha);
    if (!t.Open(surface) || c.IsClear() || x2 <= x1 || y2 <= y1)
        return;
    long s = t.scale, px1 = x1 * s, py1 = y1 * s, px2 = x2 * s, py2 = y2 * s;
    long rp = std::clamp(radius * s, 0L, std::min(px2 - px1, py2 - py1) / 2);
    FillBox(t, px1, py1 + rp, px2, py2 - rp, c);  // full-width middle band
    FillBox(t, px1 + rp, py1, px2 - rp, py1 + rp, c);
    FillBox(t, px1 + rp, py2 - rp, px2 - rp, py2, c);
    // Each corner square: a quarter disc whose centre lies rp pixels inside the corner pixel.
    long left = px1 + rp, right = px2 - 1 - rp, upper = py1 + rp, lower = py2 - 1 - rp;
    DiscBox(t, px1, py1, px1 + rp, py1 + rp, left, upper, rp, c);
    DiscBox(t, px2 - rp, py1, px2, py1 + rp, right, upper, rp, c);
    DiscBox(t, px1, py2 - rp, px1 + rp, py2, left, lower, rp, c);
    DiscBox(t, px2 - rp, py2 - rp, px2, py2, right, lower, rp, c);
}

void init_fast_random()
{
    t_random_state = s_random_seed;
}

unsigned short fast_random()
{
    t_random_state = Step(t_random_state);
    return static_cast<unsigned short>(t_random_state);
}
