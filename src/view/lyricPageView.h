// The two leaf views that draw the words the congregation reads: ClsLyricView lays out one lyric page
// (lines with the chord names above the syllables they belong to, shrunk to fit or sized for a whole
// arrangement) and ClsNextLyricView draws a small right-aligned line or a bottom-aligned block. Chords
// stay in their transposable code form until measured or drawn, so one page can be shown in any key.
// Application thread only: the draw items they append are evaluated later on the render thread.
#pragma once

#include "colour.h"
#include "draw/font.h"
#include "list.h"
#include "map.h"
#include "string2.h"
#include "view/view.h"

// The folder of the user's content (fonts the user added live under it); set by the application at start.
extern ClsString g_directoryContent;
// The interface resource folder, found once (FindResourceFolder).
ClsString const& ResourceDirectory();
// The lyric font to lay pages out in: font itself when it is empty (the built-in font) or FreeType opens its
// file below the content folder; otherwise empty, with the reason traced. Checked once where the font is
// set, so the pages made later do not each try the file again.
ClsString UsableLyricFont(ClsString const& font);

class ClsLyricView : public ClsView {
public:
    struct Chord {
        ClsString code;  // the characters between "[" and "]"
        int x = 0;       // width of the line text before the chord
    };
    struct Line {
        ClsString text;  // without its chords
        ClsList<Chord> chords;
        int width = 0;
    };

    static constexpr int s_regular_base = 100;
    static constexpr int s_bold_base = 80;
    static constexpr int s_shadow = 5;

    // Binds the regular font at 100 and, when that worked, the bold font at 80: the interface fonts for
    // an empty font, otherwise the user's font file (relative to the content folder) for both. A user's font
    // that cannot be opened is traced and the interface fonts bound instead. False only when those fail.
    bool Init(ClsString font);
    // Releases and binds both fonts again as Init does; marks the view changed on success.
    bool setFont(ClsString& font);
    // Sizes the fonts so that the largest of texts just fills the view, times textSize. Nothing for a
    // view without area. True.
    bool setLyricsSize(ClsList<ClsString> const& texts, float textSize);
    // Regular font at size, bold at 80 % of it; 0 changes nothing. True.
    bool setLyricsSize(int size);
    void getLyricsSize(int& size) const { size = m_regular.Size(); }
    // Measures text into lines; with fit shrinks the fonts until this page fits the view. True.
    bool setLyrics(ClsString const& text, bool fit);
    void setColour(ClsColour& colour);
    void setAlign(long align);
    // Takes effect at the next setLyrics or setLyricsSize.
    void setChords(bool shown) { m_chords = shown; }
    // Drawn at once; the widths stay those measured before until the next setLyrics.
    void setKey(int shift, bool sharp);
    bool Free();

    bool OnDraw(ClsViewDraw& item) override;
    bool OnResize(int, int) override { return true; }

    ClsList<Line> const& Lines() const { return m_lines; }
    int TotalHeight() const { return m_total_height; }
    int KeyShift() const { return m_shift; }
    bool SharpSpelling() const { return m_sharp; }
    ClsDisplayFont const& RegularFont() const { return m_regular; }
    ClsDisplayFont const& BoldFont() const { return m_bold; }

private:
    // Where a walk over a page's text stands: a "[" left open at a line end carries into the next line.
    struct Cursor {
        unsigned long pos = 0;
        bool inChord = false;
        int pending = 0;  // width of the text before the open chord
    };
    // What fitting needs of one line: its width, whether it is kept, and the cursor state after it.
    struct LineFit {
        int width = 0;
        bool kept = false;
        bool inChord = false;
        int pending = 0;
    };
    // The text a page is laid out from: as given with chords shown, else without chords and trimmed.
    ClsString PageSource(ClsString const& text) const;
    // Lays out text (the chords already stripped when they are hidden) with the given fonts.
    void Measure(ClsString const& source, ClsDisplayFont const& regular, ClsDisplayFont const& bold);
    // Reads one line at cursor into line (its text, chords and text width); false when it was the last.
    bool ReadLine(ClsString const& source, Cursor& cursor, Line& line, ClsDisplayFont const& textFont) const;
    // Closes the line's width over its chords; true when the line is kept (holds text, or shown chords).
    bool CloseLine(Line& line, ClsDisplayFont const& bold) const;
    // The height a kept line adds.
    int LineHeight(ClsDisplayFont const& regular, ClsDisplayFont const& bold) const;
    // The widest kept line and the height of a page's text at the base sizes, each distinct line measured
    // once per fit through lines (keyed by the line's source text).
    void FitPage(ClsString const& source, ClsMap<ClsString, LineFit>& lines, int& widest, int& height) const;
    // Scales sizes and measurements by d (fonts from their current sizes).
    void Scale(float d, bool fonts);
    ClsString ChordName(ClsString const& code) const;
    int WidestLine() const;

    ClsDisplayFont m_regular;
    ClsDisplayFont m_bold;
    // The fonts at the base sizes, held so fitting measures with the shared fonts (and their cached glyph
    // advances) instead of moving the shown fonts and opening the base ones again.
    ClsDisplayFont m_regular_base;
    ClsDisplayFont m_bold_base;
    ClsColour m_colour {(unsigned char)255, 255, 255};
    long m_align = 0;
    bool m_chords = false;
    int m_shift = 0;
    bool m_sharp = false;
    ClsList<Line> m_lines;
    int m_total_height = 0;
};

class ClsNextLyricView : public ClsView {
public:
    // singleLine: one right-aligned line in the lower right corner, else a left-aligned block on the
    // bottom edge. The bold interface font for an empty font or a user's font that cannot be opened (traced),
    // else the user's font file. False when the interface font cannot be bound.
    bool Init(bool singleLine, ClsString font, int size);
    // The text without its chords (only its first line in single-line mode), trimmed at both ends. True.
    bool SetLyrics(ClsString const& text);
    void SetColour(ClsColour& colour);
    // The text keeps its measured width until the next SetLyrics.
    void SetLyricsSize(int size);
    bool Free();

    bool OnDraw(ClsViewDraw& item) override;
    bool OnResize(int, int) override { return false; }

    ClsString const& Text() const { return m_text.Text(); }

private:
    ClsDisplayFont m_font;
    int m_size = 0;
    ClsFontString m_text;
    bool m_single_line = false;
    ClsColour m_colour {(unsigned char)255, 255, 255};
};
