// Pitch unit: key and tempo change measured on a pulled tone (frequency by Goertzel, duration by the extent
// of the sound) for both engines and across an engine switch, the tail of an ending input played out
// before the unit finishes, where the input position is anchored, and the heard clock through tempo changes.
#include "audio/audioPitchUnit.h"
#include "audioTestUnits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <future>
#include <numbers>
#include <thread>
#include <vector>

namespace {
constexpr unsigned long s_device_block = 1024;

// Pulls the unit block by block until a fill returns false or blocks have been pulled; only blocks it
// reports as filled are kept.
std::vector<float> Pull(ClsAudioPitchUnit& unit, unsigned long blocks, unsigned long long position = 0)
{
    std::vector<float> recording;
    std::vector<float> samples(s_device_block * 2);
    ClsAudioBuffer buffer;
    buffer.Set(samples.data(), s_device_block, 2);
    for (unsigned long i = 0; i < blocks; i++, position += s_device_block) {
        if (!unit.OnFillBuffer(position, buffer))
            break;
        recording.insert(recording.end(), samples.begin(), samples.end());
    }
    return recording;
}

// First and one past the last frame of channel 0 louder than threshold.
std::pair<size_t, size_t> SoundingExtent(const std::vector<float>& recording, float threshold = 0.02f)
{
    std::vector<float> left = ChannelOf(recording, 2, 0);
    size_t first = 0;
    while (first < left.size() && std::fabs(left[first]) < threshold)
        first++;
    size_t last = left.size();
    while (last > first && std::fabs(left[last - 1]) < threshold)
        last--;
    return {first, last};
}

struct EngineCase {
    const char* name;
    int engine;            // engine when key and tempo are set
    int switchTo;          // engine chosen afterwards (the same value: no switch)
};
void PrintTo(const EngineCase& c, std::ostream* os) { *os << c.name; }

const EngineCase s_engines[] = {
    {"Faster", -1, -1},
    {"Finer", 1, 1},
    {"FinerThenFaster", 0, -1},
    {"FasterThenFiner", -1, 0},
};

class PitchEngines : public ::testing::TestWithParam<EngineCase> {};
} // namespace

TEST_P(PitchEngines, ShiftsSineUpTwoSemitones)
{
    const EngineCase& c = GetParam();
    TestToneUnit tone(440.0, 0.5f);
    ClsAudioPitchUnit unit;
    unit.SetInput(&tone);
    unit.SetEngine(c.engine);
    unit.SetPitch(2);
    unit.SetEngine(c.switchTo);
    EXPECT_EQ(unit.GetEngine(), c.switchTo == 0 ? 1 : c.switchTo);

    std::vector<float> recording = Pull(unit, 120);
    ASSERT_EQ(recording.size(), 120u * s_device_block * 2);
    // The stretcher's start-up is left out.
    std::vector<float> left = ChannelOf(recording, 2, 0);
    std::vector<float> steady(left.begin() + 22050, left.end());
    double expected = 440.0 * std::pow(2.0, 2.0 / 12.0);
    EXPECT_NEAR(PeakFrequency(steady, 470.0, 520.0, 0.1), expected, expected * 0.005);
    EXPECT_GT(GoertzelPower(steady, expected), 100.0 * GoertzelPower(steady, 440.0));
}

TEST_P(PitchEngines, TenPercentFasterTurnsTenSecondsIntoNinePointZeroNine)
{
    const EngineCase& c = GetParam();
    TestToneUnit tone(440.0, 0.5f);
    tone.m_end = 441000;
    ClsAudioPitchUnit unit;
    unit.SetInput(&tone);
    unit.SetEngine(c.engine);
    unit.SetStretch(10);
    unit.SetEngine(c.switchTo);

    std::vector<float> recording = Pull(unit, 600);
    EXPECT_TRUE(unit.isFinished());
    auto [first, last] = SoundingExtent(recording);
    EXPECT_NEAR(static_cast<double>(last - first) / 44100.0, 10.0 / 1.1, 10.0 / 1.1 * 0.02);
    EXPECT_EQ(unit.GetCurrentSample() % ClsAudioPitchUnit::s_block, 0u);
    EXPECT_GE(unit.GetCurrentSample(), 441000u);
}

INSTANTIATE_TEST_SUITE_P(Cases, PitchEngines, ::testing::ValuesIn(s_engines),
                         [](const ::testing::TestParamInfo<EngineCase>& info) { return std::string(info.param.name); });

TEST(PitchUnit, PlaysTheTailOfAnEndingToneBeforeItFinishes)
{
    for (int engine : {-1, 1}) {
        SCOPED_TRACE(engine);
        constexpr unsigned long long s_end = 52345;
        TestToneUnit tone(440.0, 0.5f);
        tone.m_end = s_end;
        ClsAudioPitchUnit unit;
        unit.SetInput(&tone);
        unit.SetEngine(engine);
        unit.SetPitch(2);

        std::vector<float> recording = Pull(unit, 200);
        EXPECT_TRUE(unit.isFinished());
        std::vector<float> samples(s_device_block * 2, 7.0f);
        ClsAudioBuffer buffer;
        buffer.Set(samples.data(), s_device_block, 2);
        EXPECT_FALSE(unit.OnFillBuffer(0, buffer)) << "a played-out unit produces nothing";

        // The tone sounds until its end frame (less the smear of the stretcher's window, a few ms), and its
        // last 100 ms sound at the new pitch. Cutting the stretcher's tail loses over 100 ms here.
        auto [first, last] = SoundingExtent(recording);
        EXPECT_GE(last, s_end - 441);
        std::vector<float> left = ChannelOf(recording, 2, 0);
        std::vector<float> ending(left.begin() + static_cast<long>(last) - 4410, left.begin() + static_cast<long>(last));
        double shifted = 440.0 * std::pow(2.0, 2.0 / 12.0);
        EXPECT_GT(GoertzelPower(ending, shifted), 10.0 * GoertzelPower(ending, 440.0));
    }
}

TEST(PitchUnit, AnchorsTheInputPositionAtTheFirstFillOrAtSetCurrentSample)
{
    TestToneUnit tone(440.0, 0.5f);
    ClsAudioPitchUnit unit;
    unit.SetInput(&tone);
    EXPECT_EQ(Pull(unit, 1, 100000).size(), s_device_block * 2);
    EXPECT_EQ(unit.GetCurrentSample() % ClsAudioPitchUnit::s_block, 100000u % ClsAudioPitchUnit::s_block);
    EXPECT_GT(unit.GetCurrentSample(), 100000u);
    unsigned long long position = unit.GetCurrentSample();
    Pull(unit, 1, 0);   // later fills ignore the position asked for
    EXPECT_GE(unit.GetCurrentSample(), position);
    EXPECT_EQ(tone.m_misplaced.load(), 1) << "only the anchoring fill moved the tone's timeline";

    unit.Stop();
    EXPECT_EQ(unit.GetCurrentSample(), 0u);
    EXPECT_EQ(tone.m_stops.load(), 1);
    unit.SetCurrentSample(300000);
    Pull(unit, 1, 5);
    EXPECT_EQ(unit.GetCurrentSample() % ClsAudioPitchUnit::s_block, 300000u % ClsAudioPitchUnit::s_block);
    EXPECT_GT(unit.GetCurrentSample(), 300000u);
}

// Its first fill waits at a gate until the test opens it, then gives a loud tone; every later fill gives
// silence. The held block thus belongs to the timeline before whatever the test did meanwhile.
class HeldFirstBlockUnit : public ClsAudioUnit {
public:
    bool OnFillBuffer(unsigned long long, ClsAudioBuffer& buffer) override
    {
        const bool first = m_fills++ == 0;
        if (first) {
            m_entered.set_value();
            m_opened.wait();
        }
        for (unsigned long frame = 0; frame < buffer.m_nFrames; frame++) {
            const double cycles = 440.0 * static_cast<double>(frame) / 44100.0;
            const float value = first ? 0.5f * static_cast<float>(std::cos(2.0 * std::numbers::pi * cycles))
                                      : 0.0f;
            buffer.m_pData[2 * frame] = buffer.m_pData[2 * frame + 1] = value;
        }
        return true;
    }
    bool isFinished() override { return false; }
    void Stop() override {}

    std::promise<void> m_entered;
    std::promise<void> m_open;

private:
    std::atomic<int> m_fills {0};
    std::shared_future<void> m_opened = m_open.get_future().share();
};

TEST(PitchUnit, BlockFetchedBeforeAReanchorOrStopNeverSoundsInTheNewTimeline)
{
    for (bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stopped" : "re-anchored");
        HeldFirstBlockUnit input;
        ClsAudioPitchUnit unit;
        unit.SetInput(&input);
        std::future<void> entered = input.m_entered.get_future();
        std::thread device([&] { Pull(unit, 1); });
        entered.wait();   // the old timeline's block is being fetched
        if (stop)
            unit.Stop();
        else
            unit.SetCurrentSample(300000);
        input.m_open.set_value();
        device.join();

        std::vector<float> heard = Pull(unit, 100, stop ? 0 : 300000);
        ASSERT_FALSE(heard.empty());
        float loudest = 0.0f;
        for (float sample : heard)
            loudest = std::max(loudest, std::fabs(sample));
        EXPECT_LT(loudest, 0.01f) << "the held block was played after the change";
    }
}

// Silence with one click (two frames at 0.8) at input frame m_at; finished a second after it.
class ClickUnit : public ClsAudioUnit {
public:
    explicit ClickUnit(unsigned long long at) : m_at(at) {}
    bool OnFillBuffer(unsigned long long samplePosition, ClsAudioBuffer& buffer) override
    {
        for (unsigned long frame = 0; frame < buffer.m_nFrames; frame++) {
            const unsigned long long at = samplePosition + frame;
            const float value = at == m_at || at == m_at + 1 ? 0.8f : 0.0f;
            buffer.m_pData[2 * frame] = buffer.m_pData[2 * frame + 1] = value;
        }
        m_finished = samplePosition + buffer.m_nFrames > m_at + 44100;
        return true;
    }
    bool isFinished() override { return m_finished; }
    void Stop() override {}

private:
    unsigned long long m_at;
    bool m_finished = false;
};

// The heard clock maps each output frame at the tempo it was made at. At +10 %, with the tempo switched
// between 0 % and +10 % every 50 ms for two seconds before, a click 6 s into the input is heard where the clock
// reads its input frame; read 8192 frames behind the fills, as a device behind a double buffer hears, the clock
// never runs back at a change either.
TEST(PitchUnit, HeardClockFollowsTheTempoEachFrameWasMadeAt)
{
    constexpr unsigned long s_step = 441;   // 10 ms
    constexpr unsigned long long s_lag = 8192;
    constexpr unsigned long long s_click = 6 * 44100;
    for (int engine : {-1, 1}) {
        SCOPED_TRACE(engine);
        ClickUnit click(s_click);
        ClsAudioPitchUnit unit;
        unit.SetInput(&click);
        unit.SetEngine(engine);
        unit.SetStretch(10);
        std::vector<float> left;
        std::vector<float> samples(s_step * 2);
        ClsAudioBuffer buffer;
        buffer.Set(samples.data(), s_step, 2);
        unsigned long long heard = 0;
        for (unsigned long long position = 0; position < 7 * 44100; position += s_step) {
            const unsigned long long step = position / s_step;
            if (step >= 50 && step < 250 && step % 5 == 0)
                unit.SetStretch(step % 10 == 0 ? 0 : 10);
            if (step == 250)
                unit.SetStretch(10);
            if (!unit.OnFillBuffer(position, buffer))   // played out after the click
                std::fill(samples.begin(), samples.end(), 0.0f);
            for (unsigned long frame = 0; frame < s_step; frame++)
                left.push_back(samples[2 * frame]);
            if (position + s_step > s_lag) {
                const unsigned long long now = unit.GetHeardSample(position + s_step - s_lag, position + s_step);
                EXPECT_GE(now, heard) << "at output frame " << position + s_step - s_lag;
                heard = now;
            }
        }
        const size_t peak = std::max_element(left.begin(), left.end(), [](float a, float b) {
                                return std::fabs(a) < std::fabs(b);
                            }) - left.begin();
        ASSERT_GT(std::fabs(left[peak]), 0.3f) << "the click";
        EXPECT_NEAR((static_cast<double>(unit.GetHeardSample(peak, peak)) - s_click) * 1000.0 / 44100.0, 0.0, 5.0)
            << "milliseconds from the click's input frame to the clock where it is heard";
    }
}

// A tempo or key change leaves the stretcher holding more or less of its input than before: the clock takes
// that change of its delay at the frame where the change begins, so after one change, held or just before
// the click, the click is still heard where the clock reads its input frame (without it the clock stayed 10
// to 30 ms off for the rest of the play), and read where each fill lands it never runs back at the change.
TEST(PitchUnit, HeardClockFollowsTheStretchersDelayAcrossAChange)
{
    constexpr unsigned long s_step = 441;   // 10 ms
    constexpr unsigned long long s_click = 6 * 44100;
    struct Case {
        const char* name;
        int engine;
        int tempo, key;          // at the start
        int step;                // the fill before which they change
        int newTempo, newKey;
    } cases[] = {
        {"slower by half after a second", 1, 0, 0, 100, -50, 0},
        {"slower by half after a second", -1, 0, 0, 100, -50, 0},
        {"half again faster just before", 1, 0, 0, 560, 50, 0},
        {"half again faster just before", -1, 0, 0, 560, 50, 0},
        {"slower by 30 % just before", 1, 0, 0, 570, -30, 0},
        {"ten semitones down", 1, 0, 5, 480, 0, -5},
        {"key and tempo together", 1, 0, 5, 480, 30, -5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", engine " + std::to_string(c.engine));
        ClickUnit click(s_click);
        ClsAudioPitchUnit unit;
        unit.SetInput(&click);
        unit.SetEngine(c.engine);
        unit.SetStretch(c.tempo);
        unit.SetPitch(c.key);
        std::vector<float> left;
        std::vector<float> samples(s_step * 2);
        ClsAudioBuffer buffer;
        buffer.Set(samples.data(), s_step, 2);
        unsigned long long clock = 0;
        for (unsigned long long position = 0; position < 14 * 44100; position += s_step) {
            // Read where the next fill lands, as a device without a double buffer hears it: never back.
            const unsigned long long now = unit.GetHeardSample(position, position);
            EXPECT_GE(now, clock) << "at output frame " << position;
            clock = now;
            if (position / s_step == static_cast<unsigned long long>(c.step)) {
                unit.SetStretch(c.newTempo);
                unit.SetPitch(c.newKey);
            }
            if (!unit.OnFillBuffer(position, buffer))
                std::fill(samples.begin(), samples.end(), 0.0f);
            for (unsigned long frame = 0; frame < s_step; frame++)
                left.push_back(samples[2 * frame]);
        }
        const size_t peak = std::max_element(left.begin(), left.end(), [](float a, float b) {
                                return std::fabs(a) < std::fabs(b);
                            }) - left.begin();
        ASSERT_GT(std::fabs(left[peak]), 0.3f) << "the click";
        EXPECT_NEAR((static_cast<double>(unit.GetHeardSample(peak, peak)) - s_click) * 1000.0 / 44100.0, 0.0, 8.0)
            << "milliseconds from the click's input frame to the clock where it is heard";
    }
}

TEST(PitchUnit, WithoutInputItIsFinishedAndProducesNothing)
{
    ClsAudioPitchUnit unit;
    EXPECT_TRUE(unit.isFinished());
    EXPECT_TRUE(Pull(unit, 1).empty());
    unit.Stop();
}

