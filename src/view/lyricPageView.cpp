// Lyric page layout: one walk over the code points splits lines, collects chords with the width of the
// text before them and sums single-glyph advances; fitting then scales the fonts and the measurements by
// one factor, so a page is never measured twice.
#include "lyricPageView.h"

#include "chordUtilities.h"
#include "draw/drawItems.h"
#include "resourceFolder.h"
#include <algorithm>

ClsString g_directoryContent;

ClsString const& ResourceDirectory()
{
    static ClsString const folder = FindResourceFolder();
    return folder;
}

namespace {

ClsAnimatedValue AtOnce(double value) { return ClsAnimatedValue(value, 0, AnimationExponentialOut, 1.2); }

int Truncated(ClsAnimatedValue const& value) { return int(value.FinalValue()); }

int ScaleValue(int value, float d) { return int(float(value) * d); }

} // namespace

bool ClsLyricView::Init(ClsString font)
{
    ClsString regular = font.IsEmpty() ? ResourceDirectory() + ClsView::s_font_name : g_directoryContent + font;
    ClsString bold = font.IsEmpty() ? ResourceDirectory() + ClsView::s_bold_font_name : g_directoryContent + font;
    if (!m_regular.Init(regular, s_regular_base) || !m_regular.IsInitialized())
        return false;
    return m_bold.Init(bold, s_bold_base) && m_bold.IsInitialized();
}

bool ClsLyricView::setFont(ClsString& font)
{
    m_regular.Free();
    m_bold.Free();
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
    m_bold.SetSize(int(float(size) * 80.0f / 100.0f));
    return true;
}

bool ClsLyricView::setLyricsSize(ClsList<ClsString> const& texts, float textSize)
{
    int W = Truncated(m_width), H = Truncated(m_height);
    if (W <= 0 || H <= 0)
        return true;
    m_regular.SetSize(s_regular_base);
    m_bold.SetSize(s_bold_base);
    int maxW = 0, maxH = 0;
    for (auto* node = texts.GetHead(); node != nullptr; node = node->m_next) {
        setLyrics(node->m_value, false);
        maxW = std::max(maxW, WidestLine());
        maxH = std::max(maxH, m_total_height);
    }
    float d = 1;
    if (maxW != 0)
        d = float(W) / float(maxW);
    if (maxH != 0 && !(float(H) / float(maxH) > d))
        d = float(H) / float(maxH);
    if (d != 0) {
        m_regular.SetSize(int(s_regular_base * double(d) * double(textSize)));
        m_bold.SetSize(int(s_bold_base * double(d) * double(textSize)));
        Scale(d, false);
    }
    SetChanged(true);
    return true;
}

bool ClsLyricView::setLyrics(ClsString const& text, bool fit)
{
    if (m_chords) {
        Measure(text);
    } else {
        ClsString source = stripChords(text);
        source.Trim(true);
        Measure(source);
    }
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
        if (d != 0 && d != 1)
            Scale(d, true);
    }
    SetChanged(true);
    return true;
}

void ClsLyricView::Measure(ClsString const& source)
{
    ClsDisplayFont const& textFont = m_chords ? m_regular : m_bold;
    m_lines.RemoveAll();
    m_total_height = 0;
    Line line;
    ClsString chord;
    int w = 0;
    int pending = 0;
    bool inChord = false;
    unsigned long pos = 0;
    for (;;) {
        unsigned long cp = source.NextCodePoint(pos);
        if (cp == 0 || cp == '\n' || cp == '\r') {
            if (inChord) {
                line.chords.AddTail(Chord {chord, pending});
                chord = ClsString();
            }
            EndLine(line, w);
            if (cp == 0)
                break;
            line = Line();
            w = 0;
        } else if (cp == '[' && !inChord) {
            pending = w;
            inChord = true;
        } else if (cp == ']' && inChord) {
            line.chords.AddTail(Chord {chord, pending});
            chord = ClsString();
            pending = 0;
            inChord = false;
        } else if (inChord) {
            chord.AddCodePoint(cp);
        } else {
            line.text.AddCodePoint(cp);
            w += textFont.Width(cp);
        }
    }
    m_total_height += 5;
}

void ClsLyricView::EndLine(Line& line, int width)
{
    if (m_chords)
        for (auto* node = line.chords.GetHead(); node != nullptr; node = node->m_next) {
            int cw = m_bold.Width(ChordName(node->m_value.code));
            // Both tests use the chord's own anchor, so a chord near the start or past the end of the
            // text widens the line by its whole width.
            if (node->m_value.x < cw)
                width += cw;
            if (node->m_value.x + cw > width)
                width += cw;
        }
    if (line.text.IsEmpty() && !(m_chords && !line.chords.IsEmpty()))
        return;
    line.width = width;
    m_lines.AddTail(line);
    m_total_height += m_chords ? m_bold.Height() + m_regular.Height() : m_bold.Height();
}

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
    return true;
}

bool ClsLyricView::OnDraw(ClsViewDraw& item)
{
    int W = Truncated(m_width), H = Truncated(m_height);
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
    ClsString path = font.IsEmpty() ? ResourceDirectory() + ClsView::s_bold_font_name : g_directoryContent + font;
    if (!m_font.Init(path, size) || !m_font.IsInitialized())
        return false;
    m_text.setFont(m_font);
    return true;
}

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
        item.Add(new ClsFontDraw(m_font, m_text.Text(), AtOnce(W - m_text.Width()), H - int(m_size * 1.5), m_colour,
                                 AtOnce(255), 0, 0));
        return true;
    }
    int h = m_font.HeightWrapped(m_text.Text(), W);
    item.Add(new ClsFontWrappedDraw(m_font, m_text.Text(), 0, H - h, m_colour, AtOnce(255), 0, W, -1));
    return true;
}
