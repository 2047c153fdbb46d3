// Shared test fixtures: capture of trace and assertion lines, a temporary folder, and control of the
// framework's replaceable clocks. Tests never sleep to wait for a framework time-out: they move the clock.
#pragma once

#include "string2.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// A framework text as a standard string, so expectations compare and print it as text.
inline std::string Text(const ClsString& text) { return static_cast<const char*>(text); }

// Collects everything traced to the error stream while it lives. Any thread may trace meanwhile.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string Text() const;                 // everything captured, in order
    std::vector<std::string> Lines() const;   // split at line feeds
    bool Contains(const std::string& text) const;
    void Clear();
};

// A fresh empty folder below the system's temporary folder, removed with everything in it at the end.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    std::string File(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

// Takes over the framework's millisecond and UTC clocks while it lives; both start where the real
// clocks stood and move only when told.
class TestClock {
public:
    TestClock();
    ~TestClock();
    TestClock(const TestClock&) = delete;
    TestClock& operator=(const TestClock&) = delete;

    void SetMilliseconds(long long ms);
    void Advance(long long ms);                 // moves both clocks
    long long Milliseconds() const;
    void SetUtcSeconds(double seconds);          // seconds since 1970-01-01 UTC
    double UtcSeconds() const;
};

// Sets the process's time zone (TZ, then tzset) while it lives and restores the previous one after.
// Not for tests that run threads reading local time meanwhile.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone);
    ~ScopedTimeZone();
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    bool m_had_zone;
    std::string m_previous;
};

// Reads a whole file into text ("" when missing).
std::string ReadFileText(const std::filesystem::path& path);
// Writes text to a file, replacing it.
void WriteFileText(const std::filesystem::path& path, const std::string& text);

// Runs body in a forked child process and returns what it returned; a child killed by a signal, or still running
// after timeout_seconds, gives 128 + the signal, a failed fork -1. The child leaves with _exit, so no test
// teardown runs in it: report failures through the result. Call with no other thread of the test running.
int RunInChildProcess(const std::function<int()>& body, unsigned timeout_seconds = 20);

// Checks condition every millisecond until it holds (true) or timeout_ms have passed (false). For thread tests
// that wait for another thread's progress, never for a framework time-out.
bool WaitUntil(const std::function<bool()>& condition, int timeout_ms = 5000);

// Bytes the process's heap holds in allocations right now (the sanitizer's allocator when one runs, else
// glibc's arenas and mapped blocks), for tests that bound what an operation keeps allocated.
std::size_t HeapBytesInUse();
