// The arrangement player on the click song of the playing fixture: Intro 8 s, Verse 4 s and End 1 s, each
// state's main track an Ogg file with one click at its first sample, rendered through a pumped null
// output and ticked by hand every 100 ms of audio. Checked: clicks at the anchor plus the durations to
// the sample, the lyric pushes and the hand-over before the vocals, the credits on the intro, section
// times at a faster tempo, the rules for the next section, the lead of a section started at once, the
// recorded play with its change, the pushes to a display that registers while idle, the page tick set for
// the moment the next page is due (to the millisecond, and delivered by a message loop), the clock through
// tempo changes, a lost device, a part of no length and a state whose tracks end before it does.
#include "arrangementPlayer.h"

#include "change.h"
#include "play.h"
#include "playingFixture.h"
#include "recordset.h"
#include "session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Call {
    long long at;   // player clock, milliseconds
    std::string what;
};

class RecordingDisplay : public ClsArrangementPlayerDisplayTarget {
public:
    explicit RecordingDisplay(ClsArrangementPlayer* player) : m_player(player) {}
    void lyricsChanged(ClsString const& text) override { Add("lyrics:" + std::string(text)); }
    void nextLyricsChanged(ClsString const& text) override { Add("next:" + std::string(text)); }
    void backgroundChanged(ClsString const& background, colourRGB&, colourRGB&) override
    {
        Add("background:" + std::string(background));
    }
    void foregroundChanged(colourRGB&, ClsString const&, long, float) override { Add("foreground"); }
    void marginsChanged(float, float, float, float) override { Add("margins"); }
    void keyChanged(ClsString const& key, int, int) override { Add("key:" + std::string(key)); }
    void ccliChanged(ClsString const& text) override { m_ccli = std::string(text); }

    std::vector<Call> m_calls;
    std::string m_ccli;

private:
    void Add(const std::string& what) { m_calls.push_back({static_cast<long long>(m_player->currentTime()), what}); }
    ClsArrangementPlayer* m_player;
};

// Lines up the arrangement's slots one after another, as the playing list does.
class ListController : public ClsArrangementPlayerControllerTarget {
public:
    void movedToNextSection() override
    {
        ++m_moves;
        if (m_next >= m_slots.size())
            return;
        ClsPointer<ClsArrangementSection> slot = m_slots[m_next++];
        ClsPointer<ClsSection> section = slot->m_pSection;
        ClsString background;
        EXPECT_TRUE(ClsArrangementPlayer::GetSingleton()->SetNextSection(m_arrangement, slot, section, background,
                                                                         colourRGB(), colourRGB()));
    }
    void fadeFinished(bool reached) override { m_events.push_back(reached ? "fade up" : "fade down"); }
    void stopped() override { m_events.push_back("stopped"); }

    ClsPointer<ClsArrangement> m_arrangement;
    std::vector<ClsPointer<ClsArrangementSection>> m_slots;
    size_t m_next = 0;
    int m_moves = 0;
    std::vector<std::string> m_events;
};

// Counts synchronisations and follows the external screen; plays are stored by the base host.
class SyncingHost : public ClsArrangementPlayerHost {
public:
    void SyncChanges() override { ++m_syncs; }
    void SetExternalShouldShow(bool show) override { m_external.push_back(show); }

    int m_syncs = 0;
    std::vector<bool> m_external;
};

class ArrangementPlayerTest : public ClickSongFixture {
protected:
    void SetUp() override
    {
        ClickSongFixture::SetUp();
        m_player->SetHost(&m_host);
        m_player->SetController(&m_controller);
    }

    // Lines the arrangement's first slot up, hands the rest to the controller, and starts.
    void StartArrangement(const ClsPointer<ClsArrangement>& arrangement)
    {
        m_controller.m_arrangement = arrangement;
        for (auto* node = arrangement->m_sections.GetHead(); node != nullptr; node = node->m_next)
            m_controller.m_slots.push_back(node->m_value);
        m_controller.m_next = 1;
        ClsPointer<ClsArrangementSection> first = m_controller.m_slots[0];
        ClsPointer<ClsSection> section = first->m_pSection;
        ClsString background;
        ASSERT_TRUE(m_player->SetNextSection(m_controller.m_arrangement, first, section, background, colourRGB(),
                                             colourRGB()));
        ASSERT_TRUE(m_player->Start());
    }
    // Pumps and ticks for seconds, keeping the left channel of what was rendered.
    void Run(double seconds) { Pump(seconds, &m_heard); }
    // A fresh multi-track and arrangement player with this engine and double buffering.
    void Restart(long engine, long doubleBuffer)
    {
        ClsArrangementPlayer::Free();
        ClsMultiPlayer::Free();
        ClsSettings::GetSingleton()->Set("useDoubleBuffer", doubleBuffer);
        ClsSettings::GetSingleton()->Set("pitchChoice", engine);
        ClsMultiPlayer::GetSingleton()->SetTarget(&m_reports, nullptr);
        ClsMultiPlayer::GetSingleton()->SetFadeTime(0.0f);
        m_player = ClsArrangementPlayer::GetSingleton();
        m_player->SetHost(&m_host);
        m_player->SetController(&m_controller);
        m_controller.m_slots.clear();
        m_heard.clear();
    }
    // Pumps frames as a device would, without a tick, keeping the left channel.
    void PumpStep(unsigned long frames)
    {
        ClsMultiPlayer* player = ClsMultiPlayer::GetSingleton();
        std::vector<float> rendered =
            PumpPaced(player->GetOutput(), frames, [&](unsigned long block) { return player->isPrefetched(block); });
        for (unsigned long f = 0; f < frames; ++f)
            m_heard.push_back(rendered[2 * f]);
    }
    // marks: the frames heard and the clock, as read one after another. The click of the state that starts
    // at clock start is heard within tolerance milliseconds of where the clock read start.
    void ExpectClickWhenTheClockReads(const std::vector<std::pair<double, double>>& marks, double start,
                                      double tolerance)
    {
        SCOPED_TRACE(start);
        auto after = std::find_if(marks.begin(), marks.end(), [&](const auto& m) { return m.second >= start; });
        ASSERT_TRUE(after != marks.begin() && after != marks.end());
        auto before = after - 1;
        double due = before->first +
                     (start - before->second) / (after->second - before->second) * (after->first - before->first);
        long long heard = PeakNear(static_cast<long long>(due), 44100 * 4 / 10);
        EXPECT_GT(std::abs(m_heard[heard]), 0.05f) << "the click";
        EXPECT_NEAR((static_cast<double>(heard) - due) * 1000.0 / s_rate, 0.0, tolerance)
            << "milliseconds from the clock's moment to the click heard";
    }
    // The position of the loudest sample within reach (0.1 s unless given) of around.
    long long PeakNear(long long around, long long reach = 4410) const
    {
        long long best = std::clamp<long long>(around, 0, static_cast<long long>(m_heard.size()) - 1);
        for (long long i = std::max(0LL, around - reach); i < std::min<long long>(m_heard.size(), around + reach); ++i) {
            if (std::abs(m_heard[i]) > std::abs(m_heard[best]))
                best = i;
        }
        return best;
    }

    SyncingHost m_host;
    ListController m_controller;
    std::vector<float> m_heard;
};

TEST_F(ArrangementPlayerTest, ClicksOfConsecutiveStatesLandAtTheAnchorPlusTheDurations)
{
    StartArrangement(Arrangement({"Intro", "Verse", "End"}));
    ASSERT_TRUE(m_player->isPlaying());
    Run(14.0);
    EXPECT_TRUE(m_reports.Messages().empty());

    // The first state is anchored 500 ms after the first tick, at clock 0.
    const long long anchor = 500 * 44100 / 1000;
    for (long long at : {anchor, anchor + 8 * 44100LL, anchor + 12 * 44100LL}) {
        SCOPED_TRACE(at);
        EXPECT_EQ(PeakNear(at), at);
        EXPECT_GT(std::abs(m_heard[at]), 0.3f);   // a click, not codec noise
    }
}

TEST_F(ArrangementPlayerTest, PagesComeFiveSecondsAheadAndHandOverHalfASecondBeforeTheVocals)
{
    // Times from the first state's start (clock 500 ms). A push comes on the first tick at or after its
    // moment; the clock moves in render blocks, so a tick may see it up to two blocks late.
    struct Case {
        std::initializer_list<const char*> sections;
        double seconds;
        std::vector<std::pair<long long, std::string>> pushes;
    } cases[] = {
        {{"Intro", "Verse", "End"}, 14.0,
         {{-500, "next:Intro page"},      // the intro's page, not yet begun
          {0, "lyrics:Intro page"},
          {0, "next:"},
          {3000, "next:Verse page"},      // five seconds before the verse's vocals
          {7400, "next:"},                // the verse is placed: nothing further is lined up yet
          {7500, "lyrics:Verse page"},    // half a second before its vocals
          {11500, "lyrics:"}}},           // the end state has no page
        {{"Bridge"}, 13.0,
         {{-500, "next:Bridge one"},
          {0, "lyrics:Bridge one"},
          {0, "next:"},
          {7000, "next:Bridge two"},      // the page at 12 s enters the five-second window
          {11000, "next:Bridge one"},     // the section repeats: its first page comes next
          {12000, "lyrics:Bridge two"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(*c.sections.begin());
        RecordingDisplay display(m_player);
        m_player->AddDisplay(&display);
        display.m_calls.clear();
        StartArrangement(Arrangement(c.sections));
        Run(c.seconds);
        std::vector<std::pair<long long, std::string>> seen;
        for (const Call& call : display.m_calls) {
            if (call.what.rfind("lyrics:", 0) == 0 || call.what.rfind("next:", 0) == 0)
                seen.push_back({call.at - 500, call.what});
        }
        ASSERT_EQ(seen.size(), c.pushes.size());
        for (size_t i = 0; i < seen.size(); ++i) {
            SCOPED_TRACE(c.pushes[i].second);
            EXPECT_EQ(seen[i].second, c.pushes[i].second);
            EXPECT_GE(seen[i].first, c.pushes[i].first - 100);
            EXPECT_LE(seen[i].first, c.pushes[i].first + 200);
        }
        m_player->Stop(true);
        m_player->RemoveDisplay(&display);
        m_controller.m_slots.clear();
    }
}

TEST_F(ArrangementPlayerTest, CreditsShowOnTheIntroAndTheLicenceNumberElsewhere)
{
    ClsSettings::GetSingleton()->Set("ccliNumber", "999");
    RecordingDisplay display(m_player);
    m_player->AddDisplay(&display);
    StartArrangement(Arrangement({"Intro", "Verse"}));
    EXPECT_EQ(display.m_ccli, "Click Song\nA\nCCLI #123");
    Run(8.0);
    EXPECT_EQ(display.m_ccli, "\n\n\nCCLI: #999");
    m_player->Stop(true);
    EXPECT_EQ(display.m_ccli, "");
}

TEST_F(ArrangementPlayerTest, VocalsArePlacedOnlyWhereTheSlotPlaysThem)
{
    for (bool vocals : {true, false}) {
        SCOPED_TRACE(vocals);
        m_heard.clear();
        ClsPointer<ClsArrangement> arrangement = Arrangement({"Intro", "Verse"});
        arrangement->m_sections.GetTail()->m_value->playVocals = vocals;
        StartArrangement(arrangement);
        Run(9.0);
        // Main and vocals clicks coincide at the verse's start: together they are twice as loud.
        const long long intro = 500 * 44100 / 1000;
        const double ratio = std::abs(m_heard[intro + 8 * 44100]) / std::abs(m_heard[intro]);
        EXPECT_NEAR(ratio, vocals ? 2.0 : 1.0, 0.2);
        m_player->Stop(true);
        m_controller.m_slots.clear();
    }
}

TEST_F(ArrangementPlayerTest, FadeToSilenceStopsThePlay)
{
    StartArrangement(Arrangement({"Intro", "Verse"}));
    Run(1.0);
    for (int i = 0; i < 3; ++i)   // the third call gives the fastest fade
        m_player->Fade(false);
    Run(2.0);
    EXPECT_FALSE(m_player->isPlaying());
    EXPECT_EQ(m_controller.m_events, std::vector<std::string>({"stopped", "fade down", "stopped"}));
}

// The slowest fade takes longer than the song has left: the audio's end overtakes it, and the play ends as a
// fade to silence ends, with the lyrics cleared, instead of staying on its last page for ever.
TEST_F(ArrangementPlayerTest, FadeOvertakenByTheSongsEndStillStopsThePlay)
{
    StartArrangement(Arrangement({"Intro", "Verse"}));
    Run(1.0);
    m_player->Fade(false);
    Run(20.0);
    EXPECT_FALSE(m_player->isPlaying());
    EXPECT_EQ(m_controller.m_events, std::vector<std::string>({"stopped", "fade down", "stopped"}));
    EXPECT_EQ(ClsMultiPlayer::GetSingleton()->getFadeRate(), 0);
}

TEST_F(ArrangementPlayerTest, FadeUpIsReportedOnceItArrives)
{
    StartArrangement(Arrangement({"Intro", "Verse"}));
    Run(1.0);
    auto fadeUps = [&] { return std::count(m_controller.m_events.begin(), m_controller.m_events.end(), "fade up"); };
    for (int round = 1; round <= 2; ++round) {
        m_player->Fade(false);
        Run(0.3);
        for (int i = 0; i < 3; ++i)
            m_player->Fade(true);
        Run(3.0);
        EXPECT_EQ(fadeUps(), round);
    }
    EXPECT_TRUE(m_player->isPlaying());
}

TEST_F(ArrangementPlayerTest, PictureItemStartsNothingAndShowsTheExternalScreenOnlyWhenAsked)
{
    ClsSettings::GetSingleton()->Set("showExternalAlways", 0L);
    ClsPointer<ClsArrangement> none;
    ClsPointer<ClsArrangementSection> slot;
    ClsPointer<ClsSection> section;
    ClsString picture("hills.jpg");
    ASSERT_TRUE(m_player->SetNextSection(none, slot, section, picture, colourRGB(), colourRGB()));
    ASSERT_TRUE(m_player->Start());
    EXPECT_EQ(m_controller.m_moves, 1);
    EXPECT_FALSE(m_player->isPlaying());
    EXPECT_EQ(ClsMultiPlayer::GetSingleton()->GetTrackCount(0) + ClsMultiPlayer::GetSingleton()->GetTrackCount(1), 0u);
    m_player->Stop(true);
    EXPECT_EQ(m_host.m_external, std::vector<bool>({true, false}));
}

TEST_F(ArrangementPlayerTest, SectionTimesFollowTheAudibleScaleAtAFasterTempo)
{
    StartArrangement(Arrangement({"Intro", "Verse"}, 25));
    // Intro anchored at 500 ms, the verse lined up: the section ends at 8500 ms of song time. At +25 %
    // the 8.5 s still to come last 6.8 s; the start lies ahead of the clock and must not wrap.
    const long long now = static_cast<long long>(m_player->currentTime());
    ASSERT_LT(now, 500);
    EXPECT_EQ(static_cast<long long>(m_player->sectionEndTime()), now + static_cast<long long>((8500 - now) * 0.8));
    EXPECT_EQ(static_cast<long long>(m_player->sectionStartTime()), now - static_cast<long long>((now - 500) * 0.8));
    Run(3.0);
    const long long later = static_cast<long long>(m_player->currentTime());
    EXPECT_EQ(static_cast<long long>(m_player->sectionEndTime()), later + static_cast<long long>((8500 - later) * 0.8));
}

// Between the 100 ms ticks a page gets a tick of its own: each tick notes when the pages change next (a page
// entering the five-second window, a page beginning), and a page tick delivered when the clock reaches that
// moment shows the page then, not a moment earlier, at a faster tempo too.
TEST_F(ArrangementPlayerTest, PageTickIsDueWhenTheClockReachesTheNextPage)
{
    RecordingDisplay display(m_player);
    m_player->AddDisplay(&display);
    StartArrangement(Arrangement({"Bridge"}, 10));
    // Clock times: the bridge starts at 500 ms and its second page 12 s later, which comes next once it lies
    // inside the next five seconds; the section repeats, so the first page comes next five seconds before the
    // repeat's start at 16.5 s.
    const struct Case {
        long long due;
        const char* push;
    } cases[] = {{7501, "next:Bridge two"}, {11500, "next:Bridge one"}, {12500, "lyrics:Bridge two"}};
    ClsAudioPlayerUnit* output = ClsMultiPlayer::GetSingleton()->GetOutput();
    auto pump = [&](unsigned long frames) { PumpPaced(output, frames, [](unsigned long) { return true; }); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.push);
        while (static_cast<long long>(m_player->currentTime()) + ClsArrangementPlayer::s_tick_period < c.due)
            Run(0.1);
        EXPECT_EQ(m_player->PageDue(), c.due);
        display.m_calls.clear();
        // Small blocks up to the moment: a page tick short of it changes nothing.
        while (static_cast<long long>(m_player->currentTime()) < c.due) {
            m_player->OnMessage(ClsArrangementPlayer::ePageTick, nullptr);
            pump(64);
        }
        EXPECT_TRUE(display.m_calls.empty()) << display.m_calls.front().what;
        m_player->OnMessage(ClsArrangementPlayer::ePageTick, nullptr);
        ASSERT_FALSE(display.m_calls.empty());
        EXPECT_EQ(display.m_calls[0].what, c.push);
        EXPECT_LT(display.m_calls[0].at - c.due, 3) << "milliseconds after its moment";
    }
    m_player->Stop(true);
    m_player->RemoveDisplay(&display);
}

// Pages starting within a millisecond (2.007 s is 2007.0000000000002 ms in binary, 8.001 s is 8000.999999999999
// ms) show from the first whole millisecond at which their state has run that long, and enter the five-second
// window at the first at which they lie strictly inside it; the page tick is due exactly then. A tick fired a
// millisecond before changes nothing, one fired at that moment shows the page.
TEST_F(ArrangementPlayerTest, PageStartingWithinAMillisecondShowsOnTheTickAtItsMoment)
{
    ClsPointer<ClsArrangement> arrangement = Arrangement({"Bridge"});
    ClsPointer<ClsArrangementSection> slot = arrangement->m_sections.GetHead()->m_value;
    for (double offset : {2.007, 2.3, 3.3004, 4.0007, 8.001, 12.3}) {
        ClsPointer<ClsPage> page(new ClsPage());
        page->idState = 605;
        page->lyrics = ("At " + std::to_string(offset).substr(0, 6)).c_str();
        page->offset = offset;
        slot->m_overridden_pages.AddTail(page);
    }
    // Milliseconds after the state's start, and what a display is sent then.
    const struct Case {
        long long due;
        const char* push;
    } cases[] = {{2007, "lyrics:At 2.0070"}, {2300, "lyrics:At 2.3000"}, {3002, "next:At 8.0010"},
                 {3301, "lyrics:At 3.3004"}, {4001, "lyrics:At 4.0007"}, {8001, "lyrics:At 8.0010"},
                 {12300, "lyrics:At 12.300"}};
    RecordingDisplay display(m_player);
    m_player->AddDisplay(&display);
    StartArrangement(arrangement);
    Run(0.6);
    const long long start = static_cast<long long>(m_player->sectionStartTime());   // tempo 0: the state's start
    auto clock = [&] { return static_cast<long long>(m_player->currentTime()); };
    auto pumpTo = [&](long long time) {
        while (clock() < time)
            PumpPaced(ClsMultiPlayer::GetSingleton()->GetOutput(), 8, [](unsigned long) { return true; });
        ASSERT_EQ(clock(), time);
    };
    auto sent = [&](const char* push) {
        display.m_calls.clear();
        m_player->OnMessage(ClsArrangementPlayer::ePageTick, nullptr);
        return std::any_of(display.m_calls.begin(), display.m_calls.end(),
                           [&](const Call& call) { return call.what == push; });
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.push);
        const long long due = start + c.due;
        while (clock() + ClsArrangementPlayer::s_tick_period < due)
            Run(0.1);
        EXPECT_EQ(m_player->PageDue(), due);
        pumpTo(due - 1);
        EXPECT_FALSE(sent(c.push)) << "a millisecond early";
        pumpTo(due);
        EXPECT_TRUE(sent(c.push));
    }
    m_player->Stop(true);
    m_player->RemoveDisplay(&display);
}

// The page tick comes through the message loop by itself. The play runs without a regular tick (started with
// no loop, then ticked by hand on the loop's thread), so only the page tick can show the page: with the clock
// brought to the moment the next page is due and left there, the page arrives, at that moment.
TEST_F(ArrangementPlayerTest, PageTickFromTheLoopShowsThePageAtItsMoment)
{
    RecordingDisplay display(m_player);
    m_player->AddDisplay(&display);
    StartArrangement(Arrangement({"Bridge"}, 10));
    ClsMessageLoop loop;
    ASSERT_TRUE(loop.Start(0));
    auto onLoop = [&](auto work) {
        struct Runner : ClsMessageTarget {
            decltype(work)* m_work = nullptr;
            ~Runner() override { ClsMessageTarget::Free(); }
            void OnMessage(int, void*) override { (*m_work)(); }
        } runner;
        runner.m_work = &work;
        ASSERT_TRUE(loop.WaitMessage(&runner, 0, nullptr, false));
    };
    // "Bridge two" shows 12 s into the bridge; the clock is brought to that moment in small blocks within one
    // delivery, so a page tick can come only once it stands there.
    long long due = 0;
    onLoop([&] {
        m_player->SetMessageLoop(&loop);
        while (static_cast<long long>(m_player->currentTime()) + ClsArrangementPlayer::s_tick_period < 12500)
            Run(0.1);
        due = m_player->PageDue();
        while (static_cast<long long>(m_player->currentTime()) < due)
            PumpPaced(ClsMultiPlayer::GetSingleton()->GetOutput(), 8, [](unsigned long) { return true; });
        display.m_calls.clear();
    });
    ASSERT_NEAR(due, 12500, 10);
    long long shown = -1;
    EXPECT_TRUE(WaitUntil([&] {
        onLoop([&] {
            for (const Call& call : display.m_calls)
                if (call.what == "lyrics:Bridge two")
                    shown = call.at;
        });
        return shown >= 0;
    })) << "the page never came";
    EXPECT_GE(shown, due);
    EXPECT_LE(shown, due + 2) << "milliseconds after its moment";
    onLoop([&] {
        m_player->Stop(true);
        m_player->RemoveDisplay(&display);
        m_player->SetMessageLoop(nullptr);
    });
}

// The player's clock follows what is heard: at +2 semitones and 10% faster, through either engine, with and
// without the double buffer, the clock reads each state's start within 100 ms of the moment its click is
// heard, so every lyric page timed on that clock shows with its audio.
TEST_F(ArrangementPlayerTest, ClockFollowsWhatIsHeardWhateverTheEngineAndBuffering)
{
    struct Case {
        long engine;
        long doubleBuffer;
    } cases[] = {{-1, 0}, {-1, 1}, {0, 0}, {0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE("engine " + std::to_string(c.engine) + ", double buffer " + std::to_string(c.doubleBuffer));
        Restart(c.engine, c.doubleBuffer);
        ClsPointer<ClsArrangement> arrangement = Arrangement({"Intro", "Verse", "End"}, 10);
        arrangement->pitchChange = 2;
        StartArrangement(arrangement);
        // After each tick: the frames handed to the device and the clock.
        std::vector<std::pair<double, double>> ticks;
        for (int tick = 0; tick < 130; tick++) {
            Run(0.1);
            ticks.push_back({static_cast<double>(m_heard.size()), static_cast<double>(m_player->currentTime())});
        }
        // Each state's click is due when the clock reads the state's start: 500, 8500 and 12500 ms.
        for (double start : {500.0, 8500.0, 12500.0})
            ExpectClickWhenTheClockReads(ticks, start, 100.0);
        m_player->Stop(true);
    }
}

// Tempo switched between 0 % and +10 % every 50 ms for four seconds, as a hand on the tempo control might: the
// clock goes on reading the position being heard, so the clicks of the later states sound when the clock
// reads their starts, and it never runs backwards meanwhile.
TEST_F(ArrangementPlayerTest, ClockStaysWithWhatIsHeardAfterTheTempoWasSwitchedBackAndForth)
{
    struct Case {
        long engine;
        long doubleBuffer;
    } cases[] = {{-1, 0}, {-1, 1}, {0, 0}, {0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE("engine " + std::to_string(c.engine) + ", double buffer " + std::to_string(c.doubleBuffer));
        Restart(c.engine, c.doubleBuffer);
        StartArrangement(Arrangement({"Intro", "Verse", "End"}, 10));
        std::vector<std::pair<double, double>> steps;
        long long last = 0;
        // Steps until the clock passes the end state's start, a second before the song ends.
        for (int step = 0; last < 13000; step++) {
            // Steps of 50 ms; switching from 1 s to 5 s, +10 % before and after.
            if (step >= 20 && step < 100)
                ClsMultiPlayer::GetSingleton()->SetStretch(step % 2 == 0 ? 0 : 10);
            PumpStep(s_rate / 20);
            if (step % 2 == 1)
                m_player->OnMessage(ClsArrangementPlayer::eTick, nullptr);
            const long long clock = static_cast<long long>(m_player->currentTime());
            EXPECT_GE(clock, last) << "step " << step;
            last = clock;
            steps.push_back({static_cast<double>(m_heard.size()), static_cast<double>(clock)});
        }
        for (double start : {8500.0, 12500.0})
            ExpectClickWhenTheClockReads(steps, start, 20.0);
        m_player->Stop(true);
    }
}

// A leap of the tempo from -10 % to +50 % just after a page came up, while the double buffer holds audio made
// at the old tempo: the clock does not run back, so the page stays until the next one.
TEST_F(ArrangementPlayerTest, PageOnceShownStaysWhenTheTempoLeaps)
{
    for (long engine : {-1L, 0L}) {
        SCOPED_TRACE("engine " + std::to_string(engine));
        Restart(engine, 1);
        RecordingDisplay display(m_player);
        m_player->AddDisplay(&display);
        StartArrangement(Arrangement({"Bridge"}, -10));
        // The second page shows 12 s into the bridge, which starts about 500 ms after the first tick.
        while (static_cast<long long>(m_player->currentTime()) + ClsArrangementPlayer::s_tick_period < 12500)
            Run(0.1);
        const long long due = m_player->PageDue();
        ASSERT_NEAR(due, 12500, 10);
        while (static_cast<long long>(m_player->currentTime()) < due)
            PumpStep(64);
        display.m_calls.clear();
        m_player->OnMessage(ClsArrangementPlayer::ePageTick, nullptr);
        ASSERT_FALSE(display.m_calls.empty());
        ASSERT_EQ(display.m_calls[0].what, "lyrics:Bridge two");
        const long long shown = static_cast<long long>(m_player->currentTime());
        ClsMultiPlayer::GetSingleton()->SetStretch(50);
        long long last = static_cast<long long>(m_player->currentTime());
        EXPECT_GE(last, shown) << "the clock ran back at the leap";
        for (int step = 0; step < 20; step++) {
            m_player->OnMessage(ClsArrangementPlayer::eTick, nullptr);
            PumpStep(s_rate / 20);
            const long long clock = static_cast<long long>(m_player->currentTime());
            EXPECT_GE(clock, last) << "step " << step;
            last = clock;
        }
        for (const Call& call : display.m_calls)
            EXPECT_NE(call.what, "lyrics:Bridge one") << "at " << call.at;
        m_player->Stop(true);
        m_player->RemoveDisplay(&display);
    }
}

// The device goes away during the intro: the play ends there, as the message says. The panel hears that it
// stopped, and no device is opened again for the verse until the play is started again.
TEST_F(ArrangementPlayerTest, LostDeviceEndsThePlayUntilItIsStartedAgain)
{
    StartArrangement(Arrangement({"Intro", "Verse", "End"}));
    Run(2.0);
    auto* output = static_cast<ClsAudioPlayerUnitNull*>(ClsMultiPlayer::GetSingleton()->GetOutput());
    output->LoseDevice();
    Run(10.0);   // past the verse's start
    EXPECT_FALSE(m_player->isPlaying());
    EXPECT_EQ(m_controller.m_events, std::vector<std::string>({"stopped"}));
    EXPECT_FALSE(output->isPlaying()) << "a device was opened again";
    EXPECT_EQ(m_reports.Messages(), std::vector<std::string>({std::string("Audio Output: ") + s_audio_output_lost}));

    m_controller.m_slots.clear();
    StartArrangement(Arrangement({"Intro"}));
    Run(1.0);
    EXPECT_TRUE(m_player->isPlaying());
    EXPECT_TRUE(output->isPlaying());
}

// A part of no length (0 s, less, or less than a millisecond) in a section that repeats, as a damaged package
// may have: it is passed over with a message instead of being placed again and again for ever, and the list
// moves on from it to the verse, which shows its page.
TEST_F(ArrangementPlayerTest, PartOfNoLengthIsPassedOverWithAMessage)
{
    for (double seconds : {0.0, -4.0, 0.0004}) {
        SCOPED_TRACE(seconds);
        Restart(-1, 0);
        m_reports.Clear();
        m_song->states.ForEach([&](ClsState& state) {
            if (state.m_id == 606)
                state.duration = seconds;
            return true;
        });
        RecordingDisplay display(m_player);
        m_player->AddDisplay(&display);
        StartArrangement(Arrangement({"Intro", "Soft Break Down", "Verse"}));
        Run(9.5);
        EXPECT_TRUE(m_player->isPlaying());
        EXPECT_EQ(m_reports.Messages(), std::vector<std::string>({"Song Files: The part \"Soft Break Down\" of this "
                                                                  "song has no length, so it is passed over."}));
        EXPECT_EQ(display.m_calls.back().what, "lyrics:Verse page");
        m_player->Stop(true);
        m_player->RemoveDisplay(&display);
    }
}

// An intro of 12 s whose track ends after 8 s: the rest of the intro is silent but not cut short. Its page at
// 10 s still shows, and the verse starts where the intro ends, timed on the program's clock while nothing plays.
TEST_F(ArrangementPlayerTest, StateWhoseTracksEndEarlyKeepsItsLengthAndItsLaterPages)
{
    m_song->states.ForEach([&](ClsState& state) {
        if (state.m_id == 601) {
            state.duration = 12.0;
            ClsPointer<ClsPage> page(new ClsPage());
            page->idState = 601;
            page->lyrics = "Late page";
            page->offset = 10.0;
            state.pages.AddTail(page);
        }
        return true;
    });
    TestClock clock;
    RecordingDisplay display(m_player);
    m_player->AddDisplay(&display);
    StartArrangement(Arrangement({"Intro", "Verse"}));
    for (int tick = 0; tick < 140; tick++) {
        PumpStep(s_tick_frames);
        clock.Advance(100);
        m_player->OnMessage(ClsArrangementPlayer::eTick, nullptr);
    }
    auto shown = std::find_if(display.m_calls.begin(), display.m_calls.end(),
                              [](const Call& call) { return call.what == "lyrics:Late page"; });
    ASSERT_TRUE(shown != display.m_calls.end()) << "the page after the track's end";
    EXPECT_NEAR(static_cast<double>(shown->at), 10500.0, 150.0);
    // Every 100 ms of the program's clock came with 100 ms of output, so output frames count real time.
    const long long verse = 12500 * 44100LL / 1000;
    EXPECT_GT(std::abs(m_heard[PeakNear(verse)]), 0.3f) << "the verse's click";
    EXPECT_NEAR(static_cast<double>(PeakNear(verse) - verse) * 1000.0 / s_rate, 0.0, 20.0)
        << "milliseconds from the intro's end to the verse's click";
    m_player->Stop(true);
    m_player->RemoveDisplay(&display);
}

TEST_F(ArrangementPlayerTest, AnotherSongFollowsOnlyAfterTheEnd)
{
    ClsPointer<ClsArrangement> first = Arrangement({"Intro", "Verse", "End"});
    ClsPointer<ClsArrangement> other = Arrangement({"Intro"});
    StartArrangement(first);
    ClsPointer<ClsArrangementSection> slot;
    ClsPointer<ClsSection> intro = Section("Intro");
    ClsPointer<ClsSection> verse = Section("Verse");
    ClsString background;
    EXPECT_FALSE(m_player->CanBeNextSection(other, slot, intro, background, colourRGB(), colourRGB()));
    EXPECT_FALSE(m_player->SetNextSection(other, slot, intro, background, colourRGB(), colourRGB()));
    // The verse can follow the intro; the intro cannot follow itself in this song.
    EXPECT_TRUE(m_player->CanBeNextSection(first, slot, verse, background, colourRGB(), colourRGB()));
    EXPECT_FALSE(m_player->CanBeNextSection(first, slot, intro, background, colourRGB(), colourRGB()));
    // A picture item (no arrangement) may follow anything.
    ClsPointer<ClsArrangement> none;
    ClsPointer<ClsSection> noSection;
    EXPECT_TRUE(m_player->CanBeNextSection(none, slot, noSection, background, colourRGB(), colourRGB()));

    Run(13.5);   // the end section has begun
    EXPECT_TRUE(m_player->CanBeNextSection(other, slot, intro, background, colourRGB(), colourRGB()));
    EXPECT_TRUE(m_player->SetNextSection(other, slot, intro, background, colourRGB(), colourRGB()));
}

TEST_F(ArrangementPlayerTest, SectionStartedAtOnceWaitsForItsLeadInOrThreeAndAHalfSeconds)
{
    struct Case {
        const char* section;
        long long lead;
    } cases[] = {{"End", 5000}, {"Intro", 3500}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section);
        m_player->Clear();
        ClsPointer<ClsArrangement> arrangement = Arrangement({c.section});
        ClsPointer<ClsArrangementSection> slot;
        ClsPointer<ClsSection> section = Section(c.section);
        ClsString background;
        ASSERT_TRUE(m_player->StartSectionNow(arrangement, slot, section, background, colourRGB(), colourRGB()));
        const long long now = static_cast<long long>(m_player->currentTime());
        // One queued state: the section begins where that state is placed.
        EXPECT_EQ(static_cast<long long>(m_player->sectionEndTime()), now + c.lead);
    }
}

TEST_F(ArrangementPlayerTest, FinishedPlayIsStoredWithItsChangeForTheSignedInUser)
{
    m_database.Run("CREATE TABLE Users (id INTEGER PRIMARY KEY)");
    m_database.Run("INSERT INTO Users(id) VALUES(42)");
    m_database.Run("CREATE TABLE Songs (id INTEGER PRIMARY KEY)");
    m_database.Run("INSERT INTO Songs(id) VALUES(77)");
    for (long v = 0; v < 69; ++v)
        ASSERT_TRUE(ClsPlay::Upgrade(v, v + 1) && ClsChange::Upgrade(v, v + 1)) << v;
    auto count = [](const char* sql) {
        ClsRecordset rows;
        long long n = -1;
        EXPECT_TRUE(rows.Prepare(sql) && rows.GetNextRow(true) && rows.GetColumn(0, n)) << sql;
        return n;
    };

    // Both through a host that leaves storing to its base and with no host at all.
    for (bool host : {true, false}) {
        SCOPED_TRACE(host);
        m_database.Run("DELETE FROM Changes");
        m_database.Run("DELETE FROM Plays");
        m_player->SetHost(host ? &m_host : nullptr);
        m_controller.m_next = 0;
        m_controller.m_slots.clear();
        TestClock clock;
        ClsSession session;
        session.idUser = 42;
        ASSERT_TRUE(ClsSession::SetCurrentSession(session));
        StartArrangement(Arrangement({"Intro", "Verse"}));
        Run(2.0);
        clock.Advance(90 * 1000);
        m_player->Stop(true);
        EXPECT_FALSE(m_player->isPlaying());

        ClsPlayList plays;
        ASSERT_TRUE(plays.Load(ClsDataCondition(), ClsString()));
        ASSERT_EQ(plays.GetCount(), 1u);
        const ClsPlay& play = *plays.GetHead()->m_value;
        EXPECT_EQ(play.idSong, 77);
        EXPECT_EQ(play.idUser, 42);
        EXPECT_NEAR(play.length, 90.0, 0.01);
        EXPECT_TRUE(play.subscribed);
        ClsChangeList changes;
        ASSERT_TRUE(changes.LoadInternal(ClsDataCondition(), ClsString()));
        ASSERT_EQ(changes.GetCount(), 1u);
        const ClsChange& change = *changes.GetHead()->m_value;
        EXPECT_EQ(change.idTable, 1);
        EXPECT_EQ(change.change, 1);
        EXPECT_EQ(change.idObject, play.m_id);
        EXPECT_EQ(change.idUser, 42);
        EXPECT_NEAR(change.object["length"].GetReal(), 90.0, 0.01);   // the play's JSON travels with it

        // Nobody signed in: nothing is recorded.
        ASSERT_TRUE(ClsSession::SetCurrentSession(ClsSession()));
        m_controller.m_next = 0;
        m_controller.m_slots.clear();
        StartArrangement(Arrangement({"Intro"}));
        Run(1.0);
        m_player->Stop(true);
        EXPECT_EQ(count("SELECT COUNT(*) FROM Plays"), 1);
        EXPECT_EQ(count("SELECT COUNT(*) FROM Changes"), 1);
    }
    EXPECT_EQ(m_host.m_syncs, 2);
}

TEST_F(ArrangementPlayerTest, DisplayRegisteredWhileIdleGetsStyleAndTextsButNoKey)
{
    ClsSettings::GetSingleton()->Set("background", "hills.jpg");
    ClsArrangementPlayer::Free();
    m_player = ClsArrangementPlayer::GetSingleton();
    RecordingDisplay display(m_player);
    m_player->AddDisplay(&display);
    std::vector<std::string> what;
    for (const Call& call : display.m_calls)
        what.push_back(call.what);
    EXPECT_EQ(what, std::vector<std::string>({"lyrics:", "next:", "background:hills.jpg", "foreground", "margins"}));

    // A preview beyond the section's pages shows its first page.
    ClsPointer<ClsArrangement> arrangement = Arrangement({"Verse"});
    ClsPointer<ClsArrangementSection> slot = arrangement->m_sections.GetHead()->m_value;
    ClsPointer<ClsSection> section = slot->m_pSection;
    ClsString background;
    int page = 3;
    EXPECT_TRUE(m_player->PreviewSection(arrangement, slot, section, background, colourRGB(), colourRGB(), page));
    EXPECT_EQ(page, 0);
    EXPECT_EQ(display.m_calls.back().what, "lyrics:Verse page");
    EXPECT_FALSE(m_player->SetLyrics("free text"));
    EXPECT_TRUE(m_player->ClearPreview());
    EXPECT_TRUE(m_player->SetLyrics("free text"));
    EXPECT_EQ(display.m_calls.back().what, "lyrics:free text");
}

TEST_F(ArrangementPlayerTest, FarWindowAnnouncesOnlyTheCurrentStatesOverriddenPages)
{
    // The bridge slot overrides a page of its own state at 3 s and, listed after it, one of another state
    // at 4 s: both lie in the first five-second window, but only the bridge's own page may come next.
    ClsPointer<ClsArrangement> arrangement = Arrangement({"Bridge"});
    ClsPointer<ClsArrangementSection> slot = arrangement->m_sections.GetHead()->m_value;
    auto override = [&](long long state, const char* text, double offset) {
        ClsPointer<ClsPage> page(new ClsPage());
        page->idState = state;
        page->lyrics = text;
        page->offset = offset;
        slot->m_overridden_pages.AddTail(page);
    };
    override(605, "Own page", 3.0);
    override(602, "Verse override", 4.0);
    RecordingDisplay display(m_player);
    m_player->AddDisplay(&display);
    display.m_calls.clear();
    StartArrangement(arrangement);
    Run(6.0);
    std::vector<std::pair<long long, std::string>> seen;
    for (const Call& call : display.m_calls) {
        if (call.what.rfind("lyrics:", 0) == 0 || call.what.rfind("next:", 0) == 0)
            seen.push_back({call.at - 500, call.what});   // from the state's start
    }
    const std::vector<std::pair<long long, std::string>> pushes = {
        {-500, "next:Own page"}, {0, "lyrics:Bridge one"}, {3000, "lyrics:Own page"}, {3000, "next:"}};
    ASSERT_EQ(seen.size(), pushes.size());
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(pushes[i].second);
        EXPECT_EQ(seen[i].second, pushes[i].second);
        EXPECT_GE(seen[i].first, pushes[i].first - 100);
        EXPECT_LE(seen[i].first, pushes[i].first + 200);
    }
    m_player->Stop(true);
    m_player->RemoveDisplay(&display);
}

TEST_F(ArrangementPlayerTest, FirstStatesLeadInStartsItsTrackFirstAndTheSectionAfterIt)
{
    // From the start the End section is a state of 2 s whose track begins 5 s before it.
    StartArrangement(Arrangement({"End"}));
    Run(1.0);
    const long long click = 500 * 44100 / 1000;
    EXPECT_EQ(PeakNear(click), click) << "the earliest track starts 500 ms after the first tick";
    EXPECT_GT(std::abs(m_heard[click]), 0.3f);
    EXPECT_EQ(static_cast<long long>(m_player->sectionStartTime()), 5500) << "the section starts after the lead-in";
}

TEST_F(ArrangementPlayerTest, NextPageLeavesOutAPageThatStartsNowAtBothEdgesOfTheWindow)
{
    // An overridden page of the bridge's state, moved between ticks at one clock time: a page starting
    // exactly now is the current page, and one starting exactly five seconds from now is not yet next.
    ClsPointer<ClsArrangement> arrangement = Arrangement({"Bridge"});
    ClsPointer<ClsArrangementSection> slot = arrangement->m_sections.GetHead()->m_value;
    ClsPointer<ClsPage> page(new ClsPage());
    page->idState = 605;
    page->lyrics = "Edge page";
    page->offset = 100.0;
    slot->m_overridden_pages.AddTail(page);
    RecordingDisplay display(m_player);
    m_player->AddDisplay(&display);
    StartArrangement(arrangement);
    Run(3.0);
    const unsigned long long now = m_player->currentTime();
    const long long start = static_cast<long long>(m_player->sectionStartTime());
    const double t = static_cast<double>(static_cast<long long>(now) - start) / 1000.0;
    const double t5 = static_cast<double>(static_cast<long long>(now) + 5000 - start) / 1000.0;
    auto nextAt = [&](double offset) {
        page->offset = offset;
        m_player->OnMessage(0, nullptr);
        EXPECT_EQ(m_player->currentTime(), now) << "ticks without audio keep the clock";
        for (auto call = display.m_calls.rbegin(); call != display.m_calls.rend(); ++call) {
            if (call->what.rfind("next:", 0) == 0)
                return call->what.substr(5);
        }
        return std::string();
    };
    EXPECT_EQ(nextAt(t), "") << "starts now: the current page";
    EXPECT_EQ(nextAt(t + 0.001), "Edge page");
    EXPECT_EQ(nextAt(t5), "") << "five seconds from now lies outside the window";
    EXPECT_EQ(nextAt(t5 - 0.001), "Edge page");
    m_player->Stop(true);
    m_player->RemoveDisplay(&display);
}

}  // namespace
