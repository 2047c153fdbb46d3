// The output's contract, driven block by block through the pumped device: positions and the running
// frame count, silence when nothing was produced, a render path that allocates and logs nothing, Play
// and Stop and how Stop reaches the graph, and the factory that lets a graph owner's tests swap in the
// pumped device.
#include "audio/audioPlayerUnit.h"
#include "audioTestUnits.h"
#include "support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#ifdef __SANITIZE_ADDRESS__
// AddressSanitizer's runtime calls these hooks on every heap allocation and release of any thread.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*on_malloc)(const volatile void*, size_t),
                                                         void (*on_free)(const volatile void*));
// Defined only where the compiler announces AddressSanitizer. Without it the counting helpers
// below drop out, and RenderPathAllocatesNothingAndLogsNothing skips itself instead of passing
// without having counted.
#define VELMORA_ALLOCATION_HOOKS 1
#endif

namespace {
#ifdef VELMORA_ALLOCATION_HOOKS
// Heap allocations made on this thread while counting is on.
thread_local bool t_counting = false;
// Per thread, because the hook runs for the allocations of every thread and only those of the
// measuring thread may count. It is never reset by SetCounting, so a measurement sets it to 0
// first.
thread_local long t_allocations = 0;

// Runs inside the allocator, so it must not allocate itself; it touches nothing but the two
// thread-local variables.
void CountAllocation(const volatile void*, size_t)
{
    if (t_counting)
        t_allocations++;
}

// The hooks are installed as a pair; releases do not enter the count.
void IgnoreRelease(const volatile void*) {}

// The compiler takes malloc for a call that reads no variable of ours, so without the fences it could
// move the switch across the allocation.
void SetCounting(bool on)
{
    // A signal fence is enough here: only the compiler's ordering within this one thread matters,
    // not what other threads see.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    t_counting = on;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}
#endif

// Counts the device starts and stops underneath the output.
class CountingNullOutput : public ClsAudioPlayerUnitNull {
public:
    // Raised before the base class is asked, so a start that failed would count as well.
    int m_starts = 0;
    int m_stops = 0;

protected:
    bool OnStartDevice() override
    {
        m_starts++;
        return ClsAudioPlayerUnitNull::OnStartDevice();
    }
    void OnStopDevice() override
    {
        m_stops++;
        ClsAudioPlayerUnitNull::OnStopDevice();
    }
};

class NullOutputTest : public ::testing::Test {
protected:
    // Every test begins with the tone connected but nothing playing; a test that wants no input
    // disconnects it with SetInput(nullptr).
    void SetUp() override { output.SetInput(&tone); }

    // Pumps frames and returns what the device received.
    std::vector<float> Pump(unsigned long frames)
    {
        // Two interleaved samples per frame. The 7.0 is neither silence nor a value the tone of
        // amplitude 0.5 can reach, so a sample the output failed to write stays visible.
        std::vector<float> samples(frames * 2, 7.0f);
        EXPECT_TRUE(output.Pump(samples.data(), frames));
        return samples;
    }

    // Declared before the output, so it is destroyed after it: the output holds a pointer to the
    // tone and must not outlive it.
    TestToneUnit tone {440.0, 0.5f};
    CountingNullOutput output;
};
} // namespace

TEST_F(NullOutputTest, PullsTheInputAtTheRunningFrameCount)
{
    ASSERT_TRUE(output.Play());
    // Uneven sizes, so that a position computed from a fixed block size would go wrong: the blocks
    // start at frames 0, 1024, 1025, 1358, 5454 and 6478, and the total is 6485.
    unsigned long blocks[] = {1024, 1, 333, 4096, 1024, 7};
    unsigned long long total = 0;
    for (unsigned long frames : blocks) {
        std::vector<float> samples = Pump(frames);
        // The tone is a cosine, 0.5 at frame 0. The check stands before total is raised because
        // the first sample of a block belongs to the count reached before that block.
        EXPECT_FLOAT_EQ(samples[0], 0.5f * static_cast<float>(std::cos(2.0 * std::numbers::pi * 440.0 * static_cast<double>(total) / 44100.0)));
        total += frames;
        EXPECT_EQ(output.GetCurrentSample(), total);
    }
    EXPECT_EQ(tone.m_frames.load(), total);
    EXPECT_EQ(tone.m_misplaced.load(), 0);
}

TEST_F(NullOutputTest, SplitsALargePumpIntoDeviceSizedBlocks)
{
    ASSERT_TRUE(output.Play());
    Pump(10000);
    // Three fills for 10000 frames, the largest of s_max_frames, fit a limit between 3334 and 4999
    // frames: a smaller one would need a fourth fill, a larger one only two.
    EXPECT_EQ(tone.m_fills.load(), 3);
    EXPECT_EQ(tone.m_largest.load(), ClsAudioPlayerUnit::s_max_frames);
    EXPECT_EQ(output.GetCurrentSample(), 10000u);
    EXPECT_EQ(tone.m_misplaced.load(), 0);
}

TEST_F(NullOutputTest, DeliversSilenceWhenNothingWasProduced)
{
    struct Case {
        const char* name;
        bool connected;
        bool produces;
    } cases[] = {{"no input", false, true}, {"input returns false", true, false}};
    for (const Case& c : cases) {
        output.SetInput(c.connected ? &tone : nullptr);
        tone.m_produce = c.produces;
        ASSERT_TRUE(output.Play());
        std::vector<float> samples = Pump(1500);
        // 1500 frames are 3000 samples. Pump handed the buffer over filled with 7.0, so these
        // zeros were written by the output and are not left over.
        EXPECT_EQ(samples, std::vector<float>(3000, 0.0f)) << c.name;
        EXPECT_EQ(output.GetCurrentSample(), 1500u) << c.name << ": silent blocks still count";
        // Needed between the cases: Play on a playing output keeps the count, so the second case
        // would otherwise read 3000 instead of 1500.
        output.Stop();
    }
}

TEST_F(NullOutputTest, StopResetsTheCountAndStopsTheGraphEvenWhenStopped)
{
    output.Stop();
    EXPECT_EQ(tone.m_stops.load(), 1) << "stopping a stopped output still stops its input";
    // The device hook is not reached, since no device was started; only the input hears of this
    // Stop.
    EXPECT_EQ(output.m_stops, 0);

    ASSERT_TRUE(output.Play());
    Pump(2048);
    output.Stop();
    EXPECT_FALSE(output.isPlaying());
    EXPECT_EQ(output.GetCurrentSample(), 0u);
    // One stop from the call before any play and one from the call after it, while the device
    // itself was stopped once.
    EXPECT_EQ(tone.m_stops.load(), 2);
    EXPECT_EQ(output.m_stops, 1);

    std::vector<float> untouched(200, 7.0f);
    EXPECT_FALSE(output.Pump(untouched.data(), 100)) << "a stopped device pulls nothing";
    EXPECT_EQ(untouched, std::vector<float>(200, 7.0f));
    // The 2048 frames fitted into one block, and the refused Pump added no fill.
    EXPECT_EQ(tone.m_fills.load(), 1);

    ASSERT_TRUE(output.Play());
    Pump(10);
    EXPECT_EQ(output.GetCurrentSample(), 10u);
    EXPECT_EQ(tone.m_misplaced.load(), 0) << "after a stop the graph is pulled from position 0 again";
}

TEST_F(NullOutputTest, ALostDeviceIsReportedOnceAndPlayStartsADeviceWhereItStopped)
{
    int losses = 0;
    bool playingDuringReport = true;
    // The handler runs inside LoseDevice and records what isPlaying says at that moment. Code that
    // waits for isPlaying to turn false can therefore rely on the report having been made already.
    output.SetDeviceLostHandler([&] {
        losses++;
        playingDuringReport = output.isPlaying();
    });
    output.LoseDevice();
    EXPECT_EQ(losses, 0) << "a stopped device has nothing to lose";

    ASSERT_TRUE(output.Play());
    Pump(1500);
    output.LoseDevice();
    output.LoseDevice();
    EXPECT_EQ(losses, 1);
    EXPECT_TRUE(playingDuringReport) << "the owner hears of the loss before the output turns not playing";
    EXPECT_FALSE(output.isPlaying());
    std::vector<float> untouched(200, 7.0f);
    EXPECT_FALSE(output.Pump(untouched.data(), 100)) << "a lost device pulls nothing";
    // Unlike Stop, a loss keeps the frame count, so that the next Play can go on from it.
    EXPECT_EQ(output.GetCurrentSample(), 1500u);

    ASSERT_TRUE(output.Play());
    EXPECT_TRUE(output.isPlaying());
    // By now the lost device has been stopped exactly once, and the second Play has started
    // another.
    EXPECT_EQ(output.m_stops, 1);
    EXPECT_EQ(output.m_starts, 2);
    Pump(500);
    // 1500 frames from before the loss and 500 after it.
    EXPECT_EQ(output.GetCurrentSample(), 2000u);
    EXPECT_EQ(tone.m_misplaced.load(), 0) << "the graph goes on where the lost device left it";
    // A loss does not stop the graph; only Stop does that.
    EXPECT_EQ(tone.m_stops.load(), 0);

    output.LoseDevice();
    // Stop after a loss still does its full work: the count returns to 0 and the input is stopped,
    // although nothing was playing any more.
    output.Stop();
    EXPECT_EQ(output.GetCurrentSample(), 0u);
    EXPECT_EQ(tone.m_stops.load(), 1);
    ASSERT_TRUE(output.Play());
    EXPECT_TRUE(output.isPlaying());
    output.LoseDevice();
    // One loss for each of the three plays; the call on the stopped output and the repeated call
    // added none.
    EXPECT_EQ(losses, 3) << "every play can lose its device once";
}

TEST_F(NullOutputTest, PlayWhilePlayingStartsTheDeviceOnce)
{
    EXPECT_FALSE(output.isPlaying());
    ASSERT_TRUE(output.Play());
    // Moves the count off 0, so that a second Play that started over would show.
    Pump(500);
    EXPECT_TRUE(output.Play());
    EXPECT_TRUE(output.isPlaying());
    EXPECT_EQ(output.m_starts, 1);
    EXPECT_EQ(output.GetCurrentSample(), 500u);
}

TEST_F(NullOutputTest, ForwardsFillAndFinishedToItsInput)
{
    std::vector<float> samples(64);
    ClsAudioBuffer buffer;
    // The buffer only views the vector: 32 frames of 2 channels are its 64 samples.
    buffer.Set(samples.data(), 32, 2);
    // Called directly, without Play, so the position is the caller's: frame 100 gives about
    // 0.49995, where frame 0 would give 0.5.
    EXPECT_TRUE(output.OnFillBuffer(100, buffer));
    EXPECT_FLOAT_EQ(samples[0], 0.5f * static_cast<float>(std::cos(2.0 * std::numbers::pi * 440.0 * 100.0 / 44100.0)));
    EXPECT_FALSE(output.isFinished());
    tone.m_finished = true;
    EXPECT_TRUE(output.isFinished());

    output.SetInput(nullptr);
    // With no input there is nothing left to play, so the output counts as finished and a fill
    // reports that nothing was produced.
    EXPECT_TRUE(output.isFinished());
    EXPECT_FALSE(output.OnFillBuffer(0, buffer));
}

TEST_F(NullOutputTest, DeviceThreadRendersWhileTheOwnerHoldsTheOutputLock)
{
    ASSERT_TRUE(output.Lock());
    ASSERT_TRUE(output.Lock()) << "the output lock is recursive";
    ASSERT_TRUE(output.Play());
    std::atomic<bool> rendered {false};
    // Stands in for the device's own thread. The lock is held by the test thread, so a render path
    // that took it would block here.
    std::thread device([this, &rendered] {
        std::vector<float> samples(2048);
        output.Pump(samples.data(), 1024);
        rendered = true;
    });
    // Waits at most 500 times 10 ms, about 5 seconds, so a blocked render path fails the test
    // instead of hanging it.
    for (int wait = 0; wait < 500 && !rendered; wait++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Must not be an ASSERT: returning here would destroy a joinable thread, which ends the
    // program. The lock is released before the join for a like reason, since a blocked thread
    // could then finish.
    EXPECT_TRUE(rendered.load()) << "the render path waited for the output lock";
    EXPECT_TRUE(output.Unlock());
    EXPECT_TRUE(output.Unlock());
    device.join();
    EXPECT_EQ(output.GetCurrentSample(), 1024u);
}

TEST_F(NullOutputTest, RenderPathAllocatesNothingAndLogsNothing)
{
#ifndef VELMORA_ALLOCATION_HOOKS
    GTEST_SKIP() << "allocations are counted through AddressSanitizer's hooks";
#else
    // Static, so that repeating the test in one process does not install the hooks again. The
    // installer returns 0 when it fails.
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(CountAllocation, IgnoreRelease) != 0;
    ASSERT_TRUE(installed);
    t_allocations = 0;
    SetCounting(true);
    // The volatile pointer keeps the compiler from removing a malloc whose memory is never used.
    // Without this probe, a hook that never ran would make every count below a false 0.
    void* volatile probe = malloc(16);
    SetCounting(false);
    free(probe);
    ASSERT_EQ(t_allocations, 1) << "the hook sees this thread's allocations";

    struct Case {
        const char* name;
        bool connected;
        bool produces;
    } cases[] = {{"tone", true, true}, {"input returns false", true, false}, {"no input", false, true}};
    // Allocated before counting starts, and large enough for a pump that is split into several
    // blocks.
    std::vector<float> samples(2 * 10000);
    LogCapture log;
    for (const Case& c : cases) {
        output.SetInput(c.connected ? &tone : nullptr);
        tone.m_produce = c.produces;
        ASSERT_TRUE(output.Play());
        // Reset after Play, because only the render path has to do without allocations, not the
        // start of the device.
        t_allocations = 0;
        SetCounting(true);
        // Goes to the output directly: the fixture's Pump builds a vector, which would be counted.
        output.Pump(samples.data(), 10000);
        // Switched off before the check, whose failure message may allocate.
        SetCounting(false);
        EXPECT_EQ(t_allocations, 0) << c.name;
        output.Stop();
    }
    EXPECT_EQ(log.Text(), "");
#endif
}

TEST(AudioPlayerFactory, CreatesTheSdlOutputUnlessATestReplacesIt)
{
    // SDL's dummy driver has a single output device, so the platform outputs here live one at a time.
    ScopedEnvironment driver("SDL_AUDIODRIVER", "dummy");
    std::unique_ptr<ClsAudioPlayerUnit> output(ClsAudioPlayerUnit::CreatePlayer());
    EXPECT_NE(dynamic_cast<ClsAudioPlayerUnitSDL*>(output.get()), nullptr);

    ClsAudioPlayerUnit::SetFactory([]() -> ClsAudioPlayerUnit* { return new ClsAudioPlayerUnitNull(); });
    output.reset(ClsAudioPlayerUnit::CreatePlayer());
    // The factory is shared by the whole process, so it is taken back at once; left in place it
    // would reach every later test that calls CreatePlayer.
    ClsAudioPlayerUnit::SetFactory(nullptr);
    EXPECT_NE(dynamic_cast<ClsAudioPlayerUnitNull*>(output.get()), nullptr);

    // The argument is evaluated before the old output is deleted, so both exist for a moment. The
    // old one is the pumped output here, which keeps to the one SDL device.
    output.reset(ClsAudioPlayerUnit::CreatePlayer());
    EXPECT_NE(dynamic_cast<ClsAudioPlayerUnitSDL*>(output.get()), nullptr);
}
