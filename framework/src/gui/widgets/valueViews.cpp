#include "widgets/valueViews.h"
#include "widgetValues.h"

#include "draw/drawItems.h"
#include "resourceFolder.h"

#include <algorithm>

namespace {

int FinalInt(const ClsAnimatedValue& value) { return int(value.FinalValue()); }

void MoveTo(ClsAnimatedValue& value, double target, bool animate, int ms)
{
    if (animate)
        value.AddAnimation(target, ms, AnimationExponentialOut, 1.2);
    else
        value = target;
}

const ClsColour kGrey192((unsigned char)192, (unsigned char)192, (unsigned char)192);

}  // namespace

// ---- slider

int ClsSliderView::s_corner = 3;
int ClsSliderView::s_rail_gap = 4;
int ClsSliderView::s_rail_height = 3;
int ClsSliderView::s_rail_corner = 1;
int ClsSliderView::s_slider_gap = 2;
int ClsSliderView::s_default_slider_size = 18;
int ClsSliderView::s_slider_corner = 5;
float ClsSliderView::s_slider_darker = 0.1f;

ClsSliderView::ClsSliderView() : m_slider_size(s_default_slider_size), m_half_size(s_default_slider_size >> 1) {}

bool ClsSliderView::Init()
{
    Rescale(false);
    return true;
}

bool ClsSliderView::SetCallback(const ClsPointer<ClsView>& target, ClsViewCallback callback)
{
    m_callback.Set(target, callback);
    return true;
}

int ClsSliderView::Place(double value, double min, double max) const
{
    int length = FinalInt(m_vertical ? m_height : m_width);
    // An empty range (the passive knob's until it is given one) has no fraction: the knob rests at the start.
    double f = max > min ? (value - min) / (max - min) : 0.0;
    if (m_vertical)
        f = 1.0 - f;
    return (s_rail_gap >> 1) + m_half_size + int(double(length - (m_slider_size + s_rail_gap)) * f);
}

void ClsSliderView::Rescale(bool animate)
{
    MoveTo(m_position, Place(m_value, m_min, m_max), animate, animationSpeedMedium);
    MoveTo(m_secondary_position, Place(m_secondary_value, m_secondary_min, m_secondary_max), animate,
           animationSpeedMedium);
}

bool ClsSliderView::SetValue(double value, bool animate)
{
    if (m_has_value && value == m_value)
        return true;
    m_value = value;
    m_has_value = true;
    Rescale(animate);
    SetChanged(true);
    return true;
}

bool ClsSliderView::ClearValue()
{
    if (m_has_value) {
        m_has_value = false;
        SetChanged(true);
    }
    return true;
}

bool ClsSliderView::SetRange(double min, double max)
{
    if (min == m_min && max == m_max)
        return true;
    m_min = min;
    m_max = max;
    Rescale(false);
    SetChanged(true);
    return true;
}

bool ClsSliderView::SetSecondaryValue(double value, bool animate)
{
    if (m_has_secondary_value && value == m_secondary_value)
        return true;
    m_secondary_value = value;
    m_has_secondary_value = true;
    Rescale(animate);
    SetChanged(true);
    return true;
}

bool ClsSliderView::ClearSecondaryValue()
{
    if (m_has_secondary_value) {
        m_has_secondary_value = false;
        SetChanged(true);
    }
    return true;
}

bool ClsSliderView::SetSecondaryRange(double min, double max)
{
    if (min == m_secondary_min && max == m_secondary_max)
        return true;
    m_secondary_min = min;
    m_secondary_max = max;
    Rescale(false);
    SetChanged(true);
    return true;
}

bool ClsSliderView::SetVertical(bool vertical)
{
    if (vertical != m_vertical) {
        m_vertical = vertical;
        Rescale(false);
        SetChanged(true);
    }
    return true;
}

bool ClsSliderView::SetSliderSize(int size)
{
    if (size != m_slider_size) {
        m_slider_size = size;
        m_half_size = size >> 1;
        Rescale(false);
        SetChanged(true);
    }
    return true;
}

bool ClsSliderView::OnResize(int, int)
{
    Rescale(false);
    return true;
}

bool ClsSliderView::TrackPointer(int x, int y)
{
    double travel = double(FinalInt(m_vertical ? m_height : m_width) - m_slider_size);
    double along = double((m_vertical ? y : x) - m_half_size);
    double f = travel > 0 ? std::clamp(along / travel, 0.0, 1.0) : 0.0;
    if (m_vertical)
        f = 1.0 - f;
    m_value = m_min + (m_max - m_min) * f;
    m_has_value = true;
    Rescale(false);
    SetChanged(true);
    return m_callback.Fire(GetThis());
}

bool ClsSliderView::IsDraggable(int x, int y)
{
    if (!(m_max > m_min))
        return false;
    return TrackPointer(x, y);
}

bool ClsSliderView::OnDrag(int x, int y, int, int) { return TrackPointer(x, y); }

bool ClsSliderView::OnRelease(int, int, float, float) { return m_callback.Fire(GetThis()); }

bool ClsSliderView::OnDraw(ClsViewDraw& item)
{
    m_position.DoAnimation();
    m_secondary_position.DoAnimation();
    int w = FinalInt(m_width);
    int h = FinalInt(m_height);
    item.Add(new ClsRoundedRectDraw(Fixed(0), Fixed(0), Fixed(w), Fixed(h),
                                    ClsView::s_background_colour.darker(s_slider_darker, 0), Fixed(255),
                                    ClsView::s_use_rounded_corners ? s_corner : 0, 0));
    int along = m_vertical ? h : w;
    int across = m_vertical ? w : h;
    // Rectangles given along and across the rail, turned to x and y for the orientation.
    auto add = [&](ClsAnimatedValue a1, double c1, ClsAnimatedValue a2, double c2, const ClsColour& colour,
                   int radius) {
        if (m_vertical)
            item.Add(new ClsRoundedRectDraw(Fixed(c1), a1, Fixed(c2), a2, colour, Fixed(255), radius, 0));
        else
            item.Add(new ClsRoundedRectDraw(a1, Fixed(c1), a2, Fixed(c2), colour, Fixed(255), radius, 0));
    };
    const ClsColour rail((unsigned char)128, (unsigned char)128, (unsigned char)128);
    add(Fixed(s_rail_gap), (across - s_rail_height) / 2, Fixed(along - s_rail_gap), (across + s_rail_height) / 2,
        rail, s_rail_corner);
    if (m_has_secondary_value) {
        const ClsColour passive((unsigned char)64, (unsigned char)64, (unsigned char)64);
        add(m_secondary_position - double(m_half_size), s_slider_gap, m_secondary_position + double(m_half_size),
            across - s_slider_gap, passive, s_slider_corner);
    }
    if (m_has_value)
        add(m_position - double(m_half_size), s_slider_gap, m_position + double(m_half_size), across - s_slider_gap,
            ClsView::s_main_colour, s_slider_corner);
    return true;
}

// ---- toggle

int ClsToggleView::s_text_size = 18;
int ClsToggleView::s_gap = 2;
float ClsToggleView::s_background_darker = 0.1f;
int ClsToggleView::s_corner = 3;
int ClsToggleView::s_corner_2 = 4;

bool ClsToggleView::Init()
{
    m_font.Init(FindResourceFolder() + ClsView::s_font_name, s_text_size);
    m_items.clear();
    for (const char* label : {"On", "Off"}) {
        ToggleItem item;
        item.m_label.setFont(m_font);
        item.m_label = label;
        item.m_colour = ClsView::s_main_colour;
        item.m_text_colour = ClsView::s_text_colour;
        m_items.push_back(item);
    }
    m_value = 1;
    Rescale(false);
    return true;
}

bool ClsToggleView::SetCallback(const ClsPointer<ClsView>& target, ClsViewCallback callback)
{
    m_callback.Set(target, callback);
    return true;
}

bool ClsToggleView::SetValue(unsigned long value)
{
    if (value != m_value) {
        m_value = value;
        Rescale(true);
        SetChanged(true);
    }
    return true;
}

bool ClsToggleView::SetItem(unsigned long index, const ClsString& label, const ClsColour& colour)
{
    if (m_items.size() <= index)
        SetCount(index + 1);
    ToggleItem& item = m_items[index];
    item.m_label.setFont(m_font);
    item.m_label = label;
    item.m_colour = colour;
    item.m_text_colour = ClsButtonView::s_default_text_colour();
    Rescale(false);
    SetChanged(true);
    return true;
}

bool ClsToggleView::SetCount(unsigned long count)
{
    m_items.resize(count);
    for (ToggleItem& item : m_items)
        item.m_label.setFont(m_font);
    SetChanged(true);
    return true;
}

double ClsToggleView::SegmentStart(unsigned long index) const
{
    double s = 0;
    for (unsigned long i = 0; i < index && i < m_items.size(); i++)
        s += SegmentWidth(i);
    return s;
}

double ClsToggleView::SegmentWidth(unsigned long index) const
{
    return index < m_items.size() ? m_items[index].m_label.Width() * m_scale : 0.0;
}

void ClsToggleView::Rescale(bool animate)
{
    int total = 0;
    for (const ToggleItem& item : m_items)
        total += item.m_label.Width();
    // Labels that measure nothing (no font yet) leave the segments without width rather than dividing by 0.
    m_scale = total > 0 ? double(FinalInt(m_width)) / double(total) : 0.0;
    if (m_value >= m_items.size())
        return;
    double s = SegmentStart(m_value);
    double width = SegmentWidth(m_value);
    MoveTo(m_highlight_x1, double(int(s + s_gap)), animate, animationSpeedFast);
    MoveTo(m_highlight_x2, double(int(s + width - s_gap)), animate, animationSpeedFast);
}

bool ClsToggleView::OnResize(int, int)
{
    Rescale(false);
    SetChanged(true);
    return true;
}

bool ClsToggleView::OnClick(int x, int)
{
    int end = 0;
    for (unsigned long i = 0; i < m_items.size(); i++) {
        end += int(m_items[i].m_label.Width() * m_scale);
        if (end > x) {
            SetValue(i);
            return m_callback.Fire(GetThis());
        }
    }
    return true;
}

bool ClsToggleView::OnDraw(ClsViewDraw& item)
{
    m_highlight_x1.DoAnimation();
    m_highlight_x2.DoAnimation();
    int w = FinalInt(m_width);
    int h = FinalInt(m_height);
    item.Add(new ClsRoundedRectDraw(Fixed(0), Fixed(0), Fixed(w), Fixed(h),
                                    ClsView::s_background_colour.darker(s_background_darker, 0), Fixed(255),
                                    s_corner_2, 0));
    int top = (h - s_text_size) / 2 - s_gap;
    for (unsigned long i = 0; i < m_items.size(); i++) {
        const ToggleItem& segment = m_items[i];
        double s = SegmentStart(i);
        double width = SegmentWidth(i);
        bool selected = i == m_value;
        if (selected)
            item.Add(new ClsRoundedRectDraw(m_highlight_x1, Fixed(s_gap), m_highlight_x2, Fixed(h - s_gap),
                                            segment.m_colour, Fixed(255), s_corner, 0));
        int x = int(s + (width - segment.m_label.Width()) * 0.5);
        item.Add(new ClsFontDraw(m_font, segment.m_label.Text(), Fixed(x), top,
                                 selected ? segment.m_text_colour : kGrey192, Fixed(255), 0, 0));
    }
    return true;
}

// ---- check box

int ClsCheckboxView::s_text_size = 16;
int ClsCheckboxView::s_box_size = 16;
int ClsCheckboxView::s_box_y = 2;
int ClsCheckboxView::s_gap = 8;
float ClsCheckboxView::s_background_contrast = 0.1f;
int ClsCheckboxView::s_corner = 3;

bool ClsCheckboxView::Init()
{
    m_font.Init(FindResourceFolder() + ClsView::s_font_name, s_text_size);
    m_message.setFont(m_font);
    m_message = ClsString(m_message.Text());
    m_message_width = m_message.Width();
    return true;
}

bool ClsCheckboxView::SetMessage(const ClsString& message)
{
    if (message == m_message.Text())
        return true;
    m_message.setFont(m_font);
    m_message = message;
    m_message_width = m_message.Width();
    SetChanged(true);
    return true;
}

bool ClsCheckboxView::SetIcon(const ClsString& font_file, int size, int code_point, int x, int y)
{
    ClsString glyph;
    glyph.AddCodePoint((unsigned long)code_point);
    if (font_file == m_icon_file && size == m_icon_size && glyph == m_icon.Text() && x == m_icon_x && y == m_icon_y)
        return true;
    m_icon_file = font_file;
    m_icon_size = size;
    m_icon_font.Init(FindResourceFolder() + font_file, size);
    m_icon.setFont(m_icon_font);
    m_icon = glyph;
    m_icon_x = x;
    m_icon_y = y;
    SetChanged(true);
    return true;
}

bool ClsCheckboxView::SetChecked(bool checked)
{
    if (checked != m_checked) {
        m_checked = checked;
        SetChanged(true);
    }
    return true;
}

bool ClsCheckboxView::SetAlignment(int alignment)
{
    if (alignment != m_alignment) {
        m_alignment = alignment;
        SetChanged(true);
    }
    return true;
}

bool ClsCheckboxView::SetBoxRight(bool box_right)
{
    if (box_right != m_box_right) {
        m_box_right = box_right;
        SetChanged(true);
    }
    return true;
}

bool ClsCheckboxView::SetCallback(const ClsPointer<ClsView>& target, ClsViewCallback callback)
{
    m_callback.Set(target, callback);
    return true;
}

bool ClsCheckboxView::OnClick(int, int)
{
    m_checked = !m_checked;
    SetChanged(true);
    return true;
}

bool ClsCheckboxView::OnResize(int, int)
{
    SetChanged(true);
    return true;
}

int ClsCheckboxView::ContentLeft() const
{
    int content = m_message_width + s_gap + s_box_size;
    int width = FinalInt(m_width);
    if (m_alignment == 0)
        return (width - content) >> 1;
    return m_alignment == 1 ? width - content : 0;
}

int ClsCheckboxView::BoxX() const
{
    return m_box_right ? ContentLeft() + m_message_width + s_gap : ContentLeft();
}

int ClsCheckboxView::MessageX() const { return m_box_right ? ContentLeft() : ContentLeft() + s_box_size + s_gap; }

bool ClsCheckboxView::OnDraw(ClsViewDraw& item)
{
    int bx = BoxX();
    ClsColour box = m_checked ? ClsView::s_main_colour : ClsView::s_background_colour.contrast(s_background_contrast, 0);
    item.Add(new ClsRoundedRectDraw(Fixed(bx), Fixed(s_box_y), Fixed(bx + s_box_size), Fixed(s_box_size + s_box_y),
                                    box, Fixed(255), s_corner, 0));
    item.Add(new ClsFontDraw(m_font, m_message.Text(), Fixed(MessageX()), 0, ClsView::s_text_colour, Fixed(255), 0,
                             0));
    if (m_checked && !m_icon.Text().IsEmpty())
        item.Add(new ClsFontDraw(m_icon_font, m_icon.Text(), Fixed(bx + m_icon_x), m_icon_y, ClsView::s_text_colour,
                                 Fixed(255), 0, 0));
    return true;
}
