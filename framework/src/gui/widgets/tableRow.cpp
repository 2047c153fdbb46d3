/*
 * Provides the rows, headers and footers that fill the tables. The base row draws background,
 * highlight and divider, and passes clicks and changes to the table it finds by walking up its
 * parents, together with the section, row and cell numbers stored in it. The other rows add text,
 * icons, a progress bar or hosted views on top of that. Height follows from width: SetWidth()
 * wraps the text, measures it and sets both, so a table calls it before reading the height, and
 * new text changes the height only at the next such call.
 */
#include "widgets/tableRow.h"
#include "widgetValues.h"

#include <algorithm>
#include <string>
#include <vector>

#include "draw/drawItems.h"
#include "resourceFolder.h"
#include "widgets/scrollView.h"
#include "widgets/tableView.h"

// Inset of the divider from the left and right edges. The member of the same name in
// ClsTableTextRowView is the space above and below the text instead.
int ClsTableRowView::s_line_gap = 15;
int ClsTableRowView::s_default_row_height = 50;
int ClsTableRowView::s_text_size = 18;
float ClsTableRowView::s_text_contrast = 0.2f;
float ClsTableRowView::s_background_brighter = 0.05f;
float ClsTableRowView::s_line_contrast = 0.05f;

// The smaller size is for a row that also has a detail text, the second one for a row without.
int ClsTableTextRowView::s_text_size = 17;
int ClsTableTextRowView::s_text_size_2 = 18;
int ClsTableTextRowView::s_detail_text_size = 12;
int ClsTableTextRowView::s_icon_size = 18;
int ClsTableTextRowView::s_icon_size_2 = 28;
int ClsTableTextRowView::s_left_gap = 14;
int ClsTableTextRowView::s_right_gap = 18;
int ClsTableTextRowView::s_gap = 8;
int ClsTableTextRowView::s_line_gap = 14;
int ClsTableTextRowView::s_min_height = 50;
int ClsTableTextRowView::s_empty_height = 40;

int ClsTableGenericRowView::s_gap = 10;
int ClsTableGenericRowView::s_icon_size = 18;
int ClsTableGenericRowView::s_icon_size_2 = 28;

int ClsTableHeaderFooterView::s_header_text_size = 16;
int ClsTableHeaderFooterView::s_header_detail_text_size = 12;
int ClsTableHeaderFooterView::s_footer_text_size = 14;
int ClsTableHeaderFooterView::s_header_gap = 15;
int ClsTableHeaderFooterView::s_footer_gap = 10;
int ClsTableHeaderFooterView::s_empty_height = 30;
float ClsTableHeaderFooterView::s_text_contrast = 0.4f;
// Applied when a text is set, so a later change does not touch texts already stored.
bool ClsTableHeaderFooterView::s_use_uppercase = true;
int ClsTableHeaderFooterView::s_margin = 10;
int ClsTableHeaderFooterView::s_indent = 25;

int ClsTableHeaderButtonView::s_button_height = 28;
int ClsTableHeaderButtonView::s_icon_size = 34;
int ClsTableHeaderButtonView::s_gap = 14;
int ClsTableHeaderButtonView::s_right_gap = 18;

namespace {
const char* const kIconFont = "faticons_normal.ttf";
// Code points from the private use area of Unicode: they mean something only in the icon font. In
// order they belong to icon types 1, 2 and 3.
constexpr unsigned long kIconSmall = 0xE00B;
constexpr unsigned long kIconSmall2 = 0xE01B;
constexpr unsigned long kIconLarge = 0xE013;

ClsString Glyph(unsigned long code)
{
    ClsString text;
    text.AddCodePoint(code);
    return text;
}
}

// ---- ClsTableRowView

ClsTableRowView::ClsTableRowView() : m_background(DefaultBackground()) {}

ClsColour ClsTableRowView::DefaultBackground()
{
    return ClsView::s_background_colour.lighter(s_background_brighter, 0);
}

ClsColour ClsTableRowView::DefaultTextColour()
{
    return ClsView::s_text_colour.contrast(s_text_contrast, 0);
}

void ClsTableRowView::SetWidth(int w)
{
    // Keeps the height but not below the default: 30 becomes 50, 80 stays 80. Rows with wrapped
    // text have their own version that measures it.
    SetSize(w, std::max(Height(), s_default_row_height));
}

void ClsTableRowView::SetBackground(ClsColour colour)
{
    m_background.setColour(colour, animationSpeedFast);
    SetChanged(true);
}

void ClsTableRowView::ClearBackground()
{
    SetBackground(DefaultBackground());
}

void ClsTableRowView::Highlight(double alpha)
{
    m_highlight.AddAnimation(alpha, animationSpeedFast);
    SetChanged(true);
}

void ClsTableRowView::SetSelectable(bool selectable)
{
    m_selectable = selectable;
    // OnCool() does nothing for a row that cannot be selected, so a highlight that is showing has
    // to be faded out here.
    if (!selectable && m_hot)
        Highlight(0);
}

void ClsTableRowView::SetDivider(bool divider)
{
    if (m_divider == divider)
        return;
    m_divider = divider;
    SetChanged(true);
}

// Readies a row for new content. The highlight is set to 0 directly instead of through
// Highlight(), so no fade from the old use is started. The section, row and cell numbers are kept,
// and whoever places the row again must set them.
void ClsTableRowView::Reuse()
{
    m_hot = false;
    m_highlight = 0;
    SetDivider(false);
    SetChanged(true);
}

bool ClsTableRowView::OnHot()
{
    // 32 out of 255 is a tint of about 13 percent.
    if (m_selectable)
        Highlight(32);
    return true;
}

bool ClsTableRowView::OnCool()
{
    if (m_selectable)
        Highlight(0);
    return true;
}

// Expects the chain row, content view, scroll view, table. Anything else gives null, as for a row
// that has not been added yet, and the callers then return false.
ClsTableViewBase* ClsTableRowView::FindTable() const
{
    ClsView* content = m_pParent.GetData();
    if (content == nullptr)
        return nullptr;
    auto* scroll = dynamic_cast<ClsScrollView*>(content->GetParent().GetData());
    if (scroll == nullptr)
        return nullptr;
    return dynamic_cast<ClsTableViewBase*>(scroll->GetParent().GetData());
}

bool ClsTableRowView::OnChanged(ClsPointer<ClsView>)
{
    ClsTableViewBase* table = FindTable();
    if (table == nullptr)
        return false;
    table->OnRowCellChanged(m_section, m_row, m_cell);
    return true;
}

bool ClsTableRowView::OnClick(int, int)
{
    ClsTableViewBase* table = FindTable();
    if (table == nullptr)
        return false;
    // The table is offered the click first, whether or not the row is selectable. Selection is the
    // second choice, for clicks that the table did not handle.
    if (table->OnRowCellClicked(m_section, m_row, m_cell))
        return true;
    return m_selectable && table->OnRowCellSelected(m_section, m_row, m_cell);
}

bool ClsTableRowView::OnDraw(ClsViewDraw& item)
{
    item.Add(new ClsRectDraw(Fixed(0), 0, Fixed(Width()), Height(), m_background, Fixed(255)));
    return true;
}

bool ClsTableRowView::OnDraw2(ClsViewDraw& item)
{
    const int w = Width();
    const int h = Height();
    // The text colour serves as the tint, so the highlight contrasts with the background under any
    // colours; at alpha 0 it does not show.
    item.Add(new ClsRectDraw(Fixed(0), 0, Fixed(w), h, ClsView::s_text_colour, m_highlight));
    if (m_divider)
        item.Add(new ClsHLineDraw(h - 1, s_line_gap, w - s_line_gap, DefaultBackground().contrast(s_line_contrast, 0),
                                  255));
    return true;
}

// ---- ClsTableTextRowView

ClsTableTextRowView::ClsTableTextRowView()
    : m_text_colour(DefaultTextColour()), m_detail_colour(ClsView::s_main_colour)
{
    const ClsString folder = FindResourceFolder();
    // A new row has no detail text, hence the second size; SetDetailText() switches between the
    // two.
    m_font.Init(folder + ClsView::s_font_name, s_text_size_2);
    m_detail_font.Init(folder + ClsView::s_font_name, s_detail_text_size);
    m_icon_font.Init(folder + kIconFont, s_icon_size);
    m_text.setFont(m_font);
    m_detail.setFont(m_detail_font);
}

ClsTableTextRowView::~ClsTableTextRowView()
{
    // The hosted views are held by shared handles and may outlive the row, so they must not stay
    // its children.
    Host(m_begin_view, {});
    Host(m_end_view, {});
    Host(m_end_view_2, {});
}

void ClsTableTextRowView::SetText(const ClsString& text)
{
    m_text = text;
    SetChanged(true);
}

void ClsTableTextRowView::SetTextColour(ClsColour colour)
{
    m_text_colour = colour;
    SetChanged(true);
}

void ClsTableTextRowView::SetDetailText(const ClsString& text)
{
    m_detail = text;
    m_font.SetSize(text.IsEmpty() ? s_text_size_2 : s_text_size);
    m_text = ClsString(m_text.Text());  // measured again in the new size
    SetChanged(true);
}

void ClsTableTextRowView::SetDetailTextColour(ClsColour colour)
{
    m_detail_colour = colour;
    SetChanged(true);
}

// Types 1 and 2 are drawn as small icons and 3 as a large one, which needs the bigger font. -1
// means no icon and reserves no room in OnResize().
void ClsTableTextRowView::SetIcon(int icon)
{
    m_icon = icon;
    if (icon == 3)
        m_icon_font.SetSize(s_icon_size_2);
    SetChanged(true);
}

// Keeps the rule that a view is a child of the row exactly while it sits in one of the three
// places. An empty handle just clears the place.
void ClsTableTextRowView::Host(ClsPointer<ClsView>& place, ClsPointer<ClsView> view)
{
    if (!place.IsNull())
        RemoveChild(place);
    place = view;
    if (!place.IsNull())
        AddChild(place);
}

void ClsTableTextRowView::CentreY(ClsView& view, int x) const
{
    view.SetPosition(x, (Height() - static_cast<int>(view.GetHeight().FinalValue())) / 2);
}

namespace {
int WidthOf(const ClsPointer<ClsView>& view)
{
    return view.IsNull() ? 0 : static_cast<int>(view->GetWidth().FinalValue());
}
}

void ClsTableTextRowView::SetBeginView(ClsPointer<ClsView> view)
{
    Host(m_begin_view, view);
    if (!view.IsNull())
        CentreY(*view, s_left_gap);
    SetChanged(true);
}

void ClsTableTextRowView::SetEndView(ClsPointer<ClsView> view)
{
    Host(m_end_view, view);
    if (!view.IsNull()) {
        CentreY(*view, Width() - WidthOf(view) - s_right_gap);
        // The second view stands to the left of the first and has to move with it. In a row 320
        // wide, a first view of 40 goes to x = 262 and a second of 30 to 224, which leaves the gap
        // of 8 between them.
        if (!m_end_view_2.IsNull())
            CentreY(*m_end_view_2, Width() - WidthOf(view) - s_right_gap - WidthOf(m_end_view_2) - s_gap);
    }
    SetChanged(true);
}

void ClsTableTextRowView::SetEndView2(ClsPointer<ClsView> view)
{
    Host(m_end_view_2, view);
    if (!view.IsNull()) {
        const int w = WidthOf(view);
        // Gives the same place as SetEndView(), so the two views can be set in either order.
        CentreY(*view, m_end_view.IsNull() ? Width() - (w + s_right_gap)
                                           : Width() - (WidthOf(m_end_view) + s_right_gap + w + s_gap));
    }
    SetChanged(true);
}

int ClsTableTextRowView::LeftMargin() const
{
    // Where the text starts: 14 without a begin view, and 46 with one that is 24 wide.
    return s_left_gap + (m_begin_view.IsNull() ? 0 : WidthOf(m_begin_view) + s_gap);
}

int ClsTableTextRowView::RightMargin() const
{
    // Each end view takes its width and a gap: views of 40 and 30 make 18 + 48 + 38 = 104. Text is
    // wrapped between the two margins, and SetWidth() and OnDraw() must use the same ones or the
    // height would not fit the lines.
    int right = s_right_gap;
    for (const ClsPointer<ClsView>* view : {&m_end_view, &m_end_view_2})
        if (!view->IsNull())
            right += s_gap + WidthOf(*view);
    return right;
}

void ClsTableTextRowView::SetWidth(int w)
{
    // Without a width there is nothing to wrap against, so the row keeps its size.
    if (w == 0)
        return;
    int h = s_empty_height;
    // A text measured 44 high gives 44 + 28 = 72. One of 20 gives 48 and is raised to the minimum
    // of 50. A row without text is 40.
    if (!m_text.Text().IsEmpty())
        h = std::max(s_min_height,
                     m_font.HeightWrapped(m_text.Text(), w - LeftMargin() - RightMargin()) + 2 * s_line_gap);
    SetSize(w, h);
}

bool ClsTableTextRowView::OnResize(int w, int h)
{
    auto centre = [h](ClsView& view, int x) {
        view.SetPosition(x, (h - static_cast<int>(view.GetHeight().FinalValue())) / 2);
    };
    if (!m_begin_view.IsNull())
        centre(*m_begin_view, s_left_gap);
    // r is the distance from the right edge that is already taken. With an icon it starts at 18 +
    // 8 + 18 = 44, so in a width of 320 an end view of 40 goes to x = 236 and a second one of 30
    // to 198.
    int r = s_right_gap + (m_icon != -1 ? s_gap + s_icon_size : 0);
    if (!m_end_view.IsNull()) {
        centre(*m_end_view, w - r - WidthOf(m_end_view));
        r += WidthOf(m_end_view) + s_gap;
    }
    if (!m_end_view_2.IsNull())
        centre(*m_end_view_2, w - r - WidthOf(m_end_view_2));
    return true;
}

namespace {

// The text, or the longest start of it (whole code points, trailing blanks dropped) that fits in width with
// an ellipsis after it.
ClsString ElideToWidth(const ClsDisplayFont& font, const ClsString& text, int width)
{
    // A width of 0 or less leaves no room to measure against, and the text is returned whole.
    if (width <= 0 || font.Width(text) <= width)
        return text;
    static const char s_ellipsis[] = "\xE2\x80\xA6";
    const std::string whole(static_cast<const char*>(text));
    std::vector<size_t> ends;   // the byte length of the first 1, 2, ... code points
    // In UTF-8 a byte of the form 10xxxxxx continues a code point, so a cut is allowed only before
    // another kind of byte or at the end. Bytes 61 C3 A9 give the ends 1 and 3, and the two-byte
    // character is not split.
    for (size_t i = 1; i <= whole.size(); ++i)
        if (i == whole.size() || (static_cast<unsigned char>(whole[i]) & 0xC0) != 0x80)
            ends.push_back(i);
    auto start = [&](size_t count) {
        std::string kept = count == 0 ? std::string() : whole.substr(0, ends[count - 1]);
        // If only blanks are left, the search returns npos, which plus 1 is 0, so everything is
        // erased and the ellipsis stands alone.
        kept.erase(kept.find_last_not_of(" \t") + 1);
        return ClsString((kept + s_ellipsis).c_str());
    };
    // The whole text is known not to fit, so at most one code point less is tried. The search
    // relies on the width growing with the number of code points.
    size_t low = 0, high = ends.size() - 1;   // the start of low code points fits (or low is 0)
    while (low < high) {
        // Rounded up so that the loop ends: with low = 3 and high = 4 it tries 4, whereas rounding
        // down would try 3 again and again.
        const size_t middle = (low + high + 1) / 2;
        if (font.Width(start(middle)) <= width)
            low = middle;
        else
            high = middle - 1;
    }
    return start(low);
}

}  // namespace

bool ClsTableTextRowView::OnDraw(ClsViewDraw& item)
{
    ClsTableRowView::OnDraw(item);
    const int w = Width();
    const int h = Height();
    const int left = LeftMargin();
    const int wrap = w - left - RightMargin();
    const bool detail = !m_detail.Text().IsEmpty();
    // The text starts higher when a detail line has to follow. It is wrapped, while the detail is
    // cut to a single line and placed below the measured height of the text.
    item.Add(new ClsFontWrappedDraw(m_font, m_text.Text(), left, detail ? 10 : 15, m_text_colour, Fixed(255), 0, wrap,
                                    -1));
    if (detail)
        item.Add(new ClsFontDraw(m_detail_font, ElideToWidth(m_detail_font, m_detail.Text(), wrap), Fixed(left),
                                 10 + m_font.HeightWrapped(m_text.Text(), wrap), m_detail_colour, Fixed(255), 0, 0));
    if (m_icon == 1 || m_icon == 2)
        item.Add(new ClsFont2Draw(m_icon_font, m_icon == 1 ? kIconSmall : kIconSmall2, w - 30, (h - s_icon_size) / 2,
                                  m_text_colour, Fixed(255), 0));
    else if (m_icon == 3)
        item.Add(new ClsFont2Draw(m_icon_font, kIconLarge, w - 40, (h - s_icon_size_2) / 2, m_text_colour, Fixed(255),
                                  0));
    return true;
}

// ---- ClsProgressRowView

bool ClsProgressRowView::SetProgress(double fraction, int ms, double target)
{
    // Progress is kept in pixels, so the row must have its width before this call. At a width of
    // 320, a fraction of 0.25 gives 80, and with a target of 1 the bar then runs evenly to 320 in
    // ms. When ms is 0 the target is ignored and the bar stands still.
    m_progress = fraction * m_progress_width;
    if (ms != 0)
        m_progress.AddAnimation(target * m_progress_width, ms, AnimationLinear);
    SetChanged(true);
    return true;
}

bool ClsProgressRowView::OnResize(int w, int h)
{
    // Scales the bar with the row: 80 of 320 becomes 160 of 640. The first resize has no old width
    // to divide by. The cast matters, as 480 / 320 in integers would be 1.
    if (m_progress_width != 0)
        m_progress *= double(w) / m_progress_width;
    m_progress_width = w;
    return ClsTableTextRowView::OnResize(w, h);
}

bool ClsProgressRowView::OnDraw(ClsViewDraw& item)
{
    ClsTableTextRowView::OnDraw(item);
    // Added after the text and so drawn over it, but at alpha 32 the text shows through.
    auto* bar = new ClsRectDraw(Fixed(0), 0, m_progress, Height(), m_progress_colour, Fixed(32));
    bar->m_delay = 100;
    item.Add(bar);
    return true;
}

// ---- ClsTableGenericRowView

ClsTableGenericRowView::ClsTableGenericRowView()
{
    m_icon_font.Init(FindResourceFolder() + kIconFont, s_icon_size);
    m_icon.setFont(m_icon_font);
}

ClsTableGenericRowView::~ClsTableGenericRowView()
{
    if (!m_view.IsNull())
        RemoveChild(m_view);
}

bool ClsTableGenericRowView::SetView(ClsPointer<ClsView> view, bool stretch)
{
    if (!m_view.IsNull())
        RemoveChild(m_view);
    m_view = view;
    m_stretch = stretch;
    // A null view clears the place and leaves the size of the row unchanged.
    if (view.IsNull())
        return false;
    AddChild(view);
    PlaceView(Width());
    // The height follows the view with a gap above and below: 60 gives 80, while 20 gives 40 and
    // is raised to 50.
    SetSize(Width(), std::max(s_default_row_height,
                              static_cast<int>(view->GetHeight().FinalValue()) + 2 * s_gap));
    return true;
}

void ClsTableGenericRowView::PlaceView(int width)
{
    if (m_view.IsNull())
        return;
    // The icon's width is set aside before the view is centred. With a row of 320 and an icon 18
    // wide, 302 remain: a stretched view becomes 282 wide at x = 10, and a fixed one of 100 goes
    // to x = 101. Stretching must come first, as the position depends on the width.
    const int available = width - (m_icon.Text().IsEmpty() ? 0 : m_icon.Width());
    if (m_stretch)
        m_view->SetSize(available - 2 * s_gap, static_cast<int>(m_view->GetHeight().FinalValue()));
    m_view->SetPosition((available - WidthOf(m_view)) / 2, s_gap);
}

bool ClsTableGenericRowView::SetIcon(int type)
{
    if (type == 3) {
        // The size is set before the glyph is assigned, because the width that PlaceView()
        // reserves depends on it. Types other than 1, 2 and 3 leave the current icon as it is.
        m_icon_font.SetSize(s_icon_size_2);
        m_icon = Glyph(kIconLarge);
    } else if (type == 1 || type == 2) {
        m_icon = Glyph(type == 1 ? kIconSmall : kIconSmall2);
    }
    PlaceView(Width());
    SetChanged(true);
    return true;
}

bool ClsTableGenericRowView::OnResize(int w, int)
{
    PlaceView(w);
    return true;
}

bool ClsTableGenericRowView::OnDraw(ClsViewDraw& item)
{
    ClsTableRowView::OnDraw(item);
    if (m_icon.Text().IsEmpty())
        return true;
    // The type itself is not stored, so the glyph tells which size and offset to use.
    const bool large = m_icon.Text() == Glyph(kIconLarge);
    const int x = Width() - (large ? 40 : 30);
    const int y = (Height() - (large ? s_icon_size_2 : s_icon_size)) / 2;
    item.Add(new ClsFontDraw(m_icon_font, m_icon.Text(), Fixed(x), y, DefaultTextColour(), Fixed(255), 0, 0));
    return true;
}

// ---- ClsTableButtonRowView

ClsTableButtonRowView::ClsTableButtonRowView() : m_text_colour(DefaultTextColour())
{
    m_font.Init(FindResourceFolder() + ClsView::s_font_name, ClsTableRowView::s_text_size);
    m_text.setFont(m_font);
    // Makes the row light up under the pointer and turns clicks that the table leaves unhandled
    // into selections.
    m_selectable = true;
}

void ClsTableButtonRowView::SetText(const ClsString& text)
{
    m_text = text;
    SetChanged(true);
}

void ClsTableButtonRowView::SetColour(const ClsColour& colour)
{
    m_text_colour = colour;
    SetChanged(true);
}

bool ClsTableButtonRowView::OnDraw(ClsViewDraw& item)
{
    ClsTableRowView::OnDraw(item);
    item.Add(new ClsFontDraw(m_font, m_text.Text(), Fixed((Width() - m_text.Width()) / 2), 15, m_text_colour,
                             Fixed(255), 0, 0));
    return true;
}

// ---- ClsTableHeaderFooterView

ClsTableHeaderFooterView::ClsTableHeaderFooterView(bool header, bool bold) : m_is_header(header)
{
    const ClsString path = FindResourceFolder() + (bold ? ClsView::s_bold_font_name : ClsView::s_font_name);
    m_font.Init(path, header ? s_header_text_size : s_footer_text_size);
    m_detail_font.Init(path, s_header_detail_text_size);
}

ClsString ClsTableHeaderFooterView::Stored(const ClsString& text) const
{
    return m_is_header && s_use_uppercase ? text.Upper() : text;
}

void ClsTableHeaderFooterView::SetText(const ClsString& text)
{
    m_text = Stored(text);
}

void ClsTableHeaderFooterView::SetDetailText(const ClsString& text)
{
    m_detail = Stored(text);
}

void ClsTableHeaderFooterView::SetWidth(int w)
{
    int height = s_empty_height;
    // With text measured 20 high, a header is 20 + 20 + 15 = 55 and a footer 50. The extra gap
    // ends up above a header's text, which is drawn from the bottom up, and below a footer's,
    // which is drawn from the top down.
    if (!m_text.IsEmpty())
        height = m_font.HeightWrapped(m_text, WrapWidth(w)) + 2 * s_margin + (m_is_header ? s_header_gap : s_footer_gap);
    SetSize(w, height);
}

bool ClsTableHeaderFooterView::OnDraw(ClsViewDraw& item)
{
    const int w = static_cast<int>(m_width.FinalValue());
    const int h = static_cast<int>(m_height.FinalValue());
    item.Add(new ClsRectDraw(Fixed(0), 0, Fixed(w), h, ClsView::s_background_colour, Fixed(255)));
    const ClsColour colour = ClsView::s_text_colour.contrast(s_text_contrast, 0);
    const int wrap = WrapWidth(w);
    if (!m_is_header) {
        item.Add(new ClsFontWrappedDraw(m_font, m_text, s_indent, s_margin, colour, Fixed(255), 0, wrap, -1));
    } else if (m_detail.IsEmpty()) {
        const int text_height = m_font.HeightWrapped(m_text, wrap);
        item.Add(new ClsFontWrappedDraw(m_font, m_text, s_indent, h - text_height - s_margin, colour, Fixed(255), 0,
                                        wrap, -1));
    } else {
        // Both offsets come from font sizes and not from a measured height: the text starts 48
        // above the bottom and the detail 26, which leaves 22 for the text and so suits a single
        // line.
        item.Add(new ClsFontWrappedDraw(m_font, m_text, s_indent,
                                        h - (s_header_text_size + s_header_detail_text_size + 2 * s_margin), colour,
                                        Fixed(255), 0, wrap, -1));
        item.Add(new ClsFontWrappedDraw(m_detail_font, m_detail, s_indent, h - (s_header_text_size + s_margin),
                                        ClsView::s_main_colour, Fixed(255), 0, wrap, -1));
    }
    return true;
}

// ---- ClsTableHeaderButtonView

namespace {
// Member views are attached without a counter: the header owns them.
ClsPointer<ClsView> MemberHandle(ClsView& view)
{
    ClsPointer<ClsView> handle;
    handle.Attach(&view);
    return handle;
}
}

ClsTableHeaderButtonView::ClsTableHeaderButtonView(bool bold, const ClsString& iconFont)
    : ClsTableHeaderFooterView(true, bold)
{
    // Both members are set up here but stay out of the child list until SetButton() or SetIcon()
    // adds them.
    m_button.Init();
    m_icon_view.Init(iconFont.IsEmpty() ? ClsView::s_bold_font_name : iconFont);
    m_icon_view.ClearBackground();
    m_button.SetColour(ClsView::s_main_colour);
    m_button.SetTextColour(ClsView::s_text_colour);
}

ClsTableHeaderButtonView::~ClsTableHeaderButtonView()
{
    for (ClsView* view : {static_cast<ClsView*>(&m_button), static_cast<ClsView*>(&m_icon_view)})
        if (view->GetParent().GetData() == this)
            RemoveChild(view->GetThis());
}

void ClsTableHeaderButtonView::PlaceAtCorner(ClsView& view, int width, int height)
{
    // In a header of 320 by 55, a button 80 wide goes to x = 222 and y = 13. The button and the
    // icon share this corner, so a header that used both would show them on top of each other.
    view.SetPosition(width - static_cast<int>(view.GetWidth().FinalValue()) - s_right_gap,
                     height - s_button_height - s_gap);
}

void ClsTableHeaderButtonView::SetButton(const ClsString& title, ClsPointer<ClsView> target, ClsViewCallback callback)
{
    // May be called again to change the button: it is added just the first time.
    if (m_button.GetParent().IsNull())
        AddChild(MemberHandle(m_button));
    m_button.SetTitle(title);
    m_button.SetCallback(target, callback);
    // The title decides the width and the width decides the corner position, so these three steps
    // must keep their order.
    m_button.SetWidthToFit(s_button_height);
    PlaceAtCorner(m_button, static_cast<int>(m_width.FinalValue()), static_cast<int>(m_height.FinalValue()));
}

void ClsTableHeaderButtonView::SetIcon(int glyph, ClsPointer<ClsView> target, ClsViewCallback callback)
{
    if (m_icon_view.GetParent().IsNull())
        AddChild(MemberHandle(m_icon_view));
    m_icon_view.SetIcon(glyph);
    m_icon_view.SetCallback(target, callback);
    m_icon_view.SetSize(s_icon_size, s_icon_size);
    PlaceAtCorner(m_icon_view, static_cast<int>(m_width.FinalValue()), static_cast<int>(m_height.FinalValue()));
}

bool ClsTableHeaderButtonView::OnResize(int w, int h)
{
    ClsTableHeaderFooterView::OnResize(w, h);
    // Uses the new size as passed in. A member that has not been added is moved as well, which has
    // no visible effect.
    PlaceAtCorner(m_button, w, h);
    PlaceAtCorner(m_icon_view, w, h);
    return true;
}
