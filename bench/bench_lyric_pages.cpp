// Lyric pages against the audio they belong to, in real time: a 20-second verse whose pages start at 0, 5, 10
// and 15 s, its main track a click at each page's start, played at +2 semitones and 10 % faster by the
// arrangement player on a message loop of its own, through the SDL output on the disk driver, which takes a
// block every 23 ms as a sound card does (writing it to a file in a temporary folder). The output keeps what
// it renders and times every block as the device takes it, so the moment each click is heard is known from
// the captured audio; every page is timed as a lyric display receives it. A page's lateness is its arrival
// less the moment its click is heard (negative: early). Goal: every page within 40 ms of its audio. A second
// case plays through the finer stretching engine (the program's default) and switches the tempo between 0 %
// and +10 % every 50 ms for four seconds from the first second on, as a hand on the tempo control might.
#include "arrangement.h"
#include "arrangementPlayer.h"
#include "audio/audioPlayerUnit.h"
#include "audioFiles.h"
#include "jsonParser.h"
#include "multiPlayer.h"
#include "settings.h"
#include "song.h"
#include "support.h"
#include "test_database.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned long s_rate = 44100;
constexpr int s_pages = 4;
constexpr double s_page_seconds = 5.0;

const char* const s_song_json = R"json({
  "id": 88, "directory": "Pages", "title": "Page Song", "version": 1, "key": "D",
  "sections": [{"id": 501, "idSong": 88, "name": "Verse", "sequence": 1}],
  "states": [
    {"id": 700, "idSong": 88, "name": "Start", "duration": 0.0, "levelAcoustic": 1.0, "regions": [], "pages": null},
    {"id": 701, "idSong": 88, "name": "Verse", "duration": 20.0, "levelAcoustic": 1.0,
     "regions": [{"id": 1, "idState": 701, "type": 1, "filename": "verse.ogg", "offset": 0.0}],
     "pages": [{"id": 1, "idState": 701, "idArrangementSection": null, "lyrics": "Page 1", "offset": 0.0},
               {"id": 2, "idState": 701, "idArrangementSection": null, "lyrics": "Page 2", "offset": 5.0},
               {"id": 3, "idState": 701, "idArrangementSection": null, "lyrics": "Page 3", "offset": 10.0},
               {"id": 4, "idState": 701, "idArrangementSection": null, "lyrics": "Page 4", "offset": 15.0}]}
  ],
  "transitions": [[1, 700, 501, 701, 1]]
})json";

// The SDL output, keeping the left channel of what it renders (by output frame) and noting when the device
// takes each block and where on the output's count it starts.
class TimedOutput : public ClsAudioPlayerUnitSDL {
public:
    struct Block {
        Clock::time_point at;
        unsigned long long position;
        unsigned long frames;
    };
    static constexpr size_t s_blocks = 2048;

    TimedOutput() : m_heard(s_blocks * s_device_frames, 0.0f) {}

    bool OnFillBuffer(unsigned long long position, ClsAudioBuffer& buffer) override
    {
        const Clock::time_point at = Clock::now();
        const bool filled = ClsAudioPlayerUnitSDL::OnFillBuffer(position, buffer);
        const size_t index = m_count.load(std::memory_order_relaxed);
        if (index < s_blocks) {
            for (unsigned long f = 0; filled && f < buffer.m_nFrames && position + f < m_heard.size(); f++)
                m_heard[position + f] = buffer.m_pData[f * 2];
            m_blocks[index] = {at, position, buffer.m_nFrames};
            m_count.store(index + 1, std::memory_order_release);
        }
        return filled;
    }
    // The left channel rendered so far, silence where a fill produced nothing. After Stop.
    const std::vector<float>& Heard() const { return m_heard; }
    // The moment output frame frame was taken by the device; the epoch when no block held it.
    Clock::time_point Heard(unsigned long long frame) const
    {
        const size_t count = m_count.load(std::memory_order_acquire);
        for (size_t i = 0; i < count; i++) {
            if (m_blocks[i].position <= frame && frame < m_blocks[i].position + m_blocks[i].frames)
                return m_blocks[i].at + std::chrono::microseconds((frame - m_blocks[i].position) * 1000000 / s_rate);
        }
        return Clock::time_point();
    }

private:
    std::vector<float> m_heard;
    Block m_blocks[s_blocks];
    std::atomic<size_t> m_count {0};
};

TimedOutput* g_output = nullptr;

// Runs work on the loop's thread and waits for it.
class LoopRunner : public ClsMessageTarget {
public:
    explicit LoopRunner(ClsMessageLoop& loop) : m_loop(loop) {}
    ~LoopRunner() override { ClsMessageTarget::Free(); }
    void Run(std::function<void()> work)
    {
        m_work = std::move(work);
        m_loop.WaitMessage(this, 0, nullptr, false);
    }
    void OnMessage(int, void*) override { m_work(); }

private:
    ClsMessageLoop& m_loop;
    std::function<void()> m_work;
};

// A lyric display noting when each page arrives.
class TimedDisplay : public ClsArrangementPlayerDisplayTarget {
public:
    void lyricsChanged(ClsString const& text) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (int page = 0; page < s_pages; page++) {
            const ClsString name = ClsString("Page ") + ClsString(std::to_string(page + 1).c_str());
            if (text == name && m_arrived[page] == Clock::time_point())
                m_arrived[page] = Clock::now();
        }
    }
    Clock::time_point Arrived(int page)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_arrived[page];
    }

private:
    std::mutex m_mutex;
    Clock::time_point m_arrived[s_pages] {};
};

// The output frames of the clicks in the captured audio: the loudest frame of every stretch between
// silences of more than a second, in order.
std::vector<unsigned long long> Clicks(const std::vector<float>& heard)
{
    std::vector<unsigned long long> clicks;
    const unsigned long long frames = heard.size();
    unsigned long long frame = 0;
    while (frame < frames) {
        if (std::abs(heard[frame]) < 0.05f) {
            frame++;
            continue;
        }
        unsigned long long best = frame;
        const unsigned long long end = std::min(frames, frame + s_rate / 2);
        for (unsigned long long f = frame; f < end; f++) {
            if (std::abs(heard[f]) > std::abs(heard[best]))
                best = f;
        }
        clicks.push_back(best);
        frame = best + s_rate;
    }
    return clicks;
}

struct Fixture {
    Fixture()
    {
        setenv("SDL_AUDIODRIVER", "disk", 1);
        // The disk driver paces itself by this delay; unset, it waits one block's length as a card does.
        unsetenv("SDL_DISKAUDIODELAY");
        setenv("XDG_DATA_HOME", folder.Path().c_str(), 1);
        setenv("SDL_DISKAUDIOFILE", folder.File("heard.raw").c_str(), 1);
        const std::string audio = folder.Path().string() + "/Velmora/audio/Pages/";
        std::filesystem::create_directories(audio);
        std::vector<float> track(static_cast<size_t>(20 * s_rate) * 2, 0.0f);
        for (int page = 0; page < s_pages; page++)
            track[static_cast<size_t>(page * s_page_seconds * s_rate) * 2] =
                track[static_cast<size_t>(page * s_page_seconds * s_rate) * 2 + 1] = 0.8f;
        ok = WriteOggVorbis(audio + "verse.ogg", track, 2, s_rate);
        song = ClsPointer<ClsSong>(new ClsSong());
        ClsJsonParser parser;
        ClsJson json;
        ClsString error;
        ok = ok && parser.Parse(s_song_json, json, error) && song->FromJson(json);
        if (!ok)
            return;
        song->states.ForEach([&](ClsState& state) {
            state.song = song.GetData();
            return true;
        });
        for (auto* node = song->sections.GetHead(); node != nullptr; node = node->m_next)
            node->m_value->song = song.GetData();
        ClsAudioPlayerUnit::SetFactory([]() -> ClsAudioPlayerUnit* { return g_output = new TimedOutput; });
    }
    ~Fixture() { ClsAudioPlayerUnit::SetFactory(nullptr); }

    TempFolder folder;
    TestDatabase database;
    ClsPointer<ClsSong> song;
    bool ok = false;
};

// One play, the tempo switched back and forth during it when asked: the page's lateness in ms, page by page;
// empty when the play or its recording failed.
std::vector<double> PlayOnce(Fixture& fixture, bool switchTempo)
{
    const Clock::time_point started = Clock::now();
    ClsMessageLoop loop;
    loop.Start(0);
    LoopRunner runner(loop);
    TimedDisplay display;
    runner.Run([&] {
        ClsSettings::GetSingleton()->Set("pitchChoice", switchTempo ? 0L : -1L);
        ClsMultiPlayer::GetSingleton()->SetFadeTime(0.0f);
        ClsArrangementPlayer* player = ClsArrangementPlayer::GetSingleton();
        player->SetMessageLoop(&loop);
        player->AddDisplay(&display);
        ClsPointer<ClsArrangement> arrangement(new ClsArrangement());
        arrangement->idSong = fixture.song->m_id;
        arrangement->pitchChange = 2;
        arrangement->tempoChange = 10;
        arrangement->m_pSong = fixture.song;
        ClsPointer<ClsArrangementSection> slot(new ClsArrangementSection());
        slot->m_pSection = fixture.song->sections.GetHead()->m_value;
        slot->idSection = slot->m_pSection->m_id;
        slot->m_pArrangement = arrangement.GetData();
        arrangement->m_sections.AddTail(slot);
        ClsPointer<ClsSection> section = slot->m_pSection;
        ClsString background;
        player->SetNextSection(arrangement, slot, section, background, colourRGB(), colourRGB());
        player->Start();
    });
    if (switchTempo) {
        std::this_thread::sleep_until(started + std::chrono::seconds(1));
        for (int change = 0; change < 80; change++) {
            runner.Run([&] { ClsMultiPlayer::GetSingleton()->SetStretch(change % 2 == 0 ? 0 : 10); });
            std::this_thread::sleep_until(started + std::chrono::milliseconds(1050 + 50 * change));
        }
    }
    // The last page is due 0.5 s + 15 s / 1.1 after the start; a second more to hear it (with the tempo
    // switched, about 14.3 s and more time for a busy machine's device to have written it).
    std::this_thread::sleep_until(started + std::chrono::milliseconds(switchTempo ? 16000 : 15200));
    runner.Run([&] {
        ClsArrangementPlayer::GetSingleton()->Stop(true);
        ClsArrangementPlayer::GetSingleton()->RemoveDisplay(&display);
        ClsArrangementPlayer::Free();
    });
    const std::vector<unsigned long long> clicks = Clicks(g_output->Heard());
    std::vector<double> late;
    for (int page = 0; page < s_pages && page < static_cast<int>(clicks.size()); page++) {
        const Clock::time_point heard = g_output->Heard(clicks[page]);
        const Clock::time_point arrived = display.Arrived(page);
        if (heard == Clock::time_point() || arrived == Clock::time_point())
            break;
        late.push_back(std::chrono::duration<double, std::milli>(arrived - heard).count());
    }
    runner.Run([] { ClsMultiPlayer::Free(); });
    g_output = nullptr;
    return late.size() == s_pages ? late : std::vector<double>();
}

void LyricPages(benchmark::State& state, bool switchTempo)
{
    static Fixture fixture;
    if (!fixture.ok) {
        state.SkipWithError("the song could not be made");
        return;
    }
    double worst = -1e9, best = 1e9, sum = 0;
    std::vector<double> perPage(s_pages, 0.0);
    for (auto _ : state) {
        const std::vector<double> late = PlayOnce(fixture, switchTempo);
        if (late.empty()) {
            state.SkipWithError("a click or a page was missing");
            return;
        }
        for (int page = 0; page < s_pages; page++) {
            worst = std::max(worst, late[page]);
            best = std::min(best, late[page]);
            sum += late[page];
            perPage[page] += late[page];
        }
        state.SetIterationTime(switchTempo ? 16.0 : 15.2);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["worst_ms"] = worst;
    state.counters["earliest_ms"] = best;
    state.counters["mean_ms"] = sum / (n * s_pages);
    for (int page = 0; page < s_pages; page++)
        state.counters["page" + std::to_string(page + 1) + "_ms"] = perPage[page] / n;
}

void LyricPagesAgainstTheirAudio(benchmark::State& state) { LyricPages(state, false); }
void LyricPagesWithTheTempoSwitched(benchmark::State& state) { LyricPages(state, true); }

}  // namespace

BENCHMARK(LyricPagesAgainstTheirAudio)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(3);
BENCHMARK(LyricPagesWithTheTempoSwitched)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(3);

BENCHMARK_MAIN();

// Measured (Release, shared 8-core virtual machine at a load average of about 15, three plays per run): while
// pages waited for the player's 100 ms tick they came -9 to +72 ms from their click (mean +23 ms); with a
// one-shot timer at each page's own moment on the heard clock, -19 to +6 ms (mean -2 to -5 ms) over three runs.
// With the tempo switched between 0 % and +10 % every 50 ms for four seconds (finer engine): -17 to +17 ms
// (mean -2.4 ms; the first case -11 to +8 ms in the same run) once the clock maps output at the tempo it was
// made at; -22 to +15 ms (mean -1.8 ms) before, when it used the tempo set at the moment of hearing. Here the
// switches fall at random against the stretcher's blocks and the errors partly cancel; the arrangement
// player's test that switches the tempo at fixed points of a pumped output showed 34 to 89 ms before, under
// 2 ms after.
