// A fixed-size byte ring shared by one writer thread and one reader thread, both working in place: a side asks
// for a contiguous stretch (prepare), fills or consumes it directly, then reports how many bytes it used (done).
// The ring's mutex guards only the bookkeeping, for a few instructions per call; bytes are copied outside it.
#pragma once

#include "thread.h"

#include <cstddef>
#include <memory>

class ClsRingBuffer {
public:
    ClsRingBuffer() = default;
    virtual ~ClsRingBuffer() = default;
    ClsRingBuffer(const ClsRingBuffer&) = delete;
    ClsRingBuffer& operator=(const ClsRingBuffer&) = delete;

    // Replaces the storage with size bytes and empties the ring. False when the allocation fails (nothing
    // changes). Allocates; must not run while either side holds a prepared stretch.
    bool SetSize(size_t size);
    size_t GetSize() const;

    // The writer's side. WritePrepare points out at the next free byte and returns how many bytes may be
    // written there in one piece (at most wanted; a wrap needs a second prepare from the start of the storage).
    // WriteDone(n) stores the first n of them; n beyond the stretch is reported and cut to it, 0 changes
    // nothing. None of these allocates, blocks for long or logs (but for that report).
    size_t WritePrepare(size_t wanted, unsigned char*& out);
    void WriteDone(size_t n);
    size_t WriteAvailable() const;   // free bytes in total

    // The reader's side, the same way round.
    size_t ReadPrepare(size_t wanted, unsigned char*& out);
    void ReadDone(size_t n);
    size_t ReadAvailable() const;    // stored bytes in total

private:
    // With m_mutex held: the contiguous stretch a prepare may offer.
    size_t WriteStretch() const;
    size_t ReadStretch() const;
    // With m_mutex held: advances an offset by n, wrapping at the end of the storage.
    void Advance(size_t& offset, size_t n) const;

    std::unique_ptr<unsigned char[]> m_buffer;
    size_t m_size = 0;
    mutable ClsMutex m_mutex;   // guards everything here
    size_t m_write = 0;         // next byte to write
    size_t m_read = 0;          // next byte to read
    bool m_empty = true;        // when m_read == m_write, exactly one of the flags is set
    bool m_full = false;
};
