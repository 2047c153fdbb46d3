// ClsLyricsView: what the congregation sees (main window, playing panel, external screen). It holds, from
// the bottom up, backgrounds, lyric pages, next-line previews and credits texts as child views; every change
// from the arrangement player makes a new child that fades in while the one it replaces fades out, and a
// 100 ms removal tick drops children whose fade-out has ended, stopping itself when nothing moves.
// Application thread only; fades run inside the draw items on the render thread.
#pragma once

#include "arrangementPlayer.h"
#include "backgroundView.h"
#include "lyricPageView.h"
#include "messageLoop.h"
#include "pointer.h"

// A lyric page or small text with the flag the removal tick looks for.
class ClsLyricViewEx : public ClsLyricView {
public:
    bool m_fading = false;
};
class ClsNextLyricViewEx : public ClsNextLyricView {
public:
    bool m_fading = false;
};
class ClsBackgroundViewEx : public ClsBackgroundView {
public:
    bool m_fading = false;
};

class ClsLyricsView : public ClsView, public ClsArrangementPlayerDisplayTarget, public ClsMessageTarget {
public:
    static constexpr int s_fade_ms = 750;
    static constexpr int s_tick_ms = 100;

    ClsLyricsView() = default;
    ~ClsLyricsView() override;

    // The external screen reads "smoothChanges"; the others never fade. Registers with the arrangement player.
    void Init(bool external);
    // 750 ms for mode 2, and for mode 1 unless on a wireless connection; otherwise 0.
    void setSmoothChanges(long mode);
    void setShowLyrics(bool show);
    void setShowChords(bool show);
    void setBrightness(double brightness);
    // The loop the removal timer posts to; the application's by default. Without one the owner ticks.
    void SetMessageLoop(ClsMessageLoop* loop) { m_pLoop = loop; }

    // Display target.
    void setLyricsSize(ClsList<ClsString> const& texts) override;
    void lyricsChanged(ClsString const& text) override;
    void nextLyricsChanged(ClsString const& text) override;
    void backgroundChanged(ClsString const& name, colourRGB& from, colourRGB& to) override;
    void foregroundChanged(colourRGB& colour, ClsString const& font, long align, float textSize) override;
    void marginsChanged(float left, float right, float top, float bottom) override;
    void keyChanged(ClsString const& key, int pitchChange, int capo) override;
    void ccliChanged(ClsString const& text) override;

    bool OnResize(int width, int height) override;
    bool OnSetCursor(int x, int y, ClsView::eCursor& cursor) override;
    // The removal tick.
    void OnMessage(int id, void* data) override;
    // Leaves the arrangement player and frees the children's fonts.
    void Free();

    int FadeTime() const { return m_fade_ms; }
    bool ShowsLyrics() const { return m_show_lyrics; }
    bool ShowsChords() const { return m_show_chords; }
    double Brightness() const { return m_brightness; }
    int LyricSize() const { return m_lyric_size; }
    bool IsTicking() const { return m_ticking; }
    ClsList<ClsPointer<ClsBackgroundViewEx>> const& Backgrounds() const { return m_backgrounds; }
    ClsList<ClsPointer<ClsLyricViewEx>> const& Pages() const { return m_pages; }
    ClsList<ClsPointer<ClsNextLyricViewEx>> const& NextLines() const { return m_next_lines; }
    ClsList<ClsPointer<ClsNextLyricViewEx>> const& LicenceTexts() const { return m_licence_texts; }

private:
    struct Geometry {
        int w = 0, h = 0, L = 0, T = 0, B = 0, cW = 0, cH = 0;
    };
    // From the final size, or from a given one.
    Geometry Layout() const;
    Geometry Layout(int width, int height) const;
    void SetNextMetrics(Geometry const& g);
    void FitLyricSize();
    ClsPointer<ClsLyricViewEx> MakePage(ClsString const& text, bool fitted);
    void PlacePage(ClsLyricViewEx& page, Geometry const& g);
    void PlaceNextLine(ClsNextLyricViewEx& line, Geometry const& g);
    void PlaceLicence(ClsNextLyricViewEx& text, Geometry const& g);
    ClsPointer<ClsNextLyricViewEx> MakeSmallText(ClsString const& text, bool singleLine);
    // Appends child as the topmost child, fading it from 0 to alpha.
    void FadeIn(ClsPointer<ClsView> child, double alpha);
    double LyricsAlpha() const { return m_show_lyrics ? 1.0 : 0.0; }
    void FadeOut(ClsView& child);
    void StartTimer();
    int ShownKey() const { return m_pitch_change - m_capo; }
    template <class T>
    bool RemoveFaded(ClsList<ClsPointer<T>>& list);

    ClsList<ClsPointer<ClsBackgroundViewEx>> m_backgrounds;
    ClsList<ClsPointer<ClsLyricViewEx>> m_pages;
    ClsList<ClsPointer<ClsNextLyricViewEx>> m_next_lines;
    ClsList<ClsPointer<ClsNextLyricViewEx>> m_licence_texts;
    bool m_show_lyrics = true;
    bool m_show_chords = false;
    int m_fade_ms = 0;
    double m_brightness = 1.0;
    ClsList<ClsString> m_texts;
    ClsString m_lyrics;
    ClsString m_next_lyrics;
    int m_lyric_size = 0;
    ClsColour m_colour;
    ClsString m_font;        // as the player sends it
    ClsString m_page_font;   // what the pages use: empty (built-in) when m_font cannot be opened
    long m_align = 0;
    double m_text_size = 1.0;
    int m_pitch_change = 0;
    int m_capo = 0;
    bool m_sharp = false;
    float m_margins[4] = {0.01f, 0.01f, 0.01f, 0.01f};
    int m_next_height = 0;
    int m_next_inset = 0;
    int m_next_size = 0;
    ClsString m_licence;
    bool m_external = false;
    bool m_registered = false;
    bool m_ticking = false;
    ClsMessageLoop* m_pLoop = nullptr;
    ClsTimer m_timer;
};
