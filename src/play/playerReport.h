// What the players have to tell the user: a message (the output could not start, the device went away
// while playing) and, after a play with late audio, the "Audio Problem" question. The application shows
// them as message and question sheets over the main window by implementing ClsPlayerReportTarget; until
// a target is set the players write them to the log. News from a device thread reaches the application
// loop as a message, so the target is always called on the application thread.
#pragma once

#include "messageLoop.h"
#include "string2.h"

#include <atomic>

class ClsAudioPlayerUnit;

class ClsPlayerReportTarget {
public:
    virtual ~ClsPlayerReportTarget() = default;
    // A message sheet with this title and text. Application thread.
    virtual void ShowPlayerMessage(const ClsString& title, const ClsString& message) = 0;
    // The question after a play whose audio came late with the finer stretching engine. The sheet offers
    // "Yes" (the default: the setting "pitchChoice" becomes -1, the faster engine), "No" (nothing changes)
    // and "Don't ask again" (the setting "changeAudioIgnore" becomes 1). Application thread.
    virtual void AskAudioProblem(const ClsString& title, const ClsString& message) = 0;
};

// The texts the players report.
inline constexpr const char* s_audio_output_title = "Audio Output";
inline constexpr const char* s_audio_output_failed =
    "Velmora could not start the audio output, so nothing can play. Check that a sound device is connected "
    "and not in use by another program, then try again.";
inline constexpr const char* s_audio_output_lost =
    "The audio output stopped while playing: the sound device was disconnected or failed. Playback has ended.";
inline constexpr const char* s_track_failed_title = "Song Files";
// With the track's file name.
inline constexpr const char* s_track_failed =
    "The track \"%s\" of this song could not be read, so it cannot play. Please remove the song in Edit "
    "Songs and download it again from the Velmora store.";
// With the name of the song's part (state).
inline constexpr const char* s_state_no_length = "The part \"%s\" of this song has no length, so it is passed over.";
inline constexpr const char* s_audio_problem_title = "Audio Problem";
inline constexpr const char* s_audio_problem_message =
    "Velmora detected problems whilst trying to play the audio. This can normally be fixed by changing the "
    "audio engine to 'Fast' (in the Advanced Audio Settings view). However it will mean that vocals will only "
    "play up to one semitone either side of the original key.\n\nDo you want to make this change and hence "
    "fix this problem?";

// A player's side of the reports: the target, the loop on which device news is handled, and a flag the
// device thread raises when the output's device is lost. Each player owns one and gives it to its output
// with Attach. A derived player handles the loss in OnDeviceLost on the loop's thread.
class ClsPlayerReporter : public ClsMessageTarget {
public:
    // Both may be null: without a target reports go to the log; without a loop a loss is only flagged.
    // Application thread, while the player's output is stopped.
    void SetTarget(ClsPlayerReportTarget* target, ClsMessageLoop* loop);
    // Installs the loss handler on output (stopped). Application thread.
    void Attach(ClsAudioPlayerUnit* output);
    // The device was lost since the last Clear; the flag stays until Clear. Any thread; lock-free.
    bool DeviceLost() const { return m_lost.load(); }
    void Clear() { m_lost.store(false); }
    // Reports to the target, or to the log without one. Application thread.
    void ShowMessage(const ClsString& title, const ClsString& message);
    void AskAudioProblem();

    // Delivers the loss on the loop's thread.
    void OnMessage(int id, void* data) override;

protected:
    ~ClsPlayerReporter() override = default;
    // The device of the attached output went away while playing; called once per loss on the loop's
    // thread (or not at all without a loop: the owner then asks DeviceLost).
    virtual void OnDeviceLost() = 0;

private:
    ClsPlayerReportTarget* m_pTarget = nullptr;
    std::atomic<ClsMessageLoop*> m_pLoop {nullptr};
    std::atomic<bool> m_lost {false};
};
