// Loading 20,000 records into a set and synchronising a set of 20,000 against an incoming one (10% changed,
// 5% new, 5% gone), through the data-object templates beside the same work written by hand over raw sqlite3
// with a std::unordered_map. The gap is what the templates cost: counted records, the field table's
// conversions, copied texts and the temporary id indexes.
#include "dataObject.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <unordered_map>

namespace {

constexpr int s_rows = 20000;
constexpr long long s_block = 9LL << 32;   // ids from another installation, as the server sends them

class ClsBenchSong : public ClsDataObject<ClsBenchSong> {
public:
    ClsString title;
    ClsString composer;
    double length = 0.0;
    long plays = 0;
    long long idAlbum = 0;

    static const ClsDataTable<ClsBenchSong> s_table;
};

const ClsDataTable<ClsBenchSong> ClsBenchSong::s_table("BenchSongs", {
    {"title", &ClsBenchSong::title},
    {"composer", &ClsBenchSong::composer},
    {"length", &ClsBenchSong::length},
    {"plays", &ClsBenchSong::plays},
    {"idAlbum", &ClsBenchSong::idAlbum, eFieldNullable},
});

using ClsBenchSongSet = ClsDataObjectSet<ClsBenchSong>;

// The hand-written side's row.
struct RawSong {
    std::string title;
    std::string composer;
    double length = 0.0;
    int plays = 0;
    long long idAlbum = 0;
    bool operator!=(const RawSong& other) const
    {
        return title != other.title || composer != other.composer || length != other.length || plays != other.plays ||
               idAlbum != other.idAlbum;
    }
};

// A database file with the stored rows, fresh for each run, below the temporary folder.
class BenchDatabase {
public:
    BenchDatabase()
        : m_folder(std::filesystem::temp_directory_path() / ("velmora-bench-data-" + std::to_string(getpid())))
    {
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
    }
    ~BenchDatabase()
    {
        ClsDatabase::FreeSingleton();
        std::filesystem::remove_all(m_folder);
    }

    // Connects the process-wide database to a new file holding the s_rows stored songs.
    void Fresh()
    {
        ClsDatabase::FreeSingleton();
        m_path = (m_folder / ("songs" + std::to_string(++m_count) + ".db")).string();
        ClsDatabase* database = ClsDatabase::GetSingleton();
        database->Connect(m_path.c_str(), 1000);
        database->ExecuteSQL("PRAGMA synchronous = OFF");
        database->ExecuteSQL("CREATE TABLE BenchSongs (id INTEGER PRIMARY KEY,title TEXT NOT NULL,composer TEXT NOT NULL,"
                             "length REAL NOT NULL,plays INTEGER NOT NULL,idAlbum INTEGER NULL)");
        database->BeginTransaction();
        for (int i = 1; i <= s_rows; ++i) {
            ClsBenchSong song = Song(i, 0);
            song.Insert();
        }
        database->Commit();
        database->SetClientId(7);
    }
    const std::string& Path() const { return m_path; }

    static ClsBenchSong Song(int n, int revision)
    {
        ClsBenchSong song;
        song.m_id = s_block + n;
        song.title.Format("Song %d, revision %d", n, revision);
        song.composer = "Traditional";
        song.length = 180.0 + n % 60;
        song.plays = n % 7;
        return song;
    }

private:
    std::filesystem::path m_folder;
    std::string m_path;
    int m_count = 0;
};

// The incoming side: rows 1001..20000 (the first 1000 are gone), every tenth changed, 1000 new ones.
[[gnu::noinline]] ClsBenchSongSet Incoming()
{
    ClsBenchSongSet incoming;
    for (int i = 1001; i <= s_rows + 1000; ++i)
        incoming.Add(ClsPointer<ClsBenchSong>(new ClsBenchSong(BenchDatabase::Song(i, i % 10 == 0 ? 1 : 0))));
    return incoming;
}

[[gnu::noinline]] std::unordered_map<long long, RawSong> RawIncoming()
{
    std::unordered_map<long long, RawSong> incoming;
    for (int i = 1001; i <= s_rows + 1000; ++i) {
        ClsBenchSong song = BenchDatabase::Song(i, i % 10 == 0 ? 1 : 0);
        incoming[song.m_id] = {static_cast<const char*>(song.title), static_cast<const char*>(song.composer), song.length,
                               static_cast<int>(song.plays), song.idAlbum};
    }
    return incoming;
}

[[gnu::noinline]] void RawLoad(sqlite3* db, std::unordered_map<long long, RawSong>& songs)
{
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, "SELECT id, title, composer, length, plays, idAlbum FROM BenchSongs", -1, &select, nullptr);
    while (sqlite3_step(select) == SQLITE_ROW) {
        RawSong& song = songs[sqlite3_column_int64(select, 0)];
        song.title = reinterpret_cast<const char*>(sqlite3_column_text(select, 1));
        song.composer = reinterpret_cast<const char*>(sqlite3_column_text(select, 2));
        song.length = sqlite3_column_double(select, 3);
        song.plays = sqlite3_column_int(select, 4);
        song.idAlbum = sqlite3_column_int64(select, 5);
    }
    sqlite3_finalize(select);
}

void BindSong(sqlite3_stmt* statement, int first, const RawSong& song)
{
    sqlite3_bind_text(statement, first, song.title.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(statement, first + 1, song.composer.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_double(statement, first + 2, song.length);
    sqlite3_bind_int(statement, first + 3, song.plays);
    if (song.idAlbum == 0)
        sqlite3_bind_null(statement, first + 4);
    else
        sqlite3_bind_int64(statement, first + 4, song.idAlbum);
}

// The hand-written sync's writes, apart from its load (a function of its own so profiles can tell them apart).
[[gnu::noinline]] void RawApply(sqlite3* db, const std::unordered_map<long long, RawSong>& stored,
                                const std::unordered_map<long long, RawSong>& incoming)
{
    sqlite3_stmt *erase = nullptr, *update = nullptr, *insert = nullptr;
    sqlite3_prepare_v2(db, "DELETE FROM BenchSongs WHERE id = ?", -1, &erase, nullptr);
    sqlite3_prepare_v2(db, "UPDATE BenchSongs SET title = ?, composer = ?, length = ?, plays = ?, idAlbum = ? WHERE id = ?",
                       -1, &update, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO BenchSongs(title, composer, length, plays, idAlbum, id) VALUES(?, ?, ?, ?, ?, ?)",
                       -1, &insert, nullptr);
    sqlite3_exec(db, "BEGIN TRANSACTION;", nullptr, nullptr, nullptr);
    for (const auto& [id, song] : stored) {
        if (incoming.count(id) != 0)
            continue;
        sqlite3_bind_int64(erase, 1, id);
        sqlite3_step(erase);
        sqlite3_reset(erase);
    }
    for (const auto& [id, song] : incoming) {
        auto found = stored.find(id);
        if (found != stored.end() && !(found->second != song))
            continue;
        sqlite3_stmt* statement = found != stored.end() ? update : insert;
        BindSong(statement, 1, song);
        sqlite3_bind_int64(statement, 6, id);
        sqlite3_step(statement);
        sqlite3_reset(statement);
    }
    sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_finalize(erase);
    sqlite3_finalize(update);
    sqlite3_finalize(insert);
}

void BM_TemplateLoad(benchmark::State& state)
{
    BenchDatabase database;
    database.Fresh();
    for (auto _ : state) {
        ClsBenchSongSet songs;
        songs.Load("");
        benchmark::DoNotOptimize(songs.GetCount());
    }
    state.SetItemsProcessed(state.iterations() * s_rows);
}

void BM_RawSqliteLoad(benchmark::State& state)
{
    BenchDatabase database;
    database.Fresh();
    sqlite3* db = ClsDatabase::GetSingleton()->GetConnection();
    for (auto _ : state) {
        std::unordered_map<long long, RawSong> songs;
        RawLoad(db, songs);
        benchmark::DoNotOptimize(songs.size());
    }
    state.SetItemsProcessed(state.iterations() * s_rows);
}

void BM_TemplateSync(benchmark::State& state)
{
    BenchDatabase database;
    for (auto _ : state) {
        state.PauseTiming();
        database.Fresh();
        ClsBenchSongSet fresh = Incoming();
        state.ResumeTiming();
        ClsBenchSongSet stored;
        stored.Load("");
        stored.Sync(fresh, eSyncAll);
    }
    state.SetItemsProcessed(state.iterations() * s_rows);
}

void BM_RawSqliteSync(benchmark::State& state)
{
    BenchDatabase database;
    for (auto _ : state) {
        state.PauseTiming();
        database.Fresh();
        std::unordered_map<long long, RawSong> incoming = RawIncoming();
        sqlite3* db = ClsDatabase::GetSingleton()->GetConnection();
        state.ResumeTiming();

        std::unordered_map<long long, RawSong> stored;
        RawLoad(db, stored);
        RawApply(db, stored, incoming);
    }
    state.SetItemsProcessed(state.iterations() * s_rows);
}

// Milliseconds that work() takes.
template <class Work>
double Milliseconds(Work work)
{
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The two sides alternate within every iteration, so a machine that slows down or speeds up mid-run (a
// shared one does, by 2x) weighs on both alike; the ratio counter is the templates' time over the raw time.
void ReportRatio(benchmark::State& state, double raw, double templates)
{
    state.counters["raw_ms"] = raw / static_cast<double>(state.iterations());
    state.counters["templates_ms"] = templates / static_cast<double>(state.iterations());
    state.counters["ratio"] = templates / raw;
}

void BM_LoadInterleaved(benchmark::State& state)
{
    BenchDatabase database;
    database.Fresh();
    sqlite3* db = ClsDatabase::GetSingleton()->GetConnection();
    double raw = 0.0, templates = 0.0;
    for (auto _ : state) {
        raw += Milliseconds([&] {
            std::unordered_map<long long, RawSong> songs;
            RawLoad(db, songs);
            benchmark::DoNotOptimize(songs.size());
        });
        templates += Milliseconds([&] {
            ClsBenchSongSet songs;
            songs.Load("");
            benchmark::DoNotOptimize(songs.GetCount());
        });
    }
    ReportRatio(state, raw, templates);
}

void BM_SyncInterleaved(benchmark::State& state)
{
    BenchDatabase database;
    double raw = 0.0, templates = 0.0;
    for (auto _ : state) {
        database.Fresh();
        std::unordered_map<long long, RawSong> rawIncoming = RawIncoming();
        sqlite3* db = ClsDatabase::GetSingleton()->GetConnection();
        raw += Milliseconds([&] {
            std::unordered_map<long long, RawSong> stored;
            RawLoad(db, stored);
            RawApply(db, stored, rawIncoming);
        });
        database.Fresh();
        ClsBenchSongSet incoming = Incoming();
        templates += Milliseconds([&] {
            ClsBenchSongSet stored;
            stored.Load("");
            stored.Sync(incoming, eSyncAll);
        });
    }
    ReportRatio(state, raw, templates);
}

} // namespace

BENCHMARK(BM_RawSqliteLoad)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_TemplateLoad)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_RawSqliteSync)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_TemplateSync)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_LoadInterleaved)->Unit(benchmark::kMillisecond)->MinTime(4.0);
BENCHMARK(BM_SyncInterleaved)->Unit(benchmark::kMillisecond)->MinTime(4.0);
BENCHMARK_MAIN();

// Measured on the shared development machine (Release; its load swings single runs by 2x, so the interleaved
// cases give the ratio): load 20,000 rows, templates over raw sqlite3: 1.37-1.49x in separate runs, 1.05-1.19x
// interleaved (five allocations per record before its count shared the record's allocation, four now). Sync (2,000 changed, 1,000
// new, 1,000 gone): 1.6-1.9x (interleaved 1.73-1.90x) while both sets were indexed in fresh 1 MB tables whose
// page faults and scattered inserts cost more than all the writes, and every written row copied its texts and
// hashed its statement text; 1.25-1.31x after (interleaved 1.17-1.22x).
// Instructions (callgrind) per sync of the templates: 53 M before the id indexes became flat tables, 38 M after,
// 34 M with texts bound in place and recent statement slots tried first (raw: 29 M); per load: templates 65 M,
// raw sqlite3 45 M.
