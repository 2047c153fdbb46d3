// The colour picker: geometry by view size, picks by press and drag, the observer's calls and the wheel's
// pixels.
#include "widgets/colourView.h"

#include "draw/surface.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

class Observer : public ClsColourViewTarget {
public:
    bool OnColourChanged(ClsColourView*) override
    {
        m_calls++;
        return true;
    }
    int m_calls = 0;
};

ClsPointer<ClsColourView> Picker(int w, int h, ClsColourViewTarget* target)
{
    ClsPointer<ClsColourView> view(new ClsColourView());
    view->SetThis(view);
    view->SetSize(w, h);
    view->m_pTarget = target;
    return view;
}

TEST(ColourViewTest, GeometryBySize)
{
    struct Case {
        int w, h;
        int cx, cy, r;
        int x1, y1, x2, y2;
    };
    const Case cases[] = {
        {400, 250, 180, 125, 115, 305, 10, 325, 240},
        {150, 100, 55, 50, 50, 115, 0, 135, 100},  // m = 80, too small: the radius stays 50
        {161, 200, 60, 100, 50, 120, 50, 140, 150}, // m = 101 is not above 101
        {162, 200, 61, 100, 51, 122, 49, 142, 151},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.w);
        auto view = Picker(c.w, c.h, nullptr);
        int cx = 0, cy = 0, r = 0, x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        view->getWheelDimensions(cx, cy, r);
        view->getSliderDimensions(x1, y1, x2, y2);
        EXPECT_EQ(cx, c.cx);
        EXPECT_EQ(cy, c.cy);
        EXPECT_EQ(r, c.r);
        EXPECT_EQ(x1, c.x1);
        EXPECT_EQ(y1, c.y1);
        EXPECT_EQ(x2, c.x2);
        EXPECT_EQ(y2, c.y2);
    }
}

TEST(ColourViewTest, PressesPickAndTellTheObserver)
{
    Observer observer;
    auto view = Picker(400, 250, &observer);  // centre (180, 125), radius 115
    view->SetColour(ClsColour((unsigned char)0, (unsigned char)0, (unsigned char)0));
    EXPECT_EQ(observer.m_calls, 0);
    EXPECT_EQ(view->Lightness(), 0.0f);

    // On the centre: no saturation; black becomes lightness 0.5 so the hue shows.
    EXPECT_TRUE(view->IsDraggable(180, 125));
    EXPECT_EQ(view->Saturation(), 0.0f);
    EXPECT_EQ(view->Lightness(), 0.5f);
    EXPECT_EQ(observer.m_calls, 1);

    // 10 points below the rim: hue 90 (clockwise from the right), full saturation.
    view->OnRelease(180, 125, 0, 0);
    EXPECT_TRUE(view->IsDraggable(180, 250));
    EXPECT_FLOAT_EQ(view->Hue(), 90.0f);
    EXPECT_EQ(view->Saturation(), 1.0f);
    view->OnRelease(180, 250, 0, 0);

    // A press beside the wheel and bar picks nothing.
    int calls = observer.m_calls;
    EXPECT_FALSE(view->IsDraggable(395, 5));
    EXPECT_EQ(observer.m_calls, calls);

    // Bar: top is 1, bottom 0; a drag onto the wheel keeps moving lightness only.
    float hue = view->Hue();
    EXPECT_TRUE(view->IsDraggable(315, 67));  // a quarter down the bar
    EXPECT_FLOAT_EQ(view->Lightness(), 1.0f - 57.0f / 230.0f);
    view->OnDrag(100, 240, -215, 173);
    EXPECT_FLOAT_EQ(view->Lightness(), 0.0f);
    EXPECT_EQ(view->Hue(), hue);
    view->OnRelease(180, 10, 0, 0);
    EXPECT_FLOAT_EQ(view->Lightness(), 1.0f);
    // The drag mode ended with the release: the next drag picks hue again.
    view->OnDrag(295, 125, 0, 0);
    EXPECT_FLOAT_EQ(view->Hue(), 0.0f);

    // A lightness that is neither end stays as it is on a wheel press.
    view->SetColour(ClsColour(0.0f, 1.0f, 0.3f));
    float lightness = view->Lightness();
    ASSERT_GT(lightness, 0.0f);
    ASSERT_LT(lightness, 1.0f);
    view->IsDraggable(200, 125);
    EXPECT_EQ(view->Lightness(), lightness);
}

TEST(ColourViewTest, WheelPixels)
{
    ClsSurface surface;
    ASSERT_TRUE(surface.Alloc(64, 64, 1, 0));
    drawColourWheel(surface, 32, 32, 30, 255);
    auto at = [&](int x, int y) { return surface.Pixels() + std::size_t(y) * surface.Stride() + std::size_t(x) * 4; };
    // Right of the centre is red, below it (clockwise) yellow-green at 90 degrees, the centre grey.
    unsigned char* right = at(60, 32);
    EXPECT_GT(right[0], 240);
    EXPECT_LT(right[1], 10);
    unsigned char* below = at(32, 60);
    EXPECT_GT(below[0], 100);
    EXPECT_GT(below[1], 240);
    EXPECT_LT(below[2], 10);
    unsigned char* centre = at(32, 32);
    EXPECT_NEAR(centre[0], 127, 1);
    EXPECT_EQ(centre[0], centre[2]);
    // The rim keeps the saturated hue (blended over black), and nothing is drawn beyond it.
    unsigned char* rim = at(62, 32);
    EXPECT_EQ(rim[3], 255);
    EXPECT_GT(rim[0], 0);
    EXPECT_EQ(rim[1], 0);
    EXPECT_EQ(at(63, 32)[3], 0);
    // Alpha 0 draws nothing.
    ClsSurface empty;
    ASSERT_TRUE(empty.Alloc(8, 8, 1, 0));
    drawColourWheel(empty, 4, 4, 3, 0);
    EXPECT_EQ(empty.Pixels()[4 * 8 * 4 + 4 * 4 + 3], 0);
}

}  // namespace
