// Tables: sections of an optional header, rows and an optional footer stacked inside a scroll view under
// an optional title band. Screens fill a table in a batch (RemoveAllRows ... FinishedRows), which holds the
// table's changes so that one layout and one frame follow. Application thread only.
#pragma once

#include "array.h"
#include "draw/font.h"
#include "widgets/scrollView.h"
#include "widgets/stackView.h"
#include "widgets/tableRow.h"

// What rows report to: a click, a selection and a control change, each with the row's three indices.
class ClsTableViewBase : public ClsStackableView {
public:
    // True consumes the click.
    virtual bool OnRowCellClicked(unsigned long /*section*/, unsigned long /*row*/, unsigned long /*cell*/)
    {
        return false;
    }
    virtual bool OnRowCellSelected(unsigned long /*section*/, unsigned long /*row*/, unsigned long /*cell*/)
    {
        return false;
    }
    virtual bool OnRowCellChanged(unsigned long /*section*/, unsigned long /*row*/, unsigned long /*cell*/)
    {
        return false;
    }
};

struct ClsTableSection {
    ClsPointer<ClsTableHeaderFooterView> m_header;
    ClsArray<ClsPointer<ClsTableRowView>> m_rows;
    ClsPointer<ClsTableHeaderFooterView> m_footer;
};

class ClsTableView : public ClsTableViewBase {
public:
    ClsTableView();
    ~ClsTableView() override;

    // Binds the title font and puts the scroll view in; without the font the table stays empty.
    void Init();
    void SetTitle(const ClsString& title);
    void ClearTitle();
    int GetTitleHeight() const { return s_title_height; }
    void SetTitleColours(ClsColour background, ClsColour text);

    bool AddSection();
    // The first of these on a table without sections makes section 0.
    bool AddHeader(ClsPointer<ClsTableHeaderFooterView> header);
    bool AddRow(ClsPointer<ClsTableRowView> row, bool visible = true);
    bool AddFooter(ClsPointer<ClsTableHeaderFooterView> footer);
    // Empties the table and holds its changes until FinishedRows.
    bool RemoveAllRows();
    // Lays the table out and releases the hold.
    bool FinishedRows();

    unsigned long GetSectionCount() const { return m_sections.GetCount(); }
    unsigned long GetRowCount(unsigned long section) const;
    // False, leaving out untouched, when either index is out of range.
    bool GetRow(unsigned long section, unsigned long row, ClsPointer<ClsTableRowView>& out) const;
    bool GetRows(unsigned long section, const ClsArray<ClsPointer<ClsTableRowView>>*& out) const;
    // The rows of section that are Row views, in order: a rebuild that holds them across RemoveAllRows
    // can add them again (see ClsTableRowView::Reuse) instead of making new ones.
    template <class Row>
    ClsArray<ClsPointer<Row>> FormerRows(unsigned long section) const
    {
        ClsArray<ClsPointer<Row>> rows;
        if (section < m_sections.GetCount())
            for (unsigned long i = 0; i < m_sections[section].m_rows.GetCount(); i++)
                if (ClsPointer<Row> row = m_sections[section].m_rows[i].template DynamicCast<Row>())
                    rows.Add(row);
        return rows;
    }
    // Adds or removes the row from the scroll view; the caller lays out with FinishedRows.
    bool ShowRow(ClsPointer<ClsTableRowView> row, bool show);
    bool RepositionRows();
    bool ScrollTo(int y);
    // Scrolls just enough for the row to show with a margin; false when the row is not here.
    bool ScrollRowIntoView(ClsPointer<ClsTableRowView> row);
    bool ScrollRowToTop(ClsPointer<ClsTableRowView> row);
    bool Free();

    ClsScrollView& GetScrollView() { return m_scroll_view; }
    int GetContentHeight() const { return m_content_height; }
    bool HasTitle() const { return m_has_title; }

    bool OnDraw(ClsViewDraw& item) override;
    bool OnResize(int width, int height) override;
    bool OnRowCellClicked(unsigned long section, unsigned long row, unsigned long cell) override;
    bool OnRowCellSelected(unsigned long section, unsigned long row, unsigned long cell) override;
    bool OnRowCellChanged(unsigned long section, unsigned long row, unsigned long cell) override;

    // What screens override.
    virtual bool OnRowClicked(unsigned long /*section*/, unsigned long /*row*/) { return false; }
    virtual bool OnRowSelected(unsigned long /*section*/, unsigned long /*row*/) { return false; }
    virtual bool OnRowChanged(unsigned long section, unsigned long row);

    static int s_title_height;
    static int s_title_font_size;

protected:
    int Width() const { return static_cast<int>(m_width.FinalValue()); }
    int Height() const { return static_cast<int>(m_height.FinalValue()); }
    ClsTableSection& LastSection();
    // Places a header or footer at the bottom of what was appended so far.
    void Append(ClsView& view, ClsPointer<ClsView> handle);
    void PlaceScrollView(bool sized);
    // The row's top in the scroll content, or -1 when it is not here.
    int RowTop(const ClsPointer<ClsTableRowView>& row) const;
    // Lays out once at the scroll view's width; the width it used.
    int LayOut();

    ClsDisplayFont m_title_font;
    ClsColour m_title_background;
    ClsColour m_title_colour;
    ClsScrollView m_scroll_view;
    bool m_has_title = true;
    ClsFontString m_title;
    ClsArray<ClsTableSection> m_sections;
    int m_content_height;
};
