/*
 * Draws a ring of fading dots that circle the middle of the view. The view records a start time in
 * Init and hands it to each draw item, which works out the dots from the time elapsed, so a new
 * item carries on at the same phase.
 */
#include "widgets/spinnerView.h"

#include "log.h"
#include "clock.h"
#include "draw/draw.h"

#include <algorithm>
#include <cmath>

int ClsSpinnerView::s_count = 10;
int ClsSpinnerView::s_size = 4;
int ClsSpinnerView::s_radius = 30;
int ClsSpinnerView::s_speed = 100;

ClsSpinnerDraw::ClsSpinnerDraw(int x, int y, int x2, int y2, unsigned long long start)
    : m_x(x), m_y(y), m_x2(x2), m_y2(y2), m_start(start), m_colour(ClsView::s_main_colour)
{
}

std::vector<ClsSpinnerDraw::Dot> ClsSpinnerDraw::Dots(int x, int y, long long elapsed, int alpha)
{
    std::vector<Dot> dots;
    int count = ClsSpinnerView::s_count;
    // An empty result here also keeps the divisions by count below from dividing by zero.
    if (count <= 0)
        return dots;
    double head = double(elapsed) / ClsSpinnerView::s_speed;
    int step = 255 / count;
    for (int i = 0; i < count; i++) {
        // The head moves one radian per s_speed milliseconds, a full turn in about 628 ms at 100.
        // The others trail it along an arc of just under 4 radians: with 10 dots each lags 0.4 and
        // loses 255 / 10 = 25 alpha, so 255 is followed by 230, 205 and so on.
        double angle = head - i * 4.0 / count;
        dots.push_back({x + int(std::cos(angle) * ClsSpinnerView::s_radius),
                        y + int(std::sin(angle) * ClsSpinnerView::s_radius), std::max(0, alpha - i * step)});
    }
    return dots;
}

void ClsSpinnerDraw::Draw(ClsSurface&, unsigned char, int&) { Assert("false", "spinnerView.cpp", __LINE__); }

void ClsSpinnerDraw::Draw(ClsSurface& surface, unsigned char alpha, ClsRect const&, ClsRect& dirty, int& next)
{
    next = -1;
    // The dot centres lie on the radius, so the dirty square must reach one dot size further.
    int e = ClsSpinnerView::s_size + ClsSpinnerView::s_radius;
    dirty = ClsRect(m_x - e, m_y - e, m_x + e, m_y + e);
    m_colour.DoAnimation();
    unsigned char r, g, b;
    m_colour.getRGB(r, g, b);
    long long elapsed = ClsClockMilliseconds() - (long long)m_start;
    for (Dot const& dot : Dots(m_x, m_y, elapsed, alpha))
        drawCircle(surface, dot.x, dot.y, ClsSpinnerView::s_size, r, g, b, dot.alpha);
}

bool ClsSpinnerView::Init()
{
    m_start = (unsigned long long)ClsClockMilliseconds();
    return true;
}

bool ClsSpinnerView::OnResize(int, int)
{
    SetChanged(true);
    return true;
}

bool ClsSpinnerView::OnDraw(ClsViewDraw& item)
{
    int w = int(m_width.FinalValue());
    int h = int(m_height.FinalValue());
    item.Add(new ClsSpinnerDraw((w - s_size) / 2, (h - s_size) / 2, (w + s_size) / 2, (h + s_size) / 2, m_start));
    return true;
}
