// The Songs tab over a catalogue of 10,000 songs: a complete rebuild (the database's default arrangements
// and their songs loaded, joined with the data manager's list, sorted and turned into rows) and a refilter
// by a typed search (rows shown and hidden, laid out once). Beside each, the least such work can cost: the
// same rows read with raw sqlite3 and their titles sorted, and a case-blind search over plain titles. A
// rebuild should stay under 100 ms and a refilter under one 16.7 ms frame.
#include "database.h"
#include "purchaseListView.h"
#include "test_database.h"
#include "upgrade.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int s_songs = 10000;

const char* const s_words[] = {"Grace", "Glory", "Holy", "Light", "River", "Morning", "Shepherd", "Crown",
                               "Mercy", "Zion", "Rock", "Vision", "Praise", "Spirit", "Kingdom", "Hope"};

// A database of s_songs catalogue songs, each with a theme, a genre and a default arrangement.
struct Catalogue {
    Catalogue()
    {
        ClsView::s_font_name = "inter-regular.ttf";
        ClsView::s_bold_font_name = "inter-bold.ttf";
        ClsString error;
        if (!UpgradeDatabase(error))
            return;
        database.Get().SetClientId(5);
        database.Run("BEGIN");
        for (int i = 1; i <= s_songs; ++i) {
            const std::string id = std::to_string(i);
            const std::string title = std::string(s_words[i % 16]) + " " + s_words[(i / 16) % 16] + " " + id;
            database.Run(("INSERT INTO Songs (id, vlmID, productID, directory, title, subtitle, version, downloaded, "
                          "key, composer) VALUES (" + id + ", " + id + ", 'p" + id + "', 'Dir" + id + "', '" + title +
                          "', '', 1, " + std::to_string(i % 3 == 0) + ", 'G', 'Writer')").c_str());
            database.Run(("INSERT INTO SongFacts (id, idSong, name, value, sequence) VALUES (" + id + ", " + id +
                          ", 'Theme', 'Worship, " + s_words[i % 7] + "', 1)").c_str());
            database.Run(("INSERT INTO Arrangements (id, idSong, idUser, name, background, colourFrom, colourTo, "
                          "capoPosition, pitchChange, tempoChange) VALUES (" + std::to_string(i + 100000) + ", " +
                          id + ", NULL, 'Default', '', 0, 0, 0, 0, 0)").c_str());
        }
        database.Run("COMMIT");
    }

    TestDatabase database;
};

Catalogue& GetCatalogue()
{
    static Catalogue catalogue;
    return catalogue;
}

ClsPointer<ClsPurchaseListView> MakeList()
{
    ClsPointer<ClsPurchaseListView> list(new ClsPurchaseListView);
    list->SetSize(400, 800);
    list->Init();
    return list;
}

void BM_SongsTabRebuild10000(benchmark::State& state)
{
    GetCatalogue();
    ClsPointer<ClsPurchaseListView> list = MakeList();
    for (auto _ : state) {
        list->ReloadAll();
        benchmark::DoNotOptimize(list->GetRowCount(2));
    }
    state.counters["rows"] = static_cast<double>(list->GetRowCount(2));
}
BENCHMARK(BM_SongsTabRebuild10000)->Unit(benchmark::kMillisecond);

void BM_SongsRowsReadAndSorted10000_Baseline(benchmark::State& state)
{
    Catalogue& catalogue = GetCatalogue();
    sqlite3* db = nullptr;
    sqlite3_open_v2(catalogue.database.Path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    for (auto _ : state) {
        std::vector<std::string> titles;
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db,
                           "SELECT Arrangements.id, Songs.title, Songs.subtitle, Songs.composer FROM Arrangements "
                           "JOIN Songs ON Songs.id = Arrangements.idSong WHERE Arrangements.idUser IS NULL",
                           -1, &statement, nullptr);
        while (sqlite3_step(statement) == SQLITE_ROW)
            titles.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 1)));
        sqlite3_finalize(statement);
        std::sort(titles.begin(), titles.end());
        benchmark::DoNotOptimize(titles.data());
    }
    sqlite3_close(db);
}
BENCHMARK(BM_SongsRowsReadAndSorted10000_Baseline)->Unit(benchmark::kMillisecond);

void BM_SongsTabRefilter10000(benchmark::State& state)
{
    GetCatalogue();
    ClsPointer<ClsPurchaseListView> list = MakeList();
    bool narrow = false;
    for (auto _ : state) {
        narrow = !narrow;
        list->SearchRow()->SetEditText(narrow ? "grace" : "");
        list->OnRowChanged(1, list->SearchRow()->m_row);
        list->OnMessage(ClsPurchaseListView::eRefilter, nullptr);
        benchmark::DoNotOptimize(list->GetContentHeight());
    }
}
BENCHMARK(BM_SongsTabRefilter10000)->Unit(benchmark::kMillisecond);

void BM_TitleSearch10000_Baseline(benchmark::State& state)
{
    std::vector<std::string> titles;
    for (int i = 1; i <= s_songs; ++i)
        titles.push_back(std::string(s_words[i % 16]) + " " + s_words[(i / 16) % 16] + " " + std::to_string(i));
    std::vector<char> shown(titles.size());
    bool narrow = false;
    for (auto _ : state) {
        narrow = !narrow;
        for (size_t i = 0; i < titles.size(); ++i)
            shown[i] = !narrow || strcasestr(titles[i].c_str(), "grace") != nullptr;
        benchmark::DoNotOptimize(shown.data());
    }
}
BENCHMARK(BM_TitleSearch10000_Baseline)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
