// The colour picker: a hue and saturation wheel with a lightness bar to its right. A press on the wheel
// picks hue (angle, clockwise from the right) and saturation (distance from the centre), a press on the
// bar picks lightness; the press chooses which of the two the following drags move. Application thread.
#pragma once

#include "draw/drawItems.h"
#include "view/view.h"

class ClsColourView;

// The observer of a picker; told of every change made by the user.
class ClsColourViewTarget {
public:
    virtual bool OnColourChanged(ClsColourView* view) = 0;

protected:
    ~ClsColourViewTarget() = default;
};

// Blends the wheel of the given radius (points) centred on (x, y) into the surface's window: hue by angle,
// saturation by distance, lightness 0.5, the rim smoothed over one pixel; alpha 0..255.
void drawColourWheel(ClsSurface const& surface, int x, int y, int radius, int alpha);

class ClsColourWheelDraw : public ClsDraw {
public:
    ClsColourWheelDraw(int x, int y, int radius) : m_x(x), m_y(y), m_radius(radius) {}
    using ClsDraw::Draw;
    void Draw(ClsSurface&, unsigned char, int&) override;
    void Draw(ClsSurface& surface, unsigned char alpha, ClsRect const& clip, ClsRect& dirty, int& next) override;

private:
    int m_x, m_y, m_radius;
};

class ClsColourView : public ClsView {
public:
    ClsColourView() = default;
    bool Init() { return true; }
    bool Free() { return true; }

    // Does not tell the target.
    bool SetColour(const ClsColour& colour);
    ClsColour GetColour() const;
    float Hue() const { return m_hue; }
    float Saturation() const { return m_saturation; }
    float Lightness() const { return m_lightness; }

    // Wheel centre and radius, and the bar's rectangle, from the view's final size.
    void getWheelDimensions(int& cx, int& cy, int& r) const;
    void getSliderDimensions(int& x1, int& y1, int& x2, int& y2) const;
    // Pick from a point of the view and tell the target.
    bool SetHueSaturationFromPoint(int x, int y);
    bool SetLightnessFromPoint(int x, int y);

    // A press on the wheel or the bar picks at once and starts a drag of that part.
    bool IsDraggable(int x, int y) override;
    bool OnDraw(ClsViewDraw& item) override;
    bool OnResize(int width, int height) override;
    bool OnDrag(int x, int y, int dx, int dy) override;
    bool OnRelease(int x, int y, float vx, float vy) override;

    // The observer (not owned); set directly by the owner.
    ClsColourViewTarget* m_pTarget = nullptr;

private:
    void Changed();

    float m_hue = 0;
    float m_saturation = 0;
    float m_lightness = 0;
    bool m_dragging_lightness = false;
};
