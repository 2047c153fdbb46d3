// Shared test fixtures (see support.h).
#include "support.h"

#include "clock.h"
#include "log.h"

// AddressSanitizer and ThreadSanitizer bring their own allocator, which glibc's statistics do not see.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VELMORA_SANITIZER_HEAP 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Gives tests control of process-wide state: the log observer, the framework's clocks, the time
// zone, temporary folders, child processes and heap figures. The observer and the clock sources
// are plain functions without an object, so LogCapture and TestClock keep their data in the
// file-level variables below. Two live objects of one of these classes would therefore share their
// data, and the first to go would take the hook away from the other. The macro set here picks the
// allocator that HeapBytesInUse asks.
#define VELMORA_SANITIZER_HEAP 1
#endif
#if defined(VELMORA_SANITIZER_HEAP)
// From the sanitizer runtime's allocator interface (GCC ships the runtime but not the header).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

namespace {
// Guards s_captured, which tracing threads append to while the test reads or clears it.
std::mutex s_capture_mutex;
std::string s_captured;

void Capture(const char* text)
{
    std::lock_guard<std::mutex> lock(s_capture_mutex);
    s_captured += text;
}

// Atomic because framework threads may read the clocks while the test moves them.
std::atomic<long long> s_test_ms {0};
std::atomic<double> s_test_utc {0};
long long TestMilliseconds() { return s_test_ms.load(); }
double TestUtcSeconds() { return s_test_utc.load(); }
} // namespace

LogCapture::LogCapture()
{
    // Cleared before the observer is set: the other way round, a line traced in between would be
    // lost.
    Clear();
    SetLogObserver(Capture);
}

LogCapture::~LogCapture() { SetLogObserver(nullptr); }

std::string LogCapture::Text() const
{
    std::lock_guard<std::mutex> lock(s_capture_mutex);
    return s_captured;
}

std::vector<std::string> LogCapture::Lines() const
{
    std::vector<std::string> lines;
    // Works on a copy, so the lock is not held while splitting. "a\nb\n" gives two lines, with no
    // empty one at the end.
    std::istringstream stream(Text());
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

bool LogCapture::Contains(const std::string& text) const { return Text().find(text) != std::string::npos; }

void LogCapture::Clear()
{
    std::lock_guard<std::mutex> lock(s_capture_mutex);
    s_captured.clear();
}

TempFolder::TempFolder()
{
    std::random_device random;
    for (;;) {
        m_path = std::filesystem::temp_directory_path() / ("velmora-test-" + std::to_string(random()));
        // False means the folder already exists, so another number is tried and no two tests share
        // a folder.
        if (std::filesystem::create_directory(m_path))
            break;
    }
}

TempFolder::~TempFolder()
{
    std::error_code error;
    std::filesystem::remove_all(m_path, error);
}

TestClock::TestClock()
{
    // The real clocks must be read before the sources are replaced; afterwards these calls would
    // only return the test values.
    s_test_ms = ClsClockMilliseconds();
    s_test_utc = ClsClockUtcSeconds();
    ClsClockSetMillisecondsSource(TestMilliseconds);
    ClsClockSetUtcSecondsSource(TestUtcSeconds);
}

TestClock::~TestClock()
{
    ClsClockSetMillisecondsSource(nullptr);
    ClsClockSetUtcSecondsSource(nullptr);
}

void TestClock::SetMilliseconds(long long ms) { s_test_ms = ms; }

void TestClock::Advance(long long ms)
{
    s_test_ms += ms;
    double utc = s_test_utc.load();
    // 1500 ms adds 1.5 s. Load and store are separate steps, so only one thread at a time may move
    // the clock.
    s_test_utc = utc + ms / 1000.0;
}

long long TestClock::Milliseconds() const { return s_test_ms; }
void TestClock::SetUtcSeconds(double seconds) { s_test_utc = seconds; }
double TestClock::UtcSeconds() const { return s_test_utc; }

ScopedTimeZone::ScopedTimeZone(const char* zone)
{
    const char* previous = getenv("TZ");
    // An unset TZ and an empty one mean different zones, so the destructor has to know which it
    // was.
    m_had_zone = previous != nullptr;
    m_previous = previous != nullptr ? previous : "";
    setenv("TZ", zone, 1);
    tzset();
}

ScopedTimeZone::~ScopedTimeZone()
{
    if (m_had_zone)
        setenv("TZ", m_previous.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

std::string ReadFileText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteFileText(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

int RunInChildProcess(const std::function<int()>& body, unsigned timeout_seconds)
{
    pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        // SIGALRM ends a body that overruns, which the parent reports as 128 + 14 = 142.
        alarm(timeout_seconds);
        // An exit status keeps 8 bits, so body should return 0 to 255: 256 would arrive as 0.
        _exit(body());
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

bool WaitUntil(const std::function<bool()>& condition, int timeout_ms)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    // The condition is tested before the deadline, so it is checked at least once, even with a
    // time-out of 0, and once more after the last sleep.
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::size_t HeapBytesInUse()
{
#if defined(VELMORA_SANITIZER_HEAP)
    return __sanitizer_get_current_allocated_bytes();
#else
    struct mallinfo2 info = mallinfo2();
    // glibc counts large blocks it maps directly apart from the arenas, so both figures are
    // needed.
    return info.uordblks + info.hblkhd;
#endif
}
