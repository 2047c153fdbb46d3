// A fixed-size byte ring shared by one writer thread and one reader thread, both working in place: a side asks
// for a contiguous stretch (prepare), fills or consumes it directly, then reports how many bytes it used (done).
// No lock: each side owns one offset and publishes it with release/acquire order, so neither side ever waits
// for the other (the audio device's thread reads while a prefetch thread writes).
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

class ClsRingBuffer {
public:
    ClsRingBuffer() = default;
    virtual ~ClsRingBuffer() = default;
    ClsRingBuffer(const ClsRingBuffer&) = delete;
    ClsRingBuffer& operator=(const ClsRingBuffer&) = delete;

    // Replaces the storage with size bytes and empties the ring. False when the allocation fails (nothing
    // changes). Allocates; only while neither side uses the ring.
    bool SetSize(size_t size);
    size_t GetSize() const;

    // The writer's side. WritePrepare points out at the next free byte and returns how many bytes may be
    // written there in one piece (at most wanted; a wrap needs a second prepare from the start of the storage).
    // WriteDone(n) stores the first n of them; n beyond the stretch is reported and cut to it, 0 changes
    // nothing. None of these allocates, locks or blocks, and they log nothing but that report.
    size_t WritePrepare(size_t wanted, unsigned char*& out);
    void WriteDone(size_t n);
    size_t WriteAvailable() const;   // free bytes in total

    // The reader's side, the same way round.
    size_t ReadPrepare(size_t wanted, unsigned char*& out);
    void ReadDone(size_t n);
    size_t ReadAvailable() const;    // stored bytes in total

private:
    // The offsets run from 0 to twice the size, so equal offsets mean empty and offsets a size apart full.
    size_t Stored(size_t write, size_t read) const;
    size_t Place(size_t offset) const { return offset < m_size ? offset : offset - m_size; }
    size_t Advance(size_t offset, size_t n) const;

    std::unique_ptr<unsigned char[]> m_buffer;
    size_t m_size = 0;
    std::atomic<size_t> m_write {0};   // the writer's offset, published after the bytes
    std::atomic<size_t> m_read {0};    // the reader's offset, published once the bytes are consumed
};
