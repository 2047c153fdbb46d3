// Edit field: keystroke scripts with undo and redo, multi-clicks on a test clock, the change timer, password
// mode, multi-line caret movement and hit testing, undo after the screen replaced the text, and frames
// that hold only the characters in view.
#include "widgets/editView.h"

#include "resourceFolder.h"
#include "support.h"
#include "viewTreeTest.h"
#include "view/application.h"
#include "view/keyboardManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class Nothing : public ClsMessageTarget {
    void OnMessage(int, void*) override {}
};

class Owner : public ClsView {
public:
    bool OnChange(ClsPointer<ClsView>)
    {
        m_changes++;
        return true;
    }
    int m_changes = 0;
};

// Password mode draws every code point 10 wide, which makes positions independent of the font.
constexpr int kDot = 10;

class EditTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClsView::s_font_name = "inter-regular.ttf";
        m_owner = ClsPointer<Owner>(new Owner());
        m_owner->SetThis(m_owner);
        m_edit = ClsPointer<ClsEditView>(new ClsEditView());
        m_edit->SetThis(m_edit);
        m_edit->Init();
        m_edit->SetSize(300, 30);
        m_edit->SetShow(true);
        m_edit->SetCallback(m_owner, static_cast<ClsViewCallback>(&Owner::OnChange));
    }
    void TearDown() override
    {
        ClsFocusView::ClearFocus();
        m_edit.Free();
        m_owner.Free();
    }
    // x in the middle of the left half of code point index in password mode.
    static int LeftHalf(unsigned long index) { return ClsEditView::s_gap + kDot * int(index) + 2; }
    std::string Text() const { return static_cast<const char*>(m_edit->GetText()); }
    std::string Selected() const
    {
        std::string all = Text();
        unsigned long a = std::min(m_edit->Anchor(), m_edit->Caret());
        unsigned long b = std::max(m_edit->Anchor(), m_edit->Caret());
        return all.substr(a, b - a);
    }

    ClsPointer<Owner> m_owner;
    ClsPointer<ClsEditView> m_edit;
};

enum Op { Type, Key, Undo, Redo };
struct Step {
    Op op;
    const char* text;
    eKey key;
    const char* expected;
    std::size_t redo;
};

TEST_F(EditTest, KeystrokeScriptWithUndoAndRedo)
{
    const Step script[] = {
        {Type, "a", eKeyTab, "a", 0},        {Type, "b", eKeyTab, "ab", 0},
        {Key, "", eKeyDelete, "a", 0},       {Undo, "", eKeyTab, "ab", 1},
        {Undo, "", eKeyTab, "a", 2},         {Redo, "", eKeyTab, "ab", 1},
        {Type, "c", eKeyTab, "abc", 0},      {Key, "", eKeyLeft, "abc", 0},
        {Key, "", eKeyForwardDelete, "ab", 0}, {Undo, "", eKeyTab, "abc", 1},
        {Undo, "", eKeyTab, "ab", 2},        {Undo, "", eKeyTab, "a", 3},
        {Undo, "", eKeyTab, "", 4},          {Undo, "", eKeyTab, "", 4},
        {Key, "", eKeyDelete, "", 4},        {Redo, "", eKeyTab, "a", 3},
    };
    int changes = 0;
    for (std::size_t i = 0; i < std::size(script); i++) {
        const Step& step = script[i];
        ClsString clip;
        std::string before = Text();
        switch (step.op) {
        case Type: EXPECT_TRUE(m_edit->OnString(step.text)); break;
        case Key: EXPECT_TRUE(m_edit->OnKey(step.key, false, false)); break;
        case Undo: EXPECT_TRUE(m_edit->OnCommand(eCommandUndo, clip)); break;
        case Redo: EXPECT_TRUE(m_edit->OnCommand(eCommandRedo, clip)); break;
        }
        bool moved = step.op == Key && step.key == eKeyLeft;
        if (!moved && Text() != before)
            changes++;
        EXPECT_EQ(Text(), step.expected) << "step " << i;
        EXPECT_EQ(m_edit->RedoCount(), step.redo) << "step " << i;
        EXPECT_EQ(m_owner->m_changes, changes) << "step " << i;   // at once, with no quiet time
    }
}

TEST_F(EditTest, SelectionCutCopyPasteAndSelectAll)
{
    m_edit->SetText("hello world");
    ClsString clip;
    EXPECT_TRUE(m_edit->OnCommand(eCommandSelectAll, clip));
    EXPECT_EQ(Selected(), "hello world");
    EXPECT_TRUE(m_edit->OnKey(eKeyLeft, false, false));   // collapses to the start
    EXPECT_EQ(m_edit->Caret(), 0u);
    for (int i = 0; i < 5; i++)
        m_edit->OnKey(eKeyRight, true, false);
    EXPECT_TRUE(m_edit->OnCommand(eCommandCopy, clip));
    EXPECT_EQ(std::string(static_cast<const char*>(clip)), "hello");
    EXPECT_EQ(Text(), "hello world");
    EXPECT_TRUE(m_edit->OnCommand(eCommandCut, clip));
    EXPECT_EQ(Text(), " world");
    m_edit->OnKey(eKeyEnd, false, false);
    EXPECT_TRUE(m_edit->OnCommand(eCommandPaste, clip));
    EXPECT_EQ(Text(), " worldhello");
    EXPECT_TRUE(m_edit->OnCommand(eCommandUndo, clip));
    EXPECT_TRUE(m_edit->OnCommand(eCommandUndo, clip));
    EXPECT_EQ(Text(), "hello world");
    EXPECT_EQ(m_edit->Caret(), 11u);   // the text that came back before the caret pushed it on


    // Typing over a selection replaces it in one step; text outside ASCII stays whole code points.
    m_edit->OnKey(eKeyHome, false, false);
    for (int i = 0; i < 5; i++)
        m_edit->OnKey(eKeyRight, true, false);
    m_edit->OnString("h\xC3\xA9");
    EXPECT_EQ(Text(), "h\xC3\xA9 world");
    EXPECT_EQ(m_edit->Caret(), 2u);
    m_edit->OnKey(eKeyDelete, false, false);
    EXPECT_EQ(Text(), "h world");

    // SetText to a shorter text brings a caret beyond its end back to the end, records nothing and starts
    // a history of its own: the steps typed before belong to the text it replaced.
    ASSERT_GT(m_edit->UndoCount(), 0u);
    m_edit->OnKey(eKeyEnd, false, false);
    m_edit->SetText("ab");
    EXPECT_EQ(m_edit->Caret(), 2u);
    EXPECT_EQ(m_edit->Anchor(), 2u);
    EXPECT_EQ(m_edit->UndoCount(), 0u);
    EXPECT_EQ(m_edit->RedoCount(), 0u);
}

struct ClickCase {
    const char* text;
    unsigned long index;   // clicked twice
    const char* word;
};

TEST_F(EditTest, DoubleClickSelectsAWord)
{
    const ClickCase cases[] = {
        {"foo_bar.baz qux", 1, "foo_bar.baz"}, {"foo_bar.baz qux", 7, "foo_bar.baz"},
        {"foo_bar.baz qux", 13, "qux"},        {"foo-bar", 5, "foo-bar"},
        {"abc123", 1, "abc"},                  {"abc123", 4, "123"},
        {"ab  cd", 2, " "},                    {"x.5", 0, "x."},
    };
    TestClock clock;
    m_edit->SetPassword(true);
    for (const ClickCase& c : cases) {
        m_edit->SetText(c.text);
        clock.Advance(1000);
        EXPECT_TRUE(m_edit->OnClick(LeftHalf(c.index), 15));
        EXPECT_EQ(m_edit->Caret(), c.index);
        clock.Advance(100);
        EXPECT_TRUE(m_edit->OnClick(LeftHalf(c.index), 15));
        EXPECT_EQ(Selected(), c.word) << c.text << " at " << c.index;
    }
}

TEST_F(EditTest, MultiClickWordLineAllThenCaret)
{
    TestClock clock;
    m_edit->SetPassword(true);
    m_edit->SetMultiline(true);
    m_edit->SetText("foo_bar.baz qux\nzz");
    int y = ClsEditView::s_gap + 2;
    struct {
        long long after;
        const char* selected;
        unsigned long caret;
    } const clicks[] = {
        {0, "", 1}, {100, "foo_bar.baz", 11}, {499, "foo_bar.baz qux", 15}, {200, "foo_bar.baz qux\nzz", 18}, {100, "", 1},
    };
    for (auto const& click : clicks) {
        clock.Advance(click.after);
        EXPECT_TRUE(m_edit->OnClick(LeftHalf(1), y));
        EXPECT_EQ(Selected(), click.selected);
        EXPECT_EQ(m_edit->Caret(), click.caret);
    }
    EXPECT_TRUE(m_edit->HasFocus());

    // 500 ms is too late for a second click.
    clock.Advance(1000);
    m_edit->OnClick(LeftHalf(1), y);
    clock.Advance(500);
    m_edit->OnClick(LeftHalf(1), y);
    EXPECT_EQ(Selected(), "");
    EXPECT_EQ(m_edit->Caret(), 1u);

    // A drag extends from the anchor the click left.
    EXPECT_TRUE(m_edit->OnDrag(LeftHalf(5), y, 0, 0));
    EXPECT_EQ(Selected(), "oo_b");
    EXPECT_TRUE(m_edit->OnDrag(LeftHalf(1), y + 30, 0, 0));   // onto the second line
    EXPECT_EQ(m_edit->Caret(), 17u);

    // A field that cannot be edited takes no pointer input.
    m_edit->SetCanEdit(false);
    EXPECT_FALSE(m_edit->OnClick(LeftHalf(3), y));
    EXPECT_FALSE(m_edit->IsClickable(1, 1));
    EXPECT_EQ(m_edit->Caret(), 17u);
}

TEST_F(EditTest, HitTesting)
{
    m_edit->SetPassword(true);
    m_edit->SetText("abc");
    // Single line, height 30: the line's top is (30 - 16) / 2 - 2 = 5.
    struct {
        int x, y;
        bool found;
        unsigned long position;
    } const cases[] = {
        {12, 10, true, 0}, {14, 10, true, 0}, {16, 10, true, 1}, {29, 10, true, 2}, {200, 10, true, 3},
        {12, 2, true, 0},  {12, 100, true, 3}, {15, 10, true, 1},
    };
    for (auto const& c : cases) {
        unsigned long position = 99;
        EXPECT_EQ(m_edit->FindPosition(c.x, c.y, position), c.found) << c.x << "," << c.y;
        EXPECT_EQ(position, c.position) << c.x << "," << c.y;
    }
    m_edit->SetText("");
    unsigned long position = 99;
    EXPECT_FALSE(m_edit->FindPosition(ClsEditView::s_gap, 5, position));
    EXPECT_TRUE(m_edit->FindPosition(ClsEditView::s_gap + 1, 5, position));
    EXPECT_EQ(position, 0u);
    // A click that finds no position still focuses the field and leaves the caret alone.
    EXPECT_TRUE(m_edit->OnClick(0, 0));
    EXPECT_TRUE(m_edit->HasFocus());
}

TEST_F(EditTest, ChangeTimerReportsOnceAfterTheQuietTime)
{
    TestClock clock;
    m_edit->SetChangeTime(500);
    for (const char* key : {"a", "b", "c", "d", "e"}) {
        clock.Advance(100);
        m_edit->OnString(key);
        EXPECT_TRUE(m_edit->IsChangePending());
        EXPECT_EQ(m_edit->ChangeDue(), uint64_t(clock.Milliseconds() + 500));
    }
    EXPECT_EQ(m_owner->m_changes, 0);
    m_edit->OnMessage(0, nullptr);   // the timer's tick
    EXPECT_EQ(m_owner->m_changes, 1);
    EXPECT_FALSE(m_edit->IsChangePending());

    // SetChangeTime(0) flushes a pending change, then every change reports at once.
    m_edit->OnString("f");
    EXPECT_EQ(m_owner->m_changes, 1);
    m_edit->SetChangeTime(0);
    EXPECT_EQ(m_owner->m_changes, 2);
    EXPECT_FALSE(m_edit->IsChangePending());
    m_edit->OnString("g");
    m_edit->OnString("h");
    EXPECT_EQ(m_owner->m_changes, 4);

    // Losing the focus flushes a pending change once.
    m_edit->SetChangeTime(500);
    m_edit->SetFocus();
    m_edit->OnString("i");
    ClsFocusView::ClearFocus();
    EXPECT_EQ(m_owner->m_changes, 5);
    EXPECT_FALSE(m_edit->IsChangePending());

    // Return in a single-line field leaves it and flushes too.
    m_edit->SetFocus();
    m_edit->OnString("j");
    EXPECT_TRUE(m_edit->OnKey(eKeyReturn, false, false));
    EXPECT_FALSE(m_edit->HasFocus());
    EXPECT_EQ(m_owner->m_changes, 6);
    EXPECT_EQ(Text(), "abcdefghij");
}

TEST_F(EditTest, PasswordModeKeepsTheClipboardAndPastes)
{
    m_edit->SetPassword(true);
    m_edit->SetText("secret");
    ClsString clip("kept");
    m_edit->OnCommand(eCommandSelectAll, clip);
    EXPECT_TRUE(m_edit->OnCommand(eCommandCopy, clip));
    EXPECT_TRUE(m_edit->OnCommand(eCommandCut, clip));
    EXPECT_EQ(std::string(static_cast<const char*>(clip)), "kept");
    EXPECT_EQ(Text(), "secret");
    EXPECT_TRUE(m_edit->OnCommand(eCommandPaste, clip));
    EXPECT_EQ(Text(), "kept");
}

TEST_F(EditTest, MultilineKeys)
{
    m_edit->SetPassword(true);
    m_edit->SetMultiline(true);
    m_edit->SetText("abcd\nab\nabcdef");
    m_edit->OnKey(eKeyHome, false, true);
    for (int i = 0; i < 3; i++)
        m_edit->OnKey(eKeyRight, false, false);
    struct {
        eKey key;
        bool shift, control;
        unsigned long caret, anchor;
    } const keys[] = {
        {eKeyUp, false, false, 3, 3},     // first line: stays
        {eKeyDown, false, false, 7, 7},   // a shorter line ends at its last position
        {eKeyDown, false, false, 10, 10}, // x of "ab"
        {eKeyDown, false, false, 10, 10}, // last line: stays
        {eKeyEnd, true, false, 14, 10},   {eKeyHome, false, false, 8, 8},
        {eKeyUp, true, false, 5, 8},      {eKeyEnd, false, true, 14, 14},
        {eKeyHome, false, true, 0, 0},
    };
    for (auto const& k : keys) {
        EXPECT_TRUE(m_edit->OnKey(k.key, k.shift, k.control));
        EXPECT_EQ(m_edit->Caret(), k.caret) << k.key;
        EXPECT_EQ(m_edit->Anchor(), k.anchor) << k.key;
    }
    // Return inserts a line feed as one undo step.
    std::size_t steps = m_edit->UndoCount();
    EXPECT_TRUE(m_edit->OnKey(eKeyReturn, false, false));
    EXPECT_EQ(Text(), "\nabcd\nab\nabcdef");
    EXPECT_EQ(m_edit->UndoCount(), steps + 1);

    // A single-line field: Up goes to the start and Down to the end.
    m_edit->SetMultiline(false);
    m_edit->OnKey(eKeyDown, false, false);
    EXPECT_EQ(m_edit->Caret(), m_edit->GetText().Length());
    m_edit->OnKey(eKeyUp, false, false);
    EXPECT_EQ(m_edit->Caret(), 0u);
}

// Control with a letter reaches the focused field through the keyboard manager on the application thread.
TEST(EditShortcutTest, ControlLettersEditThroughTheKeyboardManager)
{
    ClsApplication application;
    ASSERT_TRUE(application.Init());
    ClsView::s_font_name = "inter-regular.ttf";
    ClsPointer<ClsEditView> edit(new ClsEditView());
    edit->SetThis(edit);
    edit->Init();
    edit->SetText("tempo");
    edit->SetFocus();
    ClsKeyboardManager* manager = ClsKeyboardManager::GetSingleton();
    auto flush = [&] {
        Nothing nothing;
        ASSERT_TRUE(application.m_messageLoop.WaitMessage(&nothing, 0, nullptr, false));
    };
    auto text = [&] { return std::string(static_cast<const char*>(edit->GetText())); };

    ClsString clipboard;
    ASSERT_TRUE(manager->RunShortcut('a', false, clipboard));
    flush();
    ASSERT_TRUE(manager->RunShortcut('C', false, clipboard));
    EXPECT_EQ(std::string(static_cast<const char*>(clipboard)), "tempo");
    ASSERT_TRUE(manager->RunShortcut('x', false, clipboard));
    EXPECT_EQ(text(), "");
    ASSERT_TRUE(manager->RunShortcut('v', false, clipboard));
    ASSERT_TRUE(manager->RunShortcut('v', false, clipboard));
    flush();
    EXPECT_EQ(text(), "tempotempo");
    ASSERT_TRUE(manager->RunShortcut('z', false, clipboard));
    ASSERT_TRUE(manager->RunShortcut('z', false, clipboard));
    flush();
    EXPECT_EQ(text(), "");
    ASSERT_TRUE(manager->RunShortcut('y', false, clipboard));
    flush();
    EXPECT_EQ(text(), "tempo");
    EXPECT_FALSE(manager->RunShortcut('q', false, clipboard));

    ClsFocusView::ClearFocus();
    edit.Free();
    EXPECT_TRUE(application.Exit());
    ClsKeyboardManager::Free();
}

// The user types into the title, then the screen puts another song's title in: undo has nothing left to
// take back, so the new text is neither changed nor reported; what is typed afterwards undoes as usual.
TEST_F(ViewTreeTest, UndoAfterSetTextLeavesTheNewText)
{
    ClsPointer<Owner> owner(new Owner());
    ClsPointer<ClsEditView> edit(new ClsEditView());
    root->AddChild(edit);
    edit->Init();
    edit->SetSize(300, 30);
    edit->SetCallback(owner, static_cast<ClsViewCallback>(&Owner::OnChange));
    edit->SetFocus();
    Type("Amazing");
    edit->SetText("Be Thou My Vision");
    const int reports = owner->m_changes;
    Undo();
    EXPECT_EQ(std::string(static_cast<const char*>(edit->GetText())), "Be Thou My Vision");
    EXPECT_EQ(owner->m_changes, reports);
    Press(eKeyEnd);
    Type("!");
    Undo();
    EXPECT_EQ(std::string(static_cast<const char*>(edit->GetText())), "Be Thou My Vision");
}

// A field of one 200,000-character line followed by 200,000 characters in lines of 40: the frame holds the
// glyphs of the lines in view only, and of the long line only those left of the field's right edge.
TEST_F(ViewTreeTest, FrameHoldsOnlyTheCharactersInView)
{
    ClsPointer<ClsEditView> edit(new ClsEditView());
    root->AddChild(edit);
    edit->Init();
    edit->SetMultiline(true);
    edit->SetSize(kWidth, kHeight);
    ClsString text;
    for (int i = 0; i < 200000; ++i)
        text.AddCodePoint('m');
    for (int i = 0; i < 200000; ++i)
        text.AddCodePoint(i % 40 == 0 ? '\n' : static_cast<unsigned long>('a' + i % 26));
    edit->SetText(text);
    std::unique_ptr<ClsViewDraw> frame = Frame();
    ASSERT_NE(frame->m_items.GetHead(), nullptr);
    auto* container = dynamic_cast<ClsViewDraw*>(frame->m_items.GetTail()->m_prev->m_value);
    ASSERT_NE(container, nullptr);
    ClsDisplayFont font;
    font.Init(FindResourceFolder() + "inter-regular.ttf", ClsEditView::s_text_size);
    const unsigned long lines = (kHeight - ClsEditView::s_gap) / font.Height() + 1;
    EXPECT_LE(container->m_items.GetCount(), lines * 39 + 2);
    EXPECT_GT(container->m_items.GetCount(), (lines - 2) * 39);
}

}  // namespace
