// How long the application thread keeps a chain mixer's lock, which the thread pulling the graph takes for
// every block: a probe thread stands in for that thread and takes the lock over and over while the
// multi-track player does one operation of a play (three tracks started, a volume change, the tick that
// writes the decoders' queued trace, the stop that discards the tracks). The probe's longest wait is the
// longest hold. Beside it, in the same run, the baseline: the probe's longest take while nothing else holds
// the lock. Counters: longest_us (the longest take seen by the probe within the operation), ops.
#include "audioFiles.h"
#include "multiPlayer.h"
#include "settings.h"
#include "support.h"
#include "test_database.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {
constexpr unsigned long s_second = 44100;

// The three tracks, written on first use into a folder that is removed with them when the program ends (the
// folder outlives the list of paths).
const std::vector<std::string>& Tracks()
{
    static const TempFolder s_folder;
    static const std::vector<std::string> s_tracks = [] {
        std::vector<std::string> tracks;
        for (double frequency : {220.0, 330.0, 440.0}) {
            tracks.push_back(s_folder.File(std::to_string(static_cast<int>(frequency)) + ".ogg"));
            WriteOggVorbis(tracks.back(), SineSamples(frequency, 0.3f, 4 * s_second, 2, 44100), 2, 44100);
        }
        return tracks;
    }();
    return s_tracks;
}

// Takes the chain mixers' locks (through the track count) in a loop, keeping the longest take that began
// and ended within one window the application thread opened.
class Probe {
public:
    explicit Probe(ClsMultiPlayer* player) : m_player(player), m_thread([this] { Run(); }) {}
    ~Probe()
    {
        m_running.store(false);
        m_thread.join();
    }
    void Open() { m_window.fetch_add(1); }   // odd: open
    void Close() { m_window.fetch_add(1); }
    double TakeLongestMicroseconds() { return static_cast<double>(m_longest.exchange(0)) / 1000.0; }

private:
    void Run()
    {
        while (m_running.load()) {
            unsigned window = m_window.load();
            auto start = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(m_player->GetTrackCount(0) + m_player->GetTrackCount(1));
            long long took = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
            if (window % 2 == 1 && m_window.load() == window)
                m_longest.store(std::max(m_longest.load(), took));
        }
    }

    ClsMultiPlayer* m_player;
    std::atomic<bool> m_running {true};
    std::atomic<unsigned> m_window {0};
    std::atomic<long long> m_longest {0};
    std::thread m_thread;
};

enum eOperation { ePlayFiles, eVolumeChange, eTick, eStop, eNothing };

// One play per iteration; only the operation under measurement runs inside the probe's window. The output
// is pumped on this thread outside the window, so the decoders are pulled (and queue their skips).
void ChainMixerLockHold(benchmark::State& state)
{
    const std::vector<std::string>& tracks = Tracks();
    TestDatabase database;   // the settings live in it
    ClsSettings::GetSingleton()->Set("useDoubleBuffer", 0L);
    ClsSettings::GetSingleton()->Set("pitchChoice", -1L);
    ClsAudioPlayerUnit::SetFactory([]() -> ClsAudioPlayerUnit* { return new ClsAudioPlayerUnitNull(); });
    ClsMultiPlayer* player = ClsMultiPlayer::GetSingleton();
    player->SetVolume(1.0f);
    player->SetFadeTime(1.0f);
    for (ClsRegion::Type type : {ClsRegion::eMain, ClsRegion::eAcoustic, ClsRegion::eVocals})
        player->SetVolume(type, 1.0f);
    auto operation = static_cast<eOperation>(state.range(0));
    std::vector<float> device(ClsAudioPlayerUnit::s_max_frames * 2);
    double longest = 0.0;
    {
        Probe probe(player);
        auto measure = [&](eOperation which, auto action) {
            if (which != operation) {
                action();
                return;
            }
            probe.Open();
            action();
            probe.Close();
        };
        for (auto _ : state) {
            player->PlaySong(0, 0);
            // Behind the clock: each decoder skips to catch up and queues a line for the tick to write.
            unsigned long long at = player->GetCurrentSample() + s_second / 10;
            auto pump = [&] {
                for (int block = 0; block < 8; block++)
                    static_cast<ClsAudioPlayerUnitNull*>(player->GetOutput())->Pump(device.data(), 1024);
            };
            measure(ePlayFiles, [&] {
                ClsRegion::Type types[] = {ClsRegion::eMain, ClsRegion::eAcoustic, ClsRegion::eVocals};
                for (size_t t = 0; t < tracks.size(); t++)
                    player->PlayFile(tracks[t].c_str(), at > s_second ? at - s_second : 0, types[t], 1.0f, 1.0f);
            });
            pump();
            measure(eVolumeChange, [&] { player->SetVolume(ClsRegion::eMain, 0.5f); });
            pump();
            measure(eTick, [&] { player->Tick(); });
            measure(eStop, [&] { player->Stop(); });
            if (operation == eNothing) {
                probe.Open();
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                probe.Close();
            }
            player->SetVolume(ClsRegion::eMain, 1.0f);
            longest = std::max(longest, probe.TakeLongestMicroseconds());
        }
    }
    state.counters["longest_us"] = longest;
    ClsMultiPlayer::Free();
    ClsSettings::Free();
    ClsAudioPlayerUnit::SetFactory(nullptr);
}
BENCHMARK(ChainMixerLockHold)
    ->ArgName("op")
    ->Arg(ePlayFiles)
    ->Arg(eVolumeChange)
    ->Arg(eTick)
    ->Arg(eStop)
    ->Arg(eNothing)   // the baseline: the probe alone in its window, the locks uncontended
    ->Iterations(200)
    ->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
