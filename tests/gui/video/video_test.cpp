// Video decoder, renderer and draw item against WebM files made by vpxenc and the test's Matroska writer:
// frame rates declared and guessed, track choice, looping, the double buffer and its readers.
#include "video/video.h"

#include "draw/draw.h"
#include "support.h"
#include "videoFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>

namespace {

constexpr int s_width = 64;
constexpr int s_height = 48;

// Ten frames whose grey tells them apart after a lossy codec.
std::vector<int> TenLevels()
{
    // Levels run from 30 to 210 in steps of 20, wide enough apart for the tolerance of 6 used when
    // pictures are compared.
    std::vector<int> levels;
    for (int k = 0; k < 10; k++)
        levels.push_back(30 + 20 * k);
    return levels;
}

// Builds the test videos inside a temporary folder: levels are encoded to IVF, read back as
// compressed frames, and wrapped in a Matroska file whose declared rate and block spacing are
// chosen separately.
class VideoTest : public ::testing::Test {
protected:
    std::vector<std::string> Frames(std::string const& codec, int fps, std::vector<int> const& levels)
    {
        std::string ivf = m_folder.File(codec + ".ivf");
        // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in
        // a function that returns one. The IVF name depends on the codec alone, so a later call
        // with the same codec reuses the path; the frames are returned as strings in memory.
        EXPECT_TRUE(EncodeGreyFrames(ivf, codec, fps, s_width, s_height, levels, true));
        return ReadIvfFrames(ivf);
    }
    // A one-track file of the given codec and declared rate (0: none), frames frame_ms apart.
    std::string Webm(std::string const& name, std::string const& codec, double declared, int frame_ms,
                     std::vector<int> const& levels)
    {
        std::string path = m_folder.File(name);
        // The frames are always encoded at 25 frames per second, so the declared rate and frame_ms
        // set the timing in the container independently of the encoder. Any codec name other than
        // "vp9" is labelled VP8.
        FixtureTrack track {codec == "vp9" ? "V_VP9" : "V_VP8", s_width, s_height, declared,
                            Frames(codec, 25, levels), frame_ms};
        EXPECT_TRUE(WriteMatroska(path, {track}));
        return path;
    }
    // The grey of the decoder's last picture (its centre pixel).
    static int PictureGrey(ClsVideoDecoder const& decoder)
    {
        int w = 0;
        int h = 0;
        unsigned char const* pixels = decoder.GetPicture(w, h);
        // Without a picture the result is -1, which lies too far from the expected greys to pass.
        // For 64 x 48 the centre pixel starts at byte (24 * 64 + 32) * 4 = 6272, and one channel
        // is enough for a grey picture.
        return pixels == nullptr ? -1 : pixels[(std::size_t(h / 2) * std::size_t(w) + std::size_t(w / 2)) * 4];
    }

    TempFolder m_folder;
};

// Waits in real time for the decoder's own thread; false after 10 s.
template <typename Condition>
bool WaitFor(Condition done)
{
    // Up to 1000 polls 10 ms apart. The condition is tested before each sleep, so one that already
    // holds costs no delay.
    for (int i = 0; i < 1000; i++) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST_F(VideoTest, FrameRatesDeclaredOrGuessedGiveTheTimerAndTheDrawDelay)
{
    std::string vpxenc = m_folder.File("vpxenc.webm");
    std::vector<int> thirty(30, 128);
    // The last argument is false here and true where Frames needs IVF, so this file comes straight
    // from the encoder as WebM rather than from the Matroska writer.
    ASSERT_TRUE(EncodeGreyFrames(vpxenc, "vp8", 25, s_width, s_height, thirty, false));
    struct Case {
        const char* name;
        std::string file;
        double rate;
        int period;
    } cases[] = {
        {"VP8 declared 25", Webm("vp8.webm", "vp8", 25, 40, TenLevels()), 25, 40},
        {"VP9 declared 30", Webm("vp9.webm", "vp9", 30, 33, TenLevels()), 30, 33},
        {"vpxenc, no rate, 40 ms apart", vpxenc, 25, 40},
        {"declared 29.97", Webm("ntsc.webm", "vp8", 29.97, 33, TenLevels()), 29.97, 33},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the renderer, so it is destroyed after it; the renderer is given a plain
        // pointer to this decoder.
        ClsVideoDecoder decoder;
        ASSERT_TRUE(decoder.Init(c.file.c_str(), true));
        EXPECT_NEAR(decoder.GetRefreshRate(), c.rate, 1e-9);
        EXPECT_EQ(decoder.GetPeriod(), c.period);
        // Held in a shared_ptr because the draw item takes the renderer that way and may outlive
        // its other owners.
        auto renderer = std::make_shared<ClsVideoRenderer>();
        renderer->Init(&decoder);
        renderer->Start();
        EXPECT_TRUE(decoder.IsRunning());
        // The draw item must report the decoder's own period, so that redraws keep pace with
        // decoding.
        EXPECT_EQ(ClsVideoDraw(renderer, 0, 0, nullptr).m_delay, c.period);
        renderer->Destroy();
        EXPECT_FALSE(decoder.IsRunning());
    }
}

TEST_F(VideoTest, GuessingMeasuresTheFirstSecondOfBlocks)
{
    ClsVideoDecoder decoder;
    // 40 ms apart: 26 blocks reach one second, giving 25 frames per second whatever follows.
    ASSERT_TRUE(decoder.Init(Webm("guess.webm", "vp8", 0, 40, std::vector<int>(60, 100)).c_str(), true));
    EXPECT_DOUBLE_EQ(decoder.GuessFrameRate(), 25.0);
    // A single block gives no rate: the timer falls back to 40 ms.
    ClsVideoDecoder single;
    ASSERT_TRUE(single.Init(Webm("single.webm", "vp8", 0, 40, {100}).c_str(), true));
    // Accepts NaN, an infinity, zero or a negative result, since one timestamp has no interval to
    // divide by. The refresh rate must then read as a plain 0.
    EXPECT_FALSE(std::isfinite(single.GuessFrameRate()) && single.GuessFrameRate() > 0);
    EXPECT_EQ(single.GetRefreshRate(), 0);
    EXPECT_EQ(single.GetPeriod(), 40);
}

TEST_F(VideoTest, PeriodsAndCodecThreads)
{
    // The period is 1000 / rate in whole milliseconds: 29.97 gives about 33.4 and becomes 33. At
    // 5000 the quotient is 0.2, and the result is held at 1 so the timer never gets a zero period.
    // Rates that are zero, negative, NaN or infinite fall back to 40.
    struct {
        double rate;
        int period;
    } periods[] = {{0, 40}, {NAN, 40}, {-5, 40}, {INFINITY, 40}, {25, 40}, {30, 33}, {29.97, 33}, {5000, 1}};
    for (auto const& p : periods)
        EXPECT_EQ(ClsVideoDecoder::FramePeriod(p.rate), p.period) << p.rate;
    // One processor is left free, but there is always at least one thread, even when the processor
    // count is reported as 0.
    struct {
        int processors;
        int threads;
    } threads[] = {{0, 1}, {1, 1}, {2, 1}, {8, 7}};
    for (auto const& t : threads)
        EXPECT_EQ(ClsVideoDecoder::ThreadsFor(t.processors), t.threads) << t.processors;
}

TEST_F(VideoTest, TheFirstVp8OrVp9TrackIsDecodedPastATrackOfAnotherCodec)
{
    std::string path = m_folder.File("second.mkv");
    std::vector<std::string> junk(10, std::string(200, '\x17'));
    // The first track differs in codec, size and rate, so a decoder that took any of these from it
    // would fail: the rate must be 30, not 25.
    FixtureTrack other {"V_MPEG4/ISO/AVC", 320, 240, 25, junk, 40};
    FixtureTrack vp9 {"V_VP9", s_width, s_height, 30, Frames("vp9", 30, TenLevels()), 33};
    ASSERT_TRUE(WriteMatroska(path, {other, vp9}));
    ClsVideoDecoder decoder;
    ASSERT_TRUE(decoder.Init(path.c_str(), false));
    EXPECT_EQ(decoder.GetRefreshRate(), 30);
    for (int k = 0; k < 10; k++) {
        ASSERT_TRUE(decoder.Tick()) << k;
        // Block numbers count within the chosen track, starting at 0 although the file also holds
        // the other track's blocks.
        EXPECT_EQ(decoder.GetBlock(), k);
        EXPECT_NEAR(PictureGrey(decoder), GreyOfLuma(TenLevels()[std::size_t(k)]), 6) << k;
    }
}

TEST_F(VideoTest, ALoopingVideoRestartsAtItsFirstBlockWithoutAGapAndAnotherStops)
{
    std::string path = Webm("loop.webm", "vp8", 25, 40, TenLevels());
    ClsVideoDecoder looping;
    ASSERT_TRUE(looping.Init(path.c_str(), true));
    // 25 ticks over 10 blocks cover two full rounds and half of a third. Tick 10 must already show
    // block 0, so returning to the start may not use up a tick.
    for (int tick = 0; tick < 25; tick++) {
        ASSERT_TRUE(looping.Tick()) << tick;
        EXPECT_EQ(looping.GetBlock(), tick % 10) << tick;
        EXPECT_NEAR(PictureGrey(looping), GreyOfLuma(TenLevels()[std::size_t(tick % 10)]), 6) << tick;
    }
    ClsVideoDecoder once;
    ASSERT_TRUE(once.Init(path.c_str(), false));
    for (int tick = 0; tick < 10; tick++)
        ASSERT_TRUE(once.Tick()) << tick;
    // The eleventh tick finds no block and reports false, while the block number stays at the last
    // one shown.
    EXPECT_FALSE(once.Tick()) << "the end of a video that does not loop";
    EXPECT_EQ(once.GetBlock(), 9);
}

TEST_F(VideoTest, FilesWithoutADecodableTrackAreRefused)
{
    std::string text = m_folder.File("text.webm");
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // decoder opens the file.
    std::ofstream(text) << "not a video at all";
    std::string good = Webm("good.webm", "vp8", 25, 40, TenLevels());
    std::string truncated = m_folder.File("truncated.webm");
    std::ofstream(truncated, std::ios::binary) << ReadFileText(good).substr(0, 300);
    std::string other = m_folder.File("avc.mkv");
    ASSERT_TRUE(WriteMatroska(other, {FixtureTrack {"V_MPEG4/ISO/AVC", 64, 48, 25, {"abc", "def"}, 40}}));
    // Four ways to have nothing decodable: no file, a file that is not Matroska, one cut after 300
    // bytes, and a well-formed one whose single track has another codec. After a refused Init,
    // Tick must simply return false.
    for (std::string const& file : {m_folder.File("missing.webm"), text, truncated, other}) {
        ClsVideoDecoder decoder;
        EXPECT_FALSE(decoder.Init(file.c_str(), true)) << file;
        EXPECT_FALSE(decoder.IsInit());
        EXPECT_FALSE(decoder.Tick());
    }
}

TEST_F(VideoTest, DamagedBlocksAreSkipped)
{
    std::vector<std::string> frames = Frames("vp8", 25, TenLevels());
    frames[3] = std::string(50, '\x55');  // no VP8 frame: decoding fails
    std::string path = m_folder.File("damaged.webm");
    ASSERT_TRUE(WriteMatroska(path, {FixtureTrack {"V_VP8", s_width, s_height, 25, frames, 40}}));
    ClsVideoDecoder decoder;
    ASSERT_TRUE(decoder.Init(path.c_str(), true));
    std::vector<long> shown;
    // Nine ticks cover ten blocks, because the tick that meets block 3 moves on to block 4 instead
    // of failing or showing nothing.
    for (int tick = 0; tick < 9; tick++) {
        ASSERT_TRUE(decoder.Tick());
        shown.push_back(decoder.GetBlock());
    }
    EXPECT_EQ(shown, (std::vector<long> {0, 1, 2, 4, 5, 6, 7, 8, 9}));
}

// libvpx sizes its buffers from a frame's header alone: a 64 × 48 track whose key frame claims
// 12000 × 12000 pixels would cost it over a gigabyte and seconds of work. Such a frame is skipped
// before libvpx sees it (the tick keeps the heap small and the next good key frame is shown), and a
// stream of nothing but such frames is given up.
TEST_F(VideoTest, FramesClaimingMorePixelsThanTheirTrackAreSkipped)
{
    // 12000 is 0x2EE0, which fits the 14-bit VP8 fields and leaves the two bits above them zero.
    constexpr unsigned claim = 12000;
    // VP8 key frame: 14-bit width and height right after the start code.
    auto vp8 = [](std::string& frame) {
        // Width is at bytes 6 and 7 and height at 8 and 9, low byte first: 0xE0, then 0x2E.
        for (int at : {6, 8})
            frame[std::size_t(at)] = char(claim & 0xff), frame[std::size_t(at) + 1] = char(claim >> 8);
    };
    // VP9 profile 0 key frame: width − 1 and height − 1, 16 bits each, from bit 36 (after the marker,
    // profile and flags, the sync code and the colour space and range).
    auto vp9 = [](std::string& frame) {
        // The fields are not byte aligned, so the value is written bit by bit, highest first. Bit
        // 36 is in byte 4 under mask 0x80 >> 4 = 0x08; width fills bits 36 to 51 and height 52 to
        // 67.
        for (int at : {36, 52})
            for (int bit = 0; bit < 16; bit++) {
                std::size_t i = std::size_t(at + bit);
                unsigned char mask = static_cast<unsigned char>(0x80 >> (i % 8));
                bool set = (((claim - 1) >> (15 - bit)) & 1) != 0;
                frame[i / 8] = char(set ? frame[i / 8] | mask : frame[i / 8] & ~mask);
            }
    };
    struct Case {
        std::string codec;
        std::function<void(std::string&)> enlarge;
    };
    for (Case const& c : std::vector<Case> {{"vp8", vp8}, {"vp9", vp9}}) {
        std::vector<std::string> good = Frames(c.codec, 25, {60, 200});
        // A copy of a real key frame with nothing but its size changed, so the claim alone is what
        // sets it apart from the good frame.
        std::string bomb = good[0];
        c.enlarge(bomb);
        std::string id = c.codec == "vp9" ? "V_VP9" : "V_VP8";
        std::string mixed = m_folder.File(c.codec + "-mixed.webm"), bombs = m_folder.File(c.codec + "-bombs.webm");
        ASSERT_TRUE(WriteMatroska(mixed, {FixtureTrack {id, s_width, s_height, 25, {bomb, good[0], good[1]}, 40}}));
        ASSERT_TRUE(WriteMatroska(bombs, {FixtureTrack {id, s_width, s_height, 25, {bomb, bomb, bomb}, 40}}));

        ClsVideoDecoder decoder;
        ASSERT_TRUE(decoder.Init(mixed.c_str(), false)) << c.codec;
        // Signed, because the heap may also shrink during the tick and an unsigned difference
        // would wrap. The limit is 64 MiB, while a single 4:2:0 picture of 12000 x 12000 takes 216
        // MB.
        long long before = static_cast<long long>(HeapBytesInUse());
        EXPECT_TRUE(decoder.Tick()) << c.codec;
        EXPECT_LT(static_cast<long long>(HeapBytesInUse()) - before, 64LL << 20) << c.codec;
        // The oversized frame still counts as block 0, so the first picture shown is block 1.
        EXPECT_EQ(decoder.GetBlock(), 1) << c.codec;
        EXPECT_NEAR(PictureGrey(decoder), GreyOfLuma(60), 6) << c.codec;

        ClsVideoDecoder refused;
        // Looping is on, so a decoder that kept restarting in search of a good frame would never
        // return. Both ticks must fail, and the block number stays at -1 because nothing was
        // shown.
        ASSERT_TRUE(refused.Init(bombs.c_str(), true)) << c.codec;
        before = static_cast<long long>(HeapBytesInUse());
        EXPECT_FALSE(refused.Tick()) << c.codec;
        EXPECT_FALSE(refused.Tick()) << c.codec;
        EXPECT_LT(static_cast<long long>(HeapBytesInUse()) - before, 64LL << 20) << c.codec;
        EXPECT_EQ(refused.GetBlock(), -1) << c.codec;
    }
    // The first pair is the frame's size, the second the track's. One extra column is too much and
    // a smaller frame is fine. With a track size of 0 x 0 a general limit applies, somewhere
    // between 8.3 and 35.4 million pixels.
    EXPECT_FALSE(ClsVideoDecoder::SizeAllowed(65, 48, 64, 48));
    EXPECT_TRUE(ClsVideoDecoder::SizeAllowed(32, 24, 64, 48));
    EXPECT_TRUE(ClsVideoDecoder::SizeAllowed(3840, 2160, 0, 0));
    EXPECT_FALSE(ClsVideoDecoder::SizeAllowed(8192, 4320, 0, 0));
}

TEST_F(VideoTest, RendererScalesFramesAndKeepsThePreviousFrameWhenResized)
{
    // No decoder is attached; the test plays its part by calling OnDecode directly.
    ClsVideoRenderer renderer;
    EXPECT_TRUE(renderer.Resize(8, 6));
    // The refused size must leave the 8 x 6 buffer in place, as the checks below show. Its rows
    // have no gap, 8 * 4 = 32 bytes.
    EXPECT_FALSE(renderer.Resize(-1, 10));
    unsigned char* pixels = nullptr;
    unsigned int w = 0;
    unsigned int h = 0;
    unsigned int row = 0;
    ASSERT_TRUE(renderer.GetImage(pixels, w, h, row));
    EXPECT_EQ(w, 8u);
    EXPECT_EQ(h, 6u);
    EXPECT_EQ(row, 32u);
    EXPECT_EQ(pixels[0], 0) << "zero-filled before the first frame";
    renderer.ReleaseImage();

    std::vector<unsigned char> frame(16 * 12 * 4);
    // Three different colour values, so a swap of channels during scaling would show.
    for (std::size_t i = 0; i < frame.size(); i += 4) {
        frame[i] = 200;
        frame[i + 1] = 100;
        frame[i + 2] = 50;
        frame[i + 3] = 255;
    }
    renderer.OnDecode(frame.data(), 16, 12);
    // No frame follows this resize, so the picture read next must come from the frame delivered
    // before it.
    ASSERT_TRUE(renderer.Resize(20, 10));
    renderer.GetImage(pixels, w, h, row);
    EXPECT_EQ(w, 20u);
    EXPECT_EQ(row, 80u);
    // The first and the last pixel, at bytes 0 and 796, show that the whole new buffer is filled.
    for (std::size_t i : {std::size_t(0), std::size_t(20 * 10 * 4 - 4)}) {
        EXPECT_NEAR(pixels[i], 200, 3);  // bilinear filtering rounds by a step or two
        EXPECT_NEAR(pixels[i + 1], 100, 3);
        EXPECT_NEAR(pixels[i + 2], 50, 3);
    }
    renderer.ReleaseImage();
}

TEST_F(VideoTest, RenderersShareTheDecoderThreadAndReadersSeeWholeFrames)
{
    // Alternating dark and light frames: a torn read would mix the two.
    std::vector<int> levels;
    for (int k = 0; k < 20; k++)
        levels.push_back(k % 2 == 0 ? 40 : 220);
    std::string path = m_folder.File("alternate.webm");
    // Declared at 100 frames per second with blocks 10 ms apart, so buffers are swapped often
    // while the reader is busy.
    ASSERT_TRUE(WriteMatroska(path, {FixtureTrack {"V_VP8", s_width, s_height, 100, Frames("vp8", 25, levels), 10}}));
    ClsVideoDecoder decoder;
    ASSERT_TRUE(decoder.Init(path.c_str(), true));
    ClsVideoRenderer first;
    ClsVideoRenderer second;
    first.Init(&decoder);
    second.Init(&decoder);
    first.Resize(32, 24);
    second.Resize(96, 72);
    first.Start();
    EXPECT_TRUE(decoder.IsRunning());
    second.Start();
    EXPECT_TRUE(second.IsRegistered());

    // Atomic because the test thread and the reader thread both touch them.
    std::atomic<bool> stop {false};
    std::atomic<int> torn {0};
    std::atomic<int> frames {0};
    std::thread reader([&] {
        while (!stop) {
            unsigned char* pixels = nullptr;
            unsigned int w = 0;
            unsigned int h = 0;
            unsigned int row = 0;
            second.GetImage(pixels, w, h, row);
            // A zero first byte means no frame has arrived yet, as buffers start zero-filled; even
            // the dark frames are expected to be brighter than that.
            if (pixels != nullptr && pixels[0] != 0) {
                frames++;
                int top = pixels[0];
                // The top left and bottom right pixels of a whole frame are nearly equal, whereas
                // dark and light frames differ by far more than 30. ReleaseImage follows each
                // GetImage, whether or not the pixels were checked.
                int bottom = pixels[(std::size_t(h) - 1) * row + (std::size_t(w) - 1) * 4];
                if (std::abs(top - bottom) > 30)
                    torn++;
            }
            second.ReleaseImage();
        }
    });
    // Counts reads rather than distinct frames. This must not be an ASSERT: leaving the test
    // before the join would destroy a running std::thread, which ends the program.
    EXPECT_TRUE(WaitFor([&] { return frames > 50; }));
    stop = true;
    reader.join();
    EXPECT_EQ(torn, 0);

    first.Stop();
    // The decoder's thread belongs to all registered renderers together and stops when the last
    // one leaves, here through Destroy.
    EXPECT_TRUE(decoder.IsRunning()) << "one renderer still registered";
    second.Destroy();
    EXPECT_FALSE(decoder.IsRunning());
    unsigned char* pixels = nullptr;
    unsigned int w = 0;
    unsigned int h = 0;
    unsigned int row = 0;
    first.GetImage(pixels, w, h, row);
    EXPECT_EQ(w, 32u);
    EXPECT_NE(pixels[0], 0) << "frames reached the first renderer too";
    first.ReleaseImage();
}

TEST_F(VideoTest, TheDrawItemCopiesTheFrameAndOutlivesItsView)
{
    auto renderer = std::make_shared<ClsVideoRenderer>();
    renderer->Resize(4, 4);
    std::vector<unsigned char> frame(4 * 4 * 4, 90);
    renderer->OnDecode(frame.data(), 4, 4);
    ClsVideoDraw item(renderer, 2, 1, nullptr);
    // The item's own shared_ptr now keeps the renderer and its frame alive.
    renderer.reset();  // the view has gone; the display list still holds the item

    ClsSurface surface;
    ASSERT_TRUE(surface.Alloc(8, 8, 1, 0));
    int next = 0;
    item.Draw(surface, 255, next);
    // With no decoder to supply a period, the delay until the next draw is the fallback of 40 ms.
    EXPECT_EQ(next, 40);
    auto at = [&](int x, int y) { return surface.Pixels()[(std::size_t(y) * 8 + std::size_t(x)) * 4]; };
    // A 4 x 4 frame at (2, 1) covers x from 2 to 5 and y from 1 to 4. The checks take its two
    // opposite corners and one pixel just beyond each.
    EXPECT_EQ(at(2, 1), 90);
    EXPECT_EQ(at(5, 4), 90);
    EXPECT_EQ(at(1, 1), 0);
    EXPECT_EQ(at(6, 5), 0);

    // On a surface of scale 2 the frame, sized in pixels, covers the view's points.
    ClsSurface retina;
    // The surface is 16 x 16 pixels. The position scales to pixel (4, 2) but the frame keeps its 4
    // x 4 pixels, so it ends at (7, 5) and (8, 6) stays untouched.
    ASSERT_TRUE(retina.Alloc(8, 8, 2, 0));
    item.Draw(retina, 255, next);
    auto pixel = [&](int x, int y) { return retina.Pixels()[(std::size_t(y) * 16 + std::size_t(x)) * 4]; };
    EXPECT_EQ(pixel(4, 2), 90);
    EXPECT_EQ(pixel(7, 5), 90);
    EXPECT_EQ(pixel(8, 6), 0);
}

}  // namespace
