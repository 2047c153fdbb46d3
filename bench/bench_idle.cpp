// Idle CPU with nothing playing: the program starts on the library of 10,000 songs, settles for 3 s after its
// first frame, and the CPU time of all its threads (the scheduler's nanosecond count) is read over 10 s of
// real time, beside the floor a desktop program pays at rest (this binary as a child with one SDL window
// waiting for events). The two take turns in one loop. Each run prints the threads that used the time. SDL's
// dummy audio driver stands in for a sound card. Needs an X server (DISPLAY). Goal: at most 0.2 % of a core.
#include "programChild.h"

#include <dirent.h>

#include <fstream>
#include <map>
#include <sstream>

namespace {

using namespace program_child;

constexpr int s_settle_ms = 3000;
constexpr int s_measure_ms = 10000;

// Nanoseconds on a CPU so far for every thread of pid, by thread id, with each thread's name.
struct ThreadTime {
    std::string name;
    unsigned long long ns = 0;
};

std::map<long, ThreadTime> ThreadTimes(pid_t pid)
{
    std::map<long, ThreadTime> times;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* folder = opendir(tasks.c_str());
    if (folder == nullptr)
        return times;
    while (const dirent* entry = readdir(folder)) {
        if (entry->d_name[0] == '.')
            continue;
        const std::string task = tasks + "/" + entry->d_name;
        ThreadTime time;
        std::ifstream(task + "/comm") >> time.name;
        std::ifstream(task + "/schedstat") >> time.ns;
        times[std::stol(entry->d_name)] = time;
    }
    closedir(folder);
    return times;
}

// Percent of one core that the child used over the measured window after settling; the busiest threads go
// to the error stream.
double IdlePercent(Run& run, const char* what)
{
    if (run.UntilFirstFrame() < 0)
        return -1.0;
    run.Drain(s_settle_ms);
    const std::map<long, ThreadTime> before = ThreadTimes(run.Pid());
    const auto start = std::chrono::steady_clock::now();
    run.Drain(s_measure_ms);
    const std::map<long, ThreadTime> after = ThreadTimes(run.Pid());
    const double wall = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    unsigned long long used = 0;
    std::ostringstream busiest;
    for (const auto& [id, time] : after) {
        const auto earlier = before.find(id);
        const unsigned long long ns = time.ns - (earlier != before.end() ? earlier->second.ns : 0);
        used += ns;
        if (ns > 1000000)
            busiest << " " << time.name << " " << ns / 1000000 << " ms";
    }
    fprintf(stderr, "%s, threads over 1 ms in %d s:%s\n", what, s_measure_ms / 1000, busiest.str().c_str());
    return 100.0 * static_cast<double>(used) / wall;
}

void IdleCpuWithNothingPlaying(benchmark::State& state)
{
    const Libraries& libraries = TheLibraries();
    if (!libraries.ok) {
        state.SkipWithError("the data folders could not be made");
        return;
    }
    double program = 0, floor = 0;
    long turn = 0;
    for (auto _ : state) {
        double percent[2] = {0, 0};
        for (int i = 0; i < 2; i++) {
            const int which = static_cast<int>((turn + i) % 2);
            Run run(which == 0 ? Program() : Baseline(), libraries.large);
            percent[which] = IdlePercent(run, which == 0 ? "program" : "baseline");
        }
        ++turn;
        if (percent[0] < 0 || percent[1] < 0) {
            state.SkipWithError("a child presented no frame within 30 s");
            return;
        }
        program += percent[0], floor += percent[1];
        state.SetIterationTime(2.0 * (s_settle_ms + s_measure_ms) / 1000.0);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["idle_pct"] = program / n;
    state.counters["baseline_pct"] = floor / n;
}

}  // namespace

BENCHMARK(IdleCpuWithNothingPlaying)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(3);

int main(int argc, char** argv)
{
    return program_child::Main(argc, argv);
}

// Measured (Release, shared 8-core virtual machine at a load average of about 15, Xvfb, SDL's dummy audio, three
// runs): 1.1 % of a core while the SDL output kept its device open and its thread handed out silence
// (SDLAudioP2 55-125 ms in 10 s); 0.10 % once the device opens on Play and closes on Stop, the rest the
// main thread and the software renderer's threads; the SDL window alone used nothing measurable.
