// The building pieces of the settings tables (see settingsRows.h).
#include "settingsRows.h"

#include "widgets/stackView.h"

namespace settingsRows {

ClsColour OnColour()
{
    return ClsView::s_main_colour;
}

ClsColour OffColour()
{
    // Only the hue is used; saturation and brightness are read because getHSB returns all three.
    // Fixing them at 0.1 and 0.5 keeps the result greyish however vivid the main colour is.
    float hue = 0, saturation = 0, brightness = 0;
    ClsView::s_main_colour.getHSB(hue, saturation, brightness);
    return ClsColour(hue, 0.1f, 0.5f);
}

namespace {

// A template because the plain and the editable table are both passed here, each with its own
// AddHeader and AddFooter.
template <class Table>
void AddHeaderOrFooter(Table& table, const ClsString& text, bool header)
{
    ClsPointer<ClsTableHeaderFooterView> view(new ClsTableHeaderFooterView(header, false));
    view->SetText(text);
    if (header)
        table.AddHeader(view);
    else
        table.AddFooter(view);
}

}  // namespace

ClsPointer<ClsTableHeaderFooterView> EmptyHeader()
{
    return ClsPointer<ClsTableHeaderFooterView>(new ClsTableHeaderFooterView(true, false));
}

void AddHeaderText(ClsTableView& table, const ClsString& text)
{
    AddHeaderOrFooter(table, text, true);
}

void AddFooterText(ClsTableView& table, const ClsString& text)
{
    AddHeaderOrFooter(table, text, false);
}

void AddHeaderText(ClsTableEditView& table, const ClsString& text)
{
    AddHeaderOrFooter(table, text, true);
}

void AddFooterText(ClsTableEditView& table, const ClsString& text)
{
    AddHeaderOrFooter(table, text, false);
}

ClsPointer<ClsTableToggleRowView> AddToggle(ClsTableView& table, const ClsString& text, int tag, int width,
                                            std::initializer_list<Segment> segments, unsigned long value)
{
    ClsPointer<ClsTableToggleRowView> row(new ClsTableToggleRowView);
    row->m_tag = tag;
    row->SetText(text);
    row->SetToggleWidth(width);
    // Three segments fill items 0 to 2 and leave index at 3, which is then the count. The value is
    // a segment index too, so it has to be below that count.
    unsigned long index = 0;
    for (const Segment& segment : segments)
        row->SetItem(index++, segment.text, segment.on ? OnColour() : OffColour());
    row->SetCount(index);
    row->SetValue(value);
    table.AddRow(row, true);
    return row;
}

ClsPointer<ClsTableSliderRowView> AddSlider(ClsTableView& table, const ClsString& text, int tag, double min,
                                            double max, double value)
{
    ClsPointer<ClsTableSliderRowView> row(new ClsTableSliderRowView);
    row->m_tag = tag;
    row->SetText(text);
    // The range goes in before the value, so the value is never set against the range of a fresh
    // row.
    row->SetRange(min, max);
    row->SetValue(value);
    table.AddRow(row, true);
    return row;
}

ClsPointer<ClsTableTextRowView> AddLink(ClsTableView& table, const ClsString& text, int tag)
{
    ClsPointer<ClsTableTextRowView> row(new ClsTableTextRowView);
    row->m_tag = tag;
    row->SetText(text);
    row->SetIcon(1);
    row->SetSelectable(true);
    table.AddRow(row, true);
    return row;
}

ClsStackView* StackOf(const ClsView& screen)
{
    // Looks at the direct parent only. A screen with no parent and one inside some other kind of
    // view both give null, since dynamic_cast passes a null pointer through.
    return dynamic_cast<ClsStackView*>(screen.GetParent().GetData());
}

bool Push(ClsStackableView& screen, ClsPointer<ClsStackableView> page)
{
    ClsStackView* stack = StackOf(screen);
    if (stack == nullptr)
        return false;
    // The stack is given the covered screen as well as the page. That handle comes from GetThis,
    // so the screen must have had its own handle set before it can push anything.
    return stack->PushView(page, screen.GetThis().DynamicCast<ClsStackableView>());
}

}  // namespace settingsRows
