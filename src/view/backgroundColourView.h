// The page on which the user picks the two colours of a gradient background: two sections, "Colour From"
// and "Colour To", each with one colour picker showing the stored setting. The page stores nothing; it
// reports every change to its owner, which reads both colours.
#pragma once

#include "colour.h"
#include "widgets/colourView.h"
#include "widgets/tableView.h"

class ClsBackgroundColourView : public ClsTableView, public ClsColourViewTarget {
public:
    using Callback = bool (ClsView::*)(ClsPointer<ClsView>);

    void Init();
    // Rebuilds both sections from the settings "colourFrom" (default black) and "colourTo" (default the
    // colour read for "colourFrom").
    void ReloadAll();
    bool SetCallback(ClsPointer<ClsView> target, Callback callback);
    // The picker colours; an unset colour when that section has no picker.
    ClsColour GetColourFrom() const { return PickerColour(0); }
    ClsColour GetColourTo() const { return PickerColour(1); }

    // A resize shows the stored settings again.
    bool OnResize(int width, int height) override;
    // Calls the owner's callback with this page; true when no callback is set.
    bool OnColourChanged(ClsColourView* view) override;

private:
    void AddPicker(const char* caption, const colourRGB& colour);
    ClsColour PickerColour(unsigned long section) const;

    ClsPointer<ClsView> m_pTarget;
    Callback m_callback = nullptr;
};
