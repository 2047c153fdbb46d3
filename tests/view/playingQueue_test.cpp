// The playing queue on the real arrangement player, rendered through a pumped null output and ticked by
// hand every 100 ms: scenarios as tables of operator actions, each followed by the labels of every row
// ("," between rows, "/" between queue entries) and whether the player plays.
#include "playingQueue.h"

#include "audioFiles.h"
#include "jsonParser.h"
#include "multiPlayer.h"
#include "playerTestSupport.h"
#include "settings.h"
#include "support.h"
#include "test_database.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// Drives a playing queue and the arrangement player together without a sound device or a real
// clock. SetUp builds one small song from JSON with Ogg files on disk, and each test passes Play a
// table of steps. A step acts on the queue or the player, then the row labels and the playing
// state are compared with the table. Audio time passes only in Pump, which renders a block and
// then ticks the player; the player's reports return to the queue through QueueController. The
// song's durations and transitions decide which labels are right, so a change to them changes the
// tables.
constexpr unsigned long s_rate = 44100;
// 44100 / 10 = 4410 frames, the 100 ms of audio rendered before each tick.
constexpr unsigned long s_tick_frames = s_rate / 10;

// A transition reads as id, state left, section asked for, state entered. Transition 1 goes from
// Start (600) through section 401 to state 601. Nothing leads from 600 through the verse's section
// 402, so a verse cannot open the song, while End can, through its own state 604. Section 405 is
// reached from the intro and from itself, which lets the break-down repeat.
const char* const s_song_json = R"json({
  "id": 77, "directory": "Clicks", "title": "Click Song", "composer": "Someone Else", "version": 1, "key": "D",
  "facts": [
    {"id": 1, "idSong": 77, "name": "Writer(s)", "value": "A", "sequence": 1},
    {"id": 2, "idSong": 77, "name": "CCLI", "value": "123", "sequence": 2}
  ],
  "sections": [
    {"id": 401, "idSong": 77, "name": "Intro", "sequence": 1},
    {"id": 402, "idSong": 77, "name": "Verse", "sequence": 2},
    {"id": 403, "idSong": 77, "name": "End", "sequence": 3},
    {"id": 404, "idSong": 77, "name": "Bridge", "sequence": 4},
    {"id": 405, "idSong": 77, "name": "Soft Break Down", "sequence": 5}
  ],
  "states": [
    {"id": 600, "idSong": 77, "name": "Start", "duration": 0.0, "levelAcoustic": 1.0, "regions": [], "pages": null},
    {"id": 601, "idSong": 77, "name": "Intro", "duration": 8.0, "levelAcoustic": 1.0,
     "regions": [{"id": 1, "idState": 601, "type": 1, "filename": "intro.ogg", "offset": 0.0}],
     "pages": [{"id": 1, "idState": 601, "idArrangementSection": null, "lyrics": "Intro page", "offset": 0.0}]},
    {"id": 602, "idSong": 77, "name": "Verse", "duration": 4.0, "levelAcoustic": 1.0,
     "regions": [{"id": 2, "idState": 602, "type": 1, "filename": "verse.ogg", "offset": 0.0},
                 {"id": 3, "idState": 602, "type": 3, "filename": "verse_vocals.ogg", "offset": 0.0}],
     "pages": [{"id": 2, "idState": 602, "idArrangementSection": null, "lyrics": "Verse page", "offset": 0.0}]},
    {"id": 603, "idSong": 77, "name": "End", "duration": 1.0, "levelAcoustic": 1.0,
     "regions": [{"id": 4, "idState": 603, "type": 1, "filename": "end.ogg", "offset": 0.0}],
     "pages": null},
    {"id": 604, "idSong": 77, "name": "Lead-in", "duration": 2.0, "levelAcoustic": 1.0,
     "regions": [{"id": 5, "idState": 604, "type": 1, "filename": "end.ogg", "offset": -5.0}],
     "pages": null},
    {"id": 605, "idSong": 77, "name": "Bridge", "duration": 16.0, "levelAcoustic": 1.0,
     "regions": [{"id": 6, "idState": 605, "type": 1, "filename": "bridge.ogg", "offset": 0.0}],
     "pages": [{"id": 3, "idState": 605, "idArrangementSection": null, "lyrics": "Bridge one", "offset": 0.0},
               {"id": 4, "idState": 605, "idArrangementSection": null, "lyrics": "Bridge two", "offset": 12.0}]},
    {"id": 606, "idSong": 77, "name": "Soft Break Down", "duration": 4.0, "levelAcoustic": 1.0,
     "regions": [{"id": 7, "idState": 606, "type": 1, "filename": "verse.ogg", "offset": 0.0}], "pages": null}
  ],
  "transitions": [
    [1, 600, 401, 601, 1],
    [2, 601, 402, 602, 1],
    [3, 602, 403, 603, 1],
    [4, 600, 403, 604, 1],
    [5, 600, 404, 605, 1],
    [6, 605, 404, 605, 1],
    [7, 602, 401, 601, 1],
    [8, 601, 405, 606, 1],
    [9, 606, 405, 606, 1],
    [10, 606, 402, 602, 1]
  ]
})json";

// Reports of the player reach the queue as the playing panel passes them on.
class QueueController : public ClsArrangementPlayerControllerTarget {
public:
    // Moves the queue's labels on when the player enters another section. Without it the rows
    // would still show the section that was left.
    void movedToNextSection() override { m_queue->MoveToNextSection(); }
    // Puts Next back on a row that can be started once playback has ended, as the last step of
    // EndAndResume expects.
    void stopped() override { m_queue->LineUp(); }
    // Both callbacks use this unchecked, so it has to be set before the controller is handed to
    // the player.
    ClsPlayingQueue* m_queue = nullptr;
};

// Samples are interleaved stereo: 8 seconds give 352800 frames, or 705600 floats. The length must
// cover at least one frame, because the first two samples are written without a check.
std::vector<float> ClickTrack(double seconds)
{
    std::vector<float> samples(static_cast<size_t>(seconds * s_rate) * 2, 0.0f);
    // The verse plays two files from offset 0, so their clicks fall on the same sample and add up
    // to 0.8.
    samples[0] = samples[1] = 0.4f;
    return samples;
}

// Wait is the one action that renders audio and ticks the player. The others are checked straight
// after their call, with no time passed.
enum eAction { AddA, AddB, AddC, Click, AddPicture, Start, Wait, Select, Back, Forward, Talk, Full, GoToEnd, Resume, Clear };

// The tables fill this by position, so the order of the fields matters. A step that leaves out
// playing expects the player not to be playing.
struct Step {
    eAction action;
    // Wait reads this as seconds. Click and Select share the row code: 10 is queue entry 1, row 0,
    // and 2 is entry 0, row 2. The code has room for rows 0 to 9 only.
    double value = 0;   // seconds for Run; section * 10 + row for Select
    const char* labels = "";
    bool playing = false;
    long long at = 0;   // clock of a click, milliseconds
};

// Each test gets its own data folder, database, song and queue, while the players and the settings
// are singletons that TearDown has to free so that no state reaches the next test.
class PlayingQueueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string folder = m_data.Path().string() + "/Velmora/audio/Clicks/";
        std::filesystem::create_directories(folder);
        // The lengths equal the durations of the Intro, Verse, End and Bridge states in the JSON.
        // Change both together, and then the Wait steps that count on them.
        for (const auto& [file, seconds] : {std::pair{"intro.ogg", 8.0}, {"verse.ogg", 4.0}, {"verse_vocals.ogg", 4.0},
                                            {"end.ogg", 1.0}, {"bridge.ogg", 16.0}})
            ASSERT_TRUE(WriteOggVorbis(folder + file, ClickTrack(seconds), 2, s_rate));
        // The tables stay empty; they only have to exist for the lookups made when a song is
        // played.
        m_database.Run("CREATE TABLE ProductItems (id INTEGER PRIMARY KEY,idProduct INTEGER NOT NULL,idSong INTEGER "
                       "NOT NULL)");
        m_database.Run("CREATE TABLE TransactionItems (id INTEGER PRIMARY KEY,idTransaction,idUser,idProduct,"
                       "idSubscribable,idPlan,externalID,idCurrency,amount,fxRate,datetime)");
        // Pump renders without waiting for a prefetch, so double buffering has to be off, or a
        // block could be pulled before its audio is ready.
        ClsSettings::GetSingleton()->Set("useDoubleBuffer", 0L);
        ClsSettings::GetSingleton()->Set("pitchChoice", -1L);
        ClsMultiPlayer::GetSingleton()->SetTarget(&m_reports, nullptr);
        ClsMultiPlayer::GetSingleton()->SetFadeTime(0.0f);

        m_song = ClsPointer<ClsSong>(new ClsSong());
        ClsJsonParser parser;
        ClsJson json;
        ClsString error;
        // A failed assertion here makes GoogleTest skip the test body, but TearDown still runs.
        ASSERT_TRUE(parser.Parse(s_song_json, json, error)) << static_cast<const char*>(error);
        ASSERT_TRUE(m_song->FromJson(json)) << static_cast<const char*>(m_song->m_error);
        // Reading from JSON leaves states and sections without their song, so it is filled in
        // here, before an arrangement uses them.
        m_song->states.ForEach([&](ClsState& state) {
            state.song = m_song.GetData();
            return true;
        });
        for (auto* node = m_song->sections.GetHead(); node != nullptr; node = node->m_next)
            node->m_value->song = m_song.GetData();
        m_player = ClsArrangementPlayer::GetSingleton();
        // Set before SetController, so that no report can arrive while the pointer is still null.
        m_controller.m_queue = &m_queue;
        m_player->SetController(&m_controller);
    }
    void TearDown() override
    {
        // The players were given the addresses of m_controller and m_reports. Freeing them here,
        // before the fixture's members are destroyed, keeps those addresses from outliving their
        // objects.
        ClsArrangementPlayer::Free();
        ClsMultiPlayer::Free();
        ClsSettings::Free();
    }

    // An arrangement of the song playing the named sections; the talk-over section is left unused.
    ClsPointer<ClsArrangement> Arrangement(std::initializer_list<const char*> sections)
    {
        ClsPointer<ClsArrangement> arrangement(new ClsArrangement());
        arrangement->idSong = m_song->m_id;
        arrangement->m_pSong = m_song;
        // Each name becomes its own slot, so a repeated name, as in AddC, gives separate rows that
        // share one section.
        for (const char* name : sections) {
            ClsPointer<ClsArrangementSection> slot(new ClsArrangementSection());
            for (auto* node = m_song->sections.GetHead(); node != nullptr; node = node->m_next) {
                if (node->m_value->name == name)
                    slot->m_pSection = node->m_value;
            }
            // The name must be one of the song's sections: without a match m_pSection stays null
            // and this line dereferences it.
            slot->idSection = slot->m_pSection->m_id;
            slot->m_pArrangement = arrangement.GetData();
            arrangement->m_sections.AddTail(slot);
        }
        // The break-down gets no row of its own, but the arrangement keeps it at hand for Talk.
        for (auto* node = m_song->sections.GetHead(); node != nullptr; node = node->m_next) {
            if (node->m_value->name == "Soft Break Down")
                arrangement->m_unused_sections.AddTail(node->m_value);
        }
        return arrangement;
    }
    void Pump(double seconds)
    {
        // Adding 0.5 rounds to the nearest tick, so a product just below a whole number does not
        // lose one; 9 seconds make 90 ticks.
        for (int i = 0; i < static_cast<int>(seconds * 10 + 0.5); ++i) {
            // Audio comes before the tick, so the tick sees the position reached by the block just
            // rendered.
            PumpFrames(ClsMultiPlayer::GetSingleton()->GetOutput(), s_tick_frames);
            m_player->OnMessage(0, nullptr);
        }
    }
    // Rows without a label still show through their separators: three rows with the first lined up
    // give "Next,,", a picture before them gives "Next/,,", and an empty queue gives an empty
    // string.
    std::string Labels() const
    {
        std::string text;
        for (size_t s = 0; s < m_queue.Rows().size(); ++s) {
            if (s > 0)
                text += "/";
            for (size_t r = 0; r < m_queue.Rows()[s].size(); ++r)
                text += (r > 0 ? "," : "") + std::string(static_cast<const char*>(m_queue.Rows()[s][r].m_label));
        }
        return text;
    }
    void Play(const std::vector<Step>& steps)
    {
        int n = 0;
        for (const Step& step : steps) {
            // Adds the step's number, counted from 1, to any failure message, since all steps fail
            // on the same two lines below.
            SCOPED_TRACE("step " + std::to_string(++n));
            const auto section = static_cast<unsigned long long>(step.value) / 10;
            const auto row = static_cast<unsigned long long>(step.value) % 10;
            ClsPlayingListEntry picture;
            picture.m_picture = "cross.jpg";
            switch (step.action) {
            case AddA: m_queue.AddArrangement(Arrangement({"Intro", "Verse", "End"})); break;
            case AddC: m_queue.AddArrangement(Arrangement({"Intro", "Verse", "Intro", "Verse", "End"})); break;
            case Click: m_queue.OnRowClicked(section, row, step.at); break;
            case AddB: m_queue.AddArrangement(Arrangement({"Bridge", "End"})); break;
            case AddPicture: m_queue.AddEntry(picture); break;
            // A refused start ends the whole table, because the later steps would only fail in its
            // wake. The label and playing checks let the table go on.
            case Start: ASSERT_TRUE(m_player->Start()); break;
            case Wait: Pump(step.value); break;
            case Select: m_queue.OnRowSelected(section, row); break;
            // The argument true steps towards earlier rows, false towards later ones.
            case Back: m_queue.MoveNextSection(true); break;
            case Forward: m_queue.MoveNextSection(false); break;
            case Talk: m_queue.SetMode(playing::Talk); break;
            case Full: m_queue.SetMode(playing::Full); break;
            case GoToEnd: m_queue.GoToEnd(); break;
            case Resume: m_queue.resumeFromEnd(); break;
            case Clear: m_queue.ClearArrangements(); break;
            }
            EXPECT_EQ(Labels(), step.labels);
            EXPECT_EQ(m_player->isPlaying(), step.playing);
        }
    }

    // Members are built in this order: the folder must exist before m_xdg takes its path, and both
    // must be ready before SetUp writes files or creates a player.
    TempFolder m_data;
    ScopedEnvironment m_xdg {"XDG_DATA_HOME", m_data.Path().string().c_str()};
    TestDatabase m_database;
    ScopedNullOutputs m_outputs;
    RecordingReportTarget m_reports;
    ClsPlayingQueue m_queue;
    QueueController m_controller;
    ClsPointer<ClsSong> m_song;
    ClsArrangementPlayer* m_player = nullptr;
};

// From Start the song can go to the intro, End or the bridge, so both directions pass over row 1,
// and Forward crosses into the second entry.
TEST_F(PlayingQueueTest, StoppedArrowsSkipRefusedRows)
{
    Play({
        {AddA, 0, "Next,,"},
        {AddB, 0, "Next,,/,"},
        {Forward, 0, ",,Next/,"},   // the verse cannot open a song
        {Forward, 0, ",,/Next,"},
        {Back, 0, ",,Next/,"},
        {Back, 0, "Next,,/,"},
        {Back, 0, "Next,,/,"},      // nothing before the first row
    });
}

// The intro lasts until second 8, the verse until 12 and End until 13, when the bridge opens the
// second entry. The waits add up to 30 seconds, past the end of the bridge's first 16, so the last
// Wait shows that it really repeated through transition 6.
TEST_F(PlayingQueueTest, PlaysThroughTwoArrangements)
{
    Play({
        {AddA, 0, "Next,,"},
        {AddB, 0, "Next,,/,"},
        {Start, 0, "Playing,Next,/,", true},   // the first tick takes the lined-up row
        {Wait, 1, "Playing,Next,/,", true},
        {Wait, 8, ",Playing,Next/,", true},
        {Wait, 4, ",,Playing/Next,", true},
        {Wait, 1, ",,/Playing,Next", true},
        {Select, 10, ",,/Play & Repeat,", true},
        {Select, 10, ",,/Keep Repeating,", true},
        {Wait, 16, ",,/Keep Repeating,", true},
        {Forward, 0, ",,/Keep Repeating,", true},   // nothing after the bridge may follow it
    });
}

// At 9 seconds the intro is over and the break-down sounds; at 13 it has passed its 4-second
// length and come round through transition 9. It has no row, so no label says Playing meanwhile.
TEST_F(PlayingQueueTest, TalkRepeatsTheBreakDownUntilFullStartsTheNextRow)
{
    ClsSettings::GetSingleton()->Set("talkVolume", 0.5);
    Play({
        {AddA, 0, "Next,,"},
        {Start, 0, "Playing,Next,", true},
        {Talk, 0, "Playing,,", true},   // the verse row plays as the break-down, labelled once it sounds
        {Wait, 9, ",Next,", true},      // talking: the row it was chosen on stays the one that follows
        {Wait, 4, ",Next,", true},
        {Full, 0, ",Next,", true},      // starts the verse at once
        {Wait, 5, ",Playing,Next", true},
    });
}

// GoToEnd moves Next from row 2 to row 4, and Resume returns it to row 2. Both work because the
// verse, which sounds from second 8 to 12, has transitions to End and to the intro. At 13 End is
// playing, and by 16 it is over.
TEST_F(PlayingQueueTest, EndAndResume)
{
    Play({
        {AddC, 0, "Next,,,,"},
        {Start, 0, "Playing,Next,,,", true},
        {Wait, 9, ",Playing,Next,,", true},
        {GoToEnd, 0, ",Playing,,,Next", true},
        {Resume, 0, ",Playing,Next,,", true},
        {GoToEnd, 0, ",Playing,,,Next", true},
        {Wait, 4, ",,,,Playing", true},
        {Wait, 3, "Next,,,,"},   // nothing follows the last entry's End: stopped and lined up again
    });
}

// Start succeeds on a picture although isPlaying stays false, as there is no audio to play.
TEST_F(PlayingQueueTest, PicturesShowAndClearingEmptiesTheList)
{
    Play({
        {AddPicture, 0, "Next"},
        {AddA, 0, "Next/,,"},
        {Start, 0, "Showing/Next,,"},   // a picture holds until the operator goes on
        {Clear, 0, "", false},
    });
}

// The clicks at 1000 and 1399 are 399 ms apart, just inside the limit. The next comes 600 ms later
// and counts as single, the one at 2100 follows after 101 ms, and the last, 500 ms on, is single
// again and changes nothing because no preview is shown.
TEST_F(PlayingQueueTest, SecondClickWithinFourHundredMillisecondsTogglesThePreview)
{
    Play({
        {AddA, 0, "Next,,"},
        {Click, 2, "Next,,", false, 1000},
        {Click, 2, "Next,,Preview", false, 1399},
        {Click, 1, "Next,Preview,", false, 1399 + 600},   // a single click moves a shown preview
        {Click, 1, "Next,,", false, 2100},                // and a quick second one hides it
        {Click, 0, "Next,,", false, 2600},
    });
}

}   // namespace
