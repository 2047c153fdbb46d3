// Shared by the player tests: a report target that records what the players tell the user, a null
// output installed as the platform's, and levels of a recording by Goertzel.
#pragma once

#include "audio/audioPlayerUnit.h"
#include "audioTestUnits.h"
#include "playerReport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

class RecordingReportTarget : public ClsPlayerReportTarget {
public:
    void ShowPlayerMessage(const ClsString& title, const ClsString& message) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_messages.push_back(std::string(title) + ": " + std::string(message));
    }
    void AskAudioProblem(const ClsString& title, const ClsString& message) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_questions.push_back(std::string(title) + ": " + std::string(message));
    }
    std::vector<std::string> Messages()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_messages;
    }
    std::vector<std::string> Questions()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_questions;
    }

    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_messages.clear();
        m_questions.clear();
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_messages;
    std::vector<std::string> m_questions;
};

// Every output the code under test creates is a null output until the scope ends.
class ScopedNullOutputs {
public:
    ScopedNullOutputs() { ClsAudioPlayerUnit::SetFactory([]() -> ClsAudioPlayerUnit* { return new ClsAudioPlayerUnitNull(); }); }
    ~ScopedNullOutputs() { ClsAudioPlayerUnit::SetFactory(nullptr); }
    ScopedNullOutputs(const ScopedNullOutputs&) = delete;
    ScopedNullOutputs& operator=(const ScopedNullOutputs&) = delete;
};

// Pumps frames through a null output; the stereo frames it rendered (silence when it did not run).
inline std::vector<float> PumpFrames(ClsAudioPlayerUnit* output, unsigned long frames)
{
    std::vector<float> samples(frames * 2, 0.0f);
    static_cast<ClsAudioPlayerUnitNull*>(output)->Pump(samples.data(), frames);
    return samples;
}

// Pumps frames through a null output as a device at its own pace would: block by block, each once ready()
// holds (a double buffer's prefetch has had its time); the stereo frames rendered.
template <class Ready>
std::vector<float> PumpPaced(ClsAudioPlayerUnit* output, unsigned long frames, Ready ready,
                             unsigned long block = ClsAudioPlayerUnit::s_max_frames)
{
    std::vector<float> samples(frames * 2, 0.0f);
    for (unsigned long done = 0; done < frames; done += block) {
        unsigned long count = std::min(block, frames - done);
        EXPECT_TRUE(WaitUntil([&] { return ready(count); })) << "the prefetch never caught up";
        static_cast<ClsAudioPlayerUnitNull*>(output)->Pump(samples.data() + done * 2, count);
    }
    return samples;
}

// The amplitude of a sine at frequency in the left channel of a stereo recording.
inline double Amplitude(const std::vector<float>& stereo, double frequency)
{
    std::vector<float> left = ChannelOf(stereo, 2, 0);
    return 2.0 * std::sqrt(std::max(0.0, GoertzelPower(left, frequency))) / static_cast<double>(left.size());
}
