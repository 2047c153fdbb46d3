// Replaceable millisecond and UTC clocks (see clock.h).
#include "clock.h"

#include <atomic>
#include <ctime>

namespace {
// The default source. CLOCK_MONOTONIC does not jump when the wall clock is set, so differences
// between readings hold; nanoseconds are cut, not rounded, to milliseconds.
long long RealMilliseconds()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

double RealUtcSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

// Neither pointer is ever null, since both setters put the real clock in place of null; the
// getters therefore call through without a check.
std::atomic<ClsMillisecondsSource> s_milliseconds {RealMilliseconds};
std::atomic<ClsUtcSecondsSource> s_utc_seconds {RealUtcSeconds};
} // namespace

long long ClsClockMilliseconds() { return s_milliseconds.load(std::memory_order_acquire)(); }

double ClsClockUtcSeconds() { return s_utc_seconds.load(std::memory_order_acquire)(); }

void ClsClockSetMillisecondsSource(ClsMillisecondsSource source)
{
    s_milliseconds.store(source ? source : RealMilliseconds, std::memory_order_release);
}

void ClsClockSetUtcSecondsSource(ClsUtcSecondsSource source)
{
    s_utc_seconds.store(source ? source : RealUtcSeconds, std::memory_order_release);
}
