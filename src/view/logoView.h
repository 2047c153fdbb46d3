// ClsLogoView: the product's logotype, three pieces of text in three fonts sized from the view's height,
// optionally on a rounded rectangle of the main hue. Shown on the external screen and on the welcome pane.
// Application thread only.
#pragma once

#include "draw/font.h"
#include "view/view.h"

class ClsLogoView : public ClsView {
public:
    // The pieces, the first set large, the middle high to its right, the last below the middle.
    static constexpr const char* s_first = "V";
    static constexpr const char* s_middle = "  el";
    static constexpr const char* s_last = "mora";

    bool Init(bool background);
    bool Free() { return true; }
    // Loads the fonts for the height from the resource folder.
    bool OnResize(int width, int height) override;
    bool OnDraw(ClsViewDraw& item) override;

    bool m_background = true;
    ClsDisplayFont m_fontFirst;
    ClsDisplayFont m_fontMiddle;
    ClsDisplayFont m_fontLast;
};

