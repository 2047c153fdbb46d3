// Cost of one chain of the multi-track player per 1024-frame device block: three stereo Vorbis tracks, each
// through a volume unit, into a mixer and one pitch unit at +2 semitones and 10% faster, for both engines.
// Beside it, in the same loop, Debian's rubberband-cli stretches the same mix (written once as a WAV file)
// with the same engine and stretcher options (the finer engine's high-consistency pitch mode is the one the
// tool takes with a pitch map, so it is given a map that holds the key); its figure includes starting the
// process and reading and writing the files. Each iteration is one pair: both sides once, back to back in
// alternating order on one processor (the tool inherits the thread's), both measured in CPU time (the
// chain's thread, the finished child's user and system time). The ratio of a repetition is the median of
// its pairs' ratios: the two runs of a pair see the same load on the same core, so a run slowed by a busy
// neighbour moves one pair, not the figure, where the fastest run of each side could come from different
// moments and cores. Counters: ratio (chain over rubberband-cli, median of the pairs), fastest_ratio (the
// chain's fastest run over the tool's: where the two ratios differ, load slowed one side's runs more than the
// other's in that repetition), ms_per_block (the chain's fastest run, per output block of 1024 frames),
// cli_ms_per_block (the tool's fastest) and budget_pct (the chain's fastest run as a share of the 23.2 ms one
// such block lasts, on one core). The generated files live in a temporary folder removed at exit.
#include "audio/audioDecoderUnit.h"
#include "audio/audioMixerUnit.h"
#include "audio/audioPitchUnit.h"
#include "audioFiles.h"
#include "childProcess.h"
#include "support.h"

#include <benchmark/benchmark.h>
#include <sched.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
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

// The three tracks, the unstretched mix and the pitch map, in a folder that is removed with everything in it
// when the program ends.
struct Files {
    explicit Files(const TempFolder& folder)
        : mix(folder.File("mix.wav")), out(folder.File("out.wav")), pitchMap(folder.File("pitch.map"))
    {
        for (int t = 0; t < s_tracks; t++)
            tracks[t] = folder.File("track" + std::to_string(t) + ".ogg");
    }
    std::array<std::string, s_tracks> tracks;
    std::string mix;
    std::string out;
    std::string pitchMap;
};

// Keeps the calling thread, and the children it starts meanwhile, on the processor it runs on now, so both
// sides of a pair share one core and whatever shares that core's caches and execution units with them.
class PinnedToThisCpu {
public:
    PinnedToThisCpu()
    {
        int cpu = sched_getcpu();
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        m_pinned = cpu >= 0 && sched_getaffinity(0, sizeof(m_previous), &m_previous) == 0 &&
                   sched_setaffinity(0, sizeof(one), &one) == 0;
    }
    ~PinnedToThisCpu()
    {
        if (m_pinned)
            sched_setaffinity(0, sizeof(m_previous), &m_previous);
    }
    PinnedToThisCpu(const PinnedToThisCpu&) = delete;
    PinnedToThisCpu& operator=(const PinnedToThisCpu&) = delete;

private:
    cpu_set_t m_previous {};
    bool m_pinned = false;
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

// Writes the files on first use; the folder outlives the file set, so it is removed after it.
const Files& TestFiles()
{
    static const TempFolder s_folder;
    static const Files s_files = [] {
        Files files(s_folder);
        for (int t = 0; t < s_tracks; t++) {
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
        // The key from the first frame on, as -p gives it: an offset of 0 semitones at frame 0.
        if (FILE* map = fopen(files.pitchMap.c_str(), "w")) {
            fputs("0 0\n", map);
            fclose(map);
        }
        return files;
    }();
    return s_files;
}

// The middle value; the mean of the two middle ones for an even count.
double Median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    size_t half = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + static_cast<long>(half), values.end());
    double upper = values[half];
    if (values.size() % 2 != 0)
        return upper;
    return (*std::max_element(values.begin(), values.begin() + static_cast<long>(half)) + upper) / 2.0;
}

double PerBlockMs(double seconds)
{
    return seconds * 1000.0 / s_output_blocks;
}

// The whole mix through the chain and a pitch unit of the engine; the CPU seconds of this thread.
double ChainSeconds(const Files& files, ClsAudioPitchUnit& pitch, ClsAudioBuffer& buffer)
{
    Chain chain(files);
    pitch.SetInput(&chain.Mixer());
    double start = ThreadSeconds();
    for (unsigned long long position = 0; pitch.OnFillBuffer(position, buffer); position += s_block)
        benchmark::DoNotOptimize(buffer.m_pData);
    double seconds = ThreadSeconds() - start;
    pitch.Stop();
    return seconds;
}

// The same engine, key, tempo and stretcher options through rubberband-cli in real-time mode; the child's
// CPU seconds, or a negative value when it failed.
double CliSeconds(const Files& files, int engine)
{
    std::vector<std::string> arguments = {"/usr/bin/rubberband", "-R", engine < 0 ? "-2" : "-3", "-F",
                                          "--centre-focus", "--ignore-clipping", "-q", "-p2", "-T1.1"};
    if (engine < 0) {
        arguments.push_back("--bl-transients");
    } else {
        arguments.push_back("--pitchmap");
        arguments.push_back(files.pitchMap);
    }
    arguments.push_back(files.mix);
    arguments.push_back(files.out);
    double start = ChildSeconds();
    if (RunProgram(arguments) != 0)
        return -1.0;
    return ChildSeconds() - start;
}

// engine: -1 the faster engine, 1 the finer one.
void ChainBesideRubberbandCli(benchmark::State& state)
{
    const Files& files = TestFiles();
    int engine = static_cast<int>(state.range(0));
    ClsAudioPitchUnit pitch;
    pitch.SetEngine(engine);
    pitch.SetPitch(s_semitones);
    pitch.SetStretch(s_percent);
    ClsAudioBuffer buffer;
    buffer.Alloc(s_block, 2);
    double chain = 0.0, cli = 0.0;
    std::vector<double> ratios;
    PinnedToThisCpu pinned;
    bool chainFirst = true;
    for (auto _ : state) {
        double chainSeconds = chainFirst ? ChainSeconds(files, pitch, buffer) : 0.0;
        double cliSeconds = CliSeconds(files, engine);
        if (!chainFirst)
            chainSeconds = ChainSeconds(files, pitch, buffer);
        chainFirst = !chainFirst;
        if (cliSeconds <= 0.0) {
            state.SkipWithError("rubberband failed");
            break;
        }
        chain = chain == 0.0 ? chainSeconds : std::min(chain, chainSeconds);
        cli = cli == 0.0 ? cliSeconds : std::min(cli, cliSeconds);
        ratios.push_back(chainSeconds / cliSeconds);
    }
    double ms = PerBlockMs(chain);
    state.counters["ms_per_block"] = ms;
    state.counters["cli_ms_per_block"] = PerBlockMs(cli);
    state.counters["budget_pct"] = 100.0 * ms / s_block_ms;
    state.counters["ratio"] = Median(ratios);
    state.counters["fastest_ratio"] = cli > 0.0 ? chain / cli : 0.0;
}
BENCHMARK(ChainBesideRubberbandCli)
    ->ArgName("engine")
    ->Arg(-1)
    ->Arg(1)
    ->Iterations(7)
    ->Repetitions(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();

// Measured (Release, a shared 8-core virtual machine under load, medians of 5 repetitions, three runs, CPU time
// per 1024-frame output block): faster engine, the chain 1.31-1.42 ms (5.6-6.1% of 23.2 ms) against
// rubberband-cli 1.43-1.56 ms, 0.91-0.96x; finer engine, the chain 3.61-3.73 ms (15.6-16.1%) against
// 3.40-3.64 ms, 0.99-1.10x.
// Alternating both sides in one loop (load average 26-40, medians of 3 repetitions of the fastest of 5 runs,
// four runs): faster engine 1.07-1.12x, the chain 1.37-1.43 ms (5.9-6.2%); finer engine 0.99-1.03x, the
// chain 3.66-4.57 ms (16-20%). Before the baseline was given the pitch map, the finer engine's figure set
// high-consistency pitch shifting (the chain's, 10.7% more instructions in the stretcher: 31.9 G against
// 28.8 G for the 20 s mix) against the tool's default, which is where 1.24-1.31x came from. What the chain
// adds to the stretcher (callgrind, per 20 s): 1.12 G instructions of Vorbis decoding for the three tracks
// (11% of the faster stretcher's 10.1 G, 3.5% of the finer's 31.8 G; libvorbis' residue decoding and inverse
// MDCT), and about 0.1 G for volume, mixing, the pitch unit's copies and its locks together.
// Pairs on one core, the ratio the median of seven pairs (load average 2.6-8; five runs of the faster engine,
// three of the finer): faster engine, repetitions 1.13, 1.12, 1.13 | 1.12, 1.11, 1.09 | 1.12, 1.11, 1.12 |
// 1.12, 1.25, 1.23 (the fastest runs' ratio 1.14 in all three) | 1.13, 1.13, 1.13 (fastest 1.12-1.14), the
// chain 1.06-1.66 ms (5.1-7.2% of the block); finer engine 1.04, 1.04, 1.05 | 1.03, 1.04, 1.03 | 1.04, 1.03,
// 1.04 (fastest 1.02-1.05), the chain 3.18-4.42 ms (14.3-19.1%). The earlier method (fastest of five runs a
// side, the tool on whichever core the scheduler gave it) gave 1.04-1.16x and 0.99x in the same hour: a child
// started on another core runs colder and beside other neighbours than the chain's thread, which moved the
// figure by up to 10% either way. Where the faster engine's 12% goes (in process, the two sides alternating
// on one thread, medians of seven pairs): the pitch unit over the mix held in memory costs 1.00-1.01x the
// stretcher fed the same mix directly (its copies and locks); decoding and mixing the three tracks alone
// costs 14% of the stretcher's time (libvorbis, at fewer instructions per cycle than the stretcher); the
// whole chain 1.16-1.17x, 2-3% above its two parts apart. In instructions (callgrind, the 20 s mix):
// rubberband-cli 10.22 G, of which its stretcher 10.11 G; the chain 11.30 G, of which the stretcher 10.12 G,
// decoding, volume and mixing 1.12 G, the rest 0.06 G. The gap to the tool is libvorbis' decoding, less the
// tool's start and file handling (about 3%).
