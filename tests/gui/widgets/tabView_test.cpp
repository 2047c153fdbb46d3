// The tab view: tab widths from weights, selection moving views in and out of the tree and sliding the strip,
// clicks only in the bar, and the bar, strip and tinted icon as drawn.
#include "draw/drawItems.h"
#include "draw/surface.h"
#include "pngFile.h"
#include "support.h"
#include "widgets/buttonView.h"
#include "widgets/tabView.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Builds tab views without a window and checks them through their getters, their child lists and
// rendered pixels. The Make helper sizes a view and then adds one tab per weight, keeping each
// page in the fixture so that a test can ask whether it is in the tree. Layout is read as final
// values, which need no clock, while the strip's slide is read as current values after the test
// clock is advanced. The drawing test builds its own tabs, since it needs a real icon and
// particular labels.
class TabViewTest : public ::testing::Test {
protected:
    // The icon path names a file that is never written, so AddTab is also expected to succeed
    // without an icon. Each call appends to pages, so pages[i] matches tab i only in a test that
    // calls Make once.
    ClsPointer<ClsTabView> Make(int width, int height, std::vector<double> const& weights)
    {
        ClsPointer<ClsTabView> tabs(new ClsTabView);
        tabs->SetThis(tabs);
        tabs->SetSize(width, height);
        for (double weight : weights) {
            ClsPointer<ClsView> page(new ClsView);
            pages.push_back(page);
            EXPECT_TRUE(tabs->AddTab(ClsString(folder.File("missing.png").c_str()), "Tab", page, weight));
        }
        return tabs;
    }
    static bool IsChild(ClsView& parent, ClsView* view)
    {
        for (auto* node = parent.GetChildren().GetHead(); node != nullptr; node = node->m_next)
            if (node->m_value.GetData() == view)
                return true;
        return false;
    }
    // Reads where an animation will end, so a position can be checked right after a layout without
    // moving the clock.
    static int Final(ClsAnimatedValue const& value) { return static_cast<int>(value.FinalValue()); }

    TestClock clock;
    TempFolder folder;
    std::vector<ClsPointer<ClsView>> pages;
};

TEST_F(TabViewTest, WidthsFollowTheWeights)
{
    struct Case {
        int width;
        std::vector<double> weights;
        std::vector<int> xs, widths;
    };
    // Each x is the sum of the rounded widths before it, not a rounded share of the whole. With
    // width 100 and three equal weights, each tab is 33.3 rounded to 33, so the third starts at 66
    // where 66.7 would have rounded to 67. For {1, 3} the shares are 25 and 75. With width 101,
    // both halves of 50.5 become 51 and the tabs end at 102.
    const Case cases[] = {
        {100, {1, 1, 1}, {0, 33, 66}, {33, 33, 33}},
        {100, {1, 3}, {0, 25}, {25, 75}},
        {101, {1, 1}, {0, 51}, {51, 51}},  // halves round away from zero: the last edge passes the width
        {320, {2, 1, 1}, {0, 160, 240}, {160, 80, 80}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "width " << c.width << " tabs " << c.weights.size());
        ClsPointer<ClsTabView> tabs = Make(c.width, 300, c.weights);
        ASSERT_EQ(tabs->GetTabs().GetCount(), c.weights.size());
        for (unsigned long i = 0; i < c.weights.size(); ++i) {
            const ClsTabButtonView& button = *tabs->GetTabs()[i].m_pButton;
            EXPECT_EQ(Final(button.GetX()), c.xs[i]) << "tab " << i;
            EXPECT_EQ(Final(button.GetWidth()), c.widths[i]) << "tab " << i;
            EXPECT_EQ(Final(button.GetY()), 300 - ClsTabView::s_height);
            EXPECT_EQ(Final(button.GetHeight()), ClsTabView::s_height);
        }
        const ClsView& page = *tabs->GetTabs()[0].m_pView;
        EXPECT_EQ(Final(page.GetHeight()), 300 - ClsTabView::s_height);
        tabs->Free();
    }
}

// Selecting shows the tab's view alone and slides the strip over 200 ms; re-selecting moves nothing; an index
// past the end deselects everything.
TEST_F(TabViewTest, SelectionSwapsViewsAndSlidesTheStrip)
{
    ClsPointer<ClsTabView> tabs = Make(300, 400, {1, 1, 1});
    tabs->SelectTab(0);
    // Lets the first selection settle, so the next slide starts from a known place, x = 0.
    clock.Advance(animationSpeedFast);
    // This is a copy: DoAnimation brings only the copy up to the test clock, so it has to be
    // fetched again after each later change to the view.
    ClsAnimatedValue x1 = tabs->GetBarX1();
    x1.DoAnimation();
    EXPECT_EQ(static_cast<int>(x1.CurrentValue()), 0);
    EXPECT_TRUE(IsChild(*tabs, pages[0].GetData()));

    // Three equal tabs in 300 points put the third at 200 to 300, so the strip's left edge travels
    // from 0 to 200. The views swap at once, before the clock moves.
    tabs->SelectTab(2);
    EXPECT_FALSE(IsChild(*tabs, pages[0].GetData()));
    EXPECT_TRUE(IsChild(*tabs, pages[2].GetData()));
    EXPECT_TRUE(tabs->GetTabs()[2].m_pButton->IsSelected());
    EXPECT_FALSE(tabs->GetTabs()[0].m_pButton->IsSelected());
    clock.Advance(animationSpeedFast / 2);
    x1 = tabs->GetBarX1();
    x1.DoAnimation();
    EXPECT_GT(x1.CurrentValue(), 0);
    EXPECT_LT(x1.CurrentValue(), 200) << "half way through the slide";
    clock.Advance(animationSpeedFast / 2);
    ClsAnimatedValue x2 = tabs->GetBarX2();
    x1 = tabs->GetBarX1();
    x1.DoAnimation();
    x2.DoAnimation();
    EXPECT_EQ(static_cast<int>(x1.CurrentValue()), 200);
    EXPECT_EQ(static_cast<int>(x2.CurrentValue()), 300);

    tabs->SelectTab(2);
    // Half a slide later, a strip that had been sent off from another place would still be short
    // of 200.
    clock.Advance(animationSpeedFast / 2);
    x1 = tabs->GetBarX1();
    x1.DoAnimation();
    EXPECT_EQ(static_cast<int>(x1.CurrentValue()), 200) << "re-selecting moves nothing";

    // Only indices 0 to 2 exist. No button stays selected and no page stays in the tree, the third
    // one included.
    tabs->SelectTab(7);
    for (unsigned long i = 0; i < 3; ++i) {
        EXPECT_FALSE(tabs->GetTabs()[i].m_pButton->IsSelected());
        EXPECT_FALSE(IsChild(*tabs, pages[i].GetData()));
    }
    tabs->Free();
}

// Clicks select in the bar only; a resize puts the strip under the selected tab at once.
TEST_F(TabViewTest, ClicksInTheBarAndResizes)
{
    ClsPointer<ClsTabView> tabs = Make(300, 400, {1, 1, 1});
    tabs->SelectTab(0);
    EXPECT_FALSE(tabs->IsClickable(150, 100)) << "content area";
    // A click outside the bar is still reported as handled, so the unchanged selection is what
    // shows that it did nothing.
    EXPECT_TRUE(tabs->OnClick(150, 100));
    EXPECT_TRUE(tabs->GetTabs()[0].m_pButton->IsSelected());
    EXPECT_TRUE(tabs->IsClickable(150, 380));
    // x = 150 lies in the second tab, which spans 100 to 200, and y = 380 is 20 points above the
    // bottom edge, inside the bar.
    EXPECT_TRUE(tabs->OnClick(150, 380));
    EXPECT_TRUE(tabs->GetTabs()[1].m_pButton->IsSelected());

    // At 600 wide each tab takes 200, so the selected second tab spans 200 to 400. The clock is
    // not advanced, so the finished animation shows that the strip jumps instead of sliding.
    tabs->SetSize(600, 400);
    EXPECT_TRUE(tabs->GetBarX1().IsFinished());
    EXPECT_EQ(Final(tabs->GetBarX1()), 200);
    EXPECT_EQ(Final(tabs->GetBarX2()), 400);
    EXPECT_EQ(Final(tabs->GetTabs()[2].m_pButton->GetX()), 400);
    tabs->Free();
}

// Drawn: the bar in the main colour, the strip in the text colour over the selected tab, and the icon tinted
// to the text colour wherever it is opaque.
TEST_F(TabViewTest, DrawsTheBarStripAndTintedIcon)
{
    // The colours and the font name are static and shared by all views, so the old values are kept
    // and put back at the end for the tests that follow.
    const ClsColour mainBefore = ClsView::s_main_colour;
    // Held as a separate copy, not const, because the same function takes a pointer to the colour
    // when it is used to set it.
    ClsColour textBefore = ClsButtonView::s_default_text_colour();
    ClsView::s_main_colour = ClsColour(static_cast<unsigned char>(0), 0, 200);
    ClsColour text(static_cast<unsigned char>(250), 250, 0);
    ClsButtonView::s_default_text_colour(&text);
    const ClsString fontBefore = ClsView::s_font_name;
    ClsView::s_font_name = "inter-regular.ttf";
    std::vector<unsigned char> rgba;
    // The icon's own colour matches neither the bar nor the text, so finding the text colour at
    // its centre can only come from tinting.
    for (int i = 0; i < 20 * 20; ++i)
        rgba.insert(rgba.end(), {10, 120, 30, 255});
    ASSERT_TRUE(WritePng(folder.File("icon.png"), 20, 20, rgba));
    {
        ClsPointer<ClsTabView> tabs(new ClsTabView);
        tabs->SetThis(tabs);
        tabs->SetSize(200, 200);
        ASSERT_TRUE(tabs->AddTab(ClsString(folder.File("icon.png").c_str()), "Songs", ClsPointer<ClsView>(new ClsView), 1));
        ASSERT_TRUE(tabs->AddTab(ClsString(folder.File("icon.png").c_str()), "A label far wider than its button", ClsPointer<ClsView>(new ClsView), 1));
        tabs->SelectTab(1);
        // Finishes the strip's slide before drawing, so that it lies wholly over the second tab, x
        // from 100 to 200.
        clock.Advance(animationSpeedFast);

        std::unique_ptr<ClsViewDraw> list = ClsViewDraw::Root(200, 200);
        // Drawing takes two steps: the view adds its items to the list, then the list paints them
        // onto the surface.
        tabs->Draw(*list);
        ClsSurface surface;
        ASSERT_TRUE(surface.Alloc(200, 200, 1, 0));
        ClsRect dirty;
        int next = 0;
        list->Draw(surface, 255, ClsRect(0, 0, 200, 200), dirty, next);
        auto at = [&](int x, int y) {
            // Rows are stepped by the surface's stride and pixels by four bytes; the fourth byte
            // is left out of the comparison.
            const unsigned char* p = surface.Pixels() + y * surface.Stride() + x * 4;
            return std::vector<int> {p[0], p[1], p[2]};
        };
        const int top = 200 - ClsTabView::s_height;
        // x = 10 is left of the icon, which covers 40 to 60 in the first button, so the bare bar
        // shows here.
        EXPECT_EQ(at(10, top + 30), (std::vector<int> {0, 0, 200})) << "bar";
        EXPECT_EQ(at(150, top + 2), (std::vector<int> {250, 250, 0})) << "strip over the second tab";
        EXPECT_EQ(at(50, top + 2), (std::vector<int> {0, 0, 200})) << "no strip over the first";
        // The icon's centre: (100 - 20) / 2 + 10, (70 - 20) / 2 - 5 + 10 inside the first button.
        EXPECT_EQ(at(50, top + 30), (std::vector<int> {250, 250, 0})) << "tinted icon";
        // Labels sit from 25 points above the button's bottom: the short one is drawn, the long one left out.
        auto inked = [&](int x1, int x2) {
            // Counts every pixel that differs from the bar, because smoothed glyph edges need not
            // have the exact text colour. The icon ends at top + 40 and the strip lies at the top
            // of the bar, so from top + 45 down only a label can add to the count.
            int count = 0;
            for (int y = top + 45; y < 200; ++y)
                for (int x = x1; x < x2; ++x)
                    count += at(x, y) != std::vector<int> {0, 0, 200};
            return count;
        };
        EXPECT_GT(inked(0, 100), 0) << "short label";
        EXPECT_EQ(inked(100, 200), 0) << "long label";
        tabs->Free();
    }
    ClsView::s_main_colour = mainBefore;
    ClsButtonView::s_default_text_colour(&textBefore);
    ClsView::s_font_name = fontBefore;
}

}  // namespace
