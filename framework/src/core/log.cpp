// Log file, traces and assertions (see log.h).
// The stream is unbuffered so that a crash loses nothing. Opening, emptying at the cap and closing
// swap the stream under a small mutex so no writer ever uses a closed stream; writes themselves are one
// stdio call each.
#include "log.h"

#include "date.h"
#include "numeric.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {
constexpr size_t s_buffer_size = 1024;
constexpr int s_indent_max = 80;
const char s_indentation[] = "                                                                                ";

std::mutex s_stream_mutex;
FILE* s_stream = nullptr;
char s_path[4096];
std::atomic<int> s_trace_level {0};
std::atomic<bool> s_at_line_start {true};
std::atomic<ClsLogObserver> s_observer {nullptr};

void WriteError(const char* text)
{
    fputs(text, stderr);
    if (ClsLogObserver observer = s_observer.load(std::memory_order_acquire))
        observer(text);
}

// Both destinations: log and error stream.
void WriteBoth(const char* text)
{
    WriteLogFile(text);
    WriteError(text);
}

// Formats into the 1024-byte line buffer (longer output is cut) and writes it to both destinations.
// True when the text is not empty and ends with a line feed.
bool WriteFormatted(const char* format, va_list args)
{
    char buffer[s_buffer_size];
    ClsVsnprintf(buffer, sizeof buffer, format, args);
    WriteBoth(buffer);
    size_t length = strlen(buffer);
    return length > 0 && buffer[length - 1] == '\n';
}

void WriteIndentation()
{
    int count = std::min(2 * s_trace_level.load(), s_indent_max);
    if (count <= 0)
        return;
    char spaces[s_indent_max + 1];
    memcpy(spaces, s_indentation, count);
    spaces[count] = 0;
    WriteBoth(spaces);
}

// "Opening LogFile : %x %X\n" style line with the local date and time now.
void WriteStampLine(const char* prefix)
{
    ClsString stamp = ClsDateTime::GetLocalDateTime().Format("%x %X");
    char line[s_buffer_size];
    ClsSnprintf(line, sizeof line, "%s : %s\n", prefix, static_cast<const char*>(stamp));
    WriteLogFile(line);
}
} // namespace

void OpenLogFile(const char* path, bool append)
{
    {
        std::lock_guard<std::mutex> lock(s_stream_mutex);
        if (s_stream == nullptr) {
            // Close-on-exec ("e"): programs the process starts must not inherit the log.
            s_stream = fopen(path, append ? "ae" : "we");
            if (s_stream == nullptr)
                return;
            setvbuf(s_stream, nullptr, _IONBF, 0);
            snprintf(s_path, sizeof s_path, "%s", path);
        }
    }
    WriteStampLine("Opening LogFile");
}

void WriteLogFile(const char* text)
{
    std::lock_guard<std::mutex> lock(s_stream_mutex);
    if (s_stream == nullptr)
        return;
    fputs(text, s_stream);
    if (ftell(s_stream) > s_log_size_cap) {
        s_stream = freopen(s_path, "we", s_stream);
        if (s_stream != nullptr)
            setvbuf(s_stream, nullptr, _IONBF, 0);
    }
}

void CloseLogFile()
{
    {
        std::lock_guard<std::mutex> lock(s_stream_mutex);
        if (s_stream == nullptr)
            return;
    }
    WriteStampLine("Closing LogFile");
    std::lock_guard<std::mutex> lock(s_stream_mutex);
    if (s_stream == nullptr)
        return;
    fflush(s_stream);
    fclose(s_stream);
    s_stream = nullptr;
}

void FlushLogFile()
{
    std::lock_guard<std::mutex> lock(s_stream_mutex);
    if (s_stream != nullptr)
        fflush(s_stream);
}

void Trace2(const char* text) { WriteBoth(text); }

void Trace(const char* format, ...)
{
    if (s_trace_level.load() > 0 && s_at_line_start.load())
        WriteIndentation();
    va_list args;
    va_start(args, format);
    bool ends_line = WriteFormatted(format, args);
    va_end(args);
    s_at_line_start.store(ends_line);
}

void Assert(const char* expression, const char* file, int line)
{
    char buffer[s_buffer_size];
    ClsSnprintf(buffer, sizeof buffer, "Assert Failed (%s) : %s (%d)\n", expression, file, line);
    WriteBoth(buffer);
}

TraceFunction::TraceFunction(const char* format, ...)
{
    WriteIndentation();
    va_list args;
    va_start(args, format);
    WriteFormatted(format, args);
    va_end(args);
    s_trace_level.fetch_add(1);
}

TraceFunction::~TraceFunction()
{
    int level = s_trace_level.load();
    while (level > 0 && !s_trace_level.compare_exchange_weak(level, level - 1)) {
    }
}

void SetLogObserver(ClsLogObserver observer) { s_observer.store(observer, std::memory_order_release); }
