// Decouples a chain from the audio device's thread: a prefetch thread pulls the input ahead of time into a
// ring of half a second, and the device side only copies out of the ring. The ring is lock-free and the
// device side never waits for the prefetch: a read the ring cannot complete is completed with silence and
// counted as short, and the highest rolling average of short reads tells the owner whether the chain kept
// up. The ring is filled before the device's first read, so a start counts nothing.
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
    // The longest StartPrefetch waits for the first fill of the ring.
    static constexpr int s_prefill_ms = 2000;

    ClsAudioDoubleBufferUnit() = default;
    // Ends the prefetch thread.
    ~ClsAudioDoubleBufferUnit() override;

    // Copies the request out of the ring (across its wrap) and wakes the prefetch. Frames the ring lacks
    // become silence: a short read, counted once per read, unless the prefetch had found the input ended.
    // True with an input. When the prefetch was not started for this channel count, starts it here
    // anchored at samplePosition without filling the ring (allocating and creating the thread: owners call
    // StartPrefetch beforehand so that this never happens on the device thread). Device thread; never waits
    // for the prefetch; takes no lock of the graph; logs nothing.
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
    // Sizes the ring for channels, anchors the prefetch at position, starts it and waits (at most
    // s_prefill_ms) until the ring holds s_low_frames or the input has ended: the thread that starts
    // playback calls this before the device's first fill, so that fill finds the ring ready. False when
    // the ring or the thread cannot be had. Owner's thread while the device does not pull the unit;
    // allocates and blocks while the input is pulled.
    bool StartPrefetch(int channels, unsigned long long position);
    // The input has material again (tracks added after it had ended): wakes the prefetch at once, so the
    // ring is filled before the device's next read. Application thread; never blocks.
    void Wake();
    // The highest rolling average of short reads since the prefetch started; 0.0 before 100 reads. Any thread.
    double GetMaxUnderrun() const { return m_maxUnderrun.load(); }
    // Short reads since the prefetch started. Any thread.
    unsigned long GetShortReads() const { return m_shortReads.load(); }
    // Positions on the prefetch's timeline (anchored where the prefetch started): the next frame the device
    // side takes from the ring, and the next frame the prefetch pulls from the input. Frames played as
    // silence in place of the ring's move neither. Any thread; lock-free.
    unsigned long long GetReadPosition() const { return m_nReadPosition.load(); }
    unsigned long long GetWritePosition() const { return m_nPosition.load(); }
    // The ring holds frames frames, or the prefetch has found the input ended since the last Wake, or no
    // prefetch runs: a device read of frames now finds everything there is. Tests pace a pumped device
    // by it. Any thread.
    bool HasPrefetched(unsigned long frames) const;

protected:
    // Raises the thread's priority when one was given; a refusal is logged and the thread runs on.
    void OnStartLoop() override;
    // Tops the ring up by s_top_up_frames at a time until it holds s_low_frames (or the input has ended),
    // then signals the event (also when it added nothing, so every wait of StartPrefetch ends).
    void OnWork() override;

private:
    // Starts the thread on a sized ring, anchored at position, without waiting for it.
    bool StartThread(int channels, unsigned long long position);

    ClsEvent m_event;                        // signalled by the prefetch after each wake-up
    ClsRingBuffer m_ring;                    // sample bytes, written by the prefetch, read by the device side
    ClsAudioUnit* m_pInput = nullptr;
    int m_nChannels = 0;                     // of the prefetch
    std::atomic<unsigned long long> m_nPosition {0};      // the prefetch's next input position
    std::atomic<unsigned long long> m_nReadPosition {0};  // the device side's next frame from the ring
    ClsAudioBuffer m_view;                   // views the ring's free stretch for each prefetch fill
    ClsThread::ePriority m_priority = ClsThread::ePriorityDefault;
    ClsRollingAverage<int> m_underruns;      // 1 per short read, 0 per complete one; device side only
    std::atomic<double> m_maxUnderrun {0.0};
    std::atomic<bool> m_inputEnded {false};  // the prefetch found the input ended at its last look
    std::atomic<unsigned> m_wakes {0};       // Wake calls
    std::atomic<unsigned> m_endedWakes {0};  // Wake calls seen before that look
    std::atomic<unsigned long> m_shortReads {0};
};
