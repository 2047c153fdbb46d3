// Start-up to the first presented frame with a 10,000-song library: the shell's start-up, SDL, the
// application object's start (database open and upgrade check, settings, players, views) and the main
// window until it has presented its first frame; beside the floor any desktop program pays, SDL's start
// and one presented window frame after SQLite has opened the same database and counted its songs.
// Needs an X server (DISPLAY) or runs on SDL's dummy video; the data folder is a temporary one. Goal: the
// start under 300 ms.
#include "velmoraApplication.h"
#include "database.h"
#include "shellStartUp.h"
#include "shellWindow.h"
#include "upgrade.h"

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

constexpr int s_songs = 10000;

// A data folder whose client.db is at the final schema with s_songs songs.
struct Library {
    Library()
    {
        folder = std::filesystem::temp_directory_path() / ("velmora-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        setenv("XDG_DATA_HOME", folder.c_str(), 1);
        database = folder.string() + "/Velmora/client.db";
        std::filesystem::create_directories(folder / "Velmora");
        ClsDatabase* db = ClsDatabase::GetSingleton();
        ClsString error, insert;
        insert.Format("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %d) "
                      "INSERT INTO Songs (id, vlmID, productID, directory, title, subtitle, version, downloaded) "
                      "SELECT i, i, 'product' || i, 'Song' || i, 'Song number ' || i, 'A subtitle', 1, i %% 2 FROM n",
                      s_songs);
        ok = db->Connect(database.c_str(), 1000) && UpgradeDatabase(error) && db->ExecuteSQL(insert);
        db->Disconnect();
        ClsDatabase::FreeSingleton();
    }
    ~Library() { std::filesystem::remove_all(folder); }

    std::filesystem::path folder;
    std::string database;
    bool ok = false;
};

Library& TheLibrary()
{
    static Library library;
    return library;
}

// Handles the window's events until it has presented a frame; false after 10 s.
bool UntilFirstFrame(ClsShellWindow& window)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (window.FramesShown() == 0) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, 5))
            window.HandleEvent(event);
    }
    return true;
}

void StartUpToFirstFrame(benchmark::State& state)
{
    if (!TheLibrary().ok) {
        state.SkipWithError("the 10,000-song database could not be made");
        return;
    }
    // Where the time goes, in ms per start: the shell's start-up and SDL, the application object's start,
    // the window until its first frame.
    using Clock = std::chrono::steady_clock;
    double sdl = 0, init = 0, frame = 0;
    auto ms = [](Clock::time_point a, Clock::time_point b) {
        return std::chrono::duration<double, std::milli>(b - a).count();
    };
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        ShellStartUp();
        SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_AUDIO);
        const Clock::time_point started = Clock::now();
        auto* application = new ClsVelmoraApplication;
        application->Init();
        const Clock::time_point initialised = Clock::now();
        auto* window = new ClsShellWindow;
        const bool shown = window->Open("Velmora", 1024, 768, application->InternalHandle()) && UntilFirstFrame(*window);
        state.PauseTiming();
        sdl += ms(start, started);
        init += ms(started, initialised);
        frame += ms(initialised, Clock::now());
        application->Exit();
        delete window;
        delete application;
        SDL_Quit();
        state.ResumeTiming();
        if (!shown) {
            state.SkipWithError("no frame was presented");
            return;
        }
    }
    state.counters["shell_and_sdl_ms"] = benchmark::Counter(sdl, benchmark::Counter::kAvgIterations);
    state.counters["application_ms"] = benchmark::Counter(init, benchmark::Counter::kAvgIterations);
    state.counters["first_frame_ms"] = benchmark::Counter(frame, benchmark::Counter::kAvgIterations);
}

void BaselineSqliteAndOneWindowFrame(benchmark::State& state)
{
    if (!TheLibrary().ok) {
        state.SkipWithError("the 10,000-song database could not be made");
        return;
    }
    for (auto _ : state) {
        sqlite3* db = nullptr;
        long count = 0;
        if (sqlite3_open(TheLibrary().database.c_str(), &db) == SQLITE_OK) {
            sqlite3_stmt* statement = nullptr;
            if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM Songs", -1, &statement, nullptr) == SQLITE_OK &&
                sqlite3_step(statement) == SQLITE_ROW)
                count = sqlite3_column_int(statement, 0);
            sqlite3_finalize(statement);
        }
        sqlite3_close(db);
        SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_AUDIO);
        SDL_Window* window = SDL_CreateWindow("Baseline", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 1024, 768, 0);
        SDL_Renderer* renderer = window != nullptr ? SDL_CreateRenderer(window, -1, 0) : nullptr;
        if (renderer != nullptr) {
            SDL_SetRenderDrawColor(renderer, 24, 28, 36, 255);
            SDL_RenderClear(renderer);
            SDL_RenderPresent(renderer);
        }
        state.PauseTiming();
        if (renderer != nullptr)
            SDL_DestroyRenderer(renderer);
        if (window != nullptr)
            SDL_DestroyWindow(window);
        SDL_Quit();
        state.ResumeTiming();
        if (renderer == nullptr || count != s_songs) {
            state.SkipWithError("no window or no library");
            return;
        }
    }
}

}  // namespace

BENCHMARK(StartUpToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BaselineSqliteAndOneWindowFrame)->Unit(benchmark::kMillisecond)->Iterations(10);

int main(int argc, char** argv)
{
    // As the window tests: no sound card is needed, and the software renderer draws.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    if (getenv("DISPLAY") == nullptr)
        setenv("SDL_VIDEODRIVER", "dummy", 0);
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
