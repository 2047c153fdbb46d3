// The grid: cells filled in reading order into equal columns, laid out again on a resize, clicks routed
// by row and column, and the grid container's own growing and shrinking by rows.
#include "matrix.h"
#include "support.h"
#include "widgets/table2DView.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Lays seven cells out in a three-column grid, and checks their places, lookups and clicks, then
// tests the matrix container by itself. The grid under test records each click and selection
// callback in order, so a test compares whole call lists. Positions are read as final values, so
// no clock is needed. The fixture keeps its own pointers to the cells, in the order they were
// added, and cell i is expected at row i / 3, column i % 3.
class RecordingGrid : public ClsTable2DView {
public:
    bool OnCellClicked(unsigned long row, unsigned long column) override
    {
        // Returning false here does not stop a selectable cell from being reported as selected
        // afterwards, as the click test expects.
        calls.push_back({'c', row, column});
        return false;
    }
    bool OnCellSelected(unsigned long row, unsigned long column) override
    {
        calls.push_back({'s', row, column});
        return true;
    }
    struct Call {
        char kind;
        unsigned long row, column;
        // Needed for comparing whole vectors of calls, so a missing, extra or reordered call fails
        // the test.
        bool operator==(const Call& o) const { return kind == o.kind && row == o.row && column == o.column; }
    };
    std::vector<Call> calls;
};

int X(const ClsView& v) { return static_cast<int>(v.GetX().FinalValue()); }
int Y(const ClsView& v) { return static_cast<int>(v.GetY().FinalValue()); }
int W(const ClsView& v) { return static_cast<int>(v.GetWidth().FinalValue()); }
int H(const ClsView& v) { return static_cast<int>(v.GetHeight().FinalValue()); }

// Three columns, 300 points wide, seven cells of height 120.
class Table2DViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClsView::s_bold_font_name = "inter-bold.ttf";
        root = ClsPointer<ClsView>(new ClsView);
        root->SetThis(root);
        root->SetSize(300, 500);
        root->SetShow(true);
        grid = ClsPointer<RecordingGrid>(new RecordingGrid);
        ASSERT_TRUE(root->AddChild(grid));
        ASSERT_TRUE(grid->Init(3));
        grid->SetSize(300, 500);
        grid->RemoveAllCells();
        for (int i = 0; i < 7; ++i) {
            cells.push_back(ClsPointer<ClsTableRowView>(new ClsTableRowView));
            // The width is left at 0 because the grid sets it from the column width; only the
            // height of 120 counts.
            cells.back()->SetSize(0, 120);
            grid->AddCell(cells.back());
        }
        // Ends the filling begun by RemoveAllCells; the tests rely on the finished layout.
        grid->FinishedCells();
    }
    void TearDown() override { root->RemoveAllChilds(); }

    void ExpectLayout(int width)
    {
        for (int i = 0; i < 7; ++i) {
            SCOPED_TRACE(i);
            // The product is taken before the division. At width 240, cell 5 is in row 1, column
            // 2, so x = 2 * 240 / 3 = 160, y = 120 and the width is 80.
            EXPECT_EQ(X(*cells[i]), (i % 3) * width / 3);
            EXPECT_EQ(Y(*cells[i]), (i / 3) * 120);
            EXPECT_EQ(W(*cells[i]), width / 3);
            EXPECT_EQ(H(*cells[i]), 120);
            EXPECT_EQ(cells[i]->m_row, static_cast<unsigned long>(i / 3));
            EXPECT_EQ(cells[i]->m_cell, static_cast<unsigned long>(i % 3));
        }
        // Three rows of 120. This is the height of the content, not the distance it can scroll: it
        // stays 360 although the grid is 500 high.
        EXPECT_EQ(grid->GetScrollView().GetMaxY(), 360);
    }

    ClsPointer<ClsView> root;
    ClsPointer<RecordingGrid> grid;
    std::vector<ClsPointer<ClsTableRowView>> cells;
};

TEST_F(Table2DViewTest, SevenCellsFillThreeRowsOfThreeColumns)
{
    EXPECT_EQ(grid->GetRows(), 3u);
    ExpectLayout(300);
    grid->SetSize(240, 500);
    ExpectLayout(240);

    // Starts as a known cell, so a refused lookup that wrote to it anyway would be noticed.
    ClsPointer<ClsTableRowView> out = cells[0];
    EXPECT_FALSE(grid->GetCell(0, 5, out));
    EXPECT_FALSE(grid->GetCell(3, 0, out));
    EXPECT_EQ(out.GetData(), cells[0].GetData());
    // Row 2 holds only the seventh cell. A place inside the grid but without a cell is a
    // successful lookup that gives null, unlike a place outside it, which returns false.
    EXPECT_TRUE(grid->GetCell(2, 2, out));
    EXPECT_TRUE(out.IsNull());
    EXPECT_TRUE(grid->GetCell(2, 0, out));
    EXPECT_EQ(out.GetData(), cells[6].GetData());

    // A short cell takes the least row height.
    auto small = ClsPointer<ClsTableRowView>(new ClsTableRowView);
    small->SetSize(0, 30);
    grid->AddCell(small);
    // Read before FinishedCells is called again, so the height has already gone from 30 to 50 when
    // AddCell returns.
    EXPECT_EQ(H(*small), 50);
}

TEST_F(Table2DViewTest, ClicksReachTheGridByRowAndColumn)
{
    // Only this cell is selectable, so it alone yields a selected call after the clicked one; cell
    // 5 yields just the click.
    cells[7 - 1]->SetSelectable(true);  // row 2, column 0
    struct Case {
        int cell;
        std::vector<RecordingGrid::Call> calls;
    };
    const Case cases[] = {
        {5, {{'c', 1, 2}}},
        {6, {{'c', 2, 0}, {'s', 2, 0}}},
    };
    for (const Case& c : cases) {
        grid->calls.clear();
        cells[c.cell]->OnClick(5, 5);
        EXPECT_EQ(grid->calls, c.calls) << "cell " << c.cell;
    }
    // Through the tree, pressing on row 1, column 1 (content taller than the grid is not: it fits).
    grid->calls.clear();
    // Columns are 100 wide and rows 120 high, so (150, 180) falls in column 1, row 1. Press and
    // release at the same point make the click.
    root->MouseDown(150, 180);
    root->MouseUp(150, 180, 0, 0);
    EXPECT_EQ(grid->calls, (std::vector<RecordingGrid::Call> {{'c', 1, 1}}));
}

TEST_F(Table2DViewTest, ATitleMovesTheCellsDownAtOnce)
{
    EXPECT_EQ(Y(grid->GetScrollView()), 0);
    grid->SetTitle("Backgrounds");
    EXPECT_EQ(Y(grid->GetScrollView()), 40);
    // The title's 40 points come out of the cell area, 500 - 40 = 460, and an empty title gives
    // them back.
    EXPECT_EQ(H(grid->GetScrollView()), 460);
    grid->SetTitle("");
    EXPECT_EQ(Y(grid->GetScrollView()), 0);
    EXPECT_EQ(H(grid->GetScrollView()), 500);
}

TEST(MatrixTest, GrowsAndShrinksByRowsKeepingPlaces)
{
    ClsMatrix<int> m;
    m.SetSize(2, 3);
    EXPECT_EQ(m.Get(1, 2), 0);
    // Get returns a reference, so cells are written through it. The marked values must survive
    // growing to three rows, whose new cells read 0.
    m.Get(0, 1) = 5;
    m.Get(1, 2) = 7;
    m.SetSize(3, 3);
    EXPECT_EQ(m.Get(0, 1), 5);
    EXPECT_EQ(m.Get(1, 2), 7);
    EXPECT_EQ(m.Get(2, 2), 0);
    m.SetSize(1, 3);
    EXPECT_EQ(m.Get(0, 1), 5);
    EXPECT_FALSE(m.Contains(1, 0));
    // Dropping all the rows keeps the column count.
    m.SetSize(0, 3);
    EXPECT_EQ(m.GetRows(), 0u);
    EXPECT_EQ(m.GetColumns(), 3u);

    // Outside the grid: an assertion and a default element, never a crash.
    LogCapture log;
    // The matrix has no rows now, so even (0, 0) is outside. The log capture has to exist before
    // this call to catch the assertion's text.
    EXPECT_EQ(m.Get(0, 0), 0);
    EXPECT_TRUE(log.Contains("nRow >= 0 && nRow < m_nRows"));
}

}  // namespace
