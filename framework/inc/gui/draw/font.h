// Text from font files: ClsFont is one FreeType face at one pixel size that measures, wraps and draws
// text by our own glyph blending (gamma 1.6 up to 31 pixels, linear above), optionally over a blurred
// drop shadow. Each glyph is loaded once for measuring and once for drawing and kept until the size
// changes. ClsDisplayFont is the application thread's handle, measuring in points, through which all
// handles of one file and size share one ClsFont; ClsFontString is a text with its measures.
#pragma once

#include "colourRGB.h"
#include "draw/surface.h"
#include "list.h"
#include "map.h"
#include "pointer.h"
#include "string2.h"

#include <vector>

struct FT_LibraryRec_;
struct FT_FaceRec_;

// One FreeType library per font object, so fonts on different threads share nothing; a font itself is
// used by one thread at a time. Measuring and drawing allocate on a cache miss only; nothing locks.
class ClsFont {
public:
    struct lineInfo {
        ClsString text;
        float width = 0;  // pixels
    };

    ClsFont() = default;
    ~ClsFont() { Free(); }
    ClsFont(ClsFont const&) = delete;
    ClsFont& operator=(ClsFont const&) = delete;

    // Opens face 0 of path at size pixels (starting over when already initialised). A variable font
    // with a weight axis is set to weight 600, or the nearest weight the axis allows, every other axis
    // at its default. False, traced, when the file or the size is refused; the font then measures 0.
    bool Init(ClsString const& path, int size);
    // Releases face, library and both caches; true.
    bool Free();
    // Another pixel size for the open face; empties both caches. False when not initialised or refused.
    bool SetSize(int size);
    bool IsInitialized() const { return m_initialised; }
    int Size() const { return m_size; }

    // Measures in pixels, 0 without a face.
    float Height(unsigned long code);                 // the glyph's metrics height
    float Width(unsigned long code);                  // the glyph's advance
    float Height(ClsString const& text);              // the tallest glyph of text
    float Width(ClsString const& text);               // the widest line; lines end at line feed or return
    float Height() const { return float(m_size) * 1.2f; }  // the line height
    float HeightWrapped(ClsString const& text, float width);
    // The text wrapped at width pixels: words are never broken, a run of spaces that fits stays at the
    // end of its line, each line feed or return ends a line (even an empty one). Empty without a face.
    void SplitIntoLines(ClsString const& text, int width, ClsList<lineInfo>& lines);

    // Draws a line of text with y the top of the line, in the surface's points; x moves by each glyph's
    // advance less spacing, which is also added to w, and h is raised to the tallest glyph's reported
    // height (never above 0 for glyphs reaching above the baseline). Line feeds are drawn as glyphs.
    void Draw(ClsSurface const& surface, ClsString const& text, float x, float y, colourRGB& colour,
              unsigned char alpha, bool shadow, int spacing, float& w, float& h);
    // Draws one glyph; w is its advance in points and h its reported height.
    void Draw(ClsSurface const& surface, unsigned long code, float x, float y, colourRGB& colour,
              unsigned char alpha, bool shadow, float& w, float& h);

    void SetShadowOffset(int offset) { m_shadow_offset = offset; }
    void SetShadowColour(colourRGB& colour) { m_shadow_colour = colour; }
    void SetShadowAlpha(int alpha) { m_shadow_alpha = alpha; }
    // A new blur frees every shadow made so far, so that each is blurred again.
    void SetShadowBlur(int blur);

private:
    struct Metrics {
        float height = 0;
        float advance = 0;
    };
    // 8-bit coverage, whatever pixel mode FreeType rendered the glyph in.
    struct Bitmap {
        int rows = 0;
        int width = 0;
        int pitch = 0;  // bytes per row
        std::vector<unsigned char> coverage;
    };
    // Kept in pixels only: the same font serves displays of different scales (a 12-point text at scale
    // 2 and a 24-point one at scale 1 are both 24 pixels), so points are worked out at each draw.
    struct Glyph {
        Bitmap bitmap;
        Bitmap shadow;  // rows 0 until first needed
        int left = 0;
        int top = 0;
        float advance = 0;  // pixels
    };

    bool HasFace() const { return m_face != nullptr; }
    void SetWeight();
    bool SetCharSize(int size);
    void EmptyCaches();
    Metrics const& MetricsFor(unsigned long code);
    Glyph& GlyphFor(unsigned long code);
    void MakeShadow(Glyph& glyph) const;
    float RunWidth(ClsString const& text, unsigned long& pos, bool spaces, ClsString* copy);

    FT_LibraryRec_* m_library = nullptr;
    FT_FaceRec_* m_face = nullptr;
    int m_size = 0;
    bool m_initialised = false;
    ClsMap<unsigned long, Metrics> m_metrics;
    ClsMap<unsigned long, Glyph> m_glyphs;
    int m_shadow_offset = 3;
    colourRGB m_shadow_colour;
    int m_shadow_blur = 3;  // the shadow's standard deviation in pixels
    int m_shadow_alpha = 164;
};

// A handle to the shared font of one file at one size in points, for measuring on the application
// thread only (the cache has no lock). Handles of the same file and size share one ClsFont; a font that
// failed to open is shared all the same and measures 0. A font whose last handle went stays open while it
// is among the s_idle_fonts released last: rows make and drop handles of the same few sizes by the
// thousand (a row's text font changes size when it gets a detail text), and opening a face costs far more
// than the handle's whole use. For the same reason binding and releasing a handle allocate nothing once
// its font is open: a handle holds no copy of the path, and the few open fonts are found by a scan.
class ClsDisplayFont {
public:
    static constexpr unsigned long s_idle_fonts = 8;

    ClsDisplayFont() = default;
    ~ClsDisplayFont() { Release(); }
    ClsDisplayFont(ClsDisplayFont const&) = delete;
    ClsDisplayFont& operator=(ClsDisplayFont const&) = delete;

    bool Init(ClsString const& path, int size) { return Cache(path, size); }
    // Binds the handle to the shared font of path and size; a bound handle stays as it is. True.
    bool Cache(ClsString const& path, int size);
    // Releases the handle's share; with the last one the font becomes idle. The handle keeps the path
    // for SetSize. True.
    bool Uncache();
    // Rebinds at another size; false when the handle never had a path.
    bool SetSize(int size);
    bool Free() { return Uncache(); }
    bool IsInitialized() const { return m_pFont != nullptr && m_pFont->IsInitialized(); }

    ClsString const& Path() const { return m_pShared != nullptr ? m_pShared->path : m_path; }
    int Size() const { return m_size; }
    // The shared font, null while unbound; it lives while any handle holds it.
    ClsFont* GetFont() const { return m_pFont; }

    // The shared font's measures truncated to points; 0 while unbound.
    int Width(ClsString const& text) const;
    int Height(ClsString const& text) const;
    int Width(unsigned long code) const;
    int Height() const;
    int HeightWrapped(ClsString const& text, int width) const;

private:
    // One open font and the number of handles bound to it.
    struct Shared {
        ClsString path;
        int size = 0;
        int count = 0;
        ClsFont font;
    };
    static ClsList<Shared*> s_fonts;  // every open font, bound or idle
    static ClsList<Shared*> s_idle;   // fonts without handles, the longest idle first
    struct IdleRelease {
        ~IdleRelease();
    };
    static IdleRelease s_idle_release;

    // Binds to the open font of path and size, opening it when there is none.
    void Bind(ClsString const& path, int size);
    // Drops the handle's share, keeping no path.
    void Release();
    // One share less of shared; its last makes the font idle, closing the longest idle one beyond the few.
    static void Drop(Shared* shared);

    Shared* m_pShared = nullptr;
    ClsString m_path;  // only while unbound after Uncache
    int m_size = 0;
    ClsFont* m_pFont = nullptr;
};

// A text with the width and height its font gives it, measured again only when text or font changes.
// Application thread only.
class ClsFontString {
public:
    ClsFontString() = default;

    void setFont(ClsPointer<ClsDisplayFont> font);
    // Holds font without owning it: the handle must outlive the string.
    void setFont(ClsDisplayFont& font);
    ClsFontString& operator=(ClsString const& text);

    ClsString const& Text() const { return m_text; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }

private:
    void Measure();

    ClsPointer<ClsDisplayFont> m_font;
    ClsString m_text;
    int m_width = 0;
    int m_height = 0;
};
