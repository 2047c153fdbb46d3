// Test units and measurements shared by the audio graph tests: a tone source that records how it is
// pulled (any thread may read the record while a device thread pulls), and the Goertzel power with which
// the tests find a recording's frequency.
#pragma once

#include "audio/audioUnit.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// A cosine on every channel, optionally ending at a frame (then finished, as a decoder at the end of its
// file) or slowed down. Cosine rather than sine: its first frame is not 0.0, so the extent of a recording
// between silences shows exactly which frames it delivered.
class TestToneUnit : public ClsAudioUnit {
public:
    TestToneUnit(double frequency, float amplitude) : m_frequency(frequency), m_amplitude(amplitude) {}

    bool OnFillBuffer(unsigned long long samplePosition, ClsAudioBuffer& buffer) override
    {
        m_fills.fetch_add(1);
        if (samplePosition != m_next.load())
            m_misplaced.fetch_add(1);
        m_largest.store(std::max<unsigned long long>(m_largest.load(), buffer.m_nFrames));
        m_next.store(samplePosition + buffer.m_nFrames);
        if (!m_produce.load() || m_finished.load())
            return false;
        if (m_delay.count() > 0)
            std::this_thread::sleep_for(m_delay);
        while (m_hold.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        unsigned long long end = m_end.load();
        for (unsigned long long frame = 0; frame < buffer.m_nFrames; frame++) {
            double cycles = std::fmod(m_frequency * static_cast<double>(samplePosition + frame) / 44100.0, 1.0);
            float value = samplePosition + frame < end
                              ? m_amplitude * static_cast<float>(std::cos(2.0 * std::numbers::pi * cycles))
                              : 0.0f;
            for (int channel = 0; channel < buffer.m_nChannels; channel++)
                buffer.m_pData[frame * buffer.m_nChannels + channel] = value;
        }
        m_frames.fetch_add(buffer.m_nFrames);
        // Like a decoder, the block in which the tone ends is the last one filled.
        if (samplePosition + buffer.m_nFrames >= end)
            m_finished.store(true);
        return true;
    }
    bool isFinished() override { return m_finished.load(); }
    void Stop() override
    {
        m_stops.fetch_add(1);
        m_next.store(0);
    }

    std::atomic<bool> m_produce {true};             // false: every fill returns false, the buffer untouched
    std::atomic<bool> m_finished {false};           // set by the fill that reaches m_end; then fills return false
    std::atomic<unsigned long long> m_end {~0ull};  // first silent frame: the tone ends here
    std::chrono::microseconds m_delay {0};          // each fill takes at least this long (a slow input)
    std::atomic<bool> m_hold {false};               // while set, a fill stalls (a stuck file system)
    std::atomic<long> m_fills {0};
    std::atomic<long> m_misplaced {0};              // fills whose position was not where the previous one ended
    std::atomic<unsigned long long> m_frames {0};   // frames produced, over all fills
    std::atomic<unsigned long long> m_largest {0};  // largest block asked for
    std::atomic<long> m_stops {0};

private:
    std::atomic<unsigned long long> m_next {0};
    double m_frequency;
    float m_amplitude;
};

// One constant value on every sample; it may produce nothing or report itself finished.
class TestConstantUnit : public ClsAudioUnit {
public:
    explicit TestConstantUnit(float value, bool produce = true, bool finished = false)
        : m_value(value), m_produce(produce), m_finished(finished)
    {
    }

    bool OnFillBuffer(unsigned long long, ClsAudioBuffer& buffer) override
    {
        m_fills++;
        if (!m_produce)
            return false;
        std::fill_n(buffer.m_pData, buffer.m_nFrames * static_cast<unsigned long long>(buffer.m_nChannels), m_value);
        return true;
    }
    bool isFinished() override { return m_finished; }
    void Stop() override { m_stops++; }

    float m_value;
    bool m_produce;
    bool m_finished;
    int m_fills = 0;
    int m_stops = 0;
};

// One channel of interleaved samples.
inline std::vector<float> ChannelOf(const std::vector<float>& interleaved, int channels, int channel)
{
    std::vector<float> samples;
    for (size_t i = static_cast<size_t>(channel); i < interleaved.size(); i += static_cast<size_t>(channels))
        samples.push_back(interleaved[i]);
    return samples;
}

// Power of the samples at one frequency (Goertzel), at 44100 frames per second.
inline double GoertzelPower(const std::vector<float>& samples, double frequency)
{
    double coefficient = 2.0 * std::cos(2.0 * std::numbers::pi * frequency / 44100.0);
    double s1 = 0.0;
    double s2 = 0.0;
    for (float sample : samples) {
        double s = sample + coefficient * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return s1 * s1 + s2 * s2 - coefficient * s1 * s2;
}

// The frequency of greatest Goertzel power between low and high, in steps of step Hz.
inline double PeakFrequency(const std::vector<float>& samples, double low, double high, double step)
{
    double best = low;
    double bestPower = -1.0;
    for (double frequency = low; frequency <= high; frequency += step) {
        double power = GoertzelPower(samples, frequency);
        if (power > bestPower) {
            bestPower = power;
            best = frequency;
        }
    }
    return best;
}

// Sets an environment variable (nullptr removes it) and restores its old value when destroyed. SDL reads
// SDL_AUDIODRIVER when its audio subsystem starts and SDL_DISKAUDIOFILE when a device opens.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value) : m_name(name)
    {
        if (const char* old = getenv(name))
            m_old = old;
        Apply(value);
    }
    ~ScopedEnvironment() { Apply(m_old ? m_old->c_str() : nullptr); }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    void Apply(const char* value)
    {
        if (value != nullptr)
            setenv(m_name.c_str(), value, 1);
        else
            unsetenv(m_name.c_str());
    }

    std::string m_name;
    std::optional<std::string> m_old;
};

// Waits (polling every 5 ms, at most 10 s) until condition() holds; returns whether it did. For tests whose
// device runs on a thread of its own.
template <typename Condition>
bool WaitUntil(Condition condition)
{
    for (int wait = 0; wait < 2000; wait++) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}
