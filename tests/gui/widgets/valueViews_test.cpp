// Slider, toggle and check box: knob placement and presses, the vertical slider, the passive knob with no
// range, toggle segments in proportion to their labels, and the check box's layout.
#include "widgets/valueViews.h"

#include "draw/drawItems.h"

#include "support.h"

#include <gtest/gtest.h>

namespace {

// Receives the callbacks of the views under test and counts them. Its answer of true is what a
// slider hands back from IsDraggable.
class Owner : public ClsView {
public:
    bool OnChange(ClsPointer<ClsView>)
    {
        m_changes++;
        return true;
    }
    int m_changes = 0;
};

// The cast turns a member of Owner into the callback type for views in general, so the target
// passed along with it must be an Owner.
ClsViewCallback Change() { return static_cast<ClsViewCallback>(&Owner::OnChange); }

// Builds a view outside any tree. It is given its own handle first, then a size, and is shown.
template <class View> ClsPointer<View> Make(int w, int h)
{
    ClsPointer<View> view(new View());
    view->SetThis(view);
    view->SetSize(w, h);
    view->SetShow(true);
    return view;
}

class SliderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The rail gap is a static shared by all sliders, so it is saved here and put back in
        // TearDown; otherwise the theme's value would leak into other tests.
        m_rail_gap = ClsSliderView::s_rail_gap;
        ClsSliderView::s_rail_gap = 7;   // the application's theme
        m_owner = ClsPointer<Owner>(new Owner());
        m_owner->SetThis(m_owner);
    }
    void TearDown() override { ClsSliderView::s_rail_gap = m_rail_gap; }
    int m_rail_gap = 0;
    ClsPointer<Owner> m_owner;
};

TEST_F(SliderTest, KnobPlacementAndPresses)
{
    auto slider = Make<ClsSliderView>(233, 40);
    slider->SetSliderSize(26);
    slider->Init();
    slider->SetCallback(m_owner, Change());
    EXPECT_FALSE(slider->HasValue());

    // The knob's centre travels 200 points, from 16 to 216, so 0.5 lands on 116. A value of 1.5 is
    // placed beyond the end, at 16 + 300.
    struct {
        double value;
        int centre;
    } const places[] = {{0.0, 16}, {1.0, 216}, {0.5, 116}, {1.5, 316}};   // not clamped
    for (auto const& p : places) {
        slider->SetValue(p.value, false);
        EXPECT_EQ(slider->Position().CurrentValue(), p.centre) << p.value;
    }

    // Presses are read over 207 points, from 13 (half the knob) to 220, a slightly longer span
    // than the drawn travel. So 116 gives 103 / 207, not exactly one half. Presses outside the
    // span are clamped to the ends.
    struct {
        int x;
        double value;
    } const presses[] = {{13, 0.0}, {220, 1.0}, {0, 0.0}, {500, 1.0}, {116, 103.0 / 207}};
    int changes = 0;
    for (auto const& p : presses) {
        // Asking whether a press can start a drag already applies it: the value is set and the
        // callback runs once.
        EXPECT_TRUE(slider->IsDraggable(p.x, 20));   // the callback answers true
        EXPECT_NEAR(slider->Value(), p.value, 0.0001) << p.x;
        EXPECT_EQ(m_owner->m_changes, ++changes);
    }
    slider->OnDrag(13, 20, 0, 0);
    slider->OnRelease(13, 20, 0, 0);
    // The drag and the release each report, even though the release leaves the value unchanged.
    EXPECT_EQ(m_owner->m_changes, changes + 2);
    EXPECT_EQ(slider->Value(), 0.0);

    // An animated value slides over 400 ms; the same value again does nothing.
    TestClock clock;
    slider->SetValue(1.0, true);
    // The target is known at once while the knob is still moving. The copy below is stepped
    // instead of the slider's own value.
    EXPECT_EQ(slider->Position().FinalValue(), 216);
    EXPECT_FALSE(slider->Position().IsFinished());
    ClsAnimatedValue settled = slider->Position();
    clock.Advance(400);
    settled.DoAnimation();
    EXPECT_EQ(settled.CurrentValue(), 216);

    // An empty range cannot be dragged.
    slider->SetRange(1.0, 1.0);
    EXPECT_FALSE(slider->IsDraggable(100, 20));
}

TEST_F(SliderTest, VerticalShowsTheMaximumAtTheTop)
{
    auto slider = Make<ClsSliderView>(40, 233);
    slider->SetSliderSize(26);
    slider->SetVertical(true);
    slider->SetRange(-10, 10);
    slider->SetValue(10, false);
    EXPECT_EQ(slider->Position().CurrentValue(), 16);
    slider->SetValue(-10, false);
    EXPECT_EQ(slider->Position().CurrentValue(), 216);
    EXPECT_TRUE(slider->IsDraggable(20, 14));   // no callback: true
    // One point below the top end at 13, so the value falls by 20 / 207 of the range from its
    // maximum of 10.
    EXPECT_NEAR(slider->Value(), 10 - 20.0 / 207, 0.0001);
}

TEST_F(SliderTest, PassiveKnobWithoutRangeRestsAtTheStart)
{
    auto slider = Make<ClsSliderView>(233, 40);
    slider->SetSliderSize(26);
    slider->SetSecondaryValue(3.0, false);   // its range is still 0..0
    // With an empty range the knob rests at the start instead of dividing by zero. The value of 3
    // is remembered, so the range 0 to 4 then places it at 16 + 200 * 3 / 4 = 166.
    EXPECT_EQ(slider->SecondaryPosition().CurrentValue(), 16);
    slider->SetSecondaryRange(0, 4);
    EXPECT_EQ(slider->SecondaryPosition().CurrentValue(), 166);
    auto list = ClsViewDraw::Root(233, 40);
    EXPECT_TRUE(slider->OnDraw(*list));
}

TEST(ToggleTest, SegmentsFollowTheirLabelWidths)
{
    ClsView::s_font_name = "inter-regular.ttf";
    TestClock clock;
    ClsPointer<Owner> owner(new Owner());
    owner->SetThis(owner);
    auto toggle = Make<ClsToggleView>(200, 40);
    toggle->Init();
    toggle->SetCallback(owner, Change());
    // A new toggle starts on its second segment, "Off", so the highlight spans that one, inset by
    // the gap at both ends.
    EXPECT_EQ(toggle->Value(), 1u);
    double on = toggle->SegmentWidth(0);
    double off = toggle->SegmentWidth(1);
    EXPECT_NEAR(on + off, 200, 0.001);
    EXPECT_LT(on, off);   // "On" is shorter than "Off"
    EXPECT_NEAR(toggle->HighlightX1().CurrentValue(), on + ClsToggleView::s_gap, 1);
    EXPECT_NEAR(toggle->HighlightX2().CurrentValue(), 200 - ClsToggleView::s_gap, 1);

    // A click on the selected segment reports again without moving the highlight.
    EXPECT_TRUE(toggle->OnClick(190, 10));
    EXPECT_EQ(owner->m_changes, 1);
    EXPECT_TRUE(toggle->HighlightX1().IsFinished());
    // A click on the other slides the highlight over 200 ms.
    EXPECT_TRUE(toggle->OnClick(1, 10));
    EXPECT_EQ(toggle->Value(), 0u);
    EXPECT_EQ(owner->m_changes, 2);
    EXPECT_EQ(toggle->HighlightX1().FinalValue(), ClsToggleView::s_gap);
    EXPECT_FALSE(toggle->HighlightX1().IsFinished());
    // Beyond the last segment nothing happens.
    EXPECT_TRUE(toggle->OnClick(400, 10));
    EXPECT_EQ(owner->m_changes, 2);

    // A third segment narrows the others.
    toggle->SetItem(2, "Automatic", ClsView::s_main_colour);
    // The total width stays at 200, so a new label takes its room from the others and the last
    // segment still ends at the edge.
    EXPECT_LT(toggle->SegmentWidth(1), off);
    EXPECT_NEAR(toggle->SegmentStart(2) + toggle->SegmentWidth(2), 200, 0.001);
}

TEST(CheckboxTest, LayoutAndClicks)
{
    ClsView::s_font_name = "inter-regular.ttf";
    ClsPointer<Owner> owner(new Owner());
    owner->SetThis(owner);
    auto box = Make<ClsCheckboxView>(300, 20);
    box->Init();
    box->SetMessage("Download the songs of this arrangement");
    box->SetCallback(owner, Change());
    int w = box->MessageWidth();
    ASSERT_GT(w, 0);
    // Message, 8-point gap and 16-point box are centred as one group. A message 200 wide would
    // start the group at (300 - 224) / 2 = 38.
    int left = (300 - (w + 8 + 16)) >> 1;
    EXPECT_EQ(box->BoxX(), left);
    EXPECT_EQ(box->MessageX(), left + 24);
    box->SetBoxRight(true);
    EXPECT_EQ(box->MessageX(), left);
    EXPECT_EQ(box->BoxX(), left + w + 8);
    // Alignment 1 pushes the group to the right edge and 2 to the left. With the box on the right,
    // the box ends at 300 in the first case and the message starts at 0 in the second.
    box->SetAlignment(1);
    EXPECT_EQ(box->BoxX(), 300 - 16);
    box->SetAlignment(2);
    EXPECT_EQ(box->MessageX(), 0);

    // With the message at the left edge, this click falls on the text rather than the box, and it
    // toggles all the same.
    EXPECT_TRUE(box->OnClick(1, 1));
    EXPECT_TRUE(box->IsChecked());
    EXPECT_TRUE(box->OnClick(1, 1));
    EXPECT_FALSE(box->IsChecked());
    // Clicking changes the checked state without running the callback.
    EXPECT_EQ(owner->m_changes, 0);
}

}  // namespace
