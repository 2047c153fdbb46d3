// Text draw items (see drawItems.h) and the per-thread font cache behind them. A render thread opens
// each (file, pixel size) once and every text item it draws with that pair shares the font; the
// shadow settings live on that shared font, so each item that draws a shadow sets them first.
#include "draw/drawItems.h"

#include "drawValues.h"

#include <algorithm>

using draw::AdvanceItem;
using draw::LowByte;
using draw::Truncate;

namespace {
// The offset a font's shadow starts with; items that name no offset keep to it.
constexpr int s_font_shadow_offset = 3;

// Clamped to 1 because the wrapped text divides by it and every font size is multiplied by it.
int ScaleOf(ClsSurface const& surface) { return std::max(surface.Scale(), 1); }
} // namespace

// One list per thread, so lookups need no lock, and a font pointer taken from it belongs to the
// thread that found it.
thread_local ClsList<ClsFontDrawCache::Entry> ClsFontDrawCache::tls_fonts;

// Opens nothing yet: the pixel size depends on the surface's scale, which is known only when
// drawing.
ClsFontDrawCache::ClsFontDrawCache(ClsDisplayFont const& font) : m_file(font.Path()), m_size(font.Size()) {}

// The list keeps ownership of the font returned. Null comes back only when a new entry could not
// be added.
ClsFont* ClsFontDrawCache::Find(ClsString const& file, int size)
{
    for (auto* node = tls_fonts.GetHead(); node != nullptr; node = node->m_next)
        if (node->m_value.size == size && node->m_value.file == file)
            return node->m_value.font.get();
    auto font = std::make_unique<ClsFont>();
    font->Init(file, size);  // a font that fails stays cached: it measures 0 and draws nothing
    // Taken before the move below, which leaves the unique_ptr empty.
    ClsFont* result = font.get();
    // If the list does not take the entry, the font dies with the temporary, so result must not be
    // returned.
    if (tls_fonts.AddTail(Entry {file, size, std::move(font)}) == nullptr)
        return nullptr;
    return result;
}

// Drops the calling thread's fonts only. FontFor does not look up again while m_font is set, so an
// item still holding one of these fonts must not draw afterwards.
void ClsFontDrawCache::Free() { tls_fonts.RemoveAll(); }

ClsFont* ClsFontDrawCache::FontFor(ClsSurface const& surface)
{
    // Looked up once, at the scale of the first surface drawn on: size 12 at scale 2 asks for 24
    // pixels and shares the font of a size 24 item at scale 1. A null result is tried again on the
    // next draw.
    if (m_font == nullptr)
        m_font = Find(m_file, ScaleOf(surface) * m_size);
    return m_font;
}

// The one shadow argument is both switch and distance: 0 means none, and any other value, negative
// too, is the offset. Spacing is subtracted from each advance, so a positive one tightens the
// text.
ClsFontDraw::ClsFontDraw(ClsDisplayFont const& font, ClsString const& text, ClsAnimatedValue x, int y,
                         ClsColour colour, ClsAnimatedValue alpha, int shadow, int spacing)
    : ClsFontDrawCache(font), m_text(text), m_x(std::move(x)), m_y(y), m_colour(std::move(colour)),
      m_item_alpha(std::move(alpha)), m_shadow(shadow != 0), m_shadow_offset(shadow), m_spacing(spacing)
{
}

// Members initialise in declaration order, so m_shadow must be declared ahead of m_shadow_colour,
// which moves from the argument that isSet reads.
ClsFontDraw::ClsFontDraw(ClsDisplayFont const& font, ClsString const& text, ClsAnimatedValue x, int y,
                         ClsColour colour, ClsAnimatedValue alpha, ClsColour shadow_colour, int spacing)
    : ClsFontDrawCache(font), m_text(text), m_x(std::move(x)), m_y(y), m_colour(std::move(colour)),
      m_item_alpha(std::move(alpha)), m_shadow(shadow_colour.isSet()), m_shadow_offset(s_font_shadow_offset),
      m_shadow_colour(std::move(shadow_colour)), m_spacing(spacing)
{
}

void ClsFontDraw::Draw(ClsSurface& surface, unsigned char alpha, ClsRect const&, ClsRect& dirty, int& next)
{
    ClsFont* font = FontFor(surface);
    if (font != nullptr && m_shadow) {
        font->SetShadowOffset(m_shadow_offset);
        colourRGB shadow = m_shadow_colour;
        font->SetShadowColour(shadow);
    }
    // Runs even without a font, so the animation and the frame's next delay carry on, and comes
    // before the reads below so that they see this frame's values.
    bool moving = AdvanceItem(next, m_delay, m_x, m_colour, m_item_alpha);
    float x = float(m_x.CurrentValue());
    // Must start at 0: the string version of ClsFont::Draw adds to w, and returns without touching
    // either at alpha 0.
    float w = 0, h = 0;
    if (font != nullptr) {
        colourRGB colour = m_colour;
        // LowByte wraps instead of clamping: an animated alpha of 300 counts as 44.
        font->Draw(surface, m_text, x, float(m_y), colour, blend(alpha, LowByte(m_item_alpha.CurrentValue())),
                   m_shadow, m_spacing, w, h);
    }
    // Text reports a height that truncates to 0, so this area is normally empty and the container
    // repaints its whole window instead.
    if (moving)
        dirty = ClsRect(Truncate(x), m_y, Truncate(x + w), Truncate(m_y + h));
}

ClsFont2Draw::ClsFont2Draw(ClsDisplayFont const& font, unsigned long code, int x, int y, ClsColour colour,
                           ClsAnimatedValue alpha, int shadow)
    : ClsFontDrawCache(font), m_code(code), m_x(x), m_y(y), m_colour(std::move(colour)),
      m_item_alpha(std::move(alpha)), m_shadow(shadow != 0), m_shadow_offset(shadow)
{
}

void ClsFont2Draw::Draw(ClsSurface& surface, unsigned char alpha, ClsRect const&, ClsRect& dirty, int& next)
{
    ClsFont* font = FontFor(surface);
    if (font != nullptr && m_shadow)
        font->SetShadowOffset(m_shadow_offset);
    bool moving = AdvanceItem(next, m_delay, m_colour, m_item_alpha);
    float w = 0, h = 0;
    if (font != nullptr) {
        colourRGB colour = m_colour;
        // m_y is the top of the text, not the baseline, which lies the font's pixel size divided
        // by the scale lower: y 10 with a 24-pixel font at scale 2 gives 22.
        font->Draw(surface, m_code, float(m_x), float(m_y), colour,
                   blend(alpha, LowByte(m_item_alpha.CurrentValue())), m_shadow, w, h);
    }
    if (moving)
        dirty = ClsRect(m_x, m_y, Truncate(m_x + w), Truncate(m_y + h));
}

ClsFontWrappedDraw::ClsFontWrappedDraw(ClsDisplayFont const& font, ClsString const& text, int x, int y,
                                       ClsColour colour, ClsAnimatedValue alpha, int shadow, int width, int align)
    : ClsFontDrawCache(font), m_text(text), m_x(x), m_y(y), m_colour(std::move(colour)),
      m_item_alpha(std::move(alpha)), m_shadow(shadow != 0), m_shadow_offset(shadow), m_width(width), m_align(align)
{
}

void ClsFontWrappedDraw::Draw(ClsSurface& surface, unsigned char alpha, ClsRect const&, ClsRect& dirty, int& next)
{
    int scale = ScaleOf(surface);
    ClsFont* font = FontFor(surface);
    if (font != nullptr && m_shadow)
        font->SetShadowOffset(m_shadow_offset);
    bool moving = AdvanceItem(next, m_delay, m_colour, m_item_alpha);
    int y = m_y;
    if (font != nullptr) {
        // Split once and kept, since the text and width stay fixed. The font measures in pixels,
        // hence the scaled width: 100 at scale 2 wraps at 200.
        if (!m_split) {
            font->SplitIntoLines(m_text, scale * m_width, m_lines);
            m_split = true;
        }
        colourRGB colour = m_colour;
        unsigned char text_alpha = blend(alpha, LowByte(m_item_alpha.CurrentValue()));
        // Whole points, rounded down twice: 31.5 pixels at scale 2 become 31, then 15.
        int line_height = Truncate(font->Height()) / scale;
        for (auto* node = m_lines.GetHead(); node != nullptr; node = node->m_next) {
            int lw = Truncate(node->m_value.width / float(scale));
            // Negative aligns left, 0 centres, positive aligns right. With m_x 10, m_width 100 and
            // lw 41, x is 10, 39 or 69.
            int x = m_align < 0 ? m_x : m_align == 0 ? m_x + (m_width - lw) / 2 : m_x + m_width - lw;
            float w = 0, h = 0;
            // Spacing is 0 because the lines were measured without any.
            font->Draw(surface, node->m_value.text, float(x), float(y), colour, text_alpha, m_shadow, 0, w, h);
            y += line_height;
        }
    }
    // Spans the full wrapping width, whatever the alignment, down to the y reached after the last
    // line; without a font y is still m_y and the area is empty.
    if (moving)
        dirty = ClsRect(m_x, m_y, m_x + m_width, y);
}
