// The socket tick: a socket used on a message loop's thread is driven to completion by the poller's ticks,
// with every callback on that thread, stopping the poller stops the passes, and the ticks rest while no
// socket is open.
#include "loopbackServer.h"
#include "socketData.h"
#include "socketPoller.h"
#include "startUp.h"
#include "support.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {
// Runs a function on the loop's thread when its message arrives.
class Call : public ClsMessageTarget {
public:
    explicit Call(std::function<void()> body) : m_body(std::move(body)) {}
    void OnMessage(int, void*) override { m_body(); }

private:
    std::function<void()> m_body;
};

void RunOn(ClsMessageLoop& loop, std::function<void()> body)
{
    Call call(std::move(body));
    ASSERT_TRUE(loop.WaitMessage(&call, 1, nullptr, false));
}

// Receives one line and notes the thread and data of the completion.
class LineReader : public ClsSocketData {
public:
    std::atomic<bool> done {false};
    std::thread::id thread;
    std::string line;

protected:
    void OnConnect(int code) override
    {
        if (code == 0)
            ReceiveDataUntilDelimiter(reinterpret_cast<const unsigned char*>("\n"), 1);
    }
    void OnListen(int) override {}
    void OnSentData(bool, unsigned long, unsigned char*) override {}
    void OnReceivedData(bool ok, unsigned long length, unsigned char* buffer) override
    {
        if (ok)
            line.assign(reinterpret_cast<char*>(buffer), length);
        free(buffer);
        thread = std::this_thread::get_id();
        done = true;
    }
};

// Receives a fixed number of bytes once connected.
class BulkReader : public ClsSocketData {
public:
    explicit BulkReader(unsigned long size) : m_space(size) {}
    std::atomic<bool> done {false};
    bool ok = false;

protected:
    void OnConnect(int code) override
    {
        if (code == 0)
            ReceiveData(m_space.data(), m_space.size());
    }
    void OnListen(int) override {}
    void OnSentData(bool, unsigned long, unsigned char*) override {}
    void OnReceivedData(bool success, unsigned long, unsigned char*) override
    {
        ok = success;
        done = true;
    }

private:
    std::vector<unsigned char> m_space;
};

} // namespace

// A pass takes at most a budget from each socket; the rest must not wait a whole period for the next tick,
// or a download over the application's poller would crawl.
TEST(SocketPollerTest, APassStoppedAtTheBudgetIsFollowedAtOnce)
{
    ClsFrameworkStartUp();
    constexpr unsigned long size = 64 * ClsSocket::s_pass_budget;
    LoopbackServer server({"sendn:" + std::to_string(size), "stall"});
    ClsMessageLoop loop;
    ASSERT_TRUE(loop.Start(0));
    ClsSocketPoller poller;
    // 64 passes a second apart would take over a minute.
    ASSERT_TRUE(poller.Start(&loop, 1000));
    BulkReader reader(size);
    RunOn(loop, [&] {
        ASSERT_TRUE(reader.Open(false, true, true));
        reader.Connect("127.0.0.1", server.Port(), 60000);
    });
    ASSERT_TRUE(WaitUntil([&] { return reader.done.load(); }, 10000));
    EXPECT_TRUE(reader.ok);
    poller.Stop();
    RunOn(loop, [&] { reader.Close3(); });
}

TEST(SocketPollerTest, TicksDriveSocketsOnTheLoopThread)
{
    ClsFrameworkStartUp();
    EXPECT_EQ(ClsSocketPoller::s_period, 500);
    LoopbackServer server({"sleep:50", "send:line\\n", "stall"});
    ClsMessageLoop loop;
    ASSERT_TRUE(loop.Start(0));
    ClsSocketPoller poller;
    ASSERT_TRUE(poller.Start(&loop, 20));
    std::thread::id loop_thread;
    LineReader reader;
    RunOn(loop, [&] {
        loop_thread = std::this_thread::get_id();
        ASSERT_TRUE(reader.Open(false, true, true));
        reader.Connect("127.0.0.1", server.Port(), 60000);
    });
    ASSERT_TRUE(WaitUntil([&] { return reader.done.load(); }, 10000));
    EXPECT_EQ(reader.line, "line");
    EXPECT_EQ(reader.thread, loop_thread);

    poller.Stop();
    EXPECT_FALSE(poller.IsRunning());
    LineReader idle;
    RunOn(loop, [&] {
        ASSERT_TRUE(idle.Open(false, true, true));
        idle.Connect("127.0.0.1", server.Port(), 60000);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(idle.done) << "no pass runs once the poller has stopped";
    RunOn(loop, [&] {
        reader.Close3();
        idle.Close3();
    });
}

// With no socket open the ticks rest (nothing wakes the program); opening one wakes them and its line
// arrives; once it is closed they rest again.
TEST(SocketPollerTest, TicksRestWhileNoSocketIsOpenAndAnOpenedSocketWakesThem)
{
    ClsFrameworkStartUp();
    LoopbackServer server({"send:line\\n", "stall"});
    ClsMessageLoop loop;
    ASSERT_TRUE(loop.Start(0));
    ClsSocketPoller poller;
    ASSERT_TRUE(poller.Start(&loop, 20));
    ASSERT_TRUE(WaitUntil([&] { return poller.IsResting(); }, 5000)) << "the ticks never rested";
    EXPECT_TRUE(poller.IsRunning());
    LineReader reader;
    RunOn(loop, [&] {
        ASSERT_TRUE(reader.Open(false, true, true));
        reader.Connect("127.0.0.1", server.Port(), 60000);
    });
    EXPECT_FALSE(poller.IsResting());
    ASSERT_TRUE(WaitUntil([&] { return reader.done.load(); }, 10000));
    EXPECT_EQ(reader.line, "line");
    RunOn(loop, [&] { reader.Close3(); });
    EXPECT_TRUE(WaitUntil([&] { return poller.IsResting(); }, 5000));
    poller.Stop();
    EXPECT_FALSE(poller.IsRunning());
    EXPECT_FALSE(poller.IsResting());
}
