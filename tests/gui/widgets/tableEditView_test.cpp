// The editable table: rows picked up in the handle lane, the gap the other rows open while one is dragged,
// drops that reorder, move across sections, discard a copy or take a row out, the edge scroll driven by
// manual timer ticks, and presses sent through the root as a display sends them: drags in a scrolled list,
// and a refill in the middle of a drag.
#include "support.h"
#include "widgets/tableEditView.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr unsigned long kNone = static_cast<unsigned long>(-1);

struct Drop {
    unsigned long section, row;
    bool operator==(const Drop& o) const { return section == o.section && row == o.row; }
};

// Rows of section 0 move; rows of section 1 are dragged as copies. Drops into section 1 take the row out
// when removeInSecond is set, else they are refused.
class EditTable : public ClsTableEditView {
public:
    bool CanPickupRow(unsigned long section, unsigned long, bool& copy) override
    {
        copy = section == 1;
        return true;
    }
    bool CanDropRow(unsigned long section, unsigned long, bool& remove) override
    {
        if (section == 1) {
            remove = removeInSecond;
            return removeInSecond;
        }
        return true;
    }
    ClsPointer<ClsTableRowView> CopyRow(unsigned long, unsigned long) override
    {
        return ClsPointer<ClsTableRowView>(new ClsTableRowView);
    }
    void DroppedRow(unsigned long section, unsigned long row, bool) override { drops.push_back({section, row}); }
    bool removeInSecond = false;
    std::vector<Drop> drops;
};

int Y(const ClsView& v) { return static_cast<int>(v.GetY().FinalValue()); }

// A 320 x 480 table without a title, so table and content coordinates agree until it scrolls.
class TableEditViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClsView::s_bold_font_name = "inter-bold.ttf";
        root = ClsPointer<ClsView>(new ClsView);
        root->SetThis(root);
        root->SetSize(320, 480);
        root->SetShow(true);
        table = ClsPointer<EditTable>(new EditTable);
        ASSERT_TRUE(root->AddChild(table));
        table->Init();
        table->SetSize(320, 480);
    }
    void TearDown() override { root->RemoveAllChilds(); }

    // n rows of 50 in section 0, then m in section 1 under a header of 30 (empty text).
    void Fill(int n, int m = 0)
    {
        rows.clear();
        table->RemoveAllRows();
        for (int i = 0; i < n + m; ++i) {
            if (i == n) {
                table->AddSection();
                table->AddHeader(ClsPointer<ClsTableHeaderFooterView>(new ClsTableHeaderFooterView(true, false)));
            }
            rows.push_back(ClsPointer<ClsTableRowView>(new ClsTableRowView));
            rows.back()->m_tag = i + 1;
            table->AddRow(rows.back());
        }
        table->FinishedRows();
        table->RepositionAll();
    }
    std::vector<int> Order(unsigned long section)
    {
        std::vector<int> tags;
        for (unsigned long r = 0; r < table->GetRowCount(section); ++r) {
            ClsPointer<ClsTableRowView> row;
            table->GetRow(section, r, row);
            tags.push_back(row->m_tag);
        }
        return tags;
    }
    // Rows shown in the scroll content.
    int Shown()
    {
        int count = 0;
        for (auto* node = table->GetScrollView().GetContent().GetChildren().GetHead(); node; node = node->m_next)
            count += node->m_value ? 1 : 0;
        return count;
    }
    // A press at y in the handle lane, moves to each of ys and the release at the last, through the root.
    void Drag(int y, std::vector<int> ys)
    {
        root->MouseDown(kLane, y);
        for (int to : ys)
            root->MouseMove(kLane, to);
        root->MouseUp(kLane, ys.back(), 0, 0);
    }
    static constexpr int kLane = 320 - 20;

    TestClock clock;
    ClsPointer<ClsView> root;
    ClsPointer<EditTable> table;
    std::vector<ClsPointer<ClsTableRowView>> rows;
};

TEST_F(TableEditViewTest, OnlyTheHandleLanePicksUpARow)
{
    Fill(3);
    EXPECT_FALSE(table->IsDraggable(320 - 45, 75));
    EXPECT_TRUE(table->GetFloating().IsNull());
    EXPECT_TRUE(table->IsDraggable(320 - 44, 75));
    EXPECT_EQ(table->GetFloating().GetData(), rows[1].GetData());
    EXPECT_EQ(rows[1]->GetParent().GetData(), table.GetData());  // floats above the list
    table->OnRelease(320 - 44, 75, 0, 0);

    // A press released without moving puts the row back and still reports the drop.
    EXPECT_EQ(table->drops, (std::vector<Drop> {{0, 1}}));
    EXPECT_EQ(Order(0), (std::vector<int> {1, 2, 3}));
    EXPECT_EQ(Y(*rows[1]), 50);
}

TEST_F(TableEditViewTest, DraggingTheSecondRowBelowTheThirdGivesOneThreeTwo)
{
    Fill(3);
    ASSERT_TRUE(table->IsDraggable(kLane, 75));  // grabbed 25 below its top
    struct Step {
        int y, dropRow, thirdY;
    };
    const Step steps[] = {
        {60, 1, 100},   // over its own slot: the gap stays where it was
        {99, 1, 100},
        {100, 2, 50},   // past the third: it glides up, the gap opens below it
        {140, 2, 50},
    };
    for (const Step& s : steps) {
        table->OnDrag(kLane, s.y, 0, 0);
        EXPECT_EQ(table->GetDropSection(), 0) << "y " << s.y;
        EXPECT_EQ(table->GetDropRow(), s.dropRow) << "y " << s.y;
        EXPECT_EQ(Y(*rows[2]), s.thirdY) << "y " << s.y;
        EXPECT_EQ(Y(*rows[1]), s.y - 25);
    }
    // The third row glides over 400 ms.
    clock.Advance(200);
    rows[2]->DoAnimation();
    EXPECT_GT(rows[2]->GetY().CurrentValue(), 50);
    clock.Advance(200);
    rows[2]->DoAnimation();
    EXPECT_EQ(rows[2]->GetY().CurrentValue(), 50);

    table->OnRelease(kLane, 140, 0, 0);
    EXPECT_EQ(Order(0), (std::vector<int> {1, 3, 2}));
    EXPECT_EQ(table->drops, (std::vector<Drop> {{0, 2}}));
    EXPECT_EQ(Y(*rows[1]), 100);
    EXPECT_EQ(rows[1]->GetParent().GetData(), &table->GetScrollView().GetContent());
    EXPECT_TRUE(rows[2]->HasDivider());
    EXPECT_FALSE(rows[1]->HasDivider());
}

TEST_F(TableEditViewTest, MovingARowUpOpensTheGapBeforeTheRowAboveIt)
{
    Fill(3);
    ASSERT_TRUE(table->IsDraggable(kLane, 110));
    table->OnDrag(kLane, 60, 0, 0);
    EXPECT_EQ(table->GetDropRow(), 1);
    EXPECT_EQ(Y(*rows[0]), 0);
    EXPECT_EQ(Y(*rows[1]), 100);
    table->OnRelease(kLane, 60, 0, 0);
    EXPECT_EQ(Order(0), (std::vector<int> {1, 3, 2}));
    EXPECT_EQ(table->drops, (std::vector<Drop> {{0, 1}}));
}

TEST_F(TableEditViewTest, CopiesAreDiscardedWhereRefusedAndInsertedWhereAccepted)
{
    Fill(2, 2);  // section 0: 0-100, header 100-130, section 1: 130-230
    ASSERT_TRUE(table->IsDraggable(kLane, 150));
    EXPECT_NE(table->GetFloating().GetData(), rows[2].GetData());
    table->OnDrag(kLane, 200, 0, 0);  // over section 1: refused
    EXPECT_EQ(table->GetDropSection(), -1);
    table->OnRelease(kLane, 200, 0, 0);
    EXPECT_EQ(table->drops, (std::vector<Drop> {{kNone, kNone}}));
    EXPECT_EQ(Order(1), (std::vector<int> {3, 4}));

    ASSERT_TRUE(table->IsDraggable(kLane, 150));
    table->OnDrag(kLane, 110, 0, 0);  // over the header: the end of section 0
    EXPECT_EQ(table->GetDropSection(), 0);
    EXPECT_EQ(table->GetDropRow(), 2);
    table->OnRelease(kLane, 110, 0, 0);
    EXPECT_EQ(table->GetRowCount(0), 3u);
    EXPECT_EQ(Order(1), (std::vector<int> {3, 4}));
    EXPECT_EQ(table->drops.back(), (Drop {0, 2}));
}

TEST_F(TableEditViewTest, ADropThatRemovesTakesTheRowOutAndShrinksTheContent)
{
    table->removeInSecond = true;
    Fill(12, 2);  // 600 + 30 + 100 = 730 points of content in 480
    table->GetScrollView().SetScrollY(20);
    ASSERT_TRUE(table->IsDraggable(kLane, 10));  // the first row, at content 30
    table->OnDrag(kLane, 400, 0, 0);            // content 420: section 0's eighth row
    table->OnDrag(kLane, 420 + 250 - 20, 0, 0); // content 670: section 1
    EXPECT_EQ(table->GetDropSection(), -1);
    table->OnRelease(kLane, 650, 0, 0);
    EXPECT_EQ(table->drops, (std::vector<Drop> {{kNone, kNone}}));
    EXPECT_EQ(table->GetRowCount(0), 11u);
    EXPECT_EQ(table->GetScrollView().GetMaxY(), 680);
    EXPECT_EQ(table->GetScrollView().GetScrollY(), 0);
    EXPECT_TRUE(rows[0]->GetParent().IsNull());
}

TEST_F(TableEditViewTest, DraggingNearAnEdgeScrolls100PointsPerTick)
{
    Fill(30);  // 1500 points in 480: the range is 1020
    table->GetScrollView().SetScrollY(500);
    ASSERT_TRUE(table->IsDraggable(kLane, 240));
    struct Step {
        int y;         // pointer; 0 means a tick
        int offset;
    };
    const Step steps[] = {
        {20, 500}, {0, 400}, {0, 300},   // near the top: up a step per tick
        {470, 300}, {0, 400}, {0, 500},  // near the bottom: down
        {240, 500}, {0, 500},            // the middle: the ticks change nothing
    };
    for (const Step& s : steps) {
        if (s.y == 0)
            table->OnMessage(0, nullptr);
        else
            table->OnDrag(kLane, s.y, 0, 0);
        EXPECT_EQ(table->GetScrollView().GetScrollY(), s.offset) << "y " << s.y;
    }
    table->OnDrag(kLane, 10, 0, 0);
    EXPECT_TRUE(table->IsScrollingUp());
    for (int i = 0; i < 8; ++i)
        table->OnMessage(0, nullptr);
    EXPECT_EQ(table->GetScrollView().GetScrollY(), 0);  // the top stops it
    table->OnRelease(kLane, 10, 0, 0);
    EXPECT_FALSE(table->IsScrollingUp());
    EXPECT_FALSE(table->IsScrollingDown());
}

TEST_F(TableEditViewTest, APressInTheLaneStopsTheListScrolling)
{
    Fill(30);
    table->OnMouseDown(kLane, 100);
    EXPECT_FALSE(table->GetScrollView().IsDraggable(kLane, 100));
    table->OnMouseUp(kLane, 100);
    table->OnMouseDown(100, 100);
    EXPECT_TRUE(table->GetScrollView().IsDraggable(100, 100));
}

// The screen refills the list while a row is held: the drag ends there, without a drop, and the new rows
// stand as given.
TEST_F(TableEditViewTest, RefillingDuringADragEndsItAndKeepsTheNewRows)
{
    Fill(3);
    root->MouseDown(kLane, 75);
    root->MouseMove(kLane, 100);
    ASSERT_EQ(table->GetFloating().GetData(), rows[1].GetData());
    table->RemoveAllRows();
    for (int tag : {7, 8}) {
        ClsPointer<ClsTableRowView> row(new ClsTableRowView);
        row->m_tag = tag;
        table->AddRow(row);
    }
    table->FinishedRows();
    EXPECT_TRUE(table->GetFloating().IsNull());
    root->MouseMove(kLane, 140);
    root->MouseUp(kLane, 140, 0, 0);
    EXPECT_EQ(Order(0), (std::vector<int> {7, 8}));
    EXPECT_EQ(Shown(), 2);
    EXPECT_TRUE(table->drops.empty());
    EXPECT_TRUE(rows[1]->GetParent().IsNull());
}

// Scrolled to 400, the twelfth row (content 550-600, table 150-200) is dragged 55 points down, past the
// middle of the row below it: the list stays where it was and the row lands after that one.
TEST_F(TableEditViewTest, DraggingInAScrolledListKeepsTheOffset)
{
    Fill(20);
    table->GetScrollView().SetScrollY(400);
    clock.Advance(1000);
    Drag(175, {190, 230});
    EXPECT_EQ(table->GetScrollView().GetScrollY(), 400);
    std::vector<int> expected;
    for (int tag = 1; tag <= 20; ++tag)
        expected.push_back(tag);
    std::swap(expected[11], expected[12]);
    EXPECT_EQ(Order(0), expected);
    EXPECT_EQ(table->drops, (std::vector<Drop> {{0, 12}}));
}

// A copy refused everywhere it is dragged leaves the scrolled list as it was.
TEST_F(TableEditViewTest, ADiscardedCopyLeavesTheListAsItWas)
{
    Fill(10, 10);  // section 0: 0-500, header 500-530, section 1: 530-1030
    table->GetScrollView().SetScrollY(200);
    clock.Advance(1000);
    const int maxY = table->GetScrollView().GetMaxY();
    Drag(355, {365, 420});  // the first row of section 1, dragged within section 1
    EXPECT_EQ(table->drops, (std::vector<Drop> {{kNone, kNone}}));
    EXPECT_EQ(table->GetScrollView().GetScrollY(), 200);
    EXPECT_EQ(table->GetScrollView().GetMaxY(), maxY);
    EXPECT_EQ(Order(0), (std::vector<int> {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(Order(1), (std::vector<int> {11, 12, 13, 14, 15, 16, 17, 18, 19, 20}));
    EXPECT_EQ(Shown(), 21);  // the rows and the header
}

}  // namespace
