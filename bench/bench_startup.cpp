// Start-up to the first presented frame, from process start: each run spawns the real program and waits for
// the log line it writes once its main window has presented a frame. Three children take turns in one loop, so
// a machine whose speed drifts slows all three alike: the program on an empty database, the program on a
// library of 10,000 songs with their 10,000 default arrangements, and the floor any desktop program pays (this
// binary started again as a child that opens SQLite on the large database, counts its songs and presents one
// SDL window frame). The main server is a closed port on 127.0.0.1, so the start-up chain fails at once, as it
// does offline. Needs an X server (DISPLAY). Goal: the large library within 1.2x of the empty database.
#include "childProcess.h"
#include "database.h"
#include "settings.h"
#include "upgrade.h"

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

constexpr int s_songs = 10000;
constexpr const char* s_marker = "First frame presented";
constexpr const char* s_baseline_flag = "--baseline-child";

// A data folder ($XDG_DATA_HOME) whose Velmora/client.db is at the final schema, with songs songs, each with
// its default arrangement.
std::filesystem::path MakeDataFolder(const char* name, int songs)
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("velmora-bench-" + std::to_string(getpid())) / name;
    std::filesystem::create_directories(folder / "Velmora");
    const std::string database = (folder / "Velmora" / "client.db").string();
    ClsDatabase* db = ClsDatabase::GetSingleton();
    ClsString error;
    bool ok = db->Connect(database.c_str(), 1000) && UpgradeDatabase(error);
    if (ok && songs > 0) {
        ClsString insert;
        insert.Format("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %d) "
                      "INSERT INTO Songs (id, vlmID, productID, directory, title, subtitle, version, downloaded, "
                      "composer) SELECT i, i, 'product' || i, 'Song' || i, 'Song number ' || i, 'A subtitle', 1, "
                      "i %% 2, 'Writer ' || i FROM n",
                      songs);
        ClsString arrangements;
        arrangements.Format("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %d) "
                            "INSERT INTO Arrangements (id, idSong, idUser, name, background, colourFrom, colourTo, "
                            "capoPosition, pitchChange, tempoChange) SELECT 100000 + i, i, NULL, 'Default', '', 0, "
                            "0, 0, 0, 0 FROM n",
                            songs);
        ok = db->ExecuteSQL(insert) && db->ExecuteSQL(arrangements);
    }
    db->Disconnect();
    // The settings cache the schema version of the database just closed.
    ClsSettings::Free();
    ClsDatabase::FreeSingleton();
    if (!ok)
        fprintf(stderr, "bench_startup: could not make %s: %s\n", database.c_str(), static_cast<const char*>(error));
    return ok ? folder : std::filesystem::path();
}

// A loopback port that nothing listens on: bound, then closed again.
int ClosedPort()
{
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(probe);
    return port;
}

struct Libraries {
    Libraries()
    {
        empty = MakeDataFolder("empty", 0);
        large = MakeDataFolder("large", s_songs);
        ok = !empty.empty() && !large.empty();
        setenv("VELMORA_SERVER", ("127.0.0.1:" + std::to_string(ClosedPort())).c_str(), 1);
    }
    ~Libraries() { std::filesystem::remove_all(empty.parent_path()); }

    std::filesystem::path empty, large;
    bool ok = false;
};

Libraries& TheLibraries()
{
    static Libraries libraries;
    return libraries;
}

// Milliseconds from spawning argv (with XDG_DATA_HOME set to folder) to the marker line on its output; the
// child is ended and reaped after the clock stops. Negative when no marker came within 30 s.
double UntilFirstFrame(const std::vector<std::string>& argv, const std::filesystem::path& folder)
{
    setenv("XDG_DATA_HOME", folder.c_str(), 1);
    const auto start = std::chrono::steady_clock::now();
    ChildProcess child(argv, true);
    std::string line;
    while (child.ReadLine(line, 30000)) {
        if (line.find(s_marker) != std::string::npos)
            return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    return -1.0;
}

std::string SelfPath()
{
    return std::filesystem::read_symlink("/proc/self/exe").string();
}

void StartUpToFirstFrame(benchmark::State& state)
{
    const Libraries& libraries = TheLibraries();
    if (!libraries.ok) {
        state.SkipWithError("the data folders could not be made");
        return;
    }
    const std::vector<std::string> program {VELMORA_EXECUTABLE};
    const std::vector<std::string> baseline {SelfPath(), s_baseline_flag,
                                             (libraries.large / "Velmora" / "client.db").string()};
    double empty = 0, large = 0, floor = 0;
    long turn = 0;
    for (auto _ : state) {
        // The order turns every iteration, so no child always runs right after the same other one.
        double times[3] = {0, 0, 0};
        for (int i = 0; i < 3; i++) {
            const int which = static_cast<int>((turn + i) % 3);
            times[which] = which == 0   ? UntilFirstFrame(program, libraries.empty)
                           : which == 1 ? UntilFirstFrame(program, libraries.large)
                                        : UntilFirstFrame(baseline, libraries.large);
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

// The baseline child: SQLite's open and count of the songs, SDL's start and one presented window frame, then
// the marker; it waits for its end as the program does.
int BaselineChild(const char* database)
{
    sqlite3* db = nullptr;
    long count = 0;
    if (sqlite3_open(database, &db) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM Songs", -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            count = sqlite3_column_int(statement, 0);
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    if (count != s_songs || SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_AUDIO) != 0)
        return 1;
    SDL_Window* window = SDL_CreateWindow("Baseline", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 1024, 768, 0);
    SDL_Renderer* renderer = window != nullptr ? SDL_CreateRenderer(window, -1, 0) : nullptr;
    if (renderer == nullptr)
        return 1;
    SDL_SetRenderDrawColor(renderer, 24, 28, 36, 255);
    SDL_RenderClear(renderer);
    SDL_RenderPresent(renderer);
    fprintf(stderr, "%s\n", s_marker);
    SDL_Event event;
    while (SDL_WaitEvent(&event) && event.type != SDL_QUIT) {
    }
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}

}  // namespace

BENCHMARK(StartUpToFirstFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

int main(int argc, char** argv)
{
    // As the window tests: no sound card is needed. The children inherit these.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    if (argc == 3 && strcmp(argv[1], s_baseline_flag) == 0)
        return BaselineChild(argv[2]);
    if (getenv("DISPLAY") == nullptr) {
        fprintf(stderr, "bench_startup: needs an X server (DISPLAY)\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
