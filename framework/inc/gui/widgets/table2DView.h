// ClsTable2DView: a grid of equal-width cells under an optional title band, scrolled vertically. Cells are
// table rows filled in reading order; a click, selection or control change in a cell reaches the grid as
// (row, column). Application thread only.
#pragma once

#include "matrix.h"
#include "widgets/tableView.h"

class ClsTable2DView : public ClsTableViewBase {
public:
    ClsTable2DView();
    ~ClsTable2DView() override;

    // Sets the grid to 0 x columns and puts the scroll view in when the title font binds; false without it.
    bool Init(unsigned long columns);
    bool SetTitle(const ClsString& title);
    bool SetTitleColours(ClsColour background, ClsColour text);
    // Puts the cell into the next free place of the last row, or starts a row.
    bool AddCell(ClsPointer<ClsTableRowView> cell);
    // False outside the grid; out is empty for a free place.
    bool GetCell(unsigned long row, unsigned long column, ClsPointer<ClsTableRowView>& out);
    unsigned long GetColumns() const { return m_cells.GetColumns(); }
    unsigned long GetRows() const { return m_cells.GetRows(); }
    // Empties the grid and holds its changes until FinishedCells.
    bool RemoveAllCells();
    bool FinishedCells();
    bool Free();

    ClsScrollView& GetScrollView() { return m_scroll_view; }

    bool OnDraw(ClsViewDraw& item) override;
    bool OnResize(int width, int height) override;
    bool OnRowCellClicked(unsigned long section, unsigned long row, unsigned long cell) override;
    bool OnRowCellSelected(unsigned long section, unsigned long row, unsigned long cell) override;
    bool OnRowCellChanged(unsigned long section, unsigned long row, unsigned long cell) override;

    virtual bool OnCellClicked(unsigned long /*row*/, unsigned long /*column*/) { return false; }
    virtual bool OnCellSelected(unsigned long /*row*/, unsigned long /*column*/) { return false; }
    virtual bool OnCellChanged(unsigned long row, unsigned long column);

private:
    int Width() const { return static_cast<int>(m_width.FinalValue()); }
    int Height() const { return static_cast<int>(m_height.FinalValue()); }
    int Top() const { return m_title.Text().IsEmpty() ? 0 : ClsTableView::s_title_height; }

    ClsDisplayFont m_title_font;
    ClsColour m_title_background;
    ClsColour m_title_colour;
    ClsScrollView m_scroll_view;
    ClsFontString m_title;
    ClsMatrix<ClsPointer<ClsTableRowView>> m_cells;
};
