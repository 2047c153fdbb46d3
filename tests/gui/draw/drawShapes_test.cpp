// The anti-aliased shapes: one scene of every shape at scale 1 and 2 against golden images (within
// 1 per byte), and the geometry that the goldens would only show by eye: where a rounded rectangle's
// outline runs, and that a shape's points scale while outline widths stay in pixels.
#include "draw/draw.h"
#include "pngFile.h"
#include "support.h"

#include <algorithm>
#include <vector>

namespace {
ClsArray<ClsPoint> Points(std::initializer_list<ClsPoint> list)
{
    ClsArray<ClsPoint> points;
    for (ClsPoint p : list)
        points.Add(p);
    return points;
}

std::vector<unsigned char> Scene(int scale)
{
    ClsSurface s;
    EXPECT_TRUE(s.Alloc(40, 28, scale, 0));
    drawRect(s, 0, 0, 40, 28, 255, 255, 255, 255);
    drawRoundedRect(s, 2, 2, 18, 12, 4, 0, 40, 90, 200, 255);
    drawRoundedRect(s, 20, 2, 38, 12, 5, 3, 200, 30, 30, 255);
    drawCircle(s, 9, 20, 6, 20, 160, 60, 180);
    drawLine(s, Points({{14, 15}, {24, 26}, {38, 16}}), 3, 4, true, 0, 0, 0, 255);
    drawLine(s, Points({{3, 27}, {38, 27}}), 2, 0, false, 90, 90, 90, 255);
    // A pentagram: its inner pentagon is wound twice and filled by the non-zero rule.
    drawShape(s, Points({{30, 14}, {34, 26}, {24, 18}, {36, 18}, {26, 26}}), 250, 150, 0, 160);
    return {s.Pixels(), s.Pixels() + s.Size()};
}

int Red(ClsSurface const& s, int x, int y)
{
    return s.Pixels()[ptrdiff_t(y) * ptrdiff_t(s.Stride()) + x * 4];
}
}  // namespace

TEST(DrawShapes, SceneMatchesGoldenAtScaleOneAndTwo)
{
    for (int scale : {1, 2}) {
        std::string name = "draw/shapes_scale" + std::to_string(scale);
        ExpectMatchesGolden(name, 40 * scale, 28 * scale, Scene(scale));
    }
}

TEST(DrawShapes, RoundedRectOutlineRunsHalfItsWidthInside)
{
    ClsSurface s;
    ASSERT_TRUE(s.Alloc(20, 20, 1, 0));
    drawRoundedRect(s, 0, 0, 16, 16, 2, 3, 255, 255, 255, 255);
    // The path lies on x = 1 (3 >> 1 inside), so the 3-pixel stroke covers -0.5 … 2.5.
    EXPECT_EQ(Red(s, 0, 8), 255);
    EXPECT_EQ(Red(s, 1, 8), 255);
    EXPECT_NEAR(Red(s, 2, 8), 128, 1);
    EXPECT_EQ(Red(s, 3, 8), 0);
    EXPECT_NEAR(Red(s, 13, 8), 128, 1);
    EXPECT_EQ(Red(s, 15, 8), 255) << "the right path lies on x = 15";
    EXPECT_NEAR(Red(s, 16, 8), 128, 1);
    EXPECT_EQ(Red(s, 17, 8), 0);
    EXPECT_EQ(s.Pixels()[8 * 80 + 3], 255) << "covered pixels become opaque";

    ClsSurface fill;
    ASSERT_TRUE(fill.Alloc(20, 20, 2, 0));
    drawRoundedRect(fill, 0, 0, 8, 8, 2, 0, 255, 255, 255, 255);
    EXPECT_EQ(Red(fill, 0, 8), 255);
    EXPECT_EQ(Red(fill, 15, 8), 255);
    EXPECT_EQ(Red(fill, 16, 8), 0) << "a fill at scale 2 covers 16 pixels";
    EXPECT_LT(Red(fill, 0, 0), 64) << "rounded corner";
}

TEST(DrawShapes, OutlineWidthAndDashesStayInPixelsAtScaleTwo)
{
    ClsSurface s;
    ASSERT_TRUE(s.Alloc(16, 8, 2, 0));
    drawLine(s, Points({{0, 4}, {16, 4}}), 2, 4, false, 255, 255, 255, 255);
    // The line runs along pixel row 8: rows 7 and 8 covered, dashes of 4 pixels from x = 0.
    for (int x = 0; x < 32; x++) {
        int expected = (x / 4) % 2 == 0 ? 255 : 0;
        EXPECT_EQ(Red(s, x, 7), expected) << x;
        EXPECT_EQ(Red(s, x, 8), expected) << x;
        EXPECT_EQ(Red(s, x, 9), 0) << x;
    }
}

TEST(DrawShapes, DashedLineReachingFarOutsideTheWindowDashesFromItsOwnPhase)
{
    // Points a billion points away: the dashes near the window must be those the whole line gives there
    // (the same as for a short line starting a whole number of dash periods left of the window), and
    // drawing must not walk the line's length dash by dash.
    for (int scale : {1, 2}) {
        for (bool caps : {false, true}) {
            ClsSurface far, near;
            ASSERT_TRUE(far.Alloc(16, 8, scale, 0));
            ASSERT_TRUE(near.Alloc(16, 8, scale, 0));
            drawLine(far, Points({{-1000000000, 4}, {8, 4}, {8, 1000000000}}), 3, 4, caps, 255, 255, 255, 255);
            drawLine(near, Points({{-80, 4}, {8, 4}, {8, 80}}), 3, 4, caps, 255, 255, 255, 255);
            EXPECT_TRUE(std::equal(far.Pixels(), far.Pixels() + far.Size(), near.Pixels())) << "scale " << scale;
            EXPECT_GT(std::count(near.Pixels(), near.Pixels() + near.Size(), 255), 0);
        }
    }
}
