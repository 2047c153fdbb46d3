// Draw items (see drawItems.h): the container that turns a view's animated frame into a window of the
// surface and a dirty area, and the primitive and picture items that draw through the rasteriser.
#include "draw/drawItems.h"

#include "draw/draw.h"
#include "drawValues.h"
#include "utilities.h"

#include <algorithm>
#include <climits>
#include <cstddef>

using draw::Advance;
using draw::AdvanceItem;
using draw::LowByte;
using draw::Truncate;

void CombineDelay(int& next, int delay)
{
    // A literal "smaller of the two" would let an item that asks for nothing cancel every other request.
    if (delay == 0)
        return;
    next = next == 0 ? delay : std::min(next, delay);
}

bool ClsDraw::Size(int&, int&, int&, int&) { return false; }

void ClsDraw::Draw(ClsSurface& surface, unsigned char alpha, ClsRect const&, ClsRect&, int& next)
{
    Draw(surface, alpha, next);
}

ClsViewDraw::ClsViewDraw(ClsAnimatedValue alpha, ClsAnimatedValue x, ClsAnimatedValue y, ClsAnimatedValue width,
                         ClsAnimatedValue height)
    : m_alpha(std::move(alpha)), m_x(std::move(x)), m_y(std::move(y)), m_width(std::move(width)),
      m_height(std::move(height))
{
}

ClsViewDraw::~ClsViewDraw()
{
    for (auto* node = m_items.GetHead(); node != nullptr; node = node->m_next)
        delete node->m_value;
}

std::unique_ptr<ClsViewDraw> ClsViewDraw::Root(int width, int height)
{
    return std::make_unique<ClsViewDraw>(ClsAnimatedValue(1, 0), ClsAnimatedValue(0, 0), ClsAnimatedValue(0, 0),
                                         ClsAnimatedValue(width, 0), ClsAnimatedValue(height, 0));
}

void ClsViewDraw::Add(ClsDraw* item)
{
    if (m_items.AddTail(item) == nullptr)
        delete item;  // out of memory: the list cannot own it, so it is dropped rather than leaked
}

bool ClsViewDraw::Size(int& x, int& y, int& w, int& h)
{
    Frame(x, y, w, h);
    return true;
}

namespace {

// How far from its container's origin a view's frame may reach, in points. Frames beyond it (an
// infinite or runaway animation) are held at it, so that every sum of two coordinates below, and a
// window's edges times the scale, stay inside an int; no screen comes near it.
constexpr int s_max_coordinate = 1 << 28;

int Coordinate(double value) { return std::clamp(Round(value), -s_max_coordinate, s_max_coordinate); }

// r moved by (dx, dy), each edge held inside the int range: a clip handed down through containers far
// apart must not wrap around.
ClsRect Moved(ClsRect r, int dx, int dy)
{
    auto shift = [](int v, int d) { return int(std::clamp<long long>(0LL + v + d, INT_MIN, INT_MAX)); };
    r.m_x1 = shift(r.m_x1, dx), r.m_x2 = shift(r.m_x2, dx);
    r.m_y1 = shift(r.m_y1, dy), r.m_y2 = shift(r.m_y2, dy);
    return r;
}

// The common part of two rectangles by plain overlap, empty when they do not overlap.
void Overlap(ClsRect& rect, ClsRect const& frame)
{
    rect.m_x1 = std::max(rect.m_x1, frame.m_x1);
    rect.m_y1 = std::max(rect.m_y1, frame.m_y1);
    rect.m_x2 = std::min(rect.m_x2, frame.m_x2);
    rect.m_y2 = std::min(rect.m_y2, frame.m_y2);
    if (rect.m_x1 >= rect.m_x2 || rect.m_y1 >= rect.m_y2)
        rect.Clear();
}

} // namespace

void ClsViewDraw::Frame(int& x, int& y, int& w, int& h) const
{
    x = Coordinate(m_x.CurrentValue());
    y = Coordinate(m_y.CurrentValue());
    w = Coordinate(m_width.CurrentValue());
    h = Coordinate(m_height.CurrentValue());
}

void ClsViewDraw::Draw(ClsSurface& surface, unsigned char alpha, ClsRect const& clip, ClsRect& dirty, int& next)
{
    int x0, y0, w0, h0;
    Frame(x0, y0, w0, h0);
    bool moving = Advance(m_alpha, m_x, m_y, m_width, m_height);
    int x, y, w, h;
    Frame(x, y, w, h);
    if (moving) {
        // The old and the new place, so that what the view uncovers is repainted too.
        dirty.Union(ClsRect(std::min(x0, x), std::min(y0, y), std::max(x0, x) + std::max(w0, w),
                            std::max(y0, y) + std::max(h0, h)));
        CombineDelay(next, m_delay);
    }
    unsigned char t = LowByte(m_alpha.CurrentValue() * 255);
    if (t == 0)
        return;
    if (x + w < surface.X1() || x >= surface.X2() || y + h < surface.Y1() || y >= surface.Y2())
        return;

    ClsRect local_clip = Moved(clip, -x, -y);
    // The part of the view to draw, in its own coordinates; inverted when the clip misses the view.
    ClsRect window;
    window.m_x1 = std::max({0, surface.X1() - x, local_clip.m_x1});
    window.m_y1 = std::max({0, surface.Y1() - y, local_clip.m_y1});
    window.m_x2 = std::min({w, surface.X2() - x, local_clip.m_x2});
    window.m_y2 = std::min({h, surface.Y2() - y, local_clip.m_y2});

    ClsRect local;
    DrawItems(surface, blend(alpha, t), x, y, local_clip, window, local, next);
    // Items draw only inside the view, so their areas count where they overlap its frame, by plain
    // overlap: a child reaching past the view on both sides still repaints the view's width. The view's
    // own old and new place (above) stay whole, so the strip a moving view leaves is repainted too.
    Overlap(local, ClsRect(0, 0, w, h));
    if (local.IsEmpty())
        return;
    local.Translate(x, y);
    dirty.Union(local);
}

void ClsViewDraw::DrawItems(ClsSurface const& surface, unsigned char alpha, int x, int y, ClsRect const& clip,
                            ClsRect const& window, ClsRect& local, int& next)
{
    unsigned char* pixels = surface.Pixels();
    ptrdiff_t scale = surface.Scale();
    ptrdiff_t stride = ptrdiff_t(surface.Stride());
    if (pixels != nullptr)
        pixels += ptrdiff_t(x) * scale * 4 + ptrdiff_t(y) * scale * stride;  // the view's origin
    bool visible = window.m_x1 < window.m_x2 && window.m_y1 < window.m_y2;
    for (auto* node = m_items.GetHead(); node != nullptr; node = node->m_next) {
        ClsSurface sub;
        sub.Set(pixels, window.m_x1, window.m_y1, window.m_x2, window.m_y2, surface.Scale(), surface.Stride());
        ClsRect item_dirty;
        int item_next = 0;
        node->m_value->Draw(sub, alpha, clip, item_dirty, item_next);
        if (item_next != 0) {
            // An item that moves without saying where repaints all it can reach.
            if (item_dirty.IsEmpty() && visible)
                item_dirty = window;
            CombineDelay(next, item_next);
        }
        local.Union(item_dirty);
    }
}

// Primitive items.

ClsHLineDraw::ClsHLineDraw(int y, int x1, int x2, ClsColour colour, unsigned char alpha)
    : m_y(y), m_x1(x1), m_x2(x2), m_colour(std::move(colour)), m_item_alpha(alpha)
{
}

void ClsHLineDraw::Draw(ClsSurface& surface, unsigned char alpha, int& next)
{
    AdvanceItem(next, m_delay, m_colour);
    unsigned char r, g, b;
    m_colour.getRGB(r, g, b);
    drawHLine(surface, m_y, m_x1, m_x2, r, g, b, blend(alpha, m_item_alpha));
}

ClsVLineDraw::ClsVLineDraw(int x, int y1, int y2, ClsColour colour, unsigned char alpha)
    : m_x(x), m_y1(y1), m_y2(y2), m_colour(std::move(colour)), m_item_alpha(alpha)
{
}

void ClsVLineDraw::Draw(ClsSurface& surface, unsigned char alpha, int& next)
{
    AdvanceItem(next, m_delay, m_colour);
    unsigned char r, g, b;
    m_colour.getRGB(r, g, b);
    drawVLine(surface, m_x, m_y1, m_y2, r, g, b, blend(alpha, m_item_alpha));
}

ClsSquareDraw::ClsSquareDraw(int x1, int y1, int x2, int y2, ClsColour colour, unsigned char alpha)
    : m_x1(x1), m_y1(y1), m_x2(x2), m_y2(y2), m_colour(std::move(colour)), m_item_alpha(alpha)
{
}

void ClsSquareDraw::Draw(ClsSurface& surface, unsigned char alpha, int& next)
{
    AdvanceItem(next, m_delay, m_colour);
    unsigned char r, g, b;
    m_colour.getRGB(r, g, b);
    drawSquare(surface, m_x1, m_y1, m_x2, m_y2, r, g, b, blend(alpha, m_item_alpha));
}

ClsRectDraw::ClsRectDraw(ClsAnimatedValue x1, int y1, ClsAnimatedValue x2, int y2, ClsColour colour,
                         ClsAnimatedValue alpha)
    : m_x1(std::move(x1)), m_y1(y1), m_x2(std::move(x2)), m_y2(y2), m_colour(std::move(colour)),
      m_item_alpha(std::move(alpha))
{
}

void ClsRectDraw::Draw(ClsSurface& surface, unsigned char alpha, int& next)
{
    AdvanceItem(next, m_delay, m_x1, m_x2, m_colour, m_item_alpha);
    unsigned char r, g, b;
    m_colour.getRGB(r, g, b);
    drawRect(surface, Truncate(m_x1.CurrentValue()), m_y1, Truncate(m_x2.CurrentValue()), m_y2, r, g, b,
             blend(alpha, LowByte(m_item_alpha.CurrentValue())));
}

ClsGradientFillDraw::ClsGradientFillDraw(int x1, int y1, int x2, int y2, ClsColour from, ClsColour to,
                                         unsigned char alpha)
    : m_x1(x1), m_y1(y1), m_x2(x2), m_y2(y2), m_from(std::move(from)), m_to(std::move(to)), m_item_alpha(alpha)
{
}

ClsGradientFillDraw::ClsGradientFillDraw(int height, ClsColour from, ClsColour to, unsigned char alpha)
    : ClsGradientFillDraw(0, 0, -1, height, std::move(from), std::move(to), alpha)
{
}

void ClsGradientFillDraw::Draw(ClsSurface& surface, unsigned char alpha, int& next)
{
    AdvanceItem(next, m_delay, m_from, m_to);
    unsigned char r1, g1, b1, r2, g2, b2;
    m_from.getRGB(r1, g1, b1);
    m_to.getRGB(r2, g2, b2);
    drawGradientFill(surface, m_x1, m_y1, m_x2, m_y2, r1, g1, b1, r2, g2, b2, blend(alpha, m_item_alpha));
}

ClsRoundedRectDraw::ClsRoundedRectDraw(ClsAnimatedValue x1, ClsAnimatedValue y1, ClsAnimatedValue x2,
                                       ClsAnimatedValue y2, ClsColour colour, ClsAnimatedValue alpha, int radius,
                                       int width)
    : m_x1(std::move(x1)), m_y1(std::move(y1)), m_x2(std::move(x2)), m_y2(std::move(y2)),
      m_colour(std::move(colour)), m_item_alpha(std::move(alpha)), m_radius(radius), m_width(width)
{
}

void ClsRoundedRectDraw::Draw(ClsSurface& surface, unsigned char alpha, int& next)
{
    AdvanceItem(next, m_delay, m_x1, m_y1, m_x2, m_y2, m_colour, m_item_alpha);
    unsigned char r, g, b;
    m_colour.getRGB(r, g, b);
    drawRoundedRect(surface, Round(m_x1.CurrentValue()), Round(m_y1.CurrentValue()), Round(m_x2.CurrentValue()),
                    Round(m_y2.CurrentValue()), m_radius, m_width, r, g, b,
                    blend(alpha, LowByte(m_item_alpha.CurrentValue())));
}

ClsCircleDraw::ClsCircleDraw(int x, int y, ClsColour colour, unsigned char alpha, int radius)
    : m_x(x), m_y(y), m_colour(std::move(colour)), m_item_alpha(alpha), m_radius(radius)
{
}

void ClsCircleDraw::Draw(ClsSurface& surface, unsigned char alpha, int& next)
{
    AdvanceItem(next, m_delay, m_colour);
    unsigned char r, g, b;
    m_colour.getRGB(r, g, b);
    drawCircle(surface, m_x, m_y, m_radius, r, g, b, blend(alpha, m_item_alpha));
}

ClsLineDraw::ClsLineDraw(ClsArray<ClsPoint> const& points, double width, double dash, bool caps, ClsColour colour,
                         ClsAnimatedValue alpha)
    : m_points(points), m_width(width), m_dash(dash), m_caps(caps), m_colour(std::move(colour)),
      m_item_alpha(std::move(alpha))
{
}

void ClsLineDraw::Draw(ClsSurface& surface, unsigned char alpha, int& next)
{
    AdvanceItem(next, m_delay, m_colour, m_item_alpha);
    unsigned char r, g, b;
    m_colour.getRGB(r, g, b);
    drawLine(surface, m_points, Truncate(m_width), Truncate(m_dash), m_caps, r, g, b,
             blend(alpha, LowByte(m_item_alpha.CurrentValue())));
}

ClsShapeDraw::ClsShapeDraw(ClsArray<ClsPoint> const& points, ClsColour colour, ClsAnimatedValue alpha)
    : m_points(points), m_colour(std::move(colour)), m_item_alpha(std::move(alpha))
{
}

void ClsShapeDraw::Draw(ClsSurface& surface, unsigned char alpha, int& next)
{
    AdvanceItem(next, m_delay, m_colour, m_item_alpha);
    unsigned char r, g, b;
    m_colour.getRGB(r, g, b);
    drawShape(surface, m_points, r, g, b, blend(alpha, LowByte(m_item_alpha.CurrentValue())));
}

ClsSurfaceDraw::ClsSurfaceDraw(ClsSurface const& image, int x, int y, bool copy) : m_x(x), m_y(y), m_copy(copy)
{
    // A picture that cannot be copied (none, or memory refused) leaves the item empty: it draws nothing.
    if (m_image.AllocLike(image))
        m_image.CopyFrom(image);
}

void ClsSurfaceDraw::Draw(ClsSurface& surface, unsigned char alpha, int&)
{
    drawSurface(surface, m_image, m_x, m_y, alpha, m_copy);
}
