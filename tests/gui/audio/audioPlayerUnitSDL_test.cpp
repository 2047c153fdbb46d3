// The SDL output end to end through SDL's disk driver, which writes every block the device plays to a
// raw file of interleaved floats: what the graph produced must be in the file, at 440 Hz, frame for frame,
// and nothing may be pulled once Stop has returned. A stopped output holds no device, so nothing at all is
// written meanwhile, and its next play is heard from its first frame. A missing device must be reported, not
// hidden.
#include "audio/audioPlayerUnit.h"
#include "audioTestUnits.h"
#include "support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

namespace {
class DiskOutputTest : public ::testing::Test {
protected:
    std::unique_ptr<ClsAudioPlayerUnit> OpenOutput()
    {
        return std::unique_ptr<ClsAudioPlayerUnit>(ClsAudioPlayerUnit::CreatePlayer());
    }
    // Plays output on a device that writes to the named file in the test's folder (a device reads the file's
    // name when Play opens it).
    bool PlayTo(ClsAudioPlayerUnit& output, const std::string& name)
    {
        ScopedEnvironment file("SDL_DISKAUDIOFILE", folder.File(name).c_str());
        return output.Play();
    }

    // The frames of a recording from its first to its last non-silent frame; a fill that produced nothing
    // leaves silence.
    std::vector<float> Recorded(const std::string& name)
    {
        std::string bytes = ReadFileText(folder.File(name));
        std::vector<float> samples(bytes.size() / sizeof(float));
        memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
        size_t first = 0;
        while (first < samples.size() && samples[first] == 0.0f)
            first++;
        size_t end = samples.size();
        while (end > first && samples[end - 1] == 0.0f)
            end--;
        return std::vector<float>(samples.begin() + static_cast<long>(first / 2 * 2),
                                  samples.begin() + static_cast<long>((end + 1) / 2 * 2));
    }

    TempFolder folder;
    ScopedEnvironment driver {"SDL_AUDIODRIVER", "disk"};
    // A block every 2 ms instead of every 23 ms: the device runs about ten times faster than real time.
    ScopedEnvironment delay {"SDL_DISKAUDIODELAY", "2"};
};

double RootMeanSquare(const std::vector<float>& samples)
{
    double sum = 0.0;
    for (float sample : samples)
        sum += static_cast<double>(sample) * sample;
    return std::sqrt(sum / static_cast<double>(samples.size()));
}
} // namespace

TEST_F(DiskOutputTest, PlaysA440HzToneFrameForFrameAndNothingAfterStop)
{
    TestToneUnit tone(440.0, 0.5f);
    unsigned long long delivered = 0;
    {
        std::unique_ptr<ClsAudioPlayerUnit> output = OpenOutput();
        output->SetInput(&tone);
        // The graph owner holds the output lock around Play and Stop; the device must not need it.
        ASSERT_TRUE(output->Lock());
        ASSERT_TRUE(PlayTo(*output, "tone.raw"));
        EXPECT_TRUE(output->isPlaying());
        ASSERT_TRUE(WaitUntil([&] { return tone.m_frames.load() >= 44100; }));
        unsigned long long counted = output->GetCurrentSample();
        unsigned long long produced = tone.m_frames.load();
        EXPECT_GE(produced, counted);
        EXPECT_LE(produced, output->GetCurrentSample() + ClsAudioPlayerUnit::s_device_frames);

        output->Stop();
        long fills = tone.m_fills.load();
        delivered = tone.m_frames.load();
        EXPECT_FALSE(output->isPlaying());
        EXPECT_EQ(output->GetCurrentSample(), 0u);
        EXPECT_EQ(tone.m_stops.load(), 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        EXPECT_EQ(tone.m_fills.load(), fills) << "a render call ran after Stop returned";
        EXPECT_TRUE(output->Unlock());
    }
    EXPECT_EQ(tone.m_misplaced.load(), 0) << "every fill starts at the count of frames delivered before it";
    EXPECT_EQ(tone.m_largest.load(), ClsAudioPlayerUnit::s_device_frames);

    std::vector<float> recorded = Recorded("tone.raw");
    ASSERT_EQ(recorded.size(), delivered * 2) << "the device played exactly the frames the graph delivered";
    std::vector<float> left = ChannelOf(recorded, 2, 0);
    EXPECT_EQ(left, ChannelOf(recorded, 2, 1));
    left.resize(44100);
    EXPECT_NEAR(PeakFrequency(left, 400.0, 480.0, 0.1), 440.0, 1.0);
    EXPECT_NEAR(RootMeanSquare(left), 0.5 / std::sqrt(2.0), 0.005);
}

TEST_F(DiskOutputTest, TwoOutputsPlayAtOnceEachOnItsOwnDevice)
{
    TestToneUnit low(440.0, 0.5f);
    TestToneUnit high(660.0, 0.25f);
    {
        std::unique_ptr<ClsAudioPlayerUnit> first = OpenOutput();
        std::unique_ptr<ClsAudioPlayerUnit> second = OpenOutput();
        first->SetInput(&low);
        second->SetInput(&high);
        ASSERT_TRUE(PlayTo(*first, "first.raw"));
        ASSERT_TRUE(PlayTo(*second, "second.raw"));
        ASSERT_TRUE(WaitUntil([&] { return low.m_frames.load() >= 22050 && high.m_frames.load() >= 22050; }));
    }
    struct Case {
        const char* file;
        double frequency;
    } cases[] = {{"first.raw", 440.0}, {"second.raw", 660.0}};
    for (const Case& c : cases) {
        std::vector<float> left = ChannelOf(Recorded(c.file), 2, 0);
        ASSERT_GE(left.size(), 22050u) << c.file;
        left.resize(22050);
        EXPECT_NEAR(PeakFrequency(left, 300.0, 800.0, 0.5), c.frequency, 1.0) << c.file;
    }
}

TEST_F(DiskOutputTest, ADeviceLostWhilePlayingStopsThePullAndTheNextPlayOpensTheDefaultDevice)
{
    TestToneUnit tone(440.0, 0.5f);
    std::unique_ptr<ClsAudioPlayerUnit> output;
    std::atomic<int> losses {0};
    {
        // Writing to a full device fails at the first block, as a device that was unplugged does.
        ScopedEnvironment file("SDL_DISKAUDIOFILE", "/dev/full");
        output.reset(ClsAudioPlayerUnit::CreatePlayer());
        output->SetInput(&tone);
        output->SetDeviceLostHandler([&] { losses.fetch_add(1); });
        ASSERT_TRUE(output->Play());
        ASSERT_TRUE(WaitUntil([&] { return !output->isPlaying(); })) << "the loss went unnoticed";
    }
    EXPECT_EQ(losses.load(), 1);
    unsigned long long count = output->GetCurrentSample();
    long fills = tone.m_fills.load();
    EXPECT_LE(count, 2 * ClsAudioPlayerUnit::s_device_frames);
    // SDL goes on calling a lost device's callback every 23 ms; none of those calls may pull the graph.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(tone.m_fills.load(), fills);
    EXPECT_EQ(output->GetCurrentSample(), count);
    EXPECT_FALSE(output->isPlaying());
    EXPECT_EQ(losses.load(), 1) << "the owner hears of the loss once";

    unsigned long long before = tone.m_frames.load();
    {
        ScopedEnvironment file("SDL_DISKAUDIOFILE", folder.File("after.raw").c_str());
        ASSERT_TRUE(output->Play());
    }
    EXPECT_TRUE(output->isPlaying());
    ASSERT_TRUE(WaitUntil([&] { return tone.m_frames.load() >= before + 22050; }));
    output.reset();
    EXPECT_EQ(losses.load(), 1);
    EXPECT_EQ(tone.m_misplaced.load(), 0) << "the graph goes on where the lost device stopped pulling it";
    std::vector<float> left = ChannelOf(Recorded("after.raw"), 2, 0);
    ASSERT_GE(left.size(), 22050u);
    left.resize(22050);
    EXPECT_NEAR(PeakFrequency(left, 300.0, 800.0, 0.5), 440.0, 1.0);
}

// Between plays no device is open: nothing is written (a paused SDL device would go on writing silence on
// its own thread), and the next play opens the device again and is heard from its first frame, the frame
// count starting again at 0.
TEST_F(DiskOutputTest, StoppedOutputHoldsNoDeviceAndItsNextPlayStartsAtItsFirstFrame)
{
    TestToneUnit tone(440.0, 0.5f);
    std::unique_ptr<ClsAudioPlayerUnit> output = OpenOutput();
    auto* sdl = dynamic_cast<ClsAudioPlayerUnitSDL*>(output.get());
    ASSERT_NE(sdl, nullptr);
    EXPECT_FALSE(sdl->IsDeviceOpen()) << "nothing plays yet";
    output->SetInput(&tone);
    for (const char* name : {"first.raw", "second.raw"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(PlayTo(*output, name));
        EXPECT_TRUE(sdl->IsDeviceOpen());
        ASSERT_TRUE(WaitUntil([&] { return output->GetCurrentSample() >= 8192; }));
        output->Stop();
        EXPECT_FALSE(sdl->IsDeviceOpen());
        const auto written = std::filesystem::file_size(folder.File(name));
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        EXPECT_EQ(std::filesystem::file_size(folder.File(name)), written) << "written while stopped";
        // SDL's device thread writes silence while a freshly opened device waits to be unpaused, so the
        // recording may open with a block of silence; the tone must follow it from its first frame.
        const std::vector<float> recorded = Recorded(name);
        ASSERT_GE(recorded.size(), 2u);
        EXPECT_EQ(recorded[0], 0.5f) << "the tone is heard from its first frame";
        EXPECT_EQ(recorded[1], 0.5f);
    }
    EXPECT_EQ(tone.m_misplaced.load(), 0) << "each play pulls from frame 0";
}

TEST(SdlOutputWithoutDevice, PlayReportsTheFailureAndTheNextPlayOpensADeviceThatAppeared)
{
    TempFolder folder;
    struct Case {
        const char* name;
        const char* driver;
        std::string file;
        const char* failedCall;
    } cases[] = {
        {"unknown driver", "nosuchdriver", folder.File("out.raw"), "SDL_InitSubSystem(SDL_INIT_AUDIO) failed with error: "},
        {"device cannot open", "disk", folder.File("missing/out.raw"), "SDL_OpenAudioDevice(NULL, 0, &desired, &obtained, 0) failed with error: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestToneUnit tone(440.0, 0.5f);
        ScopedEnvironment delay("SDL_DISKAUDIODELAY", "2");
        std::unique_ptr<ClsAudioPlayerUnit> output;
        {
            ScopedEnvironment driver("SDL_AUDIODRIVER", c.driver);
            ScopedEnvironment file("SDL_DISKAUDIOFILE", c.file.c_str());
            LogCapture log;
            output.reset(ClsAudioPlayerUnit::CreatePlayer());
            output->SetInput(&tone);
            EXPECT_FALSE(output->Play());
            EXPECT_FALSE(output->isPlaying());
            EXPECT_TRUE(log.Contains(c.failedCall)) << log.Text();
            output->Stop();
            EXPECT_EQ(tone.m_stops.load(), 1);
            EXPECT_EQ(output->GetCurrentSample(), 0u);
            EXPECT_EQ(tone.m_fills.load(), 0);
        }
        ScopedEnvironment driver("SDL_AUDIODRIVER", "disk");
        ScopedEnvironment file("SDL_DISKAUDIOFILE", folder.File("later.raw").c_str());
        ASSERT_TRUE(output->Play());
        EXPECT_TRUE(WaitUntil([&] { return output->GetCurrentSample() >= 4096; }));
        output.reset();
    }
}
