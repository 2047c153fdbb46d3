// A 1080p VP9 background: our decoder's decode and conversion plus three renderer scales per frame
// (1920 × 1080, 1280 × 720 and 640 × 360, as the main window, the playing panel and a thumbnail would
// show it), beside `vpxdec --noblit` decoding the same file with the same number of threads. The clip is
// encoded at start-up by vpxenc from a moving pattern, so every frame carries real detail and motion.
#include "childProcess.h"
#include "support.h"
#include "video/video.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <thread>

namespace {

constexpr int s_width = 1920;
constexpr int s_height = 1080;
constexpr int s_frames = 60;

std::string const& Clip()
{
    static TempFolder folder;
    static std::string const path = [] {
        std::string y4m = folder.File("clip.y4m");
        std::ofstream out(y4m, std::ios::binary);
        out << "YUV4MPEG2 W" << s_width << " H" << s_height << " F30:1 Ip A1:1 C420jpeg\n";
        std::string luma(std::size_t(s_width) * s_height, '\0');
        std::string chroma(std::size_t(s_width / 2) * (s_height / 2), '\0');
        for (int f = 0; f < s_frames; f++) {
            for (int y = 0; y < s_height; y++) {
                for (int x = 0; x < s_width; x++) {
                    double wave = std::sin((x + 8 * f) * 0.02) * std::cos((y - 5 * f) * 0.015);
                    unsigned noise = (unsigned(x) * 2654435761u ^ unsigned(y) * 40503u ^ unsigned(f) * 977u) >> 28;
                    luma[std::size_t(y) * s_width + std::size_t(x)] = static_cast<char>(128 + 90 * wave + noise);
                }
            }
            for (std::size_t i = 0; i < chroma.size(); i++)
                chroma[i] = static_cast<char>(128 + 40 * std::sin(double(i % (s_width / 2)) * 0.01 + f * 0.1));
            out << "FRAME\n" << luma << chroma << chroma;
        }
        out.close();
        std::string webm = folder.File("clip.webm");
        RunProgram({"/usr/bin/vpxenc", "--codec=vp9", "--fps=30/1", "--passes=1", "--rt", "--cpu-used=8",
                    "--target-bitrate=6000", "--quiet", "-o", webm, y4m});
        return webm;
    }();
    return path;
}

int Threads()
{
    return ClsVideoDecoder::ThreadsFor(static_cast<int>(std::thread::hardware_concurrency()));
}

// Decode, convert and scale for three renderers, one frame per iteration (looping over the clip).
void BM_DecodeConvertScale3(benchmark::State& state)
{
    ClsVideoDecoder decoder;
    if (!decoder.Init(Clip().c_str(), true)) {
        state.SkipWithError("the clip could not be opened");
        return;
    }
    ClsVideoRenderer renderers[3];
    renderers[0].Resize(1920, 1080);
    renderers[1].Resize(1280, 720);
    renderers[2].Resize(640, 360);
    for (auto _ : state) {
        decoder.Tick();
        int w = 0;
        int h = 0;
        auto* pixels = const_cast<unsigned char*>(decoder.GetPicture(w, h));
        for (auto& renderer : renderers)
            renderer.OnDecode(pixels, static_cast<unsigned>(w), static_cast<unsigned>(h));
    }
    state.counters["threads"] = Threads();
}

// Decode and conversion alone.
void BM_DecodeConvert(benchmark::State& state)
{
    ClsVideoDecoder decoder;
    if (!decoder.Init(Clip().c_str(), true)) {
        state.SkipWithError("the clip could not be opened");
        return;
    }
    for (auto _ : state)
        decoder.Tick();
}

// The baseline: vpxdec decoding the whole clip without output; the time is reported per frame.
void BM_VpxdecNoblit(benchmark::State& state)
{
    std::string const& clip = Clip();
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        RunProgram({"/usr/bin/vpxdec", "--noblit", "--threads=" + std::to_string(Threads()), clip});
        std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(elapsed.count() / s_frames);
    }
}

}  // namespace

BENCHMARK(BM_DecodeConvertScale3)->Unit(benchmark::kMillisecond)->Iterations(s_frames * 3);
BENCHMARK(BM_DecodeConvert)->Unit(benchmark::kMillisecond)->Iterations(s_frames * 3);
BENCHMARK(BM_VpxdecNoblit)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

BENCHMARK_MAIN();
