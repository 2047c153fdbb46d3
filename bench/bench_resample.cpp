// Resampling a photograph to a full-HD background (4000×3000 → 1920×1080, area averaging) and a small
// picture up to full HD (640×480 → 1920×1080, bilinear) with Resize_HQ_4ch, beside libyuv's ARGBScale
// on the same pixels: box filtering for the shrink, bilinear for the growth.
#include "resample.h"

#include <benchmark/benchmark.h>
#include <libyuv/scale_argb.h>

#include <cstdint>
#include <vector>

namespace {
// A gradient with deterministic noise, so neither side profits from flat areas.
std::vector<uint8_t> MakeImage(int w, int h)
{
    std::vector<uint8_t> pixels(size_t(w) * size_t(h) * 4);
    uint32_t noise = 12345;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            noise = noise * 1103515245u + 12345u;
            uint8_t* p = &pixels[(size_t(y) * size_t(w) + size_t(x)) * 4];
            p[0] = uint8_t(x * 255 / w);
            p[1] = uint8_t(y * 255 / h);
            p[2] = uint8_t(noise >> 24);
            p[3] = 255;
        }
    return pixels;
}

void Ours(benchmark::State& state, int w1, int h1, int w2, int h2)
{
    std::vector<uint8_t> src = MakeImage(w1, h1);
    std::vector<uint8_t> dst(size_t(w2) * size_t(h2) * 4);
    for (auto _ : state) {
        Resize_HQ_4ch(src.data(), w1, h1, dst.data(), w2, h2);
        benchmark::DoNotOptimize(dst.data());
    }
    state.counters["Mpix/s"] = benchmark::Counter(double(w2) * h2 * double(state.iterations()) / 1e6,
                                                  benchmark::Counter::kIsRate);
}

void Libyuv(benchmark::State& state, int w1, int h1, int w2, int h2, libyuv::FilterMode filter)
{
    std::vector<uint8_t> src = MakeImage(w1, h1);
    std::vector<uint8_t> dst(size_t(w2) * size_t(h2) * 4);
    for (auto _ : state) {
        libyuv::ARGBScale(src.data(), w1 * 4, w1, h1, dst.data(), w2 * 4, w2, h2, filter);
        benchmark::DoNotOptimize(dst.data());
    }
    state.counters["Mpix/s"] = benchmark::Counter(double(w2) * h2 * double(state.iterations()) / 1e6,
                                                  benchmark::Counter::kIsRate);
}

void BM_Shrink_Resize_HQ_4ch(benchmark::State& state) { Ours(state, 4000, 3000, 1920, 1080); }
void BM_Shrink_libyuv_ARGBScale_Box(benchmark::State& state)
{
    Libyuv(state, 4000, 3000, 1920, 1080, libyuv::kFilterBox);
}
void BM_Grow_Resize_HQ_4ch(benchmark::State& state) { Ours(state, 640, 480, 1920, 1080); }
void BM_Grow_libyuv_ARGBScale_Bilinear(benchmark::State& state)
{
    Libyuv(state, 640, 480, 1920, 1080, libyuv::kFilterBilinear);
}
} // namespace

BENCHMARK(BM_Shrink_Resize_HQ_4ch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Shrink_libyuv_ARGBScale_Box)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Grow_Resize_HQ_4ch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Grow_libyuv_ARGBScale_Bilinear)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();

// Measured (Release, one core of a shared 8-core AMD EPYC virtual machine, medians of 5 repetitions):
// 4000×3000 → 1920×1080: Resize_HQ_4ch 22 ms, ARGBScale box 3.7-4.0 ms (ours 5.9× slower);
// 640×480 → 1920×1080: Resize_HQ_4ch 5.3-5.7 ms, ARGBScale bilinear 0.86-0.89 ms (ours 6.3× slower).
// libyuv uses SIMD row kernels; ours is portable scalar code whose sums equal the pixel-by-pixel rule.
