// Double buffer: where the prefetch is anchored (started by the owner or, failing that, by the first fill),
// the ring filled before the first read and reads across its end never short, an ended input's last frames
// followed by silence, reads that never wait for a stalled input, short reads counted once per read and only
// when frames are truly missing, and a whole chain (tone, pitch unit, double buffer) played to its end while
// the key changes on another thread.
#include "audio/audioDoubleBufferUnit.h"
#include "audio/audioPitchUnit.h"
#include "audioTestUnits.h"
#include "rollingAverage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace {
constexpr unsigned long s_block = 1024;

// Fills blocks of frames from position on; the recording of every block. Paced, each read waits until the
// ring holds the block, as a device at its own pace leaves the prefetch the time; unpaced, reads follow each
// other as fast as they can.
std::vector<float> Pull(ClsAudioDoubleBufferUnit& unit, unsigned long blocks, unsigned long long position = 0,
                        bool paced = true, unsigned long frames = s_block)
{
    std::vector<float> recording;
    std::vector<float> samples(frames * 2);
    ClsAudioBuffer buffer;
    buffer.Set(samples.data(), frames, 2);
    for (unsigned long i = 0; i < blocks; i++, position += frames) {
        if (paced) {
            EXPECT_TRUE(WaitUntil([&] { return unit.HasPrefetched(frames); }));
        }
        EXPECT_TRUE(unit.OnFillBuffer(position, buffer));
        recording.insert(recording.end(), samples.begin(), samples.end());
    }
    return recording;
}

float ToneAt(unsigned long long frame)
{
    return 0.5f * static_cast<float>(std::cos(2.0 * std::numbers::pi * std::fmod(440.0 * frame / 44100.0, 1.0)));
}

// Walks a recording's left channel: every sounding frame must be the tone's next frame from first on, so
// reads may be late (silence in between) but never lose, repeat or reorder a frame. The tone frames heard.
unsigned long long ToneFramesInOrder(const std::vector<float>& recording, unsigned long long first)
{
    unsigned long long next = first;
    for (size_t i = 0; i < recording.size(); i += 2) {
        if (recording[i] == 0.0f && ToneAt(next) != 0.0f)
            continue;
        EXPECT_FLOAT_EQ(recording[i], ToneAt(next)) << "frame " << i / 2;
        if (recording[i] != ToneAt(next))
            return next - first;
        next++;
    }
    return next - first;
}
} // namespace

TEST(RollingAverage, AveragesTheLastValuesAdded)
{
    ClsRollingAverage<int> average;
    average.Add(1);
    EXPECT_EQ(average.GetCount(), 0u) << "nothing is kept without storage";
    ASSERT_TRUE(average.Create(100));
    for (int i = 0; i < 99; i++)
        average.Add(i < 15 ? 1 : 0);
    EXPECT_FALSE(average.IsFull());
    average.Add(0);
    EXPECT_TRUE(average.IsFull());
    EXPECT_DOUBLE_EQ(average.GetAverage(), 0.15);
    for (int i = 0; i < 10; i++)   // the oldest ten, all short, give way
        average.Add(0);
    EXPECT_DOUBLE_EQ(average.GetAverage(), 0.05);
    average.Clear();
    EXPECT_EQ(average.GetCount(), 0u);
    EXPECT_DOUBLE_EQ(average.GetAverage(), 0.0);
}

TEST(DoubleBuffer, PrefetchStartsWhereTheOwnerOrTheFirstFillPutsIt)
{
    struct Case {
        bool startedByOwner;
        unsigned long long ownerPosition;
        unsigned long long fillPosition;
        unsigned long long expected;   // the tone's frame the first recorded frame holds
    };
    const Case cases[] = {{true, 5000, 0, 5000}, {false, 0, 7000, 7000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        TestToneUnit tone(440.0, 0.5f);
        ClsAudioDoubleBufferUnit unit;
        unit.SetInput(&tone);
        if (c.startedByOwner) {
            ASSERT_TRUE(unit.StartPrefetch(2, c.ownerPosition));
            EXPECT_TRUE(unit.IsRunning());
        }
        std::vector<float> recording = Pull(unit, 10, c.fillPosition);
        EXPECT_TRUE(unit.IsRunning());
        // A start by the device's read cannot wait for the ring: that first read is silence, counted short.
        unsigned long long silent = c.startedByOwner ? 0 : s_block;
        for (unsigned long long frame = 0; frame < silent; frame++)
            ASSERT_EQ(recording[frame * 2 + 1], 0.0f) << "frame " << frame;
        for (unsigned long long frame = silent; frame < 10 * s_block; frame += 997)
            ASSERT_FLOAT_EQ(recording[frame * 2 + 1], ToneAt(c.expected + frame - silent)) << "frame " << frame;
        EXPECT_EQ(unit.GetShortReads(), c.startedByOwner ? 0u : 1u);
        EXPECT_EQ(tone.m_misplaced.load(), c.expected == 0 ? 0 : 1) << "one jump to the anchor, then in sequence";

        unit.Stop();
        EXPECT_FALSE(unit.IsRunning());
        EXPECT_EQ(tone.m_stops.load(), 1);
    }
}

TEST(DoubleBuffer, EndedInputGivesItsLastFramesThenSilenceAndFinishes)
{
    TestToneUnit tone(440.0, 0.5f);
    tone.m_end = ClsAudioDoubleBufferUnit::s_top_up_frames;   // the whole tone fits the first top-up
    ClsAudioDoubleBufferUnit unit;
    unit.SetInput(&tone);
    ASSERT_TRUE(unit.StartPrefetch(2, 0));

    std::vector<float> first(2400 * 2);
    ClsAudioBuffer buffer;
    buffer.Set(first.data(), 2400, 2);
    EXPECT_TRUE(unit.OnFillBuffer(0, buffer));
    EXPECT_FALSE(unit.isFinished()) << "300 frames are still in the ring";

    std::vector<float> last(s_block * 2, 7.0f);
    buffer.Set(last.data(), s_block, 2);
    EXPECT_TRUE(unit.OnFillBuffer(2400, buffer));
    for (unsigned long long frame = 0; frame < s_block; frame++)
        ASSERT_FLOAT_EQ(last[frame * 2], frame < 300 ? ToneAt(2400 + frame) : 0.0f) << "frame " << frame;
    EXPECT_TRUE(unit.isFinished());
    unit.Stop();
}

TEST(DoubleBuffer, InputThatEndedWhileTheRingHoldsAudioFinishesOnlyOnceThatAudioIsPlayed)
{
    // Counts the prefetch's looks that find the input ended.
    class WatchedTone : public TestToneUnit {
    public:
        using TestToneUnit::TestToneUnit;
        bool isFinished() override
        {
            bool ended = TestToneUnit::isFinished();
            if (ended)
                m_endedLooks.fetch_add(1);
            return ended;
        }
        std::atomic<int> m_endedLooks {0};
    };
    WatchedTone tone(440.0, 0.5f);
    tone.m_end = ClsAudioDoubleBufferUnit::s_top_up_frames;   // the whole tone fits the first top-up
    ClsAudioDoubleBufferUnit unit;
    unit.SetInput(&tone);
    ASSERT_TRUE(unit.StartPrefetch(2, 0));

    // Every read wakes the prefetch, which looks at the input again. Once it has found the input ended
    // twice, it has surely noted the first time, and most of the tone is still in the ring.
    std::vector<float> small(100 * 2);
    ClsAudioBuffer buffer;
    buffer.Set(small.data(), 100, 2);
    unsigned long long position = 0;
    for (int read = 0; read < 2; ++read) {
        const int before = tone.m_endedLooks.load();
        ASSERT_TRUE(unit.OnFillBuffer(position, buffer));
        position += 100;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (tone.m_endedLooks.load() <= before && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
    }
    ASSERT_GE(tone.m_endedLooks.load(), 2);
    EXPECT_FALSE(unit.isFinished()) << "the tone's last frames are still in the ring";

    const unsigned long rest = ClsAudioDoubleBufferUnit::s_top_up_frames - static_cast<unsigned long>(position);
    std::vector<float> last(rest * 2, 7.0f);
    buffer.Set(last.data(), rest, 2);
    ASSERT_TRUE(unit.OnFillBuffer(position, buffer));
    for (unsigned long frame = 0; frame < rest; frame += 97)
        ASSERT_FLOAT_EQ(last[frame * 2], ToneAt(position + frame)) << "frame " << frame;
    EXPECT_TRUE(unit.isFinished());
    unit.Stop();
}

TEST(DoubleBuffer, SlowInputRaisesTheUnderrunAverage)
{
    TestToneUnit tone(440.0, 0.5f);
    tone.m_delay = std::chrono::milliseconds(5);
    ClsAudioDoubleBufferUnit unit;
    unit.SetInput(&tone);
    unit.SetThreadPriority(ClsThread::ePriorityInteractive);   // refused or not, the prefetch runs
    ASSERT_TRUE(unit.StartPrefetch(2, 0));

    // Fewer than 100 reads so far: nothing is averaged yet.
    std::vector<float> recording = Pull(unit, 15, 0, false);
    EXPECT_EQ(unit.GetMaxUnderrun(), 0.0);
    std::vector<float> rest = Pull(unit, 200, 15 * s_block, false);
    recording.insert(recording.end(), rest.begin(), rest.end());
    EXPECT_GE(unit.GetMaxUnderrun(), 0.1) << "the owner's threshold for offering the faster engine";
    // Late (silence where the ring ran dry), but in order, and every read short exactly once.
    EXPECT_GT(ToneFramesInOrder(recording, 0), 5 * s_block);
    unsigned long silentReads = 0;
    for (size_t block = 0; block < 215; block++)
        silentReads += recording[(block * s_block + s_block - 1) * 2] == 0.0f ? 1 : 0;
    EXPECT_EQ(unit.GetShortReads(), silentReads) << "a short read is one that ends in silence";

    unit.Stop();
    ASSERT_TRUE(unit.StartPrefetch(2, 0));
    EXPECT_EQ(unit.GetMaxUnderrun(), 0.0) << "every start begins fresh statistics";
    unit.Stop();
}

// Reads that the input keeps ahead of are never short and carry every frame in order: the first reads after a
// start, as the ring is filled before the device's first read even by a slow input (a start waits for
// nothing), and reads that cross the end of the ring's storage (the ring is not a multiple of the block).
TEST(DoubleBuffer, ReadsTheInputKeepsAheadOfAreNeverShort)
{
    const struct {
        const char* name;
        int delay_ms;   // each fill of the input
        unsigned long blocks;
        bool paced;
    } cases[] = {
        {"the first reads, from an input as slow as the finer engine's first fills", 20, 4, false},
        {"reads across the ring's end", 0, 300, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestToneUnit tone(440.0, 0.5f);
        tone.m_delay = std::chrono::milliseconds(c.delay_ms);
        ClsAudioDoubleBufferUnit unit;
        unit.SetInput(&tone);
        ASSERT_TRUE(unit.StartPrefetch(2, 0));
        std::vector<float> recording = Pull(unit, c.blocks, 0, c.paced);
        EXPECT_EQ(ToneFramesInOrder(recording, 0), c.blocks * s_block);
        EXPECT_EQ(unit.GetShortReads(), 0u);
        EXPECT_EQ(unit.GetMaxUnderrun(), 0.0);
        unit.Stop();
    }
}

// A stalled input never holds the device's read: it returns what the ring holds and silence while the input
// is still stalled, and the frames follow in order once the input moves again.
TEST(DoubleBuffer, ReadsNeverWaitForAStalledInput)
{
    TestToneUnit tone(440.0, 0.5f);
    ClsAudioDoubleBufferUnit unit;
    unit.SetInput(&tone);
    ASSERT_TRUE(unit.StartPrefetch(2, 0));
    tone.m_hold.store(true);
    std::vector<float> recording;
    std::atomic<bool> done {false};
    std::thread device([&] {
        // More than the ring can hold: the reads run past what was prefetched before the stall.
        recording = Pull(unit, 30, 0, false);
        done.store(true);
    });
    EXPECT_TRUE(WaitUntil([&] { return done.load(); })) << "a read waited for the stalled input";
    bool stalledThroughout = tone.m_hold.load();
    tone.m_hold.store(false);
    device.join();
    EXPECT_TRUE(stalledThroughout);
    unsigned long long heard = ToneFramesInOrder(recording, 0);
    EXPECT_GE(heard, ClsAudioDoubleBufferUnit::s_low_frames) << "what the ring held before the stall";
    EXPECT_LT(heard, 30 * s_block);
    EXPECT_GT(unit.GetShortReads(), 0u);
    std::vector<float> after = Pull(unit, 10, 30 * s_block);
    EXPECT_EQ(ToneFramesInOrder(after, heard), 10 * s_block) << "the stalled frames follow, none lost";
    unit.Stop();
}

TEST(DoubleBuffer, ChainPlaysToTheEndOfItsTailWhileTheKeyChanges)
{
    constexpr unsigned long long s_end = 3 * 44100;
    TestToneUnit tone(440.0, 0.5f);
    tone.m_end = s_end;
    ClsAudioPitchUnit pitch;
    pitch.SetInput(&tone);
    pitch.SetEngine(-1);
    ClsAudioDoubleBufferUnit unit;
    unit.SetInput(&pitch);
    ASSERT_TRUE(unit.StartPrefetch(2, 0));

    std::atomic<bool> playing {true};
    std::thread application([&] {
        for (int semitones = 0; playing.load(); semitones = (semitones + 1) % 3) {
            pitch.SetPitch(semitones);
            pitch.SetStretch(semitones * 5);
            (void)pitch.GetCurrentSample();
            std::this_thread::yield();
        }
    });
    std::vector<float> recording;
    unsigned long blocks = 0;
    for (; !unit.isFinished() && blocks < 1000; blocks++) {
        std::vector<float> block = Pull(unit, 1, blocks * s_block);
        recording.insert(recording.end(), block.begin(), block.end());
    }
    playing.store(false);
    application.join();
    EXPECT_LT(blocks, 1000u) << "the chain finishes once its tail has been played";
    EXPECT_TRUE(pitch.isFinished());
    size_t sounding = 0;
    for (size_t i = 0; i < recording.size(); i += 2)
        sounding += std::fabs(recording[i]) > 0.02f ? 1 : 0;
    EXPECT_GT(sounding, s_end / 2) << "most of three seconds at up to 10% faster sound";
    pitch.SetPitch(0);
    pitch.SetStretch(0);

    // The prefetch left the ring empty; a new anchor starts the chain again.
    pitch.SetCurrentSample(0);
    tone.m_finished.store(false);
    tone.m_end = 2 * s_end;
    EXPECT_FALSE(unit.isFinished());
    unit.Stop();
}
