// Buttons and the message and question sheets on a real host view: layout, drawing against a golden image,
// which operation a pressed answer runs, a sheet freed by its own button, sheets stacked on each other that
// each close only themselves, and the keyboard kept from the views a sheet covers.
#include "widgets/messageView.h"

#include "draw/drawItems.h"
#include "draw/surface.h"
#include "pngFile.h"
#include "viewTreeTest.h"
#include "widgets/editView.h"
#include "widgets/tableView.h"

#include <gtest/gtest.h>

namespace {

// The owner whose operations the answers run.
class Owner : public ClsView {
public:
    bool OnYes(ClsPointer<ClsView> sender)
    {
        m_calls += "yes;";
        m_sender = sender.GetData();
        return true;
    }
    bool OnNo(ClsPointer<ClsView> sender)
    {
        m_calls += "no;";
        m_sender = sender.GetData();
        m_shown_during_call = sender->GetParent().GetData() != nullptr;
        return true;
    }
    bool OnRefuse(ClsPointer<ClsView>)
    {
        m_calls += "refuse;";
        return false;
    }
    std::string m_calls;
    ClsView* m_sender = nullptr;
    bool m_shown_during_call = true;
};

ClsViewCallback Op(bool (Owner::*op)(ClsPointer<ClsView>)) { return static_cast<ClsViewCallback>(op); }

class SheetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClsView::s_font_name = "inter-regular.ttf";
        ClsView::s_bold_font_name = "inter-bold.ttf";
        m_host = ClsPointer<ClsView>(new ClsView());
        m_host->SetThis(m_host);
        m_host->SetSize(460, 240);
        m_host->SetShow(true);
        ClsSetHandle(ClsView::s_pDefaultModal, m_host);
        m_owner = ClsPointer<Owner>(new Owner());
        m_owner->SetThis(m_owner);
    }
    void TearDown() override
    {
        ClsMessageView::Free();
        ClsView::s_pDefaultModal.Detach();
        m_host.Free();
    }

    ClsPointer<ClsQuestionView> YesNo()
    {
        ClsPointer<ClsQuestionView> question = ClsQuestionView::Create();
        question->SetTitle("Delete playlist");
        question->SetMessage("Do you want to delete this playlist?");
        question->AddButton("Yes", m_owner, Op(&Owner::OnYes), true);
        question->AddButton("No", m_owner, Op(&Owner::OnNo), false);
        return question;
    }

    // A press and release at (x, y) of the host, as the display delivers them; a click is taken at the press.
    bool Click(int x, int y)
    {
        bool taken = m_host->MouseDown(x, y);
        m_host->MouseUp(x, y, 0, 0);
        return taken;
    }
    // The centre of a button of the sheet, in host points.
    static void Centre(ClsView& sheet, ClsView& button, int& x, int& y)
    {
        x = int(sheet.GetX().FinalValue() + button.GetX().FinalValue() + button.GetWidth().FinalValue() / 2);
        y = int(sheet.GetY().FinalValue() + button.GetY().FinalValue() + button.GetHeight().FinalValue() / 2);
    }

    // The view's own display list on a surface of the given size (the host's dim fades in over time, so
    // the sheet is drawn without it).
    static std::vector<unsigned char> Render(ClsView& view, int w, int h)
    {
        auto list = ClsViewDraw::Root(w, h);
        view.Draw(*list);
        ClsSurface surface;
        EXPECT_TRUE(surface.Alloc(w, h, 1, 0));
        ClsRect dirty;
        int next = 0;
        list->Draw(surface, 255, ClsRect(0, 0, w, h), dirty, next);
        return std::vector<unsigned char>(surface.Pixels(), surface.Pixels() + std::size_t(w) * std::size_t(h) * 4);
    }

    ClsPointer<ClsView> m_host;
    ClsPointer<Owner> m_owner;
};

TEST_F(SheetTest, QuestionLayoutAndLook)
{
    ClsPointer<ClsQuestionView> question = YesNo();
    question->Show();
    auto const& buttons = question->Buttons();
    ASSERT_EQ(buttons.GetCount(), 2u);
    ClsButtonView& yes = *buttons[0].m_pButton;
    ClsButtonView& no = *buttons[1].m_pButton;
    int w = int(question->GetWidth().FinalValue());
    int h = int(question->GetHeight().FinalValue());
    // Side by side 10 points apart, centred, 15 points above the bottom edge.
    EXPECT_EQ(yes.GetWidth().FinalValue(), 100);
    EXPECT_EQ(no.GetX().FinalValue() - (yes.GetX().FinalValue() + 100), 10);
    EXPECT_EQ(int(yes.GetX().FinalValue()), (w - 210) / 2);
    EXPECT_EQ(int(yes.GetY().FinalValue()), h - 15 - 40);
    EXPECT_EQ(yes.Title().Text(), ClsString("YES"));
    // Centred in the host.
    EXPECT_EQ(int(question->GetX().FinalValue()), (460 - w) / 2);

    // Setting the current alignment leaves the sheet clean.
    m_host->Draw(*ClsViewDraw::Root(460, 240));
    question->SetAlignment(0);
    EXPECT_FALSE(question->IsChanged());

    ExpectMatchesGolden("widgets/question_yes_no", w, h, Render(*question, w, h), 2);
}

TEST_F(SheetTest, NoRunsOnlyItsOwnOperationAfterTheSheetIsGone)
{
    ClsPointer<ClsQuestionView> question = YesNo();
    question->Show();
    int x = 0, y = 0;
    Centre(*question, *question->Buttons()[1].m_pButton, x, y);
    EXPECT_TRUE(Click(x, y));
    EXPECT_EQ(m_owner->m_calls, "no;");
    EXPECT_EQ(m_owner->m_sender, question.GetData());
    EXPECT_FALSE(m_owner->m_shown_during_call);
    EXPECT_TRUE(question->GetParent().IsNull());
    m_host->Tidy();
    EXPECT_EQ(m_host->GetModals().GetCount(), 0u);
}

TEST_F(SheetTest, SheetWhoseLastReferenceIsTheHostIsFreedAfterItsButton)
{
    ClsPointer<ClsQuestionView> question = YesNo();
    question->Show();
    int x = 0, y = 0;
    Centre(*question, *question->Buttons()[0].m_pButton, x, y);
    question.Free();  // the host's modal list is the last owner now
    EXPECT_TRUE(Click(x, y));
    EXPECT_EQ(m_owner->m_calls, "yes;");
    m_host->Tidy();
    EXPECT_EQ(m_host->GetModals().GetCount(), 0u);
}

TEST_F(SheetTest, ButtonFiredDirectlyDropsItsSheet)
{
    // Without the click walk's own references: the button alone keeps the sheet and itself for the call.
    ClsPointer<ClsQuestionView> question = YesNo();
    question->Show();
    ClsButtonView* no = question->Buttons()[1].m_pButton.GetData();
    question.Free();
    EXPECT_TRUE(no->OnKey(eKeyReturn, false, false));
    EXPECT_EQ(m_owner->m_calls, "no;");
}

TEST_F(SheetTest, AnswerWithoutOperationOnlyCloses)
{
    ClsPointer<ClsQuestionView> question = ClsQuestionView::Create();
    question->SetTitle("Note");
    question->AddButton("OK", ClsPointer<ClsView>(), nullptr, true);
    question->Show();
    int x = 0, y = 0;
    Centre(*question, *question->Buttons()[0].m_pButton, x, y);
    EXPECT_TRUE(Click(x, y));
    EXPECT_TRUE(question->GetParent().IsNull());
    EXPECT_EQ(m_owner->m_calls, "");
}

TEST_F(SheetTest, MessageWidthFollowsTextAndHost)
{
    EXPECT_TRUE(ClsMessageView::Show("Error", "%s", ""));
    EXPECT_FALSE(ClsMessageView::isShown());

    m_host->SetSize(1000, 700);
    ClsMessageView::Show("Note", "%s", "Done");
    ASSERT_TRUE(ClsMessageView::isShown());
    ClsMessageView* sheet = ClsMessageView::Get();
    EXPECT_EQ(sheet->GetWidth().FinalValue(), 300);

    std::string paragraph;
    for (int i = 0; i < 30; i++)
        paragraph += "a long paragraph of words ";
    ClsMessageView::ShowText("Note", paragraph.c_str());
    EXPECT_EQ(sheet->GetWidth().FinalValue(), 600);
    int x = int(sheet->GetX().FinalValue());
    EXPECT_EQ(x, (1000 - 600) / 2);
    EXPECT_EQ(m_host->GetModals().GetCount(), 1u);

    // Outside text with conversions in it is shown as it is.
    ClsMessageView::ShowText("Server", "100%s %n %d");
    EXPECT_EQ(sheet->Text().Text(), ClsString("100%s %n %d"));

    m_host->SetSize(500, 400);
    ClsMessageView::ShowText("Note", (paragraph + "more").c_str());
    EXPECT_EQ(sheet->GetWidth().FinalValue(), 470);

    // OK hides the sheet and keeps it.
    sheet->OnOK(ClsPointer<ClsView>());
    EXPECT_FALSE(ClsMessageView::isShown());
    EXPECT_EQ(ClsMessageView::Get(), sheet);
}

// Hiding or freeing a sheet that another one covers takes that sheet away, not the one on top.
TEST_F(SheetTest, EachSheetClosesOnlyItself)
{
    for (bool questionBelow : {true, false}) {
        SCOPED_TRACE(questionBelow ? "question under a message" : "message under a question");
        ClsPointer<ClsQuestionView> question = YesNo();
        if (questionBelow) {
            question->Show();
            ClsMessageView::Show("Error", "%s", "The song could not be downloaded.");
            question->Hide();
            EXPECT_TRUE(ClsMessageView::isShown());
            EXPECT_TRUE(question->GetParent().IsNull());
            ClsMessageView::Free();
        } else {
            ClsMessageView::Show("Error", "%s", "The song could not be downloaded.");
            question->Show();
            ClsMessageView::Free();
            EXPECT_EQ(question->GetParent().GetData(), m_host.GetData());
            question->Hide();
        }
        m_host->Tidy();
        EXPECT_EQ(m_host->GetModals().GetCount(), 0u);
    }
}

// A field with the focus and a long list, both under a message sheet, then with the sheet gone.
class CoveredKeysTest : public ViewTreeTest {
protected:
    void SetUp() override
    {
        ViewTreeTest::SetUp();
        edit = ClsPointer<ClsEditView>(new ClsEditView);
        root->AddChild(edit);
        edit->Init();
        edit->SetSize(300, 30);
        edit->SetText("Amazing");
        edit->SetCallback(reports, static_cast<ClsViewCallback>(&Reports::OnChange));
        table = ClsPointer<ClsTableView>(new ClsTableView);
        root->AddChild(table);
        table->Init();
        table->SetPosition(0, 40);
        table->SetSize(kWidth, 400);
        table->RemoveAllRows();
        for (int i = 0; i < 40; ++i)
            table->AddRow(ClsPointer<ClsTableRowView>(new ClsTableRowView));
        table->FinishedRows();
        edit->SetFocus();
        Press(eKeyEnd);
    }
    void TearDown() override
    {
        ClsMessageView::Free();
        ViewTreeTest::TearDown();
    }
    std::string Text() const { return static_cast<const char*>(edit->GetText()); }

    struct Reports : ClsView {
        bool OnChange(ClsPointer<ClsView>)
        {
            ++count;
            return true;
        }
        int count = 0;
    };
    ClsPointer<Reports> reports {new Reports};
    ClsPointer<ClsEditView> edit;
    ClsPointer<ClsTableView> table;
};

TEST_F(CoveredKeysTest, ViewsUnderASheetGetNoKeysOrText)
{
    ClsMessageView::Show("Note", "%s", "Saved.");
    Type(" Grace");
    Press(eKeyDelete);
    Press(eKeyDown);
    Press(eKeyPageDown);
    Press(eKeyReturn);
    EXPECT_EQ(Text(), "Amazing");
    EXPECT_EQ(reports->count, 0);
    EXPECT_EQ(table->GetScrollView().GetScrollY(), 0);
    EXPECT_TRUE(edit->HasFocus());

    // With the sheet gone the same keys arrive again.
    ClsMessageView::Free();
    Type(" Grace");
    EXPECT_EQ(Text(), "Amazing Grace");
    EXPECT_EQ(reports->count, 1);
    Press(eKeyReturn);
    EXPECT_FALSE(edit->HasFocus());
    Press(eKeyPageDown);
    EXPECT_EQ(table->GetScrollView().GetScrollY(), 360);  // a page of the list under its title
}

class ButtonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClsView::s_bold_font_name = "inter-bold.ttf";
        m_owner = ClsPointer<Owner>(new Owner());
        m_owner->SetThis(m_owner);
        m_button = ClsPointer<ClsButtonView>(new ClsButtonView());
        m_button->SetThis(m_button);
        m_button->Init();
    }
    ClsPointer<Owner> m_owner;
    ClsPointer<ClsButtonView> m_button;
};

TEST_F(ButtonTest, WithoutOperationDisabled)
{
    m_button->SetCallback(m_owner, nullptr);
    EXPECT_FALSE(m_button->IsClickable(1, 1));
    m_button->OnHot();
    EXPECT_EQ(m_button->HotAlpha().FinalValue(), 0);
    m_button->SetCallback(m_owner, Op(&Owner::OnRefuse));
    EXPECT_TRUE(m_button->IsClickable(1, 1));
    m_button->OnHot();
    EXPECT_EQ(m_button->HotAlpha().FinalValue(), 92);
    // The operation's result is the click's.
    EXPECT_FALSE(m_button->OnClick(1, 1));
    EXPECT_EQ(m_owner->m_calls, "refuse;");
    // The target is not kept alive by the button.
    EXPECT_EQ(*m_owner.GetCounter(), 1u);
}

TEST_F(ButtonTest, ReturnFiresAndTitleAndWidths)
{
    m_button->SetCallback(m_owner, Op(&Owner::OnYes));
    EXPECT_TRUE(m_button->OnKey(eKeyReturn, false, false));
    EXPECT_EQ(m_owner->m_calls, "yes;");
    EXPECT_EQ(m_owner->m_sender, m_button.GetData());
    EXPECT_EQ(m_button->HotAlpha().FinalValue(), 92);

    m_button->SetTitle("Back");
    EXPECT_EQ(m_button->Title().Text(), ClsString("BACK"));
    m_button->SetChanged(false);
    m_button->SetTitle("BACK");
    EXPECT_FALSE(m_button->IsChanged());
    int tw = m_button->Title().Width();
    EXPECT_GT(tw, 0);
    EXPECT_EQ(m_button->MinWidth(), tw + 8);
    m_button->SetWidthToFit(30);
    EXPECT_EQ(m_button->GetWidth().FinalValue(), tw + 16);
    EXPECT_EQ(m_button->GetHeight().FinalValue(), 30);
}

}  // namespace
