// Tables and their rows: the layout of sections with headers, rows (shown and hidden) and footers, batch
// filling, scrolling rows into view, the click path from a row to its table, the rows' own sizes, frames
// that hold only the rows in view, and drawn tables of every kind freed as a popped screen frees them.
#include "draw/surface.h"
#include "support.h"
#include "viewTreeTest.h"
#include "widgets/table2DView.h"
#include "widgets/tableEditView.h"
#include "widgets/tableView.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace {

// One callback as the table received it. Equality covers kind, section and row, so comparing two
// vectors of calls also checks their number and order.
struct Call {
    char kind;  // 'c' clicked, 's' selected, 'x' changed
    unsigned long section, row;
    bool operator==(const Call& other) const
    {
        return kind == other.kind && section == other.section && row == other.row;
    }
};

// Logs the row callbacks in the order they arrive. `consume` is the answer OnRowClicked gives:
// true ends the click there, so no 's' entry follows the 'c' even for a selectable row.
class RecordingTable : public ClsTableView {
public:
    bool OnRowClicked(unsigned long section, unsigned long row) override
    {
        calls.push_back({'c', section, row});
        return consume;
    }
    bool OnRowSelected(unsigned long section, unsigned long row) override
    {
        calls.push_back({'s', section, row});
        return true;
    }
    std::vector<Call> calls;
    bool consume = false;
};

// These helpers read the end value of a possibly running animation, so layout checks do not depend
// on the clock.
int Y(const ClsView& view) { return static_cast<int>(view.GetY().FinalValue()); }
int H(const ClsView& view) { return static_cast<int>(view.GetHeight().FinalValue()); }
int W(const ClsView& view) { return static_cast<int>(view.GetWidth().FinalValue()); }

ClsPointer<ClsTableRowView> PlainRow() { return ClsPointer<ClsTableRowView>(new ClsTableRowView); }

// A 320 x 480 table with its 40-point title band: the scroll view is 320 x 440.
class TableViewTest : public ::testing::Test {
protected:
    // The fonts are named before any row exists because text rows and headers measure their
    // heights with them. A failed ASSERT here also makes gtest skip the test body.
    void SetUp() override
    {
        ClsView::s_font_name = "inter-regular.ttf";
        ClsView::s_bold_font_name = "inter-bold.ttf";
        root = ClsPointer<ClsView>(new ClsView);
        root->SetThis(root);
        root->SetSize(320, 480);
        root->SetShow(true);
        table = ClsPointer<RecordingTable>(new RecordingTable);
        ASSERT_TRUE(root->AddChild(table));
        table->Init();
        table->SetSize(320, 480);
    }
    // Takes the table out of the tree while root and clock still exist. The members then go in
    // reverse order of declaration: table, root, clock.
    void TearDown() override { root->RemoveAllChilds(); }

    // Fills section 0 with n plain rows of 50 points.
    std::vector<ClsPointer<ClsTableRowView>> Fill(int n)
    {
        // The rows come back in index order, so rows[i] starts at 50 * i in the scroll content.
        // Positions are valid only after FinishedRows has laid the batch out.
        std::vector<ClsPointer<ClsTableRowView>> rows;
        table->RemoveAllRows();
        for (int i = 0; i < n; ++i) {
            rows.push_back(PlainRow());
            table->AddRow(rows.back(), true);
        }
        table->FinishedRows();
        return rows;
    }
    int Offset() { return table->GetScrollView().GetScrollY(); }

    // Declared first, so it is built before the views and outlives them.
    TestClock clock;
    ClsPointer<ClsView> root;
    ClsPointer<RecordingTable> table;
};

TEST_F(TableViewTest, NewTableShowsTheTitleBandAndPlacesTheScrollViewBelowIt)
{
    EXPECT_TRUE(table->HasTitle());
    // With no rows the content height is the title band alone; the scroll view gets the other 480
    // - 40 points.
    EXPECT_EQ(table->GetContentHeight(), 40);
    ClsScrollView& scroll = table->GetScrollView();
    EXPECT_EQ(Y(scroll), 40);
    EXPECT_EQ(H(scroll), 440);
    EXPECT_EQ(scroll.GetCX(), 320);

    // Without a title the scroll view takes the whole 480 points, and setting one again must
    // restore both the band and its share of the content height.
    table->ClearTitle();
    EXPECT_EQ(Y(scroll), 0);
    EXPECT_EQ(H(scroll), 480);
    EXPECT_EQ(table->GetContentHeight(), 0);
    table->SetTitle("Songs");
    EXPECT_EQ(Y(scroll), 40);
    EXPECT_EQ(table->GetContentHeight(), 40);
}

// Checks one layout from end to end: a header, two shown rows, a hidden one and a footer in
// section 0, then a single row in section 1.
TEST_F(TableViewTest, SectionsStackHeadersShownRowsAndFootersWithIndicesAndDividers)
{
    // The first argument tells a header (true) from a footer (false): header text is turned into
    // capitals, footer text keeps its case.
    auto header = ClsPointer<ClsTableHeaderFooterView>(new ClsTableHeaderFooterView(true, false));
    header->SetText("Colour");
    auto footer = ClsPointer<ClsTableHeaderFooterView>(new ClsTableHeaderFooterView(false, false));
    auto first = PlainRow();
    auto text = ClsPointer<ClsTableTextRowView>(new ClsTableTextRowView);
    auto hidden = PlainRow();
    auto second = PlainRow();

    table->RemoveAllRows();
    table->AddHeader(header);
    table->AddRow(first, true);
    table->AddRow(text, true);
    table->AddRow(hidden, false);
    table->AddFooter(footer);
    table->AddSection();
    table->AddRow(second, true);
    table->FinishedRows();

    EXPECT_EQ(header->GetText(), "COLOUR");
    // The header's height comes from the font, so it is measured and the other positions are
    // written relative to it. It must exceed 30, the height of a header without text.
    const int h = H(*header);
    EXPECT_GT(h, 30);
    struct Case {
        ClsView* view;
        int y, height;
    };
    // Positions count from the top of the scroll content, not of the table, so the header is at 0
    // despite the title band. Each y is the sum of the heights before it: h + 50 + 40 puts the
    // footer at h + 90, and its 30 points put the next section's row at h + 120.
    const Case cases[] = {
        {header.GetData(), 0, h},       {first.GetData(), h, 50},       {text.GetData(), h + 50, 40},
        {footer.GetData(), h + 90, 30}, {second.GetData(), h + 120, 50},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Y(*c.view), c.y);
        EXPECT_EQ(H(*c.view), c.height);
        EXPECT_EQ(W(*c.view), 320);
    }
    // A hidden row belongs to its section but has no parent view, so it adds nothing to the
    // height: 40 for the title, h, then 50 + 40 + 30 + 50 = 170.
    EXPECT_TRUE(hidden->GetParent().IsNull());
    EXPECT_EQ(table->GetContentHeight(), 40 + h + 170);

    EXPECT_EQ(table->GetSectionCount(), 2u);
    // Row counts and indices include hidden rows, and a section that does not exist counts 0 rows.
    EXPECT_EQ(table->GetRowCount(0), 3u);
    EXPECT_EQ(table->GetRowCount(5), 0u);
    EXPECT_EQ(hidden->m_row, 2u);
    EXPECT_EQ(second->m_section, 1u);
    EXPECT_EQ(second->m_row, 0u);
    // The last row of a section has no divider. The text row keeps its own, although the only row
    // after it is hidden.
    EXPECT_TRUE(first->HasDivider());
    EXPECT_TRUE(text->HasDivider());
    EXPECT_FALSE(hidden->HasDivider());
    EXPECT_FALSE(second->HasDivider());

    // Starts out pointing at a known row, to show that a failed lookup leaves the caller's handle
    // alone. Section 2 and row 3 are each one past the end; row 2 is hidden but can still be
    // fetched.
    ClsPointer<ClsTableRowView> out = first;
    EXPECT_FALSE(table->GetRow(2, 0, out));
    EXPECT_FALSE(table->GetRow(0, 3, out));
    EXPECT_EQ(out.GetData(), first.GetData());
    EXPECT_TRUE(table->GetRow(0, 2, out));
    EXPECT_EQ(out.GetData(), hidden.GetData());

    // Showing the hidden row makes room for it at the next layout.
    table->HoldChanges();
    table->ShowRow(hidden, true);
    table->FinishedRows();
    // The shown row takes the footer's old place at h + 90, and its 50 points push the footer and
    // the next section down.
    EXPECT_EQ(Y(*hidden), h + 90);
    EXPECT_EQ(Y(*footer), h + 140);
    EXPECT_EQ(Y(*second), h + 170);
}

TEST_F(TableViewTest, RowsAddedBeforeTheFirstResizeAreLaidOutByIt)
{
    // Uses a table of its own because the fixture's already has a size. Until SetSize the row has
    // no width; the resize alone lays it out, with no FinishedRows.
    auto fresh = ClsPointer<ClsTableView>(new ClsTableView);
    ASSERT_TRUE(root->AddChild(fresh));
    fresh->Init();
    auto row = PlainRow();
    fresh->AddRow(row, true);  // section 0 made implicitly
    EXPECT_EQ(row->m_section, 0u);
    EXPECT_EQ(W(*row), 0);
    fresh->SetSize(200, 300);
    EXPECT_EQ(W(*row), 200);
    EXPECT_EQ(H(*row), 50);
}

TEST_F(TableViewTest, ScrollRowIntoViewScrollsOnlyAsFarAsNeeded)
{
    auto rows = Fill(30);  // 1500 points in a 440-point scroll view
    struct Case {
        int row, offset;
    };
    // The order matters, as each case starts from the offset the one before left. Row 20 ends at
    // 1050, which gives 640; row 2 starts at 100, above that, which gives 70; row 5 covers 250 to
    // 300, inside 70 to 510, so nothing moves.
    const Case cases[] = {
        {20, 1000 + 50 - 440 + 30},  // below: ends 30 above the bottom edge
        {2, 100 - 30},               // above: starts 30 below the top edge
        {5, 70},                     // visible: unchanged
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(table->ScrollRowIntoView(rows[c.row]));
        EXPECT_EQ(Offset(), c.offset) << "row " << c.row;
    }
    EXPECT_TRUE(table->ScrollRowToTop(rows[10]));
    // ScrollRowToTop leaves 60 points above the row rather than putting it at the very edge: row
    // 10 starts at 500, so the offset is 440.
    EXPECT_EQ(Offset(), 500 - 60);
    // A row that is not in the table is refused and the offset stays as it was.
    EXPECT_FALSE(table->ScrollRowIntoView(PlainRow()));
    EXPECT_FALSE(table->ScrollRowToTop(PlainRow()));
    EXPECT_EQ(Offset(), 440);

    // Hiding rows until everything fits pulls the offset back to 0.
    table->HoldChanges();
    for (int i = 5; i < 30; ++i)
        table->ShowRow(rows[i], false);
    // Five rows of 50 remain, 250 points in a view of 440, so the old offset of 440 would leave
    // the view empty. The layout has to correct it.
    table->FinishedRows();
    EXPECT_EQ(Offset(), 0);
    EXPECT_EQ(table->GetContentHeight(), 40 + 250);
}

TEST_F(TableViewTest, ClicksReachTheTableAndSelectOnlySelectableRowsNotConsumed)
{
    auto rows = Fill(2);
    rows[1]->SetSelectable(true);
    struct Case {
        int row;
        bool consume;
        std::vector<Call> calls;
    };
    // Row 0 is not selectable, so it only reports the click. Row 1 reports the click first and the
    // selection second, unless the table consumes the click.
    const Case cases[] = {
        {0, false, {{'c', 0, 0}}},
        {1, false, {{'c', 0, 1}, {'s', 0, 1}}},
        {1, true, {{'c', 0, 1}}},
    };
    for (const Case& c : cases) {
        table->calls.clear();
        table->consume = c.consume;
        rows[c.row]->OnClick(5, 5);
        EXPECT_EQ(table->calls, c.calls) << "row " << c.row << " consume " << c.consume;
    }
    // A row outside a table has nobody to report to and answers false.
    EXPECT_FALSE(PlainRow()->OnClick(5, 5));

    // Through the tree: everything fits, so the click fires at the press.
    table->calls.clear();
    table->consume = false;
    // The title band takes 40 points, so this lands at 75 in the scroll content, inside row 1 (50
    // to 100).
    root->MouseDown(10, 40 + 75);
    root->MouseUp(10, 40 + 75, 0, 0);
    EXPECT_EQ(table->calls, (std::vector<Call> {{'c', 0, 1}, {'s', 0, 1}}));
}

TEST_F(TableViewTest, SelectableRowsHighlightUnderThePointer)
{
    auto rows = Fill(1);
    // Hovering over a row that is not selectable must leave the highlight at 0; the same call
    // after SetSelectable raises it to 32.
    rows[0]->OnHot();
    EXPECT_EQ(rows[0]->GetHighlight().FinalValue(), 0);  // not selectable
    rows[0]->SetSelectable(true);
    rows[0]->OnHot();
    EXPECT_EQ(rows[0]->GetHighlight().FinalValue(), 32);
    rows[0]->OnCool();
    EXPECT_EQ(rows[0]->GetHighlight().FinalValue(), 0);
}

TEST_F(TableViewTest, RowsTakeTheirHeights)
{
    ClsTableRowView plain;
    // Setting only the width gives a row without a height its default of 50. A height set
    // explicitly, such as the 80 below, survives later width changes.
    plain.SetWidth(320);
    EXPECT_EQ(W(plain), 320);
    EXPECT_EQ(H(plain), 50);
    plain.SetSize(320, 80);
    plain.SetWidth(300);
    EXPECT_EQ(H(plain), 80);

    auto text = ClsPointer<ClsTableTextRowView>(new ClsTableTextRowView);
    text->SetWidth(320);
    // A text row is 40 high without text and 50 with one line. Its height is worked out again in
    // SetWidth, which is why each SetText here is followed by one.
    EXPECT_EQ(H(*text), 40);
    text->SetText("One line");
    text->SetWidth(320);
    EXPECT_EQ(H(*text), 50);
    text->SetText("A long text that wraps over several lines of the row when it is this narrow");
    text->SetWidth(120);
    EXPECT_GT(H(*text), 50);
    // At a width of 120 the text wraps within 120 - 14 - 18 = 88 points, and 28 points are added
    // to the wrapped height.
    EXPECT_EQ(H(*text), text->GetFont().HeightWrapped(text->GetText(), 120 - 14 - 18) + 28);

    // A detail line reduces the main font from 18 to 17; clearing it brings the larger size back.
    text->SetDetailText("detail");
    EXPECT_EQ(text->GetFont().Size(), 17);
    text->SetDetailText("");
    EXPECT_EQ(text->GetFont().Size(), 18);

    auto footer = ClsTableHeaderFooterView(false, false);
    footer.SetText("Keeps its case");
    EXPECT_EQ(footer.GetText(), "Keeps its case");
    ClsTableHeaderFooterView empty(true, false);
    empty.SetWidth(320);
    EXPECT_EQ(H(empty), 30);
}

TEST_F(TableViewTest, HostedViewsSitBesideTheTextAndLeaveRoomForTheIcon)
{
    auto text = ClsPointer<ClsTableTextRowView>(new ClsTableTextRowView);
    text->SetText("Row");
    text->SetWidth(320);
    auto end = ClsPointer<ClsView>(new ClsView);
    end->SetSize(40, 20);
    text->SetEndView(end);
    // The end view keeps 18 points from the right edge, so x is 262, and is centred vertically:
    // (50 - 20) / 2 = 15.
    EXPECT_EQ(static_cast<int>(end->GetX().FinalValue()), 320 - 40 - 18);
    EXPECT_EQ(Y(*end), 15);
    text->SetIcon(1);
    text->SetSize(320, 60);
    // The icon takes a further 8 + 18 points at the right, moving the view to 236. The new height
    // of 60 centres it at 20.
    EXPECT_EQ(static_cast<int>(end->GetX().FinalValue()), 320 - 40 - 18 - 8 - 18);
    EXPECT_EQ(Y(*end), 20);
}

// A detail line longer than the room beside the end views stops short of them, ending in an ellipsis.
TEST_F(TableViewTest, LongDetailLineEndsBeforeTheEndViews)
{
    auto row = ClsPointer<ClsTableTextRowView>(new ClsTableTextRowView);
    row->SetText("Be Thou My Vision");
    row->SetDetailText("Irish, tr. Mary E. Byrne, versified Eleanor H. Hull; tune Slane (traditional Irish)");
    auto end = ClsPointer<ClsView>(new ClsView);
    end->SetSize(80, 20);
    row->SetEndView(end);
    row->SetWidth(320);
    const int width = 320, height = H(*row);
    const int textEnd = 320 - 18 - 8 - 80;   // the right gap and the end view with its gap
    ClsSurface surface;
    ASSERT_TRUE(surface.Alloc(width, height, 1, 0));
    // Drawing takes two steps: the row fills a display list, then the list is rendered into the
    // surface whose pixels are examined.
    std::unique_ptr<ClsViewDraw> list = ClsViewDraw::Root(width, height);
    row->Draw(*list);
    ClsRect dirty;
    int next = 0;
    list->Draw(surface, 255, ClsRect(0, 0, width, height), dirty, next);
    // Compares a pixel with the last one on the same line, which lies to the right of the text and
    // the end view. Anything drawn evenly across the full width therefore does not count as text.
    // The fourth byte of each pixel is ignored.
    auto differs = [&](int x, int y) {
        const unsigned char* pixel = surface.Pixels() + (static_cast<size_t>(y) * width + x) * 4;
        const unsigned char* blank = surface.Pixels() + (static_cast<size_t>(y) * width + width - 1) * 4;
        return pixel[0] != blank[0] || pixel[1] != blank[1] || pixel[2] != blank[2];
    };
    int beyond = 0, near = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // `beyond` counts marks from column 214 on, which must stay empty. `near` counts those
            // in the 30 columns before it; without that check a row that drew no text at all would
            // pass.
            beyond += x >= textEnd && differs(x, y);
            near += x >= textEnd - 30 && x < textEnd && differs(x, y);
        }
    EXPECT_EQ(beyond, 0);
    EXPECT_GT(near, 0) << "the line runs up to the room's end";
}

TEST_F(TableViewTest, GenericRowStretchesItsView)
{
    ClsPointer<ClsTableGenericRowView> row(new ClsTableGenericRowView);
    row->SetSize(300, 50);
    auto view = ClsPointer<ClsView>(new ClsView);
    view->SetSize(50, 60);
    EXPECT_TRUE(row->SetView(view, true));
    // The view is stretched to 300 - 2 * 10 and the row grows to the view's 60 points plus 10
    // above and below. A null view is refused.
    EXPECT_EQ(W(*view), 280);
    EXPECT_EQ(static_cast<int>(view->GetX().FinalValue()), 10);
    EXPECT_EQ(Y(*view), 10);
    EXPECT_EQ(H(*row), 80);
    EXPECT_FALSE(row->SetView(ClsPointer<ClsView>(), false));
}

TEST_F(TableViewTest, ProgressBarKeepsItsFractionAcrossResizesAndGlidesLinearly)
{
    ClsPointer<ClsProgressRowView> row(new ClsProgressRowView);
    row->SetProgress(0.5, 0, 0);
    // Before the row has a size, one half gives 50, as if it were 100 wide. The fraction is kept,
    // so a width of 300 turns it into 150.
    EXPECT_EQ(row->GetProgress().FinalValue(), 50);
    row->SetSize(300, 50);
    EXPECT_EQ(row->GetProgress().FinalValue(), 150);

    row->SetProgress(0, 2000, 1);
    // A copy, stepped by hand. The glide is linear: 500 of 2000 ms is a quarter of 300 points, or
    // 75.
    ClsAnimatedValue bar = row->GetProgress();
    clock.Advance(500);
    bar.DoAnimation();
    EXPECT_NEAR(bar.CurrentValue(), 75, 1);
    clock.Advance(1500);
    bar.DoAnimation();
    EXPECT_EQ(bar.CurrentValue(), 300);
}

TEST_F(TableViewTest, HeaderButtonSitsAtTheBottomRightAndFollowsResizes)
{
    ClsPointer<ClsTableHeaderButtonView> header(new ClsTableHeaderButtonView(true, ""));
    header->SetText("Sections");
    header->SetWidth(320);
    header->SetButton("Edit", ClsPointer<ClsView>(), nullptr);
    // Held by reference, so the checks after the second SetWidth see the moved button.
    const ClsButtonView& button = header->GetButton();
    EXPECT_EQ(button.GetParent().GetData(), header.GetData());
    EXPECT_EQ(static_cast<int>(button.GetX().FinalValue()), 320 - W(button) - 18);
    EXPECT_EQ(Y(button), H(*header) - 28 - 14);
    header->SetWidth(400);
    EXPECT_EQ(static_cast<int>(button.GetX().FinalValue()), 400 - W(button) - 18);
}

// The scroll content's rows that have a container in the frame, by their tag.
std::set<int> RowsInFrame(ClsViewDraw& frame, ClsView& content)
{
    std::set<int> tags;
    // A std::function rather than a plain lambda, because it has to call itself for nested
    // containers.
    std::function<void(ClsViewDraw&)> visit = [&](ClsViewDraw& container) {
        for (auto* node = container.m_items.GetHead(); node != nullptr; node = node->m_next) {
            auto* inner = dynamic_cast<ClsViewDraw*>(node->m_value);
            if (inner == nullptr)
                continue;
            for (auto* child = content.GetChildren().GetHead(); child != nullptr; child = child->m_next) {
                ClsView* row = child->m_value.GetData();
                // A container is matched to a row by equal y and height, which works because rows
                // of one table differ in y. The cast below requires that matching children of the
                // content are table rows, so use this only on tables without headers or footers.
                if (row != nullptr && inner->m_y.FinalValue() == row->GetY().FinalValue()
                    && inner->m_height.FinalValue() == row->GetHeight().FinalValue())
                    tags.insert(static_cast<ClsTableRowView*>(row)->m_tag);
            }
            visit(*inner);
        }
    };
    visit(frame);
    return tags;
}

TEST_F(TableViewTest, FrameHoldsOnlyTheRowsInView)
{
    table->RemoveAllRows();
    for (int i = 0; i < 1000; ++i) {
        ClsPointer<ClsTableRowView> row = PlainRow();
        row->m_tag = i;
        table->AddRow(row);
    }
    table->FinishedRows();
    ClsView& content = table->GetScrollView().GetContent();
    ASSERT_EQ(H(content), 50000);

    // 440 points of scroll view show rows 0 to 8 (the ninth ends at 450).
    std::unique_ptr<ClsViewDraw> frame = ClsViewDraw::Root(320, 480);
    root->Draw(*frame);
    std::set<int> expected;
    for (int i = 0; i <= 8; ++i)
        expected.insert(i);
    EXPECT_EQ(RowsInFrame(*frame, content), expected);

    // While the content glides to 20,000 the frame holds every row on the way; once there, the rows at
    // 20,000 to 20,440 and the one whose bottom touches 20,000.
    TestClock clock;
    table->ScrollTo(20000);
    frame = ClsViewDraw::Root(320, 480);
    root->Draw(*frame);
    // Rows 0 to 408: the last one starts at 20,400, inside the final view that ends at 20,440.
    EXPECT_EQ(RowsInFrame(*frame, content).size(), 409u);
    // Long enough for the glide to finish, so the next frame holds only the rows at the
    // destination.
    clock.Advance(1000);
    frame = ClsViewDraw::Root(320, 480);
    root->Draw(*frame);
    expected.clear();
    // Row 399 ends exactly at 20,000 and counts as touching the view.
    for (int i = 399; i <= 408; ++i)
        expected.insert(i);
    EXPECT_EQ(RowsInFrame(*frame, content), expected);
}

// A table of the given kind in root, initialised by init, with four text rows added by add.
template <class Table, class Init, class Add>
ClsPointer<ClsView> TableWithRows(ClsView& root, Init init, Add add)
{
    // The table joins the tree before it is initialised and sized, and the rows come last. Init
    // and the call that adds a row differ between kinds, so the caller passes both in.
    ClsPointer<Table> table(new Table);
    root.AddChild(table);
    init(*table);
    table->SetSize(320, 480);
    for (int i = 0; i < 4; ++i) {
        ClsPointer<ClsTableTextRowView> row(new ClsTableTextRowView);
        row->SetText(i % 2 == 0 ? "Amazing Grace" : "Be Thou My Vision");
        add(*table, row);
    }
    return table;
}

// A table of each kind with rows, drawn once (so that a change passes up again), then taken out and
// dropped as a popped screen is: its rows go while nothing above it may be touched.
TEST_F(ViewTreeTest, DrawnTablesOfEveryKindAreFreedCleanly)
{
    // `make` is called inside the loop, so each table is built, drawn and freed before the next
    // one exists.
    struct Kind {
        const char* name;
        std::function<ClsPointer<ClsView>()> make;
    };
    const Kind kinds[] = {
        {"plain", [&] {
             return TableWithRows<ClsTableView>(*root, [](ClsTableView& table) { table.Init(); },
                                                [](ClsTableView& table, auto row) { table.AddRow(row); });
         }},
        {"editable", [&] {
             return TableWithRows<ClsTableEditView>(*root, [](ClsTableEditView& table) { table.Init(); },
                                                    [](ClsTableEditView& table, auto row) { table.AddRow(row); });
         }},
        {"two-dimensional", [&] {
             return TableWithRows<ClsTable2DView>(*root, [](ClsTable2DView& table) { table.Init(2); },
                                                  [](ClsTable2DView& table, auto row) { table.AddCell(row); });
         }},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        ClsPointer<ClsView> table = kind.make();
        Frame();
        // Drawing has cleared the changed flag, so the removal below is a fresh change that has to
        // travel up the tree.
        EXPECT_FALSE(table->IsChanged());
        ASSERT_TRUE(root->RemoveChild(table));
        // Drops the test's own handle once the table has no parent.
        table.Free();
    }
}

}  // namespace
