// The clickable controls: ClsButtonView (title and optional arrow), ClsButtonIconTextView (icon glyph beside
// a title, with a selected frame) and ClsIconView (one glyph, optionally on a rounded background), and the
// callback pair every control uses to report to its owner. Application thread only.
#pragma once

#include "draw/font.h"
#include "view/focusView.h"

// The operation a control calls on its target, with the control as sender.
using ClsViewCallback = bool (ClsView::*)(ClsPointer<ClsView> sender);

// A control's target and operation. The target is held without a count, so a control never keeps its target
// alive and an owner can be the target of its own control without a cycle; the target must outlive the
// control or be replaced before it goes. While the operation runs, the target and the sending control are
// held counted, so either may be dropped from inside the operation.
class ClsControlCallback {
public:
    ClsControlCallback() = default;
    ~ClsControlCallback() { m_pTarget.Detach(); }
    ClsControlCallback(const ClsControlCallback&) = delete;
    ClsControlCallback& operator=(const ClsControlCallback&) = delete;

    // Stores the pair; false, changing nothing, when both equal the stored ones.
    bool Set(const ClsPointer<ClsView>& target, ClsViewCallback callback);
    // A callback is set when both the target and the operation are there.
    bool IsSet() const { return !m_pTarget.IsNull() && m_callback != nullptr; }
    bool HasOperation() const { return m_callback != nullptr; }
    // The operation's result; true when no callback is set. The caller must not touch the control after
    // this returns, since the sender may have been its last owner.
    bool Fire(const ClsPointer<ClsView>& sender) const;

private:
    ClsPointer<ClsView> m_pTarget;
    ClsViewCallback m_callback = nullptr;
};

class ClsButtonView : public ClsFocusView {
public:
    // Glyphs of the icon font at one end of the title; any other value shows none.
    enum ArrowType { eArrowNone = 0, eArrowBack = 1, eArrowForward = 2, eArrowUp = 3, eArrowDown = 4 };

    ClsButtonView();
    ~ClsButtonView() override = default;

    // Binds the title and arrow fonts from the resource folder.
    bool Init();
    bool Free() { return true; }

    // Each changes nothing (and asks for no frame) when the value is the current one.
    bool SetColour(const ClsColour& colour);
    bool SetTextColour(const ClsColour& colour);
    // Upper-cased first when s_use_uppercase is set.
    bool SetTitle(const ClsString& title);
    bool SetArrow(int type, bool right);
    // An empty operation disables the button and fades its hover overlay out.
    bool SetCallback(const ClsPointer<ClsView>& target, ClsViewCallback callback);

    int MinWidth() const { return m_title.Width() + s_gap; }
    bool SetWidthToFit(int height);
    const ClsFontString& Title() const { return m_title; }
    const ClsAnimatedValue& HotAlpha() const { return m_hot_alpha; }

    bool OnDraw(ClsViewDraw& item) override;
    bool OnDraw2(ClsViewDraw& item) override;
    bool OnResize(int, int) override { return false; }
    bool OnHot() override;
    bool OnCool() override;
    bool IsClickable(int x, int y) override;
    // Flashes the overlay and fires the callback; a click does not take the focus.
    bool OnClick(int x, int y) override;
    // Return fires the callback; Tab moves the focus.
    bool OnKey(eKey key, bool shift, bool control) override;

    // The default text (white) and background (black) colours of controls, taking the hue of the main
    // colour on first use; a non-null argument replaces the stored colour first.
    static ClsColour s_default_text_colour(ClsColour* replace = nullptr);
    static ClsColour s_default_background_colour(ClsColour* replace = nullptr);

    static bool s_use_bold_text;
    static int s_text_size;
    static int s_icon_size;
    static int s_corner;
    static int s_gap;
    static int s_icon_gap;
    static bool s_use_uppercase;
    static int s_vertical_adjustment;
    static int s_icon_vertical_adjustment;
    static int s_stroke;
    static ClsString s_icon_font_name;

private:
    // Fires and returns the result; the button may be gone afterwards.
    bool Fire() { return m_callback.Fire(GetThis()); }

    ClsDisplayFont m_font;
    ClsDisplayFont m_icon_font;
    ClsFontString m_title;
    ClsFontString m_arrow;
    int m_arrow_type = 0;
    bool m_arrow_right = false;
    ClsColour m_colour;
    ClsColour m_text_colour;
    ClsAnimatedValue m_hot_alpha;
    ClsControlCallback m_callback;
};

class ClsButtonIconTextView : public ClsFocusView {
public:
    ClsButtonIconTextView();
    ~ClsButtonIconTextView() override = default;

    // Binds the title font and the icon font file (in the resource folder) at icon_size.
    bool Init(const ClsString& icon_font, int icon_size);
    bool Free() { return true; }

    // The shown colours fade over 200 ms to the set ones, darker while no callback is set.
    bool SetColour(const ClsColour& colour);
    bool SetTextColour(const ClsColour& colour);
    bool SetTitle(const ClsString& title);
    bool SetIcon(int code, int x, int y);
    // Rebinds the icon font; the glyph keeps its measures until it next changes.
    bool SetIconSize(int size);
    bool SetCallback(const ClsPointer<ClsView>& target, ClsViewCallback callback);
    bool SetSelected(bool selected);
    // Take effect at the next SetColour, SetTextColour or SetCallback.
    bool SetDisabledDarker(float amount);
    bool SetDisabledTextDarker(float amount);

    int MinWidth() const;
    bool SetWidthToFit(int height);
    const ClsString& GetTitle() const { return m_title.Text(); }
    bool IsSelected() const { return m_selected.FinalValue() > 0; }
    bool HasCallback() const { return m_callback.IsSet(); }
    const ClsDisplayFont& GetIconFont() const { return m_icon_font; }
    const ClsString& GetIcon() const { return m_icon.Text(); }

    bool OnDraw(ClsViewDraw& item) override;
    bool OnDraw2(ClsViewDraw& item) override;
    bool OnResize(int, int) override { return false; }
    bool OnHot() override;
    bool OnCool() override;
    bool IsClickable(int x, int y) override;
    bool OnClick(int x, int y) override;
    bool OnKey(eKey key, bool shift, bool control) override;

    static bool s_use_bold_text;
    static int s_text_size;
    static int s_corner;
    static int s_gap;
    static int s_selected_width;
    static bool s_use_uppercase;
    static float s_disabled_background_darker;
    static float s_disabled_text_darker;
    static int s_vertical_adjustment;
    static int s_stroke;

private:
    // Fades the shown colours to the set ones, or to the darker ones without a callback.
    void ShowColours();
    bool Fire() { return m_callback.Fire(GetThis()); }

    ClsDisplayFont m_font;
    ClsDisplayFont m_icon_font;
    ClsFontString m_title;
    ClsFontString m_icon;
    int m_icon_x = 0;
    int m_icon_y = 0;
    ClsColour m_colour;
    ClsColour m_text_colour;
    ClsColour m_shown_colour;
    ClsColour m_shown_text_colour;
    ClsAnimatedValue m_hot_alpha;
    ClsAnimatedValue m_selected;
    ClsControlCallback m_callback;
    float m_disabled_darker;
    float m_disabled_text_darker;
};

class ClsIconView : public ClsView {
public:
    ClsIconView();
    ~ClsIconView() override = default;

    // Binds the icon font file (in the resource folder) at size 20; OnResize sizes it to the view's height.
    bool Init(const ClsString& font);
    bool Free() { return true; }
    bool SetIcon(int code);
    bool SetForeground(const ClsColour& colour);
    bool SetBackground(const ClsColour& colour);
    // Drops the background; the glyph takes the former background colour.
    bool ClearBackground();
    bool SetCallback(const ClsPointer<ClsView>& target, ClsViewCallback callback);

    bool OnDraw(ClsViewDraw& item) override;
    bool OnDraw2(ClsViewDraw& item) override;
    bool OnResize(int width, int height) override;
    bool OnHot() override;
    bool OnCool() override;
    bool IsClickable(int x, int y) override;
    bool OnClick(int x, int y) override;

    static int s_corner;

private:
    ClsDisplayFont m_font;
    ClsColour m_foreground;
    ClsColour m_background;
    bool m_has_background = true;
    ClsFontString m_icon;
    ClsAnimatedValue m_hot_alpha;
    ClsControlCallback m_callback;
};
