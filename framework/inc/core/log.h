// The process-wide log file, traces and assertions.
// Everything traced goes to the log file (unbuffered, emptied when it passes 10,000,000 bytes) and to
// the standard error stream. A failed assertion is reported the same way and execution goes on: each
// call site supplies its own fallback value. Any thread may call these; only opening and closing the log
// allocate on the heap (to stamp the local date and time).
#pragma once

#include <cstddef>

// Opens the log unless one is open already (then only writes another opening line to it).
// append=false starts an empty file. Writes "Opening LogFile : %x %X\n" to the log only.
void OpenLogFile(const char* path, bool append);
// Writes text to the log file (no line feed added) and applies the size cap.
void WriteLogFile(const char* text);
// Writes "Closing LogFile : %x %X\n", then closes the log.
void CloseLogFile();
void FlushLogFile();

// Writes text unchanged to the log and to the error stream.
void Trace2(const char* text);
// printf-style trace, indented by the live TraceFunction scopes at the start of a line; at most 1023 characters.
void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Writes "Assert Failed (<expression>) : <file> (<line>)\n" to the log and the error stream, then returns.
void Assert(const char* expression, const char* file, int line);

// Scoped trace: writes one indented line and raises the indentation level until destroyed.
class TraceFunction {
public:
    explicit TraceFunction(const char* format, ...) __attribute__((format(printf, 2, 3)));
    ~TraceFunction();
    TraceFunction(const TraceFunction&) = delete;
    TraceFunction& operator=(const TraceFunction&) = delete;
};

// Size at which the log file is emptied.
constexpr long s_log_size_cap = 10000000;

// Test hook: receives every text that goes to the error stream (traces and assertions), on the
// calling thread. nullptr removes it.
using ClsLogObserver = void (*)(const char* text);
void SetLogObserver(ClsLogObserver observer);
