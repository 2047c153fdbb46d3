// The pieces every settings table is built from: typed reads of a setting with its default, headers and
// footers, toggles whose segments carry their labels and colours, sliders, and the lookup of a changed row
// by its place. A screen builds its rows from the stored settings each time and tells them apart by m_tag.
// Application thread only.
#pragma once

#include "settings.h"
#include "widgets/controlRows.h"
#include "widgets/tableEditView.h"
#include "widgets/tableView.h"

#include <initializer_list>

namespace settingsRows {

// The stored value of key, or fallback when it is missing.
template <class T>
T Read(const char* key, T fallback)
{
    ClsSettings::GetSingleton()->Get(key, fallback);
    return fallback;
}

// The colour of the segments that stand for the default choice, and of those that switch something off:
// the main colour's hue with little saturation.
ClsColour OnColour();
ClsColour OffColour();

struct Segment {
    const char* text;
    bool on;   // drawn in the main colour, else in the muted one
};

// A header or footer with text; an empty text gives an empty spacer. For plain and editable tables alike.
// A header with no text: the gap above a group of rows.
ClsPointer<ClsTableHeaderFooterView> EmptyHeader();
void AddHeaderText(ClsTableView& table, const ClsString& text);
void AddFooterText(ClsTableView& table, const ClsString& text);
void AddHeaderText(ClsTableEditView& table, const ClsString& text);
void AddFooterText(ClsTableEditView& table, const ClsString& text);

// A toggle row: the segments in order (index = segment number), the given one selected.
ClsPointer<ClsTableToggleRowView> AddToggle(ClsTableView& table, const ClsString& text, int tag, int width,
                                            std::initializer_list<Segment> segments, unsigned long value);
ClsPointer<ClsTableSliderRowView> AddSlider(ClsTableView& table, const ClsString& text, int tag, double min,
                                            double max, double value);
// A selectable text row with the disclosure glyph.
ClsPointer<ClsTableTextRowView> AddLink(ClsTableView& table, const ClsString& text, int tag);

// The row at (section, row) as a T, or null when there is none or it is another kind.
template <class T>
T* RowAt(const ClsTableView& table, unsigned long section, unsigned long row)
{
    ClsPointer<ClsTableRowView> found;
    if (!table.GetRow(section, row, found))
        return nullptr;
    return dynamic_cast<T*>(found.GetData());
}

// The stack view a screen sits in, or null.
ClsStackView* StackOf(const ClsView& screen);
// Pushes page over screen on the screen's stack view; false outside a stack.
bool Push(ClsStackableView& screen, ClsPointer<ClsStackableView> page);

}  // namespace settingsRows
