/*
 * Lays out and draws three kinds of table row, each a label with one control: an edit field, a
 * slider or a toggle. Each constructor binds the font, measures the label and adds the control as
 * a child. OnResize then places the control and points its callback at the row's OnChanged. In the
 * slider and toggle rows a new label or control width can run OnResize again through Relayout,
 * with the row's final size. OnDraw lets the base row draw first and then adds the label.
 */
#include "widgets/controlRows.h"

#include "draw/drawItems.h"
#include "resourceFolder.h"

#include <algorithm>

int ClsTableEditRowView::s_gap_x = 15;
int ClsTableEditRowView::s_gap_y = 10;
int ClsTableSliderRowView::s_margin_x = 15;
int ClsTableSliderRowView::s_gap_x = 7;
int ClsTableSliderRowView::s_margin_y = 10;
int ClsTableToggleRowView::s_gap_x = 15;
int ClsTableToggleRowView::s_gap_y = 10;

namespace {

constexpr int kLabelY = 15;

int FinalInt(const ClsAnimatedValue& value) { return int(value.FinalValue()); }

// The label at x, y = 15, in the row text colour.
void DrawLabel(ClsViewDraw& item, const ClsDisplayFont& font, const ClsFontString& label, int x)
{
    item.Add(new ClsFontDraw(font, label.Text(), ClsAnimatedValue(x, 0), kLabelY,
                             ClsView::s_text_colour.contrast(ClsTableRowView::s_text_contrast, 0),
                             ClsAnimatedValue(255, 0), 0, 0));
}

// Binds the label font and measures the label with it.
void InitLabel(ClsDisplayFont& font, ClsFontString& label)
{
    font.Init(FindResourceFolder() + ClsView::s_font_name, ClsTableRowView::s_text_size);
    label.setFont(font);
}

// Adds a control held by value as a child of row, without a counter.
void AddMember(ClsView& row, ClsView& member)
{
    ClsPointer<ClsView> handle;
    handle.Attach(&member);
    row.AddChild(handle);
}

// The row's operation for a control's callback.
ClsViewCallback ChangedOperation() { return static_cast<ClsViewCallback>(&ClsTableRowView::OnChanged); }

}  // namespace

// ---- edit row

ClsTableEditRowView::ClsTableEditRowView()
{
    InitLabel(m_font, m_text);
    m_edit.Init();
    AddMember(*this, m_edit);
}

bool ClsTableEditRowView::SetText(const ClsString& text)
{
    m_text = text;
    SetChanged(true);
    return true;
}

bool ClsTableEditRowView::OnResize(int width, int height)
{
    // Bound at every resize, not in the constructor, so GetThis() is asked for when the row is
    // already in use; before the first OnResize this class has given the edit no target.
    m_edit.SetCallback(GetThis(), ChangedOperation());
    int label = m_text.Width();
    // The gap between label and edit exists only when there is a label. Width 400 with an 80 wide
    // label puts the edit at 15 + 15 + 80 = 110 with a width of 275, so it ends at 385, 15 short
    // of the row's edge.
    int d = m_text.Text().IsEmpty() ? 0 : s_gap_x;
    m_edit.SetPosition(s_gap_x + d + label, s_gap_y);
    m_edit.SetSize(width - 2 * s_gap_x - d - label, height - 2 * s_gap_y);
    return true;
}

bool ClsTableEditRowView::OnDraw(ClsViewDraw& item)
{
    ClsTableRowView::OnDraw(item);
    DrawLabel(item, m_font, m_text, s_gap_x);
    return true;
}

// ---- slider row

ClsTableSliderRowView::ClsTableSliderRowView()
{
    InitLabel(m_font, m_text);
    m_slider.Init();
    AddMember(*this, m_slider);
}

void ClsTableSliderRowView::Relayout() { OnResize(FinalInt(m_width), FinalInt(m_height)); }

bool ClsTableSliderRowView::SetText(const ClsString& text)
{
    m_text = text;
    // The label's width enters the layout only while the slider's width is automatic (0); a fixed
    // slider stays where it is.
    if (m_slider_width == 0)
        Relayout();
    SetChanged(true);
    return true;
}

bool ClsTableSliderRowView::SetSliderWidth(int width)
{
    m_slider_width = width;
    Relayout();
    return true;
}

bool ClsTableSliderRowView::SetEndView(ClsPointer<ClsView> view)
{
    if (view.GetData() == m_end_view.GetData())
        return true;
    if (!m_end_view.IsNull()) {
        RemoveChild(m_end_view);
        m_end_view.Free();
    }
    if (!view.IsNull()) {
        m_end_view = view;
        AddChild(view);
        // The same place OnResize computes for the end view: in a row 400 wide, a view 60 wide
        // goes to 400 - 60 - 15 = 325.
        int w = FinalInt(view->GetWidth());
        view->SetPosition(FinalInt(m_width) - w - s_margin_x, (FinalInt(m_height) - FinalInt(view->GetHeight())) / 2);
    }
    SetChanged(true);
    return true;
}

bool ClsTableSliderRowView::OnResize(int width, int height)
{
    m_slider.SetCallback(GetThis(), ChangedOperation());
    // a is the right edge of the space still free and moves left as things are placed: width 400
    // gives 385, an end view 60 wide makes it 325, and the gap leaves 318.
    int a = width - s_margin_x;
    if (!m_end_view.IsNull()) {
        a -= FinalInt(m_end_view->GetWidth());
        m_end_view->SetPosition(a, (height - FinalInt(m_end_view->GetHeight())) / 2);
        a -= s_gap_x;
    }
    // A width of 0 means automatic: the slider fills what the label and its margins leave. With a
    // = 318 and a label of 80 it is 318 - 30 - 80 = 208 wide and starts at 110.
    int s = m_slider_width != 0 ? m_slider_width : a - 2 * s_margin_x - m_text.Width();
    m_slider.SetPosition(a - s, s_margin_y);
    m_slider.SetSize(s, height - 2 * s_margin_y);
    return true;
}

bool ClsTableSliderRowView::OnDraw(ClsViewDraw& item)
{
    ClsTableRowView::OnDraw(item);
    DrawLabel(item, m_font, m_text, s_margin_x);
    return true;
}

// ---- toggle row

ClsTableToggleRowView::ClsTableToggleRowView()
{
    InitLabel(m_font, m_text);
    m_toggle.Init();
    AddMember(*this, m_toggle);
}

void ClsTableToggleRowView::Relayout() { OnResize(FinalInt(m_width), FinalInt(m_height)); }

bool ClsTableToggleRowView::SetText(const ClsString& text)
{
    m_text = text;
    if (m_toggle_width == 0)
        Relayout();
    SetChanged(true);
    return true;
}

bool ClsTableToggleRowView::SetToggleWidth(int width)
{
    m_toggle_width = width;
    Relayout();
    return true;
}

bool ClsTableToggleRowView::OnResize(int width, int height)
{
    m_toggle.SetCallback(GetThis(), ChangedOperation());
    int label = m_text.Width();
    int x = s_gap_x;
    int w = width - 2 * s_gap_x;
    // A fixed width puts the toggle against the right margin, whatever the label: width 400 and
    // toggle 100 give x = 285. Otherwise it fills the space after the label, or the whole row
    // between the gaps when the label is empty.
    if (m_toggle_width != 0) {
        x = width - m_toggle_width - s_gap_x;
        w = m_toggle_width;
    } else if (label > 0) {
        x = label + 2 * s_gap_x;
        w = width - label - 3 * s_gap_x;
    }
    m_toggle.SetPosition(x, s_gap_y);
    m_toggle.SetSize(w, height - 2 * s_gap_y);
    return true;
}

bool ClsTableToggleRowView::OnDraw(ClsViewDraw& item)
{
    ClsTableRowView::OnDraw(item);
    DrawLabel(item, m_font, m_text, s_gap_x);
    return true;
}
