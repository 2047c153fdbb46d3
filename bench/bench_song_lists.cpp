// The song chooser and Edit Songs over 10,000 and 20,000 downloaded songs: a complete rebuild of each (the
// default arrangements with their light songs loaded in title order and turned into rows), beside the least
// such work can cost: the same rows read with raw sqlite3 in the same order. Every step is linear in the
// number of songs, so each figure at 20,000 should be about twice the one at 10,000. The baseline reads
// through SQLite's default 2 MB page cache, which holds the file of 10,000 songs but not that of 20,000,
// so its own figure grows by more (about 2.5x).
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

// Measured before (Release, the shared 8-core AMD EPYC virtual machine, CPU time): the chooser's work was
// linear in instructions (callgrind: 2.01x from 10,000 to 20,000 songs, SQLite's ORDER BY sort 2.15x as an
// n log n sort is) but not in time. Sampling (perf, cpu-clock) put a third of the rebuild in glibc's
// allocator (unlink_chunk, _int_malloc, malloc_consolidate, free): every rebuild freed some 13 blocks per row
// (the row, its information button, a copy of the font path in each of its four font handles, texts, list
// nodes) and allocated as many again, and the allocator merged the freed blocks across a heap larger than
// the processor's cache. A 16 MB last-level cache simulated in callgrind showed the misses growing 2.8x, most
// of the growth in those allocator functions. And SQLite's 2 MB page cache held the list's tables for
// 10,000 songs but not for 20,000, so every rebuild at 20,000 read them from the file again.
// Now a rebuild shows the former rows again (reset to look new: texts, grey, highlight, divider) and makes
// rows only for songs beyond them; font handles share the open font's path instead of copying it; the
// application's connection has a 64 MB page cache (ClsDatabase::s_cache_kib).
// Interleaved runs, each size in its own process, one repetition of each program by turns (20k/10k ratios
// per repetition; each program is a build of this file against the code of its time):
// - load average 2.3-4.5, six repetitions, before the page cache change: chooser before 2.00 2.02 2.02
//   2.24 2.09 2.35 (median 2.06; 287-332 ms at 20,000), after the row and font changes 1.84 2.02 2.25
//   2.03 2.08 2.14 (median 2.06; 259-283 ms); Edit Songs before 2.17 2.33 2.24 2.32 2.36 2.63 (median
//   2.33; 343-377 ms), after 2.05 2.14 2.32 2.36 2.24 2.27 (median 2.26; 270-304 ms); the sqlite3
//   baseline in the same runs 2.47 2.46 2.45 2.65 2.46 2.53.
// - load average 4.3-7.2, four repetitions, the same code with the 2 MB and with a 64 MB page cache:
//   chooser 2.50 2.15 2.10 2.07 against 2.02 2.08 2.07 2.02 (248-258 ms at 20,000 against 260-302),
//   Edit Songs 2.50 2.18 2.18 2.43 against 2.15 2.15 1.88 2.06; the baseline 1.4-2.8 and 2.4-5.5.
// - load average 1.8-3.4, five repetitions, first and last code: chooser 2.62 2.13 1.60 2.24 2.08 against
//   1.96 1.85 2.08 2.14 2.06 (medians 2.13 and 2.06; 296 and 257 ms at 20,000, 142 and 126 ms at 10,000),
//   Edit Songs 2.25 2.56 2.06 2.54 2.05 against 1.95 2.28 2.16 2.44 2.15 (2.25 and 2.16; 368 and 281 ms at
//   20,000); the baseline 1.99 2.47 2.91 2.38 2.35 beside the first. Beside the last it read 1.1-2.1, its
//   10,000-song figure raised from about 4 to 8-14 ms by the heap the benchmarks before it leave behind in
//   the same process. An earlier run of the same pair at load 1.7-4.1 swung from 1.5x to 3.8x per
//   repetition on every side: a single repetition tells nothing, only medians over several runs do.
