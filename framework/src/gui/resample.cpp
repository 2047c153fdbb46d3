// Resampling and blur (see resample.h).
// Resize_HQ_4ch works in 8.8 fixed point: each output pixel is a weighted sum of whole source pixels,
// the weights being the covered fractions (area averaging) or the distances (bilinear) in 1/256ths.
// The blurs keep one running sum per line, so a pass costs the same for every radius.
#include "resample.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {
// Fixed-point positions reach 256 × the side, which must fit an int.
constexpr int s_largest_side = INT_MAX / 256;

// The source pixels covering one output column (or row) and the weights of the first and last of
// them; those between weigh 256. A range of a single pixel weighs 256.
struct Span {
    int first;
    int last;
    uint32_t first_weight;
    uint32_t last_weight;

    uint32_t Weight(int i) const { return i == first ? first_weight : i == last ? last_weight : 256; }
};

// Output pixel i covers [a, b] in source fixed point: from i × f, and either one source pixel on
// (when this direction grows) or up to the next output pixel; never past the last source pixel.
Span AreaSpan(int i, float f, bool growing, int source_size)
{
    int a = int(float(i) * f);
    int b = growing ? a + 256 : int(float(i + 1) * f);
    b = std::min(b, 256 * source_size - 1);
    Span s {a >> 8, b >> 8, 256, 256};
    if (s.first != s.last) {
        s.first_weight = 256 - uint32_t(a & 255);
        s.last_weight = uint32_t(b & 255);
    }
    return s;
}

// Bilinear neighbours of output pixel i: the pixel at i × f and the next one, with the weight of the
// first. The position stops one fixed-point step before the last pair, so both neighbours exist; a
// source of a single pixel uses that pixel for both.
Span BilinearSpan(int i, float f, int source_size)
{
    int a = std::max(0, std::min(int(float(i) * f), 256 * source_size - 257));
    int first = a >> 8;
    return {first, std::min(first + 1, source_size - 1), 256 - uint32_t(a & 255), 0};
}

// Each output byte is the sum of its four neighbours weighted wx × wy >> 16 (the weights add up to
// 65536). The two rows are blended first, once per output row, and the columns then: the same sums.
void ResizeBilinear(unsigned char const* src, int w1, int h1, unsigned char* dst, int w2, int h2, float fw, float fh)
{
    size_t stride = size_t(w1) * 4;
    std::vector<Span> columns(static_cast<size_t>(w2));
    for (int x = 0; x < w2; x++)
        columns[size_t(x)] = BilinearSpan(x, fw, w1);
    std::vector<uint32_t> blended(stride);
    for (int y = 0; y < h2; y++) {
        Span row = BilinearSpan(y, fh, h1);
        uint32_t wy = row.first_weight;
        unsigned char const* upper = src + size_t(row.first) * stride;
        unsigned char const* lower = src + size_t(row.last) * stride;
        for (size_t i = 0; i < stride; i++)
            blended[i] = upper[i] * wy + lower[i] * (256 - wy);
        for (int x = 0; x < w2; x++, dst += 4) {
            Span const& c = columns[size_t(x)];
            uint32_t wx = c.first_weight;
            uint32_t const* left = &blended[size_t(c.first) * 4];
            uint32_t const* right = &blended[size_t(c.last) * 4];
            for (int k = 0; k < 3; k++)
                dst[k] = static_cast<unsigned char>((left[k] * wx + right[k] * (256 - wx)) >> 16);
            dst[3] = 0;
        }
    }
}

// Rows of a box that share one row weight, added up: their byte sums, the weight and how many rows
// the sums hold.
struct RowGroup {
    uint32_t const* sums;
    uint32_t weight;
    uint64_t rows;
};

// Each pixel's weight is (column weight × row weight) >> shift, the shift keeping 32-bit sums of the
// largest boxes from overflowing; the sums are 64-bit all the same, because the shift stops at 15 and
// a box of more than about eight million source pixels (a photograph shrunk to a dot) would still
// overflow 32 bits.
// The rows of an output row are added up first, per source byte, into groups of equal row weight: the
// first row, the rows between (256 each) and the last row. Without a shift the weights are products,
// so all rows fold into one group of row-weighted sums. Either way the result equals the sum pixel by
// pixel, with far fewer multiplications.
void ResizeArea(unsigned char const* src, int w1, int h1, unsigned char* dst, int w2, int h2, float fw, float fh,
                int shift)
{
    size_t stride = size_t(w1) * 4;
    std::vector<Span> columns(static_cast<size_t>(w2));
    for (int x = 0; x < w2; x++)
        columns[size_t(x)] = AreaSpan(x, fw, w1 < w2, w1);
    std::vector<uint32_t> sums(stride * 3);
    uint32_t* first_sums = sums.data();
    uint32_t* middle_sums = first_sums + stride;
    uint32_t* last_sums = middle_sums + stride;
    for (int y = 0; y < h2; y++) {
        Span row = AreaSpan(y, fh, h1 < h2, h1);
        unsigned char const* first = src + size_t(row.first) * stride;
        unsigned char const* last = src + size_t(row.last) * stride;
        uint32_t last_weight = row.first == row.last ? 0 : row.last_weight;  // a single row counts once
        uint32_t inner_rows = uint32_t(std::max(0, row.last - row.first - 1));
        std::fill(middle_sums, middle_sums + stride, 0u);
        for (int sy = row.first + 1; sy < row.last; sy++) {
            unsigned char const* p = src + size_t(sy) * stride;
            for (size_t i = 0; i < stride; i++)
                middle_sums[i] += p[i];
        }
        RowGroup groups[3];
        int group_count;
        if (shift == 0) {
            for (size_t i = 0; i < stride; i++)
                middle_sums[i] = row.first_weight * first[i] + 256 * middle_sums[i] + last_weight * last[i];
            groups[0] = {middle_sums, 1, row.first_weight + 256 * inner_rows + last_weight};
            group_count = 1;
        } else {
            std::copy(first, first + stride, first_sums);
            std::copy(last, last + stride, last_sums);
            groups[0] = {first_sums, row.first_weight, 1};
            groups[1] = {middle_sums, 256, inner_rows};
            groups[2] = {last_sums, last_weight, 1};
            group_count = 3;
        }
        for (int x = 0; x < w2; x++, dst += 4) {
            Span const& c = columns[size_t(x)];
            uint64_t sum[3] = {}, total = 0;
            for (int sx = c.first; sx <= c.last; sx++) {
                uint32_t cw = c.Weight(sx);
                size_t i = size_t(sx) * 4;
                for (int g = 0; g < group_count; g++) {
                    uint64_t weight = (cw * groups[g].weight) >> shift;
                    for (int k = 0; k < 3; k++)
                        sum[k] += weight * groups[g].sums[i + size_t(k)];
                    total += weight * groups[g].rows;
                }
            }
            // No total is 0: with a shift above 0 one direction shrinks more than fifteenfold, so the box
            // holds a pixel weighing at least 256 × 128 before a shift of at most 15.
            for (int k = 0; k < 3; k++)
                dst[k] = static_cast<unsigned char>(sum[k] / total);
            dst[3] = 0;
        }
    }
}

// The weight shift for a box of up to (w1 / w2 + 1) × (h1 / h2 + 1) source pixels, each adding at most
// 256 × 65536: the sum must stay below the largest single-precision value under 2^32.
int WeightShift(int w1, int h1, int w2, int h2)
{
    float e = (float(w1) / float(w2) + 1) * (float(h1) / float(h2) + 1) * 256.0f * 256.0f * 256.0f / 4294967040.0f;
    if (e <= 1)
        return 0;
    return std::min(15, int(std::ceil(std::log(e) / 0.6931472f)));
}

// One box pass of radius r along n pixels of C bytes each, step bytes apart, from in to out. The window
// sum runs from one output to the next; pixels beyond either end are copies of the end pixel.
template <int C> void BoxLine(unsigned char const* in, unsigned char* out, int n, size_t step, int r)
{
    double inv = 1.0 / (2.0 * r + 1.0);
    for (int c = 0; c < C; c++) {
        unsigned char const* p = in + c;
        unsigned char* o = out + c;
        auto at = [p, step](int i) { return double(p[size_t(i) * step]); };
        double first = at(0), last = at(n - 1);
        int inside = std::min(r, n);
        double sum = (r + 1) * first + double(r - inside) * last;
        for (int i = 0; i < inside; i++)
            sum += at(i);
        // Averages of bytes are never negative, so adding one half and truncating rounds half away from zero.
        auto put = [o, step, inv, &sum](int j) {
            o[size_t(j) * step] = static_cast<unsigned char>(std::clamp(sum * inv + 0.5, 0.0, 255.0));
        };
        int j = 0;
        for (int end = std::min(r + 1, n); j < end; j++) {  // the leaving pixel lies before the start
            sum += (j + r < n ? at(j + r) : last) - first;
            put(j);
        }
        for (int end = std::max(j, n - r); j < end; j++) {  // both pixels inside
            sum += at(j + r) - at(j - r - 1);
            put(j);
        }
        for (; j < n; j++) {  // the entering pixel lies past the end
            sum += last - at(j - r - 1);
            put(j);
        }
    }
}

// A radius past any row or column only repeats the end pixels more often; capping it keeps the int
// conversion and the window arithmetic defined for an absurd sigma.
int Radius(double r)
{
    constexpr double s_largest = 1 << 24;
    return r > 0 ? int(std::min(r, s_largest)) : 0;
}

bool Valid(unsigned char const* a, unsigned char const* b, int w, int h) { return a && b && w > 0 && h > 0; }

template <int C> void BoxRows(unsigned char* src, unsigned char* dst, int w, int h, double r)
{
    if (!Valid(src, dst, w, h))
        return;
    size_t row = size_t(w) * C;
    for (int y = 0; y < h; y++)
        BoxLine<C>(src + size_t(y) * row, dst + size_t(y) * row, w, C, Radius(r));
}

template <int C> void BoxColumns(unsigned char* src, unsigned char* dst, int w, int h, double r)
{
    if (!Valid(src, dst, w, h))
        return;
    for (int x = 0; x < w; x++)
        BoxLine<C>(src + size_t(x) * C, dst + size_t(x) * C, h, size_t(w) * C, Radius(r));
}

template <int C> void Box(unsigned char* src, unsigned char* dst, int w, int h, double r)
{
    if (!Valid(src, dst, w, h))
        return;
    std::memcpy(dst, src, size_t(w) * size_t(h) * C);
    BoxRows<C>(dst, src, w, h, r);
    BoxColumns<C>(src, dst, w, h, r);
}

// Three box blurs, passing the image back and forth so that the result ends in buf2.
template <int C> void Gaussian(unsigned char* buf, unsigned char* buf2, int w, int h, double sigma)
{
    double sizes[3];
    boxesForGauss(sigma, sizes, 3);
    Box<C>(buf, buf2, w, h, (sizes[0] - 1) * 0.5);
    Box<C>(buf2, buf, w, h, (sizes[1] - 1) * 0.5);
    Box<C>(buf, buf2, w, h, (sizes[2] - 1) * 0.5);
}
} // namespace

void Resize_HQ_4ch(unsigned char* src, int w1, int h1, unsigned char* dst, int w2, int h2)
{
    auto valid = [](int size) { return size >= 1 && size <= s_largest_side; };
    if (!src || !dst || !valid(w1) || !valid(h1) || !valid(w2) || !valid(h2))
        return;
    float fw = 256.0f * float(w1) / float(w2);
    float fh = 256.0f * float(h1) / float(h2);
    // Growing in both directions, a box holds under four pixels and the shift is always 0.
    if (w1 < w2 && h1 < h2)
        ResizeBilinear(src, w1, h1, dst, w2, h2, fw, fh);
    else
        ResizeArea(src, w1, h1, dst, w2, h2, fw, fh, WeightShift(w1, h1, w2, h2));
}

void boxesForGauss(double sigma, double* sizes, int n)
{
    if (!sizes || n < 1)
        return;
    double ideal = std::sqrt(12 * sigma * sigma / n + 1);
    double wl = std::floor(ideal);
    if (std::fmod(wl, 2) == 0)
        wl--;
    double wu = wl + 2;
    double m_ideal = (12 * sigma * sigma - n * wl * wl - 4 * n * wl - 3 * n) / (-4 * wl - 4);
    double m = std::round(m_ideal);
    for (int i = 0; i < n; i++)
        sizes[i] = i < m ? wl : wu;
}

void boxBlurHMono(unsigned char* src, unsigned char* dst, int w, int h, double r) { BoxRows<1>(src, dst, w, h, r); }
void boxBlurTMono(unsigned char* src, unsigned char* dst, int w, int h, double r) { BoxColumns<1>(src, dst, w, h, r); }
void boxBlurMono(unsigned char* src, unsigned char* dst, int w, int h, double r) { Box<1>(src, dst, w, h, r); }
void gaussianBlurMono(unsigned char* buf, unsigned char* buf2, int w, int h, double sigma)
{
    Gaussian<1>(buf, buf2, w, h, sigma);
}

void boxBlurH(unsigned char* src, unsigned char* dst, int w, int h, double r) { BoxRows<4>(src, dst, w, h, r); }
void boxBlurT(unsigned char* src, unsigned char* dst, int w, int h, double r) { BoxColumns<4>(src, dst, w, h, r); }
void boxBlur(unsigned char* src, unsigned char* dst, int w, int h, double r) { Box<4>(src, dst, w, h, r); }
void gaussianBlur(unsigned char* buf, unsigned char* buf2, int w, int h, double sigma)
{
    Gaussian<4>(buf, buf2, w, h, sigma);
}
