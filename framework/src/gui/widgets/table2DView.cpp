/*
 * Shows a grid of cells with a fixed number of columns inside a scroll view, under a centred
 * title. Init() must come first, since it sets the number of columns and AddCell() refuses cells
 * while that is 0. AddCell() then fills the grid from left to right and opens a new row when the
 * last one is full. To refill the grid, call RemoveAllCells(), add the new cells and end with
 * FinishedCells(), which releases the changes held back in between. Clicks, selections and changes
 * come in from the cells with a section number, which is dropped here.
 */
#include "widgets/table2DView.h"
#include "widgetValues.h"

#include <algorithm>

#include "draw/drawItems.h"
#include "resourceFolder.h"

ClsTable2DView::ClsTable2DView() : m_title_background(ClsView::s_main_colour), m_title_colour(ClsView::s_text_colour)
{
}

ClsTable2DView::~ClsTable2DView()
{
    // No change passes up from here on (see ~ClsTableView).
    HoldChanges();
    // The scroll view is a member and is destroyed before the base class part of this object, so
    // it must leave the list of children first.
    RemoveChild(m_scroll_view.GetThis());
    Free();
    ReleaseChanges();
}

bool ClsTable2DView::Init(unsigned long columns)
{
    m_cells.SetSize(0, columns);
    m_title_font.Init(FindResourceFolder() + ClsView::s_bold_font_name, ClsTableView::s_title_font_size);
    if (!m_title_font.IsInitialized())
        return false;
    m_title.setFont(m_title_font);
    m_scroll_view.SetPosition(0, Top());
    ClsPointer<ClsView> handle;
    handle.Attach(&m_scroll_view);  // a member: owned by this grid, so never counted
    AddChild(handle);
    return true;
}

bool ClsTable2DView::SetTitle(const ClsString& title)
{
    const bool had = !m_title.Text().IsEmpty();
    m_title = title;
    // Only a title that appears or disappears moves the scroll view; replacing one non-empty title
    // by another leaves the layout alone.
    if (had != !title.IsEmpty()) {
        m_scroll_view.SetPosition(0, Top());
        m_scroll_view.SetSize(Width(), Height() - Top());
    }
    SetChanged(true);
    return true;
}

bool ClsTable2DView::SetTitleColours(ClsColour background, ClsColour text)
{
    m_title_background = background;
    m_title_colour = text;
    SetChanged(true);
    return true;
}

bool ClsTable2DView::AddCell(ClsPointer<ClsTableRowView> cell)
{
    if (cell.IsNull())
        return false;
    const unsigned long columns = m_cells.GetColumns();
    if (columns == 0)
        return false;
    const int h = std::max(ClsTableRowView::s_default_row_height, FinalHeight(*cell));
    // Starting at columns means "no free place", which holds for an empty grid too. Otherwise the
    // first null slot of the last row is taken. With 3 columns, the third cell finds slot 2 of row
    // 0, while the fourth finds none and opens row 1 at column 0. A null slot marks a free place,
    // hence the refusal of null cells above.
    unsigned long column = columns;
    if (m_cells.GetRows() != 0) {
        for (column = 0; column < columns; ++column)
            if (m_cells.Get(m_cells.GetRows() - 1, column).IsNull())
                break;
    }
    if (column == columns) {
        m_cells.SetSize(m_cells.GetRows() + 1, columns);
        m_scroll_view.SetMaxY(m_scroll_view.GetMaxY() + h);
        column = 0;
    }
    const unsigned long row = m_cells.GetRows() - 1;
    m_cells.Get(row, column) = cell;
    const int w = Width();
    const int n = static_cast<int>(columns);
    // Integer division: 100 pixels over 3 columns give cells 33 wide at x = 0, 33 and 66.
    cell->SetSize(w / n, h);
    cell->SetPosition(w * static_cast<int>(column) / n, m_scroll_view.GetMaxY() - h);
    m_scroll_view.AddChild(cell);
    cell->m_section = 0;
    cell->m_row = row;
    cell->m_cell = column;
    SetChanged(true);
    return true;
}

bool ClsTable2DView::GetCell(unsigned long row, unsigned long column, ClsPointer<ClsTableRowView>& out)
{
    if (!m_cells.Contains(row, column))
        return false;
    out = m_cells.Get(row, column);
    return true;
}

bool ClsTable2DView::RemoveAllCells()
{
    // Changes stay held after this returns, until FinishedCells() releases them.
    HoldChanges();
    m_scroll_view.RemoveAllChilds();
    m_scroll_view.SetMaxY(0);
    m_cells.SetSize(0, m_cells.GetColumns());
    SetChanged(true);
    return true;
}

bool ClsTable2DView::FinishedCells()
{
    m_scroll_view.Resize();
    ReleaseChanges();
    return true;
}

bool ClsTable2DView::Free()
{
    m_title_font.Free();
    return RemoveAllCells();
}

bool ClsTable2DView::OnResize(int w, int h)
{
    m_scroll_view.SetSize(w, h - Top());
    m_scroll_view.SetMaxX(w);
    const unsigned long columns = m_cells.GetColumns();
    const int n = static_cast<int>(columns);
    int y = 0;
    // Rows are stacked from y = 0, each as high as its tallest cell. Null slots at the end of the
    // last row are skipped. With 0 columns the inner loop does not run, so there is no division by
    // n.
    for (unsigned long r = 0; r < m_cells.GetRows(); ++r) {
        int row_height = 0;
        for (unsigned long c = 0; c < columns; ++c) {
            ClsPointer<ClsTableRowView>& cell = m_cells.Get(r, c);
            if (cell.IsNull())
                continue;
            cell->SetPosition(static_cast<int>(c) * w / n, y);
            cell->SetSize(w / n, FinalHeight(*cell));
            row_height = std::max(row_height, FinalHeight(*cell));
        }
        y += row_height;
    }
    m_scroll_view.SetMaxY(y);
    return true;
}

bool ClsTable2DView::OnDraw(ClsViewDraw& item)
{
    const int w = Width();
    const int title = ClsTableView::s_title_height;
    item.Add(new ClsRectDraw(Fixed(0), 0, Fixed(w), title, m_title_background, Fixed(255)));
    item.Add(new ClsFontDraw(m_title_font, m_title.Text(), Fixed((w - m_title.Width()) / 2),
                             (title - m_title_font.Height()) / 2, m_title_colour, Fixed(255), 0, 0));
    item.Add(new ClsRectDraw(Fixed(0), title, Fixed(w), Height(), ClsView::s_background_colour, Fixed(255)));
    return true;
}

bool ClsTable2DView::OnRowCellClicked(unsigned long, unsigned long row, unsigned long cell)
{
    return OnCellClicked(row, cell);
}

bool ClsTable2DView::OnRowCellSelected(unsigned long, unsigned long row, unsigned long cell)
{
    return OnCellSelected(row, cell);
}

bool ClsTable2DView::OnRowCellChanged(unsigned long, unsigned long row, unsigned long cell)
{
    return OnCellChanged(row, cell);
}

bool ClsTable2DView::OnCellChanged(unsigned long, unsigned long)
{
    SetChanged(true);
    return true;
}
