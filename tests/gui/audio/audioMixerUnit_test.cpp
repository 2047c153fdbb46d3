// Mixer and volume units: how the mixer sums and clips its inputs and skips those that are finished or
// produce nothing, and how the volume unit's ramps step per block, snap, and always reach the target of
// the setter called last.
#include "audio/audioMixerUnit.h"
#include "audioTestUnits.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace {
// One input of a mixer case: its value, whether it produces, whether it is finished.
struct MixerInput {
    float value;
    bool produce = true;
    bool finished = false;
};

struct MixerCase {
    const char* name;
    std::vector<MixerInput> inputs;
    bool produced;
    float expected;
};
void PrintTo(const MixerCase& c, std::ostream* os) { *os << c.name; }

class MixerSums : public ::testing::TestWithParam<MixerCase> {};

TEST_P(MixerSums, ClipsEveryLaterSumAndSkipsAbsentInputs)
{
    const MixerCase& c = GetParam();
    std::vector<std::unique_ptr<TestConstantUnit>> units;
    ClsAudioMixerUnit mixer;
    for (const MixerInput& input : c.inputs) {
        units.push_back(std::make_unique<TestConstantUnit>(input.value, input.produce, input.finished));
        mixer.AddInput(units.back().get());
    }
    ClsAudioBuffer out;
    ASSERT_TRUE(out.Alloc(256, 2));
    std::fill_n(out.m_pData, 512, 7.0f);
    EXPECT_EQ(mixer.OnFillBuffer(0, out), c.produced);
    for (unsigned long long i = 0; i < 512; i++)
        ASSERT_FLOAT_EQ(out.m_pData[i], c.expected) << "sample " << i;
    for (size_t i = 0; i < units.size(); i++)
        EXPECT_EQ(units[i]->m_fills, c.inputs[i].finished ? 0 : 1) << "input " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MixerSums,
    ::testing::Values(MixerCase {"NoInputs", {}, false, 0.0f},
                      MixerCase {"AllFinished", {{0.5f, true, true}, {0.5f, true, true}}, false, 0.0f},
                      MixerCase {"NoneProduces", {{0.5f, false}, {0.5f, false}}, false, 0.0f},
                      MixerCase {"TwoLoudInputsClipHigh", {{0.8f}, {0.8f}}, true, 0.99f},
                      MixerCase {"TwoLoudInputsClipLow", {{-0.8f}, {-0.8f}}, true, -0.99f},
                      MixerCase {"SingleInputPassesUnclipped", {{1.2f}}, true, 1.2f},
                      MixerCase {"SilentSecondInputStillClips", {{1.2f}, {0.0f}}, true, 0.99f},
                      MixerCase {"ClippedSumCarriesOn", {{0.9f}, {0.5f}, {-0.5f}}, true, 0.49f},
                      MixerCase {"FirstProducerTakesTheBlock", {{0.5f, false}, {1.2f}, {0.3f, false}}, true, 1.2f},
                      MixerCase {"FinishedInputSkipped", {{0.5f, true, true}, {0.25f}, {0.25f}}, true, 0.5f}),
    [](const ::testing::TestParamInfo<MixerCase>& info) { return std::string(info.param.name); });

TEST(MixerUnit, EditsTheListAndStopsEveryInputInOrder)
{
    TestConstantUnit a(0.25f);
    TestConstantUnit b(0.5f, true, true);
    ClsAudioMixerUnit mixer;
    EXPECT_TRUE(mixer.isFinished());
    mixer.AddInput(&a);
    mixer.AddInput(&b);
    mixer.AddInput(&a);
    EXPECT_FALSE(mixer.isFinished());

    ClsAudioBuffer out;
    ASSERT_TRUE(out.Alloc(64, 2));
    EXPECT_TRUE(mixer.OnFillBuffer(0, out));
    EXPECT_FLOAT_EQ(out.m_pData[0], 0.5f);   // a twice; b is finished

    mixer.Stop();
    EXPECT_EQ(a.m_stops, 2);
    EXPECT_EQ(b.m_stops, 1);

    EXPECT_TRUE(mixer.RemoveInput(&a));
    mixer.Lock();
    ASSERT_EQ(mixer.GetInputs().GetCount(), 2u);
    EXPECT_EQ(mixer.GetInputs().GetHead()->m_value, &b);
    mixer.Unlock();
    EXPECT_FALSE(mixer.RemoveInput(&a) && mixer.RemoveInput(&a));
    EXPECT_TRUE(mixer.isFinished());
    EXPECT_TRUE(mixer.RemoveAllInputs());
    EXPECT_EQ(mixer.GetInputs().GetCount(), 0u);
}

enum class Ramp { Multiply, Addition };

struct RampCase {
    const char* name;
    float initial;
    Ramp ramp;
    float target;
    float rate;   // per millisecond, factor (multiply) or step (addition)
    unsigned long frames;
    int snapBlock;   // the block at whose end the gain equals the target
};
void PrintTo(const RampCase& c, std::ostream* os) { *os << c.name; }

class VolumeRamps : public ::testing::TestWithParam<RampCase> {};

// The gain a block should carry after previous, computed independently in double precision.
double ExpectedGain(const RampCase& c, double previous)
{
    bool rising = c.target > c.initial;
    double milliseconds = static_cast<double>(c.frames) * 1000.0 / 44100.0;
    if (c.ramp == Ramp::Addition)
        return previous + (rising ? c.rate : -c.rate) * milliseconds;
    double factor = rising ? c.rate : 1.0 / c.rate;
    // A rise from silence starts where a fall ends.
    double from = rising ? std::max(previous, 0.0005) : previous;
    return from * std::pow(factor, milliseconds);
}

TEST_P(VolumeRamps, StepsOncePerBlockAndSnapsToTarget)
{
    const RampCase& c = GetParam();
    TestConstantUnit source(0.5f);
    ClsAudioVolumeUnit volume;
    volume.SetInput(&source);
    volume.SetVolume(c.initial);
    if (c.ramp == Ramp::Multiply)
        volume.SetVolumeMultiply(c.target, c.rate);
    else
        volume.SetVolumeAddition(c.target, c.rate);
    EXPECT_EQ(volume.GetFinalVolume(), c.target);

    ClsAudioBuffer buffer;
    ASSERT_TRUE(buffer.Alloc(c.frames, 2));
    double expected = c.initial;
    for (int block = 1; block <= c.snapBlock + 2; block++) {
        ASSERT_TRUE(volume.OnFillBuffer(0, buffer));
        float gain = volume.GetCurrentVolume();
        if (block < c.snapBlock) {
            expected = ExpectedGain(c, expected);
            ASSERT_NEAR(gain, expected, 1e-4) << "block " << block;
            ASSERT_NE(gain, c.target) << "snapped early at block " << block;
        } else {
            ASSERT_EQ(gain, c.target) << "block " << block;
        }
        // One gain for the whole block.
        ASSERT_FLOAT_EQ(buffer.m_pData[0], 0.5f * gain);
        ASSERT_FLOAT_EQ(buffer.m_pData[c.frames * 2 - 1], 0.5f * gain);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VolumeRamps,
    ::testing::Values(
        // 1024 frames are 23.2 ms: 1.01^-23.2 per block reaches 0.0005 after 32.9 blocks.
        RampCase {"MultiplyFadeOut1024", 1.0f, Ramp::Multiply, 0.0f, 1.01f, 1024, 33},
        // Per millisecond, so half the block takes twice the blocks for the same time.
        RampCase {"MultiplyFadeOut512", 1.0f, Ramp::Multiply, 0.0f, 1.01f, 512, 66},
        RampCase {"MultiplyToHalf", 1.0f, Ramp::Multiply, 0.5f, 1.01f, 1024, 3},
        // A rise from silence starts at 0.0005, where a fall ends, and takes as long as the fall.
        RampCase {"MultiplyFromSilenceRisesAsAFallEnds", 0.0f, Ramp::Multiply, 1.0f, 1.01f, 1024, 33},
        // 0.002 per millisecond: the whole range in half a second, 22 blocks of 23.2 ms.
        RampCase {"AdditionRise", 0.0f, Ramp::Addition, 1.0f, 0.002f, 1024, 22},
        // Per millisecond too: 16 times the blocks for the same time.
        RampCase {"AdditionRiseSmallBlocks", 0.0f, Ramp::Addition, 1.0f, 0.002f, 64, 345},
        RampCase {"AdditionFall", 1.0f, Ramp::Addition, 0.0f, 0.002f, 1024, 22},
        RampCase {"AdditionToQuarter", 1.0f, Ramp::Addition, 0.25f, 0.004f, 1024, 9},
        // Rates and steps that cannot carry the gain to the target (no number, a negative factor, a
        // factor that overflows from silence, no movement at all) reach it at once instead of leaving
        // a gain that is not a number or that never moves.
        RampCase {"MultiplyRateNotANumber", 1.0f, Ramp::Multiply, 0.5f, std::nanf(""), 1024, 1},
        RampCase {"MultiplyRateNegative", 1.0f, Ramp::Multiply, 0.5f, -2.0f, 1024, 1},
        RampCase {"MultiplyRateOverflowingFromSilence", 0.0f, Ramp::Multiply, 1.0f, 1e30f, 1024, 1},
        RampCase {"MultiplyRateOne", 1.0f, Ramp::Multiply, 0.5f, 1.0f, 1024, 1},
        RampCase {"AdditionStepNotANumber", 0.0f, Ramp::Addition, 1.0f, std::nanf(""), 1024, 1},
        RampCase {"AdditionStepZero", 1.0f, Ramp::Addition, 0.5f, 0.0f, 1024, 1},
        RampCase {"AdditionStepBelowTheGainsResolution", 1.0f, Ramp::Addition, 0.0f, 1e-12f, 1024, 1}),
    [](const ::testing::TestParamInfo<RampCase>& info) { return std::string(info.param.name); });

// Each setter ends the other kind of ramp: combining the two would settle short of the target and never
// snap (a falling factor with a rising step meet in between).
struct SwitchCase {
    const char* name;
    float initial;
    Ramp first;
    float firstTarget;
    float firstRate;
    int firstBlocks;   // blocks pulled before the second setter
    Ramp second;
    float secondTarget;
    float secondRate;
};
void PrintTo(const SwitchCase& c, std::ostream* os) { *os << c.name; }

class VolumeRampSwitch : public ::testing::TestWithParam<SwitchCase> {};

void SetRamp(ClsAudioVolumeUnit& volume, Ramp ramp, float target, float rate)
{
    if (ramp == Ramp::Multiply)
        volume.SetVolumeMultiply(target, rate);
    else
        volume.SetVolumeAddition(target, rate);
}

TEST_P(VolumeRampSwitch, ReachesTheLastSettersTargetAndSnaps)
{
    const SwitchCase& c = GetParam();
    TestConstantUnit source(0.5f);
    ClsAudioVolumeUnit volume;
    volume.SetInput(&source);
    ClsAudioBuffer buffer;
    ASSERT_TRUE(buffer.Alloc(1024, 2));
    volume.SetVolume(c.initial);
    SetRamp(volume, c.first, c.firstTarget, c.firstRate);
    for (int block = 0; block < c.firstBlocks; block++)
        volume.OnFillBuffer(0, buffer);
    SetRamp(volume, c.second, c.secondTarget, c.secondRate);
    int blocks = 0;
    while (volume.GetCurrentVolume() != c.secondTarget && blocks < 1000) {
        volume.OnFillBuffer(0, buffer);
        blocks++;
    }
    EXPECT_EQ(volume.GetCurrentVolume(), c.secondTarget) << "after " << blocks << " blocks";
    EXPECT_LE(blocks, 30);   // steadily, not by a late jump from a level where the ramp had stalled
    volume.OnFillBuffer(0, buffer);
    EXPECT_EQ(volume.GetCurrentVolume(), c.secondTarget);   // snapped: the ramp has ended
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VolumeRampSwitch,
    ::testing::Values(
        // A residual gain of 0.003 would otherwise climb only to 0.05 / (1 - 1.01^-23.2), about 0.24.
        SwitchCase {"FadeOutThenRiseByAddition", 1.0f, Ramp::Multiply, 0.0f, 1.01f, 25, Ramp::Addition, 0.8f, 0.002f},
        // A track at 0.25 would otherwise fade only to that same 0.24 and stay there.
        SwitchCase {"RiseByAdditionThenFadeOut", 0.0f, Ramp::Addition, 1.0f, 0.002f, 5, Ramp::Multiply, 0.0f, 1.01f},
        SwitchCase {"FallByAdditionThenMultiplyUp", 1.0f, Ramp::Addition, 0.0f, 0.001f, 5, Ramp::Multiply, 1.0f, 1.01f}),
    [](const ::testing::TestParamInfo<SwitchCase>& info) { return std::string(info.param.name); });

// A ramp given a new target between the gain sounding now and its previous target carries on towards the
// new one at its own pace: no block moves further than the ramp's step (as pressing soft fade-up twice, or
// a track volume changed again while it still ramps).
struct RetargetCase {
    const char* name;
    Ramp ramp;
    float initial;
    float firstTarget;
    int firstBlocks;
    float secondTarget;
    float rate;    // per millisecond, for both ramps
    int presses;   // times the second setter is called in a row
};
void PrintTo(const RetargetCase& c, std::ostream* os) { *os << c.name; }

class VolumeRetarget : public ::testing::TestWithParam<RetargetCase> {};

TEST_P(VolumeRetarget, EveryBlockMovesTowardsTheNewTargetByAtMostOneStep)
{
    const RetargetCase& c = GetParam();
    constexpr unsigned long s_frames = 1024;
    const double milliseconds = s_frames * 1000.0 / 44100.0;
    TestConstantUnit source(0.5f);
    ClsAudioVolumeUnit volume;
    volume.SetInput(&source);
    ClsAudioBuffer buffer;
    ASSERT_TRUE(buffer.Alloc(s_frames, 2));
    volume.SetVolume(c.initial);
    SetRamp(volume, c.ramp, c.firstTarget, c.rate);
    for (int block = 0; block < c.firstBlocks; block++)
        ASSERT_TRUE(volume.OnFillBuffer(0, buffer));
    double previous = buffer.m_pData[0] / 0.5;
    for (int press = 0; press < c.presses; press++)
        SetRamp(volume, c.ramp, c.secondTarget, c.rate);
    bool rising = c.secondTarget > previous;
    int blocks = 0;
    for (; previous != c.secondTarget && blocks < 200; blocks++) {
        ASSERT_TRUE(volume.OnFillBuffer(0, buffer));
        double gain = buffer.m_pData[0] / 0.5;
        double step = c.ramp == Ramp::Addition ? c.rate * milliseconds
                                               : previous * std::abs(std::pow(c.rate, rising ? milliseconds : -milliseconds) - 1.0);
        // The snap covers the last 0.0005 at most.
        double snapped = std::abs(c.secondTarget - previous) <= step + 0.0005 ? 0.0005 : 0.0;
        ASSERT_LE(std::abs(gain - previous), step + snapped + 1e-5) << "block " << blocks << " jumped from " << previous;
        ASSERT_EQ(gain > previous, rising) << "block " << blocks << " moved away from the target";
        previous = gain;
    }
    EXPECT_EQ(previous, c.secondTarget) << "reached after " << blocks << " blocks";
    EXPECT_GT(blocks, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VolumeRetarget,
    ::testing::Values(
        // The master fades out, then fade-up is pressed twice: 0.26 towards 1.0 at 1.002 per millisecond.
        RetargetCase {"FadeOutThenFadeUpTwice", Ramp::Multiply, 1.0f, 0.0f, 29, 1.0f, 1.002f, 2},
        RetargetCase {"MultiplyRiseRetargetedLower", Ramp::Multiply, 0.1f, 1.0f, 3, 0.6f, 1.01f, 1},
        RetargetCase {"MultiplyFallRetargetedHigher", Ramp::Multiply, 1.0f, 0.0f, 3, 0.2f, 1.01f, 1},
        RetargetCase {"AdditionFallRetargetedHigher", Ramp::Addition, 1.0f, 0.0f, 5, 0.3f, 0.001f, 1},
        RetargetCase {"AdditionRiseRetargetedLower", Ramp::Addition, 0.0f, 1.0f, 5, 0.6f, 0.001f, 1}),
    [](const ::testing::TestParamInfo<RetargetCase>& info) { return std::string(info.param.name); });

TEST(VolumeUnit, IgnoresGainsOutsideTheRange)
{
    ClsAudioVolumeUnit volume;
    volume.SetVolume(0.5f);
    volume.SetVolume(1.5f);
    volume.SetVolume(-0.1f);
    volume.SetVolumeMultiply(1.5f, 1.01f);
    volume.SetVolumeAddition(-0.1f, 0.05f);
    EXPECT_EQ(volume.GetCurrentVolume(), 0.5f);
    EXPECT_EQ(volume.GetFinalVolume(), 0.5f);
}

TEST(VolumeUnit, SilenceIsExactZerosAndNoInputStillSteps)
{
    TestConstantUnit source(-0.5f);
    ClsAudioVolumeUnit volume;
    ClsAudioBuffer buffer;
    ASSERT_TRUE(buffer.Alloc(128, 2));
    volume.SetVolume(1.0f);
    // 128 frames last 2.9 ms: half the range.
    volume.SetVolumeAddition(0.0f, 0.5f / (128.0f * 1000.0f / 44100.0f));
    EXPECT_FALSE(volume.OnFillBuffer(0, buffer));   // no input: nothing produced, but the ramp stepped
    EXPECT_EQ(volume.GetCurrentVolume(), 0.5f);
    EXPECT_TRUE(volume.isFinished());

    volume.SetInput(&source);
    ASSERT_TRUE(volume.OnFillBuffer(0, buffer));
    EXPECT_EQ(volume.GetCurrentVolume(), 0.0f);
    for (unsigned long long i = 0; i < 256; i++) {
        ASSERT_EQ(buffer.m_pData[i], 0.0f);
        ASSERT_FALSE(std::signbit(buffer.m_pData[i])) << "a scaled -0.0 at " << i;
    }
    source.m_produce = false;
    EXPECT_FALSE(volume.OnFillBuffer(0, buffer));
    volume.Stop();
    EXPECT_EQ(source.m_stops, 1);
}

// The application thread edits a mixer's list and its tracks' gains while another thread pulls it: the
// mixer's and the volume units' own locks keep every block whole (run under ThreadSanitizer too).
TEST(MixerUnit, EditsAndGainChangesRaceNoFill)
{
    TestConstantUnit source(0.25f);
    ClsAudioVolumeUnitEx tracks[4];
    for (ClsAudioVolumeUnitEx& track : tracks)
        track.SetInput(&source);
    ClsAudioMixerUnit mixer;
    mixer.AddInput(&tracks[0]);
    std::atomic<bool> running {true};
    std::atomic<long> wrong {0};
    std::thread puller([&] {
        ClsAudioBuffer buffer;
        buffer.Alloc(256, 2);
        for (unsigned long long position = 0; running.load(); position += 256) {
            if (!mixer.OnFillBuffer(position, buffer))
                continue;
            // Each input adds at most 0.25 (clipped to 0.99 in all), and a block carries one gain per track.
            float first = buffer.m_pData[0];
            if (first < 0.0f || first > ClsAudioMixerUnit::s_clip || buffer.m_pData[511] != first)
                wrong.fetch_add(1);
        }
    });
    for (int round = 0; round < 2000; round++) {
        ClsAudioVolumeUnitEx& track = tracks[round % 4];
        if (round % 3 == 0)
            mixer.AddInput(&track);
        else
            mixer.RemoveInput(&track);
        track.SetVolumeAddition(static_cast<float>(round % 10) / 10.0f, 0.05f);
        tracks[(round + 1) % 4].SetVolumeMultiply(static_cast<float>(round % 7) / 7.0f, 1.01f);
        mixer.Lock();
        for (auto* node = mixer.GetInputs().GetHead(); node != nullptr; node = node->m_next)
            dynamic_cast<ClsAudioVolumeUnitEx&>(*node->m_value).m_level = 0.5f;
        mixer.Unlock();
    }
    running = false;
    puller.join();
    EXPECT_EQ(wrong.load(), 0);
}
} // namespace
