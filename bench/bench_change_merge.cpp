// Merging 10,000 changes received from the server (plays another installation of the user made) into a
// fresh application database, beside the same rows (the change rows and the plays) inserted through the
// plain recordset in one transaction. The gap is what the merge adds: storing through the list
// synchronisation, the replay query, the records' JSON and a savepoint per replayed change. Both run on
// a database file with the application's own settings (disk sync on), as the application thread would.
#include "change.h"
#include "play.h"
#include "session.h"
#include "settings.h"
#include "upgrade.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

constexpr int s_changes = 10000;
constexpr long long s_user = 3;
constexpr long long s_song = 9;
constexpr long long s_block = 2LL << 32;   // made by installation 2

ClsPlay Play(int n)
{
    ClsPlay play;
    play.m_id = s_block + n;
    play.idUser = s_user;
    play.idSong = s_song;
    // One play a second from 2026-05-28 10:00:00 on.
    ClsDateTime start(2026, 5, 28, 10, 0, 0);
    play.datetime = ClsDateTime(start.GetInternal() + n / 86400.0);
    play.length = 120 + n % 180;
    return play;
}

ClsChange Change(int n)
{
    ClsPlay play = Play(n);
    ClsChange change;
    change.m_id = s_block + n;
    change.idTable = 1;
    change.idObject = play.m_id;
    change.idUser = s_user;
    change.change = 1;
    change.datetime = play.datetime;
    change.uploaded = play.datetime;
    play.ToJson(change.object);
    return change;
}

// One application database at the final schema with the user and the song, copied fresh for every run.
class BenchDatabase {
public:
    BenchDatabase()
        : m_folder(std::filesystem::temp_directory_path() / ("velmora-bench-merge-" + std::to_string(getpid())))
    {
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
        m_template = (m_folder / "template.db").string();
        Connect(m_template);
        ClsString error;
        UpgradeDatabase(error);
        ClsDatabase::GetSingleton()->ExecuteSQL(
            "INSERT INTO Users(id, email, password, salt, name, stripeID, maxClients) VALUES(3, '', '', '', '', '', 2)");
        ClsDatabase::GetSingleton()->ExecuteSQL("INSERT INTO Songs(id, vlmID, productID, directory, title, subtitle, "
                                                "version) VALUES(9, 9, 'song9', 'song9', 'Nine', '', 1)");
        Release();
    }
    ~BenchDatabase()
    {
        Release();
        std::filesystem::remove_all(m_folder);
    }

    // Connects the process-wide database to a new copy of the template, as installation 1 of user 3.
    void Fresh()
    {
        Release();
        std::string path = (m_folder / ("run" + std::to_string(++m_count) + ".db")).string();
        std::filesystem::copy_file(m_template, path);
        Connect(path);
    }

private:
    static void Connect(const std::string& path)
    {
        ClsDatabase* database = ClsDatabase::GetSingleton();
        database->Connect(path.c_str(), 30000);
        database->SetClientId(1);
        ClsSession session;
        session.idUser = s_user;
        ClsSession::SetCurrentSession(session);
    }
    static void Release()
    {
        ClsSettings::Free();
        ClsDatabase::FreeSingleton();
    }

    std::filesystem::path m_folder;
    std::string m_template;
    int m_count = 0;
};

BenchDatabase& Database()
{
    static BenchDatabase s_database;
    return s_database;
}

void BM_MergeReceivedChanges(benchmark::State& state)
{
    ClsChangeList incoming;
    for (int n = 1; n <= s_changes; ++n)
        incoming.AddTail(ClsPointer<ClsChange>(new ClsChange(Change(n))));
    for (auto _ : state) {
        state.PauseTiming();
        Database().Fresh();
        state.ResumeTiming();
        ClsChangeList merge;
        merge.Load("", "");
        if (!merge.Sync(incoming, eSyncInsert | eSyncUpdate))
            state.SkipWithError("merge failed");
    }
    state.SetItemsProcessed(state.iterations() * s_changes);
}

void BM_RecordsetInsertOfTheSameRows(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        Database().Fresh();
        state.ResumeTiming();
        ClsDatabase* database = ClsDatabase::GetSingleton();
        database->BeginTransaction();
        ClsRecordset changes;
        ClsRecordset plays;
        changes.Prepare("INSERT INTO Changes(id, idTable, idObject, idUser, datetime, change, object, uploaded) "
                        "VALUES(?, ?, ?, ?, ?, ?, ?, ?)");
        plays.Prepare(ClsPlay::s_table.GetInsert());
        for (int n = 1; n <= s_changes; ++n) {
            ClsChange change = Change(n);
            ClsString when = change.datetime.GetString();
            changes.Bind(0, change.m_id);
            changes.Bind(1, 1L);
            changes.Bind(2, change.idObject);
            changes.Bind(3, change.idUser);
            changes.Bind(4, when);
            changes.Bind(5, 1L);
            changes.Bind(6, change.object.GetString(false));
            changes.Bind(7, when);
            changes.Execute(false);
            ClsPlay play = Play(n);
            plays.Bind(0, play.m_id);
            play.BindFields(plays, 1);
            plays.Execute(false);
        }
        changes.Close();
        plays.Close();
        if (!database->Commit())
            state.SkipWithError("commit failed");
    }
    state.SetItemsProcessed(state.iterations() * s_changes);
}

} // namespace

BENCHMARK(BM_RecordsetInsertOfTheSameRows)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_MergeReceivedChanges)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK_MAIN();
