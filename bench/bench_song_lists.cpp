// The song chooser and Edit Songs over 10,000 and 20,000 downloaded songs: a complete rebuild of each (the
// default arrangements with their light songs loaded in title order and turned into rows), beside the least
// such work can cost: the same rows read with raw sqlite3 in the same order. Every step is linear in the
// number of songs, so each figure at 20,000 should be about twice the one at 10,000, as the baseline's is.
#include "database.h"
#include "songListEditView.h"
#include "songListView.h"
#include "test_database.h"
#include "upgrade.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

namespace {

const char* const s_words[] = {"Grace", "Glory", "Holy", "Light", "River", "Morning", "Shepherd", "Crown",
                               "Mercy", "Zion", "Rock", "Vision", "Praise", "Spirit", "Kingdom", "Hope"};

// A database of songs downloaded songs, each with a theme, a default arrangement and one lyric page.
class Library {
public:
    explicit Library(int songs) : m_songs(songs)
    {
        ClsView::s_font_name = "inter-regular.ttf";
        ClsView::s_bold_font_name = "inter-bold.ttf";
        ClsString error;
        if (!UpgradeDatabase(error))
            return;
        m_database.Get().SetClientId(5);
        m_database.Run("BEGIN");
        for (int i = 1; i <= songs; ++i) {
            const std::string id = std::to_string(i);
            const std::string title = std::string(s_words[i % 16]) + " " + s_words[(i / 16) % 16] + " " + id;
            Run("INSERT INTO Songs (id, vlmID, productID, directory, title, subtitle, version, downloaded, key, "
                "composer) VALUES (" + id + ", " + id + ", 'p" + id + "', 'Dir" + id + "', '" + title +
                "', 'Live', 1, 1, 'G', 'Writer')");
            Run("INSERT INTO SongFacts (id, idSong, name, value, sequence) VALUES (" + id + ", " + id +
                ", 'Theme', 'Worship, " + s_words[i % 7] + "', 1)");
            Run("INSERT INTO States (id, idSong, name, duration, levelAcoustic) VALUES (" + id + ", " + id +
                ", 'Verse', 10.0, 1.0)");
            Run("INSERT INTO Pages (id, idState, lyrics, offset) VALUES (" + id + ", " + id + ", 'Amazing " +
                s_words[i % 16] + " how sweet the sound', 0.0)");
            Run("INSERT INTO Arrangements (id, idSong, idUser, name, background, colourFrom, colourTo, "
                "capoPosition, pitchChange, tempoChange) VALUES (" + std::to_string(i + 100000) + ", " + id +
                ", NULL, '', '', 0, 0, 0, 0, 0)");
        }
        m_database.Run("COMMIT");
    }
    int Songs() const { return m_songs; }
    const std::string& Path() const { return m_database.Path(); }

private:
    void Run(const std::string& sql) const { m_database.Run(sql.c_str()); }

    TestDatabase m_database;
    int m_songs;
};

// One library at a time: the process has one database.
Library& GetLibrary(int songs)
{
    static std::unique_ptr<Library> library;
    if (!library || library->Songs() != songs) {
        library.reset();
        library = std::make_unique<Library>(songs);
    }
    return *library;
}

void BM_SongChooserRebuild(benchmark::State& state)
{
    GetLibrary(static_cast<int>(state.range(0)));
    ClsPointer<ClsSongListView> list(new ClsSongListView);
    list->SetThis(list);
    list->SetSize(400, 800);
    list->Init(false);
    for (auto _ : state) {
        list->ReloadAll();
        benchmark::DoNotOptimize(list->Items().GetCount());
    }
    state.counters["rows"] = static_cast<double>(list->Items().GetCount());
    list.Free();
}
BENCHMARK(BM_SongChooserRebuild)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_EditSongsRebuild(benchmark::State& state)
{
    GetLibrary(static_cast<int>(state.range(0)));
    ClsPointer<ClsSongListEditView> edit(new ClsSongListEditView);
    edit->SetThis(edit);
    edit->SetSize(400, 800);
    edit->Init();
    for (auto _ : state) {
        edit->ReloadAll();
        benchmark::DoNotOptimize(edit->GetRowCount(0));
    }
    state.counters["rows"] = static_cast<double>(edit->GetRowCount(0));
    edit.Free();
}
BENCHMARK(BM_EditSongsRebuild)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_SongRowsReadInTitleOrder_Baseline(benchmark::State& state)
{
    Library& library = GetLibrary(static_cast<int>(state.range(0)));
    sqlite3* db = nullptr;
    sqlite3_open_v2(library.Path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    for (auto _ : state) {
        std::vector<std::pair<std::string, std::string>> rows;
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db,
                           "SELECT Songs.title, Songs.subtitle FROM Arrangements JOIN Songs ON Songs.id = "
                           "Arrangements.idSong WHERE Arrangements.idUser IS NULL AND Songs.downloaded = 1 ORDER BY "
                           "Songs.title, Arrangements.name",
                           -1, &statement, nullptr);
        while (sqlite3_step(statement) == SQLITE_ROW)
            rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)),
                              reinterpret_cast<const char*>(sqlite3_column_text(statement, 1)));
        sqlite3_finalize(statement);
        benchmark::DoNotOptimize(rows.data());
    }
    sqlite3_close(db);
}
BENCHMARK(BM_SongRowsReadInTitleOrder_Baseline)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
