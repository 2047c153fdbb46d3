// The output's render path per device block (1024 frames): viewing the device's memory, pulling the head
// unit through the virtual fill and counting frames, against the baseline of copying the same block
// straight into the device buffer, which is all a double-buffered callback has to do.
#include "audio/audioPlayerUnit.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {
constexpr unsigned long s_frames = ClsAudioPlayerUnit::s_device_frames;

// The cheapest useful head unit: copies a ready block, as a double buffer's ring read does.
class CopyUnit : public ClsAudioUnit {
public:
    CopyUnit() : m_block(s_frames * 2, 0.25f) {}
    bool OnFillBuffer(unsigned long long, ClsAudioBuffer& buffer) override
    {
        memcpy(buffer.m_pData, m_block.data(), buffer.m_nFrames * 2 * sizeof(float));
        return true;
    }
    bool isFinished() override { return false; }
    void Stop() override {}

    std::vector<float> m_block;
};

void OutputRenderBlock(benchmark::State& state)
{
    CopyUnit unit;
    ClsAudioPlayerUnitNull output;
    output.SetInput(&unit);
    output.Play();
    std::vector<float> device(s_frames * 2);
    for (auto _ : state) {
        output.Pump(device.data(), s_frames);
        benchmark::DoNotOptimize(device.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(OutputRenderBlock);

void BaselineCopyBlock(benchmark::State& state)
{
    CopyUnit unit;
    std::vector<float> device(s_frames * 2);
    for (auto _ : state) {
        memcpy(device.data(), unit.m_block.data(), s_frames * 2 * sizeof(float));
        benchmark::DoNotOptimize(device.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BaselineCopyBlock);
} // namespace

BENCHMARK_MAIN();

// Measured (Release, a shared 8-core virtual machine under load, medians of 5 repetitions, four runs): one
// 1024-frame block through the pumped output 116-152 ns against 94-114 ns for the bare copy, 1.2× to 1.45×:
// about 25-45 ns per 23 ms block for viewing the buffer, the virtual fill, the frame count and the pumped
// device's own lock.
