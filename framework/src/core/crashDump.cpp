// Crash dump writer (see crashDump.h). The path is complete before it is published through an atomic
// pointer, so a signal handler reads either the default or the finished path, never a half-written one.
// One dump is written at a time: the thread that starts first owns the file until it has finished, and a
// dump that starts meanwhile (another faulting thread, or a fault on the writing thread itself) writes
// nothing, so the two never splice their lines into one file.
#include "crashDump.h"

#include <execinfo.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>

namespace {
constexpr int s_frames_max = 128;
constexpr char s_file_name[] = "velmora.dmp";

std::atomic<bool> s_folder_set {false};
char s_path_storage[PATH_MAX];
std::atomic<const char*> s_path {s_file_name};
// Thread id of the thread writing a dump now, 0 when none is.
std::atomic<pid_t> s_writer {0};
static_assert(std::atomic<pid_t>::is_always_lock_free);
// How long a second dump waits for the first one to be finished, in 1 ms steps: a process that ends once
// its handler returns would otherwise cut the first dump short.
constexpr int s_wait_steps = 2000;

// Returns once the dump of writer has ended (or the wait has run out). Async-signal-safe.
void WaitForDumpOf(pid_t writer)
{
    timespec step {0, 1000000};
    for (int i = 0; i < s_wait_steps && s_writer.load(std::memory_order_acquire) == writer; i++)
        nanosleep(&step, nullptr);
}
} // namespace

bool SetCrashDumpFolder(const char* folder)
{
    void* frame = nullptr;
    backtrace(&frame, 1);

    char path[PATH_MAX];
    size_t length = strlen(folder);
    const char* separator = length == 0 || folder[length - 1] == '/' ? "" : "/";
    int written = snprintf(path, sizeof path, "%s%s%s", folder, separator, s_file_name);
    if (written < 0 || written >= static_cast<int>(sizeof path))
        return false;
    bool expected = false;
    if (!s_folder_set.compare_exchange_strong(expected, true))
        return false;
    memcpy(s_path_storage, path, static_cast<size_t>(written) + 1);
    s_path.store(s_path_storage, std::memory_order_release);
    return true;
}

__attribute__((noinline)) void writeCrashDump()
{
    pid_t self = gettid();
    pid_t writer = 0;
    if (!s_writer.compare_exchange_strong(writer, self, std::memory_order_acq_rel)) {
        // The dump already being written wins; a fault inside it on this thread must not wait for itself.
        if (writer != self)
            WaitForDumpOf(writer);
        return;
    }
    int file = open(s_path.load(std::memory_order_acquire), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (file >= 0) {
        // A sanitizer's interceptor may stand between backtrace and this function, so the frames start
        // after the one that returns to our caller rather than at a fixed index.
        void* frames[s_frames_max + 2];
        int count = backtrace(frames, s_frames_max + 2);
        void* caller = __builtin_extract_return_addr(__builtin_return_address(0));
        int first = 1;
        for (int i = 0; i < count; i++) {
            if (frames[i] == caller) {
                first = i;
                break;
            }
        }
        int written = count - first < s_frames_max ? count - first : s_frames_max;
        if (written > 0)
            backtrace_symbols_fd(frames + first, written, file);
        close(file);
    }
    s_writer.store(0, std::memory_order_release);
}
