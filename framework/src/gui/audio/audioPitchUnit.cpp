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

void ClsAudioPitchUnit::MapRing::Add(const MapPoint& point)
{
    if (m_count == s_points) {
        m_first = (m_first + 1) % s_points;
        m_count--;
    }
    m_points[(m_first + m_count) % s_points] = point;
    m_count++;
}

size_t ClsAudioPitchUnit::MapRing::Find(unsigned long long frame) const
{
    size_t i = m_count - 1;
    while (i > 0 && (*this)[i].at > frame)
        i--;
    return i;
}

void ClsAudioPitchUnit::MapRing::DropBefore(unsigned long long frame)
{
    while (m_count > 1 && (*this)[1].at <= frame) {
        m_first = (m_first + 1) % s_points;
        m_count--;
    }
}

void ClsAudioPitchUnit::ResetStretcher(unsigned long long anchor)
{
    m_pStretcher->reset();
    m_tail.store(eEmpty);
    m_nResets++;
    m_mapAnchor = anchor;
    m_made.Clear();
    m_heard.Clear();
    m_nMade = 0;
    m_nTaken = 0;
    m_clocked = false;
}

void ClsAudioPitchUnit::Made(long frames)
{
    if (frames <= 0)
        return;
    // The stretcher turns each stretch of input into output at the time ratio set when process runs over it;
    // a ratio set later changes only what it makes from then on. Its delay (the input it holds, for the key
    // and tempo set now) changes with them: the output made after a change stands that much further on or
    // back, or tens of milliseconds would stay between the clock and the sound for the rest of the play.
    const double step = InputPerOutputFrame();
    const double lag = static_cast<double>(m_mapAnchor) - FirstOutputInput();
    if (m_made.IsEmpty())
        m_made.Add({m_nMade, FirstOutputInput() + static_cast<double>(m_nMade) * step, step});
    else if (m_made.Last().step != step || lag != m_madeLag)
        m_made.Add({m_nMade, m_made.Last().InputAt(m_nMade) + m_madeLag - lag, step});
    m_madeLag = lag;
    m_nMade += static_cast<unsigned long long>(frames);
}

double ClsAudioPitchUnit::MappedInput(unsigned long long heard) const
{
    const size_t i = m_heard.Find(heard);
    double input = m_heard[i].InputAt(heard);
    if (i + 1 < m_heard.Count())
        input = std::min(input, m_heard[i + 1].input);
    return input;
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
    double input = !m_heard.IsEmpty() ? MappedInput(heard)
                                      : FirstOutputInput() + (static_cast<double>(heard) - static_cast<double>(next)) *
                                                                 InputPerOutputFrame();
    // Output made after a change that lengthened the delay stands further back than the clock read before
    // it: read on, the clock holds there until the sound catches up.
    if (!m_clocked || heard >= m_clockAt) {
        if (m_clocked)
            input = std::max(input, m_clockInput);
        m_clocked = true;
        m_clockAt = heard;
        m_clockInput = input;
    }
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
    const int before = available(*m_pStretcher);
    m_pStretcher->process(channels, given, finished);
    Made(available(*m_pStretcher) - before);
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
        // The frames land at position + at on the output's timeline, each standing for the input it was made
        // from: stretches of silence written in between (a gap in the input) shift the map as they shift the
        // sound. A run of the output map begins where the tempo they were made at changes, or the output skips.
        if (got > 0 && m_made.IsEmpty()) {
            const double step = InputPerOutputFrame();
            m_made.Add({m_nTaken, FirstOutputInput() + static_cast<double>(m_nTaken) * step, step});
        }
        for (size_t done = 0; done < got;) {
            const unsigned long long frame = m_nTaken + done;
            const size_t run = m_made.Find(frame);
            const MapPoint& made = m_made[run];
            size_t length = got - done;
            if (run + 1 < m_made.Count())
                length = std::min<size_t>(length, m_made[run + 1].at - frame);
            const unsigned long long lands = position + at + done;
            const double input = made.InputAt(frame);
            if (m_heard.IsEmpty() || m_heard.Last().step != made.step ||
                std::abs(m_heard.Last().InputAt(lands) - input) > 0.5)
                m_heard.Add({lands, input, made.step});
            done += length;
        }
        m_nTaken += got;
        m_made.DropBefore(m_nTaken);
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
