// Events, recursive mutexes and threads: signal order and merging, timed waits, periodic and woken threads, restart
// after stop, priorities, and threads whose body throws (run in a child process, which receives the crash dump).
#include "crashDump.h"
#include "support.h"
#include "thread.h"

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <stdexcept>

namespace {
using Clock = std::chrono::steady_clock;

// The cast drops fractions, so 49.9 ms reads as 49 and a lower bound such as 50 passes only when
// the full time has gone by.
long long MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Counts its finished OnWork calls; the hooks, set before Start, run inside OnStartLoop and OnWork.
class CountingThread : public ClsThread {
public:
    // Stopping here, not in the base destructor, ends the thread while the hooks, counters and
    // overrides it uses still exist.
    ~CountingThread() override { Stop(); }

    // The hooks have no lock of their own, so change them only while no thread is running.
    std::function<void()> on_start;
    std::function<void()> on_work;
    // Both results are atomic because the test thread polls them while the worker writes them.
    std::atomic<int> works {0};
    std::atomic<bool> ended {false};

protected:
    void OnStartLoop() override
    {
        if (on_start)
            on_start();
    }
    void OnWork() override
    {
        if (on_work)
            on_work();
        // Counted after the hook, so a call that is still held inside on_work, or that throws
        // there, does not show in works.
        works++;
    }
    void OnEndLoop() override { ended = true; }
};

// A one-shot gate: Wait blocks until Open.
class Gate {
public:
    void Open() { m_event.Signal(1); }
    // An Open that comes before Wait is not lost, since the event keeps the signal pending. Wait
    // consumes it, so each Open lets one Wait through. The loop is needed because the event's Wait
    // can return without a signal.
    void Wait()
    {
        while (m_event.Wait() != 1) {
        }
    }

private:
    ClsEvent m_event;
};
} // namespace

TEST(Bits, SetTestClearAndFindTheLowestOfTheFirstFour)
{
    int value = 0;
    bitSet(value, 2);
    bitSet(value, 31);
    EXPECT_TRUE(bitTest(value, 2));
    EXPECT_TRUE(bitTest(value, 31));
    EXPECT_FALSE(bitTest(value, 1));
    EXPECT_EQ(bitFind(value), 2);
    bitClear(value, 2);
    EXPECT_FALSE(bitTest(value, 2));
    EXPECT_EQ(bitFind(value), -1);   // bit 31 lies beyond the first four
    // Bits 1 and 3 are set, and the lower one is reported.
    EXPECT_EQ(bitFind(0b1010), 1);
}

TEST(Event, ReturnsTheLowestPendingSignalFirst)
{
    ClsEvent event;
    event.Signal(2);
    event.Signal(1);
    // The number decides the order, not the arrival: 2 was signalled first, yet 1 comes out first.
    // Each Wait takes one signal and leaves the other pending.
    EXPECT_EQ(event.Wait(), 1);
    EXPECT_EQ(event.Wait(), 2);
    EXPECT_EQ(event.WaitTime(0), 0);
}

TEST(Event, MergesRepeatedSignalsAndResetClearsThem)
{
    ClsEvent event;
    event.Signal(2);
    event.Signal(2);
    EXPECT_EQ(event.Wait(), 2);
    // The first Wait took both signals of 2, because a pending signal is a flag and not a count.
    EXPECT_EQ(event.WaitTime(1), 0);
    event.Signal(3);
    event.Signal(4);
    event.Reset();
    EXPECT_EQ(event.WaitTime(1), 0);
}

// Wait takes only signals 1 to 4: any other one, once set, would keep every later Wait from blocking.
TEST(Event, RefusesSignalNumbersThatWaitNeverTakes)
{
    LogCapture capture;
    ClsEvent event;
    // 0 and 5 lie just outside the accepted range. Each refused number logs one line, hence four
    // lines below.
    for (int n : {0, 5, 32, 33})
        event.Signal(n);
    EXPECT_EQ(capture.Lines().size(), 4u);
    EXPECT_TRUE(capture.Contains("Assert Failed (n >= 1 && n <= 4) : thread.cpp ("));
    EXPECT_EQ(event.WaitTime(0), 0);
}

TEST(Event, WaitTimeRunsOutWithNothingSignalled)
{
    ClsEvent event;
    auto start = Clock::now();
    EXPECT_EQ(event.WaitTime(50), 0);
    long long elapsed = MillisecondsSince(start);
    EXPECT_GE(elapsed, 50);
    EXPECT_LT(elapsed, 1000);
}

TEST(Event, WakesAWaiterOnAnotherThread)
{
    ClsEvent event;
    std::atomic<int> received {-1};
    std::thread waiter([&] {
        int signal = 0;
        // A return of 0 means that no signal was taken, so the waiter tries again.
        while (signal == 0)
            signal = event.Wait();
        received = signal;
    });
    // This may run before the waiter reaches Wait; the signal then stays pending, so either order
    // gives 3.
    event.Signal(3);
    waiter.join();
    EXPECT_EQ(received, 3);
}

TEST(Mutex, TheHolderLocksAgainWithoutBlocking)
{
    ClsMutex mutex;
    mutex.Lock();
    EXPECT_TRUE(mutex.LockTimed(25));
    EXPECT_TRUE(mutex.LockTimed(0));
    // Three successful locks need three unlocks before another thread can get in.
    mutex.Unlock();
    mutex.Unlock();
    mutex.Unlock();
    // Only a second thread can prove the release, as the holder could lock again even with a count
    // left over.
    std::thread other([&] {
        EXPECT_TRUE(mutex.LockTimed(25));
        mutex.Unlock();
    });
    other.join();
}

TEST(Mutex, LockTimedGivesUpOnceTheTimeHasPassed)
{
    ClsMutex mutex;
    mutex.Lock();
    // The attempt must come from another thread, because the holder would succeed at once.
    std::thread other([&] {
        auto start = Clock::now();
        EXPECT_FALSE(mutex.LockTimed(25));
        long long elapsed = MillisecondsSince(start);
        EXPECT_GE(elapsed, 25);
        EXPECT_LT(elapsed, 250);
    });
    other.join();
    mutex.Unlock();
}

TEST(Mutex, LockTimedGetsTheMutexReleasedWhileItWaits)
{
    ClsMutex mutex;
    Gate trying;
    mutex.Lock();
    std::thread other([&] {
        trying.Open();
        EXPECT_TRUE(mutex.LockTimed(5000));
        mutex.Unlock();
    });
    trying.Wait();
    // Gives the other thread time to get from the gate into LockTimed. If it is late, it finds the
    // mutex free and the test still passes.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    mutex.Unlock();
    other.join();
}

TEST(Thread, StartReturnsOnceOnStartLoopHasRun)
{
    CountingThread thread;
    std::atomic<bool> prepared {false};
    thread.on_start = [&] {
        // The delay exposes a Start that returns early: prepared would still be false.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        prepared = true;
    };
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_TRUE(thread.Start(0));
    EXPECT_TRUE(prepared);
    EXPECT_TRUE(thread.IsRunning());
    EXPECT_TRUE(thread.Stop());
    EXPECT_TRUE(thread.ended);
    EXPECT_FALSE(thread.IsRunning());
    // With period 0 work is done only on a signal, and Stop does not count as one.
    EXPECT_EQ(thread.works, 0);
}

TEST(Thread, PeriodicThreadWorksOncePerPeriodAndEndsOnSignal)
{
    CountingThread thread;
    auto start = Clock::now();
    thread.Start(20);
    ASSERT_TRUE(WaitUntil([&] { return thread.works >= 5; }));
    // The first work comes after a full period, so five works at 20 ms take at least 100 ms.
    EXPECT_GE(MillisecondsSince(start), 100);
    // On a periodic thread Signal ends the loop, whereas with period 0 it asks for one work.
    thread.Signal();
    // Wait for the end before sampling works, or a call still in progress could raise the count
    // afterwards.
    ASSERT_TRUE(WaitUntil([&] { return thread.ended.load(); }));
    int works = thread.works;
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(thread.works, works);
    EXPECT_TRUE(thread.IsRunning());   // the handle is held until Stop
    EXPECT_TRUE(thread.Stop());
}

TEST(Thread, WokenThreadWorksOncePerSignalMergingWakeUpsDuringWork)
{
    CountingThread thread;
    Gate entered;
    Gate release;
    std::atomic<bool> hold {false};
    thread.on_work = [&] {
        // The exchange makes just one call stop at the gate; the works after it run straight
        // through.
        if (hold.exchange(false)) {
            entered.Open();
            release.Wait();
        }
    };
    thread.Start(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(thread.works, 0);
    thread.Signal();
    ASSERT_TRUE(WaitUntil([&] { return thread.works == 1; }));
    // Set before the signal, so that the second work sees it. The first has already been counted
    // and is past its hook.
    hold = true;
    thread.Signal();
    // Once the second work is inside, its own wake-up has been consumed. The three signals that
    // follow merge into one more work, giving 1 + 1 + 1 = 3.
    entered.Wait();
    thread.Signal();
    thread.Signal();
    thread.Signal();
    release.Open();
    ASSERT_TRUE(WaitUntil([&] { return thread.works == 3; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(thread.works, 3);
}

TEST(Thread, StartOnARunningThreadChangesOnlyThePeriod)
{
    CountingThread thread;
    int starts = 0;
    thread.on_start = [&] { starts++; };
    thread.Start(10);
    ASSERT_TRUE(WaitUntil([&] { return thread.works >= 2; }));
    EXPECT_TRUE(thread.Start(100000));   // applies from the next wait on
    // Lets a wait begun with the old 10 ms period run out, after which the count must stand still.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    int works = thread.works;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(thread.works, works);
    thread.Stop();
    EXPECT_EQ(starts, 1);
}

TEST(Thread, StoppedThreadStartsAgainUnaffectedByLeftoverWakeUps)
{
    CountingThread thread;
    thread.Start(0);
    // Whether a wake-up is left over depends on timing, so the sequence is repeated. The first
    // round stops a woken thread, the later ones a periodic one.
    for (int i = 0; i < 3; i++) {
        thread.Signal();
        thread.Stop();   // a wake-up may still be pending behind the stop
        thread.ended = false;
        thread.works = 0;
        ASSERT_TRUE(thread.Start(10));
        EXPECT_TRUE(WaitUntil([&] { return thread.works >= 3; }));
        // A leftover wake-up would act as the end signal for the new periodic run, which would set
        // ended.
        EXPECT_FALSE(thread.ended);
    }
}

TEST(Thread, SetPriorityKeepsTheOrderOfTheThreeLevels)
{
    struct Case {
        int priority;
        bool always_allowed;
        int nice;
    };
    // A higher priority means a lower nice value. Raising it may need a privilege, so the last
    // case may be refused, and its nice value is checked only if it succeeds.
    const Case cases[] = {{-1, true, 10}, {0, true, 0}, {1, false, -10}};
    for (const Case& c : cases) {
        std::atomic<bool> result {false};
        // 99 lies outside the nice range, so it cannot pass for a real reading.
        std::atomic<int> nice {99};
        // On Linux the nice value belongs to the thread, so a fresh one per case keeps the levels
        // apart and leaves the test's own thread unchanged.
        std::thread thread([&] {
            result = ClsThread::SetPriority(static_cast<ClsThread::ePriority>(c.priority));
            nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
        });
        thread.join();
        if (c.always_allowed) {
            EXPECT_TRUE(result) << c.priority;
        }
        if (result) {
            EXPECT_EQ(nice, c.nice) << c.priority;
        }
    }
}

TEST(Thread, SetPriorityRefusesALevelOutsideTheRange)
{
    int before = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    EXPECT_FALSE(ClsThread::SetPriority(static_cast<ClsThread::ePriority>(2)));
    EXPECT_FALSE(ClsThread::SetPriority(static_cast<ClsThread::ePriority>(-2)));
    EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())), before);
}

TEST(Thread, ThrowingWorkWritesTheCrashDumpAndStopReturns)
{
    TempFolder folder;
    std::filesystem::path dump = folder.Path() / "velmora.dmp";
    // Each failed step returns its own code, so the result checked in the parent tells which one
    // broke.
    int result = RunInChildProcess([&] {
        if (!SetCrashDumpFolder(folder.Path().c_str()))
            return 1;
        CountingThread thread;
        thread.on_work = [] { throw std::runtime_error("work failed"); };
        if (!thread.Start(0))
            return 2;
        thread.Signal();
        // The worker writes the dump on its own time, so poll for the file before stopping.
        if (!WaitUntil([&] { return std::filesystem::exists(dump); }))
            return 3;
        if (!thread.Stop() || thread.IsRunning())
            return 4;
        return thread.ended ? 5 : 0;   // the rest of the body is skipped
    });
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(ReadFileText(dump).empty());
}

TEST(Thread, ThrowingOnStartLoopMakesStartFailWithoutWaiting)
{
    TempFolder folder;
    std::filesystem::path dump = folder.Path() / "velmora.dmp";
    int result = RunInChildProcess([&] {
        if (!SetCrashDumpFolder(folder.Path().c_str()))
            return 1;
        CountingThread thread;
        thread.on_start = [] { throw std::runtime_error("start failed"); };
        // Start waits for OnStartLoop, so a throw there must also release the caller, with false
        // as the result.
        if (thread.Start(0))
            return 2;
        // Stop succeeds even though no thread is left to end.
        if (thread.IsRunning() || !thread.Stop())
            return 3;
        thread.on_start = nullptr;
        if (!thread.Start(0) || !thread.IsRunning())   // and it can be started again
            return 4;
        return 0;
    });
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(ReadFileText(dump).empty());
}
