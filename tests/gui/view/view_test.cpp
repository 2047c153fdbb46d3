// The view tree: press scripts (drag after more than 5 points, click at press unless something is draggable),
// modal sheets and their dim, one OnChange per held change, cycles refused, the Draw walk's visibility over a
// whole motion, focus clearing, and views removed and freed from inside their own handlers (run under ASan).
#include "draw/drawItems.h"
#include "draw/surface.h"
#include "support.h"
#include "view/application.h"
#include "view/focusView.h"
#include "view/view.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;

// A view that writes what happens to it into a shared log and can be told to be draggable, clickable, to
// take presses, or to run something when clicked.
class Probe : public ClsView {
public:
    Probe(std::string name, Log& log, bool* destroyed = nullptr) : m_name(std::move(name)), m_log(log), m_destroyed(destroyed) {}
    ~Probe() override
    {
        if (m_destroyed != nullptr)
            *m_destroyed = true;
    }

    bool IsDraggable(int, int) override { return draggable; }
    bool IsClickable(int, int) override { return clickable; }
    bool OnMouseDown(int, int) override
    {
        if (onDown)
            onDown();
        return takesDown;
    }
    bool OnClick(int x, int y) override
    {
        if (onClick)
            onClick();
        Write("click " + Point(x, y));  // after the handler: a view freed too early shows up under ASan here
        return true;
    }
    bool OnDrag(int x, int y, int dx, int dy) override
    {
        Write("drag " + Point(x, y) + " " + Point(dx, dy));
        return true;
    }
    bool OnRelease(int x, int y, float, float) override
    {
        Write("release " + Point(x, y));
        return true;
    }
    bool OnChange() override
    {
        ++changes;
        return true;
    }
    bool OnResize(int w, int h) override
    {
        Write("resize " + Point(w, h));
        return true;
    }
    bool OnHot() override
    {
        Write("hot");
        return true;
    }
    bool OnCool() override
    {
        Write("cool");
        return true;
    }
    bool OnScroll(int delta) override
    {
        Write("scroll " + std::to_string(delta));
        return takesScroll;
    }
    bool OnSetCursor(int, int, eCursor& c) override
    {
        c = cursor;
        return cursor != eCursorArrow;
    }

    bool draggable = false, clickable = false, takesDown = false, takesScroll = false;
    eCursor cursor = eCursorArrow;
    std::function<void()> onClick, onDown;
    int changes = 0;

private:
    static std::string Point(int x, int y) { return std::to_string(x) + "," + std::to_string(y); }
    void Write(const std::string& text) { m_log.push_back(m_name + " " + text); }

    std::string m_name;
    Log& m_log;
    bool* m_destroyed;
};

ClsPointer<Probe> Make(const char* name, Log& log, int x, int y, int w, int h, bool* destroyed = nullptr)
{
    ClsPointer<Probe> view(new Probe(name, log, destroyed));
    view->SetPosition(x, y);
    view->SetSize(w, h);
    log.pop_back();  // its resize
    return view;
}

// A root of 400 x 300, shown, with the press state of earlier tests cleared.
class ViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root->SetThis(root);
        root->SetShow(true);
        log.clear();
    }
    void TearDown() override
    {
        ClsView::s_pClickView.Free();
        ClsView::s_pDragView.Free();
    }
    std::string Joined() const
    {
        std::string text;
        for (const std::string& line : log)
            text += (text.empty() ? "" : "; ") + line;
        return text;
    }

    TestClock clock;
    Log log;
    ClsPointer<Probe> root = Make("root", log, 0, 0, 400, 300);
};

} // namespace

// A list at (0, 0) of 200 x 200 holding a button at (10, 10) of 50 x 50; each step's log is what the step added.
TEST_F(ViewTest, PressScriptsDragBeyondFivePointsAndClickAtPressOrRelease)
{
    struct Step {
        char kind;  // d(own), m(ove), u(p)
        int x, y;
        const char* logged;
    };
    struct Script {
        const char* name;
        bool listDraggable;
        std::vector<Step> steps;
    };
    const Script scripts[] = {
        {"released in place inside a draggable list clicks at release", true,
         {{'d', 20, 20, ""}, {'u', 20, 20, "list release 20,20; button click 10,10"}}},
        {"a move of exactly 5 points keeps the click", true,
         {{'d', 20, 20, ""}, {'m', 25, 15, ""}, {'u', 25, 15, "list release 25,15; button click 15,5"}}},
        {"a move of 6 points drags and cancels the click", true,
         {{'d', 20, 20, ""},
          {'m', 26, 20, "list drag 26,20 6,0"},
          {'m', 21, 20, "list drag 21,20 1,0"},
          {'u', 21, 20, "list release 21,20"}}},
        {"released outside the button does not click", true,
         {{'d', 20, 20, ""}, {'u', 150, 150, "list release 150,150"}}},
        {"nothing draggable clicks at press, once", false,
         {{'d', 20, 20, "button click 10,10"}, {'u', 20, 20, ""}}},
        {"a press beside the button clicks nothing", false, {{'d', 100, 100, ""}, {'u', 100, 100, ""}}},
    };
    for (const Script& script : scripts) {
        ClsPointer<Probe> list = Make("list", log, 0, 0, 200, 200);
        ClsPointer<Probe> button = Make("button", log, 10, 10, 50, 50);
        list->draggable = script.listDraggable;
        button->clickable = true;
        ASSERT_TRUE(root->AddChild(list));
        ASSERT_TRUE(list->AddChild(button));
        for (const Step& step : script.steps) {
            log.clear();
            if (step.kind == 'd')
                root->MouseDown(step.x, step.y);
            else if (step.kind == 'm')
                root->MouseMove(step.x, step.y);
            else
                root->MouseUp(step.x, step.y, 0, 0);
            EXPECT_EQ(Joined(), step.logged) << script.name << ", step " << step.kind << " " << step.x << "," << step.y;
        }
        EXPECT_FALSE(ClsView::s_pClickView) << script.name;
        EXPECT_FALSE(ClsView::s_pDragView) << script.name;
        root->RemoveAllChilds();
        root->Tidy();
    }
}

// A button fading out over another (a pane's title button once its pane has slid away) is still in the tree
// until a later tick takes it out: a press goes to the button that shows.
TEST_F(ViewTest, PressGoesPastAViewFadingOut)
{
    ClsPointer<Probe> below = Make("below", log, 0, 0, 100, 40);
    ClsPointer<Probe> fading = Make("fading", log, 0, 0, 100, 40);
    below->clickable = fading->clickable = true;
    ASSERT_TRUE(root->AddChild(below));
    ASSERT_TRUE(root->AddChild(fading));
    for (int ms : {0, 400}) {
        log.clear();
        fading->SetAlpha(1);
        fading->SetAlpha(0, ms);
        root->MouseDown(20, 20);
        root->MouseUp(20, 20, 0, 0);
        EXPECT_EQ(Joined(), "below click 20,20") << "fading over " << ms << " ms";
    }
    log.clear();
    fading->SetAlpha(0);
    fading->SetAlpha(1, 400);
    root->MouseDown(20, 20);
    EXPECT_EQ(Joined(), "fading click 20,20") << "a view fading in takes the press";
}

TEST_F(ViewTest, DragTargetHearsMovesOutsideItselfAndHoverFollowsThePointerWithoutOne)
{
    ClsPointer<Probe> slider = Make("slider", log, 100, 100, 50, 20);
    slider->draggable = true;
    ASSERT_TRUE(root->AddChild(slider));

    root->MouseMove(110, 105);
    root->MouseMove(300, 250);
    EXPECT_EQ(Joined(), "root hot; slider hot; slider cool");

    log.clear();
    root->MouseDown(110, 105);
    root->MouseMove(390, 290);  // far outside the slider, and no hover while dragging
    root->MouseUp(390, 290, 0, 0);
    EXPECT_EQ(Joined(), "slider drag 290,190 280,185; slider release 290,190");
}

TEST_F(ViewTest, SheetTakesThePressesDimsItsHostAndCentresOnResize)
{
    ClsPointer<Probe> behind = Make("behind", log, 0, 0, 400, 300);
    behind->clickable = true;
    ASSERT_TRUE(root->AddChild(behind));
    ClsPointer<Probe> sheet = Make("sheet", log, 0, 0, 200, 100);
    ClsPointer<Probe> ok = Make("ok", log, 10, 10, 50, 30);
    ok->clickable = true;
    ASSERT_TRUE(sheet->AddChild(ok));

    root->PushModal(sheet);
    EXPECT_EQ(sheet->GetX().FinalValue(), 100);
    EXPECT_EQ(sheet->GetY().FinalValue(), 100);
    EXPECT_EQ(sheet->GetParent().GetData(), root.GetData());

    auto dimAfter = [&](int ms) {
        clock.Advance(ms);
        ClsAnimatedValue dim = root->GetDim();
        dim.DoAnimation();
        return dim.CurrentValue();
    };
    double half = dimAfter(200);
    EXPECT_GT(half, 0);
    EXPECT_LT(half, 128);
    EXPECT_EQ(dimAfter(200), 128);

    for (auto [x, y] : {std::pair {20, 20}, std::pair {390, 290}, std::pair {120, 120}}) {
        root->MouseDown(x, y);
        root->MouseUp(x, y, 0, 0);
    }
    EXPECT_EQ(Joined(), "ok click 10,10");  // the first two presses miss the sheet and reach nothing behind it

    log.clear();
    root->clickable = true;  // the host itself may still take a press outside its sheet
    root->MouseDown(20, 20);
    root->MouseUp(20, 20, 0, 0);
    EXPECT_EQ(Joined(), "root click 20,20");
    root->clickable = false;

    root->SetSize(600, 400);
    EXPECT_EQ(sheet->GetX().FinalValue(), 200);
    EXPECT_EQ(sheet->GetY().FinalValue(), 150);

    root->PopModal();
    EXPECT_FALSE(sheet->GetParent());
    EXPECT_EQ(dimAfter(400), 0);
    log.clear();
    root->MouseDown(20, 20);
    EXPECT_EQ(Joined(), "behind click 20,20");
}

TEST_F(ViewTest, HeldChangesReachTheRootOnceAndResizingToTheSameSizeIsNoResize)
{
    ClsPointer<Probe> a = Make("a", log, 0, 0, 10, 10);
    ClsPointer<Probe> b = Make("b", log, 0, 0, 10, 10);
    ClsPointer<Probe> c = Make("c", log, 0, 0, 10, 10);
    ASSERT_TRUE(root->AddChild(a));
    ASSERT_TRUE(root->AddChild(b));
    ASSERT_TRUE(b->AddChild(c));
    root->SetChanged(false);

    for (int pair = 1; pair <= 2; ++pair) {
        root->HoldChanges();
        root->HoldChanges();
        a->SetChanged(true);
        c->SetChanged(true);
        a->SetChanged(true);
        root->ReleaseChanges();
        EXPECT_EQ(root->changes, pair - 1) << "the inner release of pair " << pair;
        root->ReleaseChanges();
        EXPECT_EQ(root->changes, pair) << "pair " << pair;
        auto frame = ClsViewDraw::Root(400, 300);
        root->Draw(*frame);  // clears the marks, as building a frame does
    }
    root->HoldChanges();
    root->ReleaseChanges();
    root->ReleaseChanges();  // not below 0
    EXPECT_EQ(root->changes, 2) << "a pair without changes";
    a->SetChanged(true);
    EXPECT_EQ(root->changes, 3) << "unheld";

    log.clear();
    a->SetSize(10, 10);
    a->SetSize(10, 12);
    EXPECT_EQ(Joined(), "a resize 10,12");
}

TEST_F(ViewTest, AddChildRefusesCyclesAndDuplicatesAndMovesAViewBetweenParents)
{
    ClsPointer<Probe> a = Make("a", log, 0, 0, 10, 10);
    ClsPointer<Probe> b = Make("b", log, 0, 0, 10, 10);
    ClsPointer<Probe> c = Make("c", log, 0, 0, 10, 10);
    ASSERT_TRUE(root->AddChild(a));
    ASSERT_TRUE(a->AddChild(b));
    EXPECT_FALSE(root->AddChild(root)) << "itself";
    EXPECT_FALSE(b->AddChild(root)) << "its own descendant";
    EXPECT_FALSE(b->AddChild(a)) << "its parent";
    EXPECT_FALSE(root->AddChild(b)) << "already below";
    EXPECT_FALSE(a->AddChild(b)) << "already a child";
    EXPECT_FALSE(root->AddChild(ClsPointer<ClsView>())) << "nothing";
    EXPECT_EQ(a->GetChildren().GetCount(), 1u);
    EXPECT_EQ(b->GetParent().GetData(), a.GetData());

    ASSERT_TRUE(root->AddChild(c, a));  // in front of a in the list: drawn first
    EXPECT_EQ(root->GetChildren().GetHead()->m_value.GetData(), c.GetData());
    EXPECT_TRUE(c->IsShown());

    ASSERT_TRUE(c->AddChild(b));  // moves from a
    EXPECT_EQ(b->GetParent().GetData(), c.GetData());
    EXPECT_TRUE(b->IsShown());
    root->Tidy();
    EXPECT_EQ(a->GetChildren().GetCount(), 0u);
    EXPECT_EQ(b.GetCount(), 2u) << "the test's pointer and c's entry";

    EXPECT_TRUE(c->RemoveChild(b));
    EXPECT_FALSE(c->RemoveChild(b));
    EXPECT_FALSE(b->IsShown());
    EXPECT_EQ(b.GetCount(), 1u);
    EXPECT_FALSE(root->RemoveModal(b));
}

// A view removes itself inside its click, once at press and once at release; a sheet pops itself from its
// member button's click. Nothing else holds them, so each is freed after its handler, not during it.
TEST_F(ViewTest, ViewsRemovedInsideTheirOwnClickAreFreedAfterTheHandler)
{
    for (bool atRelease : {false, true}) {
        bool destroyed = false;
        ClsPointer<Probe> list = Make("list", log, 0, 0, 200, 200);
        list->draggable = atRelease;
        ASSERT_TRUE(root->AddChild(list));
        {
            ClsPointer<Probe> button = Make("button", log, 10, 10, 50, 50, &destroyed);
            button->clickable = true;
            Probe* self = button.GetData();
            button->onClick = [self, &list] { EXPECT_TRUE(list->RemoveChild(self->GetThis())); };
            ASSERT_TRUE(list->AddChild(button));
        }
        root->MouseDown(20, 20);
        root->MouseUp(20, 20, 0, 0);
        EXPECT_TRUE(destroyed) << (atRelease ? "at release" : "at press");
        EXPECT_EQ(log.back(), "button click 10,10");
        root->RemoveAllChilds();
    }

    class Sheet : public ClsView {
    public:
        Sheet(Log& log, bool& destroyed) : button("ok", log, &destroyed)
        {
            button.SetPosition(10, 10);
            button.SetSize(50, 30);
            button.clickable = true;
            ClsPointer<ClsView> member;
            member.Attach(&button);  // a member: owned by the sheet, not counted
            AddChild(member);
        }
        Probe button;
    };
    bool destroyed = false;
    {
        ClsPointer<Sheet> sheet(new Sheet(log, destroyed));
        sheet->SetSize(200, 100);
        sheet->button.onClick = [this] { root->PopModal(); };
        root->PushModal(sheet);
    }
    root->MouseDown(120, 120);
    root->MouseUp(120, 120, 0, 0);
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(log.back(), "ok click 10,10");
    EXPECT_FALSE(ClsView::s_pClickView);
}

// The front view's press handler removes the view behind it and tidies the tree in the middle of the walk.
TEST_F(ViewTest, SiblingsRemovedAndTidiedDuringAWalkAreSkippedSafely)
{
    bool destroyed = false;
    ClsPointer<Probe> back = Make("back", log, 0, 0, 100, 100, &destroyed);
    back->clickable = true;
    ClsPointer<Probe> front = Make("front", log, 0, 0, 100, 100);
    ASSERT_TRUE(root->AddChild(back));
    ASSERT_TRUE(root->AddChild(front));
    front->onDown = [this, &back] {
        EXPECT_TRUE(root->RemoveChild(back));
        back.Free();
        root->HoldChanges();
        root->SetChanged(true);
        root->ReleaseChanges();  // tidies, but not the list being walked
    };
    EXPECT_FALSE(root->MouseDown(50, 50));
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(Joined(), "") << "the removed view is not offered the press";
    EXPECT_EQ(root->GetChildren().GetCount(), 2u);
    root->HoldChanges();
    root->SetChanged(true);
    root->ReleaseChanges();  // outside the walk: swept
    EXPECT_EQ(root->GetChildren().GetCount(), 1u);
}

// A member view is the click candidate when its owner is destroyed before the release.
TEST_F(ViewTest, DestroyedCandidateLeavesNoPressReferenceBehind)
{
    ClsPointer<Probe> list = Make("list", log, 0, 0, 200, 200);
    list->draggable = true;
    ASSERT_TRUE(root->AddChild(list));
    {
        Probe member("member", log);
        member.SetSize(50, 50);
        member.clickable = true;
        ClsPointer<ClsView> handle;
        handle.Attach(&member);
        ASSERT_TRUE(list->AddChild(handle));
        log.clear();
        root->MouseDown(20, 20);
        EXPECT_EQ(ClsView::s_pClickView.GetData(), &member);
    }
    EXPECT_FALSE(ClsView::s_pClickView);
    root->MouseUp(20, 20, 0, 0);
    EXPECT_EQ(Joined(), "list release 20,20");
}

// Each child's container is counted in its parent's items: OnDraw adds nothing here, so a root's items are
// its drawn children and the dim.
TEST_F(ViewTest, DrawTestsVisibilityOverTheWholeMotion)
{
    struct Case {
        const char* name;
        int x0, x1, w;       // from x0 to x1 over 400 ms (x1 == x0: still)
        double a0, a1;       // opacity from a0 to a1
        bool drawn;
    };
    const Case cases[] = {
        {"inside", 10, 10, 50, 1, 1, true},
        {"left of the parent, sliding in", -300, 0, 100, 1, 1, true},
        {"left of the parent, still", -300, -300, 100, 1, 1, false},
        {"touching the left edge", -100, -100, 100, 1, 1, true},
        {"at the right edge", 400, 400, 100, 1, 1, false},
        {"sliding out to the right", 300, 500, 50, 1, 1, true},
        {"transparent, fading in", 10, 10, 50, 0, 1, true},
        {"transparent", 10, 10, 50, 0, 0, false},
    };
    for (const Case& c : cases) {
        ClsPointer<Probe> child = Make("child", log, c.x0, 20, c.w, 50);
        child->SetXPosition(c.x1, 400);
        child->SetAlpha(c.a0);
        child->SetAlpha(c.a1, 400);
        ASSERT_TRUE(root->AddChild(child));
        child->SetChanged(false);
        child->SetChanged(true);
        auto frame = ClsViewDraw::Root(400, 300);
        root->Draw(*frame);
        EXPECT_EQ(frame->m_items.GetCount(), c.drawn ? 2u : 1u) << c.name;
        EXPECT_EQ(child->IsChanged(), !c.drawn) << c.name << ": only visited views are cleared";
        root->RemoveAllChilds();
        root->Tidy();
    }
}

// The list keeps copies of the values: rendering it after the views are gone reads none of them.
TEST_F(ViewTest, DisplayListOutlivesTheViewsItWasBuiltFrom)
{
    auto frame = ClsViewDraw::Root(400, 300);
    {
        ClsPointer<Probe> sheet = Make("sheet", log, 0, 0, 100, 100);
        ClsPointer<Probe> card = Make("card", log, 0, 0, 50, 50);
        card->SetPosition(100, 0, 400);
        ASSERT_TRUE(root->AddChild(card));
        root->PushModal(sheet);
        root->Draw(*frame);
        root->RemoveAllChilds();
        root->PopModal();
    }
    root.Free();
    ClsSurface surface;
    ASSERT_TRUE(surface.Alloc(400, 300, 1, 0));
    ClsRect dirty;
    int next = 0;
    clock.Advance(200);
    frame->Draw(surface, 255, ClsRect(0, 0, 400, 300), dirty, next);
    EXPECT_EQ(next, -1) << "the copied slide and dim still run";
}

TEST_F(ViewTest, ScrollGoesToTheSheetAloneAndTheCursorStopsAtAnOpaqueChild)
{
    ClsPointer<Probe> back = Make("back", log, 0, 0, 400, 300);
    ClsPointer<Probe> front = Make("front", log, 0, 0, 400, 300);
    back->cursor = ClsView::eCursorHand;
    back->takesScroll = true;
    ASSERT_TRUE(root->AddChild(back));
    ASSERT_TRUE(root->AddChild(front));

    ClsView::eCursor cursor = ClsView::eCursorLyrics;
    EXPECT_FALSE(root->SetCursor(10, 10, cursor)) << "the opaque front view ends the walk";
    EXPECT_EQ(cursor, ClsView::eCursorArrow);
    front->SetAlpha(0.5);
    EXPECT_TRUE(root->SetCursor(10, 10, cursor));
    EXPECT_EQ(cursor, ClsView::eCursorHand);

    EXPECT_TRUE(root->Scroll(10, 10, 20));
    EXPECT_EQ(Joined(), "root scroll 20; front scroll 20; back scroll 20");
    log.clear();
    ClsPointer<Probe> sheet = Make("sheet", log, 0, 0, 100, 100);
    root->PushModal(sheet);
    EXPECT_FALSE(root->Scroll(10, 10, 20)) << "outside the sheet";
    EXPECT_FALSE(root->Scroll(150, 150, 20));
    EXPECT_EQ(Joined(), "sheet scroll 20");
}

namespace {
class Field : public ClsFocusView {};
}

// A press on another clickable view clears the focus unless its click takes it; a press on nothing
// clickable keeps it.
TEST_F(ViewTest, PressesClearTheFocusUnlessTheClickMovesIt)
{
    ClsApplication application;
    ASSERT_TRUE(application.Init());
    ClsPointer<Field> field(new Field);
    ClsPointer<Field> other(new Field);
    field->SetPosition(0, 0);
    field->SetSize(100, 20);
    other->SetPosition(0, 50);
    other->SetSize(100, 20);
    ClsPointer<Probe> button = Make("button", log, 0, 100, 100, 20);
    button->clickable = true;
    for (ClsPointer<ClsView> view : {ClsPointer<ClsView>(field), ClsPointer<ClsView>(other), ClsPointer<ClsView>(button)})
        ASSERT_TRUE(root->AddChild(view));

    struct Press {
        int y;
        const ClsFocusView* focused;
    };
    const Press presses[] = {
        {10, field.GetData()},   // a click takes the focus
        {200, field.GetData()},  // nothing clickable there
        {60, other.GetData()},   // the click moves the focus
        {110, nullptr},          // another clickable view clears it
    };
    for (const Press& press : presses) {
        root->MouseDown(10, press.y);
        root->MouseUp(10, press.y, 0, 0);
        EXPECT_EQ(ClsFocusView::s_pFocus.GetData(), press.focused) << "press at y " << press.y;
    }
    root->RemoveAllChilds();
    EXPECT_TRUE(application.Exit());
}

// A modal is linked to its host like a child, so the same cycles are refused: the host itself, an ancestor of
// the host, or a view already below it. Pushing one of them would make the parent chain a loop that every
// upward walk (scale, the change pass, AddChild's own check) follows for ever.
TEST_F(ViewTest, PushModalRefusesTheHostAndItsAncestors)
{
    ClsPointer<Probe> a = Make("a", log, 0, 0, 100, 100);
    ClsPointer<Probe> b = Make("b", log, 0, 0, 10, 10);
    ASSERT_TRUE(root->AddChild(a));
    ASSERT_TRUE(a->AddChild(b));
    struct Case {
        const char* what;
        ClsView* host;
        ClsPointer<ClsView> modal;
    };
    const Case cases[] = {
        {"itself", a.GetData(), a},
        {"its parent", a.GetData(), root},
        {"its grandparent", b.GetData(), root},
    };
    for (const Case& c : cases) {
        ClsPointer<ClsView> parentBefore = c.modal->GetParent();
        c.host->PushModal(c.modal);
        EXPECT_EQ(c.host->GetModals().GetCount(), 0u) << c.what;
        EXPECT_EQ(c.modal->GetParent().GetData(), parentBefore.GetData()) << c.what;
        EXPECT_EQ(b->scale(), 1) << c.what;
    }
    EXPECT_EQ(a->GetParent().GetData(), root.GetData());
}
