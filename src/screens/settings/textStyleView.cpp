/*
 * Turns the stored lyric style into rows the user can edit and writes the edits back. ReloadAll
 * reads the settings into a fresh set of rows and gives the rows that can be edited or clicked a
 * tag; OnRowChanged and OnRowSelected find a row by its position and then act on its tag and type.
 * A change is stored first and announced through Notify second, so the owner reads new values when
 * it is called. The colour takes another path: it lives in the wheel until the owner fetches it
 * with GetColour, and a rebuild sets the wheel from the stored colour again.
 */
#include "textStyleView.h"

#include "arrangementPlayer.h"
#include "fontLibraryView.h"
#include "settings.h"
#include "widgets/controlRows.h"
#include "widgets/stackView.h"
#include "widgets/tableRow.h"

#include <algorithm>

const float ClsTextChoiceView::s_default_text_size = 1.2f;
const float ClsTextChoiceView::s_default_margin = 0.01f;

namespace {

const int s_slider_width = 220;
const int s_toggle_width = 200;
// The order must follow the tags from eMarginLeft on, because OnRowChanged indexes this table with
// the tag minus eMarginLeft: eMarginTop is 6, 6 - 4 = 2, which is "marginTop".
const char* const s_margin_keys[] = {"marginLeft", "marginRight", "marginTop", "marginBottom"};
const char* const s_margin_names[] = {"Left", "Right", "Top", "Bottom"};

double Setting(const char* key, double value)
{
    // The parameter goes in holding the default, so what Get does not overwrite comes back as it
    // was passed.
    ClsSettings::GetSingleton()->Get(key, value);
    return value;
}

ClsPointer<ClsTableHeaderFooterView> HeaderFooter(bool header, const char* text)
{
    auto view = ClsPointer<ClsTableHeaderFooterView>(new ClsTableHeaderFooterView(header, false));
    view->SetText(text);
    return view;
}

}  // namespace

void ClsTextChoiceView::Init()
{
    SetTitle("Text");
    ReloadAll();
    ClsTableView::Init();
}

bool ClsTextChoiceView::SetCallback(ClsPointer<ClsView> target, Callback callback)
{
    m_pTarget = target;
    m_callback = callback;
    return true;
}

bool ClsTextChoiceView::Notify()
{
    // Without a target or a callback the change counts as handled, so the page also works before
    // SetCallback.
    if (!m_pTarget || m_callback == nullptr)
        return true;
    // The callback is typed as a member of ClsView, so the target must really be of the class
    // whose method was cast to it. The page passes itself as sender, which lets the owner call
    // GetColour on it.
    return ((*m_pTarget).*m_callback)(GetThis());
}

ClsColour ClsTextChoiceView::GetColour() const
{
    ClsPointer<ClsTableRowView> row;
    // The wheel has to stay in the first row of the first section. It is looked up on each call
    // because ReloadAll replaces it.
    if (!GetRow(0, 0, row))
        return ClsColour();
    for (auto* node = row->GetChildren().GetHead(); node != nullptr; node = node->m_next) {
        if (auto* wheel = dynamic_cast<ClsColourView*>(&*node->m_value))
            return wheel->GetColour();
    }
    return ClsColour();
}

void ClsTextChoiceView::ReloadAll()
{
    RemoveAllRows();
    AddHeader(HeaderFooter(true, "Colour"));
    colourRGB foreground {255, 255, 255};
    ClsSettings::GetSingleton()->Get("foreground", foreground);
    auto wheel = ClsPointer<ClsColourView>(new ClsColourView);
    wheel->Init();
    wheel->SetSize(Width(), Width() - 30);
    // The wheel starts from the stored colour, white by default. A colour picked since then must
    // be stored by the owner before the next rebuild, or the wheel goes back to the old one.
    wheel->SetColour(ClsColour(foreground));
    wheel->m_pTarget = this;
    auto wheelRow = ClsPointer<ClsTableGenericRowView>(new ClsTableGenericRowView);
    wheelRow->SetView(wheel, false);
    AddRow(wheelRow);

    AddSection();
    AddHeader(HeaderFooter(true, ""));
    auto font = ClsPointer<ClsTableTextRowView>(new ClsTableTextRowView);
    font->SetText("Font");
    font->m_tag = eFont;
    font->SetIcon(1);
    font->SetSelectable(true);
    font->SetWidth(Width());
    AddRow(font);

    float hue = 0, saturation = 0, brightness = 0;
    ClsView::s_main_colour.getHSB(hue, saturation, brightness);
    const ClsColour side(hue, 0.1f, 0.5f);
    long align = 0;
    ClsSettings::GetSingleton()->Get("align", align);
    auto alignment = ClsPointer<ClsTableToggleRowView>(new ClsTableToggleRowView);
    alignment->SetText("Alignment");
    alignment->m_tag = eAlign;
    alignment->SetToggleWidth(s_toggle_width);
    alignment->SetCount(3);
    alignment->SetItem(0, "Left", side);
    alignment->SetItem(1, "Centre", ClsView::s_main_colour);
    alignment->SetItem(2, "Right", side);
    // The setting runs from -1 to 1 and the segments from 0 to 2, so a stored 0 selects 1, Centre.
    // The clamp keeps a stray 5 on an existing segment: it becomes 1, then 2, Right.
    alignment->SetValue(static_cast<unsigned long>(std::clamp(align, -1L, 1L) + 1));
    alignment->SetWidth(Width());
    AddRow(alignment);

    // The row lands in the section opened last, so the order of the calls below decides where a
    // slider appears.
    auto slider = [&](const char* text, int tag, double min, double max, double value) {
        auto row = ClsPointer<ClsTableSliderRowView>(new ClsTableSliderRowView);
        row->SetText(text);
        row->m_tag = tag;
        row->SetSliderWidth(s_slider_width);
        row->SetRange(min, max);
        row->SetValue(value);
        row->SetWidth(Width());
        AddRow(row);
    };
    slider("Text Size", eSize, 0.5, 2.0, Setting("textSize", s_default_text_size));
    AddFooter(HeaderFooter(false, "Note that lyrics that are too large will automatically be reduced to fit."));

    AddSection();
    AddHeader(HeaderFooter(true, "Margins"));
    for (int i = 0; i < 4; i++)
        slider(s_margin_names[i], eMarginLeft + i, 0.0, 0.4, Setting(s_margin_keys[i], s_default_margin));
    auto reset = ClsPointer<ClsTableTextRowView>(new ClsTableTextRowView);
    reset->SetText("Reset margins");
    reset->m_tag = eResetMargins;
    reset->SetSelectable(true);
    reset->SetWidth(Width());
    AddRow(reset);
    AddFooter(HeaderFooter(false, ""));
    FinishedRows();
}

bool ClsTextChoiceView::OnShow(bool shown)
{
    ClsArrangementPlayer* player = ClsArrangementPlayer::GetExisting();
    if (shown) {
        // Being shown again means the font page no longer covers this one, so the next hide has to
        // clear the sample.
        m_fontPageOpen = false;
        if (player != nullptr)
            player->SetLyrics("Velmora");
    } else if (!m_fontPageOpen && player != nullptr) {
        player->ClearLyrics();
    }
    return true;
}

bool ClsTextChoiceView::OnResize(int width, int height)
{
    ClsTableView::OnResize(width, height);
    // The rows take their widths, and the wheel its size, from Width() while they are built, so a
    // new size needs new rows.
    ReloadAll();
    return true;
}

bool ClsTextChoiceView::OnRowChanged(unsigned long section, unsigned long row)
{
    ClsPointer<ClsTableRowView> changed;
    if (!GetRow(section, row, changed))
        return true;
    ClsSettings* settings = ClsSettings::GetSingleton();
    // The reverse of ReloadAll's shift: segment 0, Left, is stored as -1. In the branches after
    // the slider test the slider pointer is still in scope and known not to be null. A row that
    // matches no branch leaves without calling the owner.
    if (auto* toggle = dynamic_cast<ClsTableToggleRowView*>(&*changed); toggle != nullptr && changed->m_tag == eAlign)
        settings->Set("align", static_cast<long>(toggle->GetValue()) - 1);
    else if (auto* slider = dynamic_cast<ClsTableSliderRowView*>(&*changed); slider == nullptr)
        return true;
    else if (changed->m_tag == eSize)
        settings->Set("textSize", slider->GetValue());
    else if (changed->m_tag >= eMarginLeft && changed->m_tag <= eMarginBottom)
        settings->Set(s_margin_keys[changed->m_tag - eMarginLeft], slider->GetValue());
    else
        return true;
    return Notify();
}

bool ClsTextChoiceView::OnRowSelected(unsigned long section, unsigned long row)
{
    ClsPointer<ClsTableRowView> selected;
    if (!GetRow(section, row, selected))
        return true;
    if (selected->m_tag == eResetMargins) {
        for (const char* key : s_margin_keys)
            ClsSettings::GetSingleton()->Unset(key);
        // Notify comes before ReloadAll so that the owner can still read the wheel's present
        // colour; the rebuild then shows the margins at their default of 0.01.
        Notify();
        ReloadAll();
    } else if (selected->m_tag == eFont) {
        auto* stack = dynamic_cast<ClsStackView*>(&*GetParent());
        // Only a stack can take the font page, so under any other parent the click does nothing.
        if (stack == nullptr)
            return true;
        auto page = ClsPointer<ClsFontChoiceView>(new ClsFontChoiceView);
        page->SetThis(page);
        page->SetSize(Width(), Height());
        page->Init();
        page->SetCallback(GetThis(), static_cast<ClsFontChoiceView::Callback>(&ClsTextChoiceView::OnFontChanged));
        // Set before the push, because pushing may hide this page at once and OnShow would then
        // clear the sample.
        m_fontPageOpen = true;
        stack->PushView(page, GetThis().DynamicCast<ClsStackableView>());
    }
    return true;
}

bool ClsTextChoiceView::OnColourChanged(ClsColourView*)
{
    return Notify();
}

bool ClsTextChoiceView::OnFontChanged(ClsPointer<ClsView> sender)
{
    auto* page = dynamic_cast<ClsFontChoiceView*>(&*sender);
    // False tells the caller that the sender was no font page; nothing is stored then.
    if (page == nullptr)
        return false;
    ClsSettings::GetSingleton()->Set("font", page->GetFont());
    return Notify();
}
