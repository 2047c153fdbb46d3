// Display lists: trees of draw items that the application thread builds and a display's render thread
// draws, possibly many times, until a newer list replaces it. Items hold copies of animated values and
// colours and evaluate them while drawing, so motion runs on the render thread without new lists. Each
// drawing reports back the area to repaint next time (dirty) and how soon (the next-frame delay), so
// a display repaints only what changed and sleeps exactly until the next frame is due.
//
// Delays in ms: 0 no further frame is needed, -1 as soon as possible, n > 0 after n ms.
// Coordinates are points relative to the origin of the ClsViewDraw holding the item.
#pragma once

#include "array.h"
#include "colour.h"
#include "draw/font.h"
#include "draw/surface.h"
#include "list.h"
#include "log.h"
#include "rect.h"
#include "string2.h"

#include <memory>

// Combines an item's delay into the running delay of a frame: the earliest request wins and -1 beats
// every wait. A delay of 0 asks for nothing and leaves the running delay as it is.
void CombineDelay(int& next, int delay);

// Items are built on the application thread and, once handed to a display, drawn only on its render
// thread; nothing here locks. Drawing evaluates the clock and may allocate (AGG shapes, a text item's
// first draw); it never blocks.
class ClsDraw {
public:
    ClsDraw() = default;
    virtual ~ClsDraw() = default;
    ClsDraw(ClsDraw const&) = delete;
    ClsDraw& operator=(ClsDraw const&) = delete;

    // Bounds of the item; false, leaving the arguments alone, for every item but a container.
    virtual bool Size(int& x, int& y, int& w, int& h);
    // Draws a primitive item with alpha the container's (0..255); combines m_delay into next while the
    // item's animated inputs move.
    virtual void Draw(ClsSurface& surface, unsigned char alpha, int& next) = 0;
    // What a container calls: clip is the area to draw in the item's coordinates and dirty receives
    // the area to draw again next frame. The base draws through the form above and reports no area.
    virtual void Draw(ClsSurface& surface, unsigned char alpha, ClsRect const& clip, ClsRect& dirty, int& next);

    // The delay this item asks for while it animates; set it after construction to pace a slow motion
    // (a progress bar asks for 100 so its gliding edge is redrawn ten times a second).
    int m_delay = -1;
};

// The items of one view: its opacity, frame and, in order, the items it owns. A container draws its
// items into a window of the surface cut to its frame and to the clip, and collects their dirty areas.
class ClsViewDraw : public ClsDraw {
public:
    // Copies of the view's animated values, so its running animations go on inside the list.
    ClsViewDraw(ClsAnimatedValue alpha, ClsAnimatedValue x, ClsAnimatedValue y, ClsAnimatedValue width,
                ClsAnimatedValue height);
    ~ClsViewDraw() override;

    // The root of a display list: opacity 1 at (0, 0) with the display's size, set at once. The display
    // draws it with alpha 255 and the area to repaint as clip.
    static std::unique_ptr<ClsViewDraw> Root(int width, int height);

    // Appends item, which this container owns from now on and deletes with itself.
    void Add(ClsDraw* item);

    // Current x, y, width and height, each rounded half away from zero; true.
    bool Size(int& x, int& y, int& w, int& h) override;
    // Not for containers: asserts and draws nothing.
    void Draw(ClsSurface&, unsigned char, int&) override { Assert("false", "drawItems.h", __LINE__); }
    // Evaluates the five values; while they move, dirty covers the old and the new frame. Each item is
    // drawn with alpha blend(alpha, opacity × 255) into the view's window, and the items' dirty areas
    // join dirty where they overlap the view's frame. A frame reaching beyond ±2^28 points (an infinite
    // animation) is held there, so such a view draws clipped or not at all.
    void Draw(ClsSurface& surface, unsigned char alpha, ClsRect const& clip, ClsRect& dirty, int& next) override;

    ClsAnimatedValue m_alpha;   // opacity 0..1
    ClsAnimatedValue m_x;       // position in the container's coordinates
    ClsAnimatedValue m_y;
    ClsAnimatedValue m_width;
    ClsAnimatedValue m_height;
    ClsList<ClsDraw*> m_items;  // owned, drawn in the order added

private:
    void Frame(int& x, int& y, int& w, int& h) const;
    // Draws each item into window (inverted when the clip misses the view) and collects their areas.
    void DrawItems(ClsSurface const& surface, unsigned char alpha, int x, int y, ClsRect const& clip,
                   ClsRect const& window, ClsRect& local, int& next);
};

// Primitive items: each draws one rasteriser shape with the colour's current bytes and the alpha
// blend(container alpha, item alpha). An animated alpha counts by its truncated value's low byte.

class ClsHLineDraw : public ClsDraw {
public:
    ClsHLineDraw(int y, int x1, int x2, ClsColour colour, unsigned char alpha);
    using ClsDraw::Draw;
    void Draw(ClsSurface& surface, unsigned char alpha, int& next) override;

private:
    int m_y, m_x1, m_x2;
    ClsColour m_colour;
    unsigned char m_item_alpha;
};

class ClsVLineDraw : public ClsDraw {
public:
    ClsVLineDraw(int x, int y1, int y2, ClsColour colour, unsigned char alpha);
    using ClsDraw::Draw;
    void Draw(ClsSurface& surface, unsigned char alpha, int& next) override;

private:
    int m_x, m_y1, m_y2;
    ClsColour m_colour;
    unsigned char m_item_alpha;
};

// A one-point outline.
class ClsSquareDraw : public ClsDraw {
public:
    ClsSquareDraw(int x1, int y1, int x2, int y2, ClsColour colour, unsigned char alpha);
    using ClsDraw::Draw;
    void Draw(ClsSurface& surface, unsigned char alpha, int& next) override;

private:
    int m_x1, m_y1, m_x2, m_y2;
    ClsColour m_colour;
    unsigned char m_item_alpha;
};

// A filled rectangle whose left and right edges may glide (truncated toward zero).
class ClsRectDraw : public ClsDraw {
public:
    ClsRectDraw(ClsAnimatedValue x1, int y1, ClsAnimatedValue x2, int y2, ClsColour colour, ClsAnimatedValue alpha);
    using ClsDraw::Draw;
    void Draw(ClsSurface& surface, unsigned char alpha, int& next) override;

private:
    ClsAnimatedValue m_x1;
    int m_y1;
    ClsAnimatedValue m_x2;
    int m_y2;
    ClsColour m_colour;
    ClsAnimatedValue m_item_alpha;
};

// A vertical gradient from the top colour to the bottom colour.
class ClsGradientFillDraw : public ClsDraw {
public:
    ClsGradientFillDraw(int x1, int y1, int x2, int y2, ClsColour from, ClsColour to, unsigned char alpha);
    // From the top-left corner across the whole width of the view's window, height points down.
    ClsGradientFillDraw(int height, ClsColour from, ClsColour to, unsigned char alpha);
    using ClsDraw::Draw;
    void Draw(ClsSurface& surface, unsigned char alpha, int& next) override;

private:
    int m_x1, m_y1, m_x2, m_y2;
    ClsColour m_from;
    ClsColour m_to;
    unsigned char m_item_alpha;
};

// Filled when width < 1, else an outline width pixels wide; the corners are rounded half away from zero.
class ClsRoundedRectDraw : public ClsDraw {
public:
    ClsRoundedRectDraw(ClsAnimatedValue x1, ClsAnimatedValue y1, ClsAnimatedValue x2, ClsAnimatedValue y2,
                       ClsColour colour, ClsAnimatedValue alpha, int radius, int width);
    using ClsDraw::Draw;
    void Draw(ClsSurface& surface, unsigned char alpha, int& next) override;

private:
    ClsAnimatedValue m_x1, m_y1, m_x2, m_y2;
    ClsColour m_colour;
    ClsAnimatedValue m_item_alpha;
    int m_radius;
    int m_width;
};

// A filled disc centred on (x, y).
class ClsCircleDraw : public ClsDraw {
public:
    ClsCircleDraw(int x, int y, ClsColour colour, unsigned char alpha, int radius);
    using ClsDraw::Draw;
    void Draw(ClsSurface& surface, unsigned char alpha, int& next) override;

private:
    int m_x, m_y;
    ClsColour m_colour;
    unsigned char m_item_alpha;
    int m_radius;
};

// A polyline through a copy of points; width and dash (0: solid) are truncated to whole pixels, caps
// gives round ends.
class ClsLineDraw : public ClsDraw {
public:
    ClsLineDraw(ClsArray<ClsPoint> const& points, double width, double dash, bool caps, ClsColour colour,
                ClsAnimatedValue alpha);
    using ClsDraw::Draw;
    void Draw(ClsSurface& surface, unsigned char alpha, int& next) override;

private:
    ClsArray<ClsPoint> m_points;
    double m_width;
    double m_dash;
    bool m_caps;
    ClsColour m_colour;
    ClsAnimatedValue m_item_alpha;
};

// The filled polygon through a copy of points.
class ClsShapeDraw : public ClsDraw {
public:
    ClsShapeDraw(ClsArray<ClsPoint> const& points, ClsColour colour, ClsAnimatedValue alpha);
    using ClsDraw::Draw;
    void Draw(ClsSurface& surface, unsigned char alpha, int& next) override;

private:
    ClsArray<ClsPoint> m_points;
    ClsColour m_colour;
    ClsAnimatedValue m_item_alpha;
};

// A private copy of a picture, made at construction so the caller may change or free its own surface
// and the render thread never shares pixel memory with the application thread. copy allows the
// straight row copy when nothing is translucent.
class ClsSurfaceDraw : public ClsDraw {
public:
    ClsSurfaceDraw(ClsSurface const& image, int x, int y, bool copy);
    using ClsDraw::Draw;
    void Draw(ClsSurface& surface, unsigned char alpha, int& next) override;

private:
    ClsSurface m_image;
    int m_x, m_y;
    bool m_copy;
};

// What the text items share: the font file and size of the ClsDisplayFont they were made with, and
// the drawing thread's own ClsFont for them. Each thread that draws text keeps its fonts in a list of
// its own, one per (file, pixel size), so render threads share nothing and need no lock.
class ClsFontDrawCache : public ClsDraw {
public:
    explicit ClsFontDrawCache(ClsDisplayFont const& font);

    // Not for text items: asserts and draws nothing.
    void Draw(ClsSurface&, unsigned char, int&) override { Assert("false", "drawItems.h", __LINE__); }
    using ClsDraw::Draw;

    // The calling thread's font for file at size pixels, opened on first request. A font that fails to
    // open stays cached all the same and draws nothing. Calling thread only; may allocate.
    static ClsFont* Find(ClsString const& file, int size);
    // Deletes the calling thread's fonts; a render thread calls it as it ends.
    static void Free();

    // The font this item resolved on its first draw; null before.
    ClsFont* Font() const { return m_font; }

protected:
    // Resolves the font on the first draw, at the surface's pixel size; null only when memory ran out.
    ClsFont* FontFor(ClsSurface const& surface);

    ClsString m_file;
    int m_size;
    ClsFont* m_font = nullptr;  // owned by the drawing thread's cache

private:
    struct Entry {
        ClsString file;
        int size = 0;
        std::unique_ptr<ClsFont> font;
    };
    static thread_local ClsList<Entry> tls_fonts;
};

// One line of text at (x, y), y being the top of the line; x may glide. spacing is taken off every
// glyph advance. A non-zero shadow draws a shadow that far below and right.
class ClsFontDraw : public ClsFontDrawCache {
public:
    ClsFontDraw(ClsDisplayFont const& font, ClsString const& text, ClsAnimatedValue x, int y, ClsColour colour,
                ClsAnimatedValue alpha, int shadow, int spacing);
    // With a shadow of the given colour when that colour is set, at the fonts' usual offset.
    ClsFontDraw(ClsDisplayFont const& font, ClsString const& text, ClsAnimatedValue x, int y, ClsColour colour,
                ClsAnimatedValue alpha, ClsColour shadow_colour, int spacing);
    using ClsFontDrawCache::Draw;
    void Draw(ClsSurface& surface, unsigned char alpha, ClsRect const& clip, ClsRect& dirty, int& next) override;

private:
    ClsString m_text;
    ClsAnimatedValue m_x;
    int m_y;
    ClsColour m_colour;
    ClsAnimatedValue m_item_alpha;
    bool m_shadow;
    int m_shadow_offset;
    ClsColour m_shadow_colour;  // unset reads as black
    int m_spacing;
};

// One glyph by code point (icon fonts).
class ClsFont2Draw : public ClsFontDrawCache {
public:
    ClsFont2Draw(ClsDisplayFont const& font, unsigned long code, int x, int y, ClsColour colour,
                 ClsAnimatedValue alpha, int shadow);
    using ClsFontDrawCache::Draw;
    void Draw(ClsSurface& surface, unsigned char alpha, ClsRect const& clip, ClsRect& dirty, int& next) override;

private:
    unsigned long m_code;
    int m_x, m_y;
    ClsColour m_colour;
    ClsAnimatedValue m_item_alpha;
    bool m_shadow;
    int m_shadow_offset;
};

// Text wrapped at width points, each line aligned left (align < 0), centred (0) or right (> 0). The
// lines are split on the first draw and kept, so text and width are fixed for the item's life.
class ClsFontWrappedDraw : public ClsFontDrawCache {
public:
    ClsFontWrappedDraw(ClsDisplayFont const& font, ClsString const& text, int x, int y, ClsColour colour,
                       ClsAnimatedValue alpha, int shadow, int width, int align);
    using ClsFontDrawCache::Draw;
    void Draw(ClsSurface& surface, unsigned char alpha, ClsRect const& clip, ClsRect& dirty, int& next) override;

private:
    ClsString m_text;
    int m_x, m_y;
    ClsColour m_colour;
    ClsAnimatedValue m_item_alpha;
    bool m_shadow;
    int m_shadow_offset;
    int m_width;
    int m_align;
    ClsList<ClsFont::lineInfo> m_lines;
    bool m_split = false;
};
