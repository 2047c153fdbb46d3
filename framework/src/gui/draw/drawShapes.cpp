// The anti-aliased shapes (see draw.h), rasterised by AGG straight into the surface's memory: an AGG
// rendering buffer whose rows start at the coordinate origin, RGBA pixels with AGG's plain
// (non-premultiplied) blender, and a renderer clipped to the window. The rasteriser clips in double
// precision to the window as well, so points far outside it cost nothing and cannot overflow AGG's
// fixed-point coordinates; coverage inside the window is unchanged by that.
#include "draw/draw.h"

#include "drawTarget.h"

// GCC, optimising AGG's add_path loop, reports the vertex coordinates as possibly unset on the stop
// command, where they are never read.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <agg_conv_dash.h>
#include <agg_conv_stroke.h>
#include <agg_ellipse.h>
#include <agg_path_storage.h>
#include <agg_pixfmt_rgba.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_renderer_base.h>
#include <agg_renderer_scanline.h>
#include <agg_rendering_buffer.h>
#include <agg_rounded_rect.h>
#include <agg_scanline_p.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {
using draw::Colour;
using draw::Target;

// False when nothing can be drawn: no pixels, empty window, alpha 0, or a window wholly left of or
// above the origin (AGG addresses rows and columns from the origin only).
bool Prepare(ClsSurface const& surface, Colour const& c, Target& t)
{
    return t.Open(surface) && !c.IsClear() && t.X2 > 0 && t.Y2 > 0;
}

using Rasterizer = agg::rasterizer_scanline_aa<agg::rasterizer_sl_clip_dbl>;

// The geometry is cut only at a fixed guard around the origin, never at the window: cutting an edge
// moves it by a fraction of a pixel, and a shape repainted through a small window must give the
// same pixels as when drawn whole. The renderer alone keeps to the window. The guard still keeps
// far-off coordinates inside AGG's 24.8 fixed point.
constexpr double s_guard = 2.0 * double(ClsSurface::s_max_side);

// Renders in one pass whatever add(rasterizer) adds, so overlapping parts are covered once.
template <class Add>
void RenderPaths(Target const& t, Colour const& c, Add add)
{
    agg::rendering_buffer buffer(t.origin, unsigned(t.X2), unsigned(t.Y2), int(t.stride));
    agg::pixfmt_rgba32 pixels(buffer);
    agg::renderer_base<agg::pixfmt_rgba32> renderer(pixels);
    renderer.clip_box(int(t.X1), int(t.Y1), int(t.X2 - 1), int(t.Y2 - 1));
    Rasterizer rasterizer;
    rasterizer.clip_box(-s_guard, -s_guard, s_guard, s_guard);
    add(rasterizer);
    agg::scanline_p8 scanline;
    agg::render_scanlines_aa_solid(rasterizer, scanline, renderer, agg::rgba8(c.r, c.g, c.b, c.a));
}

template <class Source>
void Render(Target const& t, Source& source, Colour const& c)
{
    RenderPaths(t, c, [&](Rasterizer& rasterizer) { rasterizer.add_path(source); });
}

// The polyline through points in pixels.
agg::path_storage Path(ClsArray<ClsPoint> const& points, double scale)
{
    agg::path_storage path;
    for (unsigned long i = 0; i < points.GetCount(); i++) {
        ClsPoint const& p = *points.ptr(i);
        if (i == 0)
            path.move_to(p.m_x * scale, p.m_y * scale);
        else
            path.line_to(p.m_x * scale, p.m_y * scale);
    }
    return path;
}

template <class Source>
void SetUpStroke(agg::conv_stroke<Source>& stroke, int width, bool caps)
{
    stroke.width(width);
    stroke.line_cap(caps ? agg::round_cap : agg::butt_cap);
}

template <class Source>
void Stroke(Target const& t, Source& source, int width, bool caps, Colour const& c)
{
    agg::conv_stroke<Source> stroke(source);
    SetUpStroke(stroke, width, caps);
    Render(t, stroke, c);
}

// A stretch of a polyline inside the guard, and how far along the whole line it starts.
struct Run {
    agg::path_storage path;
    double start = 0.0;
};

// The parts of the polyline (in pixels) inside the square of half-side reach around the origin, each
// with its distance from the line's first point. Liang-Barsky clipping of every segment.
std::vector<Run> RunsWithin(ClsArray<ClsPoint> const& points, double scale, double reach)
{
    std::vector<Run> runs;
    bool open = false;   // the last run goes on where the previous segment ended
    double along = 0.0;
    for (unsigned long i = 1; i < points.GetCount(); i++) {
        double x0 = points.ptr(i - 1)->m_x * scale, y0 = points.ptr(i - 1)->m_y * scale;
        double dx = points.ptr(i)->m_x * scale - x0, dy = points.ptr(i)->m_y * scale - y0;
        double length = std::hypot(dx, dy);
        double t0 = 0.0, t1 = 1.0;
        double const p[4] = {-dx, -dy, dx, dy};
        double const q[4] = {x0 + reach, y0 + reach, reach - x0, reach - y0};
        bool visible = true;
        for (int k = 0; k < 4 && visible; k++) {
            if (p[k] == 0.0)
                visible = q[k] >= 0.0;
            else if (p[k] < 0.0)
                t0 = std::max(t0, q[k] / p[k]);
            else
                t1 = std::min(t1, q[k] / p[k]);
        }
        if (visible && t0 <= t1) {
            if (!open || t0 > 0.0) {
                runs.emplace_back();
                runs.back().start = along + t0 * length;
                runs.back().path.move_to(x0 + t0 * dx, y0 + t0 * dy);
            }
            runs.back().path.line_to(x0 + t1 * dx, y0 + t1 * dy);
            open = t1 == 1.0;
        } else {
            open = false;
        }
        along += length;
    }
    return runs;
}

// Dashes are generated along the whole length of their path, so a line reaching far outside the guard
// would cost a step per dash of its length: only the runs inside the guard (widened by a margin that
// holds the stroke's caps and joins, miter limit 4) are dashed, each from the phase the whole line has
// there, all in one pass as the whole line would be. The cut depends on no window, so a repaint through
// a small window gives the pixels of the whole line.
void DashedLine(Target const& t, ClsArray<ClsPoint> const& points, int width, int dash, bool caps, Colour const& c)
{
    double margin = 4.0 * std::abs(double(width)) + 4.0;
    std::vector<Run> runs = RunsWithin(points, double(t.scale), s_guard + margin);
    RenderPaths(t, c, [&](Rasterizer& rasterizer) {
        for (Run& run : runs) {
            agg::conv_dash<agg::path_storage> dashes(run.path);
            dashes.add_dash(dash, dash);
            dashes.dash_start(std::fmod(run.start, 2.0 * dash));
            agg::conv_stroke<agg::conv_dash<agg::path_storage>> stroke(dashes);
            SetUpStroke(stroke, width, caps);
            rasterizer.add_path(stroke);
        }
    });
}
}  // namespace

void drawRoundedRect(ClsSurface const& surface, int x1, int y1, int x2, int y2, int radius, int width, int r, int g,
                     int b, int alpha)
{
    Target t;
    Colour c(r, g, b, alpha);
    if (!Prepare(surface, c, t))
        return;
    double s = double(t.scale), inset = double(width >> 1);
    agg::rounded_rect shape(x1 * s + inset, y1 * s + inset, x2 * s - inset, y2 * s - inset, radius * s);
    shape.normalize_radius();
    if (width < 1)
        Render(t, shape, c);
    else
        Stroke(t, shape, width, false, c);
}

void drawCircle(ClsSurface const& surface, int x, int y, int radius, int r, int g, int b, int alpha)
{
    Target t;
    Colour c(r, g, b, alpha);
    if (!Prepare(surface, c, t))
        return;
    double s = double(t.scale);
    agg::ellipse shape(x * s, y * s, radius * s, radius * s);
    Render(t, shape, c);
}

void drawLine(ClsSurface const& surface, ClsArray<ClsPoint> const& points, int width, int dash, bool caps, int r,
              int g, int b, int alpha)
{
    Target t;
    Colour c(r, g, b, alpha);
    if (!Prepare(surface, c, t) || points.IsEmpty())
        return;
    // AGG's dash generator never ends on a negative length, so only a positive dash makes dashes.
    if (dash > 0) {
        DashedLine(t, points, width, dash, caps, c);
        return;
    }
    agg::path_storage path = Path(points, double(t.scale));
    Stroke(t, path, width, caps, c);
}

void drawShape(ClsSurface const& surface, ClsArray<ClsPoint> const& points, int r, int g, int b, int alpha)
{
    Target t;
    Colour c(r, g, b, alpha);
    if (!Prepare(surface, c, t) || points.IsEmpty())
        return;
    agg::path_storage path = Path(points, double(t.scale));
    path.close_polygon();
    Render(t, path, c);
}
