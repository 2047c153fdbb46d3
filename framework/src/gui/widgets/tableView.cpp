#include "widgets/tableView.h"
#include "widgetValues.h"

#include "draw/drawItems.h"
#include "resourceFolder.h"

int ClsTableView::s_title_height = 40;
int ClsTableView::s_title_font_size = 18;

ClsTableView::ClsTableView()
    : m_title_background(ClsView::s_main_colour), m_title_colour(ClsView::s_text_colour),
      m_content_height(s_title_height)
{
}

ClsTableView::~ClsTableView()
{
    // While this table is destroyed its counter is gone, and so may be its owner's (a table held as a member):
    // emptying the rows passes no change up through a handle carrying either, since the scroll view leaves
    // first and the table's own changes stay held.
    HoldChanges();
    RemoveChild(m_scroll_view.GetThis());
    Free();
}

void ClsTableView::Init()
{
    m_title_font.Init(FindResourceFolder() + ClsView::s_bold_font_name, s_title_font_size);
    if (!m_title_font.IsInitialized())
        return;
    m_title.setFont(m_title_font);
    PlaceScrollView(true);
    ClsPointer<ClsView> handle;
    handle.Attach(&m_scroll_view);  // a member: owned by this table, so never counted
    AddChild(handle);
}

void ClsTableView::PlaceScrollView(bool sized)
{
    const int top = m_has_title ? s_title_height : 0;
    m_scroll_view.SetPosition(0, top);
    if (sized)
        m_scroll_view.SetSize(Width(), Height() - top);
}

void ClsTableView::SetTitle(const ClsString& title)
{
    if (!m_has_title) {
        m_has_title = true;
        m_content_height += s_title_height;
    }
    PlaceScrollView(true);
    m_title = title;
    SetChanged(true);
}

void ClsTableView::ClearTitle()
{
    if (m_has_title) {
        m_has_title = false;
        m_content_height -= s_title_height;
    }
    PlaceScrollView(true);
    m_title = ClsString("");
    SetChanged(true);
}

void ClsTableView::SetTitleColours(ClsColour background, ClsColour text)
{
    m_title_background = background;
    m_title_colour = text;
    SetChanged(true);
}

bool ClsTableView::AddSection()
{
    m_sections.Add(ClsTableSection());
    SetChanged(true);
    return true;
}

ClsTableSection& ClsTableView::LastSection()
{
    if (m_sections.IsEmpty())
        m_sections.Add(ClsTableSection());
    return m_sections[m_sections.GetCount() - 1];
}

void ClsTableView::Append(ClsView& view, ClsPointer<ClsView> handle)
{
    const int y = m_scroll_view.GetMaxY();
    view.SetPosition(0, y);
    m_scroll_view.AddChild(handle);
    m_scroll_view.SetMaxY(y + FinalHeight(view));
}

bool ClsTableView::AddHeader(ClsPointer<ClsTableHeaderFooterView> header)
{
    ClsTableSection& section = LastSection();
    if (!header.IsNull()) {
        header->SetWidth(m_scroll_view.GetCX());
        Append(*header, header);
    }
    section.m_header = header;
    SetChanged(true);
    return true;
}

bool ClsTableView::AddFooter(ClsPointer<ClsTableHeaderFooterView> footer)
{
    ClsTableSection& section = LastSection();
    if (!footer.IsNull()) {
        footer->SetWidth(m_scroll_view.GetCX());
        Append(*footer, footer);
    }
    section.m_footer = footer;
    SetChanged(true);
    return true;
}

bool ClsTableView::AddRow(ClsPointer<ClsTableRowView> row, bool visible)
{
    if (row.IsNull())
        return false;
    ClsTableSection& section = LastSection();
    const int y = m_scroll_view.GetMaxY();
    row->SetPosition(0, y);
    row->SetWidth(m_scroll_view.GetCX());
    if (visible) {
        m_scroll_view.AddChild(row);
        m_scroll_view.SetMaxY(y + FinalHeight(*row));
    }
    if (!section.m_rows.IsEmpty())
        section.m_rows[section.m_rows.GetCount() - 1]->SetDivider(true);
    row->m_section = m_sections.GetCount() - 1;
    row->m_row = section.m_rows.GetCount();
    section.m_rows.Add(row);
    SetChanged(true);
    return true;
}

bool ClsTableView::RemoveAllRows()
{
    HoldChanges();
    m_scroll_view.RemoveAllChilds();
    m_scroll_view.SetMaxY(0);
    m_sections.RemoveAll();
    SetChanged(true);
    return true;
}

bool ClsTableView::FinishedRows()
{
    RepositionRows();
    ReleaseChanges();
    return true;
}

unsigned long ClsTableView::GetRowCount(unsigned long section) const
{
    return section < m_sections.GetCount() ? m_sections[section].m_rows.GetCount() : 0;
}

bool ClsTableView::GetRow(unsigned long section, unsigned long row, ClsPointer<ClsTableRowView>& out) const
{
    if (row >= GetRowCount(section))
        return false;
    out = m_sections[section].m_rows[row];
    return true;
}

bool ClsTableView::GetRows(unsigned long section, const ClsArray<ClsPointer<ClsTableRowView>>*& out) const
{
    if (section >= m_sections.GetCount())
        return false;
    out = &m_sections[section].m_rows;
    return true;
}

bool ClsTableView::ShowRow(ClsPointer<ClsTableRowView> row, bool show)
{
    if (row.IsNull())
        return true;
    const bool attached = !row->GetParent().IsNull();
    if (show && !attached)
        m_scroll_view.AddChild(row);
    else if (!show && attached)
        m_scroll_view.RemoveChild(row);
    return true;
}

int ClsTableView::LayOut()
{
    const int width = m_scroll_view.GetCX();
    m_content_height = m_has_title ? s_title_height : 0;
    int y = 0;
    auto place = [&y](ClsView& view) {
        view.SetPosition(0, y);
        y += FinalHeight(view);
    };
    for (unsigned long s = 0; s < m_sections.GetCount(); ++s) {
        ClsTableSection& section = m_sections[s];
        if (!section.m_header.IsNull()) {
            section.m_header->SetWidth(width);
            place(*section.m_header);
        }
        for (unsigned long r = 0; r < section.m_rows.GetCount(); ++r) {
            ClsTableRowView& row = *section.m_rows[r];
            if (row.GetParent().IsNull())
                continue;
            row.SetPosition(0, y);
            row.SetWidth(width);
            y += FinalHeight(row);
        }
        if (!section.m_footer.IsNull()) {
            section.m_footer->SetWidth(width);
            place(*section.m_footer);
        }
    }
    m_content_height += y;
    const int range = m_content_height > Height() ? m_content_height - Height() : 0;
    m_scroll_view.SetScrollY(m_scroll_view.GetScrollY() > range ? range : m_scroll_view.GetScrollY());
    m_scroll_view.SetMaxY(y);
    m_scroll_view.Resize();
    return width;
}

bool ClsTableView::RepositionRows()
{
    if (m_scroll_view.GetCX() == 0)
        return true;
    while (LayOut() != m_scroll_view.GetCX()) {
    }
    return true;
}

bool ClsTableView::ScrollTo(int y)
{
    m_scroll_view.SetScrollY(y);
    return true;
}

int ClsTableView::RowTop(const ClsPointer<ClsTableRowView>& row) const
{
    int y = 0;
    for (unsigned long s = 0; s < m_sections.GetCount(); ++s) {
        const ClsTableSection& section = m_sections[s];
        if (!section.m_header.IsNull())
            y += FinalHeight(*section.m_header);
        for (unsigned long r = 0; r < section.m_rows.GetCount(); ++r) {
            const ClsPointer<ClsTableRowView>& candidate = section.m_rows[r];
            if (candidate == row)
                return y;
            if (!candidate->GetParent().IsNull())
                y += FinalHeight(*candidate);
        }
        if (!section.m_footer.IsNull())
            y += FinalHeight(*section.m_footer);
    }
    return -1;
}

bool ClsTableView::ScrollRowIntoView(ClsPointer<ClsTableRowView> row)
{
    const int y = row.IsNull() ? -1 : RowTop(row);
    if (y < 0)
        return false;
    const int h = FinalHeight(*row);
    const int offset = m_scroll_view.GetScrollY();
    const int view_height = FinalHeight(m_scroll_view);
    if (y < offset)
        m_scroll_view.SetScrollY(y - 30);
    else if (offset + view_height < y + h)
        m_scroll_view.SetScrollY(y + h - view_height + 30);
    return true;
}

bool ClsTableView::ScrollRowToTop(ClsPointer<ClsTableRowView> row)
{
    const int y = row.IsNull() ? -1 : RowTop(row);
    if (y < 0)
        return false;
    m_scroll_view.SetScrollY(y - 60);
    return true;
}

bool ClsTableView::Free()
{
    m_title_font.Free();
    RemoveAllRows();
    RepositionRows();
    ReleaseChanges();
    return true;
}

bool ClsTableView::OnResize(int w, int h)
{
    m_scroll_view.SetSize(w, m_has_title ? h - s_title_height : h);
    m_scroll_view.SetMaxX(w);
    RepositionRows();
    return true;
}

bool ClsTableView::OnDraw(ClsViewDraw& item)
{
    const int w = Width();
    if (m_has_title) {
        item.Add(new ClsRectDraw(Fixed(0), 0, Fixed(w), s_title_height, m_title_background, Fixed(255)));
        item.Add(new ClsFontDraw(m_title_font, m_title.Text(), Fixed((w - m_title.Width()) / 2),
                                 (s_title_height - m_title_font.Height()) / 2, m_title_colour, Fixed(255), 0, 0));
    }
    item.Add(new ClsRectDraw(Fixed(0), m_content_height, Fixed(w), Height(), ClsView::s_background_colour, Fixed(255)));
    return true;
}

bool ClsTableView::OnRowCellClicked(unsigned long section, unsigned long row, unsigned long)
{
    return OnRowClicked(section, row);
}

bool ClsTableView::OnRowCellSelected(unsigned long section, unsigned long row, unsigned long)
{
    return OnRowSelected(section, row);
}

bool ClsTableView::OnRowCellChanged(unsigned long section, unsigned long row, unsigned long)
{
    return OnRowChanged(section, row);
}

bool ClsTableView::OnRowChanged(unsigned long, unsigned long)
{
    SetChanged(true);
    return true;
}
