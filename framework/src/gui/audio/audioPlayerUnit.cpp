// The audio output and its two devices (see audioPlayerUnit.h). The shared part keeps the input, the
// playing flag and the running frame count; a device only starts, stops and calls Render. Render is the
// one path on the device thread: it views the device's memory and pulls the graph in place.
#include "audio/audioPlayerUnit.h"

#include "log.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>

namespace {
std::atomic<ClsAudioPlayerUnit::Factory> s_factory {nullptr};
} // namespace

ClsAudioPlayerUnit* ClsAudioPlayerUnit::CreatePlayer()
{
    if (Factory factory = s_factory.load(std::memory_order_acquire))
        return factory();
    return new ClsAudioPlayerUnitSDL();
}

void ClsAudioPlayerUnit::SetFactory(Factory factory)
{
    s_factory.store(factory, std::memory_order_release);
}

bool ClsAudioPlayerUnit::OnFillBuffer(unsigned long long samplePosition, ClsAudioBuffer& buffer)
{
    ClsAudioUnit* input = m_pInput.load(std::memory_order_acquire);
    return input != nullptr && input->OnFillBuffer(samplePosition, buffer);
}

bool ClsAudioPlayerUnit::isFinished()
{
    ClsAudioUnit* input = m_pInput.load(std::memory_order_acquire);
    return input == nullptr || input->isFinished();
}

void ClsAudioPlayerUnit::Stop()
{
    if (m_playing) {
        OnStopDevice();
        m_playing = false;
        m_device_lost.store(false, std::memory_order_relaxed);
        m_nCurrentSample.store(0, std::memory_order_relaxed);
    }
    if (ClsAudioUnit* input = m_pInput.load(std::memory_order_acquire))
        input->Stop();
}

void ClsAudioPlayerUnit::SetInput(ClsAudioUnit* input)
{
    m_pInput.store(input, std::memory_order_release);
}

bool ClsAudioPlayerUnit::isPlaying()
{
    return m_playing && !m_device_lost.load(std::memory_order_acquire);
}

bool ClsAudioPlayerUnit::Play()
{
    if (m_playing && m_device_lost.load(std::memory_order_acquire)) {
        Trace("The audio device was lost; opening the default device again\n");
        OnStopDevice();
        m_playing = false;
        m_device_lost.store(false, std::memory_order_relaxed);
    }
    if (!m_playing)
        m_playing = OnStartDevice();
    return m_playing;
}

void ClsAudioPlayerUnit::SetDeviceLostHandler(DeviceLostHandler handler)
{
    m_device_lost_handler = std::move(handler);
}

void ClsAudioPlayerUnit::ReportDeviceLost()
{
    if (m_device_lost.load(std::memory_order_relaxed))
        return;
    if (m_device_lost_handler)
        m_device_lost_handler();
    m_device_lost.store(true, std::memory_order_release);
}

unsigned long long ClsAudioPlayerUnit::GetCurrentSample()
{
    return m_nCurrentSample.load(std::memory_order_relaxed);
}

bool ClsAudioPlayerUnit::Lock()
{
    m_mutex.Lock();
    return true;
}

bool ClsAudioPlayerUnit::Unlock()
{
    m_mutex.Unlock();
    return true;
}

void ClsAudioPlayerUnit::Render(float* data, unsigned long frames)
{
    ClsAudioBuffer buffer;
    buffer.Set(data, frames, s_channels);
    if (!OnFillBuffer(m_nCurrentSample.load(std::memory_order_relaxed), buffer))
        buffer.Silence();
    else
        AudioLimitSamples(data, static_cast<unsigned long long>(frames) * s_channels);
    m_nCurrentSample.fetch_add(frames, std::memory_order_relaxed);
}

ClsAudioPlayerUnitSDL::ClsAudioPlayerUnitSDL()
{
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        Trace("%s failed with error: %s\n", "SDL_InitSubSystem(SDL_INIT_AUDIO)", SDL_GetError());
    else
        m_audio_init = true;
}

ClsAudioPlayerUnitSDL::~ClsAudioPlayerUnitSDL()
{
    Stop();
    CloseDevice();
    if (m_audio_init)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool ClsAudioPlayerUnitSDL::OpenDevice()
{
    if (!m_audio_init) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            Trace("%s failed with error: %s\n", "SDL_InitSubSystem(SDL_INIT_AUDIO)", SDL_GetError());
            return false;
        }
        m_audio_init = true;
    }
    SDL_AudioSpec desired {};
    desired.freq = static_cast<int>(s_audio_sample_rate);
    desired.format = AUDIO_F32SYS;
    desired.channels = s_channels;
    desired.samples = s_device_frames;
    desired.callback = RenderCallback;
    desired.userdata = this;
    SDL_AudioSpec obtained {};
    // No allowed changes: SDL converts our float stereo to the hardware's own format and rate.
    m_device = SDL_OpenAudioDevice(nullptr, 0, &desired, &obtained, 0);
    if (m_device == 0) {
        Trace("%s failed with error: %s\n", "SDL_OpenAudioDevice(NULL, 0, &desired, &obtained, 0)", SDL_GetError());
        return false;
    }
    return true;
}

void ClsAudioPlayerUnitSDL::CloseDevice()
{
    if (m_device == 0)
        return;
    SDL_CloseAudioDevice(m_device);
    m_device = 0;
}

bool ClsAudioPlayerUnitSDL::OnStartDevice()
{
    // The device opens paused and is unpaused only now: its first callback renders the graph's first block.
    if (m_device == 0 && !OpenDevice())
        return false;
    SDL_PauseAudioDevice(m_device, 0);
    return true;
}

void ClsAudioPlayerUnitSDL::OnStopDevice()
{
    // Closing joins SDL's device thread: once it returns no callback runs, and none will until Play. A lost
    // device is closed the same way, so the next Play opens the default device afresh.
    CloseDevice();
}

void ClsAudioPlayerUnitSDL::RenderCallback(void* context, uint8_t* stream, int length)
{
    auto* output = static_cast<ClsAudioPlayerUnitSDL*>(context);
    if (SDL_GetAudioDeviceStatus(output->m_device) == SDL_AUDIO_STOPPED) {
        memset(stream, 0, static_cast<size_t>(length));
        output->ReportDeviceLost();
        return;
    }
    unsigned long frames = static_cast<unsigned long>(length) / (sizeof(float) * s_channels);
    output->Render(reinterpret_cast<float*>(stream), frames);
}

ClsAudioPlayerUnitNull::~ClsAudioPlayerUnitNull()
{
    Stop();
}

bool ClsAudioPlayerUnitNull::Pump(float* data, unsigned long frames)
{
    ClsMutexLock device(m_device_lock);
    for (unsigned long done = 0; m_running && done < frames;) {
        unsigned long block = std::min(frames - done, s_max_frames);
        Render(data + done * s_channels, block);
        done += block;
    }
    return m_running;
}

void ClsAudioPlayerUnitNull::LoseDevice()
{
    {
        ClsMutexLock device(m_device_lock);
        if (!m_running)
            return;
        m_running = false;
    }
    ReportDeviceLost();
}

bool ClsAudioPlayerUnitNull::OnStartDevice()
{
    ClsMutexLock device(m_device_lock);
    m_running = true;
    return true;
}

void ClsAudioPlayerUnitNull::OnStopDevice()
{
    ClsMutexLock device(m_device_lock);
    m_running = false;
}
