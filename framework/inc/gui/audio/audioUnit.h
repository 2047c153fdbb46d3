// The pull-model audio graph: every sound is produced by asking the unit at the head of a graph to fill
// a buffer for a sample position; each unit asks its own inputs for the same span. Samples are 32-bit
// floats, interleaved by frame, 44100 frames per second everywhere; positions are unsigned 64-bit frame
// counts on the timeline of the unit that is asked.
#pragma once

// Frames per second of every graph; no unit converts rates.
constexpr unsigned long long s_audio_sample_rate = 44100;

// Milliseconds and frames in unsigned 64-bit integer arithmetic, the quotient truncated.
constexpr unsigned long long AudioMillisecondsToFrames(unsigned long long ms) { return ms * s_audio_sample_rate / 1000; }
constexpr unsigned long long AudioFramesToMilliseconds(unsigned long long frames) { return frames * 1000 / s_audio_sample_rate; }

// Makes count samples at data fit for a device: every one finite and within -1.0 to 1.0 (a value beyond
// full scale is clipped there; not a number and the infinities become 0.0). Whatever a file holds, nothing
// louder reaches the output. Never allocates; any thread.
void AudioLimitSamples(float* data, unsigned long long count);
// One sample made fit for a device as AudioLimitSamples makes each of its samples. Any thread.
inline float AudioLimitSample(float v)
{
    // Selects only, no branches, so loops over it vectorise: v - v is 0 for every finite v and not a number
    // for the infinities and for not a number itself.
    float clipped = v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v);
    return v - v == 0.0f ? clipped : 0.0f;
}

// A block of interleaved float samples: empty (null, 0, 0, not owner), owning (heap memory of
// m_nFrames x m_nChannels floats from Alloc or Realloc, released with free()) or viewing (memory of
// somebody else adopted by Set, never freed here). No locking: a buffer belongs to the thread filling it.
// Set, Detach and a Realloc/Alloc whose counts match the owned memory never allocate, so they are safe on
// the audio thread.
class ClsAudioBuffer {
public:
    float* m_pData = nullptr;
    unsigned long long m_nFrames = 0;
    int m_nChannels = 0;
    bool m_owner = false;

    ClsAudioBuffer() = default;
    ~ClsAudioBuffer();
    ClsAudioBuffer(const ClsAudioBuffer&) = delete;
    ClsAudioBuffer& operator=(const ClsAudioBuffer&) = delete;

    // Frees owned memory and leaves the buffer empty; a viewing or empty buffer stays as it is. True.
    bool Free();
    // Frees owned memory, then views data (frames x channels floats) without copying it. True.
    bool Set(float* data, unsigned long frames, int channels);
    // Owns memory for frames x channels floats; the samples kept are unspecified. Same counts on an owning
    // buffer: nothing happens. A viewing buffer takes fresh memory and leaves the viewed memory untouched.
    // False, with the buffer unchanged, when the memory cannot be had (or the counts are negative or too
    // large to address). May allocate.
    bool Realloc(unsigned long frames, int channels);
    // Realloc, then every sample set to 0.0. May allocate.
    bool Alloc(unsigned long frames, int channels);
    // An owning buffer hands its memory to the caller (who releases it with free()) and becomes empty;
    // a viewing or empty buffer returns null and stays as it is.
    float* Detach();
    // Sets every sample to 0.0. Never allocates.
    void Silence();
};

// A node of the graph. The owner of a graph creates every unit, connects them with the units' own
// SetInput/AddInput and deletes them; units never own their inputs.
class ClsAudioUnit {
public:
    virtual ~ClsAudioUnit() = default;

    // Writes the frames this unit produces for positions samplePosition onward into buffer (its m_nFrames
    // frames of m_nChannels channels) and returns true; false when it produced nothing, and then the
    // caller must not use the contents (they are unspecified). Never changes the buffer's pointer or
    // counts. Runs on the thread pulling the graph (the audio device's thread or a prefetch thread): it
    // never blocks for long, never logs, and allocates only when the block size changes.
    virtual bool OnFillBuffer(unsigned long long samplePosition, ClsAudioBuffer& buffer) = 0;
    // True once the unit will produce no further sound (a unit without an input is finished).
    virtual bool isFinished() = 0;
    // Stops this unit and everything upstream of it; the unit can be used again afterwards. Called on the
    // owner's thread while no thread pulls the unit.
    virtual void Stop() = 0;
};
