/*
 * A tab page with a row of buttons along the bottom and the selected tab's view above it. Layout
 * gives each button a share of the width by its weight, and a strip along the top of the row marks
 * the selected one. AddTab only prepares a tab: its view enters the tree when SelectTab chooses
 * it, which also takes the other views out and glides the strip across. Clicks are matched to
 * buttons here, by position.
 */
#include "widgets/tabView.h"
#include "widgetValues.h"

#include "draw/draw.h"
#include "draw/drawItems.h"
#include "draw/image.h"
#include "resourceFolder.h"
#include "utilities.h"
#include "view/platform.h"
#include "widgets/buttonView.h"

int ClsTabButtonView::s_text_size = 12;
int ClsTabButtonView::s_y_1 = 5;
int ClsTabButtonView::s_y_2 = 20;
int ClsTabButtonView::s_hot_gap = 0;

int ClsTabView::s_height = 70;
int ClsTabView::s_bar_height = 6;

namespace {
// The colour of icons, labels, the strip and the hover highlight: the controls' text colour.
ClsColour TextColour()
{
    return ClsButtonView::s_default_text_colour();
}

}

bool ClsTabButtonView::Init(const ClsString& icon, const ClsString& title)
{
    // The label comes first: a tab whose icon file is missing still says what it is.
    m_font.Init(FindResourceFolder() + ClsView::s_font_name, s_text_size);
    m_label.setFont(m_font);
    m_label = title;
    ClsDisplayPng png;
    // AddTab ignores a false result, so a tab without its icon is still added and keeps its label.
    if (!png.OpenFile(icon, m_icon))
        return false;
    unsigned char r, g, b;
    TextColour().getRGB(r, g, b);
    colourize(m_icon, r, g, b);
    return true;
}

bool ClsTabButtonView::OnHot()
{
    // The highlight value is used as the alpha of the rectangle in OnDraw2, so 64 of 255 tints the
    // button by about a quarter.
    m_highlight.AddAnimation(64, animationSpeedFast, AnimationExponentialOut, 1.2);
    SetChanged(true);
    return true;
}

bool ClsTabButtonView::OnCool()
{
    m_highlight.AddAnimation(0, animationSpeedFast, AnimationExponentialOut, 1.2);
    SetChanged(true);
    return true;
}

bool ClsTabButtonView::OnDraw(ClsViewDraw& item)
{
    const int w = static_cast<int>(m_width.FinalValue());
    const int h = static_cast<int>(m_height.FinalValue());
    const int iconWidth = m_icon.X2() - m_icon.X1();
    const int iconHeight = m_icon.Y2() - m_icon.Y1();
    if (iconWidth > 0)
        item.Add(new ClsSurfaceDraw(m_icon, (w - iconWidth) / 2, (h - iconHeight) / 2 - s_y_1, false));
    // A label that does not fit is left out rather than cut.
    if (m_label.Width() < w && !m_label.Text().IsEmpty())
        item.Add(new ClsFontDraw(m_font, m_label.Text(), Fixed((w - m_label.Width()) / 2), h - s_y_1 - s_y_2,
                                 TextColour(), Fixed(255), 0, 0));
    return true;
}

bool ClsTabButtonView::OnDraw2(ClsViewDraw& item)
{
    if (!hasPointer())
        return true;
    const int w = static_cast<int>(m_width.FinalValue());
    const int h = static_cast<int>(m_height.FinalValue());
    item.Add(new ClsRectDraw(Fixed(s_hot_gap), s_hot_gap, Fixed(w - s_hot_gap), h - 2 * s_hot_gap, TextColour(),
                             m_highlight));
    return true;
}

int ClsTabView::TabWidth(unsigned long index, int width) const
{
    // Weights 1, 1 and 2 share a width of 400 as 100, 100 and 200. A zero total gives 0 instead of
    // a division by zero.
    return m_total > 0 ? Round(width * m_tabs[index].m_weight / m_total) : 0;
}

// Sums the rounded widths, so that each tab starts exactly where the one before it ends. Three
// equal tabs in a width of 100 start at 0, 33 and 66; the last ends at 99 and one column belongs
// to no tab.
int ClsTabView::TabX(unsigned long index, int width) const
{
    int x = 0;
    for (unsigned long i = 0; i < index; ++i)
        x += TabWidth(i, width);
    return x;
}

void ClsTabView::Layout(int width, int height, bool placeStrip)
{
    for (unsigned long i = 0; i < m_tabs.GetCount(); ++i) {
        const ClsTab& tab = m_tabs[i];
        const int x = TabX(i, width);
        const int w = TabWidth(i, width);
        // With height 800, s_height 70 and a safe margin of 20 the buttons start at 710.
        tab.m_pButton->SetPosition(x, height - s_height - m_safe_bottom);
        tab.m_pButton->SetSize(w, s_height);
        // On a resize the strip is set to the selected tab at once. AddTab passes false and leaves
        // it alone.
        if (placeStrip && tab.m_pButton->IsSelected()) {
            m_bar_x1 = x;
            m_bar_x2 = x + w;
        }
    }
}

bool ClsTabView::AddTab(const ClsString& icon, const ClsString& title, ClsPointer<ClsView> view, double weight)
{
    ClsPointer<ClsTabButtonView> button(new ClsTabButtonView);
    button->Init(icon, title);
    m_tabs.Add(ClsTab {button, view, weight});
    // The total must include the new weight before Layout runs, as every earlier tab gets narrower
    // too.
    m_total += weight;
    const int width = static_cast<int>(m_width.FinalValue());
    const int height = static_cast<int>(m_height.FinalValue());
    Layout(width, height, false);
    if (!view.IsNull()) {
        view->SetPosition(0, 0);
        view->SetSize(width, height - s_height);
    }
    AddChild(button);
    SetChanged(true);
    return true;
}

// An index past the end matches no tab, so all of them are deselected and all views leave the
// tree.
void ClsTabView::SelectTab(unsigned long index)
{
    const int width = static_cast<int>(m_width.FinalValue());
    for (unsigned long i = 0; i < m_tabs.GetCount(); ++i) {
        const ClsTab& tab = m_tabs[i];
        tab.m_pButton->SetSelected(i == index);
        if (i == index) {
            if (!tab.m_pView.IsNull())
                AddChild(tab.m_pView);
            const int x = TabX(i, width);
            m_bar_x1.AddAnimation(x, animationSpeedFast, AnimationExponentialOut, 1.2);
            m_bar_x2.AddAnimation(x + TabWidth(i, width), animationSpeedFast, AnimationExponentialOut, 1.2);
        } else if (!tab.m_pView.IsNull()) {
            RemoveChild(tab.m_pView);
        }
    }
    SetChanged(true);
}

void ClsTabView::Free()
{
    for (unsigned long i = 0; i < m_tabs.GetCount(); ++i) {
        RemoveChild(m_tabs[i].m_pButton);
        if (!m_tabs[i].m_pView.IsNull())
            RemoveChild(m_tabs[i].m_pView);
    }
    m_tabs.RemoveAll();
    // A total left over from the old tabs would make the next ones too narrow.
    m_total = 0;
    SetChanged(true);
}

bool ClsTabView::OnResize(int width, int height)
{
    Layout(width, height, true);
    for (unsigned long i = 0; i < m_tabs.GetCount(); ++i)
        if (!m_tabs[i].m_pView.IsNull()) {
            m_tabs[i].m_pView->SetPosition(0, 0);
            m_tabs[i].m_pView->SetSize(width, height - s_height - m_safe_bottom);
        }
    return true;
}

bool ClsTabView::OnDraw(ClsViewDraw& item)
{
    // Both ends of the strip are animated separately, so it changes its width on the way between
    // tabs of unequal weight.
    m_bar_x1.DoAnimation();
    m_bar_x2.DoAnimation();
    const int width = static_cast<int>(m_width.FinalValue());
    const int height = static_cast<int>(m_height.FinalValue());
    const int top = height - m_safe_bottom - s_height;
    // The background runs down to the view's bottom edge and so fills the safe margin below the
    // buttons as well.
    item.Add(new ClsRectDraw(Fixed(0), top, Fixed(width), height, ClsView::s_main_colour, Fixed(255)));
    item.Add(new ClsRectDraw(m_bar_x1, top, m_bar_x2, top + s_bar_height, TextColour(), Fixed(255)));
    return true;
}

bool ClsTabView::InBar(int y) const
{
    // There is no lower limit, so a click in the safe margin below a button still selects its tab.
    return y > static_cast<int>(m_height.FinalValue()) - s_height - m_safe_bottom;
}

unsigned long ClsTabView::TabAt(int x) const
{
    for (unsigned long i = 0; i < m_tabs.GetCount(); ++i) {
        const ClsTabButtonView& button = *m_tabs[i].m_pButton;
        const int start = Round(button.GetX().CurrentValue());
        if (x >= start && x < start + static_cast<int>(button.GetWidth().FinalValue()))
            return i;
    }
    // The tab count stands for no tab; callers compare against it before using the index.
    return m_tabs.GetCount();
}

bool ClsTabView::IsClickable(int x, int y)
{
    return InBar(y) && TabAt(x) < m_tabs.GetCount();
}

bool ClsTabView::OnClick(int x, int y)
{
    if (InBar(y) && TabAt(x) < m_tabs.GetCount())
        SelectTab(TabAt(x));
    return true;
}
