/*
 * Shows two colour pickers and tells the owner whenever either changes. A picker calls
 * OnColourChanged, which passes this page to the callback, and the owner then reads the colours
 * back through PickerColour. That look-up relies on the section order laid down by ReloadAll.
 */
#include "backgroundColourView.h"

#include "settings.h"
#include "widgets/tableRow.h"

void ClsBackgroundColourView::Init()
{
    SetTitle("Background Colour");
    ReloadAll();
    ClsTableView::Init();
}

void ClsBackgroundColourView::AddPicker(const char* caption, const colourRGB& colour)
{
    auto header = ClsPointer<ClsTableHeaderFooterView>(new ClsTableHeaderFooterView(true, false));
    header->SetText(caption);
    AddHeader(header);
    auto picker = ClsPointer<ClsColourView>(new ClsColourView);
    picker->Init();
    picker->SetSize(Width(), 250, 0, AnimationExponentialOut, 1.2);
    picker->SetColour(ClsColour(colour));
    // Attached once the initial colour is in place; from here on the picker's changes arrive at
    // OnColourChanged.
    picker->m_pTarget = this;
    auto row = ClsPointer<ClsTableGenericRowView>(new ClsTableGenericRowView);
    row->SetView(picker, false);
    AddRow(row, true);
}

void ClsBackgroundColourView::ReloadAll()
{
    RemoveAllRows();
    colourRGB from;
    ClsSettings::GetSingleton()->Get("colourFrom", from);
    colourRGB to = from;
    ClsSettings::GetSingleton()->Get("colourTo", to);
    AddPicker("Colour From", from);
    // The first picker belongs to section 0 and the second to section 1, the numbers GetColourFrom
    // and GetColourTo ask for.
    AddSection();
    AddPicker("Colour To", to);
    FinishedRows();
}

bool ClsBackgroundColourView::SetCallback(ClsPointer<ClsView> target, Callback callback)
{
    m_pTarget = target;
    m_callback = callback;
    return true;
}

ClsColour ClsBackgroundColourView::PickerColour(unsigned long section) const
{
    ClsPointer<ClsTableRowView> row;
    if (!GetRow(section, 0, row))
        return ClsColour();
    auto* generic = dynamic_cast<ClsTableGenericRowView*>(&*row);
    if (generic == nullptr)
        return ClsColour();
    // The row holds its picker as a child view, so the children are searched by type.
    for (auto* node = generic->GetChildren().GetHead(); node != nullptr; node = node->m_next) {
        if (auto* picker = dynamic_cast<ClsColourView*>(&*node->m_value))
            return picker->GetColour();
    }
    return ClsColour();
}

bool ClsBackgroundColourView::OnResize(int width, int height)
{
    ClsTableView::OnResize(width, height);
    // AddPicker fixes a picker's width when it is built, so a new size needs new pickers.
    ReloadAll();
    return true;
}

bool ClsBackgroundColourView::OnColourChanged(ClsColourView*)
{
    if (!m_pTarget || m_callback == nullptr)
        return true;
    // Which picker changed does not matter, because the owner reads both colours from the page.
    return ((*m_pTarget).*m_callback)(GetThis());
}
