// Key and tempo change of a chain's mix in real time, over Rubber Band's real-time stretcher. The unit
// pulls its input on a timeline of its own (the input position) in blocks of at least 4096 frames, whatever
// the size of the blocks asked of it; the output lags the input by what the stretcher holds, and the unit
// keeps a map from where its output lands to the input position heard there (the player's clock). Output is
// mapped at the tempo it was made at, not the tempo set when it is heard: a tempo change moves the clock
// on at the new pace from the frames made after it, and never back. A key or tempo change also changes how
// much input the stretcher holds: the map takes that change where the output made after it begins. When the input ends, the stretcher's
// remaining output is played out before the unit reports finished, so endings and reverb tails are not cut.
#pragma once

#include "audio/audioUnit.h"
#include "thread.h"

#include <atomic>
#include <memory>
#include <vector>

namespace RubberBand {
class RubberBandStretcher;
}

class ClsAudioPitchUnit : public ClsAudioUnit {
public:
    // Frames pulled from the input per block, unless the stretcher asks for more.
    static constexpr unsigned long s_block = 4096;

    // The finer engine, no key or tempo change. Allocates.
    ClsAudioPitchUnit();
    ~ClsAudioPitchUnit() override;
    ClsAudioPitchUnit(const ClsAudioPitchUnit&) = delete;
    ClsAudioPitchUnit& operator=(const ClsAudioPitchUnit&) = delete;

    // The first fill after a Stop anchors the input position at samplePosition (unless SetCurrentSample
    // did); later fills follow the input position and ignore samplePosition. Writes what the stretcher
    // gives, feeding it input blocks as needed, and silence for the rest of the block. True when it wrote
    // stretched frames or the stretcher is still filling up; false when the input produced nothing (an
    // ended input whose stretcher has been played out, or a gap in the input). Stereo buffers only (false
    // otherwise). Pulling thread: takes the unit's lock around each stretcher call, never while pulling
    // the input; allocates only when the block size grows; logs nothing.
    bool OnFillBuffer(unsigned long long samplePosition, ClsAudioBuffer& buffer) override;
    // The input is finished and the stretcher holds nothing more; true without an input. Any thread; no lock.
    bool isFinished() override;
    // Resets the stretcher, forgets the anchor (input position 0), then stops the input. Owner's thread.
    void Stop() override;

    // The input (not owned). Application thread, while no thread pulls the unit.
    void SetInput(ClsAudioUnit* input) { m_pInput = input; }

    // Negative: the faster engine; 0 or positive: the finer one. Replaces the stretcher only when the
    // choice (0 read as 1) differs from the previous one, keeping key and tempo. Application thread, only
    // while no thread pulls the unit; allocates.
    void SetEngine(int engine);
    // The last choice, 0 read as 1.
    int GetEngine() const { return Normalised(m_nEngine); }
    // Key change in semitones: pitch scale 2^(semitones/12). Any thread but the pulling one; takes the lock.
    void SetPitch(int semitones);
    // Tempo change in percent: time ratio 1/(1 + percent/100), exactly 1.0 for 0; the current value
    // changes nothing. Any thread but the pulling one; takes the lock.
    void SetStretch(int percent);

    // The input position: the timeline position of the next frame to be pulled. Any thread; lock-free.
    unsigned long long GetCurrentSample() const { return m_nCurrentSample.load(); }
    // The input position that sounds at output position heard (on the timeline of the fills' positions),
    // found from where the fills placed the stretcher's output and the tempo each frame was made at. Until a
    // fill has placed any since the last reset, the stretcher's first frame is taken to land at next, where
    // the next fill starts. Never less for a later heard position while the map lasts (a stretch of
    // silence between the runs of output holds the clock where the next run starts), nor less than it read
    // at an earlier position since the last reset (a change that lengthens the stretcher's delay holds the
    // clock until the sound catches up). 0 for a position before the timeline. Any thread but the pulling
    // one; takes the lock.
    unsigned long long GetHeardSample(unsigned long long heard, unsigned long long next);
    // Output frames from where the stretcher's first output lands to where the anchor sounds, for the key
    // and tempo set now (the stretcher's start delay less its preferred start pad; a few frames either
    // way). Takes the lock.
    long GetOutputDelay();
    // Resets the stretcher and anchors the input position at position; the next fill does not re-anchor.
    // A fill in progress drops the block it is pulling. Any thread but the pulling one; takes the lock.
    void SetCurrentSample(unsigned long long position);

private:
    // A run of frames of a map: frame at stands for input position input, and each later frame of the run
    // for step input frames more.
    struct MapPoint {
        unsigned long long at = 0;
        double input = 0.0;
        double step = 1.0;
        double InputAt(unsigned long long frame) const
        {
            return input + (static_cast<double>(frame) - static_cast<double>(at)) * step;
        }
    };
    // The latest points of a map in the order of their frames; the oldest gives way when it is full. A map
    // needs a point only where the tempo changed or the output skipped, so 64 cover far more than the half
    // second of output that the double buffer and the stretcher hold. No allocation.
    class MapRing {
    public:
        static constexpr size_t s_points = 64;
        void Clear() { m_count = 0; }
        bool IsEmpty() const { return m_count == 0; }
        size_t Count() const { return m_count; }
        const MapPoint& operator[](size_t i) const { return m_points[(m_first + i) % s_points]; }
        const MapPoint& Last() const { return (*this)[m_count - 1]; }
        void Add(const MapPoint& point);
        // The last point at or before frame, or the first when none is; the ring must not be empty.
        size_t Find(unsigned long long frame) const;
        // Drops the points that a later one at or before frame makes needless.
        void DropBefore(unsigned long long frame);

    private:
        MapPoint m_points[s_points];
        size_t m_first = 0;
        size_t m_count = 0;
    };

    // Where the stretcher stands since its last reset.
    enum eTail {
        eEmpty,      // nothing given yet
        eFeeding,    // input blocks given, more to come
        eDraining,   // the final block given; its output is still being retrieved
        eDrained     // every frame retrieved
    };

    static int Normalised(int engine) { return engine == 0 ? 1 : engine; }
    // With m_mutex held: resets the stretcher and its output map, anchored at anchor.
    void ResetStretcher(unsigned long long anchor);
    // With m_mutex held: input frames per output frame for the tempo set now, and the input position of the
    // stretcher's first output frame since the reset.
    double InputPerOutputFrame() const;
    double FirstOutputInput() const;
    // Frames ready to retrieve. Takes the lock.
    int Available();
    // Pulls one input block at the input position and gives it to the stretcher, marked final when the input
    // has ended. False when the input produced nothing without having ended. Takes the lock around the
    // stretcher, not around the pull.
    bool Feed();
    // With m_mutex held: frames the stretcher has just made, at the tempo set now.
    void Made(long frames);
    // With m_mutex held: the input heard at the frame of the output map's run found for it, no later than
    // where the next run starts.
    double MappedInput(unsigned long long heard) const;
    // Retrieves frames from the stretcher into buffer (filled for position) from frame at on and maps them
    // where they land; the count retrieved.
    unsigned long Retrieve(ClsAudioBuffer& buffer, unsigned long long position, unsigned long long at,
                           unsigned long frames);
    // Channel arrays of at least frames each. May allocate.
    void ReserveChannels(size_t frames);

    ClsAudioUnit* m_pInput = nullptr;
    std::unique_ptr<RubberBand::RubberBandStretcher> m_pStretcher;
    bool m_reset = false;                               // anchored since the last Stop
    std::atomic<unsigned long long> m_nCurrentSample {0};
    ClsAudioBuffer m_buffer;                            // the block pulled from the input
    int m_nPitch = 0;
    int m_nStretch = 0;
    int m_nEngine = 0;
    std::vector<float> m_left;                          // one channel each, for process and retrieve
    std::vector<float> m_right;
    std::atomic<eTail> m_tail {eEmpty};
    unsigned m_nResets = 0;                             // counts resets, so a fill can tell one came meanwhile
    // m_mapAnchor is the input position the stretcher was reset to. m_made maps the stretcher's output count
    // (m_nMade frames made, m_nTaken retrieved) to input positions, each run at the tempo it was made at;
    // m_heard maps the fills' output timeline to the input heard there.
    unsigned long long m_mapAnchor = 0;
    MapRing m_made;
    unsigned long long m_nMade = 0;
    unsigned long long m_nTaken = 0;
    double m_madeLag = 0.0;                             // input frames the output made last lagged its input by
    MapRing m_heard;
    // The last clock read since the reset: the input m_clockInput at output position m_clockAt.
    bool m_clocked = false;
    unsigned long long m_clockAt = 0;
    double m_clockInput = 0.0;
    ClsMutex m_mutex;                                   // guards the stretcher and the members above it
};
