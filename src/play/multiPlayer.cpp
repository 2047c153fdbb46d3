// The multi-track player: graph set-up, the alternation of chains, track reuse, the volume rules, the
// soft fades and the end of a play with its late-audio question.
#include "multiPlayer.h"

#include "log.h"
#include "settings.h"

#include <cmath>
#include <cstring>

// Pulls song audio through two parallel chains, each a mixer of tracks with its own pitch unit
// and, if set, a prefetching ring, into one main mixer, a master volume and the output. PlaySong
// makes the other chain active with a new key and tempo while the old chain's tracks sound on in
// theirs; PlayFile then adds tracks to the active chain and starts the output if it rests.
// m_nActiveChain decides whose clock, pitch and track volumes the other methods use, so PlaySong
// must come before the files meant for its key and tempo. StopGraph takes all tracks down again.
ClsMultiPlayer* ClsMultiPlayer::s_pSingleton = nullptr;

namespace {

// Holds the output lock for a scope.
class ClsOutputLock {
public:
    explicit ClsOutputLock(ClsAudioPlayerUnit* output) : m_pOutput(output) { m_pOutput->Lock(); }
    ~ClsOutputLock() { m_pOutput->Unlock(); }
    ClsOutputLock(const ClsOutputLock&) = delete;
    ClsOutputLock& operator=(const ClsOutputLock&) = delete;

private:
    ClsAudioPlayerUnit* m_pOutput;
};

long ReadSetting(const char* key, long fallback)
{
    long value = fallback;
    if (ClsSettings* settings = ClsSettings::GetSingleton())
        settings->Get(key, value);
    return value;
}

} // namespace

ClsMultiPlayer* ClsMultiPlayer::GetSingleton()
{
    if (s_pSingleton == nullptr)
        s_pSingleton = new ClsMultiPlayer();
    return s_pSingleton;
}

void ClsMultiPlayer::Free()
{
    delete s_pSingleton;
    s_pSingleton = nullptr;
}

ClsMultiPlayer::ClsMultiPlayer()
{
    // Read once, because the graph is wired by it below: every later test of m_useDoubleBuffer has
    // to match that wiring, so a changed setting counts only for a new player.
    m_useDoubleBuffer = ReadSetting("useDoubleBuffer", 1) != 0;
    m_pOutput = ClsAudioPlayerUnit::CreatePlayer();
    m_pOutput->SetInput(&m_master);
    Attach(m_pOutput);
    m_master.SetInput(&m_mainMixer);
    for (int chain = 0; chain < s_chains; chain++) {
        if (m_useDoubleBuffer) {
            m_mainMixer.AddInput(&m_doubleBuffers[chain]);
            m_doubleBuffers[chain].SetThreadPriority(ClsThread::ePriorityInteractive);
            m_doubleBuffers[chain].SetInput(&m_pitchUnits[chain]);
        } else {
            m_mainMixer.AddInput(&m_pitchUnits[chain]);
        }
        m_pitchUnits[chain].SetInput(&m_chainMixers[chain]);
    }
}

ClsMultiPlayer::~ClsMultiPlayer()
{
    // Once the output has stopped no loss can be posted any more; then no delivery is left to come.
    Stop();
    ClsMessageTarget::Free();
    delete m_pOutput;
}

// Runs action under the chain mixer's lock and reads the node's successor only afterwards, so
// action must not remove a track; TakeFinishedTrack only notes one here and removes it after the
// walk. Inputs that are not tracks are passed over.
template <class Action>
void ClsMultiPlayer::ForEachTrack(int chain, Action action)
{
    ClsAudioMixerUnit& mixer = m_chainMixers[chain];
    mixer.Lock();
    for (auto* node = mixer.GetInputs().GetHead(); node != nullptr; node = node->m_next)
        if (auto* track = dynamic_cast<ClsMultiPlayerTrack*>(node->m_value))
            action(track);
    mixer.Unlock();
}

bool ClsMultiPlayer::PlaySong(int pitchChange, int tempoChange)
{
    {
        ClsOutputLock lock(m_pOutput);
        int previous = m_nActiveChain;
        unsigned long long heard = HeardSample(previous);
        m_nActiveChain = 1 - m_nActiveChain;
        int chain = m_nActiveChain;
        ClsAudioPitchUnit& pitch = m_pitchUnits[chain];
        pitch.SetPitch(pitchChange);
        pitch.SetStretch(tempoChange);
        m_nPitch[chain] = pitchChange;
        m_nStretch[chain] = tempoChange;
        // The new chain's first input frame sounds only after what its ring still holds and the stretcher's
        // delay; meanwhile the previous chain moves on at its own tempo. Anchored there, a position of the
        // shared timeline sounds at the same moment on both chains.
        double pending = static_cast<double>(PendingFrames(chain) + pitch.GetOutputDelay());
        // pending counts output frames, and dividing by the time ratio turns them into song
        // samples. With 4410 frames pending and the previous chain at stretch 25, the ratio is 0.8
        // and the anchor lies 5512.5 samples past heard.
        double anchor = static_cast<double>(heard) + pending / TimeRatio(m_nStretch[previous]);
        pitch.SetCurrentSample(anchor > 0.0 ? static_cast<unsigned long long>(anchor) : 0);
    }
    UpdateVolumes();
    return true;
}

unsigned long long ClsMultiPlayer::HeardSample(int chain)
{
    if (!m_useDoubleBuffer) {
        unsigned long long output = m_pOutput->GetCurrentSample();
        return m_pitchUnits[chain].GetHeardSample(output, output);
    }
    // The read position first: frames read meanwhile only bring the answer closer to what is heard.
    unsigned long long read = m_doubleBuffers[chain].GetReadPosition();
    unsigned long long write = m_doubleBuffers[chain].GetWritePosition();
    return m_pitchUnits[chain].GetHeardSample(read, write);
}

long long ClsMultiPlayer::PendingFrames(int chain)
{
    if (!m_useDoubleBuffer)
        return 0;
    return static_cast<long long>(m_doubleBuffers[chain].GetWritePosition() - m_doubleBuffers[chain].GetReadPosition());
}

bool ClsMultiPlayer::PlayFile(ClsString path, unsigned long long startSample, ClsRegion::Type type, float level,
                              float gain)
{
    // Locked by hand rather than by scope, since the lock is released before the file is opened:
    // opening it must not hold up the output.
    m_pOutput->Lock();
    if (m_started && DeviceLost()) {
        OnDeviceLost();
        m_pOutput->Unlock();
        return false;
    }
    ApplyEngine();
    ClsMultiPlayerTrack* track = TakeFinishedTrack();
    m_pOutput->Unlock();
    if (track == nullptr)
        track = new ClsMultiPlayerTrack();

    track->m_type = static_cast<int>(type);
    track->m_level = level;
    track->m_gain = gain;
    // Needs m_type, m_level and m_gain from the lines above. The volume is in place before the
    // track joins a mixer, so the track starts at its level rather than fading to it.
    track->SetVolume(GetRealVolume(track));
    if (!track->m_decoder.PlayFile(path, startSample)) {
        delete track;
        // Said, not only logged: a song that stops without a word looks like a fault of the program.
        const char* slash = strrchr(path, '/');
        ClsString message;
        message.Format(s_track_failed, slash != nullptr ? slash + 1 : static_cast<const char*>(path));
        ShowMessage(s_track_failed_title, message);
        return false;
    }

    ClsOutputLock lock(m_pOutput);
    m_chainMixers[m_nActiveChain].AddInput(track);
    // A chain that had ended is prefetched again at once, not a device read later.
    if (m_useDoubleBuffer && m_pOutput->isPlaying())
        m_doubleBuffers[m_nActiveChain].Wake();
    // If the output cannot start, StopGraph has deleted this track with the others by the time
    // this returns, so nothing may use track afterwards.
    return StartOutput();
}

void ClsMultiPlayer::ApplyEngine()
{
    // The engine stays fixed while a play runs; a changed setting is taken up once StopGraph has
    // cleared m_started.
    if (m_started)
        return;
    int engine = static_cast<int>(ReadSetting("pitchChoice", 0));
    for (ClsAudioPitchUnit& pitch : m_pitchUnits)
        pitch.SetEngine(engine);
}

ClsMultiPlayerTrack* ClsMultiPlayer::TakeFinishedTrack()
{
    for (int chain = 0; chain < s_chains; chain++) {
        ClsMultiPlayerTrack* finished = nullptr;
        ForEachTrack(chain, [&](ClsMultiPlayerTrack* track) {
            if (finished == nullptr && track->isFinished())
                finished = track;
        });
        if (finished != nullptr) {
            m_chainMixers[chain].RemoveInput(finished);
            finished->Stop();
            return finished;
        }
    }
    return nullptr;
}

bool ClsMultiPlayer::StartOutput()
{
    if (m_pOutput->isPlaying())
        return true;
    if (m_useDoubleBuffer)
        for (ClsAudioDoubleBufferUnit& buffer : m_doubleBuffers)
            buffer.StartPrefetch(ClsAudioPlayerUnit::s_channels, m_pOutput->GetCurrentSample());
    if (m_pOutput->Play()) {
        m_started = true;
        return true;
    }
    // Nothing plays: a clock that never moves would hold the song's first page for ever.
    StopGraph();
    m_nSoftLevel = 0;
    if (!m_reported)
        ShowMessage(s_audio_output_title, s_audio_output_failed);
    m_reported = true;
    return false;
}

void ClsMultiPlayer::OnDeviceLost()
{
    if (!m_started || m_reported)
        return;
    m_reported = true;
    ShowMessage(s_audio_output_title, s_audio_output_lost);
}

void ClsMultiPlayer::UpdateVolumes()
{
    ClsOutputLock lock(m_pOutput);
    // The whole range in the fade time, per millisecond of every block a track is pulled in; a fade time of
    // 0 makes the step infinite: the track reaches its volume on its next block.
    float step = m_fadeTime > 0.0f ? 1.0f / (m_fadeTime * 1000.0f) : INFINITY;
    ForEachTrack(m_nActiveChain, [&](ClsMultiPlayerTrack* track) {
        float volume = GetRealVolume(track);
        // A track already heading for this volume is left alone, so a repeated call does not
        // disturb its fade.
        if (volume == track->GetFinalVolume())
            return;
        // Vocals jump to their volume while other tracks glide: with a fade time of 2 s the step
        // is 0.0005 per ms, so a change from 1.0 to 0.5 takes 1000 ms.
        if (track->m_type == ClsRegion::eVocals)
            track->SetVolume(volume);
        else
            track->SetVolumeAddition(volume, step);
    });
}

// The largest key change, in semitones either way, at which vocals are still heard. An engine
// without a case of its own gets 0, which leaves them audible only at key change 0.
int ClsMultiPlayer::VocalsLimit()
{
    switch (GetPitchEngine()) {
    case -1:
        return 1;
    case 1:
        return 2;
    default:
        Assert("false", "multiPlayer.cpp", __LINE__);
        return 0;
    }
}

float ClsMultiPlayer::GetRealVolume(ClsAudioVolumeUnitEx* track)
{
    auto* own = dynamic_cast<ClsMultiPlayerTrack*>(track);
    float gain = own != nullptr ? own->m_gain : 1.0f;
    const float* v = m_trackVolumes;
    switch (track->m_type) {
    case ClsRegion::eMain:
        return v[1] * gain;
    case ClsRegion::eAcoustic:
        // While the main volume is not 0, the track's own level caps the acoustic volume: with
        // m_level 0.3 and v[2] 0.8 it plays at 0.3, and at 0.8 once v[1] is 0, each times gain.
        return (v[1] == 0.0f ? v[2] : std::min(track->m_level, v[2])) * gain;
    case ClsRegion::eVocals: {
        int limit = VocalsLimit();
        int key = m_nPitch[m_nActiveChain];
        return key < -limit || key > limit ? 0.0f : v[3] * gain;
    }
    default:
        Assert("false", "multiPlayer.cpp", __LINE__);
        return 0.0f;
    }
}

unsigned long long ClsMultiPlayer::GetCurrentSample()
{
    ClsOutputLock lock(m_pOutput);
    return HeardSample(m_nActiveChain);
}

// Playing time per unit of song time: stretch 25 gives 1 / 1.25 = 0.8, stretch -50 gives 2.0. The
// percentage must stay above -100, where the divisor reaches 0.
double ClsMultiPlayer::TimeRatio(int stretch)
{
    return stretch == 0 ? 1.0 : 1.0 / (stretch / 100.0 + 1.0);
}

double ClsMultiPlayer::GetTimeRatio()
{
    ClsOutputLock lock(m_pOutput);
    return TimeRatio(m_nStretch[m_nActiveChain]);
}

bool ClsMultiPlayer::isFinished()
{
    ClsOutputLock lock(m_pOutput);
    return isDeviceLost() || m_pOutput->isFinished();
}

bool ClsMultiPlayer::isDeviceLost()
{
    ClsOutputLock lock(m_pOutput);
    return m_started && DeviceLost();
}

bool ClsMultiPlayer::SetVolume(float volume)
{
    ClsOutputLock lock(m_pOutput);
    m_masterVolume = volume;
    m_master.SetVolume(volume);
    return true;
}

float ClsMultiPlayer::getVolume()
{
    ClsOutputLock lock(m_pOutput);
    return m_master.GetCurrentVolume();
}

bool ClsMultiPlayer::SetVolume(ClsRegion::Type type, float volume)
{
    if (type >= ClsRegion::eMain && type <= ClsRegion::eVocals)
        m_trackVolumes[type] = volume;
    UpdateVolumes();
    return true;
}

float ClsMultiPlayer::getVolume(ClsRegion::Type type)
{
    return type >= ClsRegion::eMain && type <= ClsRegion::eVocals ? m_trackVolumes[type] : 0.0f;
}

bool ClsMultiPlayer::SetFadeTime(float seconds)
{
    m_fadeTime = seconds;
    return true;
}

// Each further call in the same direction moves on to the next of three rates, and turning round
// starts again at the first. Down, down, up gives the levels -1, -2, 1 and the entries 0, 1, 0 of
// s_fade_rates; a fourth call one way returns false and changes nothing.
bool ClsMultiPlayer::Fade(bool up)
{
    ClsOutputLock lock(m_pOutput);
    if (up) {
        if (m_nSoftLevel > 2)
            return false;
        m_nSoftLevel = m_nSoftLevel < 0 ? 1 : m_nSoftLevel + 1;
        m_master.SetVolumeMultiply(m_masterVolume, s_fade_rates[m_nSoftLevel - 1]);
    } else {
        if (m_nSoftLevel < -2)
            return false;
        m_nSoftLevel = m_nSoftLevel >= 0 ? -1 : m_nSoftLevel - 1;
        m_master.SetVolumeMultiply(0.0f, s_fade_rates[-m_nSoftLevel - 1]);
    }
    return true;
}

// Reaches only the tracks now in the active chain, so to fade out the old song it has to run
// before PlaySong makes the other chain active.
bool ClsMultiPlayer::FadeOutCurrentlyPlayingRegions()
{
    ClsOutputLock lock(m_pOutput);
    ForEachTrack(m_nActiveChain, [](ClsMultiPlayerTrack* track) { track->SetVolumeMultiply(0.0f, s_fade_rates[0]); });
    return true;
}

int ClsMultiPlayer::getFadeRate()
{
    return m_nSoftLevel;
}

float ClsMultiPlayer::GetVolume(float* current, int* softLevel)
{
    ClsOutputLock lock(m_pOutput);
    if (current != nullptr)
        *current = m_master.GetCurrentVolume();
    if (softLevel != nullptr)
        *softLevel = m_nSoftLevel;
    return m_masterVolume;
}

bool ClsMultiPlayer::SetPitch(int semitones)
{
    {
        ClsOutputLock lock(m_pOutput);
        m_pitchUnits[m_nActiveChain].SetPitch(semitones);
        m_nPitch[m_nActiveChain] = semitones;
    }
    // The new key can take the vocals past their limit or back within it, so the track volumes are
    // worked out again.
    UpdateVolumes();
    return true;
}

bool ClsMultiPlayer::SetStretch(int percent)
{
    {
        ClsOutputLock lock(m_pOutput);
        m_pitchUnits[m_nActiveChain].SetStretch(percent);
        m_nStretch[m_nActiveChain] = percent;
    }
    UpdateVolumes();
    return true;
}

// While stopped, this first takes up the engine from the settings, so the answer already fits the
// next play.
long ClsMultiPlayer::GetPitchEngine()
{
    ApplyEngine();
    return m_pitchUnits[m_nActiveChain].GetEngine();
}

// Called with the output's lock held. The output stops first, so that it no longer pulls from the
// chains while their tracks are deleted; the result says whether a ring's longest underrun reached
// s_underrun_limit.
bool ClsMultiPlayer::StopGraph()
{
    m_pOutput->Stop();
    bool late = false;
    for (int chain = 0; chain < s_chains; chain++) {
        // Out of the mixer first: closing the files never happens under its lock.
        for (ClsMultiPlayerTrack* track : TakeTracks(chain))
            delete track;
        if (m_useDoubleBuffer && m_doubleBuffers[chain].GetMaxUnderrun() >= s_underrun_limit)
            late = true;
    }
    m_started = false;
    Clear();
    return late;
}

bool ClsMultiPlayer::Stop()
{
    bool wasPlaying = false;
    bool late = false;
    {
        ClsOutputLock lock(m_pOutput);
        // Read before StopGraph clears m_started; afterwards it would be false and the question
        // below would never be asked.
        wasPlaying = m_started;
        late = StopGraph();
        m_nSoftLevel = 0;
        m_reported = false;
    }
    // Asked after the lock is released, so an open question does not hold up the output.
    if (GetPitchEngine() >= 0 && late && wasPlaying && ReadSetting("changeAudioIgnore", 0) == 0)
        AskAudioProblem();
    return true;
}

std::vector<ClsMultiPlayerTrack*> ClsMultiPlayer::Tracks(int chain)
{
    // Only this thread adds tracks, so the count holds until the walk: the vector does not grow under the
    // mixer's lock.
    std::vector<ClsMultiPlayerTrack*> tracks;
    tracks.reserve(GetTrackCount(chain));
    ForEachTrack(chain, [&](ClsMultiPlayerTrack* track) { tracks.push_back(track); });
    return tracks;
}

// The tracks pass to the caller, who must delete them; the mixer loses all its inputs.
std::vector<ClsMultiPlayerTrack*> ClsMultiPlayer::TakeTracks(int chain)
{
    std::vector<ClsMultiPlayerTrack*> tracks = Tracks(chain);
    m_chainMixers[chain].RemoveAllInputs();
    return tracks;
}

void ClsMultiPlayer::Tick()
{
    ClsOutputLock lock(m_pOutput);
    // The log is written outside the mixers' locks, which the pulling threads take for every block.
    for (int chain = 0; chain < s_chains; chain++)
        for (ClsMultiPlayerTrack* track : Tracks(chain))
            track->m_decoder.WriteTrace();
    if (m_started && DeviceLost())
        OnDeviceLost();
}

unsigned long ClsMultiPlayer::GetTrackCount(int chain)
{
    ClsAudioMixerUnit& mixer = m_chainMixers[chain];
    mixer.Lock();
    unsigned long count = mixer.GetInputs().GetCount();
    mixer.Unlock();
    return count;
}

// Both chains must hold the frames, the idle one too, since the main mixer has both as inputs;
// without rings there is nothing to wait for.
bool ClsMultiPlayer::isPrefetched(unsigned long frames)
{
    if (!m_useDoubleBuffer)
        return true;
    for (ClsAudioDoubleBufferUnit& buffer : m_doubleBuffers)
        if (!buffer.HasPrefetched(frames))
            return false;
    return true;
}
