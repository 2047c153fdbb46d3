// Playlists, light arrangements and plays on a real database file with the sample song and its Sunday
// arrangement: a playlist of an arrangement, a picture and a pause stored in order, reordered, trimmed
// and deleted; loads that never show another user's playlists or plays; the items left when an
// arrangement goes; request filters with hostile values; the owner rule of light arrangements; the
// plays' period, length and flag filters; the playlist schema steps on old data.
#include "arrangement.h"
#include "arrangementSimple.h"
#include "jsonParser.h"
#include "play.h"
#include "playlist.h"
#include "session.h"
#include "song.h"
#include "songFixture.h"
#include "support.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Both ids must equal those in the sample song and the Sunday fixture. SQL strings and request
// values further down spell out 1201 and 1601, so changing only the constants leaves those checks
// looking for other rows.
constexpr long long s_song = 1201;
constexpr long long s_sunday = 1601;


// Uses EXPECT because ASSERT can't be used in a function that returns a value. On bad text the
// test is marked failed but goes on with whatever the parser left in json.
ClsJson Parse(const char* text)
{
    ClsJsonParser parser;
    ClsJson json;
    ClsString error;
    EXPECT_TRUE(parser.Parse(text, json, error)) << Text(error);
    return json;
}

using Pairs = std::vector<std::pair<const char*, const char*>>;

// Takes a list of pairs rather than a map, so the parameters keep the order in which the test
// wrote them.
ClsList<ClsHttpParameter> Parameters(const Pairs& pairs)
{
    ClsList<ClsHttpParameter> parameters;
    for (const auto& [name, value] : pairs)
        parameters.AddTail(ClsHttpParameter(name, value));
    return parameters;
}

// The item has neither an id nor a playlist id, since the save has to supply both. Zero for
// idArrangement means no arrangement: with a background it serves as a picture, with an empty one
// as a pause. The colour is set to something other than zero so that a column lost on the way to
// the database and back shows up.
ClsPointer<ClsPlaylistItem> Item(long long idArrangement, const char* background, long sequence = 0)
{
    ClsPointer<ClsPlaylistItem> item(new ClsPlaylistItem);
    item->idArrangement = idArrangement;
    item->background = background;
    item->sequence = sequence;
    item->colourFrom = 0x102030;
    return item;
}

// (sequence, idArrangement) of each item in list order.
std::vector<std::pair<long, long long>> Items(const ClsPlaylist& playlist)
{
    // The pairs are not sorted, so comparing them with a literal vector checks the order of the
    // list as well as the stored numbers.
    std::vector<std::pair<long, long long>> items;
    playlist.m_items.ForEach([&](ClsPlaylistItem& item) {
        items.emplace_back(item.sequence, item.idArrangement);
        return true;
    });
    return items;
}

// Googletest builds a new fixture object for each test, so every test starts with its own database
// object, two users and user 5 signed in. User 6 is there to own rows that user 5 must not see.
class PlaylistTest : public ::testing::Test {
protected:
    PlaylistTest() : db(true)
    {
        db.Run("INSERT INTO Users(id) VALUES(5)");
        db.Run("INSERT INTO Users(id) VALUES(6)");
        ClsSession::GetCurrentSession()->idUser = 5;
    }
    // The session is shared by the whole process and outlives the fixture. Without this reset the
    // user a test signed in, which may be 5, 6 or 0, would still be signed in afterwards.
    ~PlaylistTest() override { ClsSession::SetCurrentSession(ClsSession()); }

    // The song goes in first because the arrangement refers to it. A failed ASSERT returns from
    // this helper only, so the calling test carries on and fails again at its own checks.
    void InsertSunday()
    {
        ClsSong song;
        ReadSampleSong(song);
        ASSERT_TRUE(song.Insert()) << Text(song.m_error);
        ClsArrangement sunday;
        ASSERT_TRUE(sunday.FromJson(ReadJsonFixture("songs/morning_light_sunday.json")));
        ASSERT_TRUE(sunday.Insert());
    }

    // The Sunday arrangement, a picture and a pause, in that order, for user 5.
    long long InsertServicePlaylist()
    {
        // The sequences 7, 7 and 3 are wrong on purpose: one is a duplicate and the last is lower
        // than those before it. Insert has to number the items by their place in the list, giving
        // 0, 1 and 2, and the tests rely on those numbers.
        ClsPlaylist playlist;
        playlist.idUser = 5;
        playlist.name = "Sunday service";
        playlist.m_items.AddTail(Item(s_sunday, "", 7));
        playlist.m_items.AddTail(Item(0, "sunrise.jpg", 7));
        playlist.m_items.AddTail(Item(0, "", 3));
        EXPECT_TRUE(playlist.Insert());
        return playlist.m_id;
    }

    // Reads through a new set with an empty condition, so what it finds depends on the signed-in
    // user. An id that did not load gives a null pointer, which callers check before use. The set
    // is gone when the function returns, so the returned pointer has to keep the playlist alive.
    ClsPointer<ClsPlaylist> Load(long long id)
    {
        ClsPlaylistSet set;
        EXPECT_TRUE(set.Load(ClsDataCondition()));
        const auto* node = set.Lookup(id);
        return node != nullptr ? node->m_value : ClsPointer<ClsPlaylist>();
    }

    long long Count(const char* sql) const { return db.Count(sql); }

    SongTestDatabase db;
    LogCapture log;
};

} // namespace

TEST_F(PlaylistTest, ThreeItemPlaylistIsStoredInOrderAndLoadsWithItsArrangement)
{
    InsertSunday();
    long long id = InsertServicePlaylist();
    ASSERT_NE(id, 0);
    // The item was added with sequence 7; a 0 here shows that its place in the list decided the
    // number.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM PlaylistItems WHERE sequence = 0 AND idArrangement = 1601"), 1);
    // An idArrangement of 0 is written as NULL, and the check of the loaded items below expects it
    // back as 0.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM PlaylistItems WHERE sequence = 1 AND idArrangement IS NULL AND "
                    "background = 'sunrise.jpg'"),
              1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM PlaylistItems WHERE sequence = 2 AND idArrangement IS NULL AND "
                    "background = ''"),
              1);

    ClsPointer<ClsPlaylist> stored = Load(id);
    ASSERT_FALSE(stored.IsNull());
    EXPECT_EQ(Text(stored->name), "Sunday service");
    EXPECT_EQ(Items(*stored), (std::vector<std::pair<long, long long>>{{0, s_sunday}, {1, 0}, {2, 0}}));
    const ClsPlaylistItem& first = *stored->m_items.GetHead()->m_value;
    ASSERT_FALSE(first.m_pArrangement.IsNull());
    EXPECT_EQ(first.m_pArrangement->m_pSong->m_id, s_song);
    EXPECT_EQ(first.colourFrom, 0x102030);
    EXPECT_TRUE(stored->m_items.GetTail()->m_value->m_pArrangement.IsNull());

    // JSON: the items nested in order, the pause's arrangement as null; reading it back gives an equal
    // playlist, and saving an equal playlist writes nothing.
    ClsJson json;
    ASSERT_TRUE(stored->ToJson(json));
    EXPECT_EQ(json["items"].GetCount(), 3u);
    EXPECT_EQ(json["items"][2]["idArrangement"].GetType(), ClsJson::eNull);
    EXPECT_EQ(json["items"][1]["sequence"].GetInteger(), 1);
    ClsPlaylist copy;
    ASSERT_TRUE(copy.FromJson(json));
    EXPECT_FALSE(copy != *stored);
    EXPECT_TRUE(stored->Sync(copy));
}

TEST_F(PlaylistTest, ReorderTrimAndDeleteKeepOneRowPerItem)
{
    InsertSunday();
    long long id = InsertServicePlaylist();
    ClsPointer<ClsPlaylist> playlist = Load(id);
    ASSERT_FALSE(playlist.IsNull());

    // The pause moves to the front; the three are renumbered as the editor does.
    ClsPointer<ClsPlaylistItem> pause = playlist->m_items.GetTail()->m_value;
    // The pointer taken above keeps the item alive while it is in no list. The same object goes
    // back in, with its id, so Update can renumber its existing row and the count stays at 3.
    playlist->m_items.RemoveTail();
    playlist->m_items.AddHead(pause);
    // The list is now pause, Sunday, picture, which become 0, 1 and 2.
    long sequence = 0;
    playlist->m_items.ForEach([&](ClsPlaylistItem& item) {
        item.sequence = sequence++;
        return true;
    });
    ASSERT_TRUE(playlist->Update());
    EXPECT_EQ(Count("SELECT COUNT(*) FROM PlaylistItems"), 3);
    EXPECT_EQ(Items(*Load(id)), (std::vector<std::pair<long, long long>>{{0, 0}, {1, s_sunday}, {2, 0}}));
    // The pause and the picture both appear as arrangement 0 in the pairs above, so only the empty
    // background proves that the pause is the one in front.
    EXPECT_EQ(Text(Load(id)->m_items.GetHead()->m_value->background), "");

    // The picture is removed and a new pause added at the end (without the playlist's id: Update gives it).
    playlist->m_items.RemoveTail();
    // After the reordering the tail was the picture at sequence 2, so the new pause takes over
    // that number.
    playlist->m_items.AddTail(Item(0, "", 2));
    playlist->name = "Evening";
    ASSERT_TRUE(playlist->Update());
    EXPECT_EQ(Count("SELECT COUNT(*) FROM PlaylistItems WHERE background = 'sunrise.jpg'"), 0);
    // One row was deleted and one inserted, so the total is 3 again.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM PlaylistItems"), 3);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Playlists WHERE name = 'Evening'"), 1);

    ASSERT_TRUE(playlist->Delete());
    EXPECT_EQ(Count("SELECT COUNT(*) FROM PlaylistItems"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Playlists"), 0);
    // Deleting a playlist takes its items with it but must leave the arrangement they refer to.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Arrangements"), 1);
}

TEST_F(PlaylistTest, WorkingCopySavedTwiceThroughSyncNeverDuplicatesItems)
{
    InsertSunday();
    // The working-copy tests follow the same steps: shared stands for the stored state, copy is
    // edited, Sync writes the difference between the two, and assigning copy to shared afterwards
    // makes shared match the database again.
    ClsPointer<ClsPlaylist> shared = Load(InsertServicePlaylist());
    ASSERT_FALSE(shared.IsNull());

    // An editor's working copy: its items are its own, with the light arrangements.
    ClsPlaylist copy;
    copy = *shared;
    EXPECT_FALSE(copy != *shared);
    // The items must be separate objects, while the light arrangement behind them is the same
    // object in both playlists.
    EXPECT_NE(copy.m_items.GetHead()->m_value.GetData(), shared->m_items.GetHead()->m_value.GetData());
    EXPECT_EQ(copy.m_items.GetHead()->m_value->m_pArrangement.GetData(),
              shared->m_items.GetHead()->m_value->m_pArrangement.GetData());
    // If the assignment had copied only pointers, this write would show up in shared too. The
    // value is put back to 2 before the save so that it doesn't count as an edit.
    copy.m_items.GetTail()->m_value->sequence = 9;
    EXPECT_EQ(shared->m_items.GetTail()->m_value->sequence, 2);

    // Two new pauses, saved; the copy's new items take the ids the save gave them.
    copy.m_items.GetTail()->m_value->sequence = 2;
    copy.m_items.AddTail(Item(0, "", 3));
    copy.m_items.AddTail(Item(0, "", 4));
    ASSERT_TRUE(shared->Sync(copy));
    // Sync has to write the new ids into the copy itself. An item left at id 0 would look new to
    // the next save and be inserted a second time.
    copy.m_items.ForEach([](ClsPlaylistItem& item) {
        EXPECT_NE(item.m_id, 0);
        return true;
    });
    *shared = copy;
    EXPECT_EQ(Count("SELECT COUNT(*) FROM PlaylistItems"), 5);

    // Saving the same copy again, or after one more item, inserts only what is new.
    ASSERT_TRUE(shared->Sync(copy));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM PlaylistItems"), 5);
    copy.m_items.AddTail(Item(s_sunday, "", 5));
    ASSERT_TRUE(shared->Sync(copy));
    *shared = copy;
    // Both sides are equal by now, so this save adds nothing: five rows plus the one new item make
    // 6.
    ASSERT_TRUE(shared->Sync(copy));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM PlaylistItems"), 6);
    EXPECT_EQ(Items(*Load(shared->m_id)), (std::vector<std::pair<long, long long>>{
                                              {0, s_sunday}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, s_sunday}}));
}

// A save refused half-way (the second new item) leaves the database as it was, and the working copy
// as the user left it: its new items are new again, so saving it once the database takes it stores every
// item once, also on an installation that has no id block of its own yet.
TEST_F(PlaylistTest, WorkingCopySavedAgainAfterARefusedSyncStoresEveryItemOnce)
{
    InsertSunday();
    ClsPointer<ClsPlaylist> shared = Load(InsertServicePlaylist());
    ASSERT_FALSE(shared.IsNull());
    ClsPlaylist copy;
    copy = *shared;
    copy.m_items.RemoveHead();
    copy.m_items.AddTail(Item(0, "first.jpg", 3));
    copy.m_items.AddTail(Item(0, "second.jpg", 4));
    // With the Sunday item gone, the picture becomes 0, the pause 1, first.jpg 2 and second.jpg 3.
    // The last two are the numbers checked after the successful save.
    long sequence = 0;
    copy.m_items.ForEach([&](ClsPlaylistItem& item) {
        item.sequence = sequence++;
        return true;
    });
    ASSERT_TRUE(ClsDatabase::GetSingleton()->SetClientId(0));
    // In SQLite, ABORT undoes just the failing statement and leaves the transaction open. Anything
    // the save did before it reached second.jpg is therefore taken back only if the save itself
    // rolls back.
    db.Run("CREATE TRIGGER refuse BEFORE INSERT ON PlaylistItems WHEN NEW.background = 'second.jpg' "
           "BEGIN SELECT RAISE(ABORT, 'refused'); END");

    EXPECT_FALSE(shared->Sync(copy));
    // The three old rows include the Sunday item that the copy had dropped, so its removal must be
    // undone along with any insert.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM PlaylistItems"), 3);
    EXPECT_EQ(Items(*Load(shared->m_id)), (std::vector<std::pair<long, long long>>{{0, s_sunday}, {1, 0}, {2, 0}}));
    EXPECT_EQ(shared->m_items.GetCount(), 3u);
    // Id 0 marks an item as new. An id left over from the refused save would make the item look
    // stored, although it has no row.
    EXPECT_EQ(copy.m_items.GetTail()->m_value->m_id, 0);
    EXPECT_EQ(copy.m_items.GetTail()->m_prev->m_value->m_id, 0);

    db.Run("DROP TRIGGER refuse");
    ASSERT_TRUE(shared->Sync(copy));
    *shared = copy;
    ASSERT_TRUE(shared->Sync(copy));
    // Three rows, less the Sunday item, plus the two pictures.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM PlaylistItems"), 4);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM PlaylistItems WHERE background = 'first.jpg' AND sequence = 2"), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM PlaylistItems WHERE background = 'second.jpg' AND sequence = 3"), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM PlaylistItems WHERE idArrangement = 1601"), 0);
}

TEST_F(PlaylistTest, AnotherUsersPlaylistsNeverLoad)
{
    InsertSunday();
    long long own = InsertServicePlaylist();
    db.Run("INSERT INTO Playlists VALUES(90, 6, 'Theirs')");
    // The values go by column position: id, playlist, sequence, arrangement, background and the
    // two colours. A column added to the table makes this statement fail until a value is added
    // here.
    db.Run("INSERT INTO PlaylistItems VALUES(91, 90, 0, 1601, '', 0, 0)");

    struct Case {
        const char* m_name;
        ClsDataCondition m_where;
        std::vector<long long> m_ids;
    };
    // The last case shows why the caller's condition must be bracketed before the owner test is
    // joined to it. AND binds tighter than OR, so "idUser = 5 AND id = 90 OR 1 = 1" would be true
    // for each row, including playlist 90.
    const Case cases[] = {
        {"everything", ClsDataCondition(), {own}},
        {"their id", ClsDataCondition("id = 90"), {}},
        {"a widening condition", ClsDataCondition("id = 90 OR 1 = 1"), {own}},
    };
    for (const Case& c : cases) {
        ClsPlaylistList list;
        ASSERT_TRUE(list.Load(c.m_where, "name")) << c.m_name;
        std::vector<long long> ids;
        list.ForEach([&](ClsPlaylist& playlist) {
            ids.push_back(playlist.m_id);
            return playlist.m_items.GetCount() == 3;
        });
        EXPECT_EQ(ids, c.m_ids) << c.m_name;
    }

    // No data changes here. Switching the session's user is enough to make playlist 90 visible and
    // to hide the other one.
    ClsSession::GetCurrentSession()->idUser = 6;
    ClsPlaylistSet theirs;
    ASSERT_TRUE(theirs.Load(ClsDataCondition()));
    ASSERT_EQ(theirs.GetCount(), 1u);
    EXPECT_EQ(theirs.Lookup(90)->m_value->m_items.GetCount(), 1u);
    // The capture covers the loads of both users, so neither may report items of the other user's
    // playlist as orphaned.
    EXPECT_FALSE(log.Contains("Orphaned"));
}

TEST_F(PlaylistTest, DeletingAnArrangementRemovesItsItemsAndLeavesAGapInOrder)
{
    InsertSunday();
    long long id = InsertServicePlaylist();
    db.Run("INSERT INTO Arrangements VALUES(1602, 1201, 5, 'Own', '', 0, 0, 0, 0, 0)");
    std::string item = "INSERT INTO PlaylistItems VALUES(95, " + std::to_string(id) + ", 3, 1602, '', 0, 0)";
    db.Run(item.c_str());

    ClsArrangementSet set(false);
    set.setInclude(true, true);
    ASSERT_TRUE(set.Load(ClsDataCondition("id = 1601")));
    ASSERT_TRUE(set.Lookup(s_sunday)->m_value->Delete());

    ClsPointer<ClsPlaylist> playlist = Load(id);
    ASSERT_FALSE(playlist.IsNull());
    // The items that remain keep their numbers 1, 2 and 3. Sequences give an order but need not
    // start at 0 or be without gaps until the playlist is saved again.
    EXPECT_EQ(Items(*playlist), (std::vector<std::pair<long, long long>>{{1, 0}, {2, 0}, {3, 1602}}));
    EXPECT_EQ(playlist->m_items.GetTail()->m_value->m_pArrangement->m_id, 1602);
}

TEST_F(PlaylistTest, RequestFiltersBindOrParseEveryValue)
{
    InsertSunday();
    long long service = InsertServicePlaylist();
    ClsPlaylist pauses;
    pauses.idUser = 5;
    pauses.name = "Pauses only";
    pauses.m_items.AddTail(Item(0, ""));
    ASSERT_TRUE(pauses.Insert());

    struct Case {
        Pairs m_parameters;
        bool m_ok;
        std::vector<long long> m_ids;
    };
    // The name matches as a part of the text and is bound, so the quote in the third case is just
    // a character to search for. idArrangement is parsed as a list of numbers and keeps playlists
    // with no arrangement outside that list: "1602, 7" drops the service, which uses 1601, while
    // the playlist of pauses passes because it has none. Text that is not such a list, an empty
    // value and an unknown name are refused.
    const std::vector<Case> cases = {
        {{}, true, {service, pauses.m_id}},
        {{{"name", "service"}}, true, {service}},
        {{{"name", "' OR 1 = 1 --"}}, true, {}},
        {{{"idArrangement", "1601"}}, true, {service, pauses.m_id}},
        {{{"idArrangement", "1602, 7"}}, true, {pauses.m_id}},
        {{{"idArrangement", "1601) OR (1 = 1"}}, false, {}},
        {{{"idArrangement", ""}}, false, {}},
        {{{"owner", "5"}}, false, {}},
    };
    for (const Case& c : cases) {
        ClsPlaylistList list;
        EXPECT_EQ(list.LoadFromRequest(Parameters(c.m_parameters)), c.m_ok);
        if (!c.m_ok) {
            EXPECT_EQ(Text(list.m_error), "Bad Request");
        }
        std::vector<long long> ids;
        list.ForEach([&](ClsPlaylist& playlist) {
            ids.push_back(playlist.m_id);
            return true;
        });
        // Sorting makes the check independent of the load order. The expected lists put the
        // service first because it was inserted first and should have the lower id.
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, c.m_ids);
    }

    ClsDataCondition where;
    EXPECT_TRUE(ClsPlaylistItem::ProcessFilterParameters(Parameters({{"idPlaylist", "1"}, {"sequence", "2"}}), where));
    // The condition's text holds placeholders only; the values 1 and 2 travel separately, so they
    // can't change the SQL.
    EXPECT_EQ(Text(where.GetText()), "idPlaylist = ? AND sequence = ?");
    EXPECT_FALSE(ClsPlaylistItem::ProcessFilterParameters(Parameters({{"name", "x"}}), where));
}

TEST_F(PlaylistTest, LightArrangementsKeepTheOwnerAndShareTheirSong)
{
    InsertSunday();
    db.Run("INSERT INTO Arrangements VALUES(1602, 1201, 5, 'Own', '', 0, 0, 0, 0, 0)");

    ClsArrangementSimpleSet set(false);
    set.setInclude(true, true);
    ASSERT_TRUE(set.Load(ClsDataCondition()));
    ASSERT_EQ(set.GetCount(), 2u);
    ClsArrangementSimple& sunday = *set.Lookup(s_sunday)->m_value;
    ClsArrangementSimple& own = *set.Lookup(1602)->m_value;
    // Arrangements of the same song must share one song object rather than each holding a copy.
    EXPECT_EQ(sunday.m_pSong.GetData(), own.m_pSong.GetData());
    EXPECT_FALSE(sunday.m_user_owned);
    EXPECT_TRUE(own.m_user_owned);
    EXPECT_TRUE(own.canChange());

    // A default read back keeps NULL; JSON with an owner writes it, JSON without one writes NULL.
    sunday.name = "Sunday again";
    ASSERT_TRUE(sunday.Update());
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Arrangements WHERE id = 1601 AND idUser IS NULL"), 1);
    ClsArrangementSimple fromJson;
    ASSERT_TRUE(fromJson.FromJson(Parse(R"({"id": 1603, "idSong": 1201, "idUser": 6, "name": "Theirs"})")));
    ASSERT_TRUE(fromJson.Insert());
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Arrangements WHERE id = 1603 AND idUser = 6"), 1);
    // The same object is filled a second time after holding owner 6, so FromJson must clear an
    // owner that the JSON leaves out.
    ASSERT_TRUE(fromJson.FromJson(Parse(R"({"id": 1604, "idSong": 1201, "name": "Nobody's"})")));
    ASSERT_TRUE(fromJson.Insert());
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Arrangements WHERE id = 1604 AND idUser IS NULL"), 1);

    // Only the row is deleted: an arrangement with slots stays.
    EXPECT_FALSE(sunday.Delete());
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Arrangements WHERE id = 1601"), 1);
    // fromJson now stands for 1604, which was stored without slots, so its row can go. 1603 stays
    // in the table.
    EXPECT_TRUE(fromJson.Delete());

    // Defaults only, in the order of a Songs column, with a bound song condition.
    ClsArrangementSimpleList list;
    list.SetInclude(true, false);
    ClsDataCondition songWhere;
    songWhere.And("title", ClsFilterForm::eEquals, "Morning Light");
    ASSERT_TRUE(list.Load(ClsDataCondition(), songWhere, "Songs.title, Arrangements.id"));
    std::vector<long long> ids;
    list.ForEach([&](ClsArrangementSimple& arrangement) {
        ids.push_back(arrangement.m_id);
        return true;
    });
    // 1602 and 1603 have owners and 1604 has been deleted, which leaves the Sunday arrangement as
    // the only default.
    EXPECT_EQ(ids, (std::vector<long long>{s_sunday}));

    ClsArrangementSimpleSet neither(false);
    // Asking for neither defaults nor owned arrangements is an error, not an empty result.
    EXPECT_FALSE(neither.Load(ClsDataCondition()));
}

TEST_F(PlaylistTest, LightArrangementsWithoutTextsSkipFactsLyricsAndCaches)
{
    InsertSunday();
    // The caches are shared by the process, so entries from an earlier test would make the misses
    // expected below turn into hits.
    ForgetCachedRecords();
    ClsArrangementSimpleSet bare(false);
    bare.setInclude(true, false);
    bare.m_texts = false;
    ASSERT_TRUE(bare.Load(ClsDataCondition()));
    ASSERT_EQ(bare.GetCount(), 1u);
    const ClsSongSimple& song = *bare.Lookup(s_sunday)->m_value->m_pSong;
    EXPECT_FALSE(song.title.IsEmpty());
    EXPECT_TRUE(song.themes.IsEmpty() && song.lyrics.IsEmpty() && song.genre.IsEmpty());
    ClsPointer<ClsSongSimple> cachedSong;
    ClsPointer<ClsArrangementSimple> cachedArrangement;
    // A record loaded without texts must stay out of the caches, or a later full load would be
    // handed a song with empty lyrics.
    EXPECT_FALSE(GetSongSimpleCache().Get(song.m_id, cachedSong));
    EXPECT_FALSE(GetDefaultArrangementSimpleCache().Get(s_sunday, cachedArrangement));

    // A cached load afterwards still reads the texts.
    ClsArrangementSimpleSet full(true);
    full.setInclude(true, false);
    ASSERT_TRUE(full.Load(ClsDataCondition()));
    const ClsSongSimple& whole = *full.Lookup(s_sunday)->m_value->m_pSong;
    EXPECT_FALSE(whole.themes.IsEmpty());
    EXPECT_FALSE(whole.lyrics.IsEmpty());
    // Drops the records that the full load cached, which belong to this test's database.
    ForgetCachedRecords();
}

TEST_F(PlaylistTest, ServerLoadOfLightArrangementsReadsDefaultsFromTheCache)
{
    InsertSunday();
    // The flag is static and applies to all data objects until it is switched back below.
    ClsDataObjectBase::setServer(true);
    ClsArrangementSimpleSet first(true);
    ASSERT_TRUE(first.LoadFromRequest(Parameters({{"default", "true"}})));
    ClsArrangementSimpleSet second(false);
    // This set is built with caching off, so it is the useCache parameter that sends it to the
    // cache filled by the first load.
    ASSERT_TRUE(second.LoadFromRequest(Parameters({{"default", "true"}, {"useCache", "true"}})));
    ClsDataObjectBase::setServer(false);
    ASSERT_EQ(second.GetCount(), 1u);
    // Equal addresses prove the cache was used, since a second read of the row would have built
    // another object.
    EXPECT_EQ(first.Lookup(s_sunday)->m_value.GetData(), second.Lookup(s_sunday)->m_value.GetData());
}

TEST_F(PlaylistTest, PlaylistStepsGiveOldPlaylistsTheFirstUserAndLogThem)
{
    // A second database, stopped at schema step 28, where Playlists has no owner column and
    // PlaylistItems has only four columns. The short inserts below fit that old layout and must
    // run before the upgrade.
    SongTestDatabase old(true, 28);
    old.Run("INSERT INTO Users(id) VALUES(3)");
    old.Run("INSERT INTO Users(id) VALUES(4)");
    old.Run("INSERT INTO Playlists VALUES(1, 'Old')");
    old.Run("INSERT INTO PlaylistItems VALUES(2, 1, 0, NULL)");
    old.UpgradeTo(69);
    // Of users 3 and 4, the one with the lowest id becomes the owner.
    EXPECT_EQ(old.Count("SELECT COUNT(*) FROM Playlists WHERE id = 1 AND idUser = 3 AND name = 'Old'"), 1);
    EXPECT_EQ(old.Count("SELECT COUNT(*) FROM TempPlaylists"), 1);
    EXPECT_EQ(old.Count("SELECT COUNT(*) FROM PlaylistItems WHERE id = 2 AND background = '' AND colourTo = 0"), 1);
    EXPECT_EQ(old.Count("SELECT COUNT(*) FROM Changes WHERE idTable = 4 AND idObject = 1 AND idUser = 3"), 1);
}

// ---- plays ----

namespace {

// Inherits the users, the session and the database. Plays need just the song, so the Sunday
// arrangement is not inserted here.
class PlayTest : public PlaylistTest {
protected:
    void InsertPlay(long long id, long long idUser, const char* datetime, double length, bool screen, bool subscribed)
    {
        ClsPlay play;
        play.m_id = id;
        play.idUser = idUser;
        play.idSong = s_song;
        play.datetime.SetString(datetime);
        play.length = length;
        play.externalScreen = screen;
        play.subscribed = subscribed;
        ASSERT_TRUE(play.Insert());
    }

    void InsertPlays()
    {
        ClsSong song;
        ReadSampleSong(song);
        ASSERT_TRUE(song.Insert());
        // The rows sit on the edges of the filters: play 12 lasts exactly 30 and play 13 just
        // over, and the first four cover each combination of the two flags. Play 15 has the same
        // time as play 12 but belongs to user 6, so it must not turn up in any result for user 5.
        InsertPlay(11, 5, "2026-03-01 10:00:00", 12.5, false, false);
        InsertPlay(12, 5, "2026-03-08 10:00:00", 30, true, false);
        InsertPlay(13, 5, "2026-03-15 10:00:00", 30.5, false, true);
        InsertPlay(14, 5, "2026-03-22 10:00:00", 240, true, true);
        InsertPlay(15, 6, "2026-03-08 10:00:00", 20, false, false);
    }

    // Keeps the list's own order, so the filter cases also check that plays come back from 11
    // upwards.
    std::vector<long long> Ids(const ClsPlayList& list)
    {
        std::vector<long long> ids;
        list.ForEach([&](ClsPlay& play) {
            ids.push_back(play.m_id);
            return true;
        });
        return ids;
    }
};

} // namespace

TEST_F(PlayTest, FiltersSelectTheUsersPlaysByPeriodLengthAndFlags)
{
    InsertPlays();
    struct Case {
        Pairs m_parameters;
        bool m_ok;
        std::vector<long long> m_ids;
    };
    // The lower bounds exclude their own value and the upper bounds include it: "since" 8 March
    // leaves out play 12 while "upto" the same moment keeps it, and "longer" and "shorter" treat
    // 30 alike. Neighbouring periods therefore never share a play. A hostile idSong is accepted
    // but bound as one value, which matches no song. idUser is refused because the owner comes
    // from the session.
    const std::vector<Case> cases = {
        {{}, true, {11, 12, 13, 14}},
        {{{"since", "2026-03-08 10:00:00"}}, true, {13, 14}},
        {{{"upto", "2026-03-08 10:00:00"}}, true, {11, 12}},
        {{{"since", "2026-03-01 10:00:00"}, {"upto", "2026-03-15 10:00:00"}}, true, {12, 13}},
        {{{"longer", "30"}}, true, {13, 14}},
        {{{"shorter", "30"}}, true, {11, 12}},
        {{{"idSong", "1201 OR 1 = 1"}}, true, {}},
        {{{"externalScreen", "1"}}, true, {12, 14}},
        {{{"subscribed", "1"}, {"externalScreen", "0"}}, true, {13}},
        {{{"idSong", "1201"}, {"id", "14"}}, true, {14}},
        {{{"idUser", "6"}}, false, {}},
    };
    for (const Case& c : cases) {
        ClsPlayList list;
        EXPECT_EQ(list.LoadFromRequest(Parameters(c.m_parameters)), c.m_ok);
        if (!c.m_ok) {
            EXPECT_EQ(Text(list.m_error), "Bad Request");
        }
        EXPECT_EQ(Ids(list), c.m_ids);
    }
}

TEST_F(PlayTest, PlaysLoadOnlyForTheSignedInUserAndKeepANullUpload)
{
    InsertPlays();
    ClsPlaySet set;
    // User 5 has four plays; a fifth in the result would mean that the OR had escaped the owner
    // test.
    ASSERT_TRUE(set.Load(ClsDataCondition("1 = 1 OR idUser = 6")));
    EXPECT_EQ(set.GetCount(), 4u);
    const ClsPlay& play = *set.Lookup(12)->m_value;
    EXPECT_TRUE(play.uploaded.IsNull());
    EXPECT_EQ(Text(play.datetime.GetString()), "2026-03-08 10:00:00");
    // A null upload time is stored as an empty string, not as NULL. This count goes straight to
    // the table, so it includes the play of user 6.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Plays WHERE uploaded = ''"), 5);

    ClsJson json;
    ASSERT_TRUE(play.ToJson(json));
    EXPECT_EQ(json["externalScreen"].GetType(), ClsJson::eBool);
    EXPECT_EQ(json["subscribed"].GetType(), ClsJson::eBool);
    EXPECT_EQ(json["length"].GetType(), ClsJson::eReal);
    ClsPlay back;
    ASSERT_TRUE(back.FromJson(json));
    EXPECT_FALSE(back != play);

    ClsSession::GetCurrentSession()->idUser = 0;
    ClsPlayList nobody;
    // With nobody signed in the load succeeds and is empty; it does not fail.
    ASSERT_TRUE(nobody.Load(ClsDataCondition(), ClsString()));
    EXPECT_TRUE(nobody.IsEmpty());

    // The server stamps its time of receipt.
    ClsDataObjectBase::setServer(true);
    // The copy starts with the null upload time of play 12, so a time found after Insert was set
    // by Insert. It needs an id of its own because 12 is taken.
    ClsPlay received(play);
    received.m_id = 20;
    // The result is kept and the server flag switched back before the ASSERT, which would
    // otherwise leave the test with the flag still on.
    bool inserted = received.Insert();
    ClsDataObjectBase::setServer(false);
    ASSERT_TRUE(inserted);
    EXPECT_FALSE(received.uploaded.IsNull());
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Plays WHERE id = 20 AND uploaded <> ''"), 1);
}
