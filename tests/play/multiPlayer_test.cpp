// The multi-track player on Ogg tracks the tests encode (220, 330 and 440 Hz for main, acoustic and
// vocals), rendered through a null output: levels per frequency following the track volumes, the vocals'
// key limit per engine, soft-fade times and fades that never jump, track fades that take the fade time,
// two songs overlapping in different keys, the next song starting where the previous one ends, the question
// after late audio, and the reports when the output cannot start or its device goes away.
#include "multiPlayer.h"

#include "audioFiles.h"
#include "playerTestSupport.h"
#include "settings.h"
#include "support.h"
#include "test_database.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr double s_main_hz = 220.0;
constexpr double s_acoustic_hz = 330.0;
constexpr double s_vocals_hz = 440.0;
constexpr float s_amplitude = 0.3f;
constexpr unsigned long s_second = 44100;

class MultiPlayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (double frequency : {s_main_hz, s_acoustic_hz, s_vocals_hz})
            ASSERT_TRUE(WriteOggVorbis(Track(frequency), SineSamples(frequency, s_amplitude, 4 * s_second, 2, 44100),
                                       2, 44100));
        ASSERT_TRUE(WriteOggVorbis(m_folder.File("short.ogg"),
                                   SineSamples(s_main_hz, s_amplitude, s_second / 10, 2, 44100), 2, 44100));
    }
    void TearDown() override
    {
        ClsMultiPlayer::Free();
        ClsSettings::Free();
    }

    // The player with these settings; double buffering off unless asked for, so the graph is pulled by
    // the pumping thread alone.
    ClsMultiPlayer* Player(long pitchChoice, long useDoubleBuffer = 0)
    {
        ClsSettings::GetSingleton()->Set("useDoubleBuffer", useDoubleBuffer);
        ClsSettings::GetSingleton()->Set("pitchChoice", pitchChoice);
        ClsMultiPlayer* player = ClsMultiPlayer::GetSingleton();
        player->SetTarget(&m_reports, nullptr);
        player->SetVolume(1.0f);
        player->SetFadeTime(0.0f);
        return player;
    }
    std::string Track(double frequency) const { return m_folder.File(std::to_string(int(frequency)) + ".ogg"); }
    // Paced as a device would be, so double buffers are read only once their prefetch has had its time.
    std::vector<float> Pump(ClsMultiPlayer* player, unsigned long frames,
                            unsigned long block = ClsAudioPlayerUnit::s_max_frames)
    {
        return PumpPaced(player->GetOutput(), frames, [&](unsigned long n) { return player->isPrefetched(n); }, block);
    }
    // The amplitude at frequency of each block of a stereo recording.
    static std::vector<double> Levels(const std::vector<float>& heard, unsigned long block, double frequency)
    {
        std::vector<double> levels;
        for (size_t at = 0; at + block * 2 <= heard.size(); at += block * 2)
            levels.push_back(Amplitude(std::vector<float>(heard.begin() + at, heard.begin() + at + block * 2), frequency));
        return levels;
    }
    // Starts the three tracks of one state on the active chain at its clock.
    void PlayState(ClsMultiPlayer* player, float level, float mainGain = 1.0f)
    {
        unsigned long long at = player->GetCurrentSample();
        ASSERT_TRUE(player->PlayFile(Track(s_main_hz).c_str(), at, ClsRegion::eMain, level, mainGain));
        ASSERT_TRUE(player->PlayFile(Track(s_acoustic_hz).c_str(), at, ClsRegion::eAcoustic, level, 1.0f));
        ASSERT_TRUE(player->PlayFile(Track(s_vocals_hz).c_str(), at, ClsRegion::eVocals, level, 1.0f));
    }

    TestDatabase m_database;
    TempFolder m_folder;
    ScopedNullOutputs m_outputs;
    RecordingReportTarget m_reports;
};

TEST_F(MultiPlayerTest, LevelsPerFrequencyFollowTheTrackVolumesAndTheAcousticLevel)
{
    struct Case {
        const char* name;
        float main, acoustic, vocals, level, mainGain;
        float expectMain, expectAcoustic, expectVocals;
    } cases[] = {
        {"all on", 1.0f, 0.5f, 0.25f, 1.0f, 1.0f, 1.0f, 0.5f, 0.25f},
        {"acoustic limited by the state's level", 0.6f, 0.8f, 0.5f, 0.4f, 1.0f, 0.6f, 0.4f, 0.5f},
        {"main off: acoustic at its own volume", 0.0f, 0.8f, 0.5f, 0.4f, 1.0f, 0.0f, 0.8f, 0.5f},
        {"spoken section at half the main volume", 1.0f, 0.5f, 0.5f, 1.0f, 0.5f, 0.5f, 0.5f, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClsMultiPlayer* player = Player(-1);
        player->SetVolume(ClsRegion::eMain, c.main);
        player->SetVolume(ClsRegion::eAcoustic, c.acoustic);
        player->SetVolume(ClsRegion::eVocals, 0.0f);
        player->PlaySong(0, 0);
        PlayState(player, c.level, c.mainGain);
        // A later volume change moves every track, and the spoken section keeps its share.
        player->SetVolume(ClsRegion::eVocals, c.vocals);
        Pump(player, s_second / 2);
        std::vector<float> heard = Pump(player, s_second);
        EXPECT_NEAR(Amplitude(heard, s_main_hz), s_amplitude * c.expectMain, 0.02);
        EXPECT_NEAR(Amplitude(heard, s_acoustic_hz), s_amplitude * c.expectAcoustic, 0.02);
        EXPECT_NEAR(Amplitude(heard, s_vocals_hz), s_amplitude * c.expectVocals, 0.02);
        ClsMultiPlayer::Free();
    }
}

TEST_F(MultiPlayerTest, MainVolumeRampsOverTheFadeTimeWhileVocalsJump)
{
    ClsMultiPlayer* player = Player(-1);
    player->SetVolume(ClsRegion::eMain, 1.0f);
    player->SetVolume(ClsRegion::eVocals, 1.0f);
    player->PlaySong(0, 0);
    PlayState(player, 1.0f);
    Pump(player, s_second / 2);
    player->SetFadeTime(4.0f);   // the whole range in 4 s: the half down to 0.5 in 2 s
    player->SetVolume(ClsRegion::eMain, 0.5f);
    player->SetVolume(ClsRegion::eVocals, 0.5f);
    Pump(player, s_second / 2);
    std::vector<float> heard = Pump(player, s_second / 2);
    // From 0.875 to 0.75 over this half second; the vocals are there at once.
    double main = Amplitude(heard, s_main_hz) / s_amplitude;
    EXPECT_GT(main, 0.75);
    EXPECT_LT(main, 0.9);
    EXPECT_NEAR(Amplitude(heard, s_vocals_hz) / s_amplitude, 0.5, 0.05);
}

// The fade time setting is the time a track takes to go: switched off with fade time T, it is below -40 dB
// within T and one block; switched on again, it reaches its level within T.
TEST_F(MultiPlayerTest, ATrackSwitchedOffAndOnTakesTheFadeTime)
{
    constexpr double s_fade = 2.0;
    constexpr unsigned long s_block = 2205;   // 50 ms: whole cycles of 220 Hz
    ASSERT_TRUE(WriteOggVorbis(m_folder.File("long.ogg"), SineSamples(s_main_hz, s_amplitude, 8 * s_second, 2, 44100),
                               2, 44100));
    ClsMultiPlayer* player = Player(-1);
    player->SetVolume(ClsRegion::eMain, 1.0f);
    player->SetFadeTime(static_cast<float>(s_fade));
    player->PlaySong(0, 0);
    ASSERT_TRUE(player->PlayFile(m_folder.File("long.ogg").c_str(), player->GetCurrentSample(), ClsRegion::eMain,
                                 1.0f, 1.0f));
    Pump(player, s_second / 2);
    // One block of the pitch unit's input (4096 frames) and one of the stretcher's for the timing.
    const double slack = (ClsAudioPitchUnit::s_block + 2048.0) / s_second;
    player->SetVolume(ClsRegion::eMain, 0.0f);
    std::vector<double> off = Levels(Pump(player, 3 * s_second), s_block, s_main_hz);
    size_t silent = 0;
    while (silent < off.size() && off[silent] > 0.01 * s_amplitude)
        silent++;
    EXPECT_LE(silent * s_block / double(s_second), s_fade + slack) << "below -40 dB only after this";
    EXPECT_GT(silent * s_block / double(s_second), s_fade * 0.8) << "the fade takes its time";

    player->SetVolume(ClsRegion::eMain, 1.0f);
    std::vector<double> on = Levels(Pump(player, 3 * s_second), s_block, s_main_hz);
    size_t full = 0;
    while (full < on.size() && on[full] < 0.97 * s_amplitude)
        full++;
    EXPECT_LE(full * s_block / double(s_second), s_fade + slack) << "at its level only after this";
    EXPECT_GT(full * s_block / double(s_second), s_fade * 0.8);
}

// Soft fade-up pressed twice while the master fades out turns the fade round at its own pace: no block is
// louder than the one before by more than the fade's step.
TEST_F(MultiPlayerTest, FadeUpPressedTwiceRisesWithoutAJump)
{
    ClsMultiPlayer* player = Player(-1);
    player->SetVolume(ClsRegion::eMain, 1.0f);
    player->PlaySong(0, 0);
    ASSERT_TRUE(player->PlayFile(Track(s_main_hz).c_str(), player->GetCurrentSample(), ClsRegion::eMain, 1.0f, 1.0f));
    Pump(player, s_second / 4);
    ASSERT_TRUE(player->Fade(false));
    ASSERT_TRUE(player->Fade(false));   // 1.002 per millisecond: a quarter of full level in 0.7 s
    Pump(player, s_second * 7 / 10);
    ASSERT_LT(player->getVolume(), 0.35f);
    ASSERT_TRUE(player->Fade(true));
    ASSERT_TRUE(player->Fade(true));
    constexpr unsigned long s_block = 2205;
    std::vector<double> levels = Levels(Pump(player, 3 * s_second / 2, ClsAudioPlayerUnit::s_device_frames), s_block,
                                        s_main_hz);
    // 50 ms at 1.002 per millisecond, and at most one more step for a block straddling a change of gain.
    const double step = std::pow(1.002, 2 * 50.0);
    for (size_t block = 1; block < levels.size(); block++)
        ASSERT_LE(levels[block], levels[block - 1] * step + 0.005) << "block " << block;
    EXPECT_LT(levels.front(), 0.35 * s_amplitude);
    EXPECT_GT(levels.back(), 0.95 * s_amplitude) << "the fade arrives";
}

TEST_F(MultiPlayerTest, VocalsSoundOnlyWithinTheEnginesKeyLimit)
{
    struct Case {
        long engine;
        int semitones;
        bool audible;
    } cases[] = {{-1, 1, true}, {-1, 2, false}, {-1, -2, false}, {0, 2, true}, {0, -2, true}, {0, 3, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE("engine " + std::to_string(c.engine) + ", key " + std::to_string(c.semitones));
        ClsMultiPlayer* player = Player(c.engine);
        player->SetVolume(ClsRegion::eMain, 1.0f);
        player->SetVolume(ClsRegion::eVocals, 1.0f);
        player->PlaySong(c.semitones, 0);
        unsigned long long at = player->GetCurrentSample();
        ASSERT_TRUE(player->PlayFile(Track(s_main_hz).c_str(), at, ClsRegion::eMain, 1.0f, 1.0f));
        ASSERT_TRUE(player->PlayFile(Track(s_vocals_hz).c_str(), at, ClsRegion::eVocals, 1.0f, 1.0f));
        Pump(player, s_second / 2);
        std::vector<float> heard = Pump(player, s_second);
        double shift = std::exp2(c.semitones / 12.0);
        EXPECT_GT(Amplitude(heard, s_main_hz * shift), 0.1) << "the main track always sounds";
        double vocals = Amplitude(heard, s_vocals_hz * shift);
        // Formant preservation makes a shifted pure tone quieter (the finer engine's +2 keeps about a
        // tenth), far above what a silenced track leaves.
        if (c.audible)
            EXPECT_GT(vocals, 0.01);
        else
            EXPECT_LT(vocals, 0.002);
        ClsMultiPlayer::Free();
    }
}

TEST_F(MultiPlayerTest, SoftFadesStepFasterPerCallAndTakeTheirTimes)
{
    struct Case {
        int calls;
        double seconds;   // from full volume to the snap at 0.0005
    } cases[] = {{1, 19.0}, {2, 3.8}, {3, 0.76}};
    ClsMultiPlayer* player = Player(-1);
    player->SetVolume(ClsRegion::eMain, 1.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.calls);
        player->Stop();
        player->SetVolume(1.0f);
        player->PlaySong(0, 0);
        ASSERT_TRUE(player->PlayFile(m_folder.File("short.ogg").c_str(), player->GetCurrentSample(), ClsRegion::eMain,
                                     1.0f, 1.0f));
        for (int call = 0; call < c.calls; call++)
            ASSERT_TRUE(player->Fade(false));
        EXPECT_EQ(player->getFadeRate(), -c.calls);
        unsigned long frames = 0;
        while (player->getVolume() > 0.0f && frames < 30 * s_second) {
            Pump(player, ClsAudioPlayerUnit::s_device_frames);
            frames += ClsAudioPlayerUnit::s_device_frames;
        }
        EXPECT_NEAR(static_cast<double>(frames) / s_second, c.seconds, c.seconds * 0.02);
    }
    // The fastest step is the last; fading in starts again at the slowest step towards the set volume.
    EXPECT_FALSE(player->Fade(false));
    EXPECT_EQ(player->getFadeRate(), -3);
    ASSERT_TRUE(player->Fade(true));
    EXPECT_EQ(player->getFadeRate(), 1);
    float current = -1.0f;
    int level = 0;
    EXPECT_FLOAT_EQ(player->GetVolume(&current, &level), 1.0f);
    EXPECT_EQ(level, 1);
    player->Stop();
    EXPECT_EQ(player->getFadeRate(), 0);
}

TEST_F(MultiPlayerTest, TwoSongsInDifferentKeysOverlapOnTheTwoChains)
{
    ClsMultiPlayer* player = Player(-1, 1);
    player->SetVolume(ClsRegion::eMain, 1.0f);
    player->PlaySong(0, 0);
    ASSERT_TRUE(player->PlayFile(Track(s_main_hz).c_str(), player->GetCurrentSample(), ClsRegion::eMain, 1.0f, 1.0f));
    Pump(player, s_second);
    // The next song starts a semitone-changed key on the other chain while the first plays out.
    // The clock goes on from what was heard (to the frame but for rounding: same tempo on both chains).
    unsigned long long anchor = player->GetCurrentSample();
    player->PlaySong(4, 0);
    EXPECT_NEAR(static_cast<double>(player->GetCurrentSample()), static_cast<double>(anchor), 2.0);
    // Placed a little ahead, as songs are scheduled: the idle chain's prefetch moves on meanwhile.
    ASSERT_TRUE(player->PlayFile(Track(s_acoustic_hz).c_str(), anchor + s_second / 5, ClsRegion::eMain, 1.0f, 1.0f));
    Pump(player, s_second);
    std::vector<float> heard = Pump(player, s_second);
    EXPECT_GT(Amplitude(heard, s_main_hz), 0.15) << "the first song at its own key";
    // Formant preservation keeps less of a pure tone shifted four semitones.
    EXPECT_GT(Amplitude(heard, s_acoustic_hz * std::exp2(4 / 12.0)), 0.06) << "the second song four semitones up";
    EXPECT_LT(Amplitude(heard, s_acoustic_hz), 0.03);

    // A further song returns to the first chain, anchored where the second stands.
    // At another tempo the clock reads the new chain's timeline back over what its ring holds: within a
    // device block until that chain sounds.
    unsigned long long second = player->GetCurrentSample();
    player->PlaySong(0, 10);
    EXPECT_NEAR(static_cast<double>(player->GetCurrentSample()), static_cast<double>(second),
                static_cast<double>(ClsAudioPlayerUnit::s_device_frames));
    EXPECT_DOUBLE_EQ(player->GetTimeRatio(), 1.0 / 1.1);
}

// A song placed where the previous song's track ends starts there as heard, whatever the engine, the key and
// tempo and the double buffer: the chain of the new song is anchored to the position being heard.
TEST_F(MultiPlayerTest, NextSongStartsWhereThePreviousTrackEnds)
{
    constexpr double s_first_hz = 220.0;
    constexpr double s_next_hz = 880.0;
    constexpr unsigned long s_length = 2 * s_second;
    constexpr unsigned long s_block = 441;   // 10 ms
    ASSERT_TRUE(WriteOggVorbis(m_folder.File("first.ogg"), SineSamples(s_first_hz, s_amplitude, s_length, 2, 44100), 2,
                               44100));
    ASSERT_TRUE(WriteOggVorbis(m_folder.File("next.ogg"), SineSamples(s_next_hz, s_amplitude, s_length, 2, 44100), 2,
                               44100));
    struct Case {
        long engine;
        long doubleBuffer;
        int semitones;
        int percent;
    } cases[] = {{-1, 0, 0, 0}, {-1, 0, 2, 10}, {-1, 1, 2, 10}, {0, 0, 2, 10}, {0, 1, 2, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE("engine " + std::to_string(c.engine) + ", double buffer " + std::to_string(c.doubleBuffer) +
                     ", key " + std::to_string(c.semitones) + ", tempo " + std::to_string(c.percent));
        ClsMultiPlayer* player = Player(c.engine, c.doubleBuffer);
        player->SetVolume(ClsRegion::eMain, 1.0f);
        player->PlaySong(c.semitones, c.percent);
        unsigned long long start = player->GetCurrentSample() + s_second / 2;
        ASSERT_TRUE(player->PlayFile(m_folder.File("first.ogg").c_str(), start, ClsRegion::eMain, 1.0f, 1.0f));
        // As the arrangement player does, the next song starts on the other chain 0.6 s before it is due.
        std::vector<float> heard;
        unsigned long long end = start + s_length;
        while (player->GetCurrentSample() + s_second * 6 / 10 < end && heard.size() < 10 * s_second * 2) {
            std::vector<float> block = Pump(player, ClsAudioPlayerUnit::s_device_frames);
            heard.insert(heard.end(), block.begin(), block.end());
        }
        player->PlaySong(c.semitones, c.percent);
        ASSERT_TRUE(player->PlayFile(m_folder.File("next.ogg").c_str(), end, ClsRegion::eMain, 1.0f, 1.0f));
        std::vector<float> rest = Pump(player, 2 * s_second, ClsAudioPlayerUnit::s_device_frames);
        heard.insert(heard.end(), rest.begin(), rest.end());

        double shift = std::exp2(c.semitones / 12.0);
        std::vector<double> first = Levels(heard, s_block, s_first_hz * shift);
        std::vector<double> next = Levels(heard, s_block, s_next_hz * shift);
        double firstLevel = *std::max_element(first.begin(), first.end());
        double nextLevel = *std::max_element(next.begin(), next.end());
        ASSERT_GT(firstLevel, 0.05);
        ASSERT_GT(nextLevel, 0.05);
        size_t firstEnds = first.size();
        while (firstEnds > 0 && first[firstEnds - 1] < firstLevel / 2)
            firstEnds--;
        size_t nextStarts = 0;
        while (nextStarts < next.size() && next[nextStarts] < nextLevel / 2)
            nextStarts++;
        double gap = (static_cast<double>(nextStarts) - static_cast<double>(firstEnds)) * s_block * 1000.0 / s_second;
        EXPECT_NEAR(gap, 0.0, 20.0) << "milliseconds from the end of the first song to the start of the next";
        ClsMultiPlayer::Free();
    }
}

TEST_F(MultiPlayerTest, LateAudioWithTheFinerEngineAsksTheAudioProblemQuestion)
{
    struct Case {
        long engine;
        long ignore;
        bool asked;
    } cases[] = {{0, 0, true}, {0, 1, false}, {-1, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE("engine " + std::to_string(c.engine) + ", ignore " + std::to_string(c.ignore));
        ClsSettings::GetSingleton()->Set("changeAudioIgnore", c.ignore);
        ClsMultiPlayer* player = Player(c.engine, 1);
        player->SetVolume(ClsRegion::eMain, 1.0f);
        player->SetVolume(ClsRegion::eAcoustic, 1.0f);
        player->SetVolume(ClsRegion::eVocals, 1.0f);
        player->PlaySong(0, 0);
        PlayState(player, 1.0f);
        // Pumping without pause asks for audio far faster than real time: the prefetch falls behind.
        for (int block = 0; block < 200; block++)
            PumpFrames(player->GetOutput(), ClsAudioPlayerUnit::s_device_frames);
        player->Stop();
        std::vector<std::string> questions = m_reports.Questions();
        if (c.asked) {
            ASSERT_EQ(questions.size(), 1u);
            EXPECT_EQ(questions[0], std::string("Audio Problem: ") + s_audio_problem_message);
        } else {
            EXPECT_TRUE(questions.empty());
        }
        // A stop without a play in between asks nothing.
        player->Stop();
        EXPECT_EQ(m_reports.Questions().size(), questions.size());
        ClsMultiPlayer::Free();
        m_reports.Clear();
    }
}

// A track that cannot be read (missing, or an error page a host sent in its place) is reported to the user
// by its name, not passed over in silence, and leaves nothing behind.
TEST_F(MultiPlayerTest, AnUnreadableTrackIsReportedLeavesNothingBehindAndTracksAreReused)
{
    ClsMultiPlayer* player = Player(-1);
    player->SetVolume(ClsRegion::eMain, 1.0f);
    player->PlaySong(0, 0);
    LogCapture log;
    WriteFileText(m_folder.File("page.ogg"), "<html><body><h1>503 Service Unavailable</h1></body></html>");
    for (const char* name : {"missing.ogg", "page.ogg"}) {
        m_reports.Clear();
        EXPECT_FALSE(player->PlayFile(m_folder.File(name).c_str(), 0, ClsRegion::eMain, 1.0f, 1.0f));
        EXPECT_EQ(m_reports.Messages(),
                  std::vector<std::string> {"Song Files: The track \"" + std::string(name) +
                                            "\" of this song could not be read, so it cannot play. Please remove "
                                            "the song in Edit Songs and download it again from the Velmora store."});
    }
    EXPECT_EQ(player->GetTrackCount(0) + player->GetTrackCount(1), 0u);
    EXPECT_TRUE(player->isFinished());
    EXPECT_FALSE(player->GetOutput()->isPlaying());

    // A short track ends; the next song's track takes its unit over to the other chain.
    int first = player->GetActiveChain();
    ASSERT_TRUE(player->PlayFile(m_folder.File("short.ogg").c_str(), 0, ClsRegion::eMain, 1.0f, 1.0f));
    Pump(player, s_second / 2);
    EXPECT_TRUE(player->isFinished());
    player->PlaySong(0, 0);
    // Placed a little behind the clock, so the decoder skips ahead to catch up.
    ASSERT_TRUE(player->PlayFile(Track(s_vocals_hz).c_str(), player->GetCurrentSample() - s_second / 10,
                                 ClsRegion::eMain, 1.0f, 1.0f));
    EXPECT_EQ(player->GetTrackCount(first), 0u);
    EXPECT_EQ(player->GetTrackCount(1 - first), 1u);
    EXPECT_FALSE(player->isFinished());
    Pump(player, s_second / 2);
    EXPECT_GT(Amplitude(Pump(player, s_second / 2), s_vocals_hz), 0.2);
    // The skip was queued by the pulling thread; the tick writes it to the log.
    LogCapture trace;
    player->Tick();
    EXPECT_TRUE(trace.Contains("Skipping:")) << trace.Text();
    player->Stop();
    EXPECT_EQ(player->GetTrackCount(0) + player->GetTrackCount(1), 0u);
}

TEST_F(MultiPlayerTest, AnOutputThatCannotStartIsReportedAndNothingPlays)
{
    ClsAudioPlayerUnit::SetFactory(nullptr);
    ScopedEnvironment driver("SDL_AUDIODRIVER", "nosuchdriver");
    ClsMultiPlayer* player = Player(-1);
    player->SetVolume(ClsRegion::eMain, 1.0f);
    player->PlaySong(0, 0);
    LogCapture log;
    EXPECT_FALSE(player->PlayFile(Track(s_main_hz).c_str(), 0, ClsRegion::eMain, 1.0f, 1.0f));
    ASSERT_EQ(m_reports.Messages().size(), 1u);
    EXPECT_EQ(m_reports.Messages()[0], std::string("Audio Output: ") + s_audio_output_failed);
    EXPECT_TRUE(player->isFinished());
    EXPECT_EQ(player->GetCurrentSample(), 0u);
    player->Stop();
    EXPECT_TRUE(m_reports.Questions().empty());
}

TEST_F(MultiPlayerTest, ADeviceLostWhilePlayingIsReportedOnTheLoopAndEndsThePlay)
{
    ClsMessageLoop loop;
    ASSERT_TRUE(loop.Start(0));
    ClsMultiPlayer* player = Player(-1);
    player->SetTarget(&m_reports, &loop);
    player->SetVolume(ClsRegion::eMain, 1.0f);
    player->PlaySong(0, 0);
    ASSERT_TRUE(player->PlayFile(Track(s_main_hz).c_str(), 0, ClsRegion::eMain, 1.0f, 1.0f));
    Pump(player, s_second / 4);
    EXPECT_FALSE(player->isFinished());
    static_cast<ClsAudioPlayerUnitNull*>(player->GetOutput())->LoseDevice();
    EXPECT_TRUE(WaitUntil([&] { return !m_reports.Messages().empty(); }));
    EXPECT_EQ(m_reports.Messages()[0], std::string("Audio Output: ") + s_audio_output_lost);
    EXPECT_TRUE(player->isFinished()) << "the clock stands still, so the play must end";
    EXPECT_FALSE(player->PlayFile(Track(s_vocals_hz).c_str(), 0, ClsRegion::eVocals, 1.0f, 1.0f));
    player->Tick();
    EXPECT_EQ(m_reports.Messages().size(), 1u) << "reported once";
    player->Stop();
    player->SetTarget(nullptr, nullptr);
}

} // namespace
