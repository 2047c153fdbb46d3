// ClsPreviewPlayer: plays a song's short preview ("Preview.mp3") before the song is downloaded, from the
// data folder when it was fetched before, else after the file downloader has fetched it from the content
// host over plain HTTP. It has an output of its own with one MP3 unit as input, apart from the multi-track
// player's graph. Only the fetch of the latest Play is played: a fetch that ends after Stop or after a
// newer Play is ignored.
#pragma once

#include <functional>

#include "audio/audioDecoderUnit.h"
#include "audio/audioPlayerUnit.h"
#include "fileDownloader.h"
#include "playerReport.h"
#include "string2.h"

// Application thread only (the downloader reports there too).
inline constexpr const char* s_preview_title = "Preview";
inline constexpr const char* s_preview_fetch_failed =
    "The preview could not be fetched from the Velmora content server. Check the network connection and try "
    "again.";

class ClsPreviewPlayer : public ClsFileDownloaderTarget, public ClsPlayerReporter {
public:
    // Songs from this version on keep their previews below "/contentV2/".
    static constexpr long long s_version2 = 291;

    static ClsPreviewPlayer* GetSingleton();
    static void Free();
    // Stop, and no fetch of this player is reported any more.
    ~ClsPreviewPlayer() override;

    // Stops any preview, then plays the preview of the song with this version and directory: the local
    // file at once, or once the downloader has fetched it. A directory that is not one plain path
    // component is refused (logged, nothing plays). True.
    bool Play(long long version, ClsString directory);
    // Stops the output, drops the unit and forgets a fetch still running. True.
    bool Stop();
    // The downloader's report: plays file when it belongs to the latest Play. A failed fetch plays nothing:
    // the user is told (s_preview_fetch_failed) and the owner's failed call says that preview has ended. A
    // file that is no playable preview is removed, so the next Play fetches it again.
    void OnFileFinished(bool ok, ClsString& file) override;
    // failed is called, on the application thread, when a fetch of the latest Play fails; one owner at a
    // time, replaced by the next SetFailed. ForgetFailed(owner) drops it while owner's is the one set.
    void SetFailed(const void* owner, std::function<void()> failed);
    void ForgetFailed(const void* owner);
    // The player when it exists, without making one.
    static ClsPreviewPlayer* GetExisting() { return s_pSingleton; }

    // The output, null before the first preview. Owned by the player.
    ClsAudioPlayerUnit* GetOutput() { return m_pOutput; }
    // "/contentV1/audio/<directory>/Preview.mp3" below version 291, else "/contentV2/...", the directory
    // percent-encoded.
    static ClsString RemotePath(long long version, const ClsString& directory);

protected:
    // Reports the loss and stops the preview.
    void OnDeviceLost() override;

private:
    ClsPreviewPlayer() = default;
    // Stops the output (under its lock) and deletes the unit.
    void StopOutput();
    // The latest Play brought no preview: the user is told and the owner's failed call made.
    void Failed();

    ClsAudioPlayerUnit* m_pOutput = nullptr;
    ClsAudioMP3Unit* m_pUnit = nullptr;
    // The local file the latest Play waits for; empty when it waits for none.
    ClsString m_awaited;
    const void* m_pFailedOwner = nullptr;
    std::function<void()> m_failed;

    static ClsPreviewPlayer* s_pSingleton;
};
