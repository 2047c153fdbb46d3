// Byte ring for one writer and one reader (see ringBuffer.h). Equal offsets mean empty or full, which the two
// flags tell apart; a done beyond the stretch its prepare could offer is cut so the offsets never leave the
// storage.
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
    ClsMutexLock lock(m_mutex);
    m_buffer = std::move(buffer);
    m_size = size;
    m_write = 0;
    m_read = 0;
    m_empty = true;
    m_full = false;
    return true;
}

size_t ClsRingBuffer::GetSize() const
{
    ClsMutexLock lock(m_mutex);
    return m_size;
}

size_t ClsRingBuffer::WriteStretch() const
{
    if (m_write < m_read)
        return m_read - m_write;
    return m_write != m_read || m_empty ? m_size - m_write : 0;
}

size_t ClsRingBuffer::ReadStretch() const
{
    if (m_read < m_write)
        return m_write - m_read;
    return m_read != m_write || m_full ? m_size - m_read : 0;
}

void ClsRingBuffer::Advance(size_t& offset, size_t n) const
{
    offset += n;
    if (offset == m_size)
        offset = 0;
}

size_t ClsRingBuffer::WritePrepare(size_t wanted, unsigned char*& out)
{
    ClsMutexLock lock(m_mutex);
    out = m_buffer.get() + m_write;
    return std::min(wanted, WriteStretch());
}

void ClsRingBuffer::WriteDone(size_t n)
{
    ClsMutexLock lock(m_mutex);
    size_t stretch = WriteStretch();
    if (n > stretch) {
        Assert("(m_read != m_write) ^ (m_empty ^ m_full)", __FILE_NAME__, __LINE__);
        n = stretch;
    }
    if (n == 0)
        return;
    Advance(m_write, n);
    m_full = m_write == m_read;
    m_empty = false;
}

size_t ClsRingBuffer::WriteAvailable() const
{
    ClsMutexLock lock(m_mutex);
    if (m_empty)
        return m_size;
    if (m_full)
        return 0;
    return m_read > m_write ? m_read - m_write : m_read + m_size - m_write;
}

size_t ClsRingBuffer::ReadPrepare(size_t wanted, unsigned char*& out)
{
    ClsMutexLock lock(m_mutex);
    out = m_buffer.get() + m_read;
    return std::min(wanted, ReadStretch());
}

void ClsRingBuffer::ReadDone(size_t n)
{
    ClsMutexLock lock(m_mutex);
    size_t stretch = ReadStretch();
    if (n > stretch) {
        Assert("(m_read != m_write) ^ (m_empty ^ m_full)", __FILE_NAME__, __LINE__);
        n = stretch;
    }
    if (n == 0)
        return;
    Advance(m_read, n);
    m_empty = m_read == m_write;
    m_full = false;
}

size_t ClsRingBuffer::ReadAvailable() const
{
    ClsMutexLock lock(m_mutex);
    if (m_full)
        return m_size;
    if (m_empty)
        return 0;
    return m_write > m_read ? m_write - m_read : m_write + m_size - m_read;
}
