// Decoder units on files the tests encode themselves: a Vorbis track placed on the timeline to the frame,
// silent before and after, catching up by skipping, ending with a filled block and then nothing; files it
// must refuse or convert; and MP3 previews of every shape decoded to stereo at 44100 Hz.
#include "audio/audioDecoderUnit.h"
#include "audio/audioMixerUnit.h"
#include "audio/audioPlayerUnit.h"
#include "audioFiles.h"
#include "audioTestUnits.h"
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {
constexpr unsigned long s_length = 44100;   // frames of every test file at 44100 Hz

// Fills the unit block by block from position 0 until a fill returns false (or limit frames have been
// asked for); the frames of every true fill, in order.
std::vector<float> DecodeAll(ClsAudioUnit& unit, unsigned long frames, unsigned long long limit = 10 * s_length)
{
    std::vector<float> out;
    ClsAudioBuffer buffer;
    EXPECT_TRUE(buffer.Alloc(frames, 2));
    for (unsigned long long position = 0; position < limit; position += frames) {
        if (!unit.OnFillBuffer(position, buffer))
            break;
        out.insert(out.end(), buffer.m_pData, buffer.m_pData + frames * 2);
    }
    return out;
}

class VorbisUnitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_sine = m_folder.File("sine.ogg");
        ASSERT_TRUE(WriteOggVorbis(m_sine, SineSamples(440.0, 0.5f, s_length, 2, 44100), 2, 44100));
    }

    // The file decoded from timeline position 0 in large blocks: what every placement must reproduce.
    std::vector<float> Reference(const std::string& path)
    {
        ClsAudioVorbisUnit unit;
        EXPECT_TRUE(unit.PlayFile(path.c_str(), 0));
        std::vector<float> samples = DecodeAll(unit, 4096);
        samples.resize(std::min<size_t>(samples.size(), s_length * 2));
        return samples;
    }

    TempFolder m_folder;
    std::string m_sine;
};

TEST_F(VorbisUnitTest, ImpulsePlacedOnTheTimelinePeaksAtItsStartFrame)
{
    std::string path = m_folder.File("impulse.ogg");
    ASSERT_TRUE(WriteOggVorbis(path, ImpulseSamples(0, 0.9f, 20000, 2), 2, 44100, 1.0f));
    ClsAudioVorbisUnit decoder;
    ClsAudioVolumeUnitEx track;
    ClsAudioMixerUnit mixer;
    ClsAudioPlayerUnitNull output;
    ASSERT_TRUE(decoder.PlayFile(path.c_str(), 12345));
    track.SetInput(&decoder);
    mixer.AddInput(&track);
    output.SetInput(&mixer);
    ASSERT_TRUE(output.Play());

    std::vector<float> samples(30720 * 2);
    for (size_t block = 0; block < 30; block++)
        ASSERT_TRUE(output.Pump(samples.data() + block * 2048, 1024));
    std::vector<float> left = ChannelOf(samples, 2, 0);
    auto peak = std::max_element(left.begin(), left.end(), [](float a, float b) { return std::fabs(a) < std::fabs(b); });
    EXPECT_NEAR(static_cast<double>(peak - left.begin()), 12345.0, 2.0);
    EXPECT_GT(std::fabs(*peak), 0.5f);
    EXPECT_TRUE(std::all_of(left.begin(), left.begin() + 12345, [](float s) { return s == 0.0f; }));
    output.Stop();
}

// Fills at the given positions; every frame must be the file's frame for its timeline position (silence
// before start), and the skips must be traced as given.
struct PlacementCase {
    const char* name;
    unsigned long long start;
    unsigned long frames;
    std::vector<unsigned long long> positions;
    std::vector<std::string> skips;
};
void PrintTo(const PlacementCase& c, std::ostream* os) { *os << c.name; }

class VorbisPlacement : public VorbisUnitTest, public ::testing::WithParamInterface<PlacementCase> {};

TEST_P(VorbisPlacement, DeliversEachFrameAtItsTimelinePosition)
{
    const PlacementCase& c = GetParam();
    std::vector<float> reference = Reference(m_sine);
    ASSERT_EQ(reference.size(), s_length * 2);
    LogCapture log;
    ClsAudioVorbisUnit unit;
    ASSERT_TRUE(unit.PlayFile(m_sine.c_str(), c.start));
    ClsAudioBuffer buffer;
    ASSERT_TRUE(buffer.Alloc(c.frames, 2));
    for (unsigned long long position : c.positions) {
        ASSERT_TRUE(unit.OnFillBuffer(position, buffer));
        for (unsigned long long i = 0; i < c.frames * 2; i++) {
            unsigned long long frame = position + i / 2;
            float expected = frame < c.start ? 0.0f : reference[(frame - c.start) * 2 + i % 2];
            ASSERT_EQ(buffer.m_pData[i], expected) << "fill at " << position << ", frame " << frame;
        }
    }
    EXPECT_EQ(log.Text(), "");   // nothing is logged from a fill
    unit.WriteTrace();
    std::string expected;
    for (const std::string& skip : c.skips)
        expected += skip;
    EXPECT_EQ(log.Text(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VorbisPlacement,
    ::testing::Values(
        PlacementCase {"StartBeyondTheBlockLeavesThePositionAlone", 5000, 1024, {0, 1024, 5000}, {}},
        PlacementCase {"BlockStraddlingTheStart", 1000, 1024, {0, 1024, 2048}, {}},
        PlacementCase {"StartOnABlockBoundary", 2048, 1024, {1024, 2048}, {}},
        PlacementCase {"FirstFillLateSkipsToIt", 0, 1024, {3000, 4024}, {"Skipping:3000,"}},
        PlacementCase {"MissedBlocksAreSkipped", 500, 512, {0, 512, 4096, 4608, 20000}, {"Skipping:3072,", "Skipping:14880,"}},
        PlacementCase {"SkipAcrossManyPackets", 100, 4096, {30000}, {"Skipping:29900,"}},
        PlacementCase {"PlacedAtTwoToTheSixtyThird", 1ull << 63, 1024, {(1ull << 63) - 1000, (1ull << 63) + 24}, {}}),
    [](const ::testing::TestParamInfo<PlacementCase>& info) { return std::string(info.param.name); });

// The block in which the file ends is filled, its tail silent; when the file ends exactly on a block
// boundary, the next block is a silent one. After that, false and nothing more.
struct EndCase {
    const char* name;
    unsigned long long start;
    unsigned long frames;
};
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class VorbisEnd : public VorbisUnitTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(VorbisEnd, FillsTheLastBlockThenStops)
{
    const EndCase& c = GetParam();
    std::vector<float> reference = Reference(m_sine);
    ClsAudioVorbisUnit unit;
    ASSERT_TRUE(unit.PlayFile(m_sine.c_str(), c.start));
    std::vector<float> out = DecodeAll(unit, c.frames);
    unsigned long long end = c.start + s_length;
    unsigned long long blocks = end / c.frames + 1;   // a partly filled last block or a silent one
    ASSERT_EQ(out.size(), blocks * c.frames * 2);
    for (unsigned long long i = 0; i < out.size(); i++) {
        unsigned long long frame = i / 2;
        float expected = frame < c.start || frame >= end ? 0.0f : reference[(frame - c.start) * 2 + i % 2];
        ASSERT_EQ(out[i], expected) << "frame " << frame;
    }
    EXPECT_TRUE(unit.isFinished());
    ClsAudioBuffer buffer;
    ASSERT_TRUE(buffer.Alloc(c.frames, 2));
    buffer.m_pData[0] = 7.0f;
    EXPECT_FALSE(unit.OnFillBuffer(blocks * c.frames, buffer));
    EXPECT_EQ(buffer.m_pData[0], 7.0f);
}

INSTANTIATE_TEST_SUITE_P(Cases, VorbisEnd,
                         ::testing::Values(EndCase {"EndsInsideABlock", 0, 1024},
                                           EndCase {"EndsOnABlockBoundary", 0, 900},
                                           EndCase {"PlacedAndEndsOnABlockBoundary", 900, 1000},
                                           EndCase {"PlacedLateWithLargeBlocks", 3000, 4096}),
                         [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

TEST_F(VorbisUnitTest, FillFarBeyondTheFileAtTheTopOfTheTimelineEndsInSilence)
{
    // The frames to skip plus the block's frames come to 2^64: the unit must still skip the whole file.
    ClsAudioVorbisUnit unit;
    ASSERT_TRUE(unit.PlayFile(m_sine.c_str(), 0));
    ClsAudioBuffer small, block;
    ASSERT_TRUE(small.Alloc(256, 2));
    ASSERT_TRUE(block.Alloc(1024, 2));
    ASSERT_TRUE(unit.OnFillBuffer(0, small));
    block.m_pData[0] = 7.0f;
    ASSERT_TRUE(unit.OnFillBuffer(0ull - 768, block));
    EXPECT_TRUE(std::all_of(block.m_pData, block.m_pData + 2048, [](float s) { return s == 0.0f; }));
    EXPECT_TRUE(unit.isFinished());
}

TEST_F(VorbisUnitTest, FinishedUnitTakesAnotherFile)
{
    ClsAudioVorbisUnit unit;
    EXPECT_TRUE(unit.isFinished());
    unit.Stop();   // never played: nothing to release
    ASSERT_TRUE(unit.PlayFile(m_sine.c_str(), 0));
    EXPECT_FALSE(unit.isFinished());
    DecodeAll(unit, 4096);
    ASSERT_TRUE(unit.isFinished());
    ASSERT_TRUE(unit.PlayFile(m_sine.c_str(), 100));
    std::vector<float> again = DecodeAll(unit, 4096);
    std::vector<float> reference = Reference(m_sine);
    ASSERT_GE(again.size(), (s_length + 100) * 2);
    EXPECT_TRUE(std::equal(reference.begin(), reference.end(), again.begin() + 200));
    ASSERT_TRUE(unit.PlayFile(m_sine.c_str(), 0));
    unit.Stop();
    EXPECT_TRUE(unit.isFinished());
}

TEST_F(VorbisUnitTest, MonoTrackSoundsOnBothChannels)
{
    std::string path = m_folder.File("mono.ogg");
    ASSERT_TRUE(WriteOggVorbis(path, SineSamples(440.0, 0.5f, s_length, 1, 44100), 1, 44100));
    ClsAudioVorbisUnit unit;
    ASSERT_TRUE(unit.PlayFile(path.c_str(), 0));
    std::vector<float> out = DecodeAll(unit, 1024);
    EXPECT_EQ(out.size(), (s_length / 1024 + 1) * 1024 * 2);
    std::vector<float> left = ChannelOf(out, 2, 0);
    EXPECT_EQ(left, ChannelOf(out, 2, 1));
    left.resize(s_length);
    EXPECT_NEAR(PeakFrequency(left, 400.0, 480.0, 1.0), 440.0, 1.0);
}

// Each channel of the block takes the file's channel of the same number, or its last one, whatever the
// block's width: a stereo file with a different tone on each side tells them apart.
TEST_F(VorbisUnitTest, EveryBlockChannelTakesItsOwnFileChannel)
{
    std::vector<float> left = SineSamples(440.0, 0.5f, s_length, 1, 44100);
    std::vector<float> right = SineSamples(660.0, 0.5f, s_length, 1, 44100);
    std::vector<float> both;
    for (unsigned long i = 0; i < s_length; i++)
        both.insert(both.end(), {left[i], right[i]});
    std::string path = m_folder.File("sides.ogg");
    ASSERT_TRUE(WriteOggVorbis(path, both, 2, 44100));
    const std::vector<std::vector<double>> widths = {{440.0}, {440.0, 660.0}, {440.0, 660.0, 660.0}};
    for (const std::vector<double>& tones : widths) {
        int channels = static_cast<int>(tones.size());
        SCOPED_TRACE(channels);
        ClsAudioVorbisUnit unit;
        ASSERT_TRUE(unit.PlayFile(path.c_str(), 0));
        ClsAudioBuffer buffer;
        ASSERT_TRUE(buffer.Alloc(1000, channels));
        std::vector<float> out;
        for (unsigned long long position = 0; position < s_length; position += 1000) {
            ASSERT_TRUE(unit.OnFillBuffer(position, buffer));
            out.insert(out.end(), buffer.m_pData, buffer.m_pData + 1000 * channels);
        }
        for (int channel = 0; channel < channels; channel++)
            EXPECT_NEAR(PeakFrequency(ChannelOf(out, channels, channel), 400.0, 700.0, 1.0), tones[channel], 1.0);
    }
}

// Files the unit must refuse, each with the line that says why; the unit stays finished.
struct RefusalCase {
    const char* name;
    const char* file;
    std::string log;
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class VorbisRefusal : public VorbisUnitTest, public ::testing::WithParamInterface<RefusalCase> {
protected:
    // Writes the case's file and returns its path.
    std::string MakeFile(const std::string& name)
    {
        std::string path = m_folder.File(name);
        if (name == "text.ogg")
            std::ofstream(path) << "This is not an Ogg file at all, only some text in its place.\n";
        if (name == "rate48000.ogg") {
            EXPECT_TRUE(WriteOggVorbis(path, SineSamples(440.0, 0.5f, 48000, 2, 48000), 2, 48000));
        }
        if (name == "channels3.ogg") {
            EXPECT_TRUE(WriteOggVorbis(path, SineSamples(440.0, 0.5f, 4410, 3, 44100), 3, 44100));
        }
        if (name == "headers.ogg") {
            std::filesystem::copy_file(m_sine, path);
            std::filesystem::resize_file(path, 200);
        }
        return path;
    }
};

TEST_P(VorbisRefusal, RefusesAtPlayFileWithAClearLine)
{
    const RefusalCase& c = GetParam();
    std::string path = MakeFile(c.file);
    LogCapture log;
    ClsAudioVorbisUnit unit;
    EXPECT_FALSE(unit.PlayFile(path.c_str(), 0));
    EXPECT_TRUE(unit.isFinished());
    std::string expected = c.log;
    size_t at = expected.find("%s");
    if (at != std::string::npos)
        expected.replace(at, 2, path);
    EXPECT_TRUE(log.Contains(expected)) << log.Text();
    ClsAudioBuffer buffer;
    ASSERT_TRUE(buffer.Alloc(256, 2));
    EXPECT_FALSE(unit.OnFillBuffer(0, buffer));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VorbisRefusal,
    ::testing::Values(
        RefusalCase {"MissingFile", "missing.ogg", "Failed to open file: %s\n"},
        RefusalCase {"NotOgg", "text.ogg", "Input does not appear to be an Ogg bitstream.\n"},
        RefusalCase {"CutInTheHeaders", "headers.ogg", "End of file before finding all Vorbis headers!\n"},
        RefusalCase {"Rate48000", "rate48000.ogg",
                     "Unsupported track format: 2 channels at 48000 Hz in %s (tracks must be mono or stereo at 44100 Hz)\n"},
        RefusalCase {"ThreeChannels", "channels3.ogg",
                     "Unsupported track format: 3 channels at 44100 Hz in %s (tracks must be mono or stereo at 44100 Hz)\n"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// Damaged files: the unit plays what it can decode, ends the file where the data ends, and reports
// corrupt stretches through its trace.
struct DamageCase {
    const char* name;
    bool truncate;   // cut the file in half; otherwise overwrite 3000 bytes in its middle
    unsigned long minFrames;
    unsigned long maxFrames;
    const char* log;
};
void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

class VorbisDamage : public VorbisUnitTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(VorbisDamage, PlaysWhatRemainsWithoutHarm)
{
    const DamageCase& c = GetParam();
    // Noise fills many pages, so the damage hits the middle of the sound, not its only page.
    std::vector<float> noise(s_length * 2);
    unsigned int seed = 1;
    for (float& sample : noise) {
        seed = seed * 1103515245u + 12345u;
        sample = static_cast<float>(seed >> 16) / 65536.0f - 0.5f;
    }
    std::string path = m_folder.File("damaged.ogg");
    ASSERT_TRUE(WriteOggVorbis(path, noise, 2, 44100));
    auto size = std::filesystem::file_size(path);
    if (c.truncate) {
        std::filesystem::resize_file(path, size / 2);
    } else {
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(static_cast<std::streamoff>(size / 2));
        file << std::string(3000, 'x');
    }
    LogCapture log;
    ClsAudioVorbisUnit unit;
    ASSERT_TRUE(unit.PlayFile(path.c_str(), 0));
    std::vector<float> out = DecodeAll(unit, 1024);
    EXPECT_TRUE(unit.isFinished());
    EXPECT_GE(out.size(), c.minFrames * 2);
    EXPECT_LE(out.size(), c.maxFrames * 2);
    unit.WriteTrace();
    EXPECT_EQ(log.Text(), c.log);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VorbisDamage,
    ::testing::Values(DamageCase {"CutInHalf", true, s_length / 4, s_length * 3 / 4, ""},
                      // The pages that held the overwritten bytes are lost; the track keeps its length less them.
                      DamageCase {"OverwrittenInTheMiddle", false, s_length / 2, s_length,
                                  "Corrupt or missing data in bitstream continuing...\n"}),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

// MP3 previews of any shape come out as stereo at 44100 Hz, a whole number of blocks long with a silent
// tail, after which the unit is finished.
struct Mp3Case {
    const char* name;
    int channels;
    long rate;
};
void PrintTo(const Mp3Case& c, std::ostream* os) { *os << c.name; }

class Mp3Unit : public ::testing::TestWithParam<Mp3Case> {};

TEST_P(Mp3Unit, DecodesToItsLengthAsStereoAt44100)
{
    const Mp3Case& c = GetParam();
    TempFolder folder;
    std::string path = folder.File("preview.mp3");
    unsigned long frames = static_cast<unsigned long>(c.rate);   // one second
    ASSERT_TRUE(WriteMp3(path, SineSamples(440.0, 0.5f, frames, c.channels, c.rate), c.channels, c.rate));
    ClsAudioMP3Unit unit;
    EXPECT_TRUE(unit.isFinished());
    ASSERT_TRUE(unit.PlayFile(path.c_str(), 0));
    EXPECT_FALSE(unit.isFinished());
    std::vector<float> out = DecodeAll(unit, 1000);
    EXPECT_TRUE(unit.isFinished());
    std::vector<float> left = ChannelOf(out, 2, 0);
    EXPECT_EQ(left, ChannelOf(out, 2, 1));
    // The sound ends where one second ends at 44100 Hz; the rest of the last block is silent.
    auto last = std::find_if(left.rbegin(), left.rend(), [](float s) { return std::fabs(s) > 0.01f; });
    size_t length = static_cast<size_t>(left.rend() - last);
    EXPECT_NEAR(static_cast<double>(length), 44100.0, 50.0);
    EXPECT_EQ(left.size(), 45000u);
    left.resize(44100);
    EXPECT_NEAR(PeakFrequency(left, 400.0, 480.0, 1.0), 440.0, 1.0);
    unit.Stop();
}

INSTANTIATE_TEST_SUITE_P(Cases, Mp3Unit,
                         ::testing::Values(Mp3Case {"Stereo44100", 2, 44100}, Mp3Case {"Mono44100", 1, 44100},
                                           Mp3Case {"Stereo48000", 2, 48000}, Mp3Case {"Mono22050", 1, 22050}),
                         [](const ::testing::TestParamInfo<Mp3Case>& info) { return std::string(info.param.name); });

// Damages every MPEG-1 layer III frame of an MP3 as a broken encoder would, keeping the frames' shape: each
// granule's side information claims the largest global gain (255) in one frame, more values than a granule
// holds in the next (which libmpg123 complains about, then drops).
void DamageMp3Frames(const std::string& path)
{
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    static const int s_kbps[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    auto setBits = [&](size_t bit, int count, unsigned value) {
        for (int i = 0; i < count; i++, bit++) {
            unsigned char mask = static_cast<unsigned char>(0x80u >> (bit % 8));
            bytes[bit / 8] = (value >> (count - 1 - i)) & 1u ? bytes[bit / 8] | mask : bytes[bit / 8] & ~mask;
        }
    };
    size_t frame = 0;
    for (size_t at = 0; at + 40 < bytes.size();) {
        bool header = bytes[at] == 0xFF && (bytes[at + 1] & 0xFE) == 0xFA && s_kbps[bytes[at + 2] >> 4] != 0 &&
                      (bytes[at + 2] & 0x0C) == 0;
        if (!header) {
            at++;
            continue;
        }
        bool mono = (bytes[at + 3] >> 6) == 3;
        bool crc = (bytes[at + 1] & 1) == 0;
        size_t side = (at + 4 + (crc ? 2 : 0)) * 8;
        int channels = mono ? 1 : 2;
        size_t granules = side + (mono ? 18 : 20);   // main_data_begin, private bits, scfsi
        for (int granule = 0; granule < 2 * channels; granule++) {
            size_t info = granules + static_cast<size_t>(granule) * 59;
            if (frame % 2 == 0)
                setBits(info + 21, 8, 255);   // global_gain
            else
                setBits(info + 12, 9, 511);   // big_values
        }
        frame++;
        at += 144000 * static_cast<size_t>(s_kbps[bytes[at + 2] >> 4]) / 44100 + ((bytes[at + 2] >> 1) & 1);
    }
    file.seekp(0);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Everything written to the process's error stream while it lives.
class StderrCapture {
public:
    explicit StderrCapture(const std::string& path) : m_path(path)
    {
        fflush(stderr);
        m_saved = dup(STDERR_FILENO);
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, STDERR_FILENO);
        close(fd);
    }
    ~StderrCapture() { Restore(); }
    std::string Text()
    {
        Restore();
        std::ifstream file(m_path);
        return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    }

private:
    void Restore()
    {
        if (m_saved < 0)
            return;
        fflush(stderr);
        dup2(m_saved, STDERR_FILENO);
        close(m_saved);
        m_saved = -1;
    }
    std::string m_path;
    int m_saved = -1;
};

// A damaged preview plays through the output within full scale, and the decoder says nothing on the
// thread that pulls it.
TEST(Mp3UnitFile, DamagedPreviewStaysWithinFullScaleAndQuietOnTheDeviceThread)
{
    TempFolder folder;
    std::string path = folder.File("damaged.mp3");
    ASSERT_TRUE(WriteMp3(path, SineSamples(440.0, 0.5f, s_length, 2, 44100), 2, 44100));
    DamageMp3Frames(path);
    ClsAudioMP3Unit unit;
    ASSERT_TRUE(unit.PlayFile(path.c_str(), 0));
    ClsAudioPlayerUnitNull output;
    output.SetInput(&unit);
    ASSERT_TRUE(output.Play());
    std::vector<float> heard(2 * s_length * 2);
    StderrCapture errors(folder.File("stderr.txt"));
    for (size_t at = 0; at < heard.size(); at += 2 * ClsAudioPlayerUnit::s_device_frames)
        output.Pump(heard.data() + at, std::min<unsigned long>(ClsAudioPlayerUnit::s_device_frames, (heard.size() - at) / 2));
    EXPECT_EQ(errors.Text(), "") << "written while the device pulled the decoder";
    float peak = 0.0f;
    for (float sample : heard) {
        ASSERT_TRUE(std::isfinite(sample));
        peak = std::max(peak, std::fabs(sample));
    }
    EXPECT_LE(peak, 1.0f);
    EXPECT_GT(peak, 0.5f) << "the damaged frames still decode to something loud";
    // What the decoder had to say reaches the log from the owner's thread.
    LogCapture log;
    output.Stop();
}

// Whatever a track holds (a file encoded beyond full scale, a unit that gives infinities or no numbers),
// the samples handed to the device are finite and within full scale.
TEST(OutputLimit, SamplesReachingTheDeviceAreFiniteAndWithinFullScale)
{
    TempFolder folder;
    std::string loud = folder.File("loud.ogg");
    ASSERT_TRUE(WriteOggVorbis(loud, SineSamples(440.0, 20.0f, s_length, 2, 44100), 2, 44100));
    ClsAudioVorbisUnit vorbis;
    ASSERT_TRUE(vorbis.PlayFile(loud.c_str(), 0));
    TestConstantUnit infinite(INFINITY);
    TestConstantUnit notANumber(std::nanf(""));
    TestConstantUnit negative(-3.0f);
    struct Case {
        const char* name;
        ClsAudioUnit* unit;
        float expected;   // every sample's value, or NaN for a tone clipped at full scale
    } cases[] = {{"loud Vorbis", &vorbis, std::nanf("")},
                 {"infinity", &infinite, 0.0f},
                 {"not a number", &notANumber, 0.0f},
                 {"below full scale", &negative, -1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClsAudioPlayerUnitNull output;
        output.SetInput(c.unit);
        ASSERT_TRUE(output.Play());
        std::vector<float> heard(s_length * 2 / 2);
        ASSERT_TRUE(output.Pump(heard.data(), s_length / 2));
        float peak = 0.0f;
        for (float sample : heard) {
            ASSERT_TRUE(std::isfinite(sample));
            ASSERT_LE(std::fabs(sample), 1.0f);
            if (!std::isnan(c.expected)) {
                ASSERT_EQ(sample, c.expected);
            }
            peak = std::max(peak, std::fabs(sample));
        }
        if (std::isnan(c.expected)) {
            EXPECT_EQ(peak, 1.0f) << "the tone itself goes far beyond full scale";
        }
        output.SetInput(nullptr);
    }
}

TEST(Mp3UnitFile, MissingFileIsLoggedAndEndsAfterOneSilentBlock)
{
    TempFolder folder;
    std::string path = folder.File("missing.mp3");
    LogCapture log;
    ClsAudioMP3Unit unit;
    EXPECT_FALSE(unit.PlayFile(path.c_str(), 0));
    EXPECT_TRUE(log.Contains("Failed to open file: " + path + "\n"));
    EXPECT_FALSE(unit.isFinished());
    ClsAudioBuffer buffer;
    ASSERT_TRUE(buffer.Alloc(512, 2));
    std::fill_n(buffer.m_pData, 1024, 7.0f);
    EXPECT_TRUE(unit.OnFillBuffer(0, buffer));
    EXPECT_TRUE(std::all_of(buffer.m_pData, buffer.m_pData + 1024, [](float s) { return s == 0.0f; }));
    EXPECT_TRUE(unit.isFinished());
    EXPECT_FALSE(unit.OnFillBuffer(512, buffer));
}
} // namespace
