// The shell's application object: the main window's and the external screen's root views, and the host
// through which the arrangement player reaches the external screen (whether it shows, its corner logo, the
// chord switches of the lyric displays). Everything here runs on the application thread unless a function
// says otherwise; the views themselves are shown in windows by the shell's main thread.
#pragma once

#include "arrangementPlayer.h"
#include "lyricsView.h"
#include "view/application.h"
#include "view/display.h"

// The external screen's root view: the lyrics display the arrangement player drives, filling the screen,
// and the application's name in the lower right corner while nothing is presented.
class ClsExternalView : public ClsDisplayView {
public:
    static constexpr int s_logo_fade_ms = 400;

    // Makes the lyrics display (registered with the arrangement player, cross-fading) and the logo, and
    // takes the screen's settings: "showExternalAlways", "monitorSelection" and "monitorFullScreen"
    // (defaults on, 1, on) for where it shows, "showLyrics", "showChordsExternal" and "brightnessExternal"
    // for the lyrics display.
    void Init();
    // Leaves the arrangement player and frees the fonts.
    void Free();
    // Fades the corner logo in or out.
    void ShowLogo(bool show);
    bool IsLogoShown() const { return m_logoShown; }
    ClsLyricsView* Lyrics() const { return m_lyrics.IsNull() ? nullptr : &*m_lyrics; }
    ClsView* Logo() const { return m_logo.IsNull() ? nullptr : &*m_logo; }

    bool OnResize(int width, int height) override;
    bool OnDraw(ClsViewDraw& item) override;

private:
    ClsPointer<ClsLyricsView> m_lyrics;
    ClsPointer<ClsView> m_logo;
    bool m_logoShown = true;
};

// The arrangement player's view of the external screen and the lyric displays. Plays and change-log
// entries are left to the base.
class ClsShellPlayerHost : public ClsArrangementPlayerHost {
public:
    explicit ClsShellPlayerHost(ClsExternalView* external) : m_pExternal(external) {}

    // The internal switch goes to every main-window lyrics display added here, the external one to the
    // external screen's.
    void SetShowChords(bool internal, bool external) override;
    void SetExternalShouldShow(bool show) override;
    bool IsExternalShown() override;
    void ShowLogo(bool show) override;

    void AddInternalLyrics(ClsLyricsView* lyrics) { m_internal.AddTail(lyrics); }

private:
    ClsExternalView* m_pExternal;
    ClsList<ClsLyricsView*> m_internal;
};

// The application object of the desktop shell. Construct on the platform's main thread.
class ClsShellApplication : public ClsApplication {
public:
    // internal is the main window's root view. Sets the views' interface fonts (Inter).
    explicit ClsShellApplication(ClsPointer<ClsDisplayView> internal);
    ~ClsShellApplication() override;

    // Builds the external screen and becomes the arrangement player's host.
    bool OnInit() override;
    // Refused while songs play.
    bool canClose() override;
    // Leaves the arrangement player and frees it.
    bool OnExit() override;

    // Whether the external screen presents something: songs play or a picture is shown.
    static bool IsPresenting();

    ClsPointer<ClsDisplayView> Internal() const { return m_internal; }
    ClsPointer<ClsDisplayView> External() const { return m_external; }
    ClsExternalView& ExternalView() { return *m_external; }
    ClsShellPlayerHost& Host() { return m_host; }

private:
    ClsPointer<ClsDisplayView> m_internal;
    ClsPointer<ClsExternalView> m_external;
    ClsShellPlayerHost m_host;
};
