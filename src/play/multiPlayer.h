// ClsMultiPlayer: the process-wide engine that songs play through. One output pulls a fixed graph:
//   output -> master volume -> main mixer -> chain 0 and chain 1,
//   each chain: [double buffer ->] pitch unit -> chain mixer -> tracks (volume unit over a Vorbis decoder).
// Songs alternate between the two chains, so the tail of one song plays out at its own key and tempo while
// the next starts on the other chain; both chains share one timeline, on which the player's clock is the
// position being heard (the active pitch unit's input position less what its stretcher, its double buffer
// and the device hold). Public operations run on the application thread and serialise on the output lock,
// which the device and prefetch threads never take; every edit of a unit those threads may be pulling goes
// through the unit's own short lock, never held across file I/O or allocation.
#pragma once

#include "audio/audioDecoderUnit.h"
#include "audio/audioDoubleBufferUnit.h"
#include "audio/audioMixerUnit.h"
#include "audio/audioPitchUnit.h"
#include "audio/audioPlayerUnit.h"
#include "playerReport.h"
#include "state.h"
#include "string2.h"

#include <vector>

// One track of a song: its volume unit, which owns the decoder it pulls. m_gain is the share of the
// type's volume given at PlayFile (a spoken section plays at half), kept through later volume changes.
class ClsMultiPlayerTrack : public ClsAudioVolumeUnitEx {
public:
    ClsMultiPlayerTrack() { SetInput(&m_decoder); }
    ClsAudioVorbisUnit m_decoder;
    float m_gain = 1.0f;
};

class ClsMultiPlayer : public ClsPlayerReporter {
public:
    static constexpr int s_chains = 2;
    // Soft-fade rates per millisecond, slowest first.
    static constexpr float s_fade_rates[3] = {1.0004f, 1.002f, 1.01f};
    // Highest rolling average of short reads of a chain's double buffer that counts as late audio.
    static constexpr double s_underrun_limit = 0.1;

    // The player, created on first use; Free deletes it. Application thread.
    static ClsMultiPlayer* GetSingleton();
    static void Free();
    // Stop, then the output and the units go.
    ~ClsMultiPlayer() override;

    // Makes the other chain active with this key (semitones) and tempo (percent) change, then moves its
    // tracks to their volumes. The chain is anchored so that its first input frame sounds at the moment
    // the previous chain plays that position: the position heard now, moved on by what the new chain
    // holds before its first frame sounds. What still sounds on either chain plays on. True.
    bool PlaySong(int pitchChange, int tempoChange);
    // Plays a track file on the active chain so that its first frame sounds at startSample of the chain's
    // timeline, at the type's volume times gain, and starts the output. False, leaving no track behind, when
    // the file cannot be prepared (the decoder logs why; the user is told which file), when the output
    // cannot start (reported; nothing plays and every track is discarded) or when the device was lost
    // (reported; Stop ends the play).
    // Creates a track unless a finished one can be reused; may block while the output opens.
    bool PlayFile(ClsString path, unsigned long long startSample, ClsRegion::Type type, float level, float gain);
    // Moves every track of the active chain towards its real volume: vocals at once, the others over the
    // fade time for the whole range (1 / (fade time x 1000) per millisecond).
    void UpdateVolumes();
    // The volume the track should have: its type's volume (acoustic: at most its state's level while the
    // main track is on; vocals: 0.0 beyond the engine's key-change limit) times its gain. No lock.
    float GetRealVolume(ClsAudioVolumeUnitEx* track);
    // The player's clock: the position of the shared timeline being heard, that is the active pitch unit's
    // input position less what its stretcher and double buffer hold (the output's sample position without
    // a double buffer). Takes the output lock and the pitch unit's short lock.
    unsigned long long GetCurrentSample();
    // 1 / (s / 100 + 1) for the active chain's tempo change s; exactly 1.0 for 0.
    double GetTimeRatio();
    // Nothing is left to play on either chain, or the device was lost while playing (the clock would
    // otherwise stand still): the caller then calls Stop.
    bool isFinished();
    // The device was lost while playing, since the last Stop: the play has ended, and the next PlayFile
    // would open a device again.
    bool isDeviceLost();

    // The master's gain at once (a fade in progress ends) and the volume the soft fades return to. True.
    bool SetVolume(float volume);
    // The master's current gain.
    float getVolume();
    // A track type's volume (without the lock), then UpdateVolumes. True.
    bool SetVolume(ClsRegion::Type type, float volume);
    float getVolume(ClsRegion::Type type);
    // Seconds over which a track volume change ramps. True; takes no lock.
    bool SetFadeTime(float seconds);
    float GetFadeTime() const { return m_fadeTime; }
    // One soft-fade step of the master: each call in the same direction fades faster (1.0004, 1.002, 1.01
    // per millisecond), a change of direction starts at the slowest. False, changing nothing, beyond the
    // fastest step.
    bool Fade(bool up);
    // Every track of the active chain fades towards 0.0 at the slowest rate. True.
    bool FadeOutCurrentlyPlayingRegions();
    // The soft-fade step: -3 to -1 fading out, 1 to 3 fading in, 0 none. No lock.
    int getFadeRate();
    // Fills the master's current gain and the soft-fade step where the pointers are not null; returns the
    // master volume that was set.
    float GetVolume(float* current, int* softLevel);
    // Key (semitones) or tempo (percent) change of the active chain, then UpdateVolumes. True.
    bool SetPitch(int semitones);
    bool SetStretch(int percent);
    // While nothing plays, applies the setting "pitchChoice" to both pitch units; the active engine
    // (-1 faster, 1 finer). No lock of its own.
    long GetPitchEngine();
    // Stops the output and the graph, discards every track and ends any soft fade. Afterwards, when the
    // play had audio come late with the finer engine and "changeAudioIgnore" is 0, asks the
    // "Audio Problem" question. True.
    bool Stop();

    // Writes what the decoders queued for the log while the device and prefetch threads pulled them; the
    // arrangement player calls it from its tick. Application thread.
    void Tick();
    // Tracks on chain's mixer, finished or not (a song settles at a few per type and chain).
    unsigned long GetTrackCount(int chain);
    // Every chain's double buffer holds frames, or has nothing more to give (always true without double
    // buffers). Tests pace a pumped output by it, as a real device leaves the prefetch its time.
    bool isPrefetched(unsigned long frames);
    // The active chain, 0 or 1.
    int GetActiveChain() const { return m_nActiveChain; }
    // The output (tests pump a null output through it). Owned by the player.
    ClsAudioPlayerUnit* GetOutput() { return m_pOutput; }

protected:
    // Reports the loss; isFinished is true from then on until Stop.
    void OnDeviceLost() override;

private:
    ClsMultiPlayer();

    // With the output lock held: applies "pitchChoice" to both pitch units unless the graph runs.
    void ApplyEngine();
    // With the output lock held: removes the first finished track of chain 0's mixer, else chain 1's, and
    // stops it; null when none has finished.
    ClsMultiPlayerTrack* TakeFinishedTrack();
    // With the output lock held: starts the prefetch and the output unless they run. False (reported, the
    // graph stopped and the tracks discarded) when the output cannot start.
    bool StartOutput();
    // With the output lock held: stops the output and the graph and deletes every track. True when a
    // chain's audio came late.
    bool StopGraph();
    // The engine's key-change limit for vocals: 1 faster, 2 finer.
    int VocalsLimit();
    // Calls action for every track of chain's mixer under the mixer's lock.
    template <class Action>
    void ForEachTrack(int chain, Action action);
    // The tracks of chain's mixer; TakeTracks also empties the mixer. With the output lock held.
    std::vector<ClsMultiPlayerTrack*> Tracks(int chain);
    std::vector<ClsMultiPlayerTrack*> TakeTracks(int chain);
    // With the output lock held: chain's clock (see GetCurrentSample), and the frames its double buffer
    // holds ahead of the device (0 without one).
    unsigned long long HeardSample(int chain);
    long long PendingFrames(int chain);
    // Output frames per input frame for a tempo change in percent.
    static double TimeRatio(int stretch);

    ClsAudioPlayerUnit* m_pOutput = nullptr;
    ClsAudioVolumeUnit m_master;
    ClsAudioMixerUnit m_mainMixer;
    ClsAudioDoubleBufferUnit m_doubleBuffers[s_chains];
    ClsAudioPitchUnit m_pitchUnits[s_chains];
    ClsAudioMixerUnit m_chainMixers[s_chains];
    int m_nActiveChain = 0;
    int m_nSoftLevel = 0;
    float m_fadeTime = 0.0f;
    float m_masterVolume = 0.0f;
    float m_trackVolumes[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // Key and tempo change each pitch unit was given.
    int m_nPitch[s_chains] = {0, 0};
    int m_nStretch[s_chains] = {0, 0};
    bool m_useDoubleBuffer = true;
    // From a successful start of the output until Stop, also after the device was lost: the prefetch
    // threads may run, so no stretcher is replaced.
    bool m_started = false;
    // The output failed or was lost: reported once until Stop.
    bool m_reported = false;

    static ClsMultiPlayer* s_pSingleton;
};
