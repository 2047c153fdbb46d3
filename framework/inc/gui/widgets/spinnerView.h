// The busy indicator: a ring of dots in the main colour turning clockwise, a bright head and a fading tail.
// The view adds one item that places the dots from the clock at every draw and asks for the next frame at
// once, so the ring turns on the render thread alone.
#pragma once

#include "draw/drawItems.h"
#include "view/view.h"

#include <vector>

class ClsSpinnerDraw : public ClsDraw {
public:
    struct Dot {
        int x, y;    // centre, points
        int alpha;   // 0..255
    };

    // The ring is centred on (x, y); x2 and y2 are kept for the item's bounds only.
    ClsSpinnerDraw(int x, int y, int x2, int y2, unsigned long long start);

    // The dots of a ring centred on (x, y), head first, now milliseconds after start, under a container
    // drawn at alpha.
    static std::vector<Dot> Dots(int x, int y, long long elapsed, int alpha);

    using ClsDraw::Draw;
    void Draw(ClsSurface&, unsigned char, int&) override;
    // Draws the dots, reports the ring's square as dirty and asks for the next frame at once.
    void Draw(ClsSurface& surface, unsigned char alpha, ClsRect const& clip, ClsRect& dirty, int& next) override;

private:
    int m_x, m_y;
    int m_x2, m_y2;
    unsigned long long m_start;
    ClsColour m_colour;
};

// Application thread only.
class ClsSpinnerView : public ClsView {
public:
    ClsSpinnerView() = default;
    // Starts the spin now.
    bool Init();
    bool Free() { return true; }

    bool OnResize(int width, int height) override;
    bool OnDraw(ClsViewDraw& item) override;

    static int s_count;   // dots
    static int s_size;    // radius of a dot, points
    static int s_radius;  // radius of the ring, points
    static int s_speed;   // milliseconds per radian

private:
    unsigned long long m_start = 0;
};
