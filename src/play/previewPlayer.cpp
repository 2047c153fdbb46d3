// The preview player: the local preview or a fetch of it, played through an output of its own.
#include "previewPlayer.h"

#include "file.h"
#include "http.h"
#include "log.h"
#include "settings.h"
#include "song.h"

ClsPreviewPlayer* ClsPreviewPlayer::s_pSingleton = nullptr;

ClsPreviewPlayer* ClsPreviewPlayer::GetSingleton()
{
    if (s_pSingleton == nullptr)
        s_pSingleton = new ClsPreviewPlayer();
    return s_pSingleton;
}

void ClsPreviewPlayer::Free()
{
    delete s_pSingleton;
    s_pSingleton = nullptr;
}

ClsPreviewPlayer::~ClsPreviewPlayer()
{
    ClsFileDownloader::GetSingleton()->CancelRequests(this);
    // Once the output has stopped no loss can be posted any more; then no delivery is left to come.
    Stop();
    ClsMessageTarget::Free();
    delete m_pOutput;
}

ClsString ClsPreviewPlayer::RemotePath(long long version, const ClsString& directory)
{
    ClsString path;
    path.Format("/contentV%d/audio/%s/Preview.mp3", version < s_version2 ? 1 : 2,
                static_cast<const char*>(encodeURIComponent(directory)));
    return path;
}

bool ClsPreviewPlayer::Play(long long version, ClsString directory)
{
    Stop();
    ClsString local;
    if (!ClsSong::AudioPath(GetDataFolder(), directory, "Preview.mp3", local)) {
        Trace("Preview refused for the song directory %s\n", static_cast<const char*>(directory));
        return true;
    }
    m_awaited = local;
    if (ClsSong::IsTrackFile(local)) {
        OnFileFinished(true, local);
        return true;
    }
    ClsString host;
    ClsSettings::GetSingleton()->Get("data_host", host);
    ClsFileDownloader::GetSingleton()->AddRequest(this, host, false, RemotePath(version, directory), local, false);
    return true;
}

void ClsPreviewPlayer::SetFailed(const void* owner, std::function<void()> failed)
{
    m_pFailedOwner = owner;
    m_failed = std::move(failed);
}

void ClsPreviewPlayer::ForgetFailed(const void* owner)
{
    if (owner != m_pFailedOwner)
        return;
    m_pFailedOwner = nullptr;
    m_failed = nullptr;
}

bool ClsPreviewPlayer::Stop()
{
    m_awaited = "";
    StopOutput();
    return true;
}

void ClsPreviewPlayer::StopOutput()
{
    if (m_pOutput != nullptr) {
        m_pOutput->Lock();
        m_pOutput->Stop();
        m_pOutput->SetInput(nullptr);
        m_pOutput->Unlock();
        Clear();
    }
    delete m_pUnit;
    m_pUnit = nullptr;
}

void ClsPreviewPlayer::OnFileFinished(bool ok, ClsString& file)
{
    if (m_awaited.IsEmpty() || !(file == m_awaited))
        return;
    m_awaited = "";
    if (!ok) {
        Trace("Error: the preview %s could not be fetched\n", static_cast<const char*>(file));
        Failed();
        return;
    }
    StopOutput();
    if (m_pOutput == nullptr) {
        m_pOutput = ClsAudioPlayerUnit::CreatePlayer();
        Attach(m_pOutput);
    }
    m_pUnit = new ClsAudioMP3Unit();
    m_pOutput->SetInput(m_pUnit);
    // A reply that is no preview (an error page a host sent with "200 OK") would otherwise be taken for
    // the song's preview at every later Play: it goes, and the next Play fetches again.
    if (!ClsSong::IsTrackFile(file) || !m_pUnit->PlayFile(file, 0)) {
        Trace("Preview %s cannot be played; removed\n", static_cast<const char*>(file));
        StopOutput();
        ClsFileRemove(file);
        Failed();
        return;
    }
    if (!m_pOutput->Play())
        ShowMessage(s_audio_output_title, s_audio_output_failed);
}

void ClsPreviewPlayer::Failed()
{
    ShowMessage(s_preview_title, s_preview_fetch_failed);
    if (m_failed)
        m_failed();
}

void ClsPreviewPlayer::OnDeviceLost()
{
    if (m_pUnit == nullptr || !DeviceLost())
        return;
    StopOutput();
    ShowMessage(s_audio_output_title, s_audio_output_lost);
}
