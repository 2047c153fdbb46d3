// Resampling and blur: hand-worked resize cases for each branch, 1-pixel sources (run under
// AddressSanitizer, so a read before the buffer fails), a sweep against a plain per-pixel reference,
// and box and Gaussian blurs against a direct windowed average.
#include "resample.h"
#include "support.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {
using Pixels = std::vector<unsigned char>;

// A 4-channel image whose channel 0 is given, channels 1 and 2 fixed, channel 3 junk.
Pixels Red(std::vector<int> const& values)
{
    Pixels image;
    for (int v : values)
        image.insert(image.end(), {static_cast<unsigned char>(v), 7, 9, 200});
    return image;
}

// Steps by four from byte k, so the result is one channel's values in row order.
std::vector<int> Channel(Pixels const& image, int k)
{
    std::vector<int> values;
    for (size_t i = size_t(k); i < image.size(); i += 4)
        values.push_back(image[i]);
    return values;
}

Pixels Resize(Pixels const& src, int w1, int h1, int w2, int h2)
{
    Pixels input = src;  // exactly w1 × h1 × 4 bytes on the heap: any read outside is reported
    // The 0xAB fill makes an output byte that is never written stand out, since the tests expect
    // exact values, zero included, in all four channels.
    Pixels out(size_t(w2) * size_t(h2) * 4, 0xAB);
    Resize_HQ_4ch(input.data(), w1, h1, out.data(), w2, h2);
    return out;
}

Pixels Random(size_t bytes, unsigned seed)
{
    // A fixed seed gives the same image on every run, so a failing size can be reproduced. Each
    // engine value is 32 bits wide and the cast keeps its low byte.
    std::mt19937 engine(seed);
    Pixels image(bytes);
    for (unsigned char& b : image)
        b = static_cast<unsigned char>(engine());
    return image;
}

// The resampling rules written out pixel by pixel, without tables.
Pixels ReferenceResize(Pixels const& src, int w1, int h1, int w2, int h2)
{
    // Source pixels per output pixel with 8 fractional bits: shrinking 4 to 2 gives 512, growing 2
    // to 4 gives 128.
    float fw = 256.0f * float(w1) / float(w2), fh = 256.0f * float(h1) / float(h2);
    // Estimates how far the sum of weight times value could exceed 32 bits. Each axis contributes
    // at most about ratio + 1 pixels of weight 256, and 0.6931472 is ln 2, so the shift is the
    // next power of two that brings it back in range. For 64x48 to 3x2, e is 22.33 * 25 / 256,
    // about 2.18, so the shift is 2.
    float e = (float(w1) / float(w2) + 1) * (float(h1) / float(h2) + 1) * 16777216.0f / 4294967040.0f;
    int shift = e > 1 ? std::min(15, int(std::ceil(std::log(e) / 0.6931472f))) : 0;
    Pixels out(size_t(w2) * size_t(h2) * 4);
    auto pixel = [&](int x, int y, int k) {
        return uint64_t(src[(size_t(y) * size_t(w1) + size_t(x)) * 4 + size_t(k)]);
    };
    // (source index, weight) pairs covering output position i along one direction.
    auto area = [](int i, float f, bool grow, int n) {
        // An output position covers the source span from a to b in 1/256 pixels; on an axis that
        // grows, the span is one whole source pixel. Clamping b to 256 * n - 1 keeps the last
        // index inside the image but leaves the far pixel a weight of 255. Going from 4 to 2,
        // position 1 runs from 512 to 1023 and weighs pixels 2 and 3 by 256 and 255.
        int a = int(float(i) * f), b = std::min(grow ? a + 256 : int(float(i + 1) * f), 256 * n - 1);
        std::vector<std::pair<int, uint64_t>> parts;
        for (int c = a >> 8; c <= b >> 8; c++) {
            // Inner pixels count in full, the first by the part after a, the last by the part
            // before b. A span inside a single pixel keeps 256, so its total cannot be zero before
            // shifting.
            uint64_t weight = 256;
            if (a >> 8 != b >> 8 && c == a >> 8)
                weight = 256 - uint64_t(a & 255);
            else if (a >> 8 != b >> 8 && c == b >> 8)
                weight = uint64_t(b & 255);
            parts.push_back({c, weight});
        }
        return parts;
    };
    auto bilinear = [](int i, float f, int n) {
        // The upper clamp stops at pixel n - 2 with fraction 255, so the right neighbour still
        // exists. With n = 1 that limit is -1, which the outer max raises to 0, and the neighbour
        // index is held at 0 too.
        int a = std::max(0, std::min(int(float(i) * f), 256 * n - 257));
        uint64_t weight = 256 - uint64_t(a & 255);
        return std::vector<std::pair<int, uint64_t>> {{a >> 8, weight}, {std::min((a >> 8) + 1, n - 1), 256 - weight}};
    };
    // Interpolation needs both axes to grow. If one stays equal or shrinks, both axes use area
    // weights.
    bool grow = w1 < w2 && h1 < h2;
    for (int y = 0; y < h2; y++)
        for (int x = 0; x < w2; x++) {
            auto rows = grow ? bilinear(y, fh, h1) : area(y, fh, h1 < h2, h1);
            auto columns = grow ? bilinear(x, fw, w1) : area(x, fw, w1 < w2, w1);
            for (int k = 0; k < 3; k++) {
                uint64_t sum = 0, total = 0;
                for (auto [sy, wy] : rows)
                    for (auto [sx, wx] : columns) {
                        // The shift is applied to each weight before summing, and the total adds
                        // the same shifted weights, so the quotient remains a true mean. The
                        // 64-bit sums here cannot overflow at the tested sizes.
                        uint64_t weight = (wx * wy) >> shift;
                        sum += pixel(sx, sy, k) * weight;
                        total += weight;
                    }
                // When both axes grow the shift is 0 and the weights add up to 256 * 256, so
                // dividing by the total is the same as shifting by 16. Channel 3 is skipped and
                // keeps the zero the vector started with.
                out[(size_t(y) * size_t(w2) + size_t(x)) * 4 + size_t(k)] =
                    static_cast<unsigned char>(grow ? sum >> 16 : sum / total);
            }
        }
    return out;
}

// A box blur of radius r along rows then columns, each output the rounded mean of its window with
// the end pixels repeated outward.
Pixels ReferenceBox(Pixels const& image, int w, int h, int channels, int r)
{
    auto pass = [&](Pixels const& in, bool rows) {
        Pixels out(in.size());
        int n = rows ? w : h;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                for (int k = 0; k < channels; k++) {
                    // The window moves along one axis while the other coordinate stays fixed;
                    // clamping the index repeats the end pixel for positions outside the image.
                    int along = rows ? x : y;
                    long sum = 0;
                    for (int i = along - r; i <= along + r; i++) {
                        int at = std::clamp(i, 0, n - 1);
                        int sx = rows ? at : x, sy = rows ? y : at;
                        sum += in[(size_t(sy) * size_t(w) + size_t(sx)) * size_t(channels) + size_t(k)];
                    }
                    long count = 2 * r + 1;
                    // Integer form of rounding sum / count to nearest: with count 3, a sum of 7
                    // gives 17 / 6 = 2 and a sum of 8 gives 19 / 6 = 3.
                    out[(size_t(y) * size_t(w) + size_t(x)) * size_t(channels) + size_t(k)] =
                        static_cast<unsigned char>((2 * sum + count) / (2 * count));
                }
        return out;
    };
    // The row pass is rounded to bytes before the column pass reads it, so swapping the passes
    // could change results.
    return pass(pass(image, true), false);
}
} // namespace

TEST(ResizeTest, SameSizeCopiesTheColourChannelsAndZeroesTheFourth)
{
    Pixels src = Random(3 * 2 * 4, 1);
    Pixels out = Resize(src, 3, 2, 3, 2);
    for (int k = 0; k < 3; k++)
        EXPECT_EQ(Channel(out, k), Channel(src, k));
    EXPECT_EQ(Channel(out, 3), std::vector<int>(6, 0));
}

TEST(ResizeTest, ShrinkingAveragesBlocksWithTheFarEdgeWeighing255)
{
    std::vector<int> values;
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++)
            values.push_back(10 * x + 50 * y);
    // The second output averages columns 2 and 3 with weights 256 and 255: 24.99 in row 0 and
    // 74.99 in row 1, so 49.99, which truncates to 49.
    Pixels out = Resize(Red(values), 4, 4, 2, 2);
    // Exact means would be 30, 50, 130 and 150.
    EXPECT_EQ(Channel(out, 0), (std::vector<int> {30, 49, 129, 149}));
    EXPECT_EQ(Channel(out, 1), std::vector<int>(4, 7));
    EXPECT_EQ(Channel(out, 2), std::vector<int>(4, 9));
    EXPECT_EQ(Channel(out, 3), std::vector<int>(4, 0));
}

TEST(ResizeTest, GrowingInBothDirectionsInterpolates)
{
    // Positions are 0, 128, 255 and 255 after clamping, so the top row is 0, 100, then 200 * 255 /
    // 256 = 199 twice.
    Pixels out = Resize(Red({0, 200, 100, 40}), 2, 2, 4, 4);
    EXPECT_EQ(Channel(out, 0), (std::vector<int> {0, 100, 199, 199, 50, 85, 119, 119, 99, 70, 40, 40, 99, 70, 40, 40}));
    EXPECT_EQ(Channel(out, 1), std::vector<int>(16, 7));
}

TEST(ResizeTest, GrowingInOneDirectionOnlyAveragesAndMixesNeighbours)
{
    std::vector<int> values;
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 4; x++)
            values.push_back(40 * x + 100 * y);
    // The two rows weigh 256 and 255, adding 49.9 to each column value. Across, position 1 spans
    // 128 to 384 and mixes pixels 0 and 1 equally to 20, hence 69.
    Pixels out = Resize(Red(values), 4, 2, 8, 1);
    EXPECT_EQ(Channel(out, 0), (std::vector<int> {49, 69, 89, 109, 129, 149, 169, 169}));
}

TEST(ResizeTest, OnePixelSourcesUseTheirSingleColumnOrRow)
{
    EXPECT_EQ(Channel(Resize(Red({77}), 1, 1, 3, 3), 0), std::vector<int>(9, 77));
    // The step is 153.6, so row 1 sits at 153 and gives 90 * 153 / 256 = 53. The last row is
    // clamped to 511 and gives 179.
    EXPECT_EQ(Channel(Resize(Red({0, 90, 180}), 1, 3, 2, 5), 0),
              (std::vector<int> {0, 0, 53, 53, 107, 107, 161, 161, 179, 179}));
    EXPECT_EQ(Channel(Resize(Red({0, 90, 180}), 3, 1, 5, 2), 0),
              (std::vector<int> {0, 53, 107, 161, 179, 0, 53, 107, 161, 179}));
    EXPECT_EQ(Channel(Resize(Red({10, 20, 30, 40}), 1, 4, 3, 2), 0), (std::vector<int> {15, 15, 15, 34, 34, 34}));
    EXPECT_EQ(Channel(Resize(Red({5}), 1, 1, 1, 1), 0), std::vector<int> {5});
}

TEST(ResizeTest, MatchesThePerPixelRulesOverASweepOfSizes)
{
    int const sizes[] = {1, 2, 3, 5, 8, 13};
    unsigned seed = 0;
    for (int w1 : sizes)
        for (int h1 : sizes)
            for (int w2 : sizes)
                for (int h2 : sizes) {
                    // A new seed for each of the 1296 combinations. None of these sizes reaches a
                    // weight shift, as even 13x13 to 1x1 gives e of about 0.77.
                    Pixels src = Random(size_t(w1) * size_t(h1) * 4, ++seed);
                    ASSERT_EQ(Resize(src, w1, h1, w2, h2), ReferenceResize(src, w1, h1, w2, h2))
                        << w1 << "x" << h1 << " -> " << w2 << "x" << h2;
                }
    // Shrinks strong enough for weights to be shifted down (by 2, 3, 7 and 7).
    int const strong[][4] = {{64, 48, 3, 2}, {3, 4000, 7, 3}, {300, 200, 2, 1}, {40, 500, 1, 1}};
    for (auto const& s : strong) {
        Pixels src = Random(size_t(s[0]) * size_t(s[1]) * 4, ++seed);
        EXPECT_EQ(Resize(src, s[0], s[1], s[2], s[3]), ReferenceResize(src, s[0], s[1], s[2], s[3]))
            << s[0] << "x" << s[1] << " -> " << s[2] << "x" << s[3];
    }
}

TEST(ResizeTest, ShrinkingAHugeImageToADotDoesNotOverflow)
{
    // About nine million source pixels per output pixel: more than the capped weight shift covers
    // with 32-bit sums.
    Pixels src(3000u * 3000u * 4u);
    // Every pixel is alike, so the mean must equal the input exactly. With the shift capped at 15
    // the weights add up to about 18 million, and 250 times that is about 4.5 billion, beyond 32
    // bits.
    for (size_t i = 0; i < src.size(); i += 4) {
        src[i] = 250;
        src[i + 1] = 128;
        src[i + 2] = 3;
    }
    Pixels out = Resize(src, 3000, 3000, 1, 1);
    EXPECT_EQ(out, (Pixels {250, 128, 3, 0}));
}

TEST(ResizeTest, InvalidSizesLeaveTheOutputAlone)
{
    Pixels src = Random(16, 2);
    Pixels out(16, 0xAB);
    // A side of 2^23 pixels would overflow the fixed-point positions; the small buffers show that nothing is read.
    int const bad[][4] = {{0, 2, 2, 2}, {2, -1, 2, 2}, {2, 2, 0, 2}, {2, 2, 2, 0}, {1 << 23, 1, 2, 2}, {1, 1 << 23, 2, 2}};
    for (auto const& s : bad) {
        Resize_HQ_4ch(src.data(), s[0], s[1], out.data(), s[2], s[3]);
        EXPECT_EQ(out, Pixels(16, 0xAB));
    }
    Resize_HQ_4ch(nullptr, 2, 2, out.data(), 2, 2);
    EXPECT_EQ(out, Pixels(16, 0xAB));
}

TEST(BlurTest, BoxSizesApproximateTheGaussian)
{
    // A box of width w has variance (w * w - 1) / 12, so 5, 5 and 7 add up to 8 against the wanted
    // 9. Odd widths give each box a centre pixel.
    struct Case {
        double sigma;
        double sizes[3];
    } const cases[] = {
        {3, {5, 5, 7}},
        {1, {1, 1, 3}},
        {2, {3, 3, 5}},
        {0, {1, 1, 1}},
    };
    for (Case const& c : cases) {
        double sizes[3] = {};
        boxesForGauss(c.sigma, sizes, 3);
        EXPECT_EQ(std::vector<double>(sizes, sizes + 3), std::vector<double>(c.sizes, c.sizes + 3)) << c.sigma;
    }
}

TEST(BlurTest, BoxBlurIsTheRoundedWindowMeanWithEndPixelsRepeated)
{
    // Rows and columns both longer and shorter than the window 2r + 1.
    struct Case {
        int w, h, r;
    } const cases[] = {{9, 7, 2}, {9, 7, 0}, {3, 2, 3}, {1, 1, 4}, {20, 1, 5}, {2, 12, 1}};
    unsigned seed = 100;
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " r " << c.r);
        size_t pixels = size_t(c.w) * size_t(c.h);
        Pixels mono = Random(pixels, ++seed), mono_out(pixels);
        Pixels expected = ReferenceBox(mono, c.w, c.h, 1, c.r);
        boxBlurMono(mono.data(), mono_out.data(), c.w, c.h, c.r);
        EXPECT_EQ(mono_out, expected);

        // Unlike resizing, the blur treats the fourth channel as the other three.
        Pixels colour = Random(pixels * 4, ++seed), colour_out(pixels * 4);
        expected = ReferenceBox(colour, c.w, c.h, 4, c.r);
        boxBlur(colour.data(), colour_out.data(), c.w, c.h, c.r);
        EXPECT_EQ(colour_out, expected);
    }
}

TEST(BlurTest, GaussianIsThreeBoxBlursWithTheResultInTheSecondBuffer)
{
    int const w = 17, h = 11;
    Pixels mono = Random(w * h, 7), mono_out(w * h);
    // Sigma 3 gives widths 5, 5 and 7, that is radii 2, 2 and 3; sigma 1 below gives radii 0, 0
    // and 1.
    Pixels expected = ReferenceBox(ReferenceBox(ReferenceBox(mono, w, h, 1, 2), w, h, 1, 2), w, h, 1, 3);
    gaussianBlurMono(mono.data(), mono_out.data(), w, h, 3);
    EXPECT_EQ(mono_out, expected);

    Pixels colour = Random(w * h * 4, 8), colour_out(w * h * 4);
    expected = ReferenceBox(ReferenceBox(ReferenceBox(colour, w, h, 4, 0), w, h, 4, 0), w, h, 4, 1);
    gaussianBlur(colour.data(), colour_out.data(), w, h, 1);
    EXPECT_EQ(colour_out, expected);
}

TEST(BlurTest, AnAbsurdRadiusAveragesTheEndPixels)
{
    // Nearly every pixel of each window is a copy of one end or the other.
    Pixels mono = {10, 99, 30, 250}, out(4);
    // Half of each window is copies of 10 and half copies of 250, so the mean is 130 and the
    // middle pixels vanish. The radius is also far beyond a 32-bit integer.
    boxBlurMono(mono.data(), out.data(), 4, 1, 1e12);
    EXPECT_EQ(out, Pixels(4, 130));
    Pixels huge = {10, 99, 30, 250}, huge_out(4);
    gaussianBlurMono(huge.data(), huge_out.data(), 4, 1, 1e15);
    EXPECT_EQ(huge_out, Pixels(4, 130));
}

TEST(BlurTest, UniformImagesStayUnchanged)
{
    for (auto [w, h] : {std::pair {1, 1}, std::pair {3, 2}, std::pair {40, 30}}) {
        size_t n = size_t(w) * size_t(h);
        Pixels mono(n, 201), mono_out(n);
        gaussianBlurMono(mono.data(), mono_out.data(), w, h, 3);
        EXPECT_EQ(mono_out, Pixels(n, 201));

        Pixels colour(n * 4), colour_out(n * 4);
        for (size_t i = 0; i < colour.size(); i++)
            colour[i] = static_cast<unsigned char>(i % 4 == 3 ? 255 : 60 * (i % 4));
        // The comparison uses a copy taken beforehand, so it does not depend on what the blur
        // leaves in its first buffer. Different values per channel would expose any mixing between
        // them.
        Pixels original = colour;
        gaussianBlur(colour.data(), colour_out.data(), w, h, 2.5);
        EXPECT_EQ(colour_out, original);
    }
}
