// The spinner's ring from a test clock: dot places and alphas as a table, and the item drawn from a view.
#include "widgets/spinnerView.h"

#include "draw/surface.h"
#include "support.h"

#include <gtest/gtest.h>

namespace {

TEST(SpinnerTest, DotsAtTimes)
{
    struct Case {
        long long elapsed;
        int alpha;
        std::vector<ClsSpinnerDraw::Dot> head;  // the first dots
        int last_alpha;
    };
    const Case cases[] = {
        // Head right of the centre at the start, near the bottom after 157 ms (about pi / 2 radians).
        {0, 255, {{78, 48, 255}, {75, 37, 230}}, 30},
        {157, 255, {{48, 77, 255}, {59, 75, 230}, {69, 68, 205}}, 30},
        // A full turn is 2 pi x 100 ms.
        {628, 255, {{77, 48, 255}}, 30},
        // The tail trails above, behind the head; at container alpha 100 it fades to nothing by the fifth dot.
        {0, 100, {{78, 48, 100}, {75, 37, 75}, {68, 27, 50}, {58, 21, 25}, {48, 19, 0}}, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.elapsed);
        auto dots = ClsSpinnerDraw::Dots(48, 48, c.elapsed, c.alpha);
        ASSERT_EQ(dots.size(), 10u);
        for (std::size_t i = 0; i < c.head.size(); i++) {
            EXPECT_EQ(dots[i].x, c.head[i].x) << i;
            EXPECT_EQ(dots[i].y, c.head[i].y) << i;
            EXPECT_EQ(dots[i].alpha, c.head[i].alpha) << i;
        }
        EXPECT_EQ(dots.back().alpha, c.last_alpha);
    }
}

struct Rgb {
    int r, g, b;
};
Rgb At(ClsSurface const& surface, int x, int y)
{
    const unsigned char* p = surface.Pixels() + std::size_t(y) * surface.Stride() + std::size_t(x) * 4;
    return {p[0], p[1], p[2]};
}

TEST(SpinnerTest, ViewDrawsTurningRing)
{
    TestClock clock;
    ClsColour saved = ClsView::s_main_colour;
    ClsView::s_main_colour = ClsColour((unsigned char)255, (unsigned char)0, (unsigned char)0);
    ClsPointer<ClsSpinnerView> view(new ClsSpinnerView());
    view->SetThis(view);
    view->SetSize(100, 100);
    view->SetShow(true);
    view->Init();
    auto list = ClsViewDraw::Root(100, 100);
    view->Draw(*list);
    ClsView::s_main_colour = saved;

    for (long long at : {0LL, 157LL}) {
        SCOPED_TRACE(at);
        clock.SetMilliseconds(at == 0 ? clock.Milliseconds() : clock.Milliseconds() + 157);
        ClsSurface surface;
        ASSERT_TRUE(surface.Alloc(100, 100, 1, 0));
        ClsRect dirty;
        int next = 0;
        list->Draw(surface, 255, ClsRect(0, 0, 100, 100), dirty, next);
        EXPECT_EQ(next, -1);
        int x = at == 0 ? 78 : 48;
        int y = at == 0 ? 48 : 77;
        Rgb head = At(surface, x, y);
        EXPECT_GT(head.r, 200);
        EXPECT_LT(head.g, 30);
        // The centre stays empty.
        EXPECT_EQ(At(surface, 48, 48).r, 0);
    }

    // The item alone reports the ring's square.
    ClsSpinnerDraw item(48, 48, 52, 52, 0);
    ClsSurface surface;
    ASSERT_TRUE(surface.Alloc(100, 100, 1, 0));
    ClsRect dirty;
    int next = 0;
    item.Draw(surface, 255, ClsRect(0, 0, 100, 100), dirty, next);
    EXPECT_EQ(dirty, ClsRect(14, 14, 82, 82));
}

}  // namespace
