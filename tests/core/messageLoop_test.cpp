// Message loops and timers: delivery order, one message per wake-up, targets that go away, synchronous sends
// (also on the loop's own thread and against a destroyed loop), lock time-outs, work held for later, and ticks
// dropped while one waits.
#include "crashDump.h"
#include "messageLoop.h"
#include "socketPoller.h"
#include "support.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {
using namespace std::chrono_literals;

// Records the ids it receives; an optional handler runs inside OnMessage.
class RecordingTarget : public ClsMessageTarget {
public:
    void OnMessage(int id, void* data) override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_ids.push_back(id);
            m_data.push_back(data);
        }
        if (handler)
            handler(id);
    }
    std::vector<int> Ids() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_ids;
    }
    std::vector<void*> Data() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_data;
    }
    size_t Count() const { return Ids().size(); }

    std::function<void(int)> handler;

private:
    mutable std::mutex m_mutex;
    std::vector<int> m_ids;
    std::vector<void*> m_data;
};

// A loop whose first wake-up waits at a gate before touching the queue, so that messages pile up behind it
// without anything holding the queue lock. With deliver_held false that wake-up delivers nothing.
class GatedLoop : public ClsMessageLoop {
public:
    ~GatedLoop() override
    {
        Open();
        Stop();
    }
    void WaitHeld()
    {
        while (m_held.Wait() != 1) {
        }
    }
    void Open() { m_gate.Signal(1); }

    std::atomic<int> works {0};
    bool deliver_held = true;

protected:
    void OnWork() override
    {
        if (works++ == 0) {
            m_held.Signal(1);
            while (m_gate.Wait() != 1) {
            }
            if (!deliver_held)
                return;
        }
        ClsMessageLoop::OnWork();
    }

private:
    ClsEvent m_held;
    ClsEvent m_gate;
};

// A started loop and a target; the target is declared last so it is freed before the loop goes.
struct LoopFixture : public ::testing::Test {
    void SetUp() override { loop.Start(0); }
    // Blocks until every message posted so far has been handled.
    void Drain() { ASSERT_TRUE(loop.WaitMessage(&marker, -1, nullptr, false)); }

    ClsMessageLoop loop;
    RecordingTarget marker;
    RecordingTarget target;
};
} // namespace

TEST(MessageLoop, DeliversInPostingOrderAndFrontMessagesFirst)
{
    GatedLoop loop;
    RecordingTarget target;
    loop.Start(0);
    loop.AddMessage(&target, 1, nullptr, false, 0);
    loop.WaitHeld();
    loop.AddMessage(&target, 2, nullptr, false, 0);
    loop.AddMessage(&target, 3, nullptr, false, 0);
    loop.AddMessage(&target, 4, nullptr, true, 0);
    loop.Open();
    ASSERT_TRUE(loop.WaitMessage(&target, 5, nullptr, false));
    EXPECT_EQ(target.Ids(), (std::vector<int> {4, 1, 2, 3, 5}));
}

TEST(MessageLoop, DeliversOneMessagePerWakeUp)
{
    GatedLoop loop;
    RecordingTarget target;
    loop.Start(0);
    loop.AddMessage(&target, 1, nullptr, false, 0);
    loop.WaitHeld();
    loop.AddMessage(&target, 2, nullptr, false, 0);
    loop.AddMessage(&target, 3, nullptr, false, 0);
    loop.Open();
    ASSERT_TRUE(loop.WaitMessage(&target, 4, nullptr, false));
    EXPECT_EQ(target.Ids(), (std::vector<int> {1, 2, 3, 4}));
    EXPECT_EQ(loop.works, 4);
}

TEST(MessageLoop, BurstPostedFromAnotherThreadIsHandledWithoutAFurtherPost)
{
    GatedLoop loop;
    RecordingTarget target;
    std::mutex mutex;
    std::condition_variable handled;
    target.handler = [&](int) {
        std::lock_guard<std::mutex> lock(mutex);
        handled.notify_all();
    };
    loop.Start(0);
    std::thread poster([&] {
        loop.AddMessage(&target, 1, nullptr, false, 0);
        loop.WaitHeld();
        for (int id = 2; id <= 6; ++id)
            loop.AddMessage(&target, id, nullptr, false, 0);
    });
    poster.join();
    loop.Open();
    std::unique_lock<std::mutex> lock(mutex);
    // A bound for failure only: messages still queued then would never be handled.
    handled.wait_for(lock, 10s, [&] { return target.Count() == 6; });
    EXPECT_EQ(target.Ids(), (std::vector<int> {1, 2, 3, 4, 5, 6}));
}

TEST(MessageLoop, DeliversMessagesPostedBeforeItStarted)
{
    ClsMessageLoop loop;
    RecordingTarget target;
    int value = 0;
    loop.AddMessage(&target, 1, &value, false, 0);
    loop.AddMessage(&target, 2, nullptr, false, 0);
    loop.Start(0);
    ASSERT_TRUE(loop.WaitMessage(&target, 3, nullptr, false));
    EXPECT_EQ(target.Ids(), (std::vector<int> {1, 2, 3}));
    EXPECT_EQ(target.Data().front(), &value);
}

TEST_F(LoopFixture, WakeUpWithAnEmptyQueueIsReportedAndDeliversNothing)
{
    LogCapture capture;
    loop.Signal();
    ASSERT_TRUE(WaitUntil([&] { return capture.Contains("Assert Failed (false) : list.h (536)\n"); }));
    Drain();
    EXPECT_EQ(target.Count(), 0u);
    EXPECT_EQ(marker.Count(), 1u);
}

TEST_F(LoopFixture, HandlerRunsOnTheLoopThreadAndMayPostToItsOwnLoop)
{
    std::atomic<bool> on_loop_thread {false};
    target.handler = [&](int id) {
        if (id == 1) {
            on_loop_thread = loop.IsCurrentThread();
            loop.AddMessage(&target, 2, nullptr, false, 10);
        }
    };
    loop.AddMessage(&target, 1, nullptr, false, 0);
    ASSERT_TRUE(WaitUntil([&] { return target.Count() == 2; }));
    EXPECT_TRUE(on_loop_thread);
    EXPECT_EQ(target.Ids(), (std::vector<int> {1, 2}));
}

TEST_F(LoopFixture, WaitMessageOnTheLoopThreadDeliversAtOnce)
{
    RecordingTarget other;
    std::vector<size_t> seen;
    target.handler = [&](int) {
        EXPECT_TRUE(loop.WaitMessage(&other, 7, nullptr, false));
        seen.push_back(other.Count());
    };
    ASSERT_TRUE(loop.WaitMessage(&target, 1, nullptr, false));
    EXPECT_EQ(seen, std::vector<size_t> {1});
    EXPECT_EQ(other.Ids(), std::vector<int> {7});
}

TEST_F(LoopFixture, PostGivesUpWhenTheHandlerOutlastsItsLockTimeout)
{
    std::atomic<bool> handling {false};
    target.handler = [&](int id) {
        if (id == 1) {
            handling = true;
            std::this_thread::sleep_for(50ms);
        }
    };
    loop.AddMessage(&target, 1, nullptr, false, 0);
    ASSERT_TRUE(WaitUntil([&] { return handling.load(); }));
    EXPECT_FALSE(loop.AddMessage(&target, 2, nullptr, false, 10));
    EXPECT_TRUE(loop.AddMessage(&target, 3, nullptr, false, 0));
    Drain();
    EXPECT_EQ(target.Ids(), (std::vector<int> {1, 3}));
}

TEST_F(LoopFixture, TargetBoundToAnotherLoopIsReportedAndStillDelivered)
{
    ClsMessageLoop other;
    other.Start(0);
    RecordingTarget bound;
    ASSERT_TRUE(other.AddMessage(&bound, 1, nullptr, false, 0));
    LogCapture capture;
    ASSERT_TRUE(loop.AddMessage(&bound, 2, nullptr, false, 0));
    Drain();
    ASSERT_TRUE(other.WaitMessage(&marker, 0, nullptr, false));
    std::vector<int> ids = bound.Ids();   // the two loops run side by side: no order between them
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<int> {1, 2}));
    EXPECT_TRUE(capture.Contains("Assert Failed (pTarget->m_pMessageLoop == this) : messageLoop.cpp ("));
}

TEST(MessageLoop, DestroyedTargetReceivesNothingAndItsSenderIsReleased)
{
    GatedLoop loop;
    RecordingTarget marker;
    auto doomed = std::make_unique<RecordingTarget>();
    std::atomic<int> received {0};
    doomed->handler = [&](int) { received++; };
    loop.Start(0);
    std::atomic<bool> sent {false};
    std::thread sender([&] { sent = loop.WaitMessage(doomed.get(), 1, nullptr, false); });
    loop.WaitHeld();   // the sender's message is queued
    loop.AddMessage(doomed.get(), 2, nullptr, false, 0);
    loop.AddMessage(doomed.get(), 3, nullptr, false, 0);
    doomed.reset();
    loop.Open();
    sender.join();
    EXPECT_FALSE(sent);   // its message was never delivered
    ASSERT_TRUE(loop.WaitMessage(&marker, 0, nullptr, false));
    EXPECT_EQ(received, 0);
}

TEST(MessageLoop, DestroyingTheLoopReleasesAWaitingSenderWithFailure)
{
    auto loop = std::make_unique<GatedLoop>();
    RecordingTarget target;
    loop->deliver_held = false;
    loop->Start(0);
    std::atomic<int> sent {-1};
    std::thread sender([&] { sent = loop->WaitMessage(&target, 1, nullptr, false) ? 1 : 0; });
    loop->WaitHeld();
    loop.reset();
    sender.join();
    EXPECT_EQ(sent, 0);
    EXPECT_EQ(target.Count(), 0u);
}

TEST(MessageLoop, HandlerThatThrowsReleasesItsSenderAndTheQueue)
{
    TempFolder folder;
    int result = RunInChildProcess([&] {
        SetCrashDumpFolder(folder.Path().c_str());
        ClsMessageLoop loop;
        RecordingTarget target;
        target.handler = [](int) { throw 1; };
        loop.Start(0);
        if (loop.WaitMessage(&target, 1, nullptr, false))
            return 1;
        if (!loop.AddMessage(&target, 2, nullptr, false, 100))   // the queue lock was given back
            return 2;
        loop.Stop();
        return 0;
    });
    EXPECT_EQ(result, 0);
}

// Work that can wait: held, it comes after everything posted meanwhile, in its own order, and a target freed
// while it was held gets none of it; without a hold it is posted at once.
TEST_F(LoopFixture, LaterMessagesWaitForTheHoldToEndAndSkipAFreedTarget)
{
    auto doomed = std::make_unique<RecordingTarget>();
    loop.HoldLater(true);
    EXPECT_TRUE(loop.IsHoldingLater());
    ASSERT_TRUE(loop.PostLater(&target, 1, nullptr));
    ASSERT_TRUE(loop.PostLater(doomed.get(), 9, nullptr));
    ASSERT_TRUE(loop.PostLater(&target, 2, nullptr));
    loop.AddMessage(&target, 3, nullptr, false, 0);
    Drain();
    EXPECT_EQ(target.Ids(), (std::vector<int> {3}));
    doomed.reset();
    loop.HoldLater(false);
    EXPECT_FALSE(loop.IsHoldingLater());
    ASSERT_TRUE(loop.PostLater(&target, 4, nullptr));
    Drain();
    EXPECT_EQ(target.Ids(), (std::vector<int> {3, 1, 2, 4}));
}

TEST_F(LoopFixture, TimerTicksWithItsIdAndDataOnTheLoopThread)
{
    ClsTimer timer;
    int value = 0;
    std::atomic<int> off_thread {0};
    target.handler = [&](int) {
        if (!loop.IsCurrentThread())
            off_thread++;
    };
    ASSERT_TRUE(timer.Start(&loop, &target, 42, &value, 10));
    ASSERT_TRUE(WaitUntil([&] { return target.Count() >= 3; }));
    timer.Stop();
    Drain();
    for (int id : target.Ids())
        EXPECT_EQ(id, 42);
    for (void* data : target.Data())
        EXPECT_EQ(data, &value);
    EXPECT_EQ(off_thread, 0);
}

TEST_F(LoopFixture, TimerOnALoopBlockedForASecondDeliversOneTickAfterwards)
{
    ClsTimer timer;
    RecordingTarget blocker;
    std::atomic<bool> blocking {false};
    blocker.handler = [&](int) {
        blocking = true;
        std::this_thread::sleep_for(1000ms);
    };
    loop.AddMessage(&blocker, 1, nullptr, false, 0);
    ASSERT_TRUE(WaitUntil([&] { return blocking.load(); }));
    timer.Start(&loop, &target, 7, nullptr, 100);
    ASSERT_TRUE(WaitUntil([&] { return target.Count() >= 1; }, 5000));
    timer.Stop();   // a second tick could come at the earliest one period after the first
    Drain();
    EXPECT_EQ(target.Ids(), std::vector<int> {7});
}

TEST(Timer, TicksThatFallDueWhileOneWaitsAreDropped)
{
    ClsMessageLoop loop;   // not started: the first tick waits in its queue
    RecordingTarget marker;
    RecordingTarget target;
    ClsTimer timer;
    timer.Start(&loop, &target, 3, nullptr, 10);
    std::this_thread::sleep_for(100ms);
    timer.ClsThread::Stop();   // ends the ticking only: the waiting tick stays queued
    loop.Start(0);
    ASSERT_TRUE(loop.WaitMessage(&marker, 0, nullptr, false));
    EXPECT_EQ(target.Ids(), std::vector<int> {3});
}

TEST(Timer, DestroyedTimerSkipsItsWaitingTick)
{
    ClsMessageLoop loop;
    RecordingTarget marker;
    RecordingTarget target;
    auto timer = std::make_unique<ClsTimer>();
    timer->Start(&loop, &target, 3, nullptr, 10);
    std::this_thread::sleep_for(50ms);
    timer.reset();
    loop.Start(0);
    ASSERT_TRUE(loop.WaitMessage(&marker, 0, nullptr, false));
    EXPECT_EQ(target.Count(), 0u);
}

TEST(Timer, MovedToAnotherLoopItTicksThere)
{
    ClsMessageLoop idle;   // never started: a tick stays queued here until the move drops it
    ClsMessageLoop running;
    running.Start(0);
    RecordingTarget target;
    ClsTimer timer;
    timer.Start(&idle, &target, 1, nullptr, 10);
    std::this_thread::sleep_for(50ms);
    timer.Start(&running, &target, 2, nullptr, 10);
    ASSERT_TRUE(WaitUntil([&] { return target.Count() >= 2; }));
    timer.Stop();
    for (int id : target.Ids())
        EXPECT_EQ(id, 2);
}

TEST(Timer, FireCallsTheTargetAtOnceOnTheCallingThread)
{
    ClsMessageLoop loop;
    RecordingTarget target;
    ClsTimer timer;
    std::thread::id caller;
    target.handler = [&](int) { caller = std::this_thread::get_id(); };
    timer.Start(&loop, &target, 9, nullptr, 100000);
    EXPECT_TRUE(timer.Fire());
    EXPECT_EQ(target.Ids(), std::vector<int> {9});
    EXPECT_EQ(caller, std::this_thread::get_id());
}

TEST(Timer, WithoutALoopEveryTickIsReported)
{
    LogCapture capture;
    RecordingTarget target;
    ClsTimer timer;
    timer.Start(nullptr, &target, 1, nullptr, 5);
    EXPECT_TRUE(WaitUntil([&] { return capture.Contains("Assert Failed (FALSE) : messageLoop.cpp ("); }));
    timer.Stop();
    EXPECT_EQ(target.Count(), 0u);
}

// A target that only ever had messages sent to it with WaitMessage is bound all the same, so its destruction
// withdraws the message: nothing reaches the destroyed object, and the sender learns it was not delivered.
TEST(MessageLoop, DestroyedTargetOfASentMessageReceivesNothingAndItsSenderFails)
{
    GatedLoop loop;
    RecordingTarget marker;
    auto doomed = std::make_unique<RecordingTarget>();
    std::atomic<int> received {0};
    doomed->handler = [&](int) { received++; };
    loop.Start(0);
    std::atomic<int> sent {-1};
    std::thread sender([&] { sent = loop.WaitMessage(doomed.get(), 1, nullptr, false) ? 1 : 0; });
    loop.WaitHeld();   // the sender's message is queued
    doomed.reset();
    loop.Open();
    sender.join();
    EXPECT_EQ(sent, 0);
    ASSERT_TRUE(loop.WaitMessage(&marker, 0, nullptr, false));
    EXPECT_EQ(received, 0);
}

TEST(MessageLoop, TargetMayOutliveTheLoopItWasBoundTo)
{
    RecordingTarget target;
    {
        ClsMessageLoop loop;
        loop.Start(0);
        ASSERT_TRUE(loop.WaitMessage(&target, 1, nullptr, false));
        loop.AddMessage(&target, 2, nullptr, false, 0);
    }
    ClsMessageLoop next;
    next.Start(0);
    LogCapture capture;
    ASSERT_TRUE(next.WaitMessage(&target, 3, nullptr, false));
    EXPECT_EQ(capture.Text(), "");   // unbound with the first loop, so bound to the next one without a report
}

// A timer with no period would never tick (and used to wait for ever on the loop's lock); a handler may
// re-time, fire and stop its own timer while the timer's thread keeps posting.
TEST_F(LoopFixture, TimerRefusesAnIntervalBelowOneAndHandlersMayDriveTheirTimer)
{
    ClsTimer timer;
    EXPECT_FALSE(timer.Start(&loop, &target, 1, nullptr, 0));
    EXPECT_FALSE(timer.Start(&loop, &target, 1, nullptr, -5));
    EXPECT_FALSE(timer.IsRunning());

    std::atomic<int> ticks {0};
    bool firing = false;   // the loop's thread only
    target.handler = [&](int) {
        if (firing)
            return;
        int tick = ++ticks;
        firing = true;
        EXPECT_TRUE(timer.Fire());
        firing = false;
        if (tick < 5)
            EXPECT_TRUE(timer.Start(&loop, &target, 1, nullptr, 1 + tick % 3));
        else
            timer.Stop();
    };
    ASSERT_TRUE(timer.Start(&loop, &target, 1, nullptr, 1));
    ASSERT_TRUE(WaitUntil([&] { return !timer.IsRunning(); }, 5000));
    Drain();
    EXPECT_EQ(ticks, 5);
    EXPECT_EQ(target.Count(), 10u);   // each tick and the Fire inside it
}

// Stop withdraws a tick that waits in the loop's queue: no tick arrives once Stop has returned.
TEST(Timer, StopWithdrawsTheTickWaitingInTheQueue)
{
    // Bound by its first post, so the tick is queued once the binding shows.
    struct ObservedTimer : ClsTimer {
        using ClsTimer::GetMessageLoop;
    };
    ClsMessageLoop loop;   // not started: the tick waits in its queue
    RecordingTarget marker;
    RecordingTarget target;
    ObservedTimer timer;
    timer.Start(&loop, &target, 3, nullptr, 5);
    ASSERT_TRUE(WaitUntil([&] { return timer.GetMessageLoop() != nullptr; }));
    timer.Stop();
    loop.Start(0);
    ASSERT_TRUE(loop.WaitMessage(&marker, 0, nullptr, false));
    EXPECT_EQ(target.Count(), 0u);
}

// A target destroyed on another thread while its message is delivered: the framework's targets free
// themselves first in their own destructors, so the delivery ends before their derived part goes.
TEST(MessageLoop, PollerDestroyedDuringItsDeliveryWaitsForIt)
{
    ClsMessageLoop loop;
    loop.Start(0);
    for (int i = 0; i < 50; ++i) {
        auto poller = std::make_unique<ClsSocketPoller>();
        ASSERT_TRUE(loop.AddMessage(poller.get(), 7, nullptr, false, 0));
        poller.reset();
    }
    RecordingTarget marker;
    ASSERT_TRUE(loop.WaitMessage(&marker, 0, nullptr, false));
}
