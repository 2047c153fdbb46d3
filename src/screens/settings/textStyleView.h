// The "Text" page: the default look of the lyrics — colour (a wheel), font (through the font page),
// alignment, size and the four margins. It stores everything but the colour itself and then calls its
// owner, which stores the colour (from GetColour) and re-sends the style to the lyric displays. While the
// page shows, the displays show the product name as a sample.
#pragma once

#include "colour.h"
#include "widgets/colourView.h"
#include "widgets/tableView.h"

class ClsTextChoiceView : public ClsTableView, public ClsColourViewTarget {
public:
    using Callback = bool (ClsView::*)(ClsPointer<ClsView>);

    enum eTag { eFont = 1, eAlign = 2, eSize = 3, eMarginLeft = 4, eMarginRight = 5, eMarginTop = 6,
                eMarginBottom = 7, eResetMargins = 8 };

    // Title "Text" and the rows. Application thread, once the page has its handle and size.
    void Init();
    bool SetCallback(ClsPointer<ClsView> target, Callback callback);
    // The wheel's colour; an unset colour when the wheel is missing.
    ClsColour GetColour() const;
    void ReloadAll();

    bool OnShow(bool shown) override;
    bool OnResize(int width, int height) override;
    bool OnRowSelected(unsigned long section, unsigned long row) override;
    bool OnRowChanged(unsigned long section, unsigned long row) override;
    bool OnColourChanged(ClsColourView* view) override;
    // The font page's choice, stored in "font".
    bool OnFontChanged(ClsPointer<ClsView> sender);

    static const float s_default_text_size;
    static const float s_default_margin;

private:
    bool Notify();

    ClsPointer<ClsView> m_pTarget;
    Callback m_callback = nullptr;
    bool m_fontPageOpen = false;  // the font page covers this one: hiding keeps the sample
};
