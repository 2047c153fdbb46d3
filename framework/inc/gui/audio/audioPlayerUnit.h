// The audio output: head of every graph. The device asks for blocks of interleaved float stereo at
// 44100 Hz on its own thread; the output pulls its single input for the device's running frame count and
// writes silence when nothing was produced. A device that goes away while playing (unplugged, failed) is
// reported once to the owner and pulls nothing more until Play opens a device again.
// ClsAudioPlayerUnitSDL plays through SDL's audio device;
// ClsAudioPlayerUnitNull is a device that the caller pumps by hand, so a graph runs deterministically.
#pragma once

#include "audio/audioUnit.h"
#include "thread.h"

#include <atomic>
#include <cstdint>
#include <functional>

class ClsAudioPlayerUnit : public ClsAudioUnit {
public:
    static constexpr int s_channels = 2;
    // Frames the device is asked to pull per block, and the most any render call may ask for.
    static constexpr unsigned long s_device_frames = 1024;
    static constexpr unsigned long s_max_frames = 4096;

    // A new output of the platform (SDL's audio device); the caller owns it. Application thread.
    static ClsAudioPlayerUnit* CreatePlayer();
    // Test hook: CreatePlayer returns factory() instead; nullptr restores the platform output. Any thread.
    using Factory = ClsAudioPlayerUnit* (*)();
    static void SetFactory(Factory factory);

    // The input's fill for the same position and buffer; false without an input. Device thread.
    bool OnFillBuffer(unsigned long long samplePosition, ClsAudioBuffer& buffer) override;
    // The input's isFinished(); true without an input.
    bool isFinished() override;
    // When playing: stops the device (no render call runs once this returns) and the running frame count
    // restarts at 0. Then, playing or not, stops the input and so the whole graph upstream. Application
    // thread; may block until a render call in progress has ended; may be called with the output lock held.
    void Stop() override;

    // Stores the input (not owned), replacing any previous one; null disconnects. Application thread, only
    // while stopped: the device thread reads the input without a lock.
    virtual void SetInput(ClsAudioUnit* input);
    // True from a successful Play until Stop, or until the device is lost. Application thread.
    virtual bool isPlaying();
    // Starts the device; true when it now pulls the graph (also when it already did). After the device
    // was lost, opens the default device again and goes on from the frame count where the lost one
    // stopped. When the device cannot start (no audio device), logs why, stays stopped and returns false.
    // Application thread; may block while the device opens.
    virtual bool Play();
    // Frames handed to the device since construction or the last Stop. Any thread; lock-free.
    virtual unsigned long long GetCurrentSample();

    // Called once when the device is lost while playing (an interface unplugged, a device that fails):
    // by the time isPlaying() turns false the handler has returned, the graph is no longer pulled and the
    // frame count stands still. It runs on the device thread, so it must not block or take the output
    // lock: it passes the news on to its owner's thread. Set while stopped, as the input; empty for none.
    using DeviceLostHandler = std::function<void()>;
    void SetDeviceLostHandler(DeviceLostHandler handler);

    // The output lock (recursive): the graph owner holds it while it edits the graph or reads shared
    // positions from the application thread. The device thread never takes it, so holding it keeps no
    // render call out. Both return true.
    bool Lock();
    bool Unlock();

protected:
    // The backend's device. Start returns true once the device calls Render (or will shortly), false when
    // it cannot (having logged why). Stop returns only when no Render call runs and none will until the
    // next start. Application thread. A backend's destructor calls Stop() itself: by the time this
    // class's destructor runs, the hooks are gone.
    virtual bool OnStartDevice() = 0;
    virtual void OnStopDevice() = 0;

    // One device block: views data (frames x 2 floats) as the buffer, pulls the graph through
    // OnFillBuffer for the running frame count, writes silence when the fill produced nothing, limits
    // every sample to what a device may be given (AudioLimitSamples), and adds frames to the count. Device thread only: takes no lock, allocates nothing, logs nothing, and does
    // no file I/O of its own (the units upstream keep their own contracts).
    void Render(float* data, unsigned long frames);
    // The backend found its device gone while started: calls the owner's handler the first time, then
    // marks the output not playing. The backend renders nothing more. Device thread only.
    void ReportDeviceLost();

private:
    ClsMutex m_mutex;
    std::atomic<ClsAudioUnit*> m_pInput {nullptr};
    bool m_playing = false;
    // Set by the device thread once the handler has returned; cleared by Play and Stop once the device
    // thread no longer runs.
    std::atomic<bool> m_device_lost {false};
    DeviceLostHandler m_device_lost_handler;
    std::atomic<unsigned long long> m_nCurrentSample {0};

    // The device thread reads both without a lock: an atomic that fell back to a hidden lock would break that.
    static_assert(std::atomic<ClsAudioUnit*>::is_always_lock_free);
    static_assert(std::atomic<unsigned long long>::is_always_lock_free);
};

// Output over SDL's audio device: the default device at 44100 Hz, 32-bit float, stereo, 1024-frame blocks
// (SDL converts to whatever the hardware wants), opened by Play and closed by Stop. A paused SDL device keeps
// its thread running and hands the hardware silence every block, so only an open device costs anything while
// nothing plays. Each output opens a device of its own, so several can play at once (where the driver has
// more than one: SDL's dummy driver has a single output). Each output holds a reference on SDL's audio
// subsystem, whose driver follows SDL_AUDIODRIVER when the first reference is taken (dummy and disk serve
// machines without sound cards); a device reads its driver's settings (SDL_DISKAUDIOFILE) when it opens.
class ClsAudioPlayerUnitSDL : public ClsAudioPlayerUnit {
public:
    // Takes the reference on SDL's audio subsystem; no device is open until Play. Application thread.
    ClsAudioPlayerUnitSDL();
    // Stop (which closes the device), then releases the subsystem. Application thread.
    ~ClsAudioPlayerUnitSDL() override;
    // Whether a device is open now: from a successful Play until Stop. Application thread.
    bool IsDeviceOpen() const { return m_device != 0; }

protected:
    bool OnStartDevice() override;
    void OnStopDevice() override;

private:
    // Opens the default device, paused; false (logged) when it cannot.
    bool OpenDevice();
    void CloseDevice();
    // SDL's render callback, on SDL's audio thread with SDL's device lock held: Render, or silence once SDL
    // reports the device stopped (SDL goes on calling back at the device's pace after losing it).
    static void RenderCallback(void* context, uint8_t* stream, int length);

    bool m_audio_init = false;
    uint32_t m_device = 0;
};

// A device without hardware: nothing plays until Pump is called, which renders exactly as a device thread
// would. Tests drive whole graphs with it, block by block.
class ClsAudioPlayerUnitNull : public ClsAudioPlayerUnit {
public:
    ~ClsAudioPlayerUnitNull() override;

    // While playing: renders frames (x 2 floats at data) in blocks of at most s_max_frames, as a device
    // would, and returns true. While stopped: nothing is rendered and it returns false. Any one thread at a
    // time (the "device thread"); a Stop on another thread waits for a Pump in progress.
    bool Pump(float* data, unsigned long frames);
    // The device goes away as an unplugged one does: reported as lost, and Pump renders nothing until
    // the next Play. The thread that pumps.
    void LoseDevice();

protected:
    bool OnStartDevice() override;
    void OnStopDevice() override;

private:
    ClsMutex m_device_lock;
    bool m_running = false;
};
