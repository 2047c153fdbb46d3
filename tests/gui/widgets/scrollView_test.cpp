// The scroll view: offsets after drags, bar drags, flings, the wheel and the keys, read off the content's glide
// on the test clock; the thumb's size and place after a resize; the thumb shown and hidden by its messages.
#include "support.h"
#include "widgets/scrollView.h"

#include <gtest/gtest.h>

namespace {

// A 300 x 500 scroller over 2000 points of content: the range is 0 ... 1500.
class ScrollViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = ClsPointer<ClsView>(new ClsView);
        root->SetSize(400, 600);
        scroll = ClsPointer<ClsScrollView>(new ClsScrollView);
        scroll->SetSize(300, 500);
        scroll->SetMaxX(300);
        scroll->SetMaxY(2000);
        scroll->Resize();
        ASSERT_TRUE(root->AddChild(scroll));
    }
    void TearDown() override { root->RemoveAllChilds(); }

    // Puts the view at offset y at once.
    void Start(int y)
    {
        scroll->SetScrollY(y);
        clock.Advance(animationSpeedMedium);
        Settle();
    }
    void Settle() { scroll->GetContent().DoAnimation(); }
    int ContentY() const { return static_cast<int>(scroll->GetContent().GetY().CurrentValue()); }
    // The thumb when it is a child of the scroll view, else null.
    ClsView* Bar() const
    {
        for (auto* node = scroll->GetChildren().GetHead(); node != nullptr; node = node->m_next)
            if (!node->m_value.IsNull() && node->m_value.GetData() != &scroll->GetContent())
                return node->m_value.GetData();
        return nullptr;
    }
    bool BarAttached() const { return Bar() != nullptr; }

    TestClock clock;
    ClsPointer<ClsView> root;
    ClsPointer<ClsScrollView> scroll;
};

TEST_F(ScrollViewTest, DragsFollowThePointerOrMapTheBarOntoTheRange)
{
    struct Case {
        int start, pressX, pressY, dy, offset;
    };
    const Case cases[] = {
        {0, 100, 300, -100, 100},     // up by 100 moves the content up
        {0, 100, 300, 50, 0},         // down at the top stays
        {1400, 100, 300, -300, 1500}, // past the end stops at the range
        {700, 100, 300, 200, 500},
        {700, 280, 100, -100, 0},     // bar: pointer at the top is the start
        {0, 280, 100, 150, 750},      // bar: half the height is half the range
        {0, 280, 100, 400, 1500},     // bar: the bottom is the end
        {0, 280, 100, 700, 1500},     // bar: below the view still the end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "start " << c.start << " press " << c.pressX << "," << c.pressY << " dy "
                                        << c.dy);
        Start(c.start);
        ASSERT_TRUE(scroll->IsDraggable(c.pressX, c.pressY));
        EXPECT_TRUE(scroll->OnDrag(c.pressX, c.pressY + c.dy, 0, c.dy));
        EXPECT_EQ(scroll->GetScrollY(), c.offset);
        EXPECT_TRUE(scroll->IsBarShown());
        clock.Advance(animationSpeedMedium / 2);
        Settle();
        if (c.offset != c.start) {
            EXPECT_NE(ContentY(), -c.offset) << "still gliding half way";
        }
        clock.Advance(animationSpeedMedium / 2);
        Settle();
        EXPECT_EQ(ContentY(), -c.offset);
        EXPECT_TRUE(scroll->OnRelease(c.pressX, c.pressY + c.dy, 0, 0));
    }
}

TEST_F(ScrollViewTest, FlingsGlideOneSecondFromTheVelocity)
{
    struct Case {
        int start;
        float vy;
        int offset;
    };
    const Case cases[] = {
        {500, 2.0f, 100}, {500, -1.0f, 700}, {500, 0.0f, 500}, {500, -20.0f, 1500}, {300, 2.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "start " << c.start << " vy " << c.vy);
        Start(c.start);
        scroll->OnBarHide();
        ASSERT_TRUE(scroll->IsDraggable(100, 100));
        EXPECT_TRUE(scroll->OnRelease(100, 100, 0, c.vy));
        EXPECT_EQ(scroll->GetScrollY(), c.offset);
        EXPECT_FALSE(scroll->IsBarShown()) << "a release alone shows no bar";
        clock.Advance(animationSpeedMedium);
        Settle();
        if (c.offset != c.start) {
            EXPECT_NE(ContentY(), -c.offset) << "the fling runs for a second";
        }
        clock.Advance(animationSpeedSlow - animationSpeedMedium);
        Settle();
        EXPECT_EQ(ContentY(), -c.offset);
    }
}

TEST_F(ScrollViewTest, WheelAndKeysGlideToClampedTargets)
{
    struct Case {
        int start;
        int delta;   // wheel delta, or 0 for a key
        eKey key;
        bool handled;
        int offset;
        bool bar;
    };
    const Case cases[] = {
        {0, 20, eKeyTab, true, 0, false},        // wheel up at the top: consumed, nothing moves
        {0, -60, eKeyTab, true, 60, true},
        {1490, -100, eKeyTab, true, 1500, true},
        {100, 0, eKeyUp, true, 60, true},
        {100, 0, eKeyDown, true, 140, true},
        {100, 0, eKeyPageUp, true, 0, true},
        {100, 0, eKeyPageDown, true, 600, true},
        {100, 0, eKeyHome, true, 0, true},
        {100, 0, eKeyEnd, true, 1500, true},
        {1500, 0, eKeyDown, true, 1500, false},  // at the end Down is still taken
        {100, 0, eKeyTab, false, 100, false},
        {100, 0, eKeyLeft, false, 100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "start " << c.start << " delta " << c.delta << " key " << c.key);
        Start(c.start);
        scroll->OnBarHide();
        const bool handled = c.delta != 0 ? scroll->OnScroll(c.delta) : scroll->OnKey(c.key, false, false);
        EXPECT_EQ(handled, c.handled);
        EXPECT_EQ(scroll->GetScrollY(), c.offset);
        EXPECT_EQ(scroll->IsBarShown(), c.bar);
        EXPECT_EQ(BarAttached(), c.bar);
        clock.Advance(animationSpeedMedium);
        Settle();
        EXPECT_EQ(ContentY(), -c.offset);
    }
}

// Keys and the wheel scroll with pointer scrolling off; presses are refused, and a resize keeps the offset
// (a list whose row is dragged by its handle stays where it is), limited to the new range only.
TEST_F(ScrollViewTest, AllowScrollOnlyGovernsThePointer)
{
    Start(300);
    scroll->AllowScroll(false);
    EXPECT_FALSE(scroll->IsDraggable(100, 100));
    EXPECT_TRUE(scroll->OnScroll(-40));
    EXPECT_EQ(scroll->GetScrollY(), 340);
    scroll->SetSize(300, 400);
    EXPECT_EQ(scroll->GetScrollY(), 340);
    scroll->SetSize(300, 1900);
    EXPECT_EQ(scroll->GetScrollY(), 100);
}

// Content no taller than the view: no press is taken, nothing moves and the bar never appears.
TEST_F(ScrollViewTest, ShortContentNeverScrolls)
{
    scroll->SetMaxY(500);
    scroll->Resize();
    EXPECT_FALSE(scroll->IsDraggable(100, 100));
    EXPECT_TRUE(scroll->OnScroll(-100));
    EXPECT_TRUE(scroll->OnKey(eKeyEnd, false, false));
    EXPECT_EQ(scroll->GetScrollY(), 0);
    scroll->OnBarShow();
    EXPECT_FALSE(BarAttached());
}

// A press on a gliding list stops it where it is.
TEST_F(ScrollViewTest, PressStopsAGlide)
{
    scroll->SetScrollY(1000);
    clock.Advance(100);
    Settle();
    const int now = -ContentY();
    ASSERT_GT(now, 0);
    ASSERT_LT(now, 1000);
    ASSERT_TRUE(scroll->IsDraggable(100, 100));
    EXPECT_EQ(scroll->GetScrollY(), now);
    clock.Advance(animationSpeedMedium);
    Settle();
    EXPECT_EQ(ContentY(), -now);
}

// After a resize the thumb's place follows the offset over the scroll range: at the end of the content it
// sits at the bottom of the view.
TEST_F(ScrollViewTest, ThumbAfterResizeSitsByTheRange)
{
    struct Case {
        int height, offset, thumbHeight, thumbY;
    };
    const Case cases[] = {
        {500, 1500, 125, 375},   // end: the thumb's bottom at the view's bottom
        {500, 750, 125, 187},
        {500, 0, 125, 0},
        {200, 1800, 100, 100},   // thumb no smaller than 100
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "height " << c.height << " offset " << c.offset);
        scroll->SetSize(300, c.height);
        Start(c.offset);
        scroll->SetSize(300, c.height);
        scroll->OnBarShow();
        ASSERT_TRUE(BarAttached());
        const ClsView& bar = *Bar();
        EXPECT_EQ(static_cast<int>(bar.GetHeight().FinalValue()), c.thumbHeight);
        EXPECT_EQ(static_cast<int>(bar.GetY().FinalValue()), c.thumbY);
        EXPECT_EQ(static_cast<int>(bar.GetX().FinalValue()), 285);
    }
}

// Message 1 (the hover timer) shows the bar, message 0 hides it; Resize hides it too.
TEST_F(ScrollViewTest, TimerMessagesShowAndHideTheBar)
{
    scroll->OnMessage(1, nullptr);
    EXPECT_TRUE(BarAttached());
    scroll->OnMessage(0, nullptr);
    EXPECT_FALSE(BarAttached());
    scroll->OnMessage(1, nullptr);
    scroll->Resize();
    EXPECT_FALSE(scroll->IsBarShown());
    EXPECT_FALSE(BarAttached());
}

}  // namespace
