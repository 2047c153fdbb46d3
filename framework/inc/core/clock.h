// The framework's replaceable clocks.
// Everything that reads "now" in milliseconds (time-outs, caches, animations, multi-click) reads
// ClsClockMilliseconds(), and everything that stamps a wall-clock date-time reads ClsClockUtcSeconds(),
// so tests can set and advance time instead of sleeping. Thread waits (events, timed locks, timer
// periods) use the real monotonic clock directly.
#pragma once

// Monotonic milliseconds (real source: CLOCK_MONOTONIC). Any thread, lock-free.
long long ClsClockMilliseconds();

// UTC seconds since 1970-01-01 with fraction (real source: CLOCK_REALTIME). Any thread, lock-free.
double ClsClockUtcSeconds();

// Replace a source; nullptr restores the real one. Meant for tests; any thread.
using ClsMillisecondsSource = long long (*)();
using ClsUtcSecondsSource = double (*)();
void ClsClockSetMillisecondsSource(ClsMillisecondsSource source);
void ClsClockSetUtcSecondsSource(ClsUtcSecondsSource source);
