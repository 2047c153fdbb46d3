/*
 * Shows sections of header, rows and footer in a scroll view and lets the user drag rows by a
 * strip along the right edge. IsDraggable() lifts a row, or a copy of it, out of the scroll view
 * into m_floating; OnDrag() moves it, asks the subclass whether the place under the pointer is
 * allowed and has RepositionAll() open a gap there; OnRelease() changes the row lists and lays
 * everything out again. The m_pick_ and m_drop_ pairs carry the source and the target between
 * these calls, with -1 for no place. A refill goes through RemoveAllRows(), the Add calls and
 * FinishedRows(), in that order.
 */
#include "widgets/tableEditView.h"
#include "widgetValues.h"

#include <algorithm>

#include "draw/drawItems.h"
#include "resourceFolder.h"
#include "view/application.h"

// These set the width of the strip in which a press grabs a row, the height of the zones at top
// and bottom where a drag scrolls the list, and the distance scrolled for each timer message.
int ClsTableEditView::s_handle_width = 45;
int ClsTableEditView::s_edge_height = 40;
int ClsTableEditView::s_scroll_step = 100;

namespace {
constexpr double kGlideBase = 1.7;

int FinalWidth(const ClsView& view)
{
    return static_cast<int>(view.GetWidth().FinalValue());
}

// -1 stands for no place; the subclass sees it as all bits set.
unsigned long Index(int value)
{
    return value < 0 ? static_cast<unsigned long>(-1) : static_cast<unsigned long>(value);
}
}

ClsTableEditView::ClsTableEditView()
    : m_title_background(ClsView::s_main_colour), m_title_colour(ClsView::s_text_colour)
{
}

ClsTableEditView::~ClsTableEditView()
{
    // The timer and the message target go first, so that no OnMessage() call reaches a table that
    // is half taken apart.
    m_scroll_timer.Stop();
    ClsMessageTarget::Free();
    if (!m_floating.IsNull() && m_floating->GetParent().GetData() == this)
        RemoveChild(m_floating);
    m_floating.Free();
    // No change passes up from here on (see ~ClsTableView).
    HoldChanges();
    RemoveChild(m_scroll_view.GetThis());
    Free();
}

void ClsTableEditView::Init()
{
    m_title_font.Init(FindResourceFolder() + ClsView::s_bold_font_name, ClsTableView::s_title_font_size);
    if (!m_title_font.IsInitialized())
        return;
    m_title.setFont(m_title_font);
    m_scroll_view.SetPosition(0, Top());
    ClsPointer<ClsView> handle;
    handle.Attach(&m_scroll_view);  // a member: owned by this table, so never counted
    AddChild(handle);
}

void ClsTableEditView::SetTitle(const ClsString& title)
{
    const bool had = !m_title.Text().IsEmpty();
    m_title = title;
    if (had != !title.IsEmpty()) {
        m_scroll_view.SetPosition(0, Top());
        m_scroll_view.SetSize(Width(), Height() - Top());
    }
    SetChanged(true);
}

void ClsTableEditView::SetTitleColours(ClsColour background, ClsColour text)
{
    m_title_background = background;
    m_title_colour = text;
    SetChanged(true);
}

bool ClsTableEditView::AddSection()
{
    m_sections.Add(ClsTableSection());
    SetChanged(true);
    return true;
}

ClsTableSection& ClsTableEditView::LastSection()
{
    // Rows, headers and footers may be added without AddSection(); the first one then creates
    // section 0.
    if (m_sections.IsEmpty())
        m_sections.Add(ClsTableSection());
    return m_sections[m_sections.GetCount() - 1];
}

void ClsTableEditView::Append(ClsView& view, ClsPointer<ClsView> handle)
{
    // The view goes directly below what is already there: with a content height of 100, a view 50
    // high lands at y = 100 and the content grows to 150. The order of the Add calls is therefore
    // the order on screen until RepositionAll() runs.
    const int y = m_scroll_view.GetMaxY();
    view.SetPosition(0, y);
    m_scroll_view.AddChild(handle);
    m_scroll_view.SetMaxY(y + FinalHeight(view));
    SetChanged(true);
}

bool ClsTableEditView::AddHeader(ClsPointer<ClsTableHeaderFooterView> header)
{
    LastSection().m_header = header;
    if (!header.IsNull()) {
        // The width has to be set before Append(), because SetWidth() also works out the height,
        // which Append() adds to the content.
        header->SetWidth(Width());
        Append(*header, header);
    }
    return true;
}

bool ClsTableEditView::AddFooter(ClsPointer<ClsTableHeaderFooterView> footer)
{
    LastSection().m_footer = footer;
    if (!footer.IsNull()) {
        footer->SetWidth(Width());
        Append(*footer, footer);
    }
    return true;
}

bool ClsTableEditView::AddRow(ClsPointer<ClsTableRowView> row)
{
    if (row.IsNull())
        return false;
    ClsTableSection& section = LastSection();
    row->SetSize(Width(), std::max(ClsTableRowView::s_default_row_height, FinalHeight(*row)));
    Append(*row, row);
    // The row that was last so far now has one below it and gets a divider. The new last row has
    // none, as in RepositionAll().
    if (!section.m_rows.IsEmpty())
        section.m_rows[section.m_rows.GetCount() - 1]->SetDivider(true);
    row->m_section = m_sections.GetCount() - 1;
    // Taken before the row is added, so the count equals the row's own index.
    row->m_row = section.m_rows.GetCount();
    section.m_rows.Add(row);
    return true;
}

bool ClsTableEditView::RemoveAllRows()
{
    // A lifted row is a child of the table and not of the scroll view, so RemoveAllChilds() would
    // miss it.
    EndDrag();
    // Held until FinishedRows() releases it.
    HoldChanges();
    m_scroll_view.RemoveAllChilds();
    m_scroll_view.SetMaxY(0);
    m_sections.RemoveAll();
    SetChanged(true);
    return true;
}

// Drops a drag without a result. A lifted row is not given back to the scroll view, so this suits
// a table whose rows are about to be removed, as in RemoveAllRows(). Without a lifted row it just
// stops edge scrolling and gives up the role of drag view.
void ClsTableEditView::EndDrag()
{
    StopScrolling();
    if (s_pDragView.GetData() == this)
        s_pDragView.Free();
    if (m_floating.IsNull())
        return;
    if (m_floating->GetParent().GetData() == this)
        RemoveChild(m_floating);
    m_floating.Free();
    m_pick_section = m_pick_row = m_drop_section = m_drop_row = -1;
    m_scroll_view.AllowScroll(true);
}

bool ClsTableEditView::FinishedRows()
{
    m_scroll_view.Resize();
    // Rows were given Width() when they were added, while the usable width of the scroll view may
    // differ after Resize(). Views that already have the right width are left untouched.
    const int w = m_scroll_view.GetCX();
    for (unsigned long s = 0; s < m_sections.GetCount(); ++s) {
        ClsTableSection& section = m_sections[s];
        for (ClsTableHeaderFooterView* view : {section.m_header.GetData(), section.m_footer.GetData()})
            if (view != nullptr && FinalWidth(*view) != w)
                view->SetWidth(w);
        for (unsigned long r = 0; r < section.m_rows.GetCount(); ++r)
            if (FinalWidth(*section.m_rows[r]) != w)
                section.m_rows[r]->SetWidth(w);
    }
    ReleaseChanges();
    return true;
}

unsigned long ClsTableEditView::GetRowCount(unsigned long section) const
{
    // An unknown section counts as having 0 rows, and GetRow() relies on this to refuse a bad
    // section and a bad row with one test.
    return section < m_sections.GetCount() ? m_sections[section].m_rows.GetCount() : 0;
}

bool ClsTableEditView::GetRow(unsigned long section, unsigned long row, ClsPointer<ClsTableRowView>& out) const
{
    if (row >= GetRowCount(section))
        return false;
    out = m_sections[section].m_rows[row];
    return true;
}

void ClsTableEditView::RepositionAll()
{
    SetChanged(true);
    int w = m_scroll_view.GetCX();
    // The table has no size yet; OnResize() calls again once it has one.
    if (w == 0)
        return;
    // Resize() can change the usable width once the content height is known. Wrapped texts then
    // have other heights, so the layout is repeated until the width stays the same.
    do {
        w = m_scroll_view.GetCX();
        const int gap = m_floating.IsNull() ? 0 : FinalHeight(*m_floating);
        int y = 0;
        for (unsigned long s = 0; s < m_sections.GetCount(); ++s) {
            ClsTableSection& section = m_sections[s];
            if (!section.m_header.IsNull()) {
                section.m_header->SetPosition(0, y);
                section.m_header->SetWidth(w);
                y += FinalHeight(*section.m_header);
            }
            const bool gap_here = gap != 0 && static_cast<int>(s) == m_drop_section;
            // m_drop_row counts rows without the lifted one, but j counts it too. In another
            // section, or above the old place, both agree and the gap comes before row j. Further
            // down in the same section they differ by one, so it comes after. With rows A, B, C, D
            // and B lifted from 1, a drop at 2 opens the gap after index 2, which is C: A, C, gap,
            // D.
            const bool before = m_drop_section != m_pick_section || m_drop_row < m_pick_row;
            bool gap_done = false;
            const unsigned long count = section.m_rows.GetCount();
            for (unsigned long j = 0; j < count; ++j) {
                if (gap_here && before && static_cast<int>(j) == m_drop_row) {
                    y += gap;
                    gap_done = true;
                }
                ClsTableRowView& row = *section.m_rows[j];
                // The lifted row is still in the list but follows the pointer, so it gets no place
                // and takes no height here.
                if (&row != m_floating.GetData()) {
                    row.SetPosition(0, y, animationSpeedMedium, AnimationExponentialOut, kGlideBase);
                    row.SetSize(w, FinalHeight(row));
                    row.SetWidth(w);
                    row.SetDivider(j + 1 < count);
                    // Read after SetWidth(), which may have changed the height.
                    y += FinalHeight(row);
                }
                if (gap_here && !before && static_cast<int>(j) == m_drop_row) {
                    y += gap;
                    gap_done = true;
                }
            }
            // The drop row is past the last row of the section, or the section is empty: the gap
            // goes at its end.
            if (gap_here && !gap_done)
                y += gap;
            if (!section.m_footer.IsNull()) {
                section.m_footer->SetPosition(0, y);
                section.m_footer->SetWidth(w);
                y += FinalHeight(*section.m_footer);
            }
        }
        m_scroll_view.SetMaxY(y);
        m_scroll_view.Resize();
    } while (w != m_scroll_view.GetCX());
}

bool ClsTableEditView::Free()
{
    m_title_font.Free();
    RemoveAllRows();
    // Ends the hold that RemoveAllRows() began.
    FinishedRows();
    return true;
}

bool ClsTableEditView::OnResize(int w, int h)
{
    m_scroll_view.SetSize(w, h - Top());
    m_scroll_view.SetMaxX(w);
    RepositionAll();
    return true;
}

bool ClsTableEditView::InLane(int x) const
{
    const int right = m_scroll_view.GetCX();
    // Both ends are excluded: with a usable width of 320 the strip runs from x = 276 to 319.
    return right - s_handle_width < x && x < right;
}

int ClsTableEditView::ContentTop() const
{
    // Where the content begins in the table's own coordinates. With the scroll view at y = 40 and
    // scrolled by 100, this is -60.
    return static_cast<int>(m_scroll_view.GetY().CurrentValue()) - m_scroll_view.GetScrollY();
}

bool ClsTableEditView::OnMouseDown(int x, int)
{
    // A press in the strip must be free to become a row drag, so scrolling by hand is off until
    // the button goes up or the drag ends.
    m_scroll_view.AllowScroll(!InLane(x));
    return false;
}

bool ClsTableEditView::OnMouseUp(int, int)
{
    m_scroll_view.AllowScroll(true);
    return false;
}

// More than a question: on success the row under (x, y) is already lifted. It walks down the
// sections adding up heights until it finds the row holding y. A header, a footer, a refusal by
// CanPickupRow() or a null copy leaves m_floating empty, and the result is false.
bool ClsTableEditView::IsDraggable(int x, int y)
{
    if (!InLane(x))
        return false;
    m_floating.Free();
    int top = ContentTop();
    bool done = false;
    for (unsigned long s = 0; s < m_sections.GetCount() && !done; ++s) {
        const ClsTableSection& section = m_sections[s];
        if (!section.m_header.IsNull()) {
            if (y < top + FinalHeight(*section.m_header))
                break;
            top += FinalHeight(*section.m_header);
        }
        for (unsigned long j = 0; j < section.m_rows.GetCount(); ++j) {
            const ClsPointer<ClsTableRowView>& row = section.m_rows[j];
            if (top + FinalHeight(*row) <= y) {
                top += FinalHeight(*row);
                continue;
            }
            done = true;
            bool copy = false;
            if (!CanPickupRow(s, j, copy))
                break;
            if (copy) {
                m_floating = CopyRow(s, j);
                if (m_floating.IsNull())
                    break;
                m_floating->SetSize(m_scroll_view.GetCX(),
                                    std::max(ClsTableRowView::s_default_row_height, FinalHeight(*m_floating)));
                // A copy has no source place, so nothing is taken out of the lists on release.
                m_pick_section = m_pick_row = -1;
            } else {
                m_floating = row;
                m_pick_section = static_cast<int>(s);
                m_pick_row = static_cast<int>(j);
            }
            m_grab_y = y - top;
            // The target starts as the source: a row released without being moved goes back to its
            // place, and a copy is discarded.
            m_drop_section = m_pick_section;
            m_drop_row = m_pick_row;
            PickedRow(Index(m_pick_section), Index(m_pick_row), copy);
            break;
        }
        if (done)
            break;
        if (!section.m_footer.IsNull()) {
            if (y < top + FinalHeight(*section.m_footer))
                break;
            top += FinalHeight(*section.m_footer);
        }
    }
    if (m_floating.IsNull())
        return false;
    // As a child of the table the row is placed in table coordinates and no longer moves with the
    // content. y - m_grab_y is the row's old top, so it does not jump when grabbed.
    m_scroll_view.RemoveChild(m_floating);
    AddChild(m_floating);
    m_floating->SetPosition(0, y - m_grab_y);
    m_floating->SetDivider(false);
    SetChanged(true);
    return true;
}

// Finds the place for a drop at y, counting rows as if the lifted one were gone. With no header,
// the content at 0, rows A, B, C, D each 50 high and B lifted, y = 110 passes A and C and gives
// row 2, just before D. Below everything it gives the end of the last section, and without
// sections it gives section -1.
void ClsTableEditView::FindPlace(int y, int& place_section, int& place_row) const
{
    place_section = -1;
    place_row = 0;
    int top = ContentTop();
    int previous_count = 0;
    for (unsigned long s = 0; s < m_sections.GetCount(); ++s) {
        const ClsTableSection& section = m_sections[s];
        if (!section.m_header.IsNull()) {
            if (y < top + FinalHeight(*section.m_header)) {
                // Over a header the row goes to the end of the section above. Over the very first
                // header there is none, so it becomes row 0 of section 0.
                place_section = std::max(static_cast<int>(s) - 1, 0);
                place_row = s == 0 ? 0 : previous_count;
                return;
            }
            top += FinalHeight(*section.m_header);
        }
        int j = 0;
        for (unsigned long r = 0; r < section.m_rows.GetCount(); ++r) {
            const ClsTableRowView& row = *section.m_rows[r];
            if (top + FinalHeight(row) > y) {
                place_section = static_cast<int>(s);
                place_row = j;
                return;
            }
            if (&row != m_floating.GetData()) {
                top += FinalHeight(row);
                ++j;
            }
        }
        if (!section.m_footer.IsNull()) {
            if (y < top + FinalHeight(*section.m_footer)) {
                place_section = static_cast<int>(s);
                place_row = j;
                return;
            }
            top += FinalHeight(*section.m_footer);
        }
        place_section = static_cast<int>(s);
        place_row = j;
        previous_count = j;
    }
}

bool ClsTableEditView::OnDrag(int, int y, int, int)
{
    if (!m_floating.IsNull()) {
        m_floating->SetPosition(0, y - m_grab_y);
        int section = -1;
        int row = 0;
        FindPlace(y, section, row);
        bool remove = false;
        if (!CanDropRow(Index(section), Index(row), remove)) {
            // A refused place sends the row back to where it came from; for a copy that is -1, so
            // it is dropped.
            m_drop_section = m_pick_section;
            m_drop_row = m_pick_row;
        } else if (remove) {
            // No target at all: on release the row leaves the list.
            m_drop_section = m_drop_row = -1;
        } else {
            m_drop_section = section;
            m_drop_row = row;
        }
        RepositionAll();
    }
    EdgeScroll(y);
    return true;
}

void ClsTableEditView::EdgeScroll(int y)
{
    const bool up = y < s_edge_height;
    const bool down = !up && y > Height() - s_edge_height;
    if (!up && !down) {
        StopScrolling();
        return;
    }
    // Started just once on entering an edge zone; further moves within it only refresh the
    // direction.
    if (!m_scroll_up && !m_scroll_down) {
        if (ClsApplication* application = ClsApplication::GetSingleton())
            m_scroll_timer.Start(&application->m_messageLoop, this, 0, nullptr, 100);
    }
    m_scroll_up = up;
    m_scroll_down = down;
}

void ClsTableEditView::StopScrolling()
{
    // The flags tell whether the timer was started, so they are tested before they are cleared.
    if (m_scroll_up || m_scroll_down)
        m_scroll_timer.Stop();
    m_scroll_up = m_scroll_down = false;
}

void ClsTableEditView::OnMessage(int, void*)
{
    if (m_scroll_up)
        m_scroll_view.SetScrollY(m_scroll_view.GetScrollY() - s_scroll_step);
    else if (m_scroll_down)
        m_scroll_view.SetScrollY(m_scroll_view.GetScrollY() + s_scroll_step);
}

bool ClsTableEditView::OnRelease(int, int y, float, float)
{
    if (m_floating.IsNull()) {
        StopScrolling();
        m_scroll_view.AllowScroll(true);
        return true;
    }
    ClsPointer<ClsTableRowView> row = m_floating;
    RemoveChild(row);
    // From table to content coordinates, so that the row glides into its slot from where it was
    // let go. With y = 200, a grab offset of 10, the scroll view at 40 and a scroll of 100, this
    // gives 250.
    row->SetPosition(0, y + m_scroll_view.GetScrollY() -
                            (static_cast<int>(m_scroll_view.GetY().CurrentValue()) + m_grab_y));
    // Removal must come before insertion, as m_drop_row counts the list without this row. Taking B
    // out of A, B, C, D leaves A, C, D, and inserting at 2 gives A, C, B, D.
    if (m_pick_section >= 0 && m_pick_row >= 0)
        m_sections[static_cast<unsigned long>(m_pick_section)].m_rows.RemoveAt(static_cast<unsigned long>(m_pick_row));
    if (m_drop_section >= 0 && m_drop_row >= 0) {
        m_sections[static_cast<unsigned long>(m_drop_section)].m_rows.InsertAt(static_cast<unsigned long>(m_drop_row),
                                                                               row);
        m_scroll_view.AddChild(row);
    } else if (m_pick_section >= 0) {
        // A row taken out of the list shortens it; a copy dropped where it cannot go never was in it.
        const int h = FinalHeight(*row);
        m_scroll_view.SetScrollY(std::max(0, m_scroll_view.GetScrollY() - h));
        m_scroll_view.SetMaxY(m_scroll_view.GetMaxY() - h);
    }
    // Must be empty before RepositionAll(), which would otherwise open a gap and skip the row as
    // still lifted. The local handle keeps the row in use until the end of this method.
    m_floating.Free();
    RepositionAll();
    StopScrolling();
    m_scroll_view.AllowScroll(true);
    // Told last, when the lists and the layout are final. A removed row is reported with the "no
    // place" index for both numbers.
    DroppedRow(Index(m_drop_section), Index(m_drop_row), false);
    return true;
}

bool ClsTableEditView::OnDraw(ClsViewDraw& item)
{
    const int w = Width();
    const int title = ClsTableView::s_title_height;
    item.Add(new ClsRectDraw(Fixed(0), 0, Fixed(w), title, m_title_background, Fixed(255)));
    item.Add(new ClsFontDraw(m_title_font, m_title.Text(), Fixed((w - m_title.Width()) / 2),
                             (title - m_title_font.Height()) / 2, m_title_colour, Fixed(255), 0, 0));
    item.Add(new ClsRectDraw(Fixed(0), title, Fixed(w), Height(), ClsView::s_background_colour, Fixed(255)));
    return true;
}

bool ClsTableEditView::OnRowCellClicked(unsigned long section, unsigned long row, unsigned long)
{
    return OnRowClicked(section, row);
}

bool ClsTableEditView::OnRowCellSelected(unsigned long section, unsigned long row, unsigned long)
{
    return OnRowSelected(section, row);
}

bool ClsTableEditView::OnRowCellChanged(unsigned long section, unsigned long row, unsigned long)
{
    return OnRowChanged(section, row);
}

bool ClsTableEditView::OnRowChanged(unsigned long, unsigned long)
{
    SetChanged(true);
    return true;
}
