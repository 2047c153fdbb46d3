// The value controls: ClsSliderView (a knob dragged along a rail, horizontal or vertical, with an optional
// passive knob), ClsToggleView (a segmented switch, one segment highlighted) and ClsCheckboxView (a box and a
// message; a click toggles the check). Slider and toggle report through their control callback; the check
// box's owner reads IsChecked. None takes the keyboard. Application thread only.
#pragma once

#include "draw/font.h"
#include "view/view.h"
#include "widgets/buttonView.h"

#include <vector>

class ClsSliderView : public ClsView {
public:
    ClsSliderView();
    ~ClsSliderView() override = default;

    bool Init();
    bool Free() { return true; }
    bool SetCallback(const ClsPointer<ClsView>& target, ClsViewCallback callback);

    // Not clamped to the range: a value outside it draws the knob beyond the rail's ends.
    bool SetValue(double value, bool animate);
    bool ClearValue();
    bool SetRange(double min, double max);
    bool SetSecondaryValue(double value, bool animate);
    bool ClearSecondaryValue();
    bool SetSecondaryRange(double min, double max);
    // Vertical sliders show the range's maximum at the top.
    bool SetVertical(bool vertical);
    bool SetSliderSize(int size);

    double Value() const { return m_value; }
    bool HasValue() const { return m_has_value; }
    const ClsAnimatedValue& Position() const { return m_position; }
    const ClsAnimatedValue& SecondaryPosition() const { return m_secondary_position; }

    // A press moves the value to the pointer and fires the callback, whose answer makes this the drag
    // target; an empty range cannot be dragged.
    bool IsDraggable(int x, int y) override;
    bool OnDrag(int x, int y, int dx, int dy) override;
    bool OnRelease(int x, int y, float vx, float vy) override;
    bool OnDraw(ClsViewDraw& item) override;
    bool OnResize(int width, int height) override;

    static int s_corner;
    static int s_rail_gap;
    static int s_rail_height;
    static int s_rail_corner;
    static int s_slider_gap;
    static int s_default_slider_size;
    static int s_slider_corner;
    static float s_slider_darker;

private:
    // Places both knobs from their values and ranges.
    void Rescale(bool animate);
    // The knob centre for value in min..max; the start of the travel for an empty range.
    int Place(double value, double min, double max) const;
    // Sets the value from the pointer, places the knobs and fires; the callback's answer.
    bool TrackPointer(int x, int y);

    double m_value = 0;
    double m_min = 0;
    double m_max = 1.0;
    bool m_has_value = false;
    ClsAnimatedValue m_position;
    double m_secondary_value = 0;
    double m_secondary_min = 0;
    double m_secondary_max = 0;
    bool m_has_secondary_value = false;
    ClsAnimatedValue m_secondary_position;
    bool m_vertical = false;
    int m_slider_size;
    int m_half_size;
    ClsControlCallback m_callback;
};

class ClsToggleView : public ClsView {
public:
    struct ToggleItem {
        ClsFontString m_label;
        ClsColour m_colour;
        ClsColour m_text_colour;
    };

    ClsToggleView() = default;
    ~ClsToggleView() override = default;

    // Binds the label font and makes the segments "On" and "Off", with "Off" selected.
    bool Init();
    bool Free() { return true; }
    bool SetCallback(const ClsPointer<ClsView>& target, ClsViewCallback callback);
    // Slides the highlight to the segment over 200 ms.
    bool SetValue(unsigned long value);
    bool SetItem(unsigned long index, const ClsString& label, const ClsColour& colour);
    bool SetCount(unsigned long count);

    unsigned long Value() const { return m_value; }
    const ClsAnimatedValue& HighlightX1() const { return m_highlight_x1; }
    const ClsAnimatedValue& HighlightX2() const { return m_highlight_x2; }
    // Start and width of segment index, scaled to fill the view.
    double SegmentStart(unsigned long index) const;
    double SegmentWidth(unsigned long index) const;

    bool IsClickable(int, int) override { return true; }
    // Selects the segment under x and fires the callback, also when it was selected already.
    bool OnClick(int x, int y) override;
    bool OnDraw(ClsViewDraw& item) override;
    bool OnResize(int width, int height) override;

    static int s_text_size;
    static int s_gap;
    static float s_background_darker;
    static int s_corner;
    static int s_corner_2;

private:
    void Rescale(bool animate);

    std::vector<ToggleItem> m_items;
    unsigned long m_value = 0;
    ClsAnimatedValue m_highlight_x1;
    ClsAnimatedValue m_highlight_x2;
    double m_scale = 0;
    ClsDisplayFont m_font;
    ClsControlCallback m_callback;
};

class ClsCheckboxView : public ClsView {
public:
    ClsCheckboxView() = default;
    ~ClsCheckboxView() override = default;

    bool Init();
    bool Free() { return true; }
    bool SetMessage(const ClsString& message);
    // The check glyph: code point of the font file (in the resource folder) at size, offset by x and y.
    bool SetIcon(const ClsString& font_file, int size, int code_point, int x, int y);
    bool SetChecked(bool checked);
    // 0 centred, 1 right-aligned, any other value left-aligned.
    bool SetAlignment(int alignment);
    bool SetBoxRight(bool box_right);
    // Stored only: a click toggles the check without reporting; the owner reads IsChecked.
    bool SetCallback(const ClsPointer<ClsView>& target, ClsViewCallback callback);

    bool IsChecked() const { return m_checked; }
    int MessageWidth() const { return m_message_width; }
    // Left edges of the box and of the message at the current size.
    int BoxX() const;
    int MessageX() const;

    bool IsClickable(int, int) override { return true; }
    bool OnClick(int x, int y) override;
    bool OnDraw(ClsViewDraw& item) override;
    bool OnResize(int, int) override;

    static int s_text_size;
    static int s_box_size;
    static int s_box_y;
    static int s_gap;
    static float s_background_contrast;
    static int s_corner;

private:
    int ContentLeft() const;

    ClsDisplayFont m_font;
    ClsFontString m_message;
    ClsDisplayFont m_icon_font;
    ClsFontString m_icon;
    ClsString m_icon_file;
    int m_icon_size = 0;
    int m_icon_x = 0;
    int m_icon_y = 0;
    bool m_checked = false;
    int m_alignment = 0;
    bool m_box_right = false;
    ClsControlCallback m_callback;
    int m_message_width = 0;
};
