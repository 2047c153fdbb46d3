// Threads, events and mutexes: the three primitives every other thread of the program is built on.
// A ClsEvent carries up to four numbered signals that are merged, not counted; a ClsThread runs OnWork
// either once per period or once per wake-up and talks to its owner only through its three events.
// Every timed wait measures on the monotonic clock, so setting the wall clock never stretches or cuts one.
#pragma once

#include <pthread.h>

#include <atomic>
#include <thread>

// Bit helpers for signal sets; n is a bit index (0 = lowest).
bool bitTest(int value, int n);
void bitSet(int& value, int n);
void bitClear(int& value, int n);
// Lowest set bit among bits 0 to 3, or -1 when none of them is set.
int bitFind(int value);

// Numbered signals 1 to 4 behind a mutex and a condition variable. Any thread may call every operation.
class ClsEvent {
public:
    ClsEvent();
    ~ClsEvent();
    ClsEvent(const ClsEvent&) = delete;
    ClsEvent& operator=(const ClsEvent&) = delete;

    // Sets signal n (1 to 4, the ones Wait takes; others are reported and ignored, as a signal nobody takes
    // would keep every Wait from blocking) and wakes one waiter. Never blocks for long.
    void Signal(int n);
    // Blocks once (no retry after a spurious wake-up) unless a signal is pending, then takes the lowest pending
    // signal among 1 to 4 and returns its number, or 0 when none is pending.
    int Wait();
    // As Wait, but the single wait ends after ms milliseconds; 0 = the time ran out with nothing signalled.
    int WaitTime(int ms);
    // Clears every pending signal.
    void Reset();

private:
    int TakeSignal();   // with m_mutex held

    pthread_mutex_t m_mutex;
    pthread_cond_t m_condition;   // on CLOCK_MONOTONIC
    int m_signal = 0;             // bit n - 1 set = signal n pending
};

// Recursive mutex: the holder may lock it again and must unlock as often. Any thread.
class ClsMutex {
public:
    ClsMutex();
    ~ClsMutex();
    ClsMutex(const ClsMutex&) = delete;
    ClsMutex& operator=(const ClsMutex&) = delete;

    // Blocks until the mutex is got.
    void Lock();
    void Unlock();
    // 0 = Lock, then true. Otherwise tries every 10 ms until the mutex is got (true) or ms milliseconds have
    // passed (false, not locked).
    bool LockTimed(int ms);

private:
    pthread_mutex_t m_mutex;
};

// Holds a ClsMutex for one scope, so an exception leaves it unlocked.
class ClsMutexLock {
public:
    explicit ClsMutexLock(ClsMutex& mutex) : ClsMutexLock(mutex, 0) {}
    // Locks with LockTimed(timeout); IsLocked() tells whether the mutex was got.
    ClsMutexLock(ClsMutex& mutex, int timeout) : m_mutex(mutex), m_locked(mutex.LockTimed(timeout)) {}
    ~ClsMutexLock()
    {
        if (m_locked)
            m_mutex.Unlock();
    }
    ClsMutexLock(const ClsMutexLock&) = delete;
    ClsMutexLock& operator=(const ClsMutexLock&) = delete;

    bool IsLocked() const { return m_locked; }

private:
    ClsMutex& m_mutex;
    bool m_locked;
};

// One POSIX thread that calls OnWork every m_timeout milliseconds, or once per Signal() when the timeout is 0.
// Start, Stop and the destructor belong to the owner's thread; Signal and IsRunning may be called from any
// thread. A derived class whose OnWork uses its own members must call Stop() in its own destructor.
class ClsThread {
public:
    // Scheduling priority of a thread, lowest first.
    enum ePriority { ePriorityUtility = -1, ePriorityDefault = 0, ePriorityInteractive = 1 };

    ClsThread() = default;
    virtual ~ClsThread();
    ClsThread(const ClsThread&) = delete;
    ClsThread& operator=(const ClsThread&) = delete;

    // Sets the period (0 = run only when woken). When no thread runs, creates it and blocks until OnStartLoop
    // has returned. True, except when the thread cannot be created or OnStartLoop throws (then no thread runs).
    // On a running thread only the period changes; the loop reads it before each wait.
    bool Start(int timeout);
    // Asks the thread to end and blocks until it has, whether it ended normally or through an exception.
    // Must not be called from the thread itself. True.
    bool Stop();
    // Wakes the thread for one OnWork; a periodic thread takes any signal as a request to end. True.
    bool Signal();
    // A thread has been started and not yet stopped (it may have ended through an exception meanwhile).
    bool IsRunning() const { return m_running.load(); }
    // The calling thread is this object's running thread.
    bool IsCurrentThread() const { return m_thread_id.load() == std::this_thread::get_id(); }

    // Sets the scheduling priority of the calling thread (so it is called from OnStartLoop): utility runs at
    // nice 10, default at 0, interactive at -10. False for a value outside -1 to 1 or when the system refuses
    // (raising above the default needs the right to do so).
    static bool SetPriority(ePriority priority);
    // SetPriority, and when the system refuses a priority above the default, the highest it allows the
    // calling thread instead (the nice floor of RLIMIT_NICE; unchanged where none is granted). True only when
    // priority itself was set; the thread carries on either way.
    static bool SetPriorityAsAllowed(ePriority priority);

protected:
    // On the thread, before the loop; Start returns once it has.
    virtual void OnStartLoop() {}
    // On the thread, once per period or wake-up.
    virtual void OnWork() = 0;
    // On the thread, after the loop has ended.
    virtual void OnEndLoop() {}

private:
    static void* threadProc(void* argument);
    void Run();
    void RunLoop();

    pthread_t m_thread {};
    std::atomic<bool> m_running {false};
    std::atomic<std::thread::id> m_thread_id {};
    ClsEvent m_started;   // 1 = OnStartLoop returned, 2 = it threw
    ClsEvent m_event;     // 1 = stop, 2 = wake
    ClsEvent m_stopped;   // 1 = the body has ended
    std::atomic<int> m_timeout {0};
};
