// ClsTabView: a bar of tab buttons along the bottom edge, each with a content view shown above the bar while
// its tab is selected; a light strip slides over the selected tab. Application thread only.
#pragma once

#include "array.h"
#include "draw/font.h"
#include "draw/surface.h"
#include "view/view.h"

// One tab: a tinted icon above a small label, with a hover highlight. Its look does not change with the
// selection; the tab view's strip shows that.
class ClsTabButtonView : public ClsView {
public:
    // Reads the PNG icon and tints it; only then opens the font and sets the label. False when the icon
    // could not be read, which leaves the button blank.
    bool Init(const ClsString& icon, const ClsString& title);
    void SetSelected(bool selected) { m_selected = selected; }
    bool IsSelected() const { return m_selected; }
    const ClsFontString& GetLabel() const { return m_label; }
    bool Free() { return true; }

    bool OnHot() override;
    bool OnCool() override;
    bool OnDraw(ClsViewDraw& item) override;
    bool OnDraw2(ClsViewDraw& item) override;
    bool OnResize(int, int) override { return false; }

    static int s_text_size;
    static int s_y_1;      // how far the icon sits above the centre
    static int s_y_2;      // label top above the bottom, on top of s_y_1
    static int s_hot_gap;  // inset of the hover highlight

private:
    ClsSurface m_icon;
    ClsDisplayFont m_font;
    ClsFontString m_label;
    ClsAnimatedValue m_highlight;
    bool m_selected = false;
};

class ClsTabView : public ClsView {
public:
    struct ClsTab {
        ClsPointer<ClsTabButtonView> m_pButton;
        ClsPointer<ClsView> m_pView;
        double m_weight = 0;
    };

    bool Init() { return true; }
    // Appends a tab whose button takes weight / (sum of weights) of the bar's width; its view becomes a
    // child only while the tab is selected. True.
    bool AddTab(const ClsString& icon, const ClsString& title, ClsPointer<ClsView> view, double weight);
    // Selects tab index, sliding the strip to it; an index past the last deselects every tab.
    void SelectTab(unsigned long index);
    // Lets go of every tab's button and view.
    void Free();

    const ClsArray<ClsTab>& GetTabs() const { return m_tabs; }
    const ClsAnimatedValue& GetBarX1() const { return m_bar_x1; }
    const ClsAnimatedValue& GetBarX2() const { return m_bar_x2; }

    bool OnDraw(ClsViewDraw& item) override;
    bool OnResize(int width, int height) override;
    bool IsClickable(int x, int y) override;
    bool OnClick(int x, int y) override;

    static int s_height;      // bar height
    static int s_bar_height;  // selection strip height

private:
    // Left edge and width of tab index in a bar width wide.
    int TabX(unsigned long index, int width) const;
    int TabWidth(unsigned long index, int width) const;
    // Places every button and view at once for the size given.
    void Layout(int width, int height, bool placeStrip);
    bool InBar(int y) const;
    // The first tab whose button spans x, or the count when none does.
    unsigned long TabAt(int x) const;

    ClsArray<ClsTab> m_tabs;
    ClsAnimatedValue m_bar_x1;
    ClsAnimatedValue m_bar_x2;
    double m_total = 0;
    int m_safe_bottom = 0;  // bottom safe-area inset; nothing on this platform sets one
};
