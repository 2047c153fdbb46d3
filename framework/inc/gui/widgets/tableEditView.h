// ClsTableEditView: a sectioned table whose rows can be picked up by a handle lane at their right edge and
// dragged to a new place, into another section, or out of the list, while the other rows glide apart to
// show where the row would land. Near the top or bottom edge a 100 ms timer scrolls the list. Subclasses
// decide what may be picked and where it may be dropped. Application thread only; the timer's thread only
// posts ticks to the application loop.
#pragma once

#include "messageLoop.h"
#include "widgets/tableView.h"

class ClsTableEditView : public ClsTableViewBase, public ClsMessageTarget {
public:
    ClsTableEditView();
    ~ClsTableEditView() override;

    // Binds the title font and puts the scroll view in; without the font the table stays empty.
    void Init();
    void SetTitle(const ClsString& title);
    void SetTitleColours(ClsColour background, ClsColour text);
    bool AddSection();
    bool AddHeader(ClsPointer<ClsTableHeaderFooterView> header);
    bool AddRow(ClsPointer<ClsTableRowView> row);
    bool AddFooter(ClsPointer<ClsTableHeaderFooterView> footer);
    // Empties the table and holds its changes until FinishedRows; a running drag ends without a drop.
    bool RemoveAllRows();
    bool FinishedRows();
    unsigned long GetSectionCount() const { return m_sections.GetCount(); }
    unsigned long GetRowCount(unsigned long section) const;
    bool GetRow(unsigned long section, unsigned long row, ClsPointer<ClsTableRowView>& out) const;
    // Lays the rows out, leaving a gap where the floating row would land.
    void RepositionAll();
    bool Free();

    ClsScrollView& GetScrollView() { return m_scroll_view; }
    const ClsPointer<ClsTableRowView>& GetFloating() const { return m_floating; }
    int GetDropSection() const { return m_drop_section; }
    int GetDropRow() const { return m_drop_row; }
    bool IsScrollingUp() const { return m_scroll_up; }
    bool IsScrollingDown() const { return m_scroll_down; }

    bool IsDraggable(int x, int y) override;
    bool OnDraw(ClsViewDraw& item) override;
    bool OnResize(int width, int height) override;
    bool OnMouseDown(int x, int y) override;
    bool OnMouseUp(int x, int y) override;
    bool OnDrag(int x, int y, int dx, int dy) override;
    bool OnRelease(int x, int y, float vx, float vy) override;
    bool OnRowCellClicked(unsigned long section, unsigned long row, unsigned long cell) override;
    bool OnRowCellSelected(unsigned long section, unsigned long row, unsigned long cell) override;
    bool OnRowCellChanged(unsigned long section, unsigned long row, unsigned long cell) override;

    virtual bool OnRowClicked(unsigned long /*section*/, unsigned long /*row*/) { return false; }
    virtual bool OnRowSelected(unsigned long /*section*/, unsigned long /*row*/) { return false; }
    virtual bool OnRowChanged(unsigned long section, unsigned long row);
    // May the row be picked up; set copy to drag a copy (from CopyRow) and leave the row in place.
    virtual bool CanPickupRow(unsigned long /*section*/, unsigned long /*row*/, bool& copy)
    {
        copy = false;
        return false;
    }
    // May the floating row be inserted here (row counted without the floating row); set remove to make a
    // drop here take the row out of the list.
    virtual bool CanDropRow(unsigned long /*section*/, unsigned long /*row*/, bool& /*remove*/) { return false; }
    virtual ClsPointer<ClsTableRowView> CopyRow(unsigned long /*section*/, unsigned long /*row*/)
    {
        return ClsPointer<ClsTableRowView>();
    }
    // Section and row are all bits set for a copy.
    virtual void PickedRow(unsigned long /*section*/, unsigned long /*row*/, bool /*copy*/) {}
    // Where the row was inserted, or all bits set when it left the list.
    virtual void DroppedRow(unsigned long /*section*/, unsigned long /*row*/, bool /*unused*/) {}

    // The edge-scroll tick.
    void OnMessage(int id, void* data) override;

    static int s_handle_width;   // the lane at the right edge that picks rows up
    static int s_edge_height;    // the strips at the top and bottom that scroll while dragging
    static int s_scroll_step;    // points per tick

private:
    int Width() const { return static_cast<int>(m_width.FinalValue()); }
    int Height() const { return static_cast<int>(m_height.FinalValue()); }
    int Top() const { return m_title.Text().IsEmpty() ? 0 : ClsTableView::s_title_height; }
    bool InLane(int x) const;
    // The table coordinate of the scroll content's top.
    int ContentTop() const;
    ClsTableSection& LastSection();
    void Append(ClsView& view, ClsPointer<ClsView> handle);
    // The place a row dropped at table coordinate y would take.
    void FindPlace(int y, int& section, int& row) const;
    void EdgeScroll(int y);
    void StopScrolling();
    // Puts the floating row away without a drop report and forgets the press: the rows it was picked from
    // are about to go.
    void EndDrag();

    ClsDisplayFont m_title_font;
    ClsColour m_title_background;
    ClsColour m_title_colour;
    ClsScrollView m_scroll_view;
    ClsFontString m_title;
    ClsArray<ClsTableSection> m_sections;
    ClsPointer<ClsTableRowView> m_floating;
    int m_grab_y = 0;
    int m_pick_section = -1;
    int m_pick_row = -1;
    int m_drop_section = -1;
    int m_drop_row = -1;
    ClsTimer m_scroll_timer;
    bool m_scroll_up = false;
    bool m_scroll_down = false;
};
