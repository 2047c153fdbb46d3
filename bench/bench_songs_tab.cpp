// The Songs tab over a catalogue of 10,000 songs: a complete rebuild (the database's default arrangements
// and their songs loaded, joined with the data manager's list, sorted and turned into rows) and a refilter
// by a typed search (rows shown and hidden, laid out once). Beside each, the least such work can cost: the
// same rows read with raw sqlite3 and their titles sorted, and a case-blind search over plain titles. A
// rebuild should stay under 100 ms and a refilter under one 16.7 ms frame. Scrolling: a frame of the
// 10,000-row list moved by a few points, beside the same frame of a table of 40 such rows: the rows out of
// sight are never drawn, so both should cost alike.
#include "database.h"
#include "draw/drawItems.h"
#include "purchaseListView.h"
#include "test_database.h"
#include "upgrade.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <memory>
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

// Frames of a table scrolled a few points further each time, built as the display builds them.
void ScrollFrames(benchmark::State& state, ClsTableView& table, int range)
{
    int y = 0;
    for (auto _ : state) {
        y = (y + 7) % range;
        table.ScrollTo(y);
        std::unique_ptr<ClsViewDraw> root = ClsViewDraw::Root(400, 800);
        table.Draw(*root);
        benchmark::DoNotOptimize(root.get());
    }
}

void BM_SongsTabScrollFrame10000(benchmark::State& state)
{
    GetCatalogue();
    ClsPointer<ClsPurchaseListView> list = MakeList();
    ScrollFrames(state, *list, 2000);
}
BENCHMARK(BM_SongsTabScrollFrame10000)->Unit(benchmark::kMicrosecond);

void BM_ScrollFrame40Rows_Baseline(benchmark::State& state)
{
    GetCatalogue();
    ClsPointer<ClsPurchaseListView> keeper = MakeList();   // the icon font stays open, as in the tab
    ClsPointer<ClsTableView> table(new ClsTableView);
    table->Init();
    table->SetSize(400, 800);
    table->RemoveAllRows();
    for (int i = 0; i < 40; ++i) {
        ClsPointer<ClsPurchaseRowView> row(new ClsPurchaseRowView);
        row->Init();
        row->SetText(ClsString(s_words[i % 16]) + " Song");
        row->SetDetailText("Writer");
        row->SetButton(ClsPointer<ClsArrangementSimple>(), true, ClsPurchaseListView::info_icon,
                       ClsPurchaseListView::blue_colour, table->GetThis(), nullptr);
        row->SetButton2(ClsPointer<ClsArrangementSimple>(), true, ClsPurchaseListView::preview_icon,
                        ClsPurchaseListView::green_colour, table->GetThis(), nullptr);
        table->AddRow(row);
    }
    table->FinishedRows();
    ScrollFrames(state, *table, 2000);
}
BENCHMARK(BM_ScrollFrame40Rows_Baseline)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
