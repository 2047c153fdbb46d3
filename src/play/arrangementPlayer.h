// ClsArrangementPlayer: the process-wide player of arrangements. The playing list lines up one section
// ahead; the player turns it into the chain of song states that leads there and, on a 100 ms tick, places
// each state's tracks on the multi-track player at sample positions derived from one anchor, so
// consecutive states join to the sample. The same tick tells every lyric display which page shows now and
// which comes next; a page due before the next tick gets a tick of its own at the moment the heard clock
// reaches it, so pages keep to their audio rather than to the tick. Times are milliseconds of song time on
// the multi-player's heard clock (on the program's clock while the engine rests in a state whose tracks
// ended early), kept signed so times that lie ahead of the clock subtract without wrapping.
// Everything here runs on the application's message-loop thread; the timer thread only posts ticks.
#pragma once

#include "arrangement.h"
#include "arrangementSection.h"
#include "colourRGB.h"
#include "date.h"
#include "list.h"
#include "messageLoop.h"
#include "play.h"
#include "pointer.h"
#include "song.h"
#include "state.h"
#include "string2.h"

// A lyric display. Every operation has an empty default body.
class ClsArrangementPlayerDisplayTarget {
public:
    virtual void setLyricsSize(ClsList<ClsString> const& /*texts*/) {}
    virtual void lyricsChanged(ClsString const& /*text*/) {}
    virtual void nextLyricsChanged(ClsString const& /*text*/) {}
    virtual void backgroundChanged(ClsString const& /*background*/, colourRGB& /*from*/, colourRGB& /*to*/) {}
    virtual void foregroundChanged(colourRGB& /*colour*/, ClsString const& /*font*/, long /*align*/, float /*textSize*/) {}
    virtual void marginsChanged(float /*left*/, float /*right*/, float /*top*/, float /*bottom*/) {}
    virtual void keyChanged(ClsString const& /*key*/, int /*pitchChange*/, int /*capo*/) {}
    virtual void ccliChanged(ClsString const& /*text*/) {}
};

// The playing panel. Every operation has an empty default body.
class ClsArrangementPlayerControllerTarget {
public:
    virtual ~ClsArrangementPlayerControllerTarget() = default;
    virtual void movedToNextSection() {}
    virtual void fadeFinished(bool /*reachedFullVolume*/) {}
    virtual void playerChanged() {}
    virtual void stopped() {}
    virtual void paused() {}
};

// What the player asks of the application around it: the external screen, the chord switches of the
// lyric displays, the play store and change log, and synchronisation. The base class stores finished
// plays in the database and logs them in the change log; everything else does nothing unless a host
// overrides it. Application thread only; StorePlay may block on the database.
class ClsArrangementPlayerHost {
public:
    virtual ~ClsArrangementPlayerHost() = default;
    virtual void SetShowChords(bool /*internal*/, bool /*external*/) {}
    virtual void SetExternalShouldShow(bool /*show*/) {}
    virtual bool IsExternalShown() { return false; }
    virtual void ShowLogo(bool /*show*/) {}
    // Stores the play, giving it its id, and logs it for idUser's synchronisation (table 1: plays; change 1:
    // insert) in one transaction, so a play is never kept without the log that alone takes it to the
    // server; false, with neither written, when either fails.
    virtual bool StorePlay(ClsPlay& play, long long idUser);
    virtual void SyncChanges() {}
};

// What the playing list lines up: a section of an arrangement, or a picture or pause item without one.
struct ClsSectionSlot {
    ClsPointer<ClsArrangement> m_arrangement;
    ClsPointer<ClsArrangementSection> m_arrangementSection;
    ClsPointer<ClsSection> m_section;
    ClsString m_background;
    colourRGB m_colourFrom;
    colourRGB m_colourTo;

    void Clear() { *this = ClsSectionSlot(); }
    bool HasBackground() const;   // a name or any non-zero colour component
};

// Seconds from b to a.
double timeDifference(unsigned long long a, unsigned long long b);

class ClsArrangementPlayer : public ClsMessageTarget {
public:
    static constexpr int s_tick_period = 100;
    // The message ids: the regular tick, and the page tick set for the next page's moment.
    enum eMessage { eTick = 0, ePageTick = 1 };
    static constexpr long long s_look_ahead = 600;
    static constexpr long long s_lead = 500;
    static constexpr long long s_next_page_window = 5000;
    static constexpr long long s_hand_over_window = 500;
    static constexpr long long s_start_now_lead = 3500;
    static constexpr double s_shortest_paged_state = 0.1;

    static ClsArrangementPlayer* GetSingleton();
    // The player when one exists: none before the first GetSingleton and after Free.
    static ClsArrangementPlayer* GetExisting() { return s_pSingleton; }
    static void Free();
    ~ClsArrangementPlayer() override;

    // The loop the timer posts its ticks to, by default the application's; with neither, Start runs the
    // first tick and the owner ticks by calling OnMessage. The host for the application's side (nullptr:
    // the base host, which only records plays); the host must outlive the player or be replaced first.
    void SetMessageLoop(ClsMessageLoop* loop) { m_pLoop = loop; }
    void SetHost(ClsArrangementPlayerHost* host) { m_pHost = host != nullptr ? host : &m_baseHost; }

    bool SetController(ClsArrangementPlayerControllerTarget* controller);
    ClsArrangementPlayerControllerTarget* GetController() const { return m_pController; }
    // Registers the display and sends it the lyrics, background, text style and margins at once.
    bool AddDisplay(ClsArrangementPlayerDisplayTarget* display);
    bool RemoveDisplay(ClsArrangementPlayerDisplayTarget* display);

    // Lines up the section to play after the current one; false, changing nothing, when it cannot follow.
    bool SetNextSection(ClsPointer<ClsArrangement>& arrangement, ClsPointer<ClsArrangementSection>& arrangementSection,
                        ClsPointer<ClsSection>& section, ClsString& background, colourRGB from, colourRGB to);
    bool CanBeNextSection(ClsPointer<ClsArrangement>& arrangement, ClsPointer<ClsArrangementSection>& arrangementSection,
                          ClsPointer<ClsSection>& section, ClsString& background, colourRGB from, colourRGB to) const;
    // Fades out what sounds and starts the section after its lead-in, at least 3.5 s from now.
    bool StartSectionNow(ClsPointer<ClsArrangement>& arrangement, ClsPointer<ClsArrangementSection>& arrangementSection,
                         ClsPointer<ClsSection>& section, ClsString& background, colourRGB from, colourRGB to);
    // While idle: shows page number page of the section (page 0, and page set to 0, beyond the last).
    bool PreviewSection(ClsPointer<ClsArrangement>& arrangement, ClsPointer<ClsArrangementSection>& arrangementSection,
                        ClsPointer<ClsSection>& section, ClsString& background, colourRGB from, colourRGB to, int& page);
    bool ClearPreview();
    // A free text while neither playing nor previewing.
    bool SetLyrics(ClsString text);
    bool ClearLyrics();

    // Keeps the display awake, takes the lined-up section and runs the first tick at once.
    bool Start();
    // Records the play; with stopAudio the engine and the timer stop, else scheduled audio plays out.
    bool Stop(bool stopAudio);
    bool Pause();
    bool Fade(bool up);
    // Empties slots, queue, times and texts without telling anyone.
    bool Clear();
    bool SetVolume(float gain);
    void informControllerOfChange();
    int getFadeRate();
    bool OnChange();

    bool isPlaying() const { return m_playing; }
    bool isShowing() const { return m_pausing && !m_currentSlot.m_background.IsEmpty(); }
    bool isPausing() const { return m_pausing && m_currentSlot.m_background.IsEmpty(); }
    bool isCommitted() const { return m_committed; }

    // The clock and the section's start and end on the audible time scale around now, in milliseconds.
    unsigned long long currentTime();
    unsigned long long sectionStartTime();
    unsigned long long sectionEndTime();
    // When the lined-up section begins, on the clock (song time).
    unsigned long long sectionEndClockTime() const { return static_cast<unsigned long long>(m_sectionEnd); }
    // The milliseconds still to be heard from now until the clock reaches time, at the current tempo;
    // negative once it has passed.
    long long timeToHear(unsigned long long time);
    ClsPointer<ClsArrangement>& currentArrangement();

    // The tick (either id): schedules states due within 600 ms, crosses section boundaries and updates the
    // pages; then, while playing, sets the page tick for the next moment the pages may change when it comes
    // before the next regular tick (without a loop it is only noted, see PageDue).
    void OnMessage(int id, void* data) override;
    // The clock time (song ms) at which the shown pages may change next, as the last tick found it; 0 when
    // nothing lies ahead or nothing plays.
    long long PageDue() const { return m_pageDue; }

    void moveToNextState();
    void playCurrentState();
    void updateSectionTime();
    void moveToNextSection();

private:
    ClsArrangementPlayer();

    // The chain into the section by the rules of SetNextSection; false when it cannot follow.
    bool NextChain(const ClsPointer<ClsArrangement>& arrangement, const ClsPointer<ClsSection>& section,
                   ClsStateChain& chain) const;
    // The current slot is its arrangement's last section: the arrangement runs out after it.
    bool PlaysLastSection() const;
    void moveToNextArrangement();
    void recordPlay();
    void ResetTimes();
    void SendLyrics(const ClsString& text);
    void SendNextLyrics(const ClsString& text);
    void SendLyricsSize(const ClsList<ClsString>& texts);
    void SchedulePending(long long& now);
    void UpdatePages(long long now);
    // The first moment after now at which UpdatePages may show other pages: a page of the current or the
    // lined-up state beginning, entering the five-second window or passing the hand-over, the windows' own
    // edges and the section's end. 0 when none lies ahead.
    long long NextPageChange(long long now) const;
    // Calls action with the start (seconds into state) of each of the state's pages, its own and those the
    // current and the lined-up slots override.
    template <class Action>
    void ForEachPageStart(ClsState& state, Action action) const;
    void SchedulePageTick(long long now);
    void StopTimers();
    // The loop the timers post to: the one set, else the application's; null with neither.
    ClsMessageLoop* Loop() const;
    ClsString CurrentPage(long long now) const;
    ClsString FarNextPage(long long now) const;
    long long EarliestQueuedStart() const;
    long long NowMs();

    void updateKey();
    void updateBackground();
    void updateForeground();
    void updateMargins();
    void updateCcli();
    ClsString CreditsText() const;

    ClsArrangementPlayerControllerTarget* m_pController = nullptr;
    ClsList<ClsArrangementPlayerDisplayTarget*> m_displays;
    bool m_fadedUp = false;   // the last tick found the fade up complete
    ClsSectionSlot m_currentSlot;
    ClsSectionSlot m_nextSlot;
    ClsPointer<ClsState> m_currentState;
    ClsStateChain m_queue;
    ClsSectionSlot m_previewSlot;
    bool m_playing = false;
    bool m_pausing = false;
    bool m_committed = false;
    bool m_reportedNoLength = false;   // a state of no length was passed over and reported in this play
    float m_gain = 1.0f;
    long long m_sectionStart = 0;
    long long m_sectionEnd = 0;
    long long m_stateStart = 0;
    long long m_nextStateStart = 0;
    long long m_nextVocalsStart = 0;
    // Song time at the engine's position 0: the engine starts again at 0 after it stopped in a silent rest.
    long long m_base = 0;
    // The engine stopped with time left in the current state (its tracks had ended): from song time
    // m_silentAt, taken at m_silentSince on the program's clock (ms), the clock moves on with the program's
    // clock at the tempo's ratio, until the next state is placed.
    bool m_silent = false;
    long long m_silentAt = 0;
    long long m_silentSince = 0;
    double m_silentRatio = 1.0;
    ClsString m_lyrics;
    ClsString m_nextLyrics;
    ClsString m_shownBackground;
    colourRGB m_shownColourFrom;
    colourRGB m_shownColourTo;
    colourRGB m_foreground {255, 255, 255};
    ClsString m_font;
    long m_align = 0;
    double m_textSize = 1.0;
    ClsString m_key;
    int m_shownPitchChange = 0;
    int m_shownCapo = 0;
    bool m_logoShown = true;
    double m_marginLeft = 0.0;
    double m_marginRight = 0.0;
    double m_marginTop = 0.0;
    double m_marginBottom = 0.0;
    ClsTimer m_timer;
    ClsTimer m_pageTimer;
    long long m_pageDue = 0;
    long long m_pageTimerDue = 0;   // the moment m_pageTimer was set for; 0 while it is stopped
    ClsDateTime m_startTime;
    ClsMessageLoop* m_pLoop = nullptr;
    ClsArrangementPlayerHost m_baseHost;
    ClsArrangementPlayerHost* m_pHost = &m_baseHost;

    static ClsArrangementPlayer* s_pSingleton;
};
