// Lyric page layout: one walk over the code points splits lines, collects chords with the width of the
// text before them and sums single-glyph advances; fitting measures each distinct line once at the base
// sizes and then scales the fonts and the measurements by one factor.
#include "lyricPageView.h"

#include "chordUtilities.h"
#include "draw/drawItems.h"
#include "log.h"
#include "resourceFolder.h"
#include <algorithm>

// Turns lyric text with chords in square brackets into measured lines and draws them, either as a
// whole page or as a short preview of the next one. Page text goes through PageSource, then
// ReadLine and CloseLine build each line, and OnDraw places the stored lines from their widths and
// chord anchors. Two pairs of fonts are kept: the base pair stays at fixed sizes for fitting a set
// of pages, the other pair is resized and used for drawing. Stored measures belong to the font
// sizes they were taken with, so code that changes one has to bring the other along.
ClsString g_directoryContent;

// The folder is looked up on the first call and kept for the life of the process.
ClsString const& ResourceDirectory()
{
    static ClsString const folder = FindResourceFolder();
    return folder;
}

namespace {

ClsAnimatedValue AtOnce(double value) { return ClsAnimatedValue(value, 0, AnimationExponentialOut, 1.2); }

int Truncated(ClsAnimatedValue const& value) { return int(value.FinalValue()); }

// Cuts toward zero, so 33 scaled by 0.5 gives 16.
int ScaleValue(int value, float d) { return int(float(value) * d); }

void TraceUnusableFont(ClsString const& path)
{
    Trace("The lyric font %s cannot be opened; the built-in font is used\n", static_cast<const char*>(path));
}

// Binds handle to the user's font (a path below the content folder) or, for an empty font, to the interface
// font builtin. A user's font that FreeType cannot open (its file gone, or never a font) gives the built-in
// one: lyrics in another face rather than none at all.
bool BindLyricFont(ClsDisplayFont& handle, ClsString const& font, ClsString const& builtin, int size)
{
    if (!font.IsEmpty()) {
        const ClsString path = g_directoryContent + font;
        handle.Init(path, size);
        if (handle.IsInitialized())
            return true;
        // The handle is cleared before it is bound to the built-in font below, whose result alone
        // then decides the return value.
        handle.Free();
        TraceUnusableFont(path);
    }
    handle.Init(ResourceDirectory() + builtin, size);
    return handle.IsInitialized();
}

} // namespace

// Tries the font in a temporary handle and returns an empty name if it does not open;
// BindLyricFont takes an empty name as the built-in font.
ClsString UsableLyricFont(ClsString const& font)
{
    if (font.IsEmpty())
        return font;
    ClsDisplayFont probe;
    probe.Init(g_directoryContent + font, ClsLyricView::s_regular_base);
    if (probe.IsInitialized())
        return font;
    TraceUnusableFont(g_directoryContent + font);
    return ClsString();
}

// With a user's font all four handles open the same file, so regular and bold differ only in size.
// The chain stops at the first handle that cannot be bound.
bool ClsLyricView::Init(ClsString font)
{
    return BindLyricFont(m_regular, font, ClsView::s_font_name, s_regular_base) &&
           BindLyricFont(m_bold, font, ClsView::s_bold_font_name, s_bold_base) &&
           BindLyricFont(m_regular_base, font, ClsView::s_font_name, s_regular_base) &&
           BindLyricFont(m_bold_base, font, ClsView::s_bold_font_name, s_bold_base);
}

bool ClsLyricView::setFont(ClsString& font)
{
    // After this the drawing fonts are back at their base sizes and the lines keep their old
    // measures, so size and lyrics have to be set again.
    Free();
    if (!Init(font))
        return false;
    SetChanged(true);
    return true;
}

bool ClsLyricView::setLyricsSize(int size)
{
    if (size == 0)
        return true;
    m_regular.SetSize(size);
    // The bold font gets 80 percent of the size: 50 gives 40. Lines already laid out are not
    // measured again.
    m_bold.SetSize(int(float(size) * 80.0f / 100.0f));
    return true;
}

// Finds one font size at which the widest line and the tallest of all pages fit, so that the size
// does not jump from page to page. Unlike setLyrics with fit, it can also enlarge.
bool ClsLyricView::setLyricsSize(ClsList<ClsString> const& texts, float textSize)
{
    int W = Truncated(m_width), H = Truncated(m_height);
    // A view without a size yet has nothing to fit to and is left unchanged.
    if (W <= 0 || H <= 0)
        return true;
    // Arrangements repeat their lines (choruses, refrains): each distinct line is measured once.
    ClsMap<ClsString, LineFit> lines;
    int maxW = 0, maxH = 0;
    for (auto* node = texts.GetHead(); node != nullptr; node = node->m_next) {
        int widest = 0, height = 0;
        FitPage(PageSource(node->m_value), lines, widest, height);
        maxW = std::max(maxW, widest);
        maxH = std::max(maxH, height);
    }
    // The last page stays laid out, as setLyrics would leave it, with the measures scaled below.
    if (!texts.IsEmpty())
        Measure(PageSource(texts.GetTail()->m_value), m_regular_base, m_bold_base);
    float d = 1;
    if (maxW != 0)
        d = float(W) / float(maxW);
    // The smaller ratio wins. With 1000 by 600 available and 1250 by 1000 needed, the ratios are
    // 0.8 and 0.6, and d becomes 0.6.
    if (maxH != 0 && !(float(H) / float(maxH) > d))
        d = float(H) / float(maxH);
    if (d != 0) {
        // Computed from the base sizes rather than the current ones, so repeated calls do not
        // build on each other.
        m_regular.SetSize(int(s_regular_base * double(d) * double(textSize)));
        m_bold.SetSize(int(s_bold_base * double(d) * double(textSize)));
        // The fonts have just been set, so only the measures are scaled; passing true would scale
        // the fonts a second time.
        Scale(d, false);
    }
    SetChanged(true);
    return true;
}

// With fit the page is only ever shrunk: d starts at 1 and is replaced by ratios below 1. The
// smaller font sizes stay in place for later pages until the size or the font is set again.
bool ClsLyricView::setLyrics(ClsString const& text, bool fit)
{
    Measure(PageSource(text), m_regular, m_bold);
    if (fit) {
        int W = Truncated(m_width), H = Truncated(m_height);
        float d = 1;
        int widest = WidestLine();
        if (widest > W)
            d = float(W) / float(widest);
        if (m_total_height > H) {
            float d2 = float(H) / float(m_total_height);
            if (!(d2 > d))
                d = d2;
        }
        // d is 0 when the view has no width or height yet; the page then stays at its measured
        // size.
        if (d != 0 && d != 1)
            Scale(d, true);
    }
    SetChanged(true);
    return true;
}

// Both measuring paths go through here, so fitting sees the same text that is laid out later.
ClsString ClsLyricView::PageSource(ClsString const& text) const
{
    if (m_chords)
        return text;
    ClsString source = stripChords(text);
    source.Trim(true);
    return source;
}

void ClsLyricView::Measure(ClsString const& source, ClsDisplayFont const& regular, ClsDisplayFont const& bold)
{
    // With chords the text is regular and the chords are bold; without chords the text itself is
    // bold. FitPage makes the same choice with the base fonts.
    ClsDisplayFont const& textFont = m_chords ? regular : bold;
    m_lines.RemoveAll();
    m_total_height = 0;
    Cursor cursor;
    for (bool more = true; more;) {
        Line line;
        more = ReadLine(source, cursor, line, textFont);
        if (CloseLine(line, bold)) {
            m_lines.AddTail(line);
            m_total_height += LineHeight(regular, bold);
        }
    }
    m_total_height += 5;
}

// Computes the same width and height as Measure would, but keeps no lines. The starting height of
// 5 matches the 5 that Measure adds at the end, and the two must stay in step.
void ClsLyricView::FitPage(ClsString const& source, ClsMap<ClsString, LineFit>& lines, int& widest, int& height) const
{
    ClsDisplayFont const& textFont = m_chords ? m_regular_base : m_bold_base;
    int const lineHeight = LineHeight(m_regular_base, m_bold_base);
    widest = 0;
    height = 5;
    Cursor cursor;
    for (bool more = true; more;) {
        // The line's source text is its key; a line that starts inside a chord left open depends on the
        // line before it and is measured on its own.
        unsigned long start = cursor.pos, end = start, next = start, cp = 0;
        // end stops before the line break while next moves past it: for "ab\ncd" from 0 the key is
        // "ab" and the following line starts at 3.
        while ((cp = source.NextCodePoint(next)) != 0 && cp != '\n' && cp != '\r')
            end = next;
        ClsString key = source.Mid(start, end - start);
        auto const* known = cursor.inChord ? nullptr : lines.Lookup(key);
        LineFit fit;
        if (known != nullptr) {
            fit = known->m_value;
            // ReadLine is skipped for a known line, so the cursor is moved on by hand; cp is 0
            // only at the end of the text.
            cursor.pos = next;
            more = cp != 0;
        } else {
            bool const carried = cursor.inChord;
            Line line;
            more = ReadLine(source, cursor, line, textFont);
            fit.kept = CloseLine(line, m_bold_base);
            fit.width = line.width;
            // The state at the line's end is stored too, because a line may leave a chord open and
            // a repeat must hand the same state to the line after it.
            fit.inChord = cursor.inChord;
            fit.pending = cursor.pending;
            if (!carried)
                lines.Insert(key, fit);
        }
        cursor.inChord = fit.inChord;
        cursor.pending = fit.pending;
        if (fit.kept) {
            widest = std::max(widest, fit.width);
            height += lineHeight;
        }
    }
}

// Reads up to a line break or the end of the text and returns false at the end. A chord's anchor
// is the width of the text before it: with glyphs 10 wide, "ab[C]cd" gives a chord at 20 and a
// width of 40.
bool ClsLyricView::ReadLine(ClsString const& source, Cursor& cursor, Line& line, ClsDisplayFont const& textFont) const
{
    ClsString chord;
    int w = 0;
    for (;;) {
        unsigned long cp = source.NextCodePoint(cursor.pos);
        if (cp == 0 || cp == '\n' || cp == '\r') {
            // A chord still open here is stored with what has been read so far, and the cursor
            // stays inside it, so the next line goes on as chord text until a "]".
            if (cursor.inChord)
                line.chords.AddTail(Chord {chord, cursor.pending});
            line.width = w;
            return cp != 0;
        }
        // Only a bracket that fits the state is markup: a "[" within a chord joins its code, and a
        // "]" outside one is ordinary text.
        if (cp == '[' && !cursor.inChord) {
            cursor.pending = w;
            cursor.inChord = true;
        } else if (cp == ']' && cursor.inChord) {
            line.chords.AddTail(Chord {chord, cursor.pending});
            chord = ClsString();
            cursor.pending = 0;
            cursor.inChord = false;
        } else if (cursor.inChord) {
            chord.AddCodePoint(cp);
        } else {
            line.text.AddCodePoint(cp);
            w += textFont.Width(cp);
        }
    }
}

bool ClsLyricView::CloseLine(Line& line, ClsDisplayFont const& bold) const
{
    if (m_chords)
        for (auto* node = line.chords.GetHead(); node != nullptr; node = node->m_next) {
            int cw = bold.Width(ChordName(node->m_value.code));
            // Both tests use the chord's own anchor, so a chord near the start or past the end of the
            // text widens the line by its whole width.
            if (node->m_value.x < cw)
                line.width += cw;
            if (node->m_value.x + cw > line.width)
                line.width += cw;
        }
    // Blank lines are dropped and take no height. Outside an open chord this also removes the
    // empty line read between "\r" and "\n".
    return !line.text.IsEmpty() || (m_chords && !line.chords.IsEmpty());
}

// Has to equal the step by which OnDraw moves down, or the page is no longer centred.
int ClsLyricView::LineHeight(ClsDisplayFont const& regular, ClsDisplayFont const& bold) const
{
    return m_chords ? bold.Height() + regular.Height() : bold.Height();
}

// Scales the stored measures instead of measuring again, which keeps them close to the resized
// fonts, with each value cut separately.
void ClsLyricView::Scale(float d, bool fonts)
{
    if (fonts) {
        m_regular.SetSize(ScaleValue(m_regular.Size(), d));
        m_bold.SetSize(ScaleValue(m_bold.Size(), d));
    }
    m_total_height = ScaleValue(m_total_height, d);
    for (auto* line = m_lines.GetHead(); line != nullptr; line = line->m_next) {
        line->m_value.width = ScaleValue(line->m_value.width, d);
        for (auto* chord = line->m_value.chords.GetHead(); chord != nullptr; chord = chord->m_next)
            chord->m_value.x = ScaleValue(chord->m_value.x, d);
    }
}

ClsString ClsLyricView::ChordName(ClsString const& code) const { return codeToChord(code, m_shift, m_sharp); }

int ClsLyricView::WidestLine() const
{
    int widest = 0;
    for (auto* line = m_lines.GetHead(); line != nullptr; line = line->m_next)
        widest = std::max(widest, line->m_value.width);
    return widest;
}

void ClsLyricView::setColour(ClsColour& colour)
{
    m_colour = colour;
    SetChanged(true);
}

void ClsLyricView::setAlign(long align)
{
    m_align = align;
    SetChanged(true);
}

// Lines store chord codes, not names, so the next paint shows the new key without reading the text
// again.
void ClsLyricView::setKey(int shift, bool sharp)
{
    m_shift = shift;
    m_sharp = sharp;
    SetChanged(true);
}

bool ClsLyricView::Free()
{
    m_regular.Free();
    m_bold.Free();
    m_regular_base.Free();
    m_bold_base.Free();
    return true;
}

bool ClsLyricView::OnDraw(ClsViewDraw& item)
{
    int W = Truncated(m_width), H = Truncated(m_height);
    // Centres the page vertically. A page taller than the view gets a negative start and runs over
    // equally at top and bottom.
    int y = (H - m_total_height) / 2;
    auto text = [&](ClsDisplayFont const& font, ClsString const& t, int x, int top) {
        item.Add(new ClsFontDraw(font, t, AtOnce(x), top, m_colour, AtOnce(255), s_shadow, 0));
    };
    for (auto* node = m_lines.GetHead(); node != nullptr; node = node->m_next) {
        Line const& line = node->m_value;
        int x = m_align == -1 ? 0 : m_align == 1 ? W - line.width : (W - line.width) / 2;
        if (!m_chords) {
            text(m_bold, line.text, x, y);
            y += m_bold.Height();
            continue;
        }
        // Chords are centred on their anchor; one that would start left of the line pushes itself and
        // every later chord of the line right by half its width.
        int shift = 0;
        for (auto* chord = line.chords.GetHead(); chord != nullptr; chord = chord->m_next) {
            ClsString name = ChordName(chord->m_value.code);
            int half = m_bold.Width(name) / 2;
            // A chord 30 wide anchored at 0 has a half of 15, so the shift becomes 15 and it is
            // drawn at x + 15 + 0 - 15, flush with the line's start.
            if (chord->m_value.x - half < 0)
                shift += half;
            text(m_bold, name, shift + chord->m_value.x + x - half, y);
        }
        text(m_regular, line.text, x, y + m_bold.Height());
        y += m_bold.Height() + m_regular.Height();
    }
    return true;
}

bool ClsNextLyricView::Init(bool singleLine, ClsString font, int size)
{
    m_single_line = singleLine;
    m_size = size;
    if (!BindLyricFont(m_font, font, ClsView::s_bold_font_name, size))
        return false;
    m_text.setFont(m_font);
    return true;
}

// Removes the chords first, then in single-line mode keeps the text before the first line break:
// "One\nTwo" leaves "One".
bool ClsNextLyricView::SetLyrics(ClsString const& text)
{
    ClsString t = stripChords(text);
    if (m_single_line) {
        long end = t.Find("\n", false);
        if (end >= 0)
            t = t.Left((unsigned long)end);
    }
    t.Trim(false);
    m_text = t;
    SetChanged(true);
    return true;
}

void ClsNextLyricView::SetColour(ClsColour& colour)
{
    m_colour = colour;
    SetChanged(true);
}

void ClsNextLyricView::SetLyricsSize(int size)
{
    // Kept beside the font because OnDraw works out the single line's height above the bottom edge
    // from it.
    m_size = size;
    m_font.SetSize(size);
}

bool ClsNextLyricView::Free()
{
    m_font.Free();
    return true;
}

bool ClsNextLyricView::OnDraw(ClsViewDraw& item)
{
    int W = Truncated(m_width), H = Truncated(m_height);
    if (m_single_line) {
        // Right-aligned by the measured text width, with its top one and a half font sizes above
        // the bottom: size 40 in a view 600 high starts at 540.
        item.Add(new ClsFontDraw(m_font, m_text.Text(), AtOnce(W - m_text.Width()), H - int(m_size * 1.5), m_colour,
                                 AtOnce(255), 0, 0));
        return true;
    }
    // The text is wrapped to the view's width and its height measured first, so that the block
    // ends exactly at the bottom edge however many rows it takes.
    int h = m_font.HeightWrapped(m_text.Text(), W);
    item.Add(new ClsFontWrappedDraw(m_font, m_text.Text(), 0, H - h, m_colour, AtOnce(255), 0, W, -1));
    return true;
}
