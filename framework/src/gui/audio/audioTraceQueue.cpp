// The audio threads' held-back trace lines (see audioTraceQueue.h). The producer owns m_posted and the
// consumer m_written; a slot is filled before m_posted is released past it and read before m_written is
// released past it, so neither side ever touches a slot the other is using.
#include "audio/audioTraceQueue.h"

#include "log.h"

void ClsAudioTraceQueue::Post(const char* format, size_t value)
{
    size_t posted = m_posted.load(std::memory_order_relaxed);
    if (posted - m_written.load(std::memory_order_acquire) >= s_capacity) {
        m_dropped.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    m_lines[posted % s_capacity] = Line {format, value};
    m_posted.store(posted + 1, std::memory_order_release);
}

void ClsAudioTraceQueue::Write()
{
    size_t written = m_written.load(std::memory_order_relaxed);
    size_t posted = m_posted.load(std::memory_order_acquire);
    for (; written != posted; written++) {
        Line line = m_lines[written % s_capacity];
        m_written.store(written + 1, std::memory_order_release);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        Trace(line.m_format, line.m_value);
#pragma GCC diagnostic pop
    }
    if (size_t dropped = m_dropped.exchange(0, std::memory_order_relaxed))
        Trace("Audio trace queue full: %zu lines dropped\n", dropped);
}
