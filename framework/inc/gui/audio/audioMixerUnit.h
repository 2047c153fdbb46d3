// Mixing and level control of the audio graph. A mixer sums any number of inputs, clipping every sum after
// the first input; a volume unit applies a gain that jumps or ramps towards a target, stepping once per
// block by the block's length in time, and snaps to the target once within 0.0005 of it.
// ClsAudioVolumeUnitEx carries one track of a song, with the track's type and acoustic level.
#pragma once

#include "audio/audioUnit.h"
#include "list.h"
#include "thread.h"

class ClsAudioMixerUnit : public ClsAudioUnit {
public:
    // Sums near full scale are clipped to this.
    static constexpr float s_clip = 0.99f;

    ClsAudioMixerUnit() = default;
    ~ClsAudioMixerUnit() override = default;
    ClsAudioMixerUnit(const ClsAudioMixerUnit&) = delete;
    ClsAudioMixerUnit& operator=(const ClsAudioMixerUnit&) = delete;

    // The first producing input fills out directly, unclipped; each later one fills the scratch buffer and
    // is added in, every sum clipped to +-s_clip. Finished inputs are skipped and inputs that produce
    // nothing contribute nothing. Silence and false when nothing was produced. Pulling thread: holds the
    // mixer's lock for the whole pass (the only lock taken here, before any volume unit's own); allocates
    // only when the block size changes.
    bool OnFillBuffer(unsigned long long samplePosition, ClsAudioBuffer& out) override;
    // Every input is finished (also with none). Any thread; holds the mixer's lock.
    bool isFinished() override;
    // Stops every input in list order. Owner's thread, while no thread pulls the mixer; takes no lock.
    void Stop() override;

    // Appends unit (not owned; the same unit may be added twice). True; false only when memory runs out.
    // Application thread; holds the mixer's lock, so it waits for a fill in progress; allocates, but not
    // while it holds the lock (nor do the two below free while they hold it).
    bool AddInput(ClsAudioUnit* unit);
    // Removes the first entry holding unit; false when there is none. Application thread; holds the lock.
    bool RemoveInput(ClsAudioUnit* unit);
    // Empties the list, leaving the units alone. True. Application thread; holds the lock.
    bool RemoveAllInputs();
    // The list itself, for the owner to walk between Lock() and Unlock(): a fill may run meanwhile.
    ClsList<ClsAudioUnit*>& GetInputs() { return m_inputs; }

    // The mixer's lock (recursive), held by every fill, edit and walk of the list. Any thread but the one
    // pulling the graph; blocks while a fill is in progress.
    void Lock() { m_mutex.Lock(); }
    void Unlock() { m_mutex.Unlock(); }

private:
    ClsList<ClsAudioUnit*> m_inputs;
    ClsAudioBuffer m_buffer;   // scratch for every input after the first producing one
    ClsMutex m_mutex;
};

class ClsAudioVolumeUnit : public ClsAudioUnit {
public:
    // A ramp snaps to its target once it is this close to it.
    static constexpr float s_snap = 0.0005f;

    ClsAudioVolumeUnit() = default;
    ~ClsAudioVolumeUnit() override = default;
    ClsAudioVolumeUnit(const ClsAudioVolumeUnit&) = delete;
    ClsAudioVolumeUnit& operator=(const ClsAudioVolumeUnit&) = delete;

    // Steps an active ramp once for this block, then fills from the input and applies the gain: exact
    // zeros at 0.0, untouched samples at 1.0. False without an input or when the input produced nothing
    // (the ramp has stepped all the same). Pulling thread: takes the unit's lock only to read and step the
    // gain (after the lock of a mixer that pulls it); allocates nothing, logs nothing.
    bool OnFillBuffer(unsigned long long samplePosition, ClsAudioBuffer& buffer) override;
    // The input's; true without an input.
    bool isFinished() override;
    // The input's Stop. Owner's thread.
    void Stop() override;

    // Sets the input (not owned). Application thread, while no thread pulls the unit.
    void SetInput(ClsAudioUnit* input) { m_pInput = input; }

    // The setters ignore targets outside 0.0 to 1.0. A ramp heads from the gain sounding now towards the
    // target, whatever the previous target was, and moves by no more than its own step per block; it snaps
    // to the target once within s_snap of it. A rate or step that cannot carry the gain there (not a number,
    // a negative or overflowing factor, a factor of 1.0, a step of 0.0 or one too small to change the gain)
    // takes it to the target at the next block. Each takes the unit's short lock and never blocks for long;
    // any thread.
    // The gain jumps to v for the next block and any ramp ends.
    void SetVolume(float v);
    // An exponential ramp towards target by rate per millisecond (rate above 1.0; the gain falls by 1/rate
    // when the target lies below it). A rise from silence starts at s_snap, where a fall ends. Ends any
    // addition ramp, so the gain reaches this target.
    void SetVolumeMultiply(float target, float rate);
    // A linear ramp towards target by step per millisecond, whatever the block size (a step of 1/(T x 1000)
    // covers the whole range in T seconds). Ends any multiply ramp, so the gain reaches this target.
    void SetVolumeAddition(float target, float step);
    float GetFinalVolume();     // the target
    float GetCurrentVolume();   // the gain of the last block

private:
    // With m_mutex held: the gain for a block of frames, stepping the ramp when one is active.
    float StepGain(unsigned long long frames);

    ClsAudioUnit* m_pInput = nullptr;
    float m_current = 1.0f;    // gain applied to the last block
    float m_addition = 0.0f;   // added to the gain per millisecond, once per block
    float m_multiply = 1.0f;   // factor applied to the gain per millisecond
    float m_target = 1.0f;     // where the ramp ends
    ClsMutex m_mutex;          // guards the four gains
};

// The volume unit of one song track: the player computes its gain from the track's type and level.
class ClsAudioVolumeUnitEx : public ClsAudioVolumeUnit {
public:
    int m_type = 0;         // ClsRegion::Type: 1 main, 2 acoustic, 3 vocals; 0 until set
    float m_level = 0.0f;   // acoustic level of the song state the track belongs to
};
