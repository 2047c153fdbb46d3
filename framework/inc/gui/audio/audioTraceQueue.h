// Trace lines of the audio threads, held back until the application thread writes them. A fill must not
// log (the log writes to a file and the error stream), so a unit that has something to report queues a
// fixed format and one number here, and its owner writes the queue out later from its own thread.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>

// A fixed ring of pending lines with one producer (the thread pulling the unit) and one consumer (the
// owner's thread). Lines that find the ring full are counted and reported as one summary line.
class ClsAudioTraceQueue {
public:
    // Queues one line: format is a string literal taking one %zu. Producer thread only; lock-free, never
    // allocates, blocks or logs.
    void Post(const char* format, size_t value);
    // Traces every queued line in order, then a line for any that were dropped. Consumer thread only; may
    // be called while the producer posts.
    void Write();

private:
    static constexpr size_t s_capacity = 32;
    struct Line {
        const char* m_format;
        size_t m_value;
    };

    std::array<Line, s_capacity> m_lines {};
    std::atomic<size_t> m_posted {0};    // lines ever posted; written by the producer
    std::atomic<size_t> m_written {0};   // lines ever written out; written by the consumer
    std::atomic<size_t> m_dropped {0};
};
