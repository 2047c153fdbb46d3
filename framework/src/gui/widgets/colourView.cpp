/*
 * Lets the user pick a colour from a hue and saturation wheel with a lightness bar beside it. The
 * state is hue, saturation and lightness; getWheelDimensions derives the geometry that both
 * drawing and hit testing use, so the two agree. A press goes through IsDraggable, which picks the
 * wheel or the bar and applies the point, OnDrag continues with that choice, and OnRelease ends
 * it. User changes pass through Changed, which redraws and notifies m_pTarget.
 */
#include "widgets/colourView.h"

#include "draw/surface.h"
#include "log.h"

#include <algorithm>
#include <cmath>

namespace {

// Degrees clockwise from the right (y points down), 0 <= angle < 360, in single precision.
float Angle(int dx, int dy)
{
    float degrees = std::atan2(float(dy), float(dx)) * 57.295776f;
    // atan2 gives -180 to 180, so straight up is -90 and becomes 270. The fmod brings 360 and
    // above back into range.
    return std::fmod(degrees + 360.0f, 360.0f);
}

}  // namespace

void drawColourWheel(ClsSurface const& surface, int x, int y, int radius, int alpha)
{
    if (alpha <= 0)
        return;
    unsigned char* pixels = nullptr;
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0, s = 1;
    unsigned long stride = 0;
    surface.Get(pixels, x1, y1, x2, y2, s, stride);
    int R = radius * s;
    if (R < 0 || pixels == nullptr)
        return;
    int px = x * s, py = y * s;
    // The bounds are scaled by s like the centre and radius, so the loops work in buffer pixels.
    // The right and bottom bounds are exclusive.
    x1 *= s, y1 *= s, x2 *= s, y2 *= s;
    for (int dy = -R; dy <= R; dy++) {
        int row = py + dy;
        if (row < y1 || row >= y2)
            continue;
        for (int dx = -R; dx <= R; dx++) {
            int column = px + dx;
            if (column < x1 || column >= x2)
                continue;
            float d = std::sqrt(float(dx * dx + dy * dy));
            // Full inside the radius, then falling to 0 over one pixel to smooth the rim. For R =
            // 50, the pixel at 36, 35 is about 50.21 away, so coverage is about 0.79 and alpha 255
            // becomes 201.
            float coverage = std::min(1.0f, std::max(0.0f, float(R) + 1.0f - d));
            int a = int(coverage * float(alpha)) & 0xFF;
            if (a == 0)
                continue;
            unsigned char rgb[3];
            // The radius test avoids dividing by zero when the wheel is a single pixel.
            HSLtoRGB(Angle(dx, dy), std::min(1.0f, R > 0 ? d / float(R) : 0.0f), 0.5f, rgb[0], rgb[1], rgb[2]);
            unsigned char* p = pixels + long(row) * long(stride) + long(column) * 4;
            for (int c = 0; c < 3; c++)
                p[c] = (unsigned char)((rgb[c] * a + p[c] * (256 - a)) >> 8);
            p[3] = 255;
        }
    }
}

void ClsColourWheelDraw::Draw(ClsSurface&, unsigned char, int&) { Assert("false", "colourView.cpp", __LINE__); }

void ClsColourWheelDraw::Draw(ClsSurface& surface, unsigned char alpha, ClsRect const&, ClsRect&, int&)
{
    drawColourWheel(surface, m_x, m_y, m_radius, alpha);
}

bool ClsColourView::SetColour(const ClsColour& colour)
{
    // Does not call Changed, so a target may set the colour from OnColourChanged without being
    // notified again.
    colour.getHSL(m_hue, m_saturation, m_lightness);
    SetChanged(true);
    return true;
}

ClsColour ClsColourView::GetColour() const
{
    ClsColour colour;
    colour.setHSL(m_hue, m_saturation, m_lightness, 0);
    return colour;
}

// Reserves 40 pixels on the right for the bar. A 300 by 200 view gives cx 130, cy 100 and r =
// min(240, 180) / 2 = 90. The radius never drops below 50, even in a smaller view, which also
// keeps the divisions by r valid.
void ClsColourView::getWheelDimensions(int& cx, int& cy, int& r) const
{
    int w = int(m_width.FinalValue());
    int h = int(m_height.FinalValue());
    cx = (w - 40) / 2;
    cy = h / 2;
    int m = std::min(w - 60, h - 20);
    r = m > 101 ? m / 2 : 50;
}

void ClsColourView::getSliderDimensions(int& x1, int& y1, int& x2, int& y2) const
{
    int cx = 0, cy = 0, r = 0;
    getWheelDimensions(cx, cy, r);
    x1 = cx + r + 10;
    x2 = cx + r + 30;
    y1 = cy - r;
    y2 = cy + r;
}

void ClsColourView::Changed()
{
    SetChanged(true);
    if (m_pTarget != nullptr)
        m_pTarget->OnColourChanged(this);
}

bool ClsColourView::SetHueSaturationFromPoint(int x, int y)
{
    int cx = 0, cy = 0, r = 0;
    getWheelDimensions(cx, cy, r);
    int dx = x - cx, dy = y - cy;
    m_hue = Angle(dx, dy);
    m_saturation = std::min(1.0f, std::sqrt(float(dx * dx + dy * dy)) / float(r));
    Changed();
    return true;
}

bool ClsColourView::SetLightnessFromPoint(int, int y)
{
    int cx = 0, cy = 0, r = 0;
    getWheelDimensions(cx, cy, r);
    // The top of the bar is 1 and the bottom 0. With cy 100 and r 90, y = 55 gives 1 - 45 / 180 =
    // 0.75; the clamp covers drags past either end.
    m_lightness = std::clamp(1.0f - float(y + r - cy) / float(2 * r), 0.0f, 1.0f);
    Changed();
    return true;
}

bool ClsColourView::IsDraggable(int x, int y)
{
    int cx = 0, cy = 0, r = 0;
    getWheelDimensions(cx, cy, r);
    double wheel = std::hypot(x - cx, y - cy);
    // Tested before the bar, so the wheel wins where their margins overlap.
    if (wheel <= r + 10) {
        // At lightness 0 or 1 each hue looks black or white, so a pick on the wheel would show no
        // effect; moving to 0.5 makes it visible.
        if (m_lightness == 0.0f || m_lightness == 1.0f)
            m_lightness = 0.5f;
        return SetHueSaturationFromPoint(x, y);
    }
    int knob_x = cx + r + 30;
    int knob_y = cy - r + int((1 - m_lightness) * 2 * r);
    bool on_bar = x >= cx + r && x <= cx + r + 40 && y >= cy - r - 10 && y <= cy + r + 10;
    if (on_bar || std::hypot(x - knob_x, y - knob_y) <= 20) {
        // Remembered until OnRelease, so the drag stays with the bar even when the pointer strays
        // over the wheel.
        m_dragging_lightness = true;
        return SetLightnessFromPoint(0, y);
    }
    return false;
}

bool ClsColourView::OnDraw(ClsViewDraw& item)
{
    int cx = 0, cy = 0, r = 0;
    getWheelDimensions(cx, cy, r);
    item.Add(new ClsColourWheelDraw(cx, cy, r));
    ClsColour middle(m_hue, m_saturation, 0.5f);
    ClsColour white((unsigned char)255, (unsigned char)255, (unsigned char)255);
    ClsColour black((unsigned char)0, (unsigned char)0, (unsigned char)0);
    // Two gradients are needed because lightness runs from white through the full colour at 0.5 to
    // black.
    item.Add(new ClsGradientFillDraw(cx + r + 10, cy - r, cx + r + 30, cy, white, middle, 255));
    item.Add(new ClsGradientFillDraw(cx + r + 10, cy, cx + r + 30, cy + r, middle, black, 255));
    double theta = std::fmod(m_hue + 360.0, 360.0) * M_PI / 180.0;
    auto marker = [&](int x, int y) {
        item.Add(new ClsCircleDraw(x, y, black, 255, 11));
        item.Add(new ClsCircleDraw(x, y, white, 255, 10));
    };
    // Inverse of SetHueSaturationFromPoint: hue 90 at saturation 0.5 and r 90 lands 45 pixels
    // below the centre.
    marker(cx + int(std::cos(theta) * r * m_saturation), cy + int(std::sin(theta) * r * m_saturation));
    marker(cx + r + 30, cy - r + int((1 - m_lightness) * 2 * r));
    return true;
}

bool ClsColourView::OnResize(int, int)
{
    SetChanged(true);
    return true;
}

bool ClsColourView::OnDrag(int x, int y, int, int)
{
    return m_dragging_lightness ? SetLightnessFromPoint(0, y) : SetHueSaturationFromPoint(x, y);
}

bool ClsColourView::OnRelease(int x, int y, float, float)
{
    // The last point is applied before the flag is cleared, so it still reaches the control being
    // dragged.
    OnDrag(x, y, 0, 0);
    m_dragging_lightness = false;
    return true;
}
