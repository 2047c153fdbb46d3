// ClsFont: a FreeType face at one pixel size with two caches: glyph metrics for measuring and
// rendered coverage bitmaps (with their blurred shadows, made on first use) for drawing. Glyphs are
// blended into the surface by our own loops, clipped to the surface's window.
#include "draw/font.h"

#include "drawTarget.h"
#include "log.h"
#include "resample.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MULTIPLE_MASTERS_H

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr FT_ULong s_weight_tag = FT_MAKE_TAG('w', 'g', 'h', 't');
constexpr FT_Fixed s_shown_weight = 600 << 16;

bool IsSpace(unsigned long code) { return code == ' ' || code == '\t'; }
bool IsLineEnd(unsigned long code) { return code == '\n' || code == '\r'; }

// v^1.6 for every byte, the gamma blend's forward curve.
std::array<float, 256> const& GammaTable()
{
    static std::array<float, 256> const table = [] {
        std::array<float, 256> t {};
        for (int i = 0; i < 256; ++i)
            t[i] = powf(float(i), 1.6f);
        return t;
    }();
    return table;
}

// Where a bitmap goes and how it blends: colour c at coverage t (already scaled by alpha).
struct Blend {
    unsigned char n[3];
    float n16[3];  // n^1.6, for the gamma blend
    int alpha;
};

void BlendLinear(unsigned char* p, Blend const& b, int t)
{
    for (int i = 0; i < 3; ++i)
        p[i] = static_cast<unsigned char>((b.n[i] * t + p[i] * (255 - t)) >> 8);
}

void BlendGamma(unsigned char* p, Blend const& b, int t)
{
    auto const& pow16 = GammaTable();
    for (int i = 0; i < 3; ++i)
        p[i] = static_cast<unsigned char>(
            int(powf((pow16[p[i]] * float(255 - t) + b.n16[i] * float(t)) / 256.0f, 0.625f)));
}

// One pixel at coverage c: t = 0 leaves it, t = 255 sets the colour, anything between blends.
template <void (*BlendPixel)(unsigned char*, Blend const&, int)>
void CoverPixel(unsigned char* p, unsigned char c, Blend const& b)
{
    int t = ((b.alpha + 1) * c) >> 8;
    if (t == 0)
        return;
    if (t == 255) {
        p[0] = b.n[0], p[1] = b.n[1], p[2] = b.n[2];
    } else {
        BlendPixel(p, b, t);
    }
    p[3] = 255;
}

#if defined(__SSE2__)
// The linear blend of four pixels at once, exactly as CoverPixel<BlendLinear>: in 16-bit lanes
// n × t + p × (255 − t) never exceeds 65025. Lanes whose t is 255 take the colour, lanes whose t is 0
// keep the old pixel, every other one gets the fourth byte 255.
struct LinearGroup {
    explicit LinearGroup(Blend const& b)
        : colour(_mm_setr_epi16(b.n[0], b.n[1], b.n[2], 255, b.n[0], b.n[1], b.n[2], 255)),
          colourBytes(_mm_packus_epi16(colour, colour)), scale(_mm_set1_epi16(short(b.alpha + 1)))
    {
    }
    void operator()(unsigned char* p, int cover) const
    {
        __m128i const zero = _mm_setzero_si128();
        __m128i const full = _mm_set1_epi16(255);
        __m128i t = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(cover), zero), scale), 8);
        t = _mm_unpacklo_epi16(t, t);                    // t0 t0 t1 t1 t2 t2 t3 t3
        __m128i tLow = _mm_unpacklo_epi32(t, t);         // t0 × 4, t1 × 4
        __m128i tHigh = _mm_unpackhi_epi32(t, t);        // t2 × 4, t3 × 4
        __m128i old = _mm_loadu_si128(reinterpret_cast<__m128i const*>(p));
        auto mix = [&](__m128i pixels, __m128i weight) {
            __m128i sum = _mm_add_epi16(_mm_mullo_epi16(colour, weight),
                                        _mm_mullo_epi16(pixels, _mm_sub_epi16(full, weight)));
            return _mm_srli_epi16(sum, 8);
        };
        __m128i mixed = _mm_packus_epi16(mix(_mm_unpacklo_epi8(old, zero), tLow), mix(_mm_unpackhi_epi8(old, zero), tHigh));
        __m128i opaque = _mm_packs_epi16(_mm_cmpeq_epi16(tLow, full), _mm_cmpeq_epi16(tHigh, full));
        __m128i clear = _mm_packs_epi16(_mm_cmpeq_epi16(tLow, zero), _mm_cmpeq_epi16(tHigh, zero));
        mixed = _mm_or_si128(_mm_and_si128(opaque, colourBytes), _mm_andnot_si128(opaque, mixed));
        mixed = _mm_or_si128(mixed, _mm_set1_epi32(int(0xFF000000u)));
        mixed = _mm_or_si128(_mm_and_si128(clear, old), _mm_andnot_si128(clear, mixed));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), mixed);
    }
    // Four fully covered pixels below full alpha: one weight for every lane, never 0 or 255.
    void Covered(unsigned char* p, __m128i weight) const
    {
        __m128i const zero = _mm_setzero_si128();
        __m128i const keep = _mm_sub_epi16(_mm_set1_epi16(255), weight);
        __m128i old = _mm_loadu_si128(reinterpret_cast<__m128i const*>(p));
        __m128i tinted = _mm_mullo_epi16(colour, weight);
        __m128i low = _mm_srli_epi16(_mm_add_epi16(tinted, _mm_mullo_epi16(_mm_unpacklo_epi8(old, zero), keep)), 8);
        __m128i high = _mm_srli_epi16(_mm_add_epi16(tinted, _mm_mullo_epi16(_mm_unpackhi_epi8(old, zero), keep)), 8);
        __m128i mixed = _mm_or_si128(_mm_packus_epi16(low, high), _mm_set1_epi32(int(0xFF000000u)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), mixed);
    }
    __m128i colour, colourBytes, scale;
};

// Sixteen pixels a step: a run without coverage is left at once, and a fully covered run (the inside
// of large glyphs and their shadows) takes the colour at full alpha or one weight for all its pixels
// otherwise; the rest goes four at a time.
// Returns the pixels past the last whole step.
long CoverLinearGroups(unsigned char* p, unsigned char const* c, long count, Blend const& b)
{
    LinearGroup const group(b);
    __m128i const ones = _mm_set1_epi8(char(-1));
    bool solid_colour = b.alpha == 255;
    __m128i const covered = _mm_set1_epi16(short(((b.alpha + 1) * 255) >> 8));
    long i = 0;
    for (; i + 16 <= count; i += 16, p += 64) {
        __m128i cover = _mm_loadu_si128(reinterpret_cast<__m128i const*>(c + i));
        int none = _mm_movemask_epi8(_mm_cmpeq_epi8(cover, _mm_setzero_si128()));
        if (none == 0xFFFF)
            continue;
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(cover, ones)) == 0xFFFF) {
            for (int k = 0; k < 4; k++) {
                if (solid_colour)
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16 * k), group.colourBytes);
                else
                    group.Covered(p + 16 * k, covered);
            }
            continue;
        }
        for (int k = 0; k < 4; k++) {
            if (((none >> (4 * k)) & 15) == 15)
                continue;
            int four;
            memcpy(&four, c + i + 4 * k, 4);
            group(p + 16 * k, four);
        }
    }
    for (; i + 4 <= count; i += 4, p += 16) {
        int four;
        memcpy(&four, c + i, 4);
        if (four != 0)
            group(p, four);
    }
    return i;
}
#endif

// Blends the coverage rows with their top-left pixel at (px, py), inside the window only.
template <void (*BlendPixel)(unsigned char*, Blend const&, int)>
void DrawCoverage(draw::Target const& target, unsigned char const* coverage, int rows, int width, int pitch, long px,
                  long py, Blend const& b)
{
    long x1 = px, y1 = py, x2 = px + width, y2 = py + rows;
    if (!target.Clip(x1, y1, x2, y2))
        return;
    for (long y = y1; y < y2; ++y) {
        unsigned char const* c = coverage + (y - py) * pitch + (x1 - px);
        unsigned char* p = target.At(x1, y);
        long x = 0, count = x2 - x1;
#if defined(__SSE2__)
        if constexpr (BlendPixel == BlendLinear)
            x = CoverLinearGroups(p, c, count, b);
#endif
        for (; x < count; ++x)
            CoverPixel<BlendPixel>(p + x * 4, c[x], b);
    }
}

Blend MakeBlend(colourRGB const& colour, int alpha, bool gamma)
{
    Blend b {{colour.red, colour.green, colour.blue}, {0, 0, 0}, std::clamp(alpha, 0, 255)};
    if (gamma)
        for (int i = 0; i < 3; ++i)
            b.n16[i] = GammaTable()[b.n[i]];
    return b;
}

}  // namespace

bool ClsFont::Init(ClsString const& path, int size)
{
    if (m_initialised)
        Free();
    FT_Error error = FT_Init_FreeType(&m_library);
    if (error == 0)
        error = FT_New_Face(m_library, path, 0, &m_face);
    if (error != 0) {
        Trace("Error: Could not create font face: 0x%02lx\n", static_cast<unsigned long>(error));
        m_face = nullptr;
        Free();
        return false;
    }
    SetWeight();
    if (!SetCharSize(size)) {
        Free();
        return false;
    }
    m_size = size;
    EmptyCaches();
    m_initialised = true;
    return true;
}

// Every axis at its default except the weight, which goes to 600 within the axis's range.
void ClsFont::SetWeight()
{
    FT_MM_Var* axes = nullptr;
    if (!FT_HAS_MULTIPLE_MASTERS(m_face) || FT_Get_MM_Var(m_face, &axes) != 0)
        return;
    std::vector<FT_Fixed> coords(axes->num_axis);
    bool weighted = false;
    for (FT_UInt i = 0; i < axes->num_axis; ++i) {
        FT_Var_Axis const& axis = axes->axis[i];
        coords[i] = axis.def;
        if (axis.tag == s_weight_tag && !weighted) {
            coords[i] = std::min(std::max(axis.minimum, s_shown_weight), axis.maximum);
            weighted = true;
        }
    }
    if (weighted)
        FT_Set_Var_Design_Coordinates(m_face, axes->num_axis, coords.data());
    FT_Done_MM_Var(m_library, axes);
}

bool ClsFont::SetCharSize(int size)
{
    FT_Error error = FT_Set_Char_Size(m_face, FT_F26Dot6(size) * 64, FT_F26Dot6(size) * 64, 0, 0);
    if (error != 0)
        Trace("Error: Could not set font char size: 0x%02lx\n", static_cast<unsigned long>(error));
    return error == 0;
}

bool ClsFont::Free()
{
    if (m_face != nullptr)
        FT_Done_Face(m_face);
    if (m_library != nullptr)
        FT_Done_FreeType(m_library);
    m_face = nullptr;
    m_library = nullptr;
    EmptyCaches();
    m_initialised = false;
    return true;
}

bool ClsFont::SetSize(int size)
{
    if (!m_initialised)
        return false;
    if (size == m_size)
        return true;
    if (!SetCharSize(size))
        return false;
    m_size = size;
    EmptyCaches();
    return true;
}

void ClsFont::EmptyCaches()
{
    m_metrics.RemoveAll();
    m_glyphs.RemoveAll();
}

void ClsFont::SetShadowBlur(int blur)
{
    if (blur == m_shadow_blur)
        return;
    m_shadow_blur = blur;
    for (auto* node = m_glyphs.GetFirst(); node != nullptr; m_glyphs.GetNext(node))
        node->m_value.shadow = Bitmap();
}

ClsFont::Metrics const& ClsFont::MetricsFor(unsigned long code)
{
    if (auto* node = m_metrics.Lookup(code))
        return node->m_value;
    FT_Error error = FT_Load_Char(m_face, code, FT_LOAD_DEFAULT);
    if (error != 0)
        Trace("Error: Could not load font char: 0x%02lx", static_cast<unsigned long>(error));
    FT_GlyphSlot slot = m_face->glyph;
    m_metrics.Insert(code, Metrics {float(slot->metrics.height) / 64.0f, float(slot->advance.x) / 64.0f});
    return m_metrics.Lookup(code)->m_value;
}

float ClsFont::Height(unsigned long code) { return HasFace() ? MetricsFor(code).height : 0.0f; }
float ClsFont::Width(unsigned long code) { return HasFace() ? MetricsFor(code).advance : 0.0f; }

float ClsFont::Height(ClsString const& text)
{
    float height = 0;
    unsigned long pos = 0;
    while (unsigned long code = text.NextCodePoint(pos))
        height = std::max(height, Height(code));
    return height;
}

float ClsFont::Width(ClsString const& text)
{
    float widest = 0, line = 0;
    unsigned long pos = 0;
    while (unsigned long code = text.NextCodePoint(pos)) {
        if (IsLineEnd(code)) {
            line = 0;
            continue;
        }
        line += Width(code);
        widest = std::max(widest, line);
    }
    return widest;
}

// Measures the run at pos of spaces and tabs (spaces) or of word characters (otherwise), moving pos
// past it and appending its bytes to copy when given.
float ClsFont::RunWidth(ClsString const& text, unsigned long& pos, bool spaces, ClsString* copy)
{
    float width = 0;
    unsigned long start = pos;
    for (;;) {
        unsigned long next = pos;
        unsigned long code = text.NextCodePoint(next);
        if (code == 0 || IsLineEnd(code) || IsSpace(code) != spaces)
            break;
        width += Width(code);
        pos = next;
    }
    if (copy != nullptr)
        *copy += ClsString(static_cast<char const*>(text) + start, pos - start);
    return width;
}

float ClsFont::HeightWrapped(ClsString const& text, float width)
{
    int lines = 1;
    float line = 0;
    unsigned long pos = 0;
    for (;;) {
        unsigned long at = pos;
        unsigned long code = text.NextCodePoint(at);
        if (code == 0)
            return float(lines) * Height();
        if (IsLineEnd(code)) {
            pos = at;
            ++lines, line = 0;
        } else if (IsSpace(code)) {
            line += RunWidth(text, pos, true, nullptr);
            if (line > width)
                ++lines, line = 0;
        } else {
            float word = RunWidth(text, pos, false, nullptr);
            if (line > 0 && line + word > width)
                ++lines, line = word;
            else
                line += word;
        }
    }
}

void ClsFont::SplitIntoLines(ClsString const& text, int width, ClsList<lineInfo>& lines)
{
    lines.RemoveAll();
    if (!HasFace())
        return;
    lineInfo line;
    auto endLine = [&] {
        lines.AddTail(line);
        line = lineInfo();
    };
    unsigned long pos = 0;
    for (;;) {
        unsigned long at = pos;
        unsigned long code = text.NextCodePoint(at);
        if (code == 0)
            break;
        if (IsLineEnd(code)) {
            pos = at;
            endLine();
        } else if (IsSpace(code)) {
            ClsString run;
            float runWidth = RunWidth(text, pos, true, &run);
            if (line.width + runWidth > float(width)) {
                endLine();
            } else {
                line.text += run;
                line.width += runWidth;
            }
        } else {
            ClsString word;
            float wordWidth = RunWidth(text, pos, false, &word);
            if (line.width > 0 && line.width + wordWidth > float(width))
                endLine();
            line.text += word;
            line.width += wordWidth;
        }
    }
    if (!line.text.IsEmpty())
        lines.AddTail(line);
}

namespace {

// One row of a FreeType bitmap as 8-bit coverage, width bytes into out. FreeType hands back 1-bit
// bitmaps for bitmap fonts and for the monochrome strikes outline fonts may embed, 2- and 4-bit grey
// from some strikes and colour for emoji strikes; every one of them becomes coverage here, so drawing
// reads only a bitmap of width bytes per row. False for a mode without coverage (sub-pixel LCD).
bool RowCoverage(FT_Bitmap const& source, unsigned char const* row, unsigned char* out)
{
    unsigned width = source.width;
    switch (source.pixel_mode) {
    case FT_PIXEL_MODE_GRAY:
        if (source.num_grays == 256) {
            memcpy(out, row, width);
        } else {
            for (unsigned x = 0; x < width; ++x)
                out[x] = static_cast<unsigned char>(std::min(255u, row[x] * 255u / std::max(1u, source.num_grays - 1u)));
        }
        return true;
    case FT_PIXEL_MODE_MONO:
        for (unsigned x = 0; x < width; ++x)
            out[x] = (row[x >> 3] & (0x80 >> (x & 7))) != 0 ? 255 : 0;
        return true;
    case FT_PIXEL_MODE_GRAY2:
        for (unsigned x = 0; x < width; ++x)
            out[x] = static_cast<unsigned char>(((row[x >> 2] >> (6 - 2 * (x & 3))) & 3) * 85);
        return true;
    case FT_PIXEL_MODE_GRAY4:
        for (unsigned x = 0; x < width; ++x)
            out[x] = static_cast<unsigned char>(((row[x >> 1] >> (4 - 4 * (x & 1))) & 15) * 17);
        return true;
    case FT_PIXEL_MODE_BGRA:
        for (unsigned x = 0; x < width; ++x)
            out[x] = row[x * 4 + 3];  // premultiplied: the alpha is the coverage
        return true;
    default:
        return false;
    }
}

}  // namespace

ClsFont::Glyph& ClsFont::GlyphFor(unsigned long code)
{
    if (auto* node = m_glyphs.Lookup(code))
        return node->m_value;
    FT_Error error = FT_Load_Char(m_face, code, FT_LOAD_RENDER);
    if (error != 0)
        Trace("Error: Could not load font char: 0x%02lx", static_cast<unsigned long>(error));
    FT_GlyphSlot slot = m_face->glyph;
    FT_Bitmap const& source = slot->bitmap;
    Glyph glyph;
    if (source.buffer != nullptr && source.rows > 0 && source.width > 0) {
        Bitmap& bitmap = glyph.bitmap;
        bitmap.rows = int(source.rows);
        bitmap.width = bitmap.pitch = int(source.width);
        bitmap.coverage.resize(size_t(source.rows) * size_t(source.width));
        // A negative pitch stores the rows bottom up from the buffer's start.
        unsigned char const* top = source.buffer;
        if (source.pitch < 0)
            top -= ptrdiff_t(source.pitch) * ptrdiff_t(source.rows - 1);
        for (unsigned y = 0; y < source.rows; ++y) {
            if (!RowCoverage(source, top + ptrdiff_t(y) * source.pitch, &bitmap.coverage[size_t(y) * source.width])) {
                bitmap = Bitmap();
                break;
            }
        }
    }
    glyph.left = slot->bitmap_left;
    glyph.top = slot->bitmap_top;
    glyph.advance = float(slot->advance.x) / 64.0f;
    m_glyphs.Insert(code, std::move(glyph));
    return m_glyphs.Lookup(code)->m_value;
}

// The glyph's coverage in a bitmap larger by the blur on each side, blurred with that deviation.
void ClsFont::MakeShadow(Glyph& glyph) const
{
    int blur = std::max(m_shadow_blur, 0);
    Bitmap& shadow = glyph.shadow;
    shadow.width = shadow.pitch = glyph.bitmap.width + 2 * blur;
    shadow.rows = glyph.bitmap.rows + 2 * blur;
    std::vector<unsigned char> copy(size_t(shadow.pitch) * size_t(shadow.rows), 0);
    for (int y = 0; y < glyph.bitmap.rows; ++y)
        memcpy(&copy[size_t(y + blur) * size_t(shadow.pitch) + size_t(blur)],
               &glyph.bitmap.coverage[size_t(y) * size_t(glyph.bitmap.pitch)], size_t(glyph.bitmap.width));
    if (blur == 0) {
        shadow.coverage = std::move(copy);
        return;
    }
    shadow.coverage.assign(copy.size(), 0);
    gaussianBlurMono(copy.data(), shadow.coverage.data(), shadow.width, shadow.rows, double(blur));
}

void ClsFont::Draw(ClsSurface const& surface, ClsString const& text, float x, float y, colourRGB& colour,
                   unsigned char alpha, bool shadow, int spacing, float& w, float& h)
{
    if (alpha == 0 || !HasFace())
        return;
    unsigned long pos = 0;
    while (unsigned long code = text.NextCodePoint(pos)) {
        float advance = 0, height = 0;
        Draw(surface, code, x, y, colour, alpha, shadow, advance, height);
        x += advance - float(spacing);
        w += advance - float(spacing);
        h = std::max(h, height);
    }
}

void ClsFont::Draw(ClsSurface const& surface, unsigned long code, float x, float y, colourRGB& colour,
                   unsigned char alpha, bool shadow, float& w, float& h)
{
    if (alpha == 0 || !HasFace())
        return;
    int scale = std::max(surface.Scale(), 1);
    float baseline = y + float(m_size) / float(scale);
    Glyph& glyph = GlyphFor(code);
    // One font serves every display scale that comes to the same pixel size, so points are reckoned
    // here, at the scale of this surface.
    w = glyph.advance / float(scale);
    h = -float(glyph.top) / (64.0f * float(scale));
    draw::Target target;
    if (!target.Open(surface))
        return;
    if (shadow && glyph.bitmap.rows > 0) {
        if (glyph.shadow.rows == 0)
            MakeShadow(glyph);
        Bitmap const& s = glyph.shadow;
        long px = long(int(x + float(m_shadow_offset - m_shadow_blur))) * scale + glyph.left;
        long py = long(int(baseline + float(m_shadow_offset - m_shadow_blur))) * scale - glyph.top;
        DrawCoverage<BlendLinear>(target, s.coverage.data(), s.rows, s.width, s.pitch, px, py,
                                  MakeBlend(m_shadow_colour, (alpha * m_shadow_alpha) >> 8, false));
    }
    Bitmap const& b = glyph.bitmap;
    long px = long(int(x)) * scale + glyph.left;
    long py = long(int(baseline)) * scale - glyph.top;
    if (m_size <= 31)
        DrawCoverage<BlendGamma>(target, b.coverage.data(), b.rows, b.width, b.pitch, px, py,
                                 MakeBlend(colour, alpha, true));
    else
        DrawCoverage<BlendLinear>(target, b.coverage.data(), b.rows, b.width, b.pitch, px, py,
                                  MakeBlend(colour, alpha, false));
}
