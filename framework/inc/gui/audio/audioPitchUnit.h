// Key and tempo change of a chain's mix in real time, over Rubber Band's real-time stretcher. The unit
// pulls its input on a timeline of its own (the input position) in blocks of at least 4096 frames, whatever
// the size of the blocks asked of it; the output lags the input by what the stretcher holds, and the unit
// keeps a map from where its output lands to the input position heard there (the player's clock). When the input ends, the stretcher's remaining output is played out before the unit
// reports finished, so endings and reverb tails are not cut.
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
    // The input position that sounds at output position heard (on the timeline of the fills' positions):
    // the input position less what the stretcher holds, found from where the fills placed its output.
    // Until a fill has placed any since the last reset, the stretcher's first frame is taken to land at
    // next, where the next fill starts. 0 for a position before the timeline. Any thread but the pulling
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
    // Retrieves frames from the stretcher into buffer (filled for position) from frame at on and moves the
    // output map past them; the count retrieved.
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
    // The output map: the input position m_mapInput sounds at output position m_mapOutput (once m_mapped);
    // m_mapAnchor is the input position the stretcher was reset to.
    unsigned long long m_mapAnchor = 0;
    bool m_mapped = false;
    unsigned long long m_mapOutput = 0;
    double m_mapInput = 0.0;
    ClsMutex m_mutex;                                   // guards the stretcher and the members above it
};
