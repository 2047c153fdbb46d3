// Pitch unit (see audioPitchUnit.h). The stretcher is fed whole input blocks and drained block by block:
// a fill retrieves what the stretcher has and feeds it another input block whenever that falls short. The
// unit's lock is held around each stretcher call and never while the input is pulled, so an application
// thread changing key, tempo or position waits at most for one process or retrieve, and the locks of the
// mixer and volume units upstream are always taken without it.
#include "audio/audioPitchUnit.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>

using RubberBand::RubberBandStretcher;

namespace {
constexpr size_t s_pitch_channels = 2;

// Frames ready to retrieve; the stretcher reports -1 once everything after its final block has been read.
int available(const RubberBandStretcher& stretcher)
{
    return std::max(stretcher.available(), 0);
}

RubberBandStretcher::Options EngineOptions(int engine)
{
    if (engine < 0)
        return RubberBandStretcher::OptionProcessRealTime | RubberBandStretcher::OptionTransientsMixed |
               RubberBandStretcher::OptionFormantPreserved | RubberBandStretcher::OptionChannelsTogether |
               RubberBandStretcher::OptionEngineFaster;
    return RubberBandStretcher::OptionProcessRealTime | RubberBandStretcher::OptionFormantPreserved |
           RubberBandStretcher::OptionPitchHighConsistency | RubberBandStretcher::OptionChannelsTogether |
           RubberBandStretcher::OptionEngineFiner;
}

double PitchScale(int semitones)
{
    return static_cast<double>(exp2f(static_cast<float>(semitones / 12.0)));
}

double TimeRatio(int percent)
{
    return percent == 0 ? 1.0 : 1.0 / (percent / 100.0 + 1.0);
}
} // namespace

ClsAudioPitchUnit::ClsAudioPitchUnit()
{
    ReserveChannels(s_block);
    SetEngine(0);
}

ClsAudioPitchUnit::~ClsAudioPitchUnit() = default;

void ClsAudioPitchUnit::SetEngine(int engine)
{
    bool same = Normalised(engine) == Normalised(m_nEngine) && m_pStretcher != nullptr;
    m_nEngine = engine;
    if (same)
        return;
    auto stretcher = std::make_unique<RubberBandStretcher>(s_audio_sample_rate, s_pitch_channels, EngineOptions(engine),
                                                           TimeRatio(m_nStretch), PitchScale(m_nPitch));
    // Blocks of this size are passed without the stretcher reallocating inside process.
    stretcher->setMaxProcessSize(s_block);
    {
        ClsMutexLock lock(m_mutex);
        m_pStretcher.swap(stretcher);
        ResetStretcher(m_nCurrentSample.load());
    }
    // The stretcher replaced (when there was one) is freed here, outside the lock.
}

void ClsAudioPitchUnit::SetPitch(int semitones)
{
    ClsMutexLock lock(m_mutex);
    m_nPitch = semitones;
    m_pStretcher->setPitchScale(PitchScale(semitones));
}

void ClsAudioPitchUnit::SetStretch(int percent)
{
    ClsMutexLock lock(m_mutex);
    if (percent == m_nStretch)
        return;
    m_nStretch = percent;
    m_pStretcher->setTimeRatio(TimeRatio(percent));
}

void ClsAudioPitchUnit::SetCurrentSample(unsigned long long position)
{
    ClsMutexLock lock(m_mutex);
    ResetStretcher(position);
    m_nCurrentSample.store(position);
    m_reset = true;
}

void ClsAudioPitchUnit::Stop()
{
    {
        ClsMutexLock lock(m_mutex);
        ResetStretcher(0);
        m_reset = false;
        m_nCurrentSample.store(0);
    }
    if (m_pInput != nullptr)
        m_pInput->Stop();
}

bool ClsAudioPitchUnit::isFinished()
{
    if (m_pInput == nullptr)
        return true;
    eTail tail = m_tail.load();
    return (tail == eEmpty || tail == eDrained) && m_pInput->isFinished();
}

void ClsAudioPitchUnit::ResetStretcher(unsigned long long anchor)
{
    m_pStretcher->reset();
    m_tail.store(eEmpty);
    m_nResets++;
    m_mapped = false;
    m_mapAnchor = anchor;
}

double ClsAudioPitchUnit::InputPerOutputFrame() const
{
    return 1.0 / TimeRatio(m_nStretch);
}

double ClsAudioPitchUnit::FirstOutputInput() const
{
    // Without padding at its start, the stretcher's first output frame stands this far from the anchor: the
    // pad it would have liked less its start delay, both for the key and tempo set now.
    double pad = static_cast<double>(m_pStretcher->getPreferredStartPad());
    double delay = static_cast<double>(m_pStretcher->getStartDelay()) * InputPerOutputFrame();
    return static_cast<double>(m_mapAnchor) + pad - delay;
}

unsigned long long ClsAudioPitchUnit::GetHeardSample(unsigned long long heard, unsigned long long next)
{
    ClsMutexLock lock(m_mutex);
    double input = m_mapped ? m_mapInput - static_cast<double>(m_mapOutput) * InputPerOutputFrame()
                            : FirstOutputInput() - static_cast<double>(next) * InputPerOutputFrame();
    input += static_cast<double>(heard) * InputPerOutputFrame();
    return input > 0.0 ? static_cast<unsigned long long>(input) : 0;
}

long ClsAudioPitchUnit::GetOutputDelay()
{
    ClsMutexLock lock(m_mutex);
    return std::lround((static_cast<double>(m_mapAnchor) - FirstOutputInput()) / InputPerOutputFrame());
}

int ClsAudioPitchUnit::Available()
{
    ClsMutexLock lock(m_mutex);
    return available(*m_pStretcher);
}

void ClsAudioPitchUnit::ReserveChannels(size_t frames)
{
    if (m_left.size() < frames) {
        m_left.resize(frames);
        m_right.resize(frames);
    }
}

bool ClsAudioPitchUnit::Feed()
{
    size_t frames;
    unsigned long long position;
    unsigned resets;
    {
        ClsMutexLock lock(m_mutex);
        frames = std::max<size_t>(s_block, m_pStretcher->getSamplesRequired());
        position = m_nCurrentSample.load();
        resets = m_nResets;
    }
    if ((m_buffer.m_pData == nullptr || m_buffer.m_nFrames != frames || m_buffer.m_nChannels != 2) &&
        !m_buffer.Alloc(frames, 2))
        return false;
    ReserveChannels(frames);
    bool produced = m_pInput->OnFillBuffer(position, m_buffer);
    bool finished = m_pInput->isFinished();

    ClsMutexLock lock(m_mutex);
    if (resets != m_nResets)   // re-anchored or stopped meanwhile: this block belongs to the old timeline
        return true;
    m_nCurrentSample.store(position + frames);
    if (!produced && !finished)
        return false;
    size_t given = produced ? frames : 0;
    for (size_t frame = 0; frame < given; frame++) {
        m_left[frame] = m_buffer.m_pData[2 * frame];
        m_right[frame] = m_buffer.m_pData[2 * frame + 1];
    }
    const float* channels[s_pitch_channels] = {m_left.data(), m_right.data()};
    m_pStretcher->process(channels, given, finished);
    m_tail.store(finished ? eDraining : eFeeding);
    return true;
}

unsigned long ClsAudioPitchUnit::Retrieve(ClsAudioBuffer& buffer, unsigned long long position, unsigned long long at,
                                         unsigned long frames)
{
    ReserveChannels(frames);
    float* channels[s_pitch_channels] = {m_left.data(), m_right.data()};
    size_t got;
    {
        ClsMutexLock lock(m_mutex);
        got = m_pStretcher->retrieve(channels, std::min<size_t>(frames, Available()));
        // The frames land at position + at on the output's timeline: the map follows the stretcher's output,
        // so stretches of silence written in between (a gap in the input) shift it as they shift the sound.
        if (!m_mapped) {
            m_mapInput = FirstOutputInput();
            m_mapped = true;
        }
        m_mapInput += static_cast<double>(got) * InputPerOutputFrame();
        m_mapOutput = position + at + got;
    }
    float* out = buffer.m_pData + at * 2;
    for (size_t frame = 0; frame < got; frame++) {
        out[2 * frame] = m_left[frame];
        out[2 * frame + 1] = m_right[frame];
    }
    return got;
}

bool ClsAudioPitchUnit::OnFillBuffer(unsigned long long samplePosition, ClsAudioBuffer& buffer)
{
    if (m_pInput == nullptr || buffer.m_nChannels != 2)
        return false;
    // Played out, but the input has material again (tracks were added): the stretcher starts afresh.
    bool restart = m_tail.load() == eDrained && !m_pInput->isFinished();
    {
        ClsMutexLock lock(m_mutex);
        if (!m_reset) {
            ResetStretcher(samplePosition);
            m_nCurrentSample.store(samplePosition);
            m_reset = true;
        }
        if (restart && m_tail.load() == eDrained)
            ResetStretcher(m_nCurrentSample.load());
    }
    unsigned long long frames = buffer.m_nFrames;
    unsigned long long produced = 0;
    bool gap = false;
    while (produced < frames) {
        unsigned long long need = frames - produced;
        bool draining = m_tail.load() >= eDraining;
        if (!draining && Available() < static_cast<long long>(need))
            gap = !Feed();
        if (Available() == 0)
            break;
        produced += Retrieve(buffer, samplePosition, produced, static_cast<unsigned long>(need));
        if (gap)
            break;
    }
    std::fill(buffer.m_pData + produced * 2, buffer.m_pData + frames * 2, 0.0f);
    {
        ClsMutexLock lock(m_mutex);
        if (m_tail.load() == eDraining && m_pStretcher->available() < 0)
            m_tail.store(eDrained);
    }
    return produced > 0 || (!gap && m_tail.load() < eDraining);
}
