// Sample buffers of the audio graph (see audioUnit.h). Memory comes from malloc/realloc so that an
// owner that detaches it can release it with free(), whoever allocated it.
#include "audio/audioUnit.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

void AudioLimitSamples(float* data, unsigned long long count)
{
    for (unsigned long long i = 0; i < count; i++)
        data[i] = AudioLimitSample(data[i]);
}

ClsAudioBuffer::~ClsAudioBuffer()
{
    Free();
}

bool ClsAudioBuffer::Free()
{
    free(Detach());
    return true;
}

bool ClsAudioBuffer::Set(float* data, unsigned long frames, int channels)
{
    Free();
    m_pData = data;
    m_nFrames = frames;
    m_nChannels = channels;
    return true;
}

bool ClsAudioBuffer::Realloc(unsigned long frames, int channels)
{
    if (m_owner && frames == m_nFrames && channels == m_nChannels)
        return true;
    if (channels < 0)
        return false;
    if (channels != 0 && frames > SIZE_MAX / sizeof(float) / static_cast<unsigned long>(channels))
        return false;
    size_t bytes = frames * static_cast<size_t>(channels) * sizeof(float);
    float* data = nullptr;
    if (bytes != 0) {
        // realloc(p, n) keeps p valid when it fails, so a failure leaves the buffer as it was.
        void* memory = m_owner ? realloc(m_pData, bytes) : malloc(bytes);
        if (memory == nullptr)
            return false;
        data = static_cast<float*>(memory);
    } else if (m_owner) {
        free(m_pData);
    }
    m_pData = data;
    m_nFrames = frames;
    m_nChannels = channels;
    m_owner = true;
    return true;
}

bool ClsAudioBuffer::Alloc(unsigned long frames, int channels)
{
    if (!Realloc(frames, channels))
        return false;
    Silence();
    return true;
}

float* ClsAudioBuffer::Detach()
{
    if (!m_owner)
        return nullptr;
    float* data = m_pData;
    m_pData = nullptr;
    m_nFrames = 0;
    m_nChannels = 0;
    m_owner = false;
    return data;
}

void ClsAudioBuffer::Silence()
{
    if (m_pData != nullptr)
        std::fill_n(m_pData, m_nFrames * static_cast<unsigned long long>(std::max(m_nChannels, 0)), 0.0f);
}
