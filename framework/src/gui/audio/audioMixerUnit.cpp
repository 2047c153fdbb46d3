// Mixer and volume units (see audioMixerUnit.h). The mixer's lock keeps the application thread's edits of
// the input list out of a fill; the volume unit's lock keeps a setter's members together, so a fill never
// steps with the factor of one call and the target of another.
#include "audio/audioMixerUnit.h"

#include <algorithm>
#include <cmath>

bool ClsAudioMixerUnit::OnFillBuffer(unsigned long long samplePosition, ClsAudioBuffer& out)
{
    ClsMutexLock lock(m_mutex);
    bool produced = false;
    for (auto* node = m_inputs.GetHead(); node != nullptr; node = node->m_next) {
        ClsAudioUnit* input = node->m_value;
        if (input->isFinished())
            continue;
        if (!produced) {
            produced = input->OnFillBuffer(samplePosition, out);
            continue;
        }
        if ((m_buffer.m_pData == nullptr || m_buffer.m_nFrames != out.m_nFrames ||
             m_buffer.m_nChannels != out.m_nChannels) &&
            !m_buffer.Alloc(out.m_nFrames, out.m_nChannels))
            continue;
        if (!input->OnFillBuffer(samplePosition, m_buffer))
            continue;
        unsigned long long samples = out.m_nFrames * static_cast<unsigned long long>(out.m_nChannels);
        for (unsigned long long i = 0; i < samples; i++)
            out.m_pData[i] = std::clamp(out.m_pData[i] + m_buffer.m_pData[i], -s_clip, s_clip);
    }
    if (!produced)
        out.Silence();
    return produced;
}

bool ClsAudioMixerUnit::isFinished()
{
    ClsMutexLock lock(m_mutex);
    for (auto* node = m_inputs.GetHead(); node != nullptr; node = node->m_next) {
        if (!node->m_value->isFinished())
            return false;
    }
    return true;
}

void ClsAudioMixerUnit::Stop()
{
    // No lock: nothing pulls the mixer now and only this thread edits the list, while the inputs' Stop may
    // close files, which no lock that a fill takes may wait for.
    for (auto* node = m_inputs.GetHead(); node != nullptr; node = node->m_next)
        node->m_value->Stop();
}

// The list's nodes are made and freed outside the lock, so a fill never waits for the allocator.
bool ClsAudioMixerUnit::AddInput(ClsAudioUnit* unit)
{
    ClsList<ClsAudioUnit*> added;
    if (added.AddTail(unit) == nullptr)
        return false;
    ClsMutexLock lock(m_mutex);
    return added.MoveNode(added.GetHead(), m_inputs);
}

bool ClsAudioMixerUnit::RemoveInput(ClsAudioUnit* unit)
{
    ClsList<ClsAudioUnit*> removed;
    ClsMutexLock lock(m_mutex);
    return m_inputs.MoveNode(m_inputs.Find(unit), removed);
}

bool ClsAudioMixerUnit::RemoveAllInputs()
{
    ClsList<ClsAudioUnit*> removed;
    ClsMutexLock lock(m_mutex);
    removed = std::move(m_inputs);
    return true;
}

float ClsAudioVolumeUnit::StepGain(unsigned long long frames)
{
    // A setter's factor of 1.0 or step of 0.0 makes no ramp: the gain goes to the target at once.
    if (m_multiply == 1.0f && m_addition == 0.0f) {
        m_current = m_target;
        return m_current;
    }
    // The direction comes from where the gain stands now, not from the previous target: a ramp given a new
    // target between the two must carry on towards it at its own pace instead of passing it at once.
    bool rising = m_target > m_current;
    float milliseconds = static_cast<float>(frames) * 1000.0f / static_cast<float>(s_audio_sample_rate);
    float factor = powf(m_multiply, milliseconds);
    if (rising ? factor < 1.0f : factor > 1.0f)
        factor = 1.0f / factor;
    // Nothing grows from silence by multiplying: a rise starts from the level at which a fall ends.
    float from = rising && m_multiply != 1.0f ? std::max(m_current, s_snap) : m_current;
    float step = fabsf(m_addition) * milliseconds;
    float gain = factor * from + (rising ? step : -step);
    // A ramp that gives no number (a negative or overflowing factor) or stands still ends at the target
    // too, so no block carries such a gain and every ramp ends.
    bool stalled = !std::isfinite(gain) || gain == m_current;
    bool snap = stalled || (rising ? gain >= m_target - s_snap : gain <= m_target + s_snap);
    if (snap) {
        m_current = m_target;
        m_addition = 0.0f;
        m_multiply = 1.0f;
    } else {
        m_current = gain;
    }
    return m_current;
}

bool ClsAudioVolumeUnit::OnFillBuffer(unsigned long long samplePosition, ClsAudioBuffer& buffer)
{
    float gain;
    {
        ClsMutexLock lock(m_mutex);
        gain = StepGain(buffer.m_nFrames);
    }
    if (m_pInput == nullptr || !m_pInput->OnFillBuffer(samplePosition, buffer))
        return false;
    if (gain == 1.0f)
        return true;
    if (gain == 0.0f) {
        buffer.Silence();
        return true;
    }
    unsigned long long samples = buffer.m_nFrames * static_cast<unsigned long long>(buffer.m_nChannels);
    for (unsigned long long i = 0; i < samples; i++)
        buffer.m_pData[i] *= gain;
    return true;
}

bool ClsAudioVolumeUnit::isFinished()
{
    return m_pInput == nullptr || m_pInput->isFinished();
}

void ClsAudioVolumeUnit::Stop()
{
    if (m_pInput != nullptr)
        m_pInput->Stop();
}

static bool IsGain(float v)
{
    return v >= 0.0f && v <= 1.0f;
}

void ClsAudioVolumeUnit::SetVolume(float v)
{
    if (!IsGain(v))
        return;
    ClsMutexLock lock(m_mutex);
    m_current = v;
    m_target = v;
    m_addition = 0.0f;
    m_multiply = 1.0f;
}

void ClsAudioVolumeUnit::SetVolumeMultiply(float target, float rate)
{
    if (!IsGain(target))
        return;
    ClsMutexLock lock(m_mutex);
    m_multiply = m_current < target ? rate : 1.0f / rate;
    m_addition = 0.0f;
    m_target = target;
}

void ClsAudioVolumeUnit::SetVolumeAddition(float target, float step)
{
    if (!IsGain(target))
        return;
    ClsMutexLock lock(m_mutex);
    m_addition = m_current < target ? step : -step;
    m_multiply = 1.0f;
    m_target = target;
}

float ClsAudioVolumeUnit::GetFinalVolume()
{
    ClsMutexLock lock(m_mutex);
    return m_target;
}

float ClsAudioVolumeUnit::GetCurrentVolume()
{
    ClsMutexLock lock(m_mutex);
    return m_current;
}
