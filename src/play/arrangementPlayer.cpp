// The arrangement player: the queue of states towards the lined-up section, the transport, the pushes to
// the displays, and the tick that places every state's tracks at exact sample positions.
#include "arrangementPlayer.h"

#include "change.h"
#include "clock.h"
#include "file.h"
#include "log.h"
#include "multiPlayer.h"
#include "view/application.h"
#include "view/platform.h"
#include "purchase.h"
#include "session.h"
#include "settings.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

ClsArrangementPlayer* ClsArrangementPlayer::s_pSingleton = nullptr;

namespace {

// Samples per second: NowMs divides the engine's sample count by it, and playCurrentState
// multiplies by it to turn milliseconds into a sample position, so both directions must use the
// same figure.
constexpr unsigned long long s_rate = 44100;
constexpr long s_change_insert = 1;

// The type of the fallback decides the type asked of the settings: 0L reads a long, 1.0 a double,
// ClsString() a text. Changing a literal at a call therefore changes which kind of value is read.
template <class T>
T Setting(const char* key, T value)
{
    ClsSettings::GetSingleton()->Get(key, value);
    return value;
}

// The cast cuts towards zero: 1.2349 s gives 1234, and -0.0005 s gives 0 rather than -1. The value
// must fit a long long once multiplied, which is why Length caps it first.
long long Milliseconds(double seconds) { return static_cast<long long>(seconds * 1000.0); }

// The first whole millisecond ms at which a page starting seconds into its state has been reached (after:
// passed), compared in seconds as the pages are chosen, ms / 1000.0 against seconds: seconds x 1000 in
// binary may lie a hair either side of a whole millisecond (2.007 s gives 2007.0000000000002), which
// rounding alone would miss by one.
long long FirstMillisecond(double seconds, bool after)
{
    // An offset that is no number, or beyond any song, has no moment to wait for.
    if (!(std::abs(seconds) < 1e9))
        return std::numeric_limits<long long>::max() / 4;
    // Both loops below ask this one question, so the result agrees exactly with the comparison in
    // seconds that chooses the pages.
    auto reached = [&](long long ms) {
        const double at = static_cast<double>(ms) / 1000.0;
        return after ? at > seconds : at >= seconds;
    };
    // The floor is just a first guess. For 2.007 it is 2007, which counts as reached, so the first
    // loop steps down to 2006 and the second climbs back to 2007. With after set, 2007 is not yet
    // past the start and the result is 2008.
    long long ms = static_cast<long long>(std::floor(seconds * 1000.0));
    while (reached(ms))
        ms--;
    while (!reached(ms))
        ms++;
    return ms;
}

// How long the state plays, in whole milliseconds: a state of no length (0 or less, less than a millisecond,
// or no number) takes no time, so times only ever move forward.
long long Length(const ClsState& state)
{
    // No number fails the comparison with 0.0 and gives 0; 0.0004 s is cut to 0 as well. The cap
    // of 1e9 seconds keeps an infinite duration within the range of the cast.
    return state.duration > 0.0 ? Milliseconds(std::min(state.duration, 1e9)) : 0;
}

// The earliest start of the state's tracks relative to its own start (0 without a lead-in).
long long LeadIn(const ClsState& state)
{
    // Starting from 0 keeps the result at 0 or below: offsets of -1.5 s and 0.2 s give -1500,
    // offsets of 0.2 s and 3 s give 0. Callers rely on the sign and add the result to a start
    // time.
    long long earliest = 0;
    state.regions.ForEach([&](ClsRegion& region) {
        earliest = std::min(earliest, Milliseconds(region.offset));
        return true;
    });
    return earliest;
}

// The page t seconds into state, through the slot's overridden pages when there is a slot.
ClsString PageAt(const ClsPointer<ClsArrangementSection>& slot, const ClsPointer<ClsState>& state, double t)
{
    return slot.IsNull() ? state->lyrics(t) : slot->lyrics(state, t, false);
}

// The next node is read after the action returns, so a display has to stay in the list while it is
// being called.
template <class Action>
void ForEachDisplay(ClsList<ClsArrangementPlayerDisplayTarget*>& displays, Action action)
{
    for (auto* node = displays.GetHead(); node != nullptr; node = node->m_next)
        action(*node->m_value);
}

}  // namespace

bool ClsArrangementPlayerHost::StorePlay(ClsPlay& play, long long idUser)
{
    ClsChange entry;
    entry.idTable = ClsChange::s_table_plays;
    entry.idUser = idUser;
    entry.change = s_change_insert;
    // The play has its id only once it has been inserted, so the log entry takes over idObject
    // inside the callback. A failed insert returns false and leaves the entry without an object.
    return entry.SaveAndAdd(play, [&] {
        if (!play.Insert())
            return false;
        entry.idObject = play.m_id;
        return true;
    });
}

// No picture and two colours equal to a default colourRGB count as no background, so
// updateBackground then looks for one elsewhere. A single differing colour is enough to count as
// one.
bool ClsSectionSlot::HasBackground() const
{
    colourRGB black;
    return !m_background.IsEmpty() || !(m_colourFrom == black) || !(m_colourTo == black);
}

// The unsigned difference wraps when b is the later time, and the cast to signed turns it back
// into a negative number: 1000 and 3000 give -2.0 seconds.
double timeDifference(unsigned long long a, unsigned long long b)
{
    return static_cast<double>(static_cast<long long>(a - b)) / 1000.0;
}

ClsArrangementPlayer* ClsArrangementPlayer::GetSingleton()
{
    if (s_pSingleton == nullptr)
        s_pSingleton = new ClsArrangementPlayer();
    return s_pSingleton;
}

// Resetting the pointer lets a later GetSingleton build a new player instead of handing out the
// deleted one.
void ClsArrangementPlayer::Free()
{
    delete s_pSingleton;
    s_pSingleton = nullptr;
}

// What the settings hold is taken as already shown. The update methods compare against these
// fields and push to the displays when something differs, and AddDisplay hands the same fields to
// each newcomer.
ClsArrangementPlayer::ClsArrangementPlayer()
{
    m_shownBackground = Setting("background", ClsString());
    m_shownColourFrom = Setting("colourFrom", colourRGB());
    m_shownColourTo = Setting("colourTo", colourRGB());
    m_foreground = Setting("foreground", m_foreground);
    m_font = Setting("font", ClsString());
    m_align = Setting("align", 0L);
    m_textSize = Setting("textSize", 1.0);
    // The float 0.01f widened to double is not the same number as the double 0.01. updateMargins
    // builds its fallback the same way, so an unset margin compares equal there and causes no
    // push.
    const double margin = static_cast<double>(0.01f);
    m_marginLeft = Setting("marginLeft", margin);
    m_marginRight = Setting("marginRight", margin);
    m_marginTop = Setting("marginTop", margin);
    m_marginBottom = Setting("marginBottom", margin);
}

// Both timers were started with this object as their target, so they stop before the message
// target is released.
ClsArrangementPlayer::~ClsArrangementPlayer()
{
    StopTimers();
    ClsMessageTarget::Free();
}

// A loop set on the player goes first, then the application's. The result may be null: Start then
// runs one tick directly, and SchedulePageTick sets no timer.
ClsMessageLoop* ClsArrangementPlayer::Loop() const
{
    if (m_pLoop != nullptr)
        return m_pLoop;
    return ClsApplication::GetSingleton() != nullptr ? &ClsApplication::GetSingleton()->m_messageLoop : nullptr;
}

// The due times are cleared along with the timers. SchedulePageTick reads a non-zero
// m_pageTimerDue as a running timer, and a stale one would keep it from starting the timer again
// for the same moment.
void ClsArrangementPlayer::StopTimers()
{
    m_timer.Stop();
    m_pageTimer.Stop();
    m_pageTimerDue = 0;
    m_pageDue = 0;
}

// Null is accepted and means that nobody is told: the calls to the controller here test the
// pointer first.
bool ClsArrangementPlayer::SetController(ClsArrangementPlayerControllerTarget* controller)
{
    m_pController = controller;
    return true;
}

// The list keeps the bare pointer, so the display must be removed before it is destroyed. It gets
// the present state at once, because lyrics, background, foreground and margins are otherwise sent
// when they change, and it would show nothing of them until then.
bool ClsArrangementPlayer::AddDisplay(ClsArrangementPlayerDisplayTarget* display)
{
    m_displays.AddTail(display);
    display->lyricsChanged(m_lyrics);
    display->nextLyricsChanged(m_nextLyrics);
    display->backgroundChanged(m_shownBackground, m_shownColourFrom, m_shownColourTo);
    display->foregroundChanged(m_foreground, m_font, m_align, static_cast<float>(m_textSize));
    display->marginsChanged(static_cast<float>(m_marginLeft), static_cast<float>(m_marginRight),
                            static_cast<float>(m_marginTop), static_cast<float>(m_marginBottom));
    return true;
}

bool ClsArrangementPlayer::RemoveDisplay(ClsArrangementPlayerDisplayTarget* display)
{
    return m_displays.RemoveValue(display);
}

// Finds the states that lead to section and returns false when there is no way there. With nothing
// playing, or after a section named End, the way begins at the song's start state, and a null
// arrangement is accepted with an empty chain. Within the same arrangement it begins at a state
// already playing or queued. A different arrangement is accepted once the current one is in its
// last section.
bool ClsArrangementPlayer::NextChain(const ClsPointer<ClsArrangement>& arrangement, const ClsPointer<ClsSection>& section,
                                     ClsStateChain& chain) const
{
    auto from = [&](const ClsPointer<ClsState>& base) {
        const ClsStateChain* found = base.IsNull() ? nullptr : base->GetNextStatesForSection(section);
        if (found != nullptr)
            chain = *found;
        return found != nullptr;
    };
    auto fromStart = [&]() { return !arrangement->m_pSong.IsNull() && from(arrangement->m_pSong->StartState()); };

    // Emptied first, so that the answer for a null arrangement, which finds no states, leaves none
    // over from the caller.
    chain.RemoveAll();
    const bool afterEnd = !m_currentSlot.m_section.IsNull() && m_currentSlot.m_section->name == "End";
    if (afterEnd || m_currentSlot.m_arrangement.IsNull())
        return arrangement.IsNull() || fromStart();
    if (arrangement == m_currentSlot.m_arrangement) {
        // Once the next section is committed, a choice follows it: it is the last queued state, or the
        // state just scheduled when that emptied the queue.
        ClsPointer<ClsState> base = m_currentState;
        if (m_committed && !m_queue.IsEmpty())
            base = m_queue.GetTail()->m_value;
        return from(base);
    }
    // Another song follows this one once its arrangement has run out, as after its End.
    return PlaysLastSection() && fromStart();
}

// Compares the section being played with the tail of the arrangement's list. A section played
// without a place in the arrangement has a null m_arrangementSection and is not the last.
bool ClsArrangementPlayer::PlaysLastSection() const
{
    const ClsArrangement* arrangement = m_currentSlot.m_arrangement.GetData();
    const auto* last = arrangement != nullptr ? arrangement->m_sections.GetTail() : nullptr;
    return last != nullptr && !m_currentSlot.m_arrangementSection.IsNull() &&
           last->m_value == m_currentSlot.m_arrangementSection;
}

// The chain is built in a local first, so a refusal leaves the slot, the queue and the times as
// they were. Once the queue is replaced, the section times have to be worked out again, because
// they are sums over the queued states.
bool ClsArrangementPlayer::SetNextSection(ClsPointer<ClsArrangement>& arrangement,
                                          ClsPointer<ClsArrangementSection>& arrangementSection,
                                          ClsPointer<ClsSection>& section, ClsString& background, colourRGB from,
                                          colourRGB to)
{
    ClsStateChain chain;
    if (!NextChain(arrangement, section, chain))
        return false;
    m_nextSlot.m_arrangement = arrangement;
    m_nextSlot.m_arrangementSection = arrangementSection;
    m_nextSlot.m_section = section;
    m_nextSlot.m_background = background;
    m_nextSlot.m_colourFrom = from;
    m_nextSlot.m_colourTo = to;
    m_queue = chain;
    updateSectionTime();
    return true;
}

// Asks the same question as SetNextSection but drops the chain it finds, so it can be called at
// any time without disturbing the queue. A null arrangement is accepted outright.
bool ClsArrangementPlayer::CanBeNextSection(ClsPointer<ClsArrangement>& arrangement,
                                            ClsPointer<ClsArrangementSection>&, ClsPointer<ClsSection>& section,
                                            ClsString&, colourRGB, colourRGB) const
{
    ClsStateChain chain;
    return arrangement.IsNull() || NextChain(arrangement, section, chain);
}

bool ClsArrangementPlayer::StartSectionNow(ClsPointer<ClsArrangement>& arrangement,
                                           ClsPointer<ClsArrangementSection>& arrangementSection,
                                           ClsPointer<ClsSection>& section, ClsString& background, colourRGB from,
                                           colourRGB to)
{
    // The sounding tracks fade out instead of playing to their end, because the new section starts
    // before the current state would have finished.
    ClsMultiPlayer::GetSingleton()->FadeOutCurrentlyPlayingRegions();
    SetNextSection(arrangement, arrangementSection, section, background, from, to);
    long long lead = 0;
    for (auto* node = m_queue.GetHead(); node != nullptr; node = node->m_next) {
        lead = std::max(lead, -LeadIn(*node->m_value));
        if (node->m_next != nullptr)
            lead += Length(*node->m_value);
    }
    // The new start replaces the end of the current state as the moment from which the queue is
    // placed. It lies at least s_start_now_lead ahead of the clock.
    m_nextStateStart = NowMs() + std::max(lead, s_start_now_lead);
    // SetNextSection has already worked out the section times, but from the old start. They follow
    // m_nextStateStart, so they are derived again.
    updateSectionTime();
    return true;
}

bool ClsArrangementPlayer::PreviewSection(ClsPointer<ClsArrangement>& arrangement,
                                          ClsPointer<ClsArrangementSection>& arrangementSection,
                                          ClsPointer<ClsSection>& section, ClsString&, colourRGB, colourRGB, int& page)
{
    if (m_playing)
        return false;
    // The text size, key and background depend on the arrangement, so they are sent when it
    // changes and not for each section looked at. The slot is filled first because updateKey and
    // updateBackground read it while nothing plays.
    if (!arrangement.IsNull() && !(arrangement == m_previewSlot.m_arrangement)) {
        m_previewSlot.m_arrangement = arrangement;
        SendLyricsSize(arrangement->GetAllLyrics());
        updateKey();
        updateBackground();
    }
    // A page without text is taken as past the last one: the preview goes back to page 0 and, as
    // page is the caller's own variable, the caller's count goes back too. A section that is empty
    // at page 0 gives empty text.
    auto pageOf = [&](auto& source) {
        ClsString text = source->lyrics(page);
        if (text.IsEmpty() && page > 0) {
            page = 0;
            text = source->lyrics(0);
        }
        return text;
    };
    ClsString text;
    // A section with a place in the arrangement goes before the plain section. With neither, the
    // displays are sent empty text.
    if (!arrangementSection.IsNull())
        text = pageOf(arrangementSection);
    else if (!section.IsNull())
        text = pageOf(section);
    m_lyrics = text;
    ForEachDisplay(m_displays, [&](auto& display) { display.lyricsChanged(m_lyrics); });
    return true;
}

bool ClsArrangementPlayer::ClearPreview()
{
    if (m_playing)
        return false;
    // Cleared before the updates, which then find no preview arrangement: the key becomes empty,
    // and the background comes from the current slot or the settings.
    m_previewSlot.Clear();
    updateKey();
    updateBackground();
    m_lyrics = ClsString();
    ForEachDisplay(m_displays, [&](auto& display) { display.lyricsChanged(m_lyrics); });
    return true;
}

// Free text gives way to a song: it is refused while one plays and while an arrangement is being
// previewed, since both write the same m_lyrics. PreviewSection in turn replaces the text without
// asking.
bool ClsArrangementPlayer::SetLyrics(ClsString text)
{
    if (m_playing || !m_previewSlot.m_arrangement.IsNull())
        return false;
    m_lyrics = text;
    // setLyricsSize takes a list of texts, so the single text is wrapped into a list of one.
    ClsList<ClsString> texts;
    texts.AddTail(text);
    SendLyricsSize(texts);
    ForEachDisplay(m_displays, [&](auto& display) { display.lyricsChanged(m_lyrics); });
    return true;
}

bool ClsArrangementPlayer::ClearLyrics()
{
    if (m_playing || !m_previewSlot.m_arrangement.IsNull())
        return false;
    m_lyrics = ClsString();
    ForEachDisplay(m_displays, [&](auto& display) { display.lyricsChanged(m_lyrics); });
    return true;
}

// Takes over the slot lined up by SetNextSection. The chain in m_queue must already be there, as
// the first tick places its states.
bool ClsArrangementPlayer::Start()
{
    preventSleep(true);
    moveToNextArrangement();
    // An item without a section, such as a bare background, has nothing to time. It has been shown
    // by moveToNextArrangement, so the controller can line up the one after it right away.
    if (m_nextSlot.m_section.IsNull()) {
        if (m_pController != nullptr)
            m_pController->movedToNextSection();
        return true;
    }
    ClsSong* song = m_nextSlot.m_section->song.Get();
    // The start state is not played itself. It stands as the current state so that a section
    // chosen before the first tick still has a state to find its way from.
    m_currentState = song != nullptr ? song->StartState() : ClsPointer<ClsState>();
    m_playing = true;
    m_pausing = false;
    m_committed = false;
    m_reportedNoLength = false;
    // Sets m_nextStateStart to 0, which playCurrentState takes as the sign to choose a fresh start
    // time for the first state.
    ResetTimes();
    ClsMultiPlayer::GetSingleton()->SetVolume(static_cast<float>(Setting("mainVolume", 1.0)));
    ClsMessageLoop* loop = Loop();
    // The first tick is run at once rather than after a full period, so the first state is placed
    // without delay. Without a loop or a timer the tick is called directly.
    if (loop != nullptr && m_timer.Start(loop, this, eTick, nullptr, s_tick_period))
        m_timer.Fire();
    else
        OnMessage(eTick, nullptr);
    return true;
}

void ClsArrangementPlayer::moveToNextArrangement()
{
    // Comes before the slot and m_startTime are overwritten, as recordPlay reads the arrangement
    // and the start of the play from them. Pause keeps the slot, so a paused play is recorded here
    // on the next Start.
    if (!m_currentSlot.m_arrangement.IsNull())
        recordPlay();
    m_currentSlot = m_nextSlot;
    if (!m_currentSlot.m_arrangement.IsNull()) {
        ClsArrangement& arrangement = *m_currentSlot.m_arrangement;
        m_startTime = ClsDateTime::GetSystemDateTime();
        ClsMultiPlayer* player = ClsMultiPlayer::GetSingleton();
        player->PlaySong(static_cast<int>(arrangement.pitchChange), static_cast<int>(arrangement.tempoChange));
        m_pHost->SetShowChords(Setting("showChordsInternal", 0L) != 0, Setting("showChordsExternal", 0L) != 0);
        // The main track's setting also serves as the fallback for the acoustic track: with
        // trackMain 0 and no setting of its own, the acoustic track is silent too.
        const long main = Setting("trackMain", 1L);
        player->SetVolume(ClsRegion::eMain, static_cast<float>(main));
        player->SetVolume(ClsRegion::eAcoustic, static_cast<float>(Setting("trackAcoustic", main)));
        player->SetVolume(ClsRegion::eVocals, static_cast<float>(Setting("trackVocals", 1.0)));
        SendLyricsSize(arrangement.GetAllLyrics());
    } else if (m_currentSlot.HasBackground() &&
               (m_currentSlot.m_background != m_shownBackground || !(m_currentSlot.m_colourFrom == m_shownColourFrom) ||
                !(m_currentSlot.m_colourTo == m_shownColourTo))) {
        m_shownBackground = m_currentSlot.m_background;
        m_shownColourFrom = m_currentSlot.m_colourFrom;
        m_shownColourTo = m_currentSlot.m_colourTo;
        ForEachDisplay(m_displays,
                       [&](auto& display) { display.backgroundChanged(m_shownBackground, m_shownColourFrom, m_shownColourTo); });
    }
    // Unless the external screen is to stay on, it follows the item: an arrangement or a picture
    // turns it on, while colours alone do not.
    if (Setting("showExternalAlways", 1L) == 0)
        m_pHost->SetExternalShouldShow(!m_currentSlot.m_arrangement.IsNull() || !m_currentSlot.m_background.IsEmpty());
}

void ClsArrangementPlayer::recordPlay()
{
    ClsSession* session = ClsSession::GetCurrentSession();
    ClsArrangement* arrangement = m_currentSlot.m_arrangement.GetData();
    // Without a signed-in user there is nobody to record the play for, and without an arrangement
    // there was no song.
    if (session == nullptr || session->idUser == 0 || arrangement == nullptr)
        return;
    ClsPlay play;
    play.idSong = arrangement->idSong;
    play.idUser = session->idUser;
    play.datetime = m_startTime;
    // The clock counts in days, and a day has 86400 seconds: a difference of 0.0025 gives a length
    // of 216 seconds.
    play.length = (ClsDateTime::GetSystemDateTime().GetInternal() - m_startTime.GetInternal()) * 86400.0;
    play.externalScreen = m_pHost->IsExternalShown();
    // The song id is our own integer, so the program writes it into the condition.
    ClsString condition;
    condition.Format("idProduct IN (SELECT idProduct FROM ProductItems WHERE idSong = %lld)", play.idSong);
    ClsTransactionItemSet purchases;
    // Counts as subscribed when the purchases could be read and none contains the song. If the
    // query fails, the play is stored as not subscribed.
    play.subscribed = purchases.Load(ClsDataCondition(condition)) && purchases.IsEmpty();
    if (!m_pHost->StorePlay(play, session->idUser))
        Trace("The play of song %lld could not be stored and logged for synchronisation\n", play.idSong);
}

// Besides the times, this puts the clock back on the engine's own position: no base is added and
// the silent stretch is over. The 0 in m_nextStateStart means that no start has been chosen yet.
void ClsArrangementPlayer::ResetTimes()
{
    m_sectionStart = m_sectionEnd = m_stateStart = m_nextStateStart = m_nextVocalsStart = 0;
    m_base = 0;
    m_silent = false;
}

// With stopAudio false, the tracks already handed to the engine play out and the timers keep
// running; the tick stops both once the engine has finished.
bool ClsArrangementPlayer::Stop(bool stopAudio)
{
    // Must come before Clear, which empties the slot that recordPlay reads.
    recordPlay();
    if (stopAudio) {
        ClsMultiPlayer::GetSingleton()->Stop();
        StopTimers();
    }
    // Clear changes the fields without telling the displays, so the empty pages are pushed after
    // it. OnChange follows because its updates must see that nothing plays any more.
    Clear();
    ForEachDisplay(m_displays, [&](auto& display) {
        display.lyricsChanged(m_lyrics);
        display.nextLyricsChanged(m_nextLyrics);
    });
    OnChange();
    if (m_pController != nullptr)
        m_pController->stopped();
    if (Setting("showExternalAlways", 1L) == 0)
        m_pHost->SetExternalShouldShow(false);
    preventSleep(false);
    // The play was logged by recordPlay above, so it is among the changes when the host
    // synchronises.
    m_pHost->SyncChanges();
    return true;
}

// The engine is not touched here, so tracks already placed go on sounding until the tick finds it
// finished. The current slot stays too, which leaves the play to be recorded by the next Start or
// Stop.
bool ClsArrangementPlayer::Pause()
{
    m_playing = false;
    // Kept apart from stopped so that updateBackground leaves the logo hidden during a pause.
    m_pausing = true;
    m_committed = false;
    ResetTimes();
    m_currentState.Free();
    m_queue.RemoveAll();
    m_previewSlot.Clear();
    m_lyrics = m_nextLyrics = ClsString();
    ForEachDisplay(m_displays, [&](auto& display) {
        display.lyricsChanged(m_lyrics);
        display.nextLyricsChanged(m_nextLyrics);
    });
    updateKey();
    updateBackground();
    updateCcli();
    if (m_pController != nullptr)
        m_pController->paused();
    return true;
}

bool ClsArrangementPlayer::Fade(bool up) { return ClsMultiPlayer::GetSingleton()->Fade(up); }

// Resets the fields without a push to the displays and without recording the play; Stop does both
// around it.
bool ClsArrangementPlayer::Clear()
{
    m_playing = m_pausing = m_committed = false;
    ResetTimes();
    m_currentSlot.Clear();
    m_nextSlot.Clear();
    m_currentState.Free();
    m_queue.RemoveAll();
    m_previewSlot.Clear();
    m_lyrics = m_nextLyrics = ClsString();
    return true;
}

// The gain is handed over with each track as it is placed, so it takes effect from the next
// scheduled state and not on tracks already placed.
bool ClsArrangementPlayer::SetVolume(float gain)
{
    m_gain = gain;
    return true;
}

void ClsArrangementPlayer::informControllerOfChange()
{
    if (m_pController != nullptr)
        m_pController->playerChanged();
}

int ClsArrangementPlayer::getFadeRate() { return ClsMultiPlayer::GetSingleton()->getFadeRate(); }

bool ClsArrangementPlayer::OnChange()
{
    updateKey();
    updateBackground();
    updateForeground();
    updateMargins();
    updateCcli();
    return true;
}

ClsPointer<ClsArrangement>& ClsArrangementPlayer::currentArrangement()
{
    // The method returns a reference, so the empty answer needs an object that outlives the call.
    // It is shared by later calls, so callers must not assign to it.
    static ClsPointer<ClsArrangement> s_none;
    if (!m_currentSlot.m_arrangement.IsNull())
        return m_currentSlot.m_arrangement;
    if (!m_previewSlot.m_arrangement.IsNull())
        return m_previewSlot.m_arrangement;
    if (!m_nextSlot.m_arrangement.IsNull())
        return m_nextSlot.m_arrangement;
    return s_none;
}

void ClsArrangementPlayer::SendLyricsSize(const ClsList<ClsString>& texts)
{
    ForEachDisplay(m_displays, [&](auto& display) { display.setLyricsSize(texts); });
}

// The tick calls this each time with the page it has worked out, and the comparison keeps an
// unchanged page from reaching the displays again. m_lyrics is also what CurrentPage falls back on
// while a state has no page of its own to show.
void ClsArrangementPlayer::SendLyrics(const ClsString& text)
{
    if (text == m_lyrics)
        return;
    m_lyrics = text;
    ForEachDisplay(m_displays, [&](auto& display) { display.lyricsChanged(m_lyrics); });
}

void ClsArrangementPlayer::SendNextLyrics(const ClsString& text)
{
    if (text == m_nextLyrics)
        return;
    m_nextLyrics = text;
    ForEachDisplay(m_displays, [&](auto& display) { display.nextLyricsChanged(m_nextLyrics); });
}

// ---- presentation pushes ----

void ClsArrangementPlayer::updateKey()
{
    // While playing, the key follows the current arrangement, otherwise the previewed one. With
    // neither, it becomes empty with pitch and capo 0, which clears it on the displays.
    ClsArrangement* source = m_playing ? m_currentSlot.m_arrangement.GetData() : m_previewSlot.m_arrangement.GetData();
    ClsString key;
    int pitch = 0;
    int capo = 0;
    if (source != nullptr) {
        key = source->m_pSong.IsNull() ? ClsString() : source->m_pSong->key;
        pitch = static_cast<int>(source->pitchChange);
        capo = static_cast<int>(source->capoPosition);
    }
    if (key == m_key && pitch == m_shownPitchChange && capo == m_shownCapo)
        return;
    m_key = key;
    m_shownPitchChange = pitch;
    m_shownCapo = capo;
    ForEachDisplay(m_displays, [&](auto& display) { display.keyChanged(m_key, m_shownPitchChange, m_shownCapo); });
}

void ClsArrangementPlayer::updateBackground()
{
    // Fills the candidate and returns true when the arrangement has a picture or a colour other
    // than 0. Otherwise it leaves the candidate untouched, so the next choice in the chain starts
    // clean.
    auto arrangementBackground = [](const ClsArrangement* arrangement, ClsSectionSlot& candidate) {
        if (arrangement == nullptr ||
            (arrangement->background.IsEmpty() && arrangement->colourFrom == 0 && arrangement->colourTo == 0))
            return false;
        candidate.m_background = arrangement->background;
        longtoRGB(arrangement->colourFrom, candidate.m_colourFrom);
        longtoRGB(arrangement->colourTo, candidate.m_colourTo);
        return true;
    };
    ClsSectionSlot candidate;
    // The first match wins: the playing arrangement's own background, then that of the current
    // slot, then that of the previewed arrangement, and last the settings. Two branches are empty
    // because their conditions have already filled the candidate.
    if (m_playing && arrangementBackground(m_currentSlot.m_arrangement.GetData(), candidate)) {
    } else if (m_currentSlot.HasBackground()) {
        candidate = m_currentSlot;
    } else if (!m_playing && arrangementBackground(m_previewSlot.m_arrangement.GetData(), candidate)) {
    } else {
        candidate.m_background = Setting("background", ClsString());
        candidate.m_colourFrom = Setting("colourFrom", colourRGB());
        candidate.m_colourTo = Setting("colourTo", colourRGB());
    }
    if (candidate.m_background != m_shownBackground || !(candidate.m_colourFrom == m_shownColourFrom) ||
        !(candidate.m_colourTo == m_shownColourTo)) {
        m_shownBackground = candidate.m_background;
        m_shownColourFrom = candidate.m_colourFrom;
        m_shownColourTo = candidate.m_colourTo;
        ForEachDisplay(m_displays,
                       [&](auto& display) { display.backgroundChanged(m_shownBackground, m_shownColourFrom, m_shownColourTo); });
    }
    const bool logo = !m_playing && !m_pausing;
    // The tick calls this method again and again, so the host is told of the logo just when it has
    // to appear or go.
    if (logo != m_logoShown) {
        m_logoShown = logo;
        m_pHost->ShowLogo(logo);
    }
}

void ClsArrangementPlayer::updateForeground()
{
    colourRGB colour = Setting("foreground", colourRGB {255, 255, 255});
    ClsString font = Setting("font", ClsString());
    long align = Setting("align", 0L);
    double textSize = Setting("textSize", 1.0);
    if (colour == m_foreground && font == m_font && align == m_align && textSize == m_textSize)
        return;
    m_foreground = colour;
    m_font = font;
    m_align = align;
    m_textSize = textSize;
    ForEachDisplay(m_displays,
                   [&](auto& display) { display.foregroundChanged(m_foreground, m_font, m_align, static_cast<float>(m_textSize)); });
}

// All four margins are sent together even if one changed, as the displays take them in a single
// call.
void ClsArrangementPlayer::updateMargins()
{
    const double margin = static_cast<double>(0.01f);
    double left = Setting("marginLeft", margin);
    double right = Setting("marginRight", margin);
    double top = Setting("marginTop", margin);
    double bottom = Setting("marginBottom", margin);
    if (left == m_marginLeft && right == m_marginRight && top == m_marginTop && bottom == m_marginBottom)
        return;
    m_marginLeft = left;
    m_marginRight = right;
    m_marginTop = top;
    m_marginBottom = bottom;
    ForEachDisplay(m_displays, [&](auto& display) {
        display.marginsChanged(static_cast<float>(left), static_cast<float>(right), static_cast<float>(top),
                               static_cast<float>(bottom));
    });
}

// The caller must have checked that there is a current state. The result has a line each for the
// title, the writers and the publisher, then the CCLI number; empty ones are left out together
// with their line break.
ClsString ClsArrangementPlayer::CreditsText() const
{
    const ClsSong* song = m_currentState->song.Get();
    if (song == nullptr)
        return ClsString();
    ClsString writers = song->composer;
    ClsString publisher;
    ClsString ccli;
    // A fact replaces what came before it: "Writer(s)" takes the place of the song's composer, and
    // of several facts with the same name the last one counts.
    song->facts.ForEach([&](ClsSongFact& fact) {
        if (fact.name == "Writer(s)")
            writers = fact.value;
        else if (fact.name == "Publishing")
            publisher = fact.value;
        else if (fact.name == "CCLI")
            ccli = fact.value;
        return true;
    });
    ClsString text = song->title;
    for (const ClsString& line : {writers, publisher}) {
        if (!line.IsEmpty())
            text += "\n" + line;
    }
    if (!ccli.IsEmpty())
        text += "\nCCLI #" + ccli;
    return text;
}

void ClsArrangementPlayer::updateCcli()
{
    ClsString text;
    if (m_playing) {
        // The credits show during a state named Intro, and the licence number, if set, during the
        // others. When nothing plays the text stays empty, and the push clears the line.
        if (!m_currentState.IsNull() && m_currentState->name == "Intro") {
            text = CreditsText();
        } else {
            ClsString number = Setting("ccliNumber", ClsString());
            if (!number.IsEmpty())
                text.Format("\n\n\nCCLI: #%s", static_cast<const char*>(number));
        }
    }
    ForEachDisplay(m_displays, [&](auto& display) { display.ccliChanged(text); });
}

// ---- timing ----

long long ClsArrangementPlayer::NowMs()
{
    // While the engine is stopped, the program's clock carries on. It measures heard time, so it
    // is divided by the ratio: with a ratio of 0.8, 800 ms of silence are 1000 ms of the song.
    if (m_silent) {
        const double elapsed = static_cast<double>(ClsClockMilliseconds() - m_silentSince);
        return m_silentAt + static_cast<long long>(elapsed / m_silentRatio);
    }
    // The engine counts from 0 each time it starts, and m_base holds the song time at that point.
    // 441000 samples are 10000 ms. Multiplying before dividing keeps the milliseconds that a whole
    // number of seconds would lose.
    return m_base + static_cast<long long>(ClsMultiPlayer::GetSingleton()->GetCurrentSample() * 1000ULL / s_rate);
}

unsigned long long ClsArrangementPlayer::currentTime() { return static_cast<unsigned long long>(NowMs()); }

// Stretches the distance from now into heard time, so that a display comparing it with currentTime
// shows real seconds: now 10000, start 6000 and ratio 1.25 give 5000, that is, 5 s heard so far
// instead of 4.
unsigned long long ClsArrangementPlayer::sectionStartTime()
{
    const long long now = NowMs();
    const double ratio = ClsMultiPlayer::GetSingleton()->GetTimeRatio();
    return static_cast<unsigned long long>(now - static_cast<long long>(static_cast<double>(now - m_sectionStart) * ratio));
}

// The counterpart of sectionStartTime: now 10000, end 14000 and ratio 1.25 give 15000. The value
// shifts with the ratio, so it belongs with a currentTime read at the same moment.
unsigned long long ClsArrangementPlayer::sectionEndTime()
{
    const long long now = NowMs();
    const double ratio = ClsMultiPlayer::GetSingleton()->GetTimeRatio();
    return static_cast<unsigned long long>(now + static_cast<long long>(static_cast<double>(m_sectionEnd - now) * ratio));
}

// The time is made signed before the subtraction, so a moment already past gives a negative wait
// instead of a huge one.
long long ClsArrangementPlayer::timeToHear(unsigned long long time)
{
    const double ratio = ClsMultiPlayer::GetSingleton()->GetTimeRatio();
    return static_cast<long long>(static_cast<double>(static_cast<long long>(time) - NowMs()) * ratio);
}

// The order matters: the engine's state is settled first, then states are placed, then the section
// moves on, and last the pages are chosen from the times this leaves behind. Both timers come
// through here and do the same work.
void ClsArrangementPlayer::OnMessage(int id, void*)
{
    // The page tick comes once; the next is set below when a page is due before the next regular tick.
    if (id == ePageTick) {
        m_pageTimer.Stop();
        m_pageTimerDue = 0;
    }
    ClsMultiPlayer* player = ClsMultiPlayer::GetSingleton();
    player->Tick();
    long long now = NowMs();
    // The engine's Stop forgets a fade-out under way: when the audio's own end overtakes one (a slow fade
    // through the last section), the fade has gone as far as it can and ends as at silence. A lost device
    // ends the play, as the user has been told: the next state would otherwise start on a device opened
    // afresh (after an unplug, maybe another one).
    bool fadedOut = false;
    bool lost = false;
    if (player->isFinished()) {
        lost = m_playing && player->isDeviceLost();
        fadedOut = m_playing && !lost && player->getFadeRate() < 0;
        // Tracks that end before their state does leave the rest of it silent, not gone: the engine stops,
        // and the clock goes on with the program's clock, so the state's later pages keep their times and
        // the next state starts where this one ends.
        if (m_playing && !lost && !fadedOut && now < m_nextStateStart) {
            // Set up once per silent stretch; later ticks find m_silent set and leave the starting
            // point alone. The time comes from before the engine's Stop, since its position starts
            // again from 0.
            if (!m_silent) {
                const double ratio = player->GetTimeRatio();
                player->Stop();
                m_silentAt = now;
                m_silentSince = ClsClockMilliseconds();
                m_silentRatio = ratio;
                m_silent = true;
            }
        } else {
            // Nothing is left to wait for, so the clock starts afresh from 0 and now has to be
            // read again to match.
            player->Stop();
            ResetTimes();
            now = NowMs();
        }
    }
    float gain = 0.0f;
    int level = 0;
    const float master = player->GetVolume(&gain, &level);
    if (lost) {
        Stop(true);
    } else if (fadedOut || (gain == 0.0f && level < 0)) {
        Stop(true);
        if (m_pController != nullptr) {
            m_pController->fadeFinished(false);
            m_pController->stopped();
        }
    }
    // The soft level stays positive once the fade up arrives, so only the arrival is reported.
    const bool fadedUp = gain == master && level > 0;
    // m_fadedUp holds the answer of the previous tick, so the controller hears of the arrival once
    // and not on each tick that follows.
    if (fadedUp && !m_fadedUp && m_pController != nullptr)
        m_pController->fadeFinished(true);
    m_fadedUp = fadedUp;
    // now is passed by reference and read again after each placed state, because placing one can
    // move the clock's base.
    SchedulePending(now);
    // Comes before the pages are updated, so that UpdatePages already works with the end and the
    // vocals start of the new section.
    if (m_playing && now >= m_sectionEnd)
        moveToNextSection();
    if (m_playing) {
        UpdatePages(now);
        updateKey();
        updateBackground();
        updateCcli();
    }
    SchedulePageTick(now);
    // After Pause or Stop(false), the ticks go on until the last track has ended; then the engine
    // and the timers are stopped together.
    if (!m_playing && player->isFinished()) {
        player->Stop();
        StopTimers();
    }
}

// The regular tick is too coarse to turn a page on time, so a single extra tick is set when a
// change is due sooner than that.
void ClsArrangementPlayer::SchedulePageTick(long long now)
{
    m_pageDue = m_playing ? NextPageChange(now) : 0;
    // The wait is heard time: song time runs faster or slower by the tempo change. Rounded up, the tick
    // finds the clock at or past the moment; a clock that moves in device blocks may still read short of it,
    // and that tick sets the next for what is left.
    ClsMessageLoop* loop = Loop();
    // With 10 ms of song left and a ratio of 0.5, the wait is 5 + 1 = 6 ms. A moment already past
    // still waits 1 ms.
    const long long wait =
        m_pageDue == 0 ? 0 : std::max(1LL, timeToHear(static_cast<unsigned long long>(m_pageDue)) + 1);
    if (loop == nullptr || m_pageDue == 0 || wait >= s_tick_period) {
        if (std::exchange(m_pageTimerDue, 0) != 0)
            m_pageTimer.Stop();
        return;
    }
    // The timer for this very moment is already running; starting it again on each tick would put
    // the moment off.
    if (m_pageTimerDue == m_pageDue)
        return;
    // A running timer takes a new period only after its current wait: it starts again for the new moment.
    m_pageTimer.Stop();
    // If the timer does not start, the due time stays 0, so the next tick tries again instead of
    // believing that one is running.
    m_pageTimerDue = m_pageTimer.Start(loop, this, ePageTick, nullptr, static_cast<int>(wait)) ? m_pageDue : 0;
}

// A later state may begin to sound before an earlier one: with the next start at 10000, a first
// state of 4 s and a second with a lead-in of 5 s, the second's track starts at 9000. Looking at
// the first state alone would place it too late. An empty queue gives m_nextStateStart.
long long ClsArrangementPlayer::EarliestQueuedStart() const
{
    long long f = m_nextStateStart;
    long long earliest = f;
    for (auto* node = m_queue.GetHead(); node != nullptr; node = node->m_next) {
        earliest = std::min(earliest, f + LeadIn(*node->m_value));
        f += Length(*node->m_value);
    }
    return earliest;
}

// Places states until the earliest queued track lies more than s_look_ahead away, which may take
// several in one tick when states are short. At the beginning m_nextStateStart is 0, so the first
// state is placed at once.
void ClsArrangementPlayer::SchedulePending(long long& now)
{
    while (m_playing) {
        if (now + s_look_ahead < EarliestQueuedStart())
            return;
        moveToNextState();
        now = NowMs();
        // A state of no length leaves the next start where it was: a section that repeats such a state would
        // place it again and again without end. The next tick goes on from there, so the section is reached
        // and the list can line up the one after it.
        if (m_currentState.IsNull() || Length(*m_currentState) == 0)
            return;
    }
}

// Takes one state off the queue and places its tracks. From here on the next section counts as
// committed, and NextChain lets a further choice follow it.
void ClsArrangementPlayer::moveToNextState()
{
    m_committed = true;
    m_currentState = m_queue.IsEmpty() ? ClsPointer<ClsState>() : m_queue.RemoveHead();
    // The last state of a chain is the section it leads to, so an empty queue means that the
    // lined-up section has been reached and becomes the current one.
    if (m_queue.IsEmpty()) {
        // The song change comes before the new state's tracks are placed, since it sets the pitch,
        // tempo and track volumes and records the play of the song before.
        if (!(m_nextSlot.m_arrangement == m_currentSlot.m_arrangement))
            moveToNextArrangement();
        m_currentSlot.m_arrangementSection = m_nextSlot.m_arrangementSection;
        m_currentSlot.m_section = m_nextSlot.m_section;
        // The section is queued again behind itself, so it repeats until another one is chosen. If
        // it has no way back to itself, the queue stays empty.
        const ClsStateChain* repeat =
            m_currentState.IsNull() ? nullptr : m_currentState->GetNextStatesForSection(m_currentSlot.m_section);
        if (repeat != nullptr)
            m_queue = *repeat;
    }
    if (!m_currentState.IsNull())
        playCurrentState();
}

void ClsArrangementPlayer::playCurrentState()
{
    if (m_currentState.IsNull())
        return;
    const ClsState& state = *m_currentState;
    if (m_nextStateStart == 0)
        m_nextStateStart = NowMs() + s_lead - LeadIn(state);
    m_stateStart = m_nextStateStart;
    if (Length(state) == 0) {
        // Nothing to play for: its tracks would only sound over the states that follow.
        if (!std::exchange(m_reportedNoLength, true)) {
            ClsString message;
            message.Format(s_state_no_length, static_cast<const char*>(state.name));
            ClsMultiPlayer::GetSingleton()->ShowMessage(s_track_failed_title, message);
        }
        return;
    }
    if (m_silent) {
        // The engine starts again at its position 0, which is song time now.
        m_base = NowMs();
        m_silent = false;
    }
    const bool vocalsOff = !m_currentSlot.m_arrangementSection.IsNull() && !m_currentSlot.m_arrangementSection->playVocals;
    const ClsSong* song = state.song.Get();
    ClsMultiPlayer* player = ClsMultiPlayer::GetSingleton();
    bool failed = false;
    state.regions.ForEach([&](ClsRegion& region) {
        // A skipped vocals track returns true so that the remaining tracks are still placed.
        if (region.type == ClsRegion::eVocals && vocalsOff)
            return true;
        ClsString path;
        // Song time becomes the engine's own position: a state start of 12000, an offset of -0.5 s
        // and a base of 2000 give 9500 ms, which is sample 418950.
        const long long at = m_stateStart + Milliseconds(region.offset) - m_base;
        // A track that should have begun before the engine's position 0 is placed at 0, because a
        // negative value would turn into a huge position when made unsigned.
        const unsigned long long position = static_cast<unsigned long long>(std::max(at, 0LL)) * s_rate / 1000ULL;
        // The test for a missing song comes first, as the path needs its directory. The first
        // failure ends the loop, and the whole play is then stopped rather than going on with a
        // track missing.
        failed = song == nullptr || !ClsSong::AudioPath(GetDataFolder(), song->directory, region.filename, path) ||
                 !player->PlayFile(path, position, static_cast<ClsRegion::Type>(region.type),
                                   static_cast<float>(state.levelAcoustic), m_gain);
        return !failed;
    });
    if (failed) {
        Trace("Arrangement player: a track of state %lld could not be prepared\n", state.m_id);
        // Stop releases m_currentState, to which state refers, so the trace above has to come
        // first and state must not be used after this.
        Stop(true);
        return;
    }
    // The next state starts at the exact millisecond this one ends, reckoned from the planned
    // start and not from the clock, so late ticks do not add up.
    m_nextStateStart += Length(state);
}

// The last queued state is the next section itself, and those before it still belong to the way
// there. With a next start of 20000 and a queue of a 2 s state and a section whose vocals begin
// 0.5 s early, the current section ends at 22000 and the next vocals start at 21500.
void ClsArrangementPlayer::updateSectionTime()
{
    m_sectionStart = m_stateStart;
    m_sectionEnd = m_nextVocalsStart = m_nextStateStart;
    for (auto* node = m_queue.GetHead(); node != nullptr; node = node->m_next) {
        if (node->m_next != nullptr) {
            m_sectionEnd += Length(*node->m_value);
            continue;
        }
        node->m_value->regions.ForEach([&](ClsRegion& region) {
            if (region.type == ClsRegion::eVocals)
                m_nextVocalsStart = m_sectionEnd + Milliseconds(region.offset);
            return true;
        });
    }
}

// The times are renewed and the choice is opened before the controller is told, because it may
// call SetNextSection from within that call, and this builds on both.
void ClsArrangementPlayer::moveToNextSection()
{
    updateSectionTime();
    m_committed = false;
    if (m_pController != nullptr)
        m_pController->movedToNextSection();
}

// ---- lyric pages ----

ClsString ClsArrangementPlayer::CurrentPage(long long now) const
{
    if (m_currentState.IsNull())
        return ClsString();
    // A state is placed ahead of its start, and until then the page already shown has to stay.
    // Very short states keep it as well, so the text does not flash by. Returning m_lyrics makes
    // SendLyrics do nothing.
    if (m_currentState->duration <= s_shortest_paged_state || now < m_stateStart)
        return m_lyrics;
    return PageAt(m_currentSlot.m_arrangementSection, m_currentState,
                  static_cast<double>(now - m_stateStart) / 1000.0);
}

// Looks for a page of the current state that starts within the coming window, both ends excluded:
// at 10 s, a page at 12 s is found and one at exactly 15 s is not yet. If several match, the last
// in the list counts.
ClsString ClsArrangementPlayer::FarNextPage(long long now) const
{
    if (m_currentState.IsNull())
        return ClsString();
    const double t = static_cast<double>(now - m_stateStart) / 1000.0;
    const double t5 = static_cast<double>(now + s_next_page_window - m_stateStart) / 1000.0;
    ClsString next;
    bool found = false;
    auto consider = [&](ClsPage& page) {
        if (page.offset > t && page.offset < t5) {
            next = page.lyrics;
            found = true;
        }
        return true;
    };
    const long long idState = m_currentState->m_id;
    if (!m_currentSlot.m_arrangementSection.IsNull()) {
        m_currentSlot.m_arrangementSection->m_overridden_pages.ForEach([&](ClsPage& page) {
            return page.idState == idState ? consider(page) : true;
        });
    }
    // The state's own pages are a fallback for when no overridden page lies in the window.
    if (!found)
        m_currentState->pages.ForEach(consider);
    return next;
}

template <class Action>
void ClsArrangementPlayer::ForEachPageStart(ClsState& state, Action action) const
{
    auto start = [&](ClsPage& page) {
        action(page.offset);
        return true;
    };
    state.pages.ForEach(start);
    // The state may be shown through the current or the next slot, so the overridden pages of both
    // are reported. A start that turns out not to matter costs no more than an extra tick.
    for (const ClsSectionSlot* slot : {&m_currentSlot, &m_nextSlot}) {
        if (!slot->m_arrangementSection.IsNull())
            slot->m_arrangementSection->m_overridden_pages.ForEach(
                [&](ClsPage& page) { return page.idState == state.m_id ? start(page) : true; });
    }
}

// Gives the earliest moment after now at which UpdatePages could choose differently, or 0 if there
// is none. It repeats the thresholds of UpdatePages, CurrentPage and FarNextPage, so a change to
// those has to be made here too, or pages would wait for the regular tick.
long long ClsArrangementPlayer::NextPageChange(long long now) const
{
    long long next = 0;
    auto consider = [&](long long at) {
        if (at > now && (next == 0 || at < next))
            next = at;
    };
    const long long vocals = m_nextVocalsStart;
    consider(vocals - s_next_page_window);
    consider(vocals - s_hand_over_window);
    consider(m_sectionEnd);
    // A page shows from the first whole millisecond at which its start has been reached; it enters the
    // five-second window at the first at which its start lies strictly inside.
    auto begins = [](double start) { return FirstMillisecond(start, false); };
    // For a page at 12 s, the first millisecond strictly past it is 12001, so it enters the window
    // at 7001; at 7000 the window still ends exactly on its start.
    auto enters = [](double start) { return FirstMillisecond(start, true) - s_next_page_window; };
    if (!m_currentState.IsNull()) {
        consider(m_stateStart);
        ForEachPageStart(*m_currentState, [&](double start) {
            consider(m_stateStart + begins(start));
            consider(m_stateStart + enters(start));
            // During the hand-over the page time is counted from s_hand_over_window before the
            // vocals and not from the state's start, so the same pages fall due at other moments.
            consider(vocals - s_hand_over_window + begins(start));
        });
    }
    if (!m_queue.IsEmpty()) {
        ForEachPageStart(*m_queue.GetTail()->m_value, [&](double start) {
            consider(vocals - s_next_page_window + begins(start));
            consider(vocals - s_hand_over_window + begins(start));
        });
    }
    return next;
}

// Three stretches before the next vocals: far from them, both pages come from the current state;
// inside the next-page window, the next section's text is announced; inside the hand-over window,
// that text becomes the current page and the next page is empty.
void ClsArrangementPlayer::UpdatePages(long long now)
{
    const long long vocals = m_nextVocalsStart;
    ClsString cur;
    ClsString next;
    if (now + s_next_page_window < vocals) {
        next = FarNextPage(now);
        cur = CurrentPage(now);
    } else if (now + s_hand_over_window < vocals) {
        if (!m_queue.IsEmpty()) {
            // The time within the next section runs ahead by the window: with vocals at 30000 and
            // now at 26000, the page is the one for 1.0 s into the state.
            const double u = std::max(0.0, static_cast<double>(now + s_next_page_window - vocals) / 1000.0);
            next = PageAt(m_nextSlot.m_arrangementSection, m_queue.GetTail()->m_value, u);
        }
        cur = CurrentPage(now);
    } else {
        const double h = std::max(0.0, static_cast<double>(now + s_hand_over_window - vocals) / 1000.0);
        if (m_committed && !m_currentState.IsNull())
            cur = PageAt(m_currentSlot.m_arrangementSection, m_currentState, h);
        else if (!m_committed && !m_queue.IsEmpty())
            cur = PageAt(m_currentSlot.m_arrangementSection, m_queue.GetTail()->m_value, h);
    }
    // Both go out through the comparing senders, so a tick that finds the same pages sends
    // nothing.
    SendLyrics(cur);
    SendNextLyrics(next);
}
