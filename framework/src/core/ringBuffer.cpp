// Byte ring for one writer and one reader (see ringBuffer.h). Each side loads the other's offset with acquire
// order and stores its own with release order, so the bytes written before a WriteDone are visible to the
// reader that sees the new offset, and a stretch is reused only after the reader has released it. A done
// beyond the stretch its prepare could offer is cut so the offsets never pass each other.
#include "ringBuffer.h"

#include "log.h"

#include <algorithm>
#include <new>

bool ClsRingBuffer::SetSize(size_t size)
{
    std::unique_ptr<unsigned char[]> buffer;
    if (size > 0) {
        buffer.reset(new (std::nothrow) unsigned char[size]);
        if (buffer == nullptr)
            return false;
    }
    m_buffer = std::move(buffer);
    m_size = size;
    m_write.store(0);
    m_read.store(0);
    return true;
}

size_t ClsRingBuffer::GetSize() const { return m_size; }

size_t ClsRingBuffer::Stored(size_t write, size_t read) const
{
    return write >= read ? write - read : write + 2 * m_size - read;
}

size_t ClsRingBuffer::Advance(size_t offset, size_t n) const
{
    offset += n;
    return offset >= 2 * m_size ? offset - 2 * m_size : offset;
}

size_t ClsRingBuffer::WritePrepare(size_t wanted, unsigned char*& out)
{
    size_t write = m_write.load(std::memory_order_relaxed);
    size_t free = m_size - Stored(write, m_read.load(std::memory_order_acquire));
    out = m_buffer.get() + Place(write);
    return std::min({wanted, free, m_size - Place(write)});
}

void ClsRingBuffer::WriteDone(size_t n)
{
    unsigned char* out = nullptr;
    size_t stretch = WritePrepare(n, out);
    if (n > stretch) {
        Assert("n <= the prepared stretch", __FILE_NAME__, __LINE__);
        n = stretch;
    }
    if (n > 0)
        m_write.store(Advance(m_write.load(std::memory_order_relaxed), n), std::memory_order_release);
}

size_t ClsRingBuffer::WriteAvailable() const
{
    return m_size - Stored(m_write.load(std::memory_order_acquire), m_read.load(std::memory_order_acquire));
}

size_t ClsRingBuffer::ReadPrepare(size_t wanted, unsigned char*& out)
{
    size_t read = m_read.load(std::memory_order_relaxed);
    size_t stored = Stored(m_write.load(std::memory_order_acquire), read);
    out = m_buffer.get() + Place(read);
    return std::min({wanted, stored, m_size - Place(read)});
}

void ClsRingBuffer::ReadDone(size_t n)
{
    unsigned char* out = nullptr;
    size_t stretch = ReadPrepare(n, out);
    if (n > stretch) {
        Assert("n <= the prepared stretch", __FILE_NAME__, __LINE__);
        n = stretch;
    }
    if (n > 0)
        m_read.store(Advance(m_read.load(std::memory_order_relaxed), n), std::memory_order_release);
}

size_t ClsRingBuffer::ReadAvailable() const
{
    return Stored(m_write.load(std::memory_order_acquire), m_read.load(std::memory_order_acquire));
}
