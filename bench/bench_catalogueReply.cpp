// A catalogue reply of 10,000 light songs and 10,000 default arrangements turned into records and stored the
// way the data manager does it (the reply parser, then Sync with insert and update into an upgraded client
// database), beside a plain sqlite3 insert of the very same rows in one transaction. The gap is what the
// JSON parse, the records and the synchronisation cost over writing the rows themselves.
#include "arrangementSimple.h"
#include "database.h"
#include "replyParser.h"
#include "settings.h"
#include "songSimple.h"
#include "upgrade.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int s_songs = 10000;
constexpr long long s_block = 9LL << 32;   // ids from the server's own block, as a reply carries them

namespace fs = std::filesystem;

// An upgraded empty client database, made once, copied fresh for every run.
class BenchFolder {
public:
    BenchFolder() : m_folder(fs::temp_directory_path() / ("velmora-bench-catalogue-" + std::to_string(getpid())))
    {
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        Connect(Template());
        ClsString error;
        UpgradeDatabase(error);
        ClsSettings::Free();
        ClsDatabase::FreeSingleton();
    }
    ~BenchFolder()
    {
        ClsSettings::Free();
        ClsDatabase::FreeSingleton();
        fs::remove_all(m_folder);
    }

    // A new copy of the empty database, connected as the process-wide one.
    std::string Fresh()
    {
        ClsSettings::Free();
        ClsDatabase::FreeSingleton();
        const std::string path = (m_folder / ("run" + std::to_string(++m_count) + ".db")).string();
        fs::copy_file(Template(), path);
        Connect(path);
        ClsDatabase::GetSingleton()->SetClientId(7);
        return path;
    }

private:
    std::string Template() const { return (m_folder / "empty.db").string(); }
    static void Connect(const std::string& path)
    {
        ClsDatabase* database = ClsDatabase::GetSingleton();
        database->Connect(path.c_str(), 1000);
        database->ExecuteSQL("PRAGMA synchronous = OFF");
    }

    fs::path m_folder;
    int m_count = 0;
};

// The two reply bodies, printed from records as the server would send them.
struct Replies {
    ClsString songs;
    ClsString arrangements;
};

const Replies& MakeReplies()
{
    static const Replies replies = [] {
        ClsSongSimpleSet songs;
        ClsArrangementSimpleSet arrangements(false);
        for (int n = 1; n <= s_songs; ++n) {
            ClsPointer<ClsSongSimple> song(new ClsSongSimple());
            song->m_id = s_block + n;
            song->vlmID = n;
            song->directory.Format("song%05d", n);
            song->title.Format("Song number %d", n);
            song->composer = "Traditional";
            song->key = "G";
            song->version = 3;
            song->genre = "Hymn";
            song->lyrics.AddTail("Amazing grace how sweet the sound");
            song->themes.AddTail("Grace");
            songs.Add(song);
            ClsPointer<ClsArrangementSimple> arrangement(new ClsArrangementSimple());
            arrangement->m_id = s_block + n;
            arrangement->idSong = song->m_id;
            arrangement->name = "Default";
            arrangement->colourTo = 0xffffff;
            arrangements.Add(arrangement);
        }
        Replies out;
        ClsJsonPrinter printer;
        printer.Print(songs.ToJson(), out.songs, false);
        printer.Print(arrangements.ToJson(), out.arrangements, false);
        return out;
    }();
    return replies;
}

// What the data manager does with the two replies.
bool ParseAndStore(const Replies& replies)
{
    ClsHttpResponse response;
    ClsSongSimpleSet storedSongs;
    ClsSongSimpleSet songs;
    if (!storedSongs.Load(ClsDataCondition()) || !ClsReply::Parse<ClsSongSimple>(songs, &response, replies.songs) ||
        !ClsReply::Save(storedSongs, songs, eSyncInsert | eSyncUpdate))
        return false;
    ClsArrangementSimpleSet storedArrangements(false);
    storedArrangements.setInclude(true, false);
    ClsArrangementSimpleSet arrangements(false);
    return storedArrangements.Load(ClsDataCondition()) &&
           ClsReply::Parse<ClsArrangementSimple>(arrangements, &response, replies.arrangements) &&
           ClsReply::Save(storedArrangements, arrangements, eSyncInsert | eSyncUpdate);
}

// The rows the parse-and-store run wrote, as sqlite3 values, for the baseline to insert again.
struct Rows {
    std::string insert;
    std::vector<std::vector<sqlite3_value*>> rows;
    ~Rows()
    {
        for (auto& row : rows)
            for (sqlite3_value* value : row)
                sqlite3_value_free(value);
    }
};

void ReadRows(sqlite3* db, const char* table, Rows& out)
{
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, (std::string("SELECT * FROM ") + table).c_str(), -1, &select, nullptr);
    const int columns = sqlite3_column_count(select);
    out.insert = std::string("INSERT INTO ") + table + " VALUES (";
    for (int c = 0; c < columns; ++c)
        out.insert += c == 0 ? "?" : ",?";
    out.insert += ")";
    while (sqlite3_step(select) == SQLITE_ROW) {
        std::vector<sqlite3_value*> row;
        for (int c = 0; c < columns; ++c)
            row.push_back(sqlite3_value_dup(sqlite3_column_value(select, c)));
        out.rows.push_back(std::move(row));
    }
    sqlite3_finalize(select);
}

void RawInsert(sqlite3* db, const Rows& rows)
{
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, rows.insert.c_str(), -1, &insert, nullptr);
    for (const auto& row : rows.rows) {
        for (size_t c = 0; c < row.size(); ++c)
            sqlite3_bind_value(insert, static_cast<int>(c + 1), row[c]);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
}

void BM_CatalogueReplyParseAndStore(benchmark::State& state)
{
    BenchFolder folder;
    const Replies& replies = MakeReplies();
    for (auto _ : state) {
        state.PauseTiming();
        folder.Fresh();
        state.ResumeTiming();
        if (!ParseAndStore(replies))
            state.SkipWithError("the reply was not stored");
    }
    state.SetItemsProcessed(state.iterations() * s_songs * 2);
}

void BM_RawSqliteInsertSameRows(benchmark::State& state)
{
    BenchFolder folder;
    folder.Fresh();
    if (!ParseAndStore(MakeReplies())) {
        state.SkipWithError("the reply was not stored");
        return;
    }
    Rows songs;
    Rows arrangements;
    ReadRows(ClsDatabase::GetSingleton()->GetConnection(), "Songs", songs);
    ReadRows(ClsDatabase::GetSingleton()->GetConnection(), "Arrangements", arrangements);
    for (auto _ : state) {
        state.PauseTiming();
        folder.Fresh();
        sqlite3* db = ClsDatabase::GetSingleton()->GetConnection();
        state.ResumeTiming();
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        RawInsert(db, songs);
        RawInsert(db, arrangements);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long long>(songs.rows.size() + arrangements.rows.size()));
}

} // namespace

BENCHMARK(BM_CatalogueReplyParseAndStore)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(5);
BENCHMARK(BM_RawSqliteInsertSameRows)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(5);
BENCHMARK_MAIN();
