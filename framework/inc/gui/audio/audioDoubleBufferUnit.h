// Decouples a chain from the audio device's thread: a prefetch thread pulls the input ahead of time into a
// ring of half a second, and the device side only copies out of the ring. The ring is lock-free, so the
// device side never waits for the prefetch except when the ring runs short; those short reads are counted,
// and the highest rolling average of them tells the owner whether the chain kept up.
#pragma once

#include "audio/audioUnit.h"
#include "ringBuffer.h"
#include "rollingAverage.h"
#include "thread.h"

#include <atomic>

class ClsAudioDoubleBufferUnit : public ClsThread, public ClsAudioUnit {
public:
    // Ring capacity, the level below which the prefetch tops up, and the most it adds per wake-up, in frames.
    static constexpr unsigned long s_ring_frames = 22050;
    static constexpr unsigned long s_low_frames = 5400;
    static constexpr unsigned long s_top_up_frames = 2700;
    // Reads over which short reads are averaged.
    static constexpr size_t s_reads = 100;

    ClsAudioDoubleBufferUnit() = default;
    // Ends the prefetch thread.
    ~ClsAudioDoubleBufferUnit() override;

    // Copies the request out of the ring, waking the prefetch after each copy and waiting for it whenever
    // the ring holds less than the rest of the request (a short read, counted); once the input has ended and
    // the ring is empty, the rest is silence. True with an input. When the prefetch was not started for this
    // channel count, starts it here anchored at samplePosition (allocating and creating the thread: owners
    // call StartPrefetch beforehand so that this never happens on the device thread). Device thread; waits
    // only on a short read; takes no lock of the graph; logs nothing.
    bool OnFillBuffer(unsigned long long samplePosition, ClsAudioBuffer& buffer) override;
    // The ring is empty and the input has ended (true without an input). Asks the input only when the
    // prefetch has seen it end (or is not running), so it never waits for a fill in progress. Any thread.
    bool isFinished() override;
    // Ends the prefetch thread, empties the ring, then stops the input. Owner's thread, after the device has
    // stopped pulling.
    void Stop() override;

    // The input (not owned). Application thread, while no thread pulls the unit.
    void SetInput(ClsAudioUnit* input) { m_pInput = input; }
    // The priority the prefetch thread raises itself to when it starts (as far as the system allows). True.
    bool SetThreadPriority(ClsThread::ePriority priority);
    // Clears the short-read statistics and starts the prefetch thread, which works only when woken. Owner's
    // thread; allocates the statistics' storage the first time.
    bool Start();
    // Sizes the ring for channels, anchors the prefetch at position and starts it: the thread that starts
    // playback calls this before the device's first fill. False when the ring or the thread cannot be had.
    // Owner's thread while the device does not pull the unit; allocates.
    bool StartPrefetch(int channels, unsigned long long position);
    // The highest rolling average of short reads since the prefetch started; 0.0 before 100 reads. Any thread.
    double GetMaxUnderrun() const { return m_maxUnderrun.load(); }

protected:
    // Raises the thread's priority when one was given; a refusal is logged and the thread runs on.
    void OnStartLoop() override;
    // Tops the ring up when it holds less than s_low_frames, by at most s_top_up_frames, then signals the
    // device side (also when it added nothing, so every wait there ends).
    void OnWork() override;

private:
    ClsEvent m_event;                        // signalled by the prefetch after each wake-up
    ClsRingBuffer m_ring;                    // sample bytes, written by the prefetch, read by the device side
    ClsAudioUnit* m_pInput = nullptr;
    int m_nChannels = 0;                     // of the prefetch
    unsigned long long m_nPosition = 0;      // the prefetch's next input position
    ClsAudioBuffer m_view;                   // views the ring's free stretch for each prefetch fill
    ClsThread::ePriority m_priority = ClsThread::ePriorityDefault;
    ClsRollingAverage<int> m_underruns;      // 1 per short read, 0 per complete one; device side only
    std::atomic<double> m_maxUnderrun {0.0};
    std::atomic<bool> m_inputEnded {false};  // the prefetch found the input finished at its last look
};
