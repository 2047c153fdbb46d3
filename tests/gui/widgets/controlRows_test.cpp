// Control rows: layout of the edit, slider and toggle rows beside their labels, the slider row's end view,
// a control's change reaching the table that holds the row as OnRowCellChanged, and edit rows whose change
// report rebuilds the table they sit in, under keys and clicks that move or drop the focus.
#include "widgets/controlRows.h"
#include "widgets/tableView.h"

#include "support.h"
#include "viewTreeTest.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace {

class Table : public ClsTableView {
public:
    bool OnRowCellChanged(unsigned long section, unsigned long row, unsigned long cell) override
    {
        m_calls.emplace_back(section, row, cell);
        return ClsTableView::OnRowCellChanged(section, row, cell);
    }
    std::vector<std::tuple<unsigned long, unsigned long, unsigned long>> m_calls;
};

template <class View> ClsPointer<View> Make()
{
    ClsPointer<View> view(new View());
    view->SetThis(view);
    return view;
}

int X(ClsView& view) { return int(view.GetX().FinalValue()); }
int Y(ClsView& view) { return int(view.GetY().FinalValue()); }
int W(ClsView& view) { return int(view.GetWidth().FinalValue()); }
int H(ClsView& view) { return int(view.GetHeight().FinalValue()); }

class ControlRowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClsView::s_font_name = "inter-regular.ttf";
        ClsView::s_bold_font_name = "inter-bold.ttf";   // the table's title
        m_slider_margin_y = ClsTableSliderRowView::s_margin_y;
        m_toggle_gap_y = ClsTableToggleRowView::s_gap_y;
        ClsTableSliderRowView::s_margin_y = 9;   // the application's theme
        ClsTableToggleRowView::s_gap_y = 8;
    }
    void TearDown() override
    {
        ClsTableSliderRowView::s_margin_y = m_slider_margin_y;
        ClsTableToggleRowView::s_gap_y = m_toggle_gap_y;
    }
    int m_slider_margin_y = 0;
    int m_toggle_gap_y = 0;
};

TEST_F(ControlRowTest, EditRowLayout)
{
    auto row = Make<ClsTableEditRowView>();
    row->SetText("Name");
    row->SetWidth(300);
    ClsEditView& edit = row->Edit();
    int label = edit.GetX().FinalValue() > 0 ? X(edit) - 30 : 0;
    ASSERT_GT(label, 0);
    EXPECT_EQ(H(*row), 50);
    EXPECT_EQ(Y(edit), 10);
    EXPECT_EQ(W(edit), 300 - label - 45);
    EXPECT_EQ(H(edit), 30);

    auto bare = Make<ClsTableEditRowView>();
    bare->SetWidth(300);
    EXPECT_EQ(X(bare->Edit()), 15);
    EXPECT_EQ(W(bare->Edit()), 270);

    bare->SetEditText("abc");
    EXPECT_EQ(std::string(static_cast<const char*>(bare->GetEditText())), "abc");
    bare->setFocus();
    EXPECT_TRUE(bare->hasFocus());
    ClsFocusView::ClearFocus();
}

TEST_F(ControlRowTest, SliderRowLayoutWithAndWithoutEndView)
{
    auto row = Make<ClsTableSliderRowView>();
    row->SetText("Volume");
    row->SetWidth(300);
    ClsSliderView& slider = row->Slider();
    int label = X(slider) - 30;
    ASSERT_GT(label, 0);
    EXPECT_EQ(W(slider), 255 - label);   // ends 15 before the right edge
    EXPECT_EQ(Y(slider), 9);
    EXPECT_EQ(H(slider), 32);

    ClsPointer<ClsView> end(new ClsView());
    end->SetSize(30, 20);
    row->SetEndView(end);
    EXPECT_EQ(X(*end), 255);
    EXPECT_EQ(Y(*end), 15);
    row->OnResize(300, 50);
    EXPECT_EQ(X(slider), 30 + label);
    EXPECT_EQ(X(slider) + W(slider), 248);

    row->SetEndView(ClsPointer<ClsView>());
    row->SetSliderWidth(100);
    EXPECT_EQ(X(slider), 185);
    EXPECT_EQ(W(slider), 100);
}

TEST_F(ControlRowTest, ToggleRowLayout)
{
    auto row = Make<ClsTableToggleRowView>();
    row->SetText("Chords");
    row->SetWidth(300);
    ClsToggleView& toggle = row->Toggle();
    int label = X(toggle) - 30;
    ASSERT_GT(label, 0);
    EXPECT_EQ(W(toggle), 300 - label - 45);
    EXPECT_EQ(Y(toggle), 8);
    EXPECT_EQ(H(toggle), 34);
    row->SetToggleWidth(120);
    EXPECT_EQ(X(toggle), 165);
    EXPECT_EQ(W(toggle), 120);
}

TEST_F(ControlRowTest, ChangesReachTheTable)
{
    // Three sections: the edit row is row 7 of section 0, the slider row row 3 of section 1 and the toggle
    // row row 5 of section 2; the table numbers them as they are added.
    ClsPointer<ClsView> root(new ClsView());
    root->SetThis(root);
    root->SetSize(320, 480);
    root->SetShow(true);
    ClsPointer<Table> table(new Table());
    ASSERT_TRUE(root->AddChild(table));
    table->Init();
    table->SetSize(320, 480);
    auto add_plain = [&](int count) {
        for (int i = 0; i < count; ++i)
            table->AddRow(ClsPointer<ClsTableRowView>(new ClsTableRowView()));
    };
    table->RemoveAllRows();
    add_plain(7);
    auto edit_row = Make<ClsTableEditRowView>();
    table->AddRow(ClsPointer<ClsTableRowView>(edit_row));
    table->AddSection();
    add_plain(3);
    auto slider_row = Make<ClsTableSliderRowView>();
    slider_row->SetRange(0, 10);
    table->AddRow(ClsPointer<ClsTableRowView>(slider_row));
    table->AddSection();
    add_plain(5);
    auto toggle_row = Make<ClsTableToggleRowView>();
    table->AddRow(ClsPointer<ClsTableRowView>(toggle_row));
    table->FinishedRows();
    ASSERT_EQ(slider_row->FindTable(), table.GetData());

    EXPECT_TRUE(slider_row->Slider().IsDraggable(200, 10));
    ASSERT_EQ(table->m_calls.size(), 1u);
    EXPECT_EQ(table->m_calls[0], std::make_tuple(1ul, 3ul, 0ul));
    EXPECT_GT(slider_row->GetValue(), 0.0);

    EXPECT_TRUE(toggle_row->Toggle().OnClick(1, 10));
    EXPECT_EQ(toggle_row->GetValue(), 0u);
    EXPECT_EQ(table->m_calls.back(), std::make_tuple(2ul, 5ul, 0ul));

    edit_row->Edit().OnString("x");
    EXPECT_EQ(table->m_calls.back(), std::make_tuple(0ul, 7ul, 0ul));
    EXPECT_EQ(table->m_calls.size(), 3u);

    // Outside a table the change goes nowhere, and the slider takes no drag.
    auto loose = Make<ClsTableSliderRowView>();
    loose->SetWidth(300);
    EXPECT_FALSE(loose->OnChanged(loose->GetThis()));
    EXPECT_FALSE(loose->Slider().IsDraggable(200, 10));
    EXPECT_EQ(table->m_calls.size(), 3u);
    ClsFocusView::ClearFocus();
    root->RemoveAllChilds();
}

// Two edit rows under a title, each reporting its field when it loses the focus; the report stores the
// values and fills the table anew, as a settings screen does, so the rows and fields that reported are
// dropped inside their own report.
class SettingsTable : public ClsTableView {
public:
    void Fill()
    {
        RemoveAllRows();
        const char* names[] = {"Name", "E-mail"};
        for (int i = 0; i < 2; ++i) {
            ClsPointer<ClsTableEditRowView> row(new ClsTableEditRowView);
            row->SetText(names[i]);
            row->SetEditText(m_values[i].c_str());
            row->SetChangeTime(60000);  // reported when the field loses the focus, never by its timer here
            AddRow(row);
        }
        FinishedRows();
        ClsPointer<ClsFocusView> next;
        next.Attach(&Row(1).Edit());
        Row(0).Edit().SetNext(next);
    }
    ClsTableEditRowView& Row(unsigned long index)
    {
        ClsPointer<ClsTableRowView> row;
        GetRow(0, index, row);
        return static_cast<ClsTableEditRowView&>(*row);
    }
    bool OnRowChanged(unsigned long, unsigned long row) override
    {
        ++m_reports;
        m_values[row] = static_cast<const char*>(Row(row).GetEditText());
        Fill();
        return true;
    }

    int m_reports = 0;
    std::string m_values[2] {"Alice", "alice@example.org"};
};

class RebuildingTableTest : public ViewTreeTest {
protected:
    void SetUp() override
    {
        ViewTreeTest::SetUp();
        table = ClsPointer<SettingsTable>(new SettingsTable);
        root->AddChild(table);
        table->Init();
        table->SetSize(kWidth, kHeight);
        table->SetTitle("Account");
        table->Fill();
    }
    void TearDown() override
    {
        root->RemoveAllChilds();
        table.Free();
        ViewTreeTest::TearDown();
    }
    // The centre of row i's field and a point on its label, in root points.
    void FieldCentre(unsigned long i, int& x, int& y)
    {
        ClsTableEditRowView& row = table->Row(i);
        x = X(row.Edit()) + W(row.Edit()) / 2;
        y = ClsTableView::s_title_height + Y(row) + Y(row.Edit()) + H(row.Edit()) / 2;
    }
    // Typing after the rebuild reaches no field: nothing holds or half-holds the focus.
    void ExpectNothingFocused()
    {
        EXPECT_EQ(ClsFocusView::s_pFocus.GetData(), nullptr);
        Type("zz");
        EXPECT_EQ(std::string(static_cast<const char*>(table->Row(0).GetEditText())), table->m_values[0]);
        EXPECT_EQ(std::string(static_cast<const char*>(table->Row(1).GetEditText())), table->m_values[1]);
    }

    ClsPointer<SettingsTable> table;
};

// Return, Escape or a click on the other row's label take the focus from the edited field; its report
// rebuilds the table while the focus is being given up.
TEST_F(RebuildingTableTest, LeavingAFieldWhoseReportRebuildsTheTableReportsOnceAndLeavesNoFocus)
{
    const char* ways[] = {"Return", "Escape", "click"};
    for (const char* way : ways) {
        SCOPED_TRACE(way);
        const int before = table->m_reports;
        table->Row(0).setFocus();
        Press(eKeyEnd);
        Type("x");
        const std::string expected = table->m_values[0] + "x";
        if (std::string(way) == "Return") {
            Press(eKeyReturn);
        } else if (std::string(way) == "Escape") {
            Press(eKeyEscape);
        } else {
            int x = 0, y = 0;
            FieldCentre(1, x, y);
            Click(5, y);
        }
        EXPECT_EQ(table->m_reports, before + 1);
        EXPECT_EQ(table->m_values[0], expected);
        EXPECT_EQ(table->GetRowCount(0), 2u);
        EXPECT_EQ(std::string(static_cast<const char*>(table->Row(0).GetEditText())), expected);
        ExpectNothingFocused();
    }
}

// Tab, or a click into the next field, moves the focus to a field that the report of the one losing it
// drops together with its own.
TEST_F(RebuildingTableTest, MovingTheFocusToAFieldTheReportDropsLeavesNoFocus)
{
    for (bool tab : {true, false}) {
        SCOPED_TRACE(tab ? "Tab" : "click");
        const int before = table->m_reports;
        table->Row(0).setFocus();
        Press(eKeyEnd);
        Type("y");
        const std::string expected = table->m_values[0] + "y";
        if (tab) {
            Press(eKeyTab);
        } else {
            int x = 0, y = 0;
            FieldCentre(1, x, y);
            Click(x, y);
        }
        EXPECT_EQ(table->m_reports, before + 1);
        EXPECT_EQ(table->m_values[0], expected);
        EXPECT_EQ(table->GetRowCount(0), 2u);
        ExpectNothingFocused();
    }
}

}  // namespace
