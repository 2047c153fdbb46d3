// The rasteriser's own loops, byte for byte on 16 × 16 surfaces: the blend rule, line thickness at
// scale 2, the square's corners, the dithered gradient against a per-pixel reading of its rules,
// picture blits (copy, blend, scaling, clipped origins), colourize, and clipping for every function:
// drawing into a window of a larger buffer never touches a byte outside it.
#include "draw/draw.h"
#include "support.h"

#include <functional>
#include <vector>

namespace {
using Pixel = std::vector<unsigned char>;

// A width × height surface of the given scale whose pixels all start as fill.
struct Canvas {
    // The fill must hold at least four bytes. It repeats over the whole buffer by byte index,
    // which lines up with pixels as long as the stride is a multiple of 4. EXPECT_TRUE is used
    // because the fatal ASSERT macros contain a return statement that a constructor cannot use.
    Canvas(int width, int height, int scale, Pixel const& fill)
    {
        EXPECT_TRUE(surface.Alloc(width, height, scale, 0));
        for (long i = 0; i < surface.Size(); i++)
            surface.Pixels()[i] = fill[size_t(i % 4)];
    }
    // Coordinates are whole-buffer pixels, not points: at scale 2, point 3 starts at pixel 6.
    // Nothing checks the range, so callers must stay within width × scale and height × scale.
    unsigned char* At(int x, int y) const { return surface.Pixels() + ptrdiff_t(y) * ptrdiff_t(surface.Stride()) + x * 4; }
    // Returns a copy of the four bytes, so a value taken before a drawing call does not change
    // with it.
    Pixel operator()(int x, int y) const { return {At(x, y), At(x, y) + 4}; }
    // Copies as many bytes as p holds. A three-byte colour, such as the gradient cases use, would
    // leave the fourth byte as it was.
    void Set(int x, int y, Pixel const& p) const { std::copy(p.begin(), p.end(), At(x, y)); }

    // Tests also wrap these pixels in a second ClsSurface to draw through a window, so the canvas
    // must outlive that window.
    ClsSurface surface;
};

Pixel const black {0, 0, 0, 255};

// The gradient's rules read pixel by pixel with the public generator: the reference for the bytes.
void ReferenceGradient(Canvas& c, int x1, int y1, int x2, int y2, Pixel top, Pixel bottom, int alpha, int wx1, int wy1,
                       int wx2, int wy2)
{
    int s = c.surface.Scale();
    // An x2 of -1 stands for the window's right edge, and a larger x2 is cut to it. Both are
    // settled in points, before the multiplication by the scale.
    int right = (x2 == -1 || x2 > wx2) ? wx2 : x2;
    // The sequence restarts here and is then used up by visible pixels only, left to right and top
    // to bottom. Drawing a number for clipped pixels, or changing the loop order, would shift the
    // dither of the pixels that follow.
    init_fast_random();
    for (int py = std::max(y1, wy1) * s; py < std::min(y2, wy2) * s; py++) {
        // The fraction is measured from the unclipped y1, so clipping cuts the gradient without
        // moving its colours. With y1 = -20 and y2 = 40, the first visible row has t = 20 / 60,
        // about 85 on a ramp from 0 to 255. The last row stays just short of t = 1.
        float t = float(py - y1 * s) / float((y2 - y1) * s);
        for (int px = std::max(x1, wx1) * s; px < right * s; px++) {
            // One number serves all three channels, so they are compared with the same noise.
            // Drawing one per channel would use up the sequence three times as fast.
            unsigned short state = fast_random();
            unsigned char* p = c.At(px, py);
            for (int k = 0; k < 3; k++) {
                // The bytes are compared exactly, so keep this form of the sum: regrouping it can
                // round differently and move a pixel across its threshold.
                float v = float(top[size_t(k)]) * (1.0f - t) + t * float(bottom[size_t(k)]);
                int whole = int(v);
                // The fraction becomes the share of generator states that round up. A value of
                // 40.5 gives threshold 32767, so states 0 to 32766 yield 41 and the rest 40. A
                // whole value gives threshold 0 and never rounds up.
                int threshold = int((v - float(whole)) * 65535.0f);
                int dithered = std::min(255, whole + (state < threshold ? 1 : 0));
                // The weights alpha + 1 and 256 - alpha add up to 257, and 255 × 257 >> 8 is 255,
                // so the result fits a byte. At alpha 100, a dithered 10 over 7 gives (10 × 101 +
                // 7 × 156) >> 8 = 8.
                p[k] = static_cast<unsigned char>(alpha == 255 ? dithered : (dithered * (alpha + 1) + p[k] * (256 - alpha)) >> 8);
            }
            p[3] = 255;
        }
    }
}

// Compares the whole buffers, fourth bytes and pixels outside any window included. The length
// comes from a, so b must be at least as large.
bool SameBytes(Canvas const& a, Canvas const& b)
{
    return std::equal(a.surface.Pixels(), a.surface.Pixels() + a.surface.Size(), b.surface.Pixels());
}
}  // namespace

TEST(Draw, LinesBlendEachChannelAndSetTheFourthByte)
{
    // The fourth byte starts at 0, so the 255 written by a line can be told from an untouched
    // pixel.
    Canvas c(16, 16, 1, {0, 0, 0, 0});
    c.Set(3, 5, {90, 250, 7, 0});
    drawHLine(c.surface, 5, 2, 6, 200, 10, 255, 255);
    EXPECT_EQ(c(3, 5), (Pixel {200, 10, 255, 255})) << "alpha 255 gives the colour over any pixel";
    EXPECT_EQ(c(6, 5), (Pixel {0, 0, 0, 0})) << "x2 is exclusive";

    drawVLine(c.surface, 9, 0, 16, 200, 100, 0, 128);
    EXPECT_EQ(c(9, 15), (Pixel {100, 50, 0, 255})) << "(200 x 129) >> 8 over black";
    c.Set(9, 4, {255, 255, 255, 255});
    drawVLine(c.surface, 9, 4, 5, 0, 0, 0, 128);
    EXPECT_EQ(c(9, 4), (Pixel {127, 127, 127, 255})) << "(255 x 128) >> 8";

    // Row 7 crosses the vertical line at column 9, so the check reads column 0, which the earlier
    // calls left at zero.
    drawHLine(c.surface, 7, 0, 16, 1, 2, 3, 0);
    drawHLine(c.surface, 7, 0, 16, 1, 2, 3, -5);
    EXPECT_EQ(c(0, 7), (Pixel {0, 0, 0, 0})) << "alpha at or below 0 draws nothing";
}

TEST(Draw, OnePointLineIsScalePixelsThick)
{
    Canvas c(8, 8, 2, black);
    drawHLine(c.surface, 3, 1, 4, 255, 0, 0, 255);
    drawVLine(c.surface, 6, 0, 2, 0, 255, 0, 255);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
            // Row 3 in points becomes pixel rows 6 and 7, and the half-open span 1 to 4 becomes
            // columns 2 to 7. The vertical line scales the same way, and the two do not overlap,
            // so the order of the choices below does not matter.
            bool red = (y == 6 || y == 7) && x >= 2 && x < 8;
            bool green = (x == 12 || x == 13) && y < 4;
            Pixel expected = red ? Pixel {255, 0, 0, 255} : green ? Pixel {0, 255, 0, 255} : black;
            ASSERT_EQ(c(x, y), expected) << x << ", " << y;
        }
}

TEST(Draw, SquareLeavesTheFarCornerAndBlendsCornersTwice)
{
    Canvas c(16, 16, 1, black);
    // A translucent colour makes overlaps visible: one pass over black gives 100, two give 150.
    // The right and bottom lines lie on x = 10 and y = 10 themselves, unlike a filled rectangle's
    // exclusive edges, and both stop before 10, which leaves (10, 10) black.
    drawSquare(c.surface, 0, 0, 10, 10, 200, 200, 200, 128);
    EXPECT_EQ(c(10, 0), (Pixel {100, 100, 100, 255})) << "the right line starts at y1";
    EXPECT_EQ(c(5, 10), (Pixel {100, 100, 100, 255}));
    EXPECT_EQ(c(0, 10), (Pixel {100, 100, 100, 255}));
    EXPECT_EQ(c(0, 0), (Pixel {150, 150, 150, 255})) << "top and left lines: (200 x 129 + 100 x 128) >> 8";
    EXPECT_EQ(c(10, 10), black);
    EXPECT_EQ(c(5, 5), black);
}

TEST(Draw, RectFillsOpaqueRowsAndBlendsTranslucent)
{
    Canvas c(16, 16, 1, {10, 20, 30, 40});
    drawRect(c.surface, 2, 3, 14, 15, 255, 128, 0, 255);
    // Clipped to columns 0 to 3 and rows 0 to 4, this overlaps the opaque box at columns 2 and 3
    // of rows 3 and 4. There the blend must start from the box's colour, which is why base is
    // chosen first below.
    drawRect(c.surface, -4, -4, 4, 5, 0, 0, 255, 64);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
            bool opaque = x >= 2 && x < 14 && y >= 3 && y < 15, blended = x < 4 && y < 5;
            Pixel base = opaque ? Pixel {255, 128, 0, 255} : Pixel {10, 20, 30, 40};
            Pixel expected = base;
            // Alpha 64 gives the weights 65 and 192. Over the original pixel, blue becomes (255 ×
            // 65 + 30 × 192) >> 8 = 87 and red, with no source, (10 × 192) >> 8 = 7.
            if (blended)
                for (int k = 0; k < 3; k++)
                    expected[size_t(k)] = static_cast<unsigned char>(((k == 2 ? 255 : 0) * 65 + base[size_t(k)] * 192) >> 8);
            if (blended)
                expected[3] = 255;
            ASSERT_EQ(c(x, y), expected) << x << ", " << y;
        }
}

TEST(Draw, GradientBytesFollowTheDitherSequenceOfEachCall)
{
    struct Case {
        char const* name;
        int scale, x1, y1, x2, y2;
        Pixel top, bottom;
        int alpha;
        int wx1, wy1, wx2, wy2;  // the window the gradient is drawn through
    } const cases[] = {
        {"whole surface", 1, 0, 0, 16, 16, {10, 200, 0}, {250, 3, 128}, 255, 0, 0, 16, 16},
        {"translucent", 1, 0, 0, 16, 16, {10, 200, 0}, {250, 3, 128}, 100, 0, 0, 16, 16},
        {"taller than the window", 1, 2, -20, -1, 40, {0, 0, 0}, {255, 255, 255}, 255, 0, 0, 16, 16},
        {"partial window", 1, 0, 0, 16, 16, {10, 200, 0}, {250, 3, 128}, 255, 3, 4, 9, 12},
        {"scale 2 to the right edge", 2, 1, 1, -1, 7, {0, 50, 255}, {1, 60, 255}, 255, 0, 0, 8, 8},
        {"x2 beyond the window", 1, 4, 0, 99, 16, {40, 40, 40}, {41, 41, 41}, 255, 0, 0, 16, 16},
    };
    for (Case const& k : cases) {
        // Canvas sizes are in points, so dividing by the scale keeps every case at 16 × 16 pixels.
        int size = 16 / k.scale;
        Canvas drawn(size, size, k.scale, {7, 77, 177, 17}), expected(size, size, k.scale, {7, 77, 177, 17});
        ClsSurface window;
        // The pointer is the canvas's first pixel, not the window's corner. Window bounds are
        // points in the canvas's own coordinates, so the reference can use the same numbers on its
        // full canvas.
        window.Set(drawn.surface.Pixels(), k.wx1, k.wy1, k.wx2, k.wy2, k.scale, drawn.surface.Stride());
        drawGradientFill(window, k.x1, k.y1, k.x2, k.y2, k.top[0], k.top[1], k.top[2], k.bottom[0], k.bottom[1],
                         k.bottom[2], k.alpha);
        ReferenceGradient(expected, k.x1, k.y1, k.x2, k.y2, k.top, k.bottom, k.alpha, k.wx1, k.wy1, k.wx2, k.wy2);
        EXPECT_TRUE(SameBytes(drawn, expected)) << k.name;
    }
    // The reference uses the same generator as the drawing, so a change to the generator would
    // alter both sides alike. This fixed value pins the sequence itself.
    init_fast_random();
    EXPECT_EQ(fast_random(), 8445) << "12345 x 75 + 74 mod 65536";
}

TEST(Draw, GradientDithersBetweenNeighbouringBytesRowByRow)
{
    ClsSurface s;
    ASSERT_TRUE(s.Alloc(64, 256, 1, 0));
    // Red climbs by a single step over 256 rows, so row y should hold about 64 × y / 256 = y / 4
    // ones. Rows 16 to 19 then expect about 17.5 together and rows 236 to 239 about 237.5; the
    // limits below leave room for the noise.
    drawGradientFill(s, 0, 0, 64, 256, 0, 255, 37, 1, 255, 37, 255);
    std::vector<int> ones(256);
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 64; x++) {
            unsigned char const* p = s.Pixels() + y * 256 + x * 4;
            ASSERT_LE(p[0], 1);
            ASSERT_EQ(p[1], 255) << "a channel at 255 at both ends stays 255";
            ASSERT_EQ(p[2], 37);
            ASSERT_EQ(p[3], 255);
            ones[size_t(y)] += p[0];
        }
    // In row 0 the fraction is exactly 0, so no state lies below the threshold.
    EXPECT_EQ(ones[0], 0);
    EXPECT_LT(ones[16] + ones[17] + ones[18] + ones[19], 40);
    EXPECT_GT(ones[236] + ones[237] + ones[238] + ones[239], 216);
    int first_half = 0, second_half = 0;
    for (int y = 0; y < 128; y++)
        first_half += ones[size_t(y)], second_half += ones[size_t(y + 128)];
    // The upper half averages about a quarter of its pixels at 1 and the lower half three
    // quarters. The tolerance is 512 pixels out of 8192.
    EXPECT_NEAR(first_half, 64 * 128 / 4, 64 * 128 / 16);
    EXPECT_NEAR(second_half, 64 * 128 * 3 / 4, 64 * 128 / 16);

    std::vector<unsigned char> first(s.Pixels(), s.Pixels() + s.Size());
    drawGradientFill(s, 0, 0, 64, 256, 0, 255, 37, 1, 255, 37, 255);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), s.Pixels())) << "each call restarts the generator";
}

TEST(Draw, SurfaceCopiesRowsOneToOneWhenOpaque)
{
    // Each pixel stores its own column and row, so a wrong offset shows up in the bytes. The
    // fourth byte of 33 shows that the copy ignores picture alpha.
    Canvas image(10, 10, 1, {0, 0, 0, 0});
    for (int y = 0; y < 10; y++)
        for (int x = 0; x < 10; x++)
            image.Set(x, y, {static_cast<unsigned char>(x), static_cast<unsigned char>(y), 9, 33});
    Canvas c(8, 8, 2, {1, 1, 1, 1});
    // The origin is scaled to pixel (4, 6), but the picture keeps its 10 × 10 pixels and ends at
    // (13, 15). The last two checks read just right of it and just above it.
    drawSurface(c.surface, image.surface, 2, 3, 255, true);
    EXPECT_EQ(c(4, 6), (Pixel {0, 0, 9, 33})) << "all four bytes, no scaling even across scales";
    EXPECT_EQ(c(13, 15), (Pixel {9, 9, 9, 33}));
    EXPECT_EQ(c(14, 6), (Pixel {1, 1, 1, 1}));
    EXPECT_EQ(c(4, 5), (Pixel {1, 1, 1, 1}));

    Canvas d(16, 16, 1, {1, 1, 1, 1});
    drawSurface(d.surface, image.surface, -3, -2, 255, true);
    EXPECT_EQ(d(0, 0), (Pixel {3, 2, 9, 33})) << "an origin outside the window starts inside the picture";
    EXPECT_EQ(d(6, 7), (Pixel {9, 9, 9, 33}));
    EXPECT_EQ(d(7, 7), (Pixel {1, 1, 1, 1}));
}

TEST(Draw, OpaqueFillsAndCopiesMatchAPixelReadingWhateverTheRowLayout)
{
    // A box as wide as a gapless surface is filled as one run and a picture copied onto it in large
    // pieces; other boxes go row by row. Each case is read pixel by pixel (gap bytes included), and an
    // opaque picture's copy must equal its blend at alpha 255, which takes neither shortcut.
    struct Case {
        char const* name;
        int width, height;  // the surface, scale 1
        int gap;            // bytes after each row of the surface and of the picture
        int x, y, w, h;     // the box, or the picture's place and size
    } const cases[] = {
        {"whole gapless surface", 200, 200, 0, 0, 0, 200, 200},  // 160,000 bytes: a 128 KiB piece and the rest
        {"full width from an unaligned pixel", 129, 131, 0, 0, 1, 129, 130},  // a run starting off the 16-byte grid
        {"whole surface, odd stride", 33, 9, 4, 0, 0, 33, 9},
        {"full width, some rows", 40, 30, 0, 0, 7, 40, 5},
        {"full width, off the top and bottom", 40, 30, 0, 0, -3, 40, 50},
        {"off every edge", 40, 30, 0, -5, -3, 60, 50},
        {"one pixel wide", 40, 30, 0, 17, 2, 1, 20},
        {"one pixel high, last row", 40, 30, 0, 3, 29, 30, 1},
        {"beyond the right edge", 40, 30, 0, 40, 0, 5, 5},
        {"odd stride, clipped", 31, 17, 12, -2, 4, 40, 40},
    };
    // Gap bytes get the pattern too, so a write past a row's end is noticed. Since i * 7 repeats
    // every 256 bytes, i / 251 is added to make data displaced by 256 bytes differ.
    auto patterned = [](ClsSurface& s, int width, int height, int gap, int seed) {
        EXPECT_TRUE(s.Alloc(width, height, 1, static_cast<unsigned long>(width * 4 + gap)));
        for (long i = 0; i < s.Size(); i++)
            s.Pixels()[i] = static_cast<unsigned char>(i * 7 + seed + i / 251);
    };
    auto at = [](ClsSurface const& s, long x, long y) { return s.Pixels() + y * long(s.Stride()) + x * 4; };
    for (Case const& k : cases) {
        ClsSurface before, filled, copied, blended, picture;
        patterned(before, k.width, k.height, k.gap, 1);
        patterned(filled, k.width, k.height, k.gap, 1);
        patterned(copied, k.width, k.height, k.gap, 1);
        // A picture as wide as the surface gets the same gap, so both strides agree. Other
        // pictures have no gap, so their rows advance by a different amount than the surface's.
        patterned(picture, k.w, k.h, k.w == k.width ? k.gap : 0, 90);
        drawRect(filled, k.x, k.y, k.x + k.w, k.y + k.h, 250, 128, 7, 255);
        drawSurface(copied, picture, k.x, k.y, 255, true);
        for (long i = 0; i < before.Size(); i++) {
            // For a gap byte, x comes out at width or beyond, so it counts as outside: with 33
            // pixels and a gap of 4, byte 132 gives x = 33. Taking i % 4 as the channel needs
            // strides that are multiples of 4, so a new case's gap must be one as well.
            long y = i / long(before.Stride()), x = i % long(before.Stride()) / 4;
            bool inside = x < k.width && x >= k.x && x < k.x + k.w && y >= k.y && y < k.y + k.h;
            unsigned char const colour[] = {250, 128, 7, 255};
            unsigned char fill = inside ? colour[i % 4] : before.Pixels()[i];
            // The picture is read only when inside is true; elsewhere the coordinates could fall
            // outside its buffer.
            unsigned char copy = inside ? at(picture, x - k.x, y - k.y)[i % 4] : before.Pixels()[i];
            ASSERT_EQ(filled.Pixels()[i], fill) << k.name << ": fill at byte " << i;
            ASSERT_EQ(copied.Pixels()[i], copy) << k.name << ": copy at byte " << i;
        }
        // With picture alpha 255 the blend is (s × 256 + p) >> 8, which is exactly s because p is
        // below 256. This is what makes the blend comparable with the raw copy.
        for (long i = 3; i < picture.Size(); i += 4)
            picture.Pixels()[i] = 255;
        // The first copy changed this surface, so it is filled again to start from the same bytes
        // as blended.
        patterned(copied, k.width, k.height, k.gap, 1);
        patterned(blended, k.width, k.height, k.gap, 1);
        drawSurface(copied, picture, k.x, k.y, 255, true);
        drawSurface(blended, picture, k.x, k.y, 255, false);
        EXPECT_TRUE(std::equal(copied.Pixels(), copied.Pixels() + copied.Size(), blended.Pixels())) << k.name;
    }
}

TEST(Draw, SurfaceBlendsByPictureAlphaTimesAlpha)
{
    Canvas image(2, 1, 1, {0, 0, 0, 0});
    image.Set(0, 0, {200, 100, 0, 255});
    image.Set(1, 0, {200, 100, 0, 128});
    struct Case {
        int alpha;
        bool copy;
        Pixel left, right;
    } const cases[] = {
        // D = (source alpha × (alpha + 1)) >> 8; p := (s × (D + 1) + p × (256 − D)) >> 8 over 40, 80, 120.
        {255, false, {200, 100, 0, 255}, {120, 90, 60, 255}},  // D 255 and 128
        {200, true, {165, 96, 26, 255}, {103, 88, 73, 255}},   // copy with alpha below 255 blends: D 200 and 100
        {0, false, {40, 80, 120, 7}, {40, 80, 120, 7}},
    };
    // The rows with alpha 0 expect the fourth byte to remain 7. A blend with D = 0 would leave
    // these colours alone as well but set that byte to 255, so the two cases are distinct.
    for (Case const& k : cases) {
        Canvas c(16, 16, 1, {40, 80, 120, 7});
        drawSurface(c.surface, image.surface, 5, 6, k.alpha, k.copy);
        EXPECT_EQ(c(5, 6), k.left) << k.alpha;
        EXPECT_EQ(c(6, 6), k.right) << k.alpha;
        EXPECT_EQ(c(7, 6), (Pixel {40, 80, 120, 7}));
    }
}

TEST(Draw, SurfaceBlendFollowsTheRuleForEveryPictureAlpha)
{
    // Rows of 13 pixels from column 3: whole groups of four and a remainder.
    Canvas image(16, 16, 1, {0, 0, 0, 0});
    // Unsigned arithmetic wraps, so each run gets the same bytes. They are taken from the high
    // bits because the low bits of such a generator repeat after short periods.
    unsigned noise = 99;
    for (long i = 0; i < image.surface.Size(); i++) {
        noise = noise * 1103515245u + 12345u;
        image.surface.Pixels()[i] = static_cast<unsigned char>(noise >> 23);
    }
    // The two extremes are set by hand rather than left to the noise. At alpha 255 the first pixel
    // replaces the colour with 9, while the second keeps 30, 140, 250 but still turns the fourth
    // byte to 255.
    image.Set(0, 0, {9, 9, 9, 255});
    image.Set(1, 0, {9, 9, 9, 0});
    for (int alpha : {1, 77, 128, 200, 255}) {
        Canvas c(16, 16, 1, {30, 140, 250, 0}), before(16, 16, 1, {30, 140, 250, 0});
        drawSurface(c.surface, image.surface, 3, 2, alpha, false);
        for (int y = 0; y < 16; y++)
            for (int x = 0; x < 16; x++) {
                Pixel expected = before(x, y);
                // Only the lower bounds are tested, because the 16 × 16 picture shifted by (3, 2)
                // runs past the right and bottom edges.
                if (x >= 3 && y >= 2) {
                    Pixel s = image(x - 3, y - 2);
                    int d = (s[3] * (alpha + 1)) >> 8;
                    for (size_t k = 0; k < 3; k++)
                        expected[k] = static_cast<unsigned char>((s[k] * (d + 1) + expected[k] * (256 - d)) >> 8);
                    expected[3] = 255;
                }
                ASSERT_EQ(c(x, y), expected) << "alpha " << alpha << " at " << x << ", " << y;
            }
    }
}

TEST(Draw, SurfaceOfScaleOneCoversTwiceThePixelsAtScaleTwo)
{
    Canvas image(10, 10, 1, {0, 0, 0, 255});
    for (int y = 0; y < 10; y++)
        for (int x = 0; x < 10; x++)
            image.Set(x, y, {static_cast<unsigned char>(x), static_cast<unsigned char>(y), 5, 255});
    Canvas c(16, 16, 2, black);
    drawSurface(c.surface, image.surface, 1, 2, 255, false);
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++) {
            // Origin (1, 2) becomes pixel (2, 4), and ten source pixels cover twenty. Each source
            // pixel fills a 2 × 2 block: columns 20 and 21 both read source column 9.
            bool inside = x >= 2 && x < 22 && y >= 4 && y < 24;
            Pixel expected = inside ? Pixel {static_cast<unsigned char>((x - 2) / 2), static_cast<unsigned char>((y - 4) / 2), 5, 255} : black;
            ASSERT_EQ(c(x, y), expected) << x << ", " << y;
        }

    Canvas half(16, 16, 1, black);
    ClsSurface big;  // scale 2 drawn on scale 1: every other source pixel
    // This wraps the canvas just drawn, so the checks below depend on its content. Target (4, 5)
    // reads pixel (8, 10), which came from picture pixel (3, 3); target (11, 11) reads (22, 22),
    // just past the picture.
    big.Set(c.surface.Pixels(), 0, 0, 16, 16, 2, c.surface.Stride());
    drawSurface(half.surface, big, 0, 0, 255, false);
    EXPECT_EQ(half(1, 2), (Pixel {0, 0, 5, 255}));
    EXPECT_EQ(half(4, 5), (Pixel {3, 3, 5, 255}));
    EXPECT_EQ(half(11, 11), black);

    ClsSurface clipped;  // origin above and left of the window: inner source pixels, still scaled
    Canvas e(16, 16, 2, black);
    // The window opens at pixel (6, 6) while the picture's origin is at pixel (2, 2), so the first
    // visible pixel reads source (6 - 2) / 2 = 2. Pixel (7, 9) reads column 2 and row 3.
    clipped.Set(e.surface.Pixels(), 3, 3, 16, 16, 2, e.surface.Stride());
    drawSurface(clipped, image.surface, 1, 1, 255, false);
    EXPECT_EQ(e(5, 5), black);
    EXPECT_EQ(e(6, 6), (Pixel {2, 2, 5, 255}));
    EXPECT_EQ(e(7, 9), (Pixel {2, 3, 5, 255}));
}

TEST(Draw, SurfaceDrawnOntoItsOwnPixelsReadsEachPixelBeforeWritingIt)
{
    // The picture is the surface itself or a window onto the same memory; every path (row copy, blend at
    // one scale, blend across scales) must give the picture as it was before the call, shifted.
    struct Case {
        int dx, dy;
        bool copy;
        bool window;   // draw from a scale-2 window described on the same memory (half size, every other pixel)
    };
    // The shifts go down, right and diagonally both ways, so no single loop direction suits them
    // all. Moving right by one in ascending order, pixel 1 would receive pixel 0 and pixel 2 would
    // then read that new value.
    for (Case k : {Case {0, 1, true, false}, Case {1, 0, true, false}, Case {0, 1, false, false}, Case {1, 0, false, false},
                   Case {1, 1, false, false}, Case {-1, -1, false, false}, Case {1, 1, false, true}}) {
        Canvas c(8, 8, 1, black);
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++)
                c.Set(x, y, {static_cast<unsigned char>(x), static_cast<unsigned char>(y), 5, 255});
        // Source and target share memory, so the picture must be saved before the call; afterwards
        // the original no longer exists.
        std::vector<unsigned char> before(c.surface.Pixels(), c.surface.Pixels() + c.surface.Size());
        ClsSurface window;
        window.Set(c.surface.Pixels(), 0, 0, 4, 4, 2, c.surface.Stride());
        drawSurface(c.surface, k.window ? window : c.surface, k.dx, k.dy, 255, k.copy);
        int step = k.window ? 2 : 1, size = k.window ? 4 : 8;
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++) {
                int sx = x - k.dx, sy = y - k.dy;
                bool drawn = sx >= 0 && sy >= 0 && sx < size && sy < size;
                // The index counts pixels in rows of 8, then bytes. With the window shifted by (1,
                // 1), target (3, 1) has sx = 2 and sy = 0 and reads saved pixel (4, 0). Pixels
                // that nothing is drawn on expect their own old bytes.
                size_t at = size_t(drawn ? (sy * step * 8 + sx * step) : (y * 8 + x)) * 4;
                Pixel expected(before.begin() + ptrdiff_t(at), before.begin() + ptrdiff_t(at) + 4);
                ASSERT_EQ(c(x, y), expected) << "case " << k.dx << ", " << k.dy << (k.copy ? " copy" : " blend")
                                             << (k.window ? " window" : "") << " at " << x << ", " << y;
            }
    }
}

TEST(Draw, ColourizeKeepsTheFourthByte)
{
    Canvas c(16, 16, 1, {1, 2, 3, 0});
    c.Set(4, 4, {9, 9, 9, 173});
    colourize(c.surface, 250, 251, 252);
    EXPECT_EQ(c(4, 4), (Pixel {250, 251, 252, 173}));
    EXPECT_EQ(c(15, 15), (Pixel {250, 251, 252, 0}));
}

TEST(Draw, SimpleDiscsWeighPixelsByDistance)
{
    Canvas c(16, 16, 1, black);
    drawCircle1(c.surface, 8, 8, 3, 255, 255, 255, 255);
    // The centre gives 254 even at full alpha because these discs weigh by u out of 256, where the
    // line blend uses alpha + 1.
    EXPECT_EQ(c(8, 8)[0], 254) << "coverage 1: (255 x 255 + 0) >> 8";
    EXPECT_EQ(c(11, 11)[0], 0) << "distance sqrt(18) beyond R + 1";
    EXPECT_EQ(c(11, 10)[0], 99) << "distance sqrt(13): coverage 0.394, u 100";
    EXPECT_EQ(c(4, 8), black) << "outside the square";

    Canvas d(16, 16, 1, black);
    // The corner discs are centred on pixels (5, 5) and (10, 8), counted from the first and the
    // last covered pixel, 13 and 11. Pixel (3, 3) is sqrt(8) from its centre, within the radius,
    // so it has full coverage and gives 254; the straight edges are filled plainly and reach 255.
    drawRoundedRect1(d.surface, 2, 2, 14, 12, 3, 255, 0, 0, 255);
    EXPECT_EQ(d(2, 2)[0], 0) << "corner pixel, distance sqrt(18)";
    EXPECT_EQ(d(13, 11)[0], 0);
    EXPECT_EQ(d(2, 3)[0], 99);
    EXPECT_EQ(d(13, 10)[0], 99) << "the corners are mirror images";
    EXPECT_EQ(d(3, 3)[0], 254);
    EXPECT_EQ(d(8, 2), (Pixel {255, 0, 0, 255})) << "edges between corners are filled";
    EXPECT_EQ(d(2, 7), (Pixel {255, 0, 0, 255}));
}

TEST(Draw, EveryFunctionStaysInsideTheWindow)
{
    ClsArray<ClsPoint> points;
    for (ClsPoint p : {ClsPoint(-5, 2), ClsPoint(30, 8), ClsPoint(2, 30)})
        points.Add(p);
    // Placed at -3 the picture spans points -3 to 16 and so covers the whole window. Its alpha of
    // 200 makes the blending call mix colours instead of replacing them.
    Canvas picture(20, 20, 1, {50, 60, 70, 200});
    // Some lambdas refer to points and picture by reference, so both must stay alive while the
    // calls run. Most shapes reach past the window on purpose; a new drawing function needs an
    // entry here to be covered.
    std::function<void(ClsSurface const&)> const calls[] = {
        [](ClsSurface const& s) { drawHLine(s, 6, -10, 40, 255, 255, 255, 200); },
        [](ClsSurface const& s) { drawVLine(s, 7, -10, 40, 255, 255, 255, 255); },
        [](ClsSurface const& s) { drawSquare(s, 4, 5, 8, 8, 255, 255, 255, 255); },
        [](ClsSurface const& s) { drawRect(s, -10, -10, 40, 40, 255, 255, 255, 255); },
        [](ClsSurface const& s) { drawGradientFill(s, -10, -10, -1, 40, 255, 0, 0, 0, 0, 255, 255); },
        [](ClsSurface const& s) { drawRoundedRect(s, -2, -2, 20, 20, 4, 0, 255, 255, 255, 255); },
        [](ClsSurface const& s) { drawRoundedRect(s, 4, 5, 9, 9, 1, 3, 255, 255, 255, 255); },
        [](ClsSurface const& s) { drawCircle(s, 8, 8, 9, 255, 255, 255, 255); },
        [&](ClsSurface const& s) { drawLine(s, points, 5, 3, true, 255, 255, 255, 255); },
        [&](ClsSurface const& s) { drawShape(s, points, 255, 255, 255, 255); },
        [&](ClsSurface const& s) { drawSurface(s, picture.surface, -3, -3, 255, true); },
        [&](ClsSurface const& s) { drawSurface(s, picture.surface, -3, -3, 255, false); },
        [](ClsSurface const& s) { colourize(s, 255, 255, 255); },
        [](ClsSurface const& s) { drawCircle1(s, 8, 8, 9, 255, 255, 255, 255); },
        [](ClsSurface const& s) { drawRoundedRect1(s, -2, -2, 20, 20, 4, 255, 255, 255, 255); },
    };
    for (int scale : {1, 2}) {
        int i = 0;
        for (auto const& call : calls) {
            // A fresh zeroed canvas for each call keeps one function's pixels from being blamed on
            // the next.
            Canvas c(16, 16, scale, {0, 0, 0, 0});
            ClsSurface window;  // points 3 … 10 by 4 … 9
            window.Set(c.surface.Pixels(), 3, 4, 11, 10, scale, c.surface.Stride());
            call(window);
            // Counts changed pixels inside the window, so that a function that draws nothing
            // cannot pass merely by leaving the outside alone.
            int touched = 0;
            for (int y = 0; y < 16 * scale; y++)
                for (int x = 0; x < 16 * scale; x++) {
                    bool inside = x >= 3 * scale && x < 11 * scale && y >= 4 * scale && y < 10 * scale;
                    if (inside)
                        touched += c(x, y) != Pixel {0, 0, 0, 0};
                    else
                        ASSERT_EQ(c(x, y), (Pixel {0, 0, 0, 0})) << "call " << i << " scale " << scale << " at " << x << ", " << y;
                }
            EXPECT_GT(touched, 0) << "call " << i << " scale " << scale;
            i++;
        }
    }
}
