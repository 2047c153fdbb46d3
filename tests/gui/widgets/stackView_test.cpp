// The stack and two-pane views: push and present timings on the test clock, the title button's place and
// title, covered and dropped views leaving the tree at the first clean-up tick after their slide (with
// OnShow(false)), pops reported to the parent, refusals, a frame drawn mid-slide, and the two-pane slide.
#include "draw/drawItems.h"
#include "draw/surface.h"
#include "support.h"
#include "widgets/stackView.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;

// A screen filled with one colour that logs its shows and the pops reported to it.
class Page : public ClsStackableView {
public:
    Page(std::string name, Log& log, ClsColour colour, bool* destroyed = nullptr)
        : m_name(std::move(name)), m_log(log), m_colour(colour), m_destroyed(destroyed)
    {
    }
    ~Page() override
    {
        if (m_destroyed != nullptr)
            *m_destroyed = true;
    }
    bool OnShow(bool shown) override
    {
        m_log.push_back(m_name + (shown ? " shown" : " hidden"));
        return true;
    }
    bool OnPopView(ClsPointer<ClsStackableView> popped) override
    {
        m_log.push_back(m_name + " popped " + static_cast<Page&>(*popped).m_name);
        return true;
    }
    bool OnDraw(ClsViewDraw& item) override
    {
        item.Add(new ClsRectDraw(ClsAnimatedValue(0, 0), 0, ClsAnimatedValue(m_width.FinalValue(), 0),
                                 static_cast<int>(m_height.FinalValue()), m_colour, ClsAnimatedValue(255, 0)));
        return true;
    }

private:
    std::string m_name;
    Log& m_log;
    ClsColour m_colour;
    bool* m_destroyed;
};

const ClsColour red(static_cast<unsigned char>(200), 0, 0);
const ClsColour blue(static_cast<unsigned char>(0), 0, 200);

bool IsChild(const ClsView& parent, const ClsView* view)
{
    for (auto* node = parent.GetChildren().GetHead(); node != nullptr; node = node->m_next)
        if (node->m_value.GetData() == view)
            return true;
    return false;
}

int X(const ClsView& view)
{
    ClsAnimatedValue x = view.GetX();
    x.DoAnimation();
    return static_cast<int>(x.CurrentValue());
}

int Y(const ClsView& view)
{
    ClsAnimatedValue y = view.GetY();
    y.DoAnimation();
    return static_cast<int>(y.CurrentValue());
}

class StackViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = ClsPointer<ClsView>(new ClsView);
        root->SetSize(300, 400);
        root->SetShow(true);
        stack = ClsPointer<ClsStackView>(new ClsStackView);
        stack->SetSize(300, 400);
        ASSERT_TRUE(root->AddChild(stack));
        ASSERT_TRUE(stack->Init());
        v1 = ClsPointer<Page>(new Page("v1", log, red));
        v2 = ClsPointer<Page>(new Page("v2", log, blue));
        ASSERT_TRUE(stack->AddView(v1));
    }
    void TearDown() override
    {
        stack->Free();
        root->RemoveAllChilds();
    }
    std::vector<int> Pixel(const ClsSurface& surface, int x, int y)
    {
        const unsigned char* p = surface.Pixels() + y * surface.Stride() + x * 4;
        return {p[0], p[1], p[2]};
    }

    TestClock clock;
    Log log;
    ClsPointer<ClsView> root;
    ClsPointer<ClsStackView> stack;
    ClsPointer<Page> v1;
    ClsPointer<Page> v2;
};

// V2 slides in from the right while V1 moves half a width left, both in 400 ms; V2 carries "Back" at (4, 4);
// V1 leaves the tree at the first tick after the slide and not before.
TEST_F(StackViewTest, PushSlidesInAndCoveredViewLeavesAfterTheSlide)
{
    log.clear();
    ASSERT_TRUE(stack->PushView(v2, v1));
    EXPECT_EQ(X(*v2), 300);
    clock.Advance(200);
    EXPECT_GT(X(*v2), 0);
    EXPECT_LT(X(*v2), 300);
    EXPECT_LT(X(*v1), 0);
    EXPECT_GT(X(*v1), -150);
    stack->OnMessage(0, nullptr);
    EXPECT_TRUE(IsChild(*stack, v1.GetData())) << "still sliding";
    EXPECT_EQ(log, (Log {"v2 shown"}));

    clock.Advance(200);
    EXPECT_EQ(X(*v2), 0);
    EXPECT_EQ(X(*v1), -150);
    const ClsButtonView& button = stack->GetTitleButton();
    EXPECT_EQ(button.GetParent().GetData(), v2.GetData());
    EXPECT_EQ(button.Title().Text(), ClsString(ClsButtonView::s_use_uppercase ? "BACK" : "Back"));
    EXPECT_EQ(static_cast<int>(button.GetX().FinalValue()), 4);
    EXPECT_EQ(static_cast<int>(button.GetY().FinalValue()), 4);
    EXPECT_EQ(static_cast<int>(button.GetWidth().FinalValue()), 72);
    EXPECT_EQ(static_cast<int>(button.GetHeight().FinalValue()), 32);

    stack->OnMessage(0, nullptr);
    EXPECT_FALSE(IsChild(*stack, v1.GetData()));
    EXPECT_EQ(log, (Log {"v2 shown", "v1 hidden"}));
    EXPECT_EQ(stack->GetStack().GetCount(), 2u);
}

// Mid-push the frame shows the covered page on the left and the incoming one on the right.
TEST_F(StackViewTest, MidSlideFrameShowsBothPages)
{
    ASSERT_TRUE(stack->PushView(v2, v1));
    clock.Advance(100);
    const int edge = X(*v2);
    ASSERT_GT(edge, 20);
    ASSERT_LT(edge, 280);
    std::unique_ptr<ClsViewDraw> list = ClsViewDraw::Root(300, 400);
    root->Draw(*list);
    ClsSurface surface;
    ASSERT_TRUE(surface.Alloc(300, 400, 1, 0));
    ClsRect dirty;
    int next = 0;
    list->Draw(surface, 255, ClsRect(0, 0, 300, 400), dirty, next);
    EXPECT_EQ(Pixel(surface, edge - 10, 200), (std::vector<int> {200, 0, 0})) << "v1 left of the edge";
    EXPECT_EQ(Pixel(surface, edge + 10, 200), (std::vector<int> {0, 0, 200})) << "v2 right of the edge";
    EXPECT_EQ(Pixel(surface, 5, 200), (std::vector<int> {200, 0, 0}));
    EXPECT_EQ(Pixel(surface, 295, 200), (std::vector<int> {0, 0, 200}));
}

// V3 rises over V2, which stays; "Done" pops it: V2 is in the tree again at once at its place, V3 sinks for
// 400 ms and is released at the next tick; V2 is told of the pop.
TEST_F(StackViewTest, PresentedViewRisesAndDoneSendsItDown)
{
    bool destroyed = false;
    ASSERT_TRUE(stack->PushView(v2, v1));
    clock.Advance(400);
    stack->OnMessage(0, nullptr);
    {
        ClsPointer<Page> v3(new Page("v3", log, red, &destroyed));
        ASSERT_TRUE(stack->PopupView(v3, v2));
        EXPECT_EQ(Y(*v3), 400);
        EXPECT_EQ(stack->GetTitleButton().GetParent().GetData(), v3.GetData());
        EXPECT_EQ(stack->GetTitleButton().Title().Text(), ClsString(ClsButtonView::s_use_uppercase ? "DONE" : "Done"));
    }
    clock.Advance(400);
    EXPECT_EQ(X(*v2), 0) << "a presented view leaves the one below in place";
    stack->OnMessage(0, nullptr);
    EXPECT_FALSE(IsChild(*stack, v2.GetData()));
    log.clear();

    // Press and release on the title button at (4, 4) of the top view.
    root->MouseDown(20, 20);
    root->MouseUp(20, 20, 0, 0);
    EXPECT_TRUE(IsChild(*stack, v2.GetData()));
    EXPECT_EQ(X(*v2), 0);
    EXPECT_EQ(stack->GetTitleButton().GetParent().GetData(), v2.GetData());
    EXPECT_EQ(log, (Log {"v2 shown", "v2 popped v3"}));
    EXPECT_FALSE(destroyed) << "still sliding down";
    clock.Advance(200);
    stack->OnMessage(0, nullptr);
    EXPECT_FALSE(destroyed);
    clock.Advance(200);
    stack->OnMessage(0, nullptr);
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(stack->GetDropping().GetCount(), 0u);
}

// A presented view its owner keeps and shows again while it still sinks from its last pop is the top again:
// the tick after the first sink would have ended leaves it in the tree, and only its next pop lets it go.
TEST_F(StackViewTest, ViewShownAgainWhileItSinksStaysInTheTree)
{
    ClsPointer<Page> v3(new Page("v3", log, red));
    ASSERT_TRUE(stack->PopupView(v3, v1));
    clock.Advance(400);
    stack->OnMessage(0, nullptr);
    ASSERT_TRUE(stack->PopView(ClsPointer<ClsView>()));
    clock.Advance(100);
    ASSERT_TRUE(stack->PopupView(v3, v1));
    EXPECT_TRUE(stack->GetDropping().IsEmpty());
    for (int tick = 0; tick < 5; ++tick) {
        clock.Advance(100);
        stack->OnMessage(0, nullptr);
        EXPECT_TRUE(IsChild(*stack, v3.GetData())) << "tick " << tick;
    }
    EXPECT_EQ(stack->GetStack().GetTail()->m_value.m_pView.GetData(), v3.GetData());
    ASSERT_TRUE(stack->PopView(ClsPointer<ClsView>()));
    clock.Advance(400);
    stack->OnMessage(0, nullptr);
    EXPECT_FALSE(IsChild(*stack, v3.GetData()));
}

// Refusals and the bottom view: a stacked view is not pushed again, the only view is never popped, and
// PopToView with a stranger stops at the bottom; a pop without a parent tells nobody.
TEST_F(StackViewTest, RefusalsAndTheBottomView)
{
    EXPECT_FALSE(stack->PushView(v1, ClsPointer<ClsStackableView>()));
    EXPECT_TRUE(stack->PopView(ClsPointer<ClsView>()));
    EXPECT_EQ(stack->GetStack().GetCount(), 1u);
    EXPECT_TRUE(stack->GetDropping().IsEmpty());

    ClsPointer<Page> v3(new Page("v3", log, red));
    ASSERT_TRUE(stack->PushView(v2, ClsPointer<ClsStackableView>()));
    ASSERT_TRUE(stack->PushView(v3, v2));
    EXPECT_FALSE(stack->PushView(v2, v1)) << "already stacked";
    EXPECT_EQ(stack->GetStack().GetCount(), 3u);
    log.clear();
    ClsPointer<Page> stranger(new Page("x", log, red));
    EXPECT_TRUE(stack->PopToView(stranger));
    EXPECT_EQ(stack->GetStack().GetCount(), 1u);
    EXPECT_EQ(stack->GetDropping().GetCount(), 2u);
    EXPECT_EQ(log, (Log {"v2 popped v3"})) << "v2 was pushed without a parent";
}

// Started with the right pane shown, the left pane waits at -width / 2; ShowLeft slides it in over 400 ms
// while the header buttons cross-fade, and the tick after the slide takes the right pane and left button out.
TEST(LeftRightViewTest, SlidesBetweenPanes)
{
    TestClock clock;
    Log log;
    ClsPointer<ClsView> root(new ClsView);
    root->SetSize(300, 400);
    root->SetShow(true);
    ClsPointer<ClsLeftRightView> panes(new ClsLeftRightView);
    panes->SetSize(300, 400);
    ASSERT_TRUE(root->AddChild(panes));
    ASSERT_TRUE(panes->Init(true));
    ClsPointer<Page> left(new Page("left", log, red));
    ClsPointer<Page> right(new Page("right", log, blue));
    panes->SetLeftView(left, false, "Songs", red);
    panes->SetRightView(right, false, "Playing", blue);
    panes->SetSize(300, 400);
    EXPECT_EQ(X(*left), -150);
    EXPECT_EQ(X(*right), 0);
    EXPECT_FALSE(IsChild(*panes, left.GetData()));
    const ClsButtonView& leftButton = *panes->GetLeft().m_pButton;
    const ClsButtonView& rightButton = *panes->GetRight().m_pButton;
    EXPECT_TRUE(IsChild(*panes, &leftButton));
    EXPECT_EQ(static_cast<int>(rightButton.GetX().FinalValue()), 204);

    EXPECT_TRUE(panes->ShowLeft(ClsPointer<ClsView>()));
    EXPECT_TRUE(IsChild(*panes, left.GetData()));
    EXPECT_TRUE(IsChild(*panes, &rightButton));
    clock.Advance(200);
    EXPECT_GT(X(*left), -150);
    EXPECT_LT(X(*left), 0);
    ClsAnimatedValue fade = rightButton.GetAlpha();
    fade.DoAnimation();
    EXPECT_GT(fade.CurrentValue(), 0.0);
    EXPECT_LT(fade.CurrentValue(), 1.0);
    panes->OnMessage(0, nullptr);
    EXPECT_TRUE(IsChild(*panes, right.GetData()));
    clock.Advance(200);
    EXPECT_EQ(X(*left), 0);
    EXPECT_EQ(X(*right), 300);
    log.clear();
    root->SetChanged(false);
    panes->SetChanged(false);
    panes->OnMessage(0, nullptr);
    EXPECT_TRUE(root->IsChanged()) << "the window is drawn again without the hidden pane";
    EXPECT_FALSE(IsChild(*panes, right.GetData()));
    EXPECT_FALSE(IsChild(*panes, &leftButton));
    EXPECT_EQ(log, (Log {"right hidden"}));

    EXPECT_TRUE(panes->ShowLeft(ClsPointer<ClsView>())) << "already shown: nothing";
    EXPECT_FALSE(IsChild(*panes, right.GetData()));
    panes->Free();
    root->RemoveAllChilds();
}

}  // namespace
