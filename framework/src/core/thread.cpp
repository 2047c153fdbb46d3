// Events, recursive mutexes and threads (see thread.h).
// Deadlines are taken from CLOCK_MONOTONIC, the clock the event's condition variable waits on. A thread's body
// always ends by signalling m_stopped, also after an exception, so Start and Stop never wait for a dead thread.
#include "thread.h"

#include "crashDump.h"
#include "log.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>

namespace {
constexpr long long s_nanoseconds = 1000000000LL;
constexpr int s_lock_retry_ms = 10;
// Nice values of the priorities utility, default and interactive.
constexpr int s_nice[] = {10, 0, -10};

// A carry example: with 900000000 ns on the clock and ms 250, total is 1150000000, which adds one
// second and leaves 150000000 ns.
timespec MonotonicAfter(int ms)
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    long long total = now.tv_nsec + static_cast<long long>(ms) * 1000000LL;
    long long seconds = total / s_nanoseconds;
    long long rest = total % s_nanoseconds;
    // A negative ms can make total negative, and division rounds toward zero, so a second is
    // borrowed to keep tv_nsec in range: -1000000 becomes -1 second and 999000000 ns.
    if (rest < 0) {
        rest += s_nanoseconds;
        seconds--;
    }
    return timespec {now.tv_sec + static_cast<time_t>(seconds), static_cast<long>(rest)};
}

bool MonotonicReached(const timespec& deadline)
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec > deadline.tv_sec || (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec);
}
} // namespace

bool bitTest(int value, int n) { return (static_cast<unsigned>(value) >> n) & 1u; }

void bitSet(int& value, int n) { value = static_cast<int>(static_cast<unsigned>(value) | (1u << n)); }

void bitClear(int& value, int n) { value = static_cast<int>(static_cast<unsigned>(value) & ~(1u << n)); }

// Searches upward through the four bits an event uses, so signal 1 comes before signal 2 and a
// thread sees a stop ahead of a wake pending with it.
int bitFind(int value)
{
    for (int n = 0; n < 4; n++) {
        if (bitTest(value, n))
            return n;
    }
    return -1;
}

ClsEvent::ClsEvent()
{
    pthread_mutex_init(&m_mutex, nullptr);
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    // The default clock is CLOCK_REALTIME, against which a monotonic deadline would usually lie
    // far in the past and end WaitTime at once.
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_cond_init(&m_condition, &attributes);
    pthread_condattr_destroy(&attributes);
}

ClsEvent::~ClsEvent()
{
    pthread_cond_destroy(&m_condition);
    pthread_mutex_destroy(&m_mutex);
}

// Signal n is latched in bit n - 1, so one sent before a wait begins is kept; repeats sent before
// it is taken merge into one.
void ClsEvent::Signal(int n)
{
    // A bit above the four would be missed by bitFind yet keep m_signal nonzero, and Wait would
    // then return 0 without blocking.
    if (n < 1 || n > 4) {
        Assert("n >= 1 && n <= 4", __FILE_NAME__, __LINE__);
        return;
    }
    pthread_mutex_lock(&m_mutex);
    bitSet(m_signal, n - 1);
    pthread_cond_signal(&m_condition);
    pthread_mutex_unlock(&m_mutex);
}

// The caller must hold m_mutex. One signal is taken per call: m_signal 3 returns 1 and leaves 2,
// from which the next call returns 2.
int ClsEvent::TakeSignal()
{
    int n = bitFind(m_signal);
    if (n < 0)
        return 0;
    bitClear(m_signal, n);
    return n + 1;
}

// May return 0, because the condition can wake without a signal and the wait is not repeated here.
// Callers have to loop or ignore 0.
int ClsEvent::Wait()
{
    pthread_mutex_lock(&m_mutex);
    if (m_signal == 0)
        pthread_cond_wait(&m_condition, &m_mutex);
    int result = TakeSignal();
    pthread_mutex_unlock(&m_mutex);
    return result;
}

// Gives 0 when the time runs out or the condition wakes without a signal; a pending signal is
// taken without waiting.
int ClsEvent::WaitTime(int ms)
{
    timespec deadline = MonotonicAfter(ms);
    pthread_mutex_lock(&m_mutex);
    if (m_signal == 0)
        pthread_cond_timedwait(&m_condition, &m_mutex, &deadline);
    int result = TakeSignal();
    pthread_mutex_unlock(&m_mutex);
    return result;
}

void ClsEvent::Reset()
{
    pthread_mutex_lock(&m_mutex);
    m_signal = 0;
    pthread_mutex_unlock(&m_mutex);
}

ClsMutex::ClsMutex()
{
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    // Lets the owning thread lock again; it must call Unlock once for each successful lock.
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&m_mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
}

ClsMutex::~ClsMutex() { pthread_mutex_destroy(&m_mutex); }

void ClsMutex::Lock() { pthread_mutex_lock(&m_mutex); }

void ClsMutex::Unlock() { pthread_mutex_unlock(&m_mutex); }

// An ms of 0 waits without limit. Otherwise the lock is polled and tried before the deadline is
// checked, so even a negative ms gets one attempt.
bool ClsMutex::LockTimed(int ms)
{
    if (ms == 0) {
        Lock();
        return true;
    }
    timespec deadline = MonotonicAfter(ms);
    for (;;) {
        if (pthread_mutex_trylock(&m_mutex) == 0)
            return true;
        if (MonotonicReached(deadline))
            return false;
        timespec pause {0, s_lock_retry_ms * 1000000L};
        nanosleep(&pause, nullptr);
    }
}

ClsThread::~ClsThread() { Stop(); }

// Waits until OnStartLoop has returned or thrown. On a running thread just the timeout changes,
// and a loop blocked in Wait notices it after its next wake.
bool ClsThread::Start(int timeout)
{
    m_timeout.store(timeout);
    if (m_running.load())
        return true;
    // Signals left over from the previous run (a wake merged with the stop) must not end the new one.
    m_started.Reset();
    m_event.Reset();
    m_stopped.Reset();
    // Set before the thread exists, because Signal drops wakes while m_running is false and
    // OnStartLoop may already send one.
    m_running.store(true);
    if (pthread_create(&m_thread, nullptr, threadProc, this) != 0) {
        m_running.store(false);
        Trace("Error: failed to create a thread\n");
        return false;
    }
    int started = 0;
    while (started == 0)
        started = m_started.Wait();
    if (started == 1)
        return true;
    // Run reported 2, so the thread is about to end; it is joined here because Stop does nothing
    // once m_running is false.
    pthread_join(m_thread, nullptr);
    m_running.store(false);
    return false;
}

// Must not be called from the thread itself, which would wait for its own end. If the body has
// already ended, the latched m_stopped lets this go straight to the join.
bool ClsThread::Stop()
{
    if (!m_running.load())
        return true;
    m_event.Signal(1);
    while (m_stopped.Wait() != 1) {
    }
    // Joined rather than detached: the thread may still be leaving m_stopped.Signal, and the owner is free to
    // destroy this object as soon as Stop returns.
    pthread_join(m_thread, nullptr);
    m_running.store(false);
    return true;
}

bool ClsThread::Signal()
{
    if (m_running.load())
        m_event.Signal(2);
    return true;
}

// Acts on the calling thread, whichever object it is called on, since gettid names the caller and
// Linux keeps nice values per thread.
bool ClsThread::SetPriority(ePriority priority)
{
    if (priority < ePriorityUtility || priority > ePriorityInteractive)
        return false;
    return setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), s_nice[priority - ePriorityUtility]) == 0;
}

// True means the full priority was granted; a partial raise still returns false.
bool ClsThread::SetPriorityAsAllowed(ePriority priority)
{
    if (SetPriority(priority))
        return true;
    if (priority <= ePriorityDefault || priority > ePriorityInteractive)
        return false;
    // An unprivileged thread may lower its nice value down to 20 - RLIMIT_NICE.
    rlimit limit {};
    if (getrlimit(RLIMIT_NICE, &limit) != 0 || limit.rlim_cur == 0)
        return false;
    // A limit of 25 gives a floor of 20 - 25 = -5, so interactive gets -5 instead of -10.
    long floor = limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > 40 ? -20 : 20 - static_cast<long>(limit.rlim_cur);
    long nice = std::max<long>(floor, s_nice[priority - ePriorityUtility]);
    // A limit of 15 gives 5, which is worse than the default 0, so nothing is changed.
    if (nice < 0)
        setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), static_cast<int>(nice));
    return false;
}

void* ClsThread::threadProc(void* argument)
{
    if (argument != nullptr)
        static_cast<ClsThread*>(argument)->Run();
    return nullptr;
}

void ClsThread::Run()
{
    m_thread_id.store(std::this_thread::get_id());
    bool started = false;
    try {
        OnStartLoop();
        started = true;
        m_started.Signal(1);
        RunLoop();
        OnEndLoop();
    } catch (...) {
        Trace("Error: thread ended by an exception\n");
        writeCrashDump();
        // Until OnStartLoop returns, Start is still waiting and needs this 2; later it already has
        // its 1.
        if (!started)
            m_started.Signal(2);
    }
    m_thread_id.store(std::thread::id());
    m_stopped.Signal(1);
}

void ClsThread::RunLoop()
{
    for (;;) {
        // Read again on each pass so that a Start on the running thread can change the period.
        int timeout = m_timeout.load();
        if (timeout > 0) {
            if (m_event.WaitTime(timeout) != 0)
                return;
            OnWork();
            continue;
        }
        int signal = m_event.Wait();
        if (signal == 1)
            return;
        if (signal == 2)
            OnWork();
    }
}
