// ClsInternalView: the main window's root view. A side panel 400 points wide (a navigation stack whose first
// view slides between the library tab bar, "Songs", and the playing panel, "Playing") and, above 700 points,
// the lyric preview beside it. The "Hide" button folds the panel away; it fades in while the pointer moves
// outside the panel and fades out 2 s after it stops. The view hosts every sheet (ClsView::s_pDefaultModal)
// and carries the callbacks of the application-wide sheets. Application thread only.
#pragma once

#include "audioSettingsView.h"
#include "dataView.h"
#include "displaySettingsView.h"
#include "emailFileUpload.h"
#include "mainView.h"
#include "messageLoop.h"
#include "view/keyboardManager.h"
#include "lyricsView.h"
#include "playingView.h"
#include "widgets/buttonView.h"

class ClsInternalView : public ClsMainView, public ClsMessageTarget, public ClsKeyboardTarget,
                        public ClsPlayingPanelHost {
public:
    static constexpr int s_panel_width = 400;
    // Widths above this show the preview beside the panel.
    static constexpr int s_wide_above = 700;
    static constexpr int s_hide_fade_ms = 2000;
    static constexpr int s_swipe_distance = 100;

    // The one instance (an uncounted handle), empty until it exists.
    static ClsPointer<ClsInternalView> s_pSingleton;

    // Becomes s_pSingleton and the sheets' host, each when not set yet.
    ClsInternalView();
    // Stops the fade timer before the members go.
    ~ClsInternalView() override;

    // Builds the panel, its pages, the preview and the Hide button; called once by the start-up. True.
    bool Init() override;
    // The view's final width is above 700 points.
    bool canShowLyrics() const;
    // The "Shortcuts" sheet; "Don't Show Again" only while the setting "showKeyboardShortcuts" is not 0.
    void showKeyboardShortcuts();
    // Queues for download the songs that the signed-in user's own arrangements and playlists play but that
    // are not downloaded: each song's default arrangement goes to the download manager, and the screens
    // are told to rebuild. Nothing is queued or told when every such song is downloaded. True.
    bool OnDownloadSongs(ClsPointer<ClsView> sender) override;
    // The modal download prompt for count songs.
    void PromptDownloads(long count) override;
    // The loop the fade timer posts to; the application object's by default.
    void SetMessageLoop(ClsMessageLoop* loop) { m_pLoop = loop; }

    // Sheet and button callbacks. OnFatalError ends the application (closeApp). OnEmailDumpFile uploads the
    // dump (zipped, in the background) and moves it aside once sent; a failed upload asks whether to offer it
    // again at the next start. OnRemoveDumpFile moves "velmora.dmp" aside under a name dated with the local time. OnCancel does
    // nothing. OnShowHide folds or unfolds the panel. The audio-question answers store "pitchChoice" -1 and
    // "changeAudioIgnore" 1.
    bool OnFatalError(ClsPointer<ClsView> sender) override;
    bool OnEmailDumpFile(ClsPointer<ClsView> sender) override;
    bool OnRemoveDumpFile(ClsPointer<ClsView> sender) override;
    bool OnCancel(ClsPointer<ClsView> sender);
    bool OnShowHide(ClsPointer<ClsView> sender);
    bool OnShortcutsOK(ClsPointer<ClsView> sender);
    bool OnShortcutsDontShow(ClsPointer<ClsView> sender);
    bool OnChangeAudioToFast(ClsPointer<ClsView> sender);
    bool OnChangeAudioIgnore(ClsPointer<ClsView> sender);

    // The players' reports: a message sheet, and the audio-problem question, whose "Yes" (the default)
    // runs OnChangeAudioToFast, "No" OnCancel and "Don't ask again" OnChangeAudioIgnore.
    void ShowPlayerMessage(const ClsString& title, const ClsString& message) override;
    void AskAudioProblem(const ClsString& title, const ClsString& message) override;

    // The main window's lyric settings ("showChordsInternal", "brightnessInternal"), for the preview and the
    // playing panel's lyrics.
    void SetLyricSettings(bool showChords, double brightness) override;
    bool ShowChords() const override { return m_showChords; }
    double Brightness() const override { return m_brightness; }
    ClsStackView& Panel() override { return m_panel; }
    void ShowPlaying() override { m_pages.ShowRight(ClsPointer<ClsView>()); }

    // The background colour, seen only while nothing is built (behind the start-up error sheet).
    bool OnDraw(ClsViewDraw& item) override;
    bool OnResize(int width, int height) override;
    // Presses, moves and releases are watched for the Hide button and for swipes, never consumed.
    bool OnMouseDown(int x, int y) override;
    bool OnMouseMove(int x, int y) override;
    bool OnMouseUp(int x, int y) override;

    // The shortcut keys belong to the playing panel; the view declines every key.
    bool OnString(const ClsString&) override { return false; }
    bool OnKey(eKey, bool, bool) override { return false; }
    bool OnCommand(eCommand, ClsString&) override { return false; }
    // Fade timer: id 0 fades the Hide button out, id 1 removes it.
    void OnMessage(int id, void* data) override;

    // The playing panel's host. Its settings icons present the display and audio pages, rebuilt at each
    // opening, over the panel.
    bool CanShowLyrics() override { return canShowLyrics(); }
    void ShowDisplaySettings() override;
    void ShowAudioSettings() override;
    // The sign-in form, laid out for registration or sign-in, with done as its done and cancel callbacks on
    // target, pushed as this view's modal.
    void ShowSignIn(bool registration, const ClsPointer<ClsView>& target, ClsViewCallback done) override;
    // The playing list's info icon: the arrangement editor in temporary mode on the queued arrangement (a
    // fresh change record, which logs nothing), presented over the panel.
    void ShowArrangement(ClsPointer<ClsArrangement> arrangement) override;

    bool IsPanelShown() const { return m_panelShown; }

    // The playing panel's settings pages; declared first so they outlive the stack that presents them.
    ClsDisplaySettingsView m_displaySettings;
    ClsAudioSettingsView m_audioSettings;
    ClsStackView m_panel;
    ClsLeftRightView m_pages;
    ClsDataView m_data;
    ClsPlayingView m_playing;
    ClsLyricsView m_lyrics;
    ClsButtonView m_hide;
    // The crash dump's upload.
    ClsEmailFileUpload m_dumpUpload;

private:
    // Presents page (initialised on its first showing, rebuilt on the others) over the panel.
    template <class Page>
    void PresentSettings(Page& page, bool& initialised);

    // Shows the Hide button (pointer at x, y) and restarts its fade-out countdown.
    void handleShowHideButton(int x, int y);
    // Places the preview and the Hide button for the panel state in a wide layout of width × height.
    void PlaceWide(int width, int height);
    void RestartTimer(int id);
    int FinalWidth() const { return static_cast<int>(m_width.FinalValue()); }
    int FinalHeight() const { return static_cast<int>(m_height.FinalValue()); }

    bool m_panelShown = true;
    ClsTimer m_timer;
    ClsMessageLoop* m_pLoop = nullptr;
    bool m_pressed = false;
    int m_pressX = 0;
    int m_pressY = 0;
    bool m_swiped = false;
    bool m_showChords = false;
    double m_brightness = 1.0;
    bool m_displaySettingsInitialised = false;
    bool m_audioSettingsInitialised = false;
};
