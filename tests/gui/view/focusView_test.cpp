// Focus views: Tab and Shift+Tab move the focus along a chain (wrapping at its ends), SetNext refuses links
// that would close a loop, clicks take the focus, and a view that goes away leaves neither the focus nor a
// gap in its chain behind. Keys travel the real way, through the keyboard manager on the application thread.
#include "support.h"
#include "view/application.h"
#include "view/focusView.h"

#include <memory>
#include <string>
#include <vector>

namespace {
// A focus view that logs its focus changes.
class Field : public ClsFocusView {
public:
    Field(std::string name, std::vector<std::string>& log) : name(std::move(name)), m_log(log) {}
    bool OnGetFocus() override
    {
        m_log.push_back(name + " gets");
        return true;
    }
    bool OnLoseFocus() override
    {
        m_log.push_back(name + " loses");
        return true;
    }
    std::string name;

private:
    std::vector<std::string>& m_log;
};

class Nothing : public ClsMessageTarget {
    void OnMessage(int, void*) override {}
};

class FocusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(application.Init());
        for (const char* name : {"a", "b", "c"})
            fields.push_back(std::make_unique<Field>(name, log));
        ASSERT_TRUE(Chain(0, 1));
        ASSERT_TRUE(Chain(1, 2));
    }
    void TearDown() override
    {
        ClsFocusView::ClearFocus();
        fields.clear();
        EXPECT_TRUE(application.Exit());
    }

    bool Chain(size_t from, size_t to) { return fields[from]->SetNext(Handle(to)); }
    ClsPointer<ClsFocusView> Handle(size_t i)
    {
        ClsPointer<ClsFocusView> handle;
        handle.Attach(fields[i].get());
        return handle;
    }
    // Presses a key through the keyboard manager and waits until the application thread has handled it.
    void Press(eKey key, bool shift)
    {
        ASSERT_TRUE(ClsKeyboardManager::GetSingleton()->SetKey(key, shift, false));
        Nothing nothing;
        ASSERT_TRUE(application.m_messageLoop.WaitMessage(&nothing, 0, nullptr, false));
    }
    std::string Focused() const
    {
        ClsFocusView* focus = ClsFocusView::s_pFocus.GetData();
        return focus != nullptr ? static_cast<Field*>(focus)->name : "none";
    }

    ClsApplication application;
    std::vector<std::string> log;
    std::vector<std::unique_ptr<Field>> fields;
};
} // namespace

TEST_F(FocusTest, TabAndShiftTabMoveAlongTheChainAndWrapAtItsEnds)
{
    struct Case {
        size_t start;
        bool shift;
        const char* focused;
    };
    const Case cases[] = {
        {0, false, "b"}, {1, false, "c"}, {2, false, "a"},   // Tab on the last focuses the first
        {0, true, "c"}, {1, true, "a"}, {2, true, "b"},      // Shift+Tab on the first focuses the last
    };
    for (const Case& c : cases) {
        fields[c.start]->SetFocus();
        Press(eKeyTab, c.shift);
        EXPECT_EQ(Focused(), c.focused) << "from " << fields[c.start]->name << (c.shift ? " with" : " without")
                                        << " shift";
    }
}

TEST_F(FocusTest, MovingTheFocusTellsBothViewsAndMarksThemChanged)
{
    fields[0]->SetFocus();
    fields[0]->SetChanged(false);
    log.clear();
    Press(eKeyTab, false);
    EXPECT_EQ(log, (std::vector<std::string> {"a loses", "b gets"}));
    EXPECT_TRUE(fields[0]->IsChanged());
    EXPECT_TRUE(fields[1]->IsChanged());
    EXPECT_TRUE(fields[1]->HasFocus());

    log.clear();
    fields[1]->SetFocus();
    EXPECT_TRUE(log.empty()) << "focusing the focused view changes nothing";

    // Only the focused view is a responder: the next key goes to b alone and moves on from there.
    Press(eKeyTab, false);
    EXPECT_EQ(Focused(), "c");
    EXPECT_TRUE(ClsFocusView::ClearFocus());
    EXPECT_EQ(Focused(), "none");
    EXPECT_FALSE(ClsFocusView::ClearFocus());
    log.clear();
    Press(eKeyTab, false);
    EXPECT_TRUE(log.empty()) << "without a focus nobody takes the key";
}

TEST_F(FocusTest, OnlyTabIsTakenAndAViewWithoutNeighboursKeepsTheFocus)
{
    Field alone("alone", log);
    alone.SetFocus();
    EXPECT_TRUE(alone.OnKey(eKeyTab, false, false));
    EXPECT_TRUE(alone.OnKey(eKeyTab, true, false));
    EXPECT_TRUE(alone.HasFocus());
    EXPECT_FALSE(alone.OnKey(eKeyReturn, false, false));
    EXPECT_FALSE(alone.OnString("x"));
    ClsString text;
    EXPECT_TRUE(alone.OnCommand(eCommandPaste, text)) << "a focused view swallows edit commands";
    ClsFocusView::ClearFocus();
}

TEST_F(FocusTest, SetNextRefusesLinksThatCloseALoop)
{
    struct Case {
        size_t from, to;
    };
    const Case refused[] = {{0, 0}, {2, 0}, {1, 0}, {2, 1}};
    for (const Case& c : refused)
        EXPECT_FALSE(Chain(c.from, c.to)) << c.from << " -> " << c.to;
    // Nothing changed: the chain still reads a, b, c both ways.
    EXPECT_EQ(fields[0]->GetNext().GetData(), fields[1].get());
    EXPECT_EQ(fields[1]->GetNext().GetData(), fields[2].get());
    EXPECT_EQ(fields[2]->GetNext().GetData(), nullptr);
    EXPECT_EQ(fields[2]->GetPrev().GetData(), fields[1].get());
    EXPECT_EQ(fields[1]->GetPrev().GetData(), fields[0].get());
    EXPECT_EQ(fields[0]->GetPrev().GetData(), nullptr);
}

TEST_F(FocusTest, ClickingAFocusViewGivesItTheFocus)
{
    EXPECT_TRUE(fields[2]->IsClickable(0, 0));
    EXPECT_TRUE(fields[2]->OnClick(3, 4));
    EXPECT_EQ(Focused(), "c");
}

TEST_F(FocusTest, ADestroyedViewGivesUpTheFocusAndClosesTheGapInItsChain)
{
    fields[1]->SetFocus();
    log.clear();
    fields[1].reset();
    EXPECT_EQ(Focused(), "none");
    EXPECT_TRUE(log.empty()) << "no OnLoseFocus during destruction";
    EXPECT_EQ(fields[0]->GetNext().GetData(), fields[2].get());
    EXPECT_EQ(fields[2]->GetPrev().GetData(), fields[0].get());

    fields[0]->SetFocus();
    Press(eKeyTab, false);
    EXPECT_EQ(Focused(), "c");
    Press(eKeyTab, false);
    EXPECT_EQ(Focused(), "a") << "the key reached c alone, whose responder entry replaced a's";
}

// An editor that closes itself when it loses the focus: its parent lets go of it inside OnLoseFocus, which
// drops the last count. Both ways of losing the focus must leave it alone from then on (ASan shows a touch).
TEST_F(FocusTest, AViewThatRemovesItselfWhenLosingTheFocusIsNotTouchedAfterwards)
{
    class SelfClosing : public Field {
    public:
        using Field::Field;
        bool OnLoseFocus() override
        {
            Field::OnLoseFocus();
            GetParent()->RemoveChild(GetThis());
            return true;
        }
    };
    for (bool byClear : {false, true}) {
        SCOPED_TRACE(byClear ? "focus cleared" : "focus moved");
        ClsPointer<ClsView> host(new ClsView);
        host->SetThis(host);
        ClsPointer<SelfClosing> editor(new SelfClosing("editor", log));
        ASSERT_TRUE(host->AddChild(editor));
        ClsFocusView* raw = editor.GetData();
        editor.Free();
        raw->SetFocus();
        log.clear();
        if (byClear)
            EXPECT_TRUE(ClsFocusView::ClearFocus());
        else
            EXPECT_TRUE(fields[0]->SetFocus());
        EXPECT_EQ(host->GetChildren().GetCount(), 1u);
        EXPECT_EQ(Focused(), byClear ? "none" : "a");
        EXPECT_EQ(log.front(), "editor loses");
        ClsFocusView::ClearFocus();
    }
}

// A view already linked after a is linked after a second view: the chain has one view before it, so a lets go
// of its link. Otherwise a's link outlives the view once that is destroyed, and a Tab at a lands on it.
TEST_F(FocusTest, LinkingAViewAfterAnotherTakesItFromTheViewBefore)
{
    Field other("x", log);
    ClsPointer<ClsFocusView> x;
    x.Attach(&other);
    ASSERT_TRUE(x->SetNext(Handle(1)));
    EXPECT_EQ(fields[1]->GetPrev().GetData(), &other);
    EXPECT_EQ(fields[0]->GetNext().GetData(), nullptr);
    fields[1].reset();
    EXPECT_EQ(other.GetNext().GetData(), fields[2].get());
    fields[0]->SetFocus();
    Press(eKeyTab, false);
    EXPECT_EQ(Focused(), "a") << "a has no next view and wraps to the start of its own chain";
    ClsFocusView::ClearFocus();
}

// b is linked to a new next view in the middle of the chain a, b, c: c is cut off and starts a chain of its
// own, with no link back to a that would outlive a. A Shift+Tab at c then wraps within c's own chain.
TEST_F(FocusTest, ANewNextInTheMiddleCutsTheOldNextOffWithoutALinkBack)
{
    Field other("x", log);
    ClsPointer<ClsFocusView> x;
    x.Attach(&other);
    ASSERT_TRUE(fields[1]->SetNext(x));
    EXPECT_EQ(fields[2]->GetPrev().GetData(), nullptr);
    EXPECT_EQ(other.GetPrev().GetData(), fields[1].get());
    fields[0].reset();
    fields[2]->SetFocus();
    Press(eKeyTab, true);
    EXPECT_EQ(Focused(), "c");
    ClsFocusView::ClearFocus();
    fields[1].reset();
}
