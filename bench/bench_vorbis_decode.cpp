// Decoding speed of the Vorbis track unit as a multiple of real time, beside oggdec decoding the same file
// to /dev/null in the same run. The file is 30 s of stereo noise over a chord, encoded at quality 0.6 so
// its bit rate is that of a dense music track. oggdec's figure includes starting the process (about a
// millisecond) and its conversion to 16-bit samples; the unit's includes placing every frame in 1024-frame
// blocks as the player pulls them.
#include "audio/audioDecoderUnit.h"
#include "audioFiles.h"
#include "childProcess.h"
#include "support.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {
constexpr unsigned long s_seconds = 30;
constexpr unsigned long s_frames = s_seconds * 44100;

// The test file, written once per run into a folder that is removed with it at exit (the folder outlives the
// path).
const std::string& TrackFile()
{
    static const TempFolder s_folder;
    static const std::string s_path = [] {
        std::string path = s_folder.File("track.ogg");
        std::vector<float> samples(s_frames * 2);
        unsigned int seed = 1;
        for (unsigned long i = 0; i < samples.size(); i++) {
            seed = seed * 1103515245u + 12345u;
            double t = static_cast<double>(i / 2) / 44100.0;
            double chord = std::sin(2 * M_PI * 220.0 * t) + std::sin(2 * M_PI * 277.2 * t) + std::sin(2 * M_PI * 329.6 * t);
            samples[i] = static_cast<float>(0.15 * chord + 0.2 * (static_cast<double>(seed >> 16) / 65536.0 - 0.5));
        }
        if (!WriteOggVorbis(path, samples, 2, 44100, 0.6f))
            fprintf(stderr, "could not write %s\n", path.c_str());
        return path;
    }();
    return s_path;
}

void SetRealTimeMultiple(benchmark::State& state)
{
    state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(s_seconds * state.iterations()),
                                                      benchmark::Counter::kIsRate);
}

void VorbisUnitDecode(benchmark::State& state)
{
    // Writes the file before the timed loop, so the encoding is not counted as decoding.
    const std::string& track = TrackFile();
    ClsAudioVorbisUnit unit;
    ClsAudioBuffer buffer;
    buffer.Alloc(1024, 2);
    for (auto _ : state) {
        if (!unit.PlayFile(track.c_str(), 0)) {
            state.SkipWithError("PlayFile failed");
            break;
        }
        unsigned long long position = 0;
        while (unit.OnFillBuffer(position, buffer))
            position += 1024;
        benchmark::DoNotOptimize(buffer.m_pData);
    }
    SetRealTimeMultiple(state);
}
BENCHMARK(VorbisUnitDecode)->UseRealTime()->Unit(benchmark::kMillisecond);

void BaselineOggdec(benchmark::State& state)
{
    for (auto _ : state) {
        if (RunProgram({"/usr/bin/oggdec", "--quiet", "-o", "/dev/null", TrackFile()}) != 0) {
            state.SkipWithError("oggdec failed");
            break;
        }
    }
    SetRealTimeMultiple(state);
}
BENCHMARK(BaselineOggdec)->UseRealTime()->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();

// Measured (Release, a shared 8-core virtual machine under load, medians of 5 repetitions, three runs): the
// unit 370-525x real time, oggdec 365-420x on the same file: the unit decodes at 1.0x to 1.25x oggdec's speed.
