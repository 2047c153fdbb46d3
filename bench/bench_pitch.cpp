// Cost of one chain of the multi-track player per 1024-frame device block: three stereo Vorbis tracks, each
// through a volume unit, into a mixer and one pitch unit at +2 semitones and 10% faster, for both engines.
// Beside it, in the same run, Debian's rubberband-cli stretches the same mix (written once as a WAV file)
// with the same engine and settings; its figure includes starting the process and reading and writing the
// files. Both are measured in CPU time (the chain's thread, the finished child's user and system time), so
// other load on a shared machine does not tilt the ratio. Counters: ms_per_block (per output block of 1024
// frames) and budget_pct (share of the 23.2 ms one such block lasts, on one core).
#include "audio/audioDecoderUnit.h"
#include "audio/audioMixerUnit.h"
#include "audio/audioPitchUnit.h"
#include "audioFiles.h"
#include "childProcess.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
constexpr unsigned long s_seconds = 20;
constexpr unsigned long s_frames = s_seconds * 44100;
constexpr unsigned long s_block = 1024;
constexpr int s_tracks = 3;
constexpr int s_semitones = 2;
constexpr int s_percent = 10;
constexpr double s_block_ms = 1000.0 * s_block / 44100.0;
// Output blocks of the stretched mix, the denominator of every per-block figure.
const double s_output_blocks = static_cast<double>(s_frames) / (1.0 + s_percent / 100.0) / s_block;

double ThreadSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// User and system time of the children that have ended.
double ChildSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_CHILDREN, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::string TempPath(const std::string& name)
{
    return "/tmp/velmora-bench-pitch-" + std::to_string(getpid()) + "-" + name;
}

// Track t: a chord of its own over quiet noise, like one stem of a song.
std::vector<float> TrackSamples(int t)
{
    static const double s_roots[s_tracks] = {110.0, 220.0, 330.0};
    std::vector<float> samples(s_frames * 2);
    unsigned int seed = 1 + static_cast<unsigned>(t);
    for (unsigned long i = 0; i < samples.size(); i++) {
        seed = seed * 1103515245u + 12345u;
        double time = static_cast<double>(i / 2) / 44100.0;
        double root = s_roots[t];
        double chord = std::sin(2 * M_PI * root * time) + std::sin(2 * M_PI * root * 1.26 * time) +
                       std::sin(2 * M_PI * root * 1.5 * time);
        samples[i] = static_cast<float>(0.12 * chord + 0.1 * (static_cast<double>(seed >> 16) / 65536.0 - 0.5));
    }
    return samples;
}

// The three tracks and the unstretched mix, written once per run and removed at exit.
struct Files {
    std::array<std::string, s_tracks> tracks;
    std::string mix = TempPath("mix.wav");
    std::string out = TempPath("out.wav");
};

// The tracks through volume units into a mixer: the part of the chain below the pitch unit.
class Chain {
public:
    explicit Chain(const Files& files)
    {
        for (int t = 0; t < s_tracks; t++) {
            m_volumes[t].SetInput(&m_decoders[t]);
            m_volumes[t].SetVolume(0.6f);
            m_mixer.AddInput(&m_volumes[t]);
            m_decoders[t].PlayFile(files.tracks[t].c_str(), 0);
        }
    }
    ClsAudioMixerUnit& Mixer() { return m_mixer; }

private:
    std::array<ClsAudioVorbisUnit, s_tracks> m_decoders;
    std::array<ClsAudioVolumeUnit, s_tracks> m_volumes;
    ClsAudioMixerUnit m_mixer;
};

const Files& TestFiles()
{
    static const Files s_files = [] {
        Files files;
        for (int t = 0; t < s_tracks; t++) {
            files.tracks[t] = TempPath("track" + std::to_string(t) + ".ogg");
            if (!WriteOggVorbis(files.tracks[t], TrackSamples(t), 2, 44100, 0.6f))
                fprintf(stderr, "could not write %s\n", files.tracks[t].c_str());
        }
        Chain chain(files);
        std::vector<float> mix;
        ClsAudioBuffer buffer;
        buffer.Alloc(s_block, 2);
        for (unsigned long long position = 0; chain.Mixer().OnFillBuffer(position, buffer); position += s_block)
            mix.insert(mix.end(), buffer.m_pData, buffer.m_pData + 2 * s_block);
        if (!WriteWav(files.mix, mix, 2, 44100))
            fprintf(stderr, "could not write %s\n", files.mix.c_str());
        atexit([] {
            const Files& f = TestFiles();
            for (const std::string& path : f.tracks)
                remove(path.c_str());
            remove(f.mix.c_str());
            remove(f.out.c_str());
        });
        return files;
    }();
    return s_files;
}

void SetBlockCounters(benchmark::State& state, double seconds)
{
    double ms = seconds * 1000.0 / static_cast<double>(state.iterations()) / s_output_blocks;
    state.counters["ms_per_block"] = ms;
    state.counters["budget_pct"] = 100.0 * ms / s_block_ms;
}

// engine: -1 the faster engine, 1 the finer one.
void ChainPerBlock(benchmark::State& state)
{
    const Files& files = TestFiles();
    ClsAudioPitchUnit pitch;
    pitch.SetEngine(static_cast<int>(state.range(0)));
    pitch.SetPitch(s_semitones);
    pitch.SetStretch(s_percent);
    ClsAudioBuffer buffer;
    buffer.Alloc(s_block, 2);
    double seconds = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        auto chain = std::make_unique<Chain>(files);
        pitch.SetInput(&chain->Mixer());
        state.ResumeTiming();
        double start = ThreadSeconds();
        for (unsigned long long position = 0; pitch.OnFillBuffer(position, buffer); position += s_block)
            benchmark::DoNotOptimize(buffer.m_pData);
        seconds += ThreadSeconds() - start;
        state.PauseTiming();
        pitch.Stop();
        chain.reset();
        state.ResumeTiming();
    }
    SetBlockCounters(state, seconds);
}
BENCHMARK(ChainPerBlock)->Arg(-1)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same engine, key, tempo and channel handling through rubberband-cli in real-time mode.
void BaselineRubberbandCli(benchmark::State& state)
{
    const Files& files = TestFiles();
    std::vector<std::string> arguments = {"/usr/bin/rubberband", "-R", state.range(0) < 0 ? "-2" : "-3", "-F",
                                          "--centre-focus", "--ignore-clipping", "-q", "-p2", "-T1.1"};
    if (state.range(0) < 0)
        arguments.push_back("--bl-transients");
    arguments.push_back(files.mix);
    arguments.push_back(files.out);
    double seconds = 0.0;
    for (auto _ : state) {
        double start = ChildSeconds();
        if (RunProgram(arguments) != 0) {
            state.SkipWithError("rubberband failed");
            break;
        }
        seconds += ChildSeconds() - start;
    }
    SetBlockCounters(state, seconds);
}
BENCHMARK(BaselineRubberbandCli)->Arg(-1)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();

// Measured (Release, a shared 8-core virtual machine under load, medians of 5 repetitions, three runs, CPU time
// per 1024-frame output block): faster engine, the chain 1.31-1.42 ms (5.6-6.1% of 23.2 ms) against
// rubberband-cli 1.43-1.56 ms, 0.91-0.96x; finer engine, the chain 3.61-3.73 ms (15.6-16.1%) against
// 3.40-3.64 ms, 0.99-1.10x.
