// The audio threads' held-back trace: lines come out in order on the thread that writes the queue, a full
// queue drops lines and says how many, and a producer may post while the consumer writes.
#include "audio/audioTraceQueue.h"
#include "support.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {
TEST(AudioTraceQueue, WritesQueuedLinesInOrderOnlyWhenAsked)
{
    LogCapture log;
    ClsAudioTraceQueue queue;
    queue.Post("Skipping:%zu,", 3000);
    queue.Post("Skipping:%zu,", 12);
    EXPECT_EQ(log.Text(), "");
    queue.Write();
    EXPECT_EQ(log.Text(), "Skipping:3000,Skipping:12,");
    queue.Write();
    EXPECT_EQ(log.Text(), "Skipping:3000,Skipping:12,");
}

TEST(AudioTraceQueue, FullQueueDropsLinesAndCountsThem)
{
    LogCapture log;
    ClsAudioTraceQueue queue;
    for (size_t i = 0; i < 40; i++)
        queue.Post("%zu\n", i);
    queue.Write();
    std::vector<std::string> lines = log.Lines();
    ASSERT_EQ(lines.size(), 33u);
    EXPECT_EQ(lines[0], "0");
    EXPECT_EQ(lines[31], "31");
    EXPECT_EQ(lines[32], "Audio trace queue full: 8 lines dropped");
    log.Clear();
    queue.Post("%zu\n", 99);   // room again once written
    queue.Write();
    EXPECT_EQ(log.Text(), "99\n");
}

TEST(AudioTraceQueue, ProducerPostsWhileConsumerWrites)
{
    LogCapture log;
    ClsAudioTraceQueue queue;
    std::thread producer([&queue] {
        for (size_t i = 0; i < 2000; i++)
            queue.Post("%zu\n", i);
    });
    for (int round = 0; round < 200; round++)
        queue.Write();
    producer.join();
    queue.Write();
    // Every line that was not dropped comes out once, in order; the drops are accounted for.
    size_t next = 0;
    size_t written = 0;
    size_t dropped = 0;
    for (const std::string& line : log.Lines()) {
        if (line.rfind("Audio trace queue full: ", 0) == 0) {
            dropped += std::stoul(line.substr(24));
            continue;
        }
        size_t value = std::stoul(line);
        ASSERT_GE(value, next);
        next = value + 1;
        written++;
    }
    EXPECT_EQ(written + dropped, 2000u);
}
} // namespace
