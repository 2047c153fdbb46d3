// Double buffer (see audioDoubleBufferUnit.h). The device side and the prefetch meet only at the lock-free
// ring and a few atomics: the device side never calls into the chain while the prefetch may be filling it,
// never waits for it, and learns that the input has ended from the prefetch's own look at it.
#include "audio/audioDoubleBufferUnit.h"

#include "log.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {
constexpr size_t s_sample_bytes = sizeof(float);
} // namespace

ClsAudioDoubleBufferUnit::~ClsAudioDoubleBufferUnit()
{
    ClsThread::Stop();
}

bool ClsAudioDoubleBufferUnit::SetThreadPriority(ClsThread::ePriority priority)
{
    m_priority = priority;
    return true;
}

bool ClsAudioDoubleBufferUnit::Start()
{
    if (m_underruns.GetCapacity() != s_reads)
        m_underruns.Create(s_reads);
    else
        m_underruns.Clear();
    m_maxUnderrun.store(0.0);
    m_shortReads.store(0);
    m_inputEnded.store(false);
    return ClsThread::Start(0);
}

bool ClsAudioDoubleBufferUnit::StartThread(int channels, unsigned long long position)
{
    if (channels <= 0)
        return false;
    ClsThread::Stop();
    if (!m_ring.SetSize(static_cast<size_t>(channels) * s_ring_frames * s_sample_bytes))
        return false;
    m_nChannels = channels;
    m_nPosition.store(position);
    m_nReadPosition.store(position);
    return Start();
}

bool ClsAudioDoubleBufferUnit::StartPrefetch(int channels, unsigned long long position)
{
    if (!StartThread(channels, position))
        return false;
    // Each wake-up adds at most s_top_up_frames, so the first fill takes a few of them. A thread wait, so
    // the real monotonic clock bounds it.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(s_prefill_ms);
    while (!HasPrefetched(s_low_frames) && std::chrono::steady_clock::now() < deadline) {
        m_event.Reset();
        Signal();
        m_event.WaitTime(s_prefill_ms);
    }
    return true;
}

void ClsAudioDoubleBufferUnit::Wake()
{
    m_wakes.fetch_add(1);
    Signal();
}

bool ClsAudioDoubleBufferUnit::HasPrefetched(unsigned long frames) const
{
    if (!IsRunning() || m_nChannels <= 0)
        return true;
    if (m_ring.ReadAvailable() >= static_cast<size_t>(m_nChannels) * frames * s_sample_bytes)
        return true;
    return m_inputEnded.load() && m_endedWakes.load() == m_wakes.load();
}

void ClsAudioDoubleBufferUnit::OnStartLoop()
{
    if (m_priority != ClsThread::ePriorityDefault && !ClsThread::SetPriorityAsAllowed(m_priority))
        Trace("Failed to set audio double buffer thread priority to %ld\n", static_cast<long>(m_priority));
}

void ClsAudioDoubleBufferUnit::OnWork()
{
    if (m_pInput == nullptr)
        return;
    unsigned wakes = m_wakes.load();
    size_t frameBytes = static_cast<size_t>(m_nChannels) * s_sample_bytes;
    // Top-ups follow each other until the ring holds s_low_frames again: a device that reads more than one
    // top-up at a time would otherwise find it short for ever.
    bool more = true;
    while (more && m_ring.ReadAvailable() < s_low_frames * frameBytes) {
        for (unsigned long remaining = s_top_up_frames; remaining > 0;) {
            bool ended = m_pInput->isFinished();
            m_endedWakes.store(wakes);
            m_inputEnded.store(ended);
            unsigned char* out = nullptr;
            unsigned long frames = ended ? 0 : m_ring.WritePrepare(remaining * frameBytes, out) / frameBytes;
            if (frames == 0) {
                more = false;
                break;
            }
            m_view.Set(reinterpret_cast<float*>(out), frames, m_nChannels);
            // A fill that produced nothing leaves the stretch unspecified; it is committed as silence.
            if (!m_pInput->OnFillBuffer(m_nPosition.load(), m_view))
                m_view.Silence();
            m_nPosition.fetch_add(frames);
            m_ring.WriteDone(frames * frameBytes);
            remaining -= frames;
        }
    }
    m_event.Signal(1);
}

bool ClsAudioDoubleBufferUnit::OnFillBuffer(unsigned long long samplePosition, ClsAudioBuffer& buffer)
{
    if (m_pInput == nullptr || buffer.m_nChannels <= 0)
        return false;
    size_t frameBytes = static_cast<size_t>(buffer.m_nChannels) * s_sample_bytes;
    bool sized = m_ring.GetSize() != 0 && m_ring.GetSize() % frameBytes == 0;
    if ((!sized || !IsRunning()) && !StartThread(buffer.m_nChannels, samplePosition))
        return false;

    // Read before the ring: once the prefetch has seen the input end, every frame it will deliver is there.
    bool ended = m_inputEnded.load();
    unsigned char* out = reinterpret_cast<unsigned char*>(buffer.m_pData);
    size_t wanted = buffer.m_nFrames * frameBytes;
    size_t copied = 0;
    // Two stretches at most: up to the end of the ring's storage, then from its start.
    for (int stretch = 0; stretch < 2 && copied < wanted; stretch++) {
        unsigned char* in = nullptr;
        size_t bytes = m_ring.ReadPrepare(wanted - copied, in);
        bytes -= bytes % frameBytes;
        if (bytes == 0)
            break;
        memcpy(out + copied, in, bytes);
        m_ring.ReadDone(bytes);
        copied += bytes;
    }
    m_nReadPosition.fetch_add(copied / frameBytes);
    std::fill(out + copied, out + wanted, 0);
    // Also when the input had ended: it may get material again (tracks added), and the prefetch looks.
    Signal();
    bool isShort = copied < wanted && !ended;
    if (isShort)
        m_shortReads.fetch_add(1);
    m_underruns.Add(isShort ? 1 : 0);
    if (m_underruns.IsFull())
        m_maxUnderrun.store(std::max(m_maxUnderrun.load(), m_underruns.GetAverage()));
    return true;
}

bool ClsAudioDoubleBufferUnit::isFinished()
{
    if (m_pInput == nullptr)
        return true;
    if (m_ring.ReadAvailable() > 0 || (IsRunning() && !m_inputEnded.load()))
        return false;
    return m_pInput->isFinished();
}

void ClsAudioDoubleBufferUnit::Stop()
{
    ClsThread::Stop();
    m_ring.SetSize(0);
    m_nChannels = 0;
    m_nPosition.store(0);
    m_nReadPosition.store(0);
    m_inputEnded.store(false);
    if (m_pInput != nullptr)
        m_pInput->Stop();
}
