// ClsPlayingView: the playing panel. It shows the play queue or the lyrics of what plays (the welcome pane
// while the queue is empty) over the transport: a left button that clears, ends the song, fades or stops,
// a right button that starts, plays on, resumes or goes on after a picture, the Talk, Soft and Full modes
// of the coming section, the queue/lyrics switch and the two settings icons. It is the arrangement
// player's one controller target and a keyboard responder, and every report, key and press ends in
// updateViews, which sets every caption and action from the player's state and the queue.
// Application thread only; its two timers only post to the application loop.
#pragma once

#include "emptyView.h"
#include "lyricsView.h"
#include "messageLoop.h"
#include "playingListView.h"
#include "view/keyboardManager.h"
#include "widgets/buttonView.h"

class ClsPlayingView : public ClsView,
                       public ClsArrangementPlayerControllerTarget,
                       public ClsMessageTarget,
                       public ClsKeyboardTarget {
public:
    static constexpr int s_countdown_ms = 200;
    static constexpr int s_hide_ms = 500;
    static constexpr int s_bottom_height = 112;
    static constexpr int s_top_height = 40;

    // Sets s_pSingleton.
    ClsPlayingView();
    // Leaves the player, the keyboard manager and the loop, then takes the member views off the panel.
    ~ClsPlayingView() override;

    // Builds the panel (call once it has its own handle), becomes the player's controller and refreshes.
    void Init();
    // The main window around the panel; none: narrow, no inset, the settings icons open nothing.
    void SetHost(ClsPlayingPanelHost* host);
    // The loop the timers post to; the application's by default. Without either the owner ticks.
    void SetMessageLoop(ClsMessageLoop* loop) { m_pLoop = loop; }

    // Reloads the arrangement; false when that gives nothing. Replaces the queue unless the player plays.
    bool AddArrangement(ClsPointer<ClsArrangement>& arrangement);
    // Reloads the items' arrangements; replaces the queue unless the player plays.
    bool AddPlaylistItems(ClsList<ClsPointer<ClsPlaylistItem>>& items);
    // Shows the right panes and sets every button's caption, look and action.
    void updateViews();

    // Button callbacks.
    bool OnPlay(ClsPointer<ClsView> sender);
    bool OnStop(ClsPointer<ClsView> sender);
    bool OnClear(ClsPointer<ClsView> sender);
    bool OnTalk(ClsPointer<ClsView> sender);
    bool OnSoft(ClsPointer<ClsView> sender);
    bool OnFull(ClsPointer<ClsView> sender);
    bool OnMode(ClsPointer<ClsView> sender);
    bool OnDisplaySettings(ClsPointer<ClsView> sender);
    bool OnAudioSettings(ClsPointer<ClsView> sender);

    // Keyboard responder: a typed space or Return plays, arrows step the next row, Escape stops.
    bool OnString(const ClsString& text) override;
    bool OnKey(eKey key, bool shift, bool control) override;
    bool OnCommand(eCommand command, ClsString& text) override;

    // The player's reports.
    void movedToNextSection() override;
    void fadeFinished(bool reachedFullVolume) override;
    void playerChanged() override;
    void stopped() override;
    void paused() override;

    // 1: the countdown tick; 0: the hide tick.
    void OnMessage(int id, void* data) override;
    void OnDataChange() {}
    bool Free() { return true; }

    bool OnDraw(ClsViewDraw& item) override;
    bool OnResize(int width, int height) override;

    const ClsButtonIconTextView& StopButton() const { return m_stop_button; }
    const ClsButtonIconTextView& PlayButton() const { return m_play_button; }
    const ClsButtonIconTextView& TalkButton() const { return m_talk_button; }
    const ClsButtonIconTextView& SoftButton() const { return m_soft_button; }
    const ClsButtonIconTextView& FullButton() const { return m_full_button; }
    const ClsButtonView& ModeButton() const { return m_mode_button; }
    ClsPlayingListView& List() { return m_list; }
    const ClsEmptyView& Welcome() const { return m_welcome; }
    const ClsLyricsView& Lyrics() const { return m_lyrics; }
    ClsLyricsView& Lyrics() { return m_lyrics; }
    int Showing() const { return m_show; }
    bool IsFading() const { return m_fading; }
    bool IsCountingDown() const { return m_counting; }
    bool IsHiding() const { return m_hiding; }

    static ClsPlayingView* s_pSingleton;

private:
    enum class eState { Stopped, Playing, Showing, Pausing };
    eState State() const;
    bool IsRunning() const { return State() != eState::Stopped; }
    int Width() const { return static_cast<int>(m_width.FinalValue()); }
    int Height() const { return static_cast<int>(m_height.FinalValue()); }
    int BottomInset() const;
    bool IsWide() const;
    ClsMessageLoop* Loop() const;

    void UpdateTransport();
    void UpdateModes();
    void SetModeCallbacks();
    void UpdateModeCaption();
    // The mode the next section plays in, unless it is already chosen. True.
    bool ChooseMode(playing::eMode mode);
    // A pane fades in (added before before when it has no parent) or out (the hide tick removes it).
    void ShowHideView(ClsView& view, bool show, ClsView* before);
    void HideTick();
    void StartCountdown();
    void StopCountdown();

    ClsButtonIconTextView m_stop_button;
    ClsButtonIconTextView m_play_button;
    ClsButtonIconTextView m_talk_button;
    ClsButtonIconTextView m_soft_button;
    ClsButtonIconTextView m_full_button;
    ClsButtonView m_mode_button;
    ClsIconView m_display_icon;
    ClsIconView m_audio_icon;
    ClsEmptyView m_welcome;
    ClsPlayingListView m_list;
    ClsLyricsView m_lyrics;
    ClsTimer m_countdown_timer;
    int m_show = 1;
    bool m_fading = false;
    ClsTimer m_hide_timer;

    ClsPlayingPanelHost* m_pHost = nullptr;
    ClsMessageLoop* m_pLoop = nullptr;
    bool m_counting = false;
    bool m_hiding = false;
    bool m_responder = false;
};
