// The program itself as a benchmark's subject: data folders with an empty database or a library of songs with
// their default arrangements, a main server that refuses every connection, and the program spawned (or this
// benchmark binary again, as the baseline that only opens SQLite and presents one SDL window frame) until it
// logs its first presented frame. Shared by the start-up and idle benchmarks; they need an X server (DISPLAY).
#pragma once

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

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace program_child {

constexpr int s_songs = 10000;
// The line the program logs once its main window has presented a frame, and the baseline prints.
constexpr const char* s_marker = "First frame presented";
// argv[1] of this binary started again as the baseline child; argv[2] names the database it opens.
constexpr const char* s_baseline_flag = "--baseline-child";

// A data folder ($XDG_DATA_HOME) whose Velmora/client.db is at the final schema, with songs songs, each with
// its default arrangement; empty when it could not be made.
inline std::filesystem::path MakeDataFolder(const char* name, int songs)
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
    if (!ok) {
        fprintf(stderr, "could not make %s: %s\n", database.c_str(), static_cast<const char*>(error));
        return std::filesystem::path();
    }
    return folder;
}

// A loopback port that nothing listens on: bound, then closed again.
inline int ClosedPort()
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

// The two data folders, made once per benchmark process and removed at its end; the main server is aimed at a
// closed port for every child.
struct Libraries {
    Libraries()
    {
        empty = MakeDataFolder("empty", 0);
        large = MakeDataFolder("large", s_songs);
        ok = !empty.empty() && !large.empty();
        setenv("VELMORA_SERVER", ("127.0.0.1:" + std::to_string(ClosedPort())).c_str(), 1);
    }
    ~Libraries()
    {
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::temp_directory_path() /
                                        ("velmora-bench-" + std::to_string(getpid())),
                                    ignored);
    }

    std::filesystem::path empty, large;
    bool ok = false;
};

inline Libraries& TheLibraries()
{
    static Libraries libraries;
    return libraries;
}

// The program built beside the benchmark, or the one VELMORA_BENCH_PROGRAM names (another build, to compare).
inline std::vector<std::string> Program()
{
    const char* other = getenv("VELMORA_BENCH_PROGRAM");
    return {other != nullptr && *other != 0 ? other : VELMORA_EXECUTABLE};
}

inline std::vector<std::string> Baseline()
{
    return {std::filesystem::read_symlink("/proc/self/exe").string(), s_baseline_flag,
            (TheLibraries().large / "Velmora" / "client.db").string()};
}

// One run of a child on a data folder: started at construction, ended (SIGTERM, reaped) at destruction.
class Run {
public:
    Run(const std::vector<std::string>& argv, const std::filesystem::path& folder)
    {
        setenv("XDG_DATA_HOME", folder.c_str(), 1);
        m_start = std::chrono::steady_clock::now();
        m_child = std::make_unique<ChildProcess>(argv, true);
    }

    // Milliseconds from the start to the marker line; negative when none came within 30 s.
    double UntilFirstFrame()
    {
        std::string line;
        while (m_child->ReadLine(line, 30000)) {
            if (line.find(s_marker) != std::string::npos)
                return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - m_start).count();
        }
        return -1.0;
    }
    // Reads (and drops) what the child writes for ms milliseconds, so its output never fills the pipe.
    void Drain(int ms)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        std::string line;
        for (auto now = std::chrono::steady_clock::now(); now < end; now = std::chrono::steady_clock::now()) {
            const int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count());
            if (!m_child->ReadLine(line, std::max(left, 1)))
                std::this_thread::sleep_until(end);
        }
    }
    pid_t Pid() const { return m_child->Pid(); }

private:
    std::chrono::steady_clock::time_point m_start;
    std::unique_ptr<ChildProcess> m_child;
};

// The baseline child: SQLite's open and count of the songs, SDL's start and one presented window frame, then
// the marker; then it waits for events until it is ended, as the program does. Its exit status.
inline int BaselineChild(const char* database)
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

// main() of a benchmark whose subject is the program: the baseline child when started as one, else the
// benchmarks. No sound card is needed (SDL's dummy audio, inherited by the children).
inline int Main(int argc, char** argv)
{
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    if (argc == 3 && strcmp(argv[1], s_baseline_flag) == 0)
        return BaselineChild(argv[2]);
    if (getenv("DISPLAY") == nullptr) {
        fprintf(stderr, "%s: needs an X server (DISPLAY)\n", argv[0]);
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace program_child
