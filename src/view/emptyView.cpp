#include "emptyView.h"

#include "draw/drawItems.h"
#include "resourceFolder.h"

int ClsEmptyView::s_text_size = 28;

void ClsEmptyView::Init()
{
    m_font.Init(FindResourceFolder() + ClsView::s_bold_font_name, s_text_size);
    m_name.setFont(m_font);
    m_name = "Velmora";
}

bool ClsEmptyView::OnDraw(ClsViewDraw& item)
{
    const int w = static_cast<int>(m_width.FinalValue());
    const int h = static_cast<int>(m_height.FinalValue());
    item.Add(new ClsFontDraw(m_font, m_name.Text(), ClsAnimatedValue((w - m_name.Width()) / 2, 0),
                             (h - m_name.Height()) / 2, ClsView::s_text_colour.darker(0.25f, 0),
                             ClsAnimatedValue(255, 0), 0, 0));
    return true;
}
