// Start-up to the first presented frame, from process start: each run spawns the real program and waits for
// the log line it writes once its main window has presented a frame. Three children take turns in one loop, so
// a machine whose speed drifts slows all three alike: the program on an empty database, the program on a
// library of 10,000 songs with their 10,000 default arrangements, and the floor any desktop program pays (this
// binary started again as a child that opens SQLite on the large database, counts its songs and presents one
// SDL window frame). The main server is a closed port on 127.0.0.1, so the start-up chain fails at once, as it
// does offline. Needs an X server (DISPLAY). Goal: the large library within 1.2x of the empty database.
#include "programChild.h"

namespace {

using namespace program_child;

void StartUpToFirstFrame(benchmark::State& state)
{
    const Libraries& libraries = TheLibraries();
    if (!libraries.ok) {
        state.SkipWithError("the data folders could not be made");
        return;
    }
    double empty = 0, large = 0, floor = 0;
    long turn = 0;
    for (auto _ : state) {
        // The order turns every iteration, so no child always runs right after the same other one.
        double times[3] = {0, 0, 0};
        for (int i = 0; i < 3; i++) {
            const int which = static_cast<int>((turn + i) % 3);
            Run run(which == 2 ? Baseline() : Program(), which == 0 ? libraries.empty : libraries.large);
            times[which] = run.UntilFirstFrame();
        }
        ++turn;
        if (times[0] < 0 || times[1] < 0 || times[2] < 0) {
            state.SkipWithError("a child presented no frame within 30 s");
            return;
        }
        empty += times[0], large += times[1], floor += times[2];
        state.SetIterationTime((times[0] + times[1] + times[2]) / 1000.0);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["empty_ms"] = empty / n;
    state.counters["large_ms"] = large / n;
    state.counters["baseline_ms"] = floor / n;
    state.counters["large_vs_empty"] = large / empty;
    state.counters["empty_vs_baseline"] = empty / floor;
}

}  // namespace

BENCHMARK(StartUpToFirstFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

int main(int argc, char** argv)
{
    return program_child::Main(argc, argv);
}

// Measured (Release, shared 8-core virtual machine at a load average of 15-24, Xvfb, ten runs of each child):
// before the start left the song rows and the server's start-up chain for after the first frame, the empty
// database took 3.3 s to its first frame and the large library 5.4 s (1.63x; the floor 1.16 s); after, 1.27 s
// and 1.22 s (0.96x; the floor 0.91 s), in a second run 1.31 s and 1.25 s (0.95x).
