// Double buffer (see audioDoubleBufferUnit.h). The device side and the prefetch meet only at the lock-free
// ring, the event and two atomics: the device side never calls into the chain while the prefetch may be
// filling it, and learns that the input has ended from the prefetch's own look at it.
#include "audio/audioDoubleBufferUnit.h"

#include "log.h"

#include <algorithm>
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
    m_inputEnded.store(false);
    return ClsThread::Start(0);
}

bool ClsAudioDoubleBufferUnit::StartPrefetch(int channels, unsigned long long position)
{
    if (channels <= 0)
        return false;
    ClsThread::Stop();
    if (!m_ring.SetSize(static_cast<size_t>(channels) * s_ring_frames * s_sample_bytes))
        return false;
    m_nChannels = channels;
    m_nPosition = position;
    return Start();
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
    size_t frameBytes = static_cast<size_t>(m_nChannels) * s_sample_bytes;
    if (m_ring.ReadAvailable() < s_low_frames * frameBytes) {
        unsigned long remaining = s_top_up_frames;
        while (remaining > 0) {
            bool ended = m_pInput->isFinished();
            m_inputEnded.store(ended);
            if (ended)
                break;
            unsigned char* out = nullptr;
            unsigned long frames = m_ring.WritePrepare(remaining * frameBytes, out) / frameBytes;
            if (frames == 0)
                break;
            m_view.Set(reinterpret_cast<float*>(out), frames, m_nChannels);
            // A fill that produced nothing leaves the stretch unspecified; it is committed as silence.
            if (!m_pInput->OnFillBuffer(m_nPosition, m_view))
                m_view.Silence();
            m_nPosition += frames;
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
    if ((!sized || !IsRunning()) && !StartPrefetch(buffer.m_nChannels, samplePosition))
        return false;

    unsigned char* out = reinterpret_cast<unsigned char*>(buffer.m_pData);
    size_t wanted = buffer.m_nFrames * frameBytes;
    size_t copied = 0;
    while (copied < wanted) {
        unsigned char* in = nullptr;
        size_t bytes = m_ring.ReadPrepare(wanted - copied, in);
        bytes -= bytes % frameBytes;
        if (bytes == 0 && m_inputEnded.load()) {
            std::fill(out + copied, out + wanted, 0);
            // The input may get material again (tracks added); the prefetch looks at it once more.
            Signal();
            break;
        }
        memcpy(out + copied, in, bytes);
        m_ring.ReadDone(bytes);
        copied += bytes;
        Signal();
        bool isShort = copied < wanted;
        if (isShort)
            m_event.Wait();
        m_underruns.Add(isShort ? 1 : 0);
        if (m_underruns.IsFull())
            m_maxUnderrun.store(std::max(m_maxUnderrun.load(), m_underruns.GetAverage()));
    }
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
    m_nPosition = 0;
    m_inputEnded.store(false);
    if (m_pInput != nullptr)
        m_pInput->Stop();
}
