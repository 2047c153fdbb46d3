// Sample buffers: the empty, owning and viewing states and the moves between them, and the
// millisecond/frame conversions of the graph.
#include "audio/audioUnit.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <vector>

TEST(AudioBuffer, ReallocWithSameCountsKeepsPointerAndSamples)
{
    ClsAudioBuffer buffer;
    ASSERT_TRUE(buffer.Alloc(256, 2));
    float* data = buffer.m_pData;
    data[0] = 0.25f;
    // The last sample: 256 frames of 2 channels end at index 511.
    data[511] = -0.5f;
    EXPECT_TRUE(buffer.Realloc(256, 2));
    EXPECT_EQ(buffer.m_pData, data);
    EXPECT_EQ(buffer.m_pData[0], 0.25f);
    EXPECT_EQ(buffer.m_pData[511], -0.5f);
    EXPECT_TRUE(buffer.m_owner);
}

TEST(AudioBuffer, AllocOnOwningBufferOfOtherSizeResizesAndSilences)
{
    ClsAudioBuffer buffer;
    ASSERT_TRUE(buffer.Alloc(16, 2));
    // A mark that would show up among the zeros if the resized block kept old samples.
    buffer.m_pData[3] = 1.0f;
    ASSERT_TRUE(buffer.Alloc(4096, 1));
    EXPECT_EQ(buffer.m_nFrames, 4096u);
    EXPECT_EQ(buffer.m_nChannels, 1);
    for (unsigned long long i = 0; i < 4096; i++)
        ASSERT_EQ(buffer.m_pData[i], 0.0f) << i;
}

TEST(AudioBuffer, ReallocOnViewingBufferOwnsFreshMemoryAndLeavesTheViewAlone)
{
    std::vector<float> device(128, 0.75f);
    ClsAudioBuffer buffer;
    ASSERT_TRUE(buffer.Set(device.data(), 64, 2));
    EXPECT_FALSE(buffer.m_owner);
    // Asks for the very counts the view already has: keeping the memory because the size matches,
    // as on an owning buffer, would silence the device's samples.
    ASSERT_TRUE(buffer.Alloc(64, 2));
    EXPECT_TRUE(buffer.m_owner);
    EXPECT_NE(buffer.m_pData, device.data());
    EXPECT_EQ(buffer.m_pData[0], 0.0f);
    EXPECT_EQ(device, std::vector<float>(128, 0.75f));
}

TEST(AudioBuffer, SetOnOwningBufferReleasesItsMemoryAndViews)
{
    std::vector<float> device(8, 0.5f);
    ClsAudioBuffer buffer;
    ASSERT_TRUE(buffer.Alloc(1024, 2));
    // The owned memory must be released here: the leak checker of the sanitizer build reports it otherwise.
    EXPECT_TRUE(buffer.Set(device.data(), 4, 2));
    EXPECT_EQ(buffer.m_pData, device.data());
    EXPECT_EQ(buffer.m_nFrames, 4u);
    EXPECT_FALSE(buffer.m_owner);
    // Freeing a view succeeds without doing anything, since the memory belongs to someone else.
    EXPECT_TRUE(buffer.Free());
    EXPECT_EQ(buffer.m_pData, device.data()) << "freeing a view leaves it in place";
}

TEST(AudioBuffer, DetachHandsOverOwnedMemoryButNotAView)
{
    std::vector<float> device(8);
    ClsAudioBuffer view;
    view.Set(device.data(), 4, 2);
    // A view has no memory to give away, so the caller gets null and the view stays usable.
    EXPECT_EQ(view.Detach(), nullptr);
    EXPECT_EQ(view.m_pData, device.data());
    EXPECT_EQ(view.m_nFrames, 4u);

    ClsAudioBuffer owner;
    ASSERT_TRUE(owner.Alloc(4, 2));
    float* data = owner.m_pData;
    EXPECT_EQ(owner.Detach(), data);
    EXPECT_EQ(owner.m_pData, nullptr);
    EXPECT_EQ(owner.m_nFrames, 0u);
    EXPECT_EQ(owner.m_nChannels, 0);
    EXPECT_FALSE(owner.m_owner);
    // After Detach the memory is the caller's, to be released with free and not with delete.
    free(data);
}

TEST(AudioBuffer, AllocOfZeroFramesLeavesAnOwningEmptyBlock)
{
    ClsAudioBuffer buffer;
    EXPECT_TRUE(buffer.Alloc(0, 2));
    EXPECT_TRUE(buffer.m_owner);
    EXPECT_EQ(buffer.m_nFrames, 0u);
    EXPECT_EQ(buffer.m_nChannels, 2);
    // Repeating the empty request must succeed too, and the buffer must still be able to grow
    // afterwards.
    EXPECT_TRUE(buffer.Alloc(0, 2));
    ASSERT_TRUE(buffer.Alloc(2, 2));
    EXPECT_EQ(buffer.m_pData[3], 0.0f);
    EXPECT_TRUE(buffer.Alloc(0, 2)) << "shrinking to nothing releases the memory";
    EXPECT_EQ(buffer.m_pData, nullptr);
}

TEST(AudioBuffer, RefusesSizesBeyondAddressableMemoryAndKeepsWhatItHad)
{
    struct Case {
        unsigned long frames;
        // With a 64-bit unsigned long, the first case overflows the sample count. In the second,
        // 2^62 samples of 4 bytes are 2^64 bytes, which would wrap to 0. In the third the sample
        // count still fits but the byte count does not. The last has a negative channel count.
        int channels;
    } cases[] = {{ULONG_MAX, 2}, {ULONG_MAX / 4 + 1, 1}, {ULONG_MAX / 8, 4}, {16, -2}};
    for (const Case& c : cases) {
        ClsAudioBuffer buffer;
        ASSERT_TRUE(buffer.Alloc(8, 2));
        buffer.m_pData[0] = 0.5f;
        float* data = buffer.m_pData;
        EXPECT_FALSE(buffer.Alloc(c.frames, c.channels)) << c.frames << " x " << c.channels;
        // A refusal must come before anything is released or changed, so pointer, counts and
        // samples are all compared.
        EXPECT_EQ(buffer.m_pData, data);
        EXPECT_EQ(buffer.m_nFrames, 8u);
        EXPECT_EQ(buffer.m_nChannels, 2);
        EXPECT_EQ(buffer.m_pData[0], 0.5f);
    }
}

TEST(AudioTime, ConvertsBetweenMillisecondsAndFramesTruncating)
{
    struct Case {
        unsigned long long ms, frames;
    } toFrames[] = {{0, 0}, {1, 44}, {500, 22050}, {1000, 44100}, {600, 26460}, {3600000, 158760000}};
    // 1 ms is 44.1 frames and gives 44.
    for (const Case& c : toFrames)
        EXPECT_EQ(AudioMillisecondsToFrames(c.ms), c.frames) << c.ms;
    // Truncation also applies on the way back: 44 frames are 0.998 ms and give 0, 45 give 1. A
    // trip from 1 ms to frames and back therefore ends at 0.
    Case toMs[] = {{0, 43}, {0, 44}, {1, 45}, {999, 44099}, {1000, 44100}, {23, 1024}};
    for (const Case& c : toMs)
        EXPECT_EQ(AudioFramesToMilliseconds(c.frames), c.ms) << c.frames;
}
