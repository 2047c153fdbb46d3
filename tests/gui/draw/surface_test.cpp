// Surfaces: owned and described memory, the size caps that turn absurd picture dimensions into a
// clean failure, windows that do not start at the origin (AddressSanitizer checks every access),
// row copies between windows of different sizes, and resampling into a new surface.
#include "draw/draw.h"
#include "draw/surface.h"
#include "resample.h"
#include "support.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

namespace {
std::vector<unsigned char> Bytes(ClsSurface const& s, int x, int y)
{
    unsigned char const* p = s.Pixels() + ptrdiff_t(y) * ptrdiff_t(s.Stride()) + x * 4;
    return {p[0], p[1], p[2], p[3]};
}

void ExpectEmpty(ClsSurface const& s)
{
    EXPECT_EQ(s.Pixels(), nullptr);
    EXPECT_EQ(s.X1(), 0);
    EXPECT_EQ(s.Y1(), 0);
    EXPECT_EQ(s.X2(), 0);
    EXPECT_EQ(s.Y2(), 0);
    EXPECT_EQ(s.Scale(), 1);
    EXPECT_EQ(s.Stride(), 0u);
    EXPECT_FALSE(s.Owns());
}
}  // namespace

TEST(Surface, AllocOwnsZeroedPixelsWithGaplessOrGivenStride)
{
    ClsSurface s;
    ExpectEmpty(s);
    ASSERT_TRUE(s.Alloc(5, 3, 2, 0));
    EXPECT_TRUE(s.Owns());
    EXPECT_EQ(s.Stride(), 40u);
    EXPECT_EQ(s.Size(), 40 * 6);
    EXPECT_EQ(s.X2(), 5);
    EXPECT_EQ(s.Y2(), 3);
    EXPECT_EQ(s.Scale(), 2);
    for (int i = 0; i < s.Size(); i++)
        ASSERT_EQ(s.Pixels()[i], 0);

    ASSERT_TRUE(s.Alloc(5, 3, 1, 64));
    EXPECT_EQ(s.Stride(), 64u);
    EXPECT_EQ(s.Size(), 64 * 3);
    EXPECT_TRUE(s.Free());
    ExpectEmpty(s);
}

TEST(Surface, OwnedPixelsStartOnACacheLineZeroedAtEverySize)
{
    // Small surfaces come from the heap, those of 4 MiB and more from a mapping of their own: either way
    // zeroed, writable to the last byte, and released or handed over by ScaleFrom.
    for (int side : {1, 3, 17, 1024, 1025, 2000}) {
        ClsSurface s;
        ASSERT_TRUE(s.Alloc(side, side, 1, 0));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(s.Pixels()) % 64, 0u) << side;
        EXPECT_TRUE(std::all_of(s.Pixels(), s.Pixels() + s.Size(), [](unsigned char b) { return b == 0; })) << side;
        s.Pixels()[s.Size() - 1] = 1;
    }
    ClsSurface picture, large;
    ASSERT_TRUE(picture.Alloc(4, 4, 1, 0));
    ASSERT_TRUE(large.ScaleFrom(picture, 1100, 1000, 1));
    EXPECT_EQ(large.Pixels()[large.Size() - 1], 255);
    EXPECT_TRUE(large.ScaleFrom(large, 2, 2, 1)) << "a mapped surface scaled from itself";
    EXPECT_EQ(large.Size(), 16);
}

TEST(Surface, RefusesSizesBeyondTheCapsWithoutAllocating)
{
    struct Case {
        int w, h, scale;
        unsigned long stride;
    } const cases[] = {
        {16385, 1, 1, 0},            // one side too wide
        {1, 16385, 1, 0},            // too tall
        {8193, 10, 2, 0},            // too wide only once scaled
        {16384, 16384, 1, 0},        // each side allowed, 1 GiB in all
        {INT_MAX, INT_MAX, 1, 0},    // the product overflows 32 and 64 bits alike
        {65536, 65536, 65536, 0},
        {100, 100, 1, 1ul << 40},    // a stride beyond the byte cap
        {100, 100, 1, 399},          // a stride that cannot hold a row
        {0, 10, 1, 0},
        {10, -1, 1, 0},
        {10, 10, 0, 0},
    };
    for (Case const& c : cases) {
        ClsSurface s;
        ASSERT_TRUE(s.Alloc(4, 4, 1, 0));  // what the surface owned goes in any case
        LogCapture log;
        EXPECT_FALSE(s.Alloc(c.w, c.h, c.scale, c.stride)) << c.w << " x " << c.h << " scale " << c.scale;
        ExpectEmpty(s);
        EXPECT_TRUE(log.Contains("Surface: refused"));
        // Drawing into the failed surface does nothing rather than writing anywhere.
        drawRect(s, 0, 0, c.w, c.h, 1, 2, 3, 255);
    }
    ClsSurface s;
    EXPECT_TRUE(s.Alloc(16384, 8192, 1, 0)) << "exactly 512 MiB is admitted";
}

TEST(Surface, AllocLikeAddressesTheOriginOutsideItsMemory)
{
    ClsSurface frame;
    ASSERT_TRUE(frame.Alloc(20, 20, 2, 0));
    ClsSurface window;
    ASSERT_TRUE(window.Set(frame.Pixels(), 3, 2, 9, 7, 2, frame.Stride()));
    EXPECT_FALSE(window.Owns());
    EXPECT_EQ(window.Size(), long(frame.Stride()) * 5);

    ClsSurface copy;
    ASSERT_TRUE(copy.AllocLike(window));
    EXPECT_EQ(copy.Size(), 4 * 6 * 5 * 4);
    EXPECT_EQ(copy.Stride(), 6u * 2 * 4);
    // Every window pixel lies inside the 24 × 10 pixels allocated (AddressSanitizer would object).
    drawRect(copy, -100, -100, 100, 100, 9, 8, 7, 255);
    EXPECT_EQ(Bytes(copy, 6, 4), (std::vector<unsigned char> {9, 8, 7, 255}));
    EXPECT_EQ(Bytes(copy, 17, 13), (std::vector<unsigned char> {9, 8, 7, 255}));

    unsigned char* before = copy.Pixels();
    EXPECT_TRUE(copy.AllocLike(window));
    EXPECT_EQ(copy.Pixels(), before) << "same window and scale keep the pixels";
}

TEST(Surface, CopyFromCopiesTheOverlapOfBothWindows)
{
    ClsSurface from;
    ASSERT_TRUE(from.Alloc(6, 4, 1, 0));
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 6; x++) {
            unsigned char* p = from.Pixels() + y * 24 + x * 4;
            p[0] = static_cast<unsigned char>(10 * y + x), p[1] = 1, p[2] = 2, p[3] = 77;
        }
    ClsSurface wide_from;
    ASSERT_TRUE(wide_from.Set(from.Pixels(), 1, 1, 6, 4, 1, from.Stride()));

    ClsSurface to;
    ASSERT_TRUE(to.Alloc(3, 5, 1, 0));
    EXPECT_TRUE(to.CopyFrom(wide_from));
    EXPECT_EQ(Bytes(to, 0, 0), (std::vector<unsigned char> {11, 1, 2, 77}));
    EXPECT_EQ(Bytes(to, 2, 2), (std::vector<unsigned char> {33, 1, 2, 77}));
    EXPECT_EQ(Bytes(to, 2, 3), (std::vector<unsigned char> {0, 0, 0, 0})) << "the source has three rows";

    ClsSurface empty_window, none, other_scale;
    ASSERT_TRUE(empty_window.Set(from.Pixels(), 2, 2, 2, 4, 1, from.Stride()));
    ASSERT_TRUE(other_scale.Alloc(3, 3, 2, 0));
    EXPECT_TRUE(to.CopyFrom(empty_window));
    EXPECT_FALSE(to.CopyFrom(none));
    EXPECT_FALSE(none.CopyFrom(from));
    EXPECT_FALSE(to.CopyFrom(other_scale));
}

TEST(Surface, CopyFromBetweenWindowsOfTheSameMemoryCopiesThePixelsAsTheyWere)
{
    // Windows described one row or one pixel apart on one block: the copy must not read rows it has
    // already written.
    for (ptrdiff_t shift : {ptrdiff_t(24), ptrdiff_t(4), ptrdiff_t(-24), ptrdiff_t(28)}) {
        ClsSurface block;
        ASSERT_TRUE(block.Alloc(6, 6, 1, 0));
        for (long i = 0; i < block.Size(); i++)
            block.Pixels()[i] = static_cast<unsigned char>(i);
        std::vector<unsigned char> before(block.Pixels(), block.Pixels() + block.Size());
        ptrdiff_t base = shift < 0 ? -shift : 0;   // both windows stay inside the block
        ClsSurface from, to;
        ASSERT_TRUE(from.Set(block.Pixels() + base, 0, 0, 4, 4, 1, block.Stride()));
        ASSERT_TRUE(to.Set(block.Pixels() + base + shift, 0, 0, 4, 4, 1, block.Stride()));
        EXPECT_TRUE(to.CopyFrom(from));
        for (int y = 0; y < 4; y++)
            for (int x = 0; x < 4; x++) {
                size_t at = size_t(base + y * 24 + x * 4);
                EXPECT_EQ(Bytes(to, x, y), std::vector<unsigned char>(before.begin() + ptrdiff_t(at), before.begin() + ptrdiff_t(at) + 4))
                    << "shift " << shift << " at " << x << ", " << y;
            }
    }
}

TEST(Surface, ScaleFromResamplesAndMakesEveryPixelOpaque)
{
    ClsSurface picture;
    ASSERT_TRUE(picture.Alloc(3, 2, 1, 0));
    for (int i = 0; i < 24; i++)
        picture.Pixels()[i] = static_cast<unsigned char>(i * 10);
    std::vector<unsigned char> expected(7 * 5 * 4);
    Resize_HQ_4ch(picture.Pixels(), 3, 2, expected.data(), 7, 5);

    ClsSurface scaled;
    ASSERT_TRUE(scaled.ScaleFrom(picture, 7, 5, 1));
    EXPECT_EQ(scaled.X2(), 7);
    EXPECT_EQ(scaled.Y2(), 5);
    for (size_t i = 0; i < expected.size(); i++)
        ASSERT_EQ(scaled.Pixels()[i], i % 4 == 3 ? 255 : expected[i]) << i;

    EXPECT_TRUE(scaled.ScaleFrom(scaled, 2, 2, 2)) << "a surface may be scaled from itself";
    EXPECT_EQ(scaled.X2(), 2);
    EXPECT_EQ(scaled.Scale(), 2);
}

TEST(Surface, ScaleFromRefusesZeroSizesAndGappedSourcesLeavingTheSurface)
{
    ClsSurface picture, gapped, none;
    ASSERT_TRUE(picture.Alloc(3, 2, 1, 0));
    ASSERT_TRUE(gapped.Alloc(3, 2, 1, 16));
    ClsSurface target;
    ASSERT_TRUE(target.Alloc(4, 4, 1, 0));
    unsigned char* before = target.Pixels();
    EXPECT_FALSE(target.ScaleFrom(picture, 0, 4, 1));
    EXPECT_FALSE(target.ScaleFrom(picture, 4, 0, 1));
    EXPECT_FALSE(target.ScaleFrom(picture, 4, 4, 0));
    EXPECT_FALSE(target.ScaleFrom(none, 4, 4, 1));
    EXPECT_FALSE(target.ScaleFrom(gapped, 4, 4, 1));
    EXPECT_EQ(target.Pixels(), before);
    EXPECT_EQ(target.X2(), 4);

    EXPECT_FALSE(target.ScaleFrom(picture, 20000, 4, 1));
    ExpectEmpty(target);
}
