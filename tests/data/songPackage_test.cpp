// Song packages on a real database file: the sample package through JSON, Insert, the song loader and
// back, the revised package synchronised onto the stored one, paths of audio files that must stay below
// the data folder, deletion with children, the cache, filters, and the simple songs' folded texts.
#include "file.h"
#include "session.h"
#include "song.h"
#include "songFixture.h"
#include "songSimple.h"
#include "support.h"

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

// These ids come from the sample package file. SQL strings and conditions further down repeat 1201
// and 302 as literals, so changing an id here means changing it there as well.
constexpr long long s_song = 1201;
constexpr long long s_instrumental = 301, s_verse = 302, s_chorus = 303;


// Comparing canonical text lets a whole song be checked against a fixture file with one EXPECT_EQ.
// A failing ToJson is recorded without ending the test, so the comparison that follows still runs
// on whatever was written.
std::string Canonical(const ClsSong& song)
{
    ClsJson json;
    EXPECT_TRUE(song.ToJson(json));
    return CanonicalJson(json);
}

// Returns the ids of the states the song passes through when it leaves state "from" for the given
// section, in list order. The result is empty both when the state is unknown and when it has no
// chain for that section, so an expected empty chain would not tell the two apart.
std::vector<long long> Chain(const ClsSong& song, long long from, long long section)
{
    std::vector<long long> ids;
    const auto* state = song.states.Lookup(from);
    const ClsStateChain* chain = state != nullptr ? state->m_value->GetNextStatesForSection(section) : nullptr;
    for (auto* node = chain != nullptr ? chain->GetHead() : nullptr; node != nullptr; node = node->m_next)
        ids.push_back(node->m_value->m_id);
    return ids;
}

// The chains of the sample song as the player walks them.
void ExpectSampleChains(const ClsSong& song)
{
    EXPECT_EQ(Chain(song, 501, s_verse), (std::vector<long long>{502}));
    EXPECT_EQ(Chain(song, 502, s_chorus), (std::vector<long long>{503, 504}));   // by sequence, not by id
    EXPECT_EQ(Chain(song, 504, s_chorus), (std::vector<long long>{504}));        // the chorus again
    EXPECT_EQ(Chain(song, 504, s_verse), (std::vector<long long>{502}));
    EXPECT_EQ(Chain(song, 504, s_instrumental), (std::vector<long long>{505}));
    // Lookup is dereferenced without a null check here, so this helper is only for songs that
    // contain state 505.
    EXPECT_TRUE(song.states.Lookup(505)->m_value->isEnd());
}

// GoogleTest builds a new fixture object for each test, so db and log are constructed afresh every
// time. The song caches are reached through global functions instead and are not members of the
// fixture.
class SongPackageTest : public ::testing::Test {
protected:
    // Reads the songs that match the condition, or all of them for the empty default, and picks
    // out song 1201. The returned pointer keeps the song alive after the local set is gone. It is
    // null when the song was not loaded, which callers have to check where that can happen.
    ClsPointer<ClsSong> LoadStored(const char* where = "")
    {
        ClsSongSet songs;
        EXPECT_TRUE(songs.Load(ClsDataCondition(where)));
        const auto* node = songs.Lookup(s_song);
        return node != nullptr ? node->m_value : ClsPointer<ClsSong>();
    }

    // An ASSERT in a helper leaves only the helper, not the test that called it. After a failed
    // insert the test body therefore goes on, and LoadStored may then return null.
    void InsertSample()
    {
        ClsSong song;
        ReadSampleSong(song);
        ASSERT_TRUE(song.Insert()) << Text(song.m_error);
    }

    // Adds up the rows of the seven package tables over all songs, not just 1201. Zero means that
    // every one of these tables is empty, while any other total says nothing about how the rows
    // are spread.
    long long PackageRows() const
    {
        return db.Count("SELECT (SELECT COUNT(*) FROM Songs) + (SELECT COUNT(*) FROM SongFacts) + (SELECT COUNT(*) "
                        "FROM Sections) + (SELECT COUNT(*) FROM States) + (SELECT COUNT(*) FROM Regions) + (SELECT "
                        "COUNT(*) FROM Pages) + (SELECT COUNT(*) FROM Transitions)");
    }

    SongTestDatabase db;
    LogCapture log;
};

} // namespace

TEST_F(SongPackageTest, SamplePackageRoundTripsThroughInsertAndLoad)
{
    InsertSample();
    ClsPointer<ClsSong> stored = LoadStored();
    ASSERT_FALSE(stored.IsNull());
    // The stored song is compared with the fixture file itself rather than with the object that
    // was inserted, so a value lost while reading the JSON shows up as well as one lost in Insert
    // or Load.
    EXPECT_EQ(Canonical(*stored), CanonicalJson(ReadJsonFixture("songs/morning_light.json")));

    ExpectSampleChains(*stored);
    // Only the last state of a chain gets the chain's section. The way from 502 to the chorus is
    // 503, 504, so 504 belongs to section 303 and 503 stays at 0.
    EXPECT_EQ(stored->states.Lookup(504)->m_value->idSection, s_chorus);
    EXPECT_EQ(stored->states.Lookup(505)->m_value->idSection, s_instrumental);
    EXPECT_EQ(stored->states.Lookup(503)->m_value->idSection, 0);   // on the way into the chorus only
    EXPECT_EQ(stored->StartState()->m_id, 501);
    // Each section points back to its song. The pointer has to lead to this loaded object, not
    // merely to an equal song.
    EXPECT_EQ(stored->sections.GetHead()->m_value->song.Get(), stored.GetData());
    EXPECT_EQ(stored->facts.GetTail()->m_value->value, "Worship");
    EXPECT_FALSE(log.Contains("Error"));
}

TEST_F(SongPackageTest, PackageJsonCarriesNoDownloadedFlagAndKeepsIt)
{
    ClsSong song;
    // The flag is set before the package is read, so the check after it shows that FromJson leaves
    // it alone. It is local state of the installation and not part of the package.
    song.downloaded = true;
    ReadSampleSong(song);
    EXPECT_TRUE(song.downloaded);
    ClsJson json;
    ASSERT_TRUE(song.ToJson(json));
    // A member that was not written reads back as eNull. Transitions are written as plain arrays
    // of five values instead of objects, so their positions carry the meaning.
    EXPECT_EQ(json["downloaded"].GetType(), ClsJson::eNull);
    EXPECT_EQ(json["transitions"][0].GetType(), ClsJson::eArray);
    EXPECT_EQ(json["transitions"][0].GetCount(), 5u);
}

// No database is involved here: FromJson alone has to build the chains, with the same order the
// loader gives them.
TEST_F(SongPackageTest, ChainsReadFromJsonFollowSequence)
{
    ClsSong song;
    ReadSampleSong(song);
    ExpectSampleChains(song);
}

TEST_F(SongPackageTest, SyncOfRevisedPackageLeavesTablesEqualToIt)
{
    InsertSample();
    ClsPointer<ClsSong> stored = LoadStored();
    ASSERT_FALSE(stored.IsNull());
    ClsSong revised;
    ReadSampleSong(revised, "songs/morning_light_v4.json");
    // Sync is called on the object loaded from the database and takes the revised package as its
    // argument, so what changes are the rows of the stored song.
    ASSERT_TRUE(stored->Sync(revised)) << Text(stored->m_error);

    std::string expected = CanonicalJson(ReadJsonFixture("songs/morning_light_v4.json"));
    EXPECT_EQ(Canonical(*LoadStored()), expected);
    // Nothing of the state that went stays behind, and nothing is left twice.
    EXPECT_EQ(db.Count("SELECT COUNT(*) FROM Regions WHERE idState = 503"), 0);
    EXPECT_EQ(db.Count("SELECT COUNT(*) FROM Pages WHERE idState = 503"), 0);
    // The terms follow the order of the tables in PackageRows: 1 song, 4 facts, 3 sections, 5
    // states, 11 regions, 5 pages and 6 transitions, 35 rows together. A row left over from the
    // old package would raise the total.
    EXPECT_EQ(PackageRows(), 1 + 4 + 3 + 5 + 11 + 5 + 6);
    // In the revised package state 506 takes the place of 503 on the way into the chorus. It comes
    // before 504 despite its larger id, so the order again follows the sequence.
    EXPECT_EQ(Chain(*LoadStored(), 502, s_chorus), (std::vector<long long>{506, 504}));

    // The cache holds the revised package; syncing it again writes nothing.
    ClsPointer<ClsSong> cached;
    ASSERT_TRUE(GetSongCache().Get(s_song, cached));
    EXPECT_EQ(Canonical(*cached), expected);
    ClsPointer<ClsSong> again = LoadStored();
    // The trigger turns an update of a Songs row into an error, which would make the second Sync
    // fail. It is created after the first Sync so that it cannot block that one's own writes.
    db.Run("CREATE TRIGGER NoWrites BEFORE UPDATE ON Songs BEGIN SELECT RAISE(ABORT, 'written'); END");
    EXPECT_TRUE(again->Sync(revised));
}

TEST_F(SongPackageTest, RefusesPathsLeadingOutOfTheDataFolder)
{
    struct Case {
        const char* directory;
        const char* filename;   // of region 801
    };
    // Each row pairs one unacceptable value with an ordinary one, so a refusal can be traced to
    // either the directory or the file name: parent folders, a separator inside a file name, empty
    // names and an absolute path.
    const Case cases[] = {{"../x", "intro_main.ogg"}, {"MorningLight", "a/b.ogg"}, {"..", "intro_main.ogg"},
                          {"", "intro_main.ogg"},     {"MorningLight", ".."},      {"MorningLight", ""},
                          {"/tmp", "intro_main.ogg"}};
    TempFolder root;
    std::filesystem::create_directories(root.Path() / "data" / "audio");
    std::filesystem::create_directories(root.Path() / "x");
    std::filesystem::create_directories(root.Path() / "data" / "audio" / "a");
    WriteFileText(root.Path() / "x" / "intro_main.ogg", "outside");
    WriteFileText(root.Path() / "data" / "audio" / "a" / "b.ogg", "not a region file");
    // Appending an empty path component leaves a trailing separator. The file functions receive
    // their base folder in this form, as in the test of the audio folder below.
    ClsString base = (root.Path() / "data" / "").string().c_str();

    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.directory) + " " + c.filename);
        ClsJson json = ReadJsonFixture("songs/morning_light.json");
        json["directory"] = c.directory;
        // The state is found by its id and not by its position, so the order of states in the
        // fixture file does not matter. Its first region is the one whose file name is replaced.
        for (unsigned long i = 0; i < json["states"].GetCount(); ++i) {
            if (json["states"][i]["id"].GetInteger() == 501)
                json["states"][i]["regions"][0]["filename"] = c.filename;
        }
        ClsSong song;
        // The song is used further after FromJson has failed. Insert, filesOK and removeFiles each
        // have to refuse it on their own, since a caller might ignore the first result.
        EXPECT_FALSE(song.FromJson(json));
        EXPECT_NE(song.m_error.Find("Invalid", false), -1) << Text(song.m_error);
        EXPECT_FALSE(song.Insert());
        EXPECT_FALSE(song.filesOK(base));
        EXPECT_FALSE(song.removeFiles(base));
        EXPECT_EQ(PackageRows(), 0);
    }
    EXPECT_EQ(ReadFileText(root.Path() / "x" / "intro_main.ogg"), "outside");
    EXPECT_EQ(ReadFileText(root.Path() / "data" / "audio" / "a" / "b.ogg"), "not a region file");

    // A stored package that names a folder outside is refused too, by Sync and by the file functions.
    InsertSample();
    ClsPointer<ClsSong> stored = LoadStored();
    ClsSong revised;
    ReadSampleSong(revised, "songs/morning_light_v4.json");
    // The directory is changed after the package has been read, so the check in FromJson has
    // already passed and Sync has to find the bad value itself.
    revised.directory = "../x";
    EXPECT_FALSE(stored->Sync(revised));
    EXPECT_EQ(Text(LoadStored()->directory), "MorningLight");
    // Here the bad value exists only in memory, because the row still holds MorningLight.
    // removeFiles must check the directory it is about to use.
    stored->directory = "../x";
    EXPECT_FALSE(stored->removeFiles(base));
    EXPECT_EQ(ReadFileText(root.Path() / "x" / "intro_main.ogg"), "outside");
}

TEST_F(SongPackageTest, FilesOkAndRemoveFilesWorkOnTheAudioFolder)
{
    TempFolder root;
    ClsString base = (root.Path().string() + "/").c_str();
    ClsSong song;
    ReadSampleSong(song);
    std::vector<std::filesystem::path> files;
    // Both callbacks return true to keep the walk going, and the inner result is handed on as the
    // outer one. A false from the inner walk would reach the outer one too.
    song.states.ForEach([&](ClsState& state) {
        return state.regions.ForEach([&](ClsRegion& region) {
            files.push_back(root.Path() / "audio" / "MorningLight" / Text(region.filename));
            return true;
        });
    });
    // This has to be fatal, because files[3] is used below and a shorter list would be read out of
    // range.
    ASSERT_EQ(files.size(), 11u);
    std::filesystem::create_directories(root.Path() / "audio" / "MorningLight");
    // A few bytes per file are enough for filesOK, so it does not depend on the files being
    // playable audio.
    for (const auto& file : files)
        WriteFileText(file, "OggS");
    EXPECT_TRUE(song.filesOK(base));

    std::filesystem::remove(files[3]);
    EXPECT_FALSE(song.filesOK(base));
    EXPECT_TRUE(song.removeFiles(base));   // a file that is already gone is no failure
    for (const auto& file : files)
        EXPECT_FALSE(std::filesystem::exists(file)) << file;

    // A song without regions names no files, so none can be missing and the answer is true.
    ClsSong empty;
    EXPECT_TRUE(empty.filesOK(base));
}

TEST_F(SongPackageTest, DeletingADownloadedSongDeletesItsChildren)
{
    InsertSample();
    ClsPointer<ClsSong> stored = LoadStored();
    stored->downloaded = true;
    ASSERT_TRUE(stored->Update());
    ClsPointer<ClsSong> cached;
    EXPECT_FALSE(GetSongCache().Get(s_song, cached));   // the update emptied the entry of the old row
    stored = LoadStored();                                 // a load caches the song again
    ASSERT_TRUE(GetSongCache().Get(s_song, cached));

    // This one call has to remove the song row together with its facts, sections, states, regions,
    // pages and transitions, and also drop the cache entry that the load above created.
    ASSERT_TRUE(stored->Delete()) << Text(stored->m_error);
    EXPECT_EQ(PackageRows(), 0);
    EXPECT_FALSE(GetSongCache().Get(s_song, cached));
}

TEST_F(SongPackageTest, DeleteKeepsEverythingWhileUserRowsReferToTheSong)
{
    struct Case {
        const char* name;
        std::vector<const char*> rows;
    };
    // The rows of a case run in the order given, parents before the rows that refer to them. In
    // the last case the arrangement belongs to song 5, but its slot names section 302 of the
    // sample song, and that alone must hold back the delete.
    const Case cases[] = {
        {"arrangement", {"INSERT INTO Arrangements(id, idSong, idUser) VALUES(40, 1201, 5)"}},
        {"purchase", {"INSERT INTO ProductItems(id, idProduct, idSong) VALUES(41, 1, 1201)"}},
        {"lyric override",
         {"INSERT INTO Arrangements(id, idSong, idUser) VALUES(40, 1201, 5)",
          "INSERT INTO ArrangementSections(id, idArrangement, idSection) VALUES(60, 40, 302)",
          "INSERT INTO Pages(id, idState, idArrangementSection, lyrics, offset) VALUES(990, 502, 60, 'Mine', 0)"}},
        {"slot of another song's arrangement",
         {"INSERT INTO Songs(id, vlmID, productID, directory, title, subtitle, version, key, composer) VALUES(5, 0, "
          "'', 'Other', 'Other', '', 1, '', '')",
          "INSERT INTO Arrangements(id, idSong, idUser) VALUES(40, 5, 5)",
          "INSERT INTO ArrangementSections(id, idArrangement, idSection) VALUES(60, 40, 302)"}},
    };
    InsertSample();
    // Counted before any user rows exist. The lyric override adds a page and the last case a song,
    // so the total matches again only after the cleanup at the end of the pass.
    long long rows = PackageRows();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* row : c.rows)
            db.Run(row);
        ClsPointer<ClsSong> stored = LoadStored();
        EXPECT_FALSE(stored->Delete());
        EXPECT_EQ(Text(stored->m_error), "The song is still used by arrangements, plays or purchases.");
        // Rows are removed children first, so that no reference is left dangling on the way. The
        // condition on Pages spares the package's own pages and takes only the overrides.
        for (const char* table : {"Pages WHERE idArrangementSection IS NOT NULL", "ArrangementSections",
                                  "Arrangements", "ProductItems", "Songs WHERE id = 5"})
            db.Run(("DELETE FROM " + std::string(table)).c_str());
        EXPECT_EQ(PackageRows(), rows);
        EXPECT_EQ(Canonical(*LoadStored()), CanonicalJson(ReadJsonFixture("songs/morning_light.json")));
    }
}

TEST_F(SongPackageTest, CachedCopyKeepsItsChainsWhenTheSourceGoes)
{
    {
        // The inner block ends the life of the inserted song. Whatever the cache holds afterwards
        // must not point into it, neither through the chains nor through the sections' pointers to
        // their song.
        ClsSong song;
        ReadSampleSong(song);
        ASSERT_TRUE(song.Insert());
    }
    ClsPointer<ClsSong> cached;
    ASSERT_TRUE(GetSongCache().Get(s_song, cached));
    ExpectSampleChains(*cached);
    EXPECT_EQ(cached->states.Lookup(504)->m_value->idSection, s_chorus);
    EXPECT_EQ(cached->sections.GetHead()->m_value->song.Get(), cached.GetData());

    // A load that uses the cache hands out that very object and reads no song row.
    ClsSongSet songs(true);
    // Changing the row behind the cache's back makes the source visible: a title read from the
    // database would be "changed", while the cached object still says "Morning Light".
    db.Run("UPDATE Songs SET title = 'changed'");
    ASSERT_TRUE(songs.Load(ClsDataCondition()));
    ASSERT_EQ(songs.GetCount(), 1u);
    EXPECT_EQ(songs.Lookup(s_song)->m_value.GetData(), cached.GetData());
    EXPECT_EQ(Text(songs.Lookup(s_song)->m_value->title), "Morning Light");
}

TEST_F(SongPackageTest, LoaderTracesOrphansAndFailsOnAMissingTransitionState)
{
    InsertSample();
    // With enforcement on, SQLite could reject the rows below, whose parent 9999 does not exist.
    db.Run("PRAGMA foreign_keys = OFF");
    db.Run("INSERT INTO SongFacts VALUES(2499, 9999, 'Theme', 'Lost', 1)");
    db.Run("INSERT INTO States VALUES(599, 9999, 'Lost', 1.0, 1.0)");
    {
        // Orphans are logged and left out, but they do not fail the load: LoadStored expects
        // success, and the song keeps its four facts.
        ClsPointer<ClsSong> stored = LoadStored();
        EXPECT_TRUE(log.Contains("Error: Orphaned song fact 2499\n"));
        EXPECT_TRUE(log.Contains("Error: Orphaned state 599\n"));
        EXPECT_EQ(stored->facts.GetCount(), 4u);
    }
    // This transition leads from state 504 towards section 302 into state 9999, which does not
    // exist. Unlike an orphan it would leave a hole in a chain of the song, so the whole load
    // fails.
    db.Run("INSERT INTO Transitions VALUES(799, 504, 302, 9999, 2)");
    ClsSongSet songs;
    EXPECT_FALSE(songs.Load(ClsDataCondition("id = 1201")));
    EXPECT_TRUE(log.Contains("Error loading songs\n"));
}

// A table the database lacks (or any statement that fails) fails both loaders, and no song that lacks
// children enters a cache: a cached song without regions would have its files judged present.
TEST_F(SongPackageTest, LoadersFailAndCacheNothingWhenAChildStatementFails)
{
    InsertSample();
    db.Run("PRAGMA foreign_keys = OFF");
    for (const char* table : {"SongFacts", "Sections", "States", "Regions", "Pages", "Transitions"}) {
        SCOPED_TRACE(table);
        std::string rename = std::string("ALTER TABLE ") + table + " RENAME TO Gone";
        std::string back = std::string("ALTER TABLE Gone RENAME TO ") + table;
        db.Run(rename.c_str());
        // InsertSample and earlier loads may have cached the song. Without removing it from both
        // caches first, the checks below could find an old entry and would say nothing about the
        // failed load.
        GetSongCache().Remove(s_song);
        GetSongSimpleCache().Remove(s_song);
        ClsSongSet songs;
        EXPECT_FALSE(songs.Load(ClsDataCondition("id = 1201")));
        ClsPointer<ClsSong> cached;
        EXPECT_FALSE(GetSongCache().Get(s_song, cached));
        // The simple loader is tried only for three of the tables: themes, genre and similar texts
        // come from the facts, and lyrics from the pages of the states.
        if (std::string(table) == "SongFacts" || std::string(table) == "States" || std::string(table) == "Pages") {
            ClsSongSimpleSet simple;
            EXPECT_FALSE(simple.Load(ClsDataCondition("id = 1201")));
            ClsPointer<ClsSongSimple> cachedSimple;
            EXPECT_FALSE(GetSongSimpleCache().Get(s_song, cachedSimple));
        }
        // Giving the table its name back at the end of each pass means that exactly one table is
        // missing at a time.
        db.Run(back.c_str());
    }
    ClsSongSet songs;
    // With all tables back, the same load succeeds and fills the cache, so the failures above came
    // from the missing tables and not from the data.
    EXPECT_TRUE(songs.Load(ClsDataCondition("id = 1201")));
    ClsPointer<ClsSong> cached;
    EXPECT_TRUE(GetSongCache().Get(s_song, cached));
}

TEST_F(SongPackageTest, StartStateIsTheSmallestIdUntilStatesAreCleared)
{
    ClsSong song;
    for (long long id : {12, 7, 30}) {
        ClsPointer<ClsState> state(new ClsState);
        state->m_id = id;
        song.states.Add(state);
    }
    EXPECT_EQ(song.StartState()->m_id, 7);
    ClsPointer<ClsState> earlier(new ClsState);
    earlier->m_id = 3;
    song.states.Add(earlier);
    // The start state is settled by the first call, here as 7 out of 12, 7 and 30. State 3 is
    // added later and does not replace it. Only ClearStates makes the song forget it.
    EXPECT_EQ(song.StartState()->m_id, 7);
    song.ClearStates();
    EXPECT_TRUE(song.StartState().IsNull());
}

TEST_F(SongPackageTest, RequestFiltersSelectSongs)
{
    InsertSample();
    struct Case {
        std::vector<std::pair<const char*, const char*>> parameters;
        bool found;
    };
    // Several parameters have to hold together, as with composer and vlmID. In the last row the
    // quotes must stay part of the compared text; taken as SQL, the condition would be true for
    // the song.
    const Case cases[] = {
        {{{"title", "Morn"}}, true},                  // a prefix
        {{{"title", "Light"}}, false},
        {{{"title", "%Light"}}, true},                // a pattern as given
        {{{"title", "'Morning'"}}, false},            // quoted: exactly
        {{{"title", "\"Morning Light\""}}, true},
        {{{"composer", "Hannah"}, {"vlmID", "4512"}}, true},
        {{{"vlmID", "4513"}}, false},
        {{{"directory", "'MorningLight'"}}, true},
        {{{"nonsense", "1"}, {"vlmID", "4513"}}, true},   // an unknown name ends the list
        {{{"title", "x' OR '1'='1"}}, false},
    };
    for (const Case& c : cases) {
        ClsList<ClsHttpParameter> parameters;
        for (auto [name, value] : c.parameters)
            parameters.AddTail(ClsHttpParameter(name, value));
        ClsSongSet songs;
        ASSERT_TRUE(songs.LoadFromRequest(parameters));
        EXPECT_EQ(songs.Lookup(s_song) != nullptr, c.found) << c.parameters[0].first << "=" << c.parameters[0].second;
    }
}

TEST_F(SongPackageTest, SearchesTitleLyricsWithoutChordsAndKey)
{
    ClsSong song;
    ReadSampleSong(song);
    EXPECT_TRUE(song.passesFilter("", ClsSong::eKey));
    // The title search ignores case, "light" finding "Light", whereas the key search below does
    // not, since "g" must not find "G".
    EXPECT_TRUE(song.passesFilter("light", ClsSong::eTitle));
    EXPECT_TRUE(song.passesFilter("morning has come", ClsSong::eLyrics));   // "[%6]" between the words
    EXPECT_FALSE(song.passesFilter("%6", ClsSong::eLyrics));
    EXPECT_TRUE(song.passesFilter("G", ClsSong::eKey));
    EXPECT_FALSE(song.passesFilter("g", ClsSong::eKey));
    // A field number that the filter does not know lets the song pass instead of hiding it.
    EXPECT_TRUE(song.passesFilter("anything", 9));
}

// ---- simple songs ----

TEST_F(SongPackageTest, SimpleSongsFoldThemesFactsAndChordFreeLyrics)
{
    InsertSample();
    ClsSongSimpleSet songs;
    ASSERT_TRUE(songs.Load(ClsDataCondition()));
    ASSERT_EQ(songs.GetCount(), 1u);
    // The reference is valid as long as the set holds the song, so songs must not be loaded again
    // or go away before the last use.
    const ClsSongSimple& song = *songs.Lookup(s_song)->m_value;

    std::vector<std::string> themes;
    for (auto* node = song.themes.GetHead(); node != nullptr; node = node->m_next)
        themes.push_back(Text(node->m_value));
    EXPECT_EQ(themes, (std::vector<std::string>{"Praise", "Morning", "Creation"}));
    EXPECT_EQ(Text(song.ccli), "7104522");
    EXPECT_EQ(Text(song.genre), "Worship");
    EXPECT_NE(song.description.Find("quiet piano intro", false), -1);

    // The outro repeats the chorus with other chords: one entry.
    std::multiset<std::string> lyrics;
    for (auto* node = song.lyrics.GetHead(); node != nullptr; node = node->m_next)
        lyrics.insert(Text(node->m_value));
    EXPECT_EQ(lyrics, (std::multiset<std::string>{
                          "Morning has come, the night is gone\nLight on the hills and a brand new song",
                          "Every shadow runs away\nHere in the light of day",
                          "So we lift our voices",
                          "Sing out, sing out\nMorning light is breaking",
                      }));

    EXPECT_TRUE(song.passesFilter("CREATION", ClsSongSimple::eThemes));
    EXPECT_TRUE(song.passesFilter("shadow RUNS", ClsSongSimple::eLyrics));
    EXPECT_TRUE(song.passesFilter("worship", ClsSongSimple::eGenre));
    EXPECT_FALSE(song.passesFilter("g", ClsSongSimple::eKey));
    EXPECT_TRUE(song.passesFilter("", ClsSongSimple::eKey));

    ClsPointer<ClsSongSimple> cached;
    ASSERT_TRUE(GetSongSimpleCache().Get(s_song, cached));
    // The cache holds the very object the set handed out, not a copy. A change made through one is
    // visible through the other.
    EXPECT_EQ(cached.GetData(), &song);
}

TEST_F(SongPackageTest, SimpleSongThemeEdgesAndSongsWithoutTexts)
{
    db.Run("INSERT INTO Songs(id, vlmID, productID, directory, title, subtitle, version) VALUES(5, 1, 'p', 'd', "
           "'Bare', '', 1)");
    db.Run("INSERT INTO Songs(id, vlmID, productID, directory, title, subtitle, version) VALUES(6, 2, 'q', 'e', "
           "'Themed', '', 1)");
    // The value is split at the commas: "Hope, Hope," gives "Hope", "Hope" and an empty entry
    // after the last comma. The blank after a comma is dropped, and duplicates are kept.
    db.Run("INSERT INTO SongFacts VALUES(1, 6, 'Theme', 'Hope, Hope,', 1)");
    // The fact name is matched with its case, so "theme" adds nothing to the themes.
    db.Run("INSERT INTO SongFacts VALUES(2, 6, 'theme', 'ignored', 2)");
    ClsSongSimpleSet songs;
    ASSERT_TRUE(songs.Load(ClsDataCondition()));
    const ClsSongSimple& bare = *songs.Lookup(5)->m_value;
    EXPECT_TRUE(bare.themes.IsEmpty() && bare.lyrics.IsEmpty() && bare.genre.IsEmpty() && bare.ccli.IsEmpty());
    std::vector<std::string> themes;
    for (auto* node = songs.Lookup(6)->m_value->themes.GetHead(); node != nullptr; node = node->m_next)
        themes.push_back(Text(node->m_value));
    EXPECT_EQ(themes, (std::vector<std::string>{"Hope", "Hope", ""}));
}

TEST_F(SongPackageTest, SimpleSongJsonRoundTripAndRowWrites)
{
    InsertSample();
    ClsSongSimpleSet songs;
    ASSERT_TRUE(songs.Load(ClsDataCondition()));
    const ClsSongSimple& song = *songs.Lookup(s_song)->m_value;
    ClsJson json;
    ASSERT_TRUE(song.ToJson(json));
    EXPECT_EQ(json["downloaded"].GetType(), ClsJson::eNull);
    ClsSongSimple copy;
    copy.downloaded = true;
    ASSERT_TRUE(copy.FromJson(json));
    // The flag does not travel through JSON, so it is set by hand before comparing. Left at true,
    // it could make the two songs differ although all package values agree.
    copy.downloaded = song.downloaded;
    EXPECT_FALSE(copy != song);

    copy.title = "Morning Light (Acoustic)";
    ASSERT_TRUE(songs.Lookup(s_song)->m_value->Sync(copy));
    ClsPointer<ClsSongSimple> cached;
    ASSERT_TRUE(GetSongSimpleCache().Get(s_song, cached));
    EXPECT_EQ(Text(cached->title), "Morning Light (Acoustic)");
    // The simple song and the full song share the Songs row, so the title written by the simple
    // Sync also appears when the full song is loaded.
    EXPECT_EQ(Text(LoadStored()->title), "Morning Light (Acoustic)");

    // Only the row: with the package's children still there the delete fails and keeps the cache.
    EXPECT_FALSE(copy.Delete());
    EXPECT_TRUE(GetSongSimpleCache().Get(s_song, cached));
}

TEST_F(SongPackageTest, NeededSongsAreThoseOfTheUsersArrangementsAndPlaylists)
{
    InsertSample();
    db.Run("INSERT INTO Songs(id, vlmID, productID, directory, title, subtitle, version, downloaded) VALUES(5, 1, "
           "'p', 'd', 'Downloaded', '', 1, 1)");
    db.Run("INSERT INTO Arrangements(id, idSong, idUser) VALUES(40, 5, NULL)");   // the song's default one
    // The needed songs are chosen for the user of the current session, so user 8 owns the rows
    // with idUser 8 and those with 9 belong to someone else.
    ClsSession::GetCurrentSession()->idUser = 8;
    struct Case {
        const char* name;
        std::vector<const char*> rows;   // what the user has
        std::set<long long> full, simple;
    };
    const Case cases[] = {
        // A downloaded song with any arrangement counts for the simple list.
        {"nothing", {}, {}, {5}},
        {"own arrangement", {"INSERT INTO Arrangements(id, idSong, idUser) VALUES(41, 1201, 8)"}, {1201}, {1201, 5}},
        {"another's arrangement", {"INSERT INTO Arrangements(id, idSong, idUser) VALUES(41, 1201, 9)"}, {}, {5}},
        {"in own playlist",
         {"INSERT INTO Arrangements(id, idSong, idUser) VALUES(41, 1201, 9)",
          "INSERT INTO Playlists(id, idUser) VALUES(70, 8)",
          "INSERT INTO PlaylistItems(id, idPlaylist, idArrangement) VALUES(71, 70, 41)"},
         {1201},
         {1201, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only arrangements are cleared between passes. That is enough because the playlist case
        // comes last; a case added after it would also find the rows in Playlists and
        // PlaylistItems.
        db.Run("DELETE FROM Arrangements WHERE id <> 40");
        for (const char* row : c.rows)
            db.Run(row);
        ClsList<ClsHttpParameter> parameters;
        parameters.AddTail(ClsHttpParameter("needed", "true"));
        ClsSongSet full;
        ClsSongSimpleSet simple;
        ASSERT_TRUE(full.LoadFromRequest(parameters));
        ASSERT_TRUE(simple.LoadFromRequest(parameters));
        std::set<long long> fullIds, simpleIds;
        full.ForEach([&](ClsSong& song) { return fullIds.insert(song.m_id).second; });
        simple.ForEach([&](ClsSongSimple& song) { return simpleIds.insert(song.m_id).second; });
        EXPECT_EQ(fullIds, c.full);
        EXPECT_EQ(simpleIds, c.simple);

        // A caller's condition with an OR narrows the needed songs; it does not add others.
        ClsSongSet fullOr;
        ClsSongSimpleSet simpleOr;
        // Sets directly what the request parameter "needed" asks for, so that a condition of the
        // caller's own can be passed to Load.
        fullOr.m_needed = simpleOr.m_needed = true;
        // The condition has to be bracketed when it is joined with the needed filter. AND binds
        // tighter than OR, so without brackets "id = 5" would stand alone and bring song 5 into
        // the full list in the "nothing" case.
        ASSERT_TRUE(fullOr.Load(ClsDataCondition("id = 1201 OR id = 5")));
        ASSERT_TRUE(simpleOr.Load(ClsDataCondition("id = 1201 OR id = 5")));
        fullIds.clear();
        simpleIds.clear();
        fullOr.ForEach([&](ClsSong& song) { return fullIds.insert(song.m_id).second; });
        simpleOr.ForEach([&](ClsSongSimple& song) { return simpleIds.insert(song.m_id).second; });
        EXPECT_EQ(fullIds, c.full);
        EXPECT_EQ(simpleIds, c.simple);
    }
    // The session outlives the test, so it is reset to keep user 8 from leaking into tests that
    // run later.
    ClsSession::SetCurrentSession(ClsSession());
}

TEST_F(SongPackageTest, SimpleLoadWithEveryoneCachedReadsNoRow)
{
    InsertSample();
    ClsSongSimpleSet first;
    ASSERT_TRUE(first.Load(ClsDataCondition()));
    db.Run("UPDATE Songs SET title = 'changed'");
    // The argument lets this set take songs from the cache, which the first load has filled. The
    // altered title in the row plays no part, and both sets end up sharing one object.
    ClsSongSimpleSet second(true);
    ASSERT_TRUE(second.Load(ClsDataCondition()));
    ASSERT_EQ(second.GetCount(), 1u);
    EXPECT_EQ(second.Lookup(s_song)->m_value.GetData(), first.Lookup(s_song)->m_value.GetData());
    EXPECT_EQ(second.Lookup(s_song)->m_value->themes.GetCount(), 3u);   // folded once, not again
}
