// Arrangements on a real database file with the sample song: the Sunday arrangement (a slot with its own
// pages) through JSON, Insert, the loader and back; saving after a reorder; a user's copy that leaves its
// source alone; deletion with everything that hangs off it; the owner rule; request filters. Then the
// walk over the section graph, the editor's rules on A B C D and the lyric texts.
#include "arrangement.h"
#include "client.h"
#include "session.h"
#include "song.h"
#include "songFixture.h"
#include "support.h"

#include <algorithm>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Ids fixed by the sample JSON files. The tests below also use further ids from them as plain
// numbers: slots 1701 to 1704 in playing order (verse, quiet chorus, plain chorus, instrumental)
// and pages 1801 to 1803, the quiet chorus's own. Changing a fixture means changing these numbers
// too.
constexpr long long s_song = 1201;
constexpr long long s_sunday = 1601;
constexpr long long s_instrumental = 301, s_verse = 302, s_chorus = 303;


// The arrangement's JSON without the keys that do not travel back (the unused sections under their two
// spellings, and the song).
std::string Canonical(ClsJson json)
{
    ClsMap<ClsString, ClsJson>& members = json.GetMap();
    // Lookup gives null for a key that is not there, and that null goes straight into Remove.
    // ToJson writes only the first of these three keys, so Remove has to accept null for the other
    // two.
    for (const char* key : {"unsedSections", "unusedSections", "song"})
        members.Remove(members.Lookup(key));
    return CanonicalJson(json);
}

std::string Canonical(const ClsArrangement& arrangement)
{
    ClsJson json;
    // A failed ToJson marks the test as failed but does not stop it, so the comparison still runs
    // on whatever was written.
    EXPECT_TRUE(arrangement.ToJson(json));
    return Canonical(json);
}

std::vector<long long> SlotIds(const ClsArrangement& arrangement)
{
    std::vector<long long> ids;
    arrangement.m_sections.ForEach([&](ClsArrangementSection& slot) {
        ids.push_back(slot.m_id);
        return true;
    });
    return ids;
}

// Gives the slots the sequence numbers 0, 1, 2 and so on in list order. The edit methods rearrange
// the list, and the tests call this before Update or Sync so that a later load returns the slots
// in the edited order: 1701, 1703, 1702 are stored as 0, 1, 2.
void Renumber(ClsArrangement& arrangement)
{
    long sequence = 0;
    arrangement.m_sections.ForEach([&](ClsArrangementSection& slot) {
        slot.sequence = sequence++;
        return true;
    });
}

// Finds a slot by its position from 0, or gives a null pointer past the end. The result is the
// very object in the list, so a page added through it belongs to the arrangement. Most callers use
// it unchecked and must pass a position that exists.
ClsPointer<ClsArrangementSection> SlotAt(const ClsArrangement& arrangement, unsigned long index)
{
    auto* node = arrangement.m_sections.GetHead();
    for (unsigned long i = 0; node != nullptr && i < index; ++i)
        node = node->m_next;
    return node != nullptr ? node->m_value : ClsPointer<ClsArrangementSection>();
}

// A working copy as an editor keeps one: the row and song, with copies of the slots sharing their pages.
ClsArrangement WorkingCopy(const ClsArrangement& arrangement)
{
    ClsArrangement copy(arrangement);
    // The slots are put in anew as separate objects. If both lists held the same slot objects,
    // renumbering the working copy would also change the stored arrangement, and Sync would have
    // no difference to find.
    copy.m_sections.RemoveAll();
    arrangement.m_sections.ForEach([&](ClsArrangementSection& slot) {
        ClsPointer<ClsArrangementSection> mine(new ClsArrangementSection(slot));
        // Section and pages are assigned by hand so that the new slot has them whatever the slot's
        // copy constructor carries over. The slot id comes from the copy, which lets Sync match it
        // to its row.
        mine->m_pSection = slot.m_pSection;
        mine->m_overridden_pages = slot.m_overridden_pages;
        return copy.m_sections.AddTail(mine) != nullptr;
    });
    return copy;
}

class ArrangementTest : public ::testing::Test {
protected:
    ArrangementTest() : db(true) {}
    // Several tests sign in a user by writing to the current session, which outlives the fixture.
    // Setting a fresh session here keeps user 5 from being signed in for the next test.
    ~ArrangementTest() override { ClsSession::SetCurrentSession(ClsSession()); }

    // Stores the song first, because the arrangement's slots refer to its sections. A failed
    // ASSERT leaves only this helper, not the calling test, which is why tests check the result of
    // Load for null before using it.
    void InsertSunday()
    {
        ClsSong song;
        ReadSampleSong(song);
        ASSERT_TRUE(song.Insert()) << Text(song.m_error);
        ClsArrangement sunday;
        ASSERT_TRUE(sunday.FromJson(ReadJsonFixture("songs/morning_light_sunday.json")));
        ASSERT_TRUE(sunday.Insert());
    }

    // Reads one arrangement through the set, or gives null when the id is not found. The set is
    // built with false, so it reads the rows instead of taking cached objects. A default
    // arrangement read this way becomes the cache entry, so later changes to the returned object
    // are seen through the cache too.
    ClsPointer<ClsArrangement> Load(long long id)
    {
        ClsArrangementSet set(false);
        // The first flag admits default arrangements (no owner), the second those of the signed-in
        // user. With both false, Load refuses to run.
        set.setInclude(true, true);
        ClsString where;
        where.Format("id = %lld", id);
        EXPECT_TRUE(set.Load(where));
        const auto* node = set.Lookup(id);
        return node != nullptr ? node->m_value : ClsPointer<ClsArrangement>();
    }

    long long Count(const char* sql) const { return db.Count(sql); }

    SongTestDatabase db;
    // Declared after db, so it is built after the database and destroyed before it.
    LogCapture log;
};

} // namespace

TEST_F(ArrangementTest, ArrangementWithOverriddenPagesRoundTripsThroughTheDatabase)
{
    InsertSunday();
    ClsPointer<ClsArrangement> stored = Load(s_sunday);
    ASSERT_FALSE(stored.IsNull());
    // Both sides are compared in canonical form, without the keys that are written but not read
    // back. A field lost by Insert or by the loader shows up here as a text difference.
    EXPECT_EQ(Canonical(*stored), Canonical(ReadJsonFixture("songs/morning_light_sunday.json")));

    // What the loader adds: the song, the sections, the back references; pages in offset order.
    EXPECT_EQ(stored->m_pSong->m_id, s_song);
    EXPECT_EQ(SlotAt(*stored, 1)->m_pSection->m_id, s_chorus);
    // Compares addresses: the slot must point back to this very object, not to an equal copy of
    // the arrangement.
    EXPECT_EQ(SlotAt(*stored, 1)->m_pArrangement.Get(), stored.GetData());
    EXPECT_EQ(SlotAt(*stored, 1)->m_overridden_pages.GetTail()->m_value->m_id, 1803);
    // The four slots use all three sections of the song, the chorus twice, so none is left over.
    EXPECT_TRUE(stored->m_unused_sections.IsEmpty());
    EXPECT_TRUE(stored->isValid(stored->m_sections));
    EXPECT_FALSE(stored->m_user_owned);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Arrangements WHERE idUser IS NULL"), 1);

    // The default arrangement is cached; the wire spelling of the unused sections is the server's.
    ClsPointer<ClsArrangement> cached;
    // Load has put the arrangement into the cache, so this finds it without a further read.
    EXPECT_TRUE(GetDefaultArrangementCache().Get(s_sunday, cached));
    ClsJson json;
    ASSERT_TRUE(stored->ToJson(json));
    EXPECT_NE(json.GetMap().Lookup("unsedSections"), nullptr);
    EXPECT_EQ(json.GetMap().Lookup("unusedSections"), nullptr);
    EXPECT_EQ(json.GetMap().Lookup("song"), nullptr);
    EXPECT_FALSE(log.Contains("Error"));
}

TEST_F(ArrangementTest, UnusedSectionsAreReadUnderTheirOwnKeyOnly)
{
    InsertSunday();
    ClsPointer<ClsArrangement> stored = Load(s_sunday);
    ASSERT_FALSE(stored.IsNull());
    // Position 0 is the only slot that plays the verse, so removing it leaves section 302 without
    // a slot. The list of unused sections is worked out on loading, hence the Update and the
    // second Load.
    stored->deleteSectionFromPosition(0);   // the verse is no longer used
    Renumber(*stored);
    ASSERT_TRUE(stored->Update());
    ClsPointer<ClsArrangement> shorter = Load(s_sunday);
    ASSERT_EQ(shorter->m_unused_sections.GetCount(), 1u);
    EXPECT_EQ(shorter->m_unused_sections.GetHead()->m_value->m_id, s_verse);

    ClsJson json;
    ASSERT_TRUE(shorter->ToJson(json));
    ClsArrangement read;
    ASSERT_TRUE(read.FromJson(json));
    EXPECT_TRUE(read.m_unused_sections.IsEmpty());
    // The same content is now also present under the key that FromJson reads. Reading into the
    // same object again gives one unused section, where the JSON straight from ToJson gave none.
    json["unusedSections"] = json["unsedSections"];
    ASSERT_TRUE(read.FromJson(json));
    EXPECT_EQ(read.m_unused_sections.GetCount(), 1u);
}

TEST_F(ArrangementTest, UpdateAfterAReorderLeavesNoDuplicateSlotRows)
{
    InsertSunday();
    ClsPointer<ClsArrangement> stored = Load(s_sunday);
    ASSERT_FALSE(stored.IsNull());
    // Pages without a slot are the song's own default pages. Their number is taken first, to show
    // afterwards that saving a slot's pages neither added to them nor removed any.
    const long long defaultPages = Count("SELECT COUNT(*) FROM Pages WHERE idArrangementSection IS NULL");

    // The quiet chorus moves after the plain one, gains a page, and a new chorus slot comes in.
    stored->moveSectionFromPosition(1, 2);
    ClsPointer<ClsPage> page(new ClsPage);
    page->idState = 504;
    page->lyrics = "Sing on";
    page->offset = 12.0;
    SlotAt(*stored, 2)->m_overridden_pages.AddTail(page);
    // The new slot has no id yet, so Update inserts a row for it and writes the new id back into
    // this object. The order check below reads it from again->m_id.
    ClsPointer<ClsArrangementSection> again(new ClsArrangementSection);
    again->idSection = s_chorus;
    again->m_pSection = SlotAt(*stored, 1)->m_pSection;
    // The rule is asked before the edit, on the list without the new slot. Position 3 puts a third
    // chorus before the instrumental.
    ASSERT_TRUE(stored->canInsertSection(again, 3));
    stored->insertSection(again, 3);
    Renumber(*stored);
    ASSERT_TRUE(stored->Update());

    EXPECT_EQ(Count("SELECT COUNT(*) FROM ArrangementSections"), 5);
    // Three pages came with the fixture and one was added, all on the quiet chorus. More than four
    // would mean that the moved slot's pages were inserted again instead of updated.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Pages WHERE idArrangementSection IS NOT NULL"), 4);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Pages WHERE idArrangementSection IS NULL"), defaultPages);
    ClsPointer<ClsArrangement> again_loaded = Load(s_sunday);
    EXPECT_EQ(SlotIds(*again_loaded), (std::vector<long long>{1701, 1703, 1702, again->m_id, 1704}));
    EXPECT_EQ(SlotAt(*again_loaded, 2)->m_overridden_pages.GetCount(), 4u);
    EXPECT_FALSE(*again_loaded != *stored);

    // Saved again unchanged, nothing is added.
    ASSERT_TRUE(again_loaded->Update());
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ArrangementSections"), 5);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Pages"), defaultPages + 4);
}

TEST_F(ArrangementTest, SyncGivesNewSlotsAndPagesTheirIdsSoSyncingAgainAddsNothing)
{
    // An editor's working copy: copies of the slots, one new chorus slot with a page of its own.
    InsertSunday();
    ClsPointer<ClsArrangement> stored = Load(s_sunday);
    ASSERT_FALSE(stored.IsNull());
    ClsArrangement working = WorkingCopy(*stored);
    ClsPointer<ClsArrangementSection> added(new ClsArrangementSection);
    added->idSection = s_chorus;
    added->m_pSection = SlotAt(*stored, 1)->m_pSection;
    ClsPointer<ClsPage> page(new ClsPage);
    page->idState = 504;
    page->lyrics = "Once more";
    added->m_overridden_pages.AddTail(page);
    // Position 3 is before the instrumental, so the new chorus becomes the fourth of five slots.
    working.insertSection(added, 3);
    Renumber(working);
    const long long slots = Count("SELECT COUNT(*) FROM ArrangementSections");
    const long long pages = Count("SELECT COUNT(*) FROM Pages");

    // Sync compares the stored arrangement with the working copy and writes the differences. New
    // ids go into the objects of the working copy, so added and page, which it holds by pointer,
    // have theirs afterwards. Without that a second Sync would take them for new and insert them
    // again.
    ASSERT_TRUE(stored->Sync(working));
    EXPECT_NE(added->m_id, 0);
    EXPECT_NE(page->m_id, 0);
    EXPECT_EQ(page->idArrangementSection, added->m_id);
    *stored = working;

    // The next edit, from a copy of what was saved, updates the rows the first Sync made.
    ClsArrangement again = WorkingCopy(*stored);
    // Moves the slot that the first Sync inserted to the front. The list order changes but the ids
    // stay, so the counts below must still show just one slot and one page more than at the start.
    again.moveSectionFromPosition(3, 0);
    Renumber(again);
    ASSERT_TRUE(stored->Sync(again));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ArrangementSections"), slots + 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Pages"), pages + 1);
    EXPECT_EQ(SlotIds(*Load(s_sunday)), SlotIds(again));
    EXPECT_EQ(SlotIds(again).front(), added->m_id);
}

TEST_F(ArrangementTest, UserCopyLeavesTheCachedSourceAsItWasAndOwnsItsPages)
{
    InsertSunday();
    // The user row goes in before an arrangement is stored with this owner. The session is set as
    // well, because loading a user's own arrangements goes by the signed-in user.
    db.Run("INSERT INTO Users(id) VALUES(5)");
    ClsSession::GetCurrentSession()->idUser = 5;
    ClsPointer<ClsArrangement> source = Load(s_sunday);
    ASSERT_FALSE(source.IsNull());
    ClsPointer<ClsArrangement> cached;
    ASSERT_TRUE(GetDefaultArrangementCache().Get(s_sunday, cached));
    // The source is the cached object itself. If InsertCopy wrote new ids or back references into
    // it, whoever takes the arrangement from the cache would see the changes.
    ASSERT_EQ(cached.GetData(), source.GetData());
    const std::string before = Canonical(*source);

    ClsArrangement copy;
    copy.idUser = 5;
    copy.name = "Mine";
    ASSERT_TRUE(copy.InsertCopy(*source));

    EXPECT_EQ(Canonical(*source), before);
    EXPECT_EQ(SlotAt(*source, 0)->m_pArrangement.Get(), source.GetData());
    EXPECT_EQ(Canonical(*Load(s_sunday)), before);
    std::vector<long long> copied = SlotIds(copy);
    ASSERT_EQ(copied.size(), 4u);
    // The copy's slots must have new ids. With an old one, saving the copy would write to the
    // source's row.
    for (long long id : copied)
        EXPECT_EQ(std::set<long long>({1701, 1702, 1703, 1704}).count(id), 0u) << id;
    ClsArrangementSection& quiet = *SlotAt(copy, 1);
    EXPECT_EQ(quiet.m_pArrangement.Get(), &copy);
    // The copy shares the song's section objects, which it does not change, but has page objects
    // of its own. With shared pages, an edit or a new id on the copy's page would reach the source
    // as well.
    EXPECT_EQ(quiet.m_pSection.GetData(), SlotAt(*source, 1)->m_pSection.GetData());
    EXPECT_NE(quiet.m_overridden_pages.GetHead()->m_value.GetData(),
              SlotAt(*source, 1)->m_overridden_pages.GetHead()->m_value.GetData());
    ClsString pages;
    pages.Format("SELECT COUNT(*) FROM Pages WHERE idArrangementSection = %lld", quiet.m_id);
    // Both slots now have three page rows: the copy's were inserted, not moved over from slot
    // 1702.
    EXPECT_EQ(Count(pages), 3);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Pages WHERE idArrangementSection = 1702"), 3);

    // Stored as the user's, loaded as such, and not cached.
    ClsPointer<ClsArrangement> mine = Load(copy.m_id);
    ASSERT_FALSE(mine.IsNull());
    EXPECT_EQ(mine->idUser, 5);
    EXPECT_TRUE(mine->m_user_owned);
    EXPECT_EQ(mine->name, "Mine");
    EXPECT_EQ(SlotAt(*mine, 1)->m_overridden_pages.GetCount(), 3u);
    EXPECT_FALSE(GetDefaultArrangementCache().Get(copy.m_id, cached));
}

TEST_F(ArrangementTest, OwnerStaysAsReadWhenSavedAgain)
{
    InsertSunday();
    db.Run("INSERT INTO Users(id) VALUES(0)");
    db.Run("INSERT INTO Users(id) VALUES(5)");
    // The values go by column position: id, song, owner, name. The owner decides the kind of
    // arrangement, with NULL for a default one such as 1601 and a user id for a user's own.
    db.Run("INSERT INTO Arrangements VALUES(1602, 1201, 5, 'Own', '', 0, 0, 0, 0, 0)");
    db.Run("INSERT INTO Arrangements VALUES(1603, 1201, 0, 'Nobody''s', '', 0, 0, 0, 0, 0)");
    ClsSession::GetCurrentSession()->idUser = 5;
    // Runs the same load, edit and save on a default arrangement and on one of user 5 while user 5
    // is signed in. Saving must write back the owner that was read, not the one in the session, or
    // 1601 would become the user's.
    for (long long id : {s_sunday, 1602LL}) {
        ClsPointer<ClsArrangement> stored = Load(id);
        ASSERT_FALSE(stored.IsNull());
        stored->tempoChange = 10;
        EXPECT_TRUE(stored->Update());
    }
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Arrangements WHERE id = 1601 AND idUser IS NULL AND tempoChange = 10"), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Arrangements WHERE id = 1602 AND idUser = 5 AND tempoChange = 10"), 1);

    // Owned by the placeholder user 0: written as 0, not turned into a default arrangement.
    ClsSession::GetCurrentSession()->idUser = 0;
    ClsArrangementSet set(false);
    // Asks for owned arrangements only. Finding 1603 this way shows that 0 counts as an owner,
    // unlike NULL.
    set.setInclude(false, true);
    ASSERT_TRUE(set.Load(ClsDataCondition("id = 1603")));
    ASSERT_EQ(set.GetCount(), 1u);
    ClsArrangement& nobody = *set.Lookup(1603)->m_value;
    EXPECT_TRUE(nobody.m_user_owned);
    EXPECT_TRUE(nobody.Update());
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Arrangements WHERE id = 1603 AND idUser = 0"), 1);
}

// A caller's condition that holds an OR stays inside the owner clause: the set and the list give the
// signed-in user's arrangements only.
TEST_F(ArrangementTest, ConditionWithAnOrCannotReachAnotherUsersArrangements)
{
    InsertSunday();
    db.Run("INSERT INTO Users(id) VALUES(5)");
    db.Run("INSERT INTO Users(id) VALUES(6)");
    db.Run("INSERT INTO Arrangements VALUES(1602, 1201, 5, 'Mine', '', 0, 0, 0, 0, 0)");
    db.Run("INSERT INTO Arrangements VALUES(1603, 1201, 6, 'Theirs', '', 0, 0, 0, 0, 0)");
    ClsSession::GetCurrentSession()->idUser = 5;
    ClsArrangementSet set(false);
    set.setInclude(false, true);
    // AND binds tighter than OR in SQL. Joined without brackets, "owner = 5 AND id = 1602 OR id =
    // 1603" would let 1603 through on its id alone.
    ASSERT_TRUE(set.Load(ClsDataCondition("id = 1602 OR id = 1603")));
    EXPECT_EQ(set.GetCount(), 1u);
    EXPECT_EQ(set.Lookup(1603), nullptr);

    ClsArrangementList list;
    list.SetInclude(false, true);
    // The list takes one condition for arrangements and one for songs, and both hold an OR here.
    // The second half of the song condition is true for each arrangement of song 1201, so without
    // brackets it would bring in the other user's as well.
    ASSERT_TRUE(list.Load(ClsDataCondition("Arrangements.id = 1602 OR Arrangements.id = 1603"),
                          ClsDataCondition("Songs.id = 1201 OR Songs.id = 1201"), "Arrangements.id"));
    ASSERT_EQ(list.GetCount(), 1u);
    EXPECT_EQ(list.GetHead()->m_value->m_id, 1602);
}

TEST_F(ArrangementTest, DeleteRemovesSlotsPagesPlaylistItemsAndTheCacheEntry)
{
    InsertSunday();
    db.Run("INSERT INTO Users(id) VALUES(5)");
    db.Run("INSERT INTO Playlists VALUES(70, 5, 'Sunday')");
    db.Run("INSERT INTO Playlists VALUES(80, 5, 'Evening')");
    // Items 71 and 72 point to the arrangement from two playlists, while 73 has an image and no
    // arrangement. Deleting must take the first two in both playlists and leave the third, which
    // is the one item counted below.
    db.Run("INSERT INTO PlaylistItems VALUES(71, 70, 0, 1601, '', 0, 0)");
    db.Run("INSERT INTO PlaylistItems VALUES(72, 80, 0, 1601, '', 0, 0)");
    db.Run("INSERT INTO PlaylistItems VALUES(73, 80, 1, NULL, 'dawn.jpg', 0, 0)");
    const long long defaultPages = Count("SELECT COUNT(*) FROM Pages WHERE idArrangementSection IS NULL");
    ClsPointer<ClsArrangement> stored = Load(s_sunday);
    ASSERT_FALSE(stored.IsNull());
    // Keeps one slot alive past the deletion, for the check at the end of the test.
    ClsPointer<ClsArrangementSection> kept = SlotAt(*stored, 1);
    ASSERT_TRUE(stored->Delete());

    EXPECT_EQ(Count("SELECT COUNT(*) FROM Arrangements"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ArrangementSections"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Pages WHERE idArrangementSection IS NOT NULL"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Pages WHERE idArrangementSection IS NULL"), defaultPages);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM PlaylistItems"), 1);
    ClsPointer<ClsArrangement> cached;
    EXPECT_FALSE(GetDefaultArrangementCache().Get(s_sunday, cached));
    EXPECT_TRUE(stored->m_sections.IsEmpty());

    // The song can go now that nothing of the user's refers to it.
    ClsSong song;
    // The id alone is enough for Delete, so the song need not be loaded.
    song.m_id = s_song;
    EXPECT_TRUE(song.Delete()) << Text(song.m_error);

    // A slot that outlives its arrangement finds none.
    stored = ClsPointer<ClsArrangement>();
    EXPECT_EQ(kept->m_pArrangement.Get(), nullptr);
    EXPECT_EQ(kept->bestLyrics(), "");
}

TEST_F(ArrangementTest, RequestFiltersKeepTheirValuesOutOfTheStatement)
{
    InsertSunday();
    struct Case {
        std::vector<std::pair<const char*, const char*>> parameters;
        bool accepted;
        unsigned long count;
    };
    // One default arrangement is stored, so a count of 1 means it was found. A malformed idSong
    // list is refused and loads nothing, whereas "1601 OR 1=1" as id is accepted but compared as a
    // single value and matches no row. Two parameters together must both hold.
    const Case cases[] = {
        {{}, true, 1},
        {{{"idSong", "1201"}}, true, 1},
        {{{"idSong", "7,1201"}}, true, 1},
        {{{"idSong", "7"}}, true, 0},
        {{{"idSong", "1201) OR (1=1"}}, false, 0},
        {{{"idSong", ""}}, false, 0},
        {{{"name", "Morning"}}, true, 1},
        {{{"name", "x' OR '1'='1"}}, true, 0},
        {{{"isDefault", "anything"}}, true, 1},
        {{{"idUser", "0"}}, true, 1},
        {{{"idUser", "5"}}, true, 0},
        {{{"id", "1601 OR 1=1"}}, true, 0},
        {{{"name", "Sunday"}, {"default", "true"}}, true, 1},
        {{{"name", "Evening"}, {"default", "true"}}, true, 0},
        {{{"user", "true"}}, true, 0},
    };
    for (const Case& c : cases) {
        ClsList<ClsHttpParameter> parameters;
        std::string label;
        for (const auto& [name, value] : c.parameters) {
            parameters.AddTail(ClsHttpParameter(name, value));
            label += std::string(name) + "=" + value + " ";
        }
        // A new set for each case, so that the count of a refused request is 0 and not what the
        // case before it left behind.
        ClsArrangementSet set(false);
        EXPECT_EQ(set.LoadFromRequest(parameters), c.accepted) << label;
        EXPECT_EQ(set.GetCount(), c.count) << label;
    }
}

TEST_F(ArrangementTest, ListLoadOrdersByColumnsOfSongsAndBindsItsValues)
{
    InsertSunday();
    // A default arrangement of the same song without slots. The titles are equal, so the name
    // decides the order and puts it first. As it uses no section, all three sections of the song
    // appear as unused.
    db.Run("INSERT INTO Arrangements VALUES(1605, 1201, NULL, 'Evening', '', 0, 0, 0, 0, 0)");
    ClsArrangementList list;
    list.SetInclude(true, false);
    ClsDataCondition songWhere;
    songWhere.And("Songs.title", ClsFilterForm::eEquals, "Morning Light");
    ASSERT_TRUE(list.Load(ClsDataCondition(), songWhere, "Songs.title, Arrangements.name"));
    ASSERT_EQ(list.GetCount(), 2u);
    EXPECT_EQ(list.GetHead()->m_value->name, "Evening");
    EXPECT_EQ(list.GetTail()->m_value->m_sections.GetCount(), 4u);
    EXPECT_EQ(list.GetHead()->m_value->m_unused_sections.GetCount(), 3u);

    ClsArrangementList none;
    none.SetInclude(true, true);
    ClsDataCondition other;
    // The quotes and the OR are part of the title looked for. The load succeeds and finds nothing;
    // text placed in the statement itself would have matched each row.
    other.And("Songs.title", ClsFilterForm::eEquals, "x' OR '1'='1");
    ASSERT_TRUE(none.Load(ClsDataCondition(), other, "Arrangements.name"));
    EXPECT_EQ(none.GetCount(), 0u);

    // Without SetInclude neither kind of arrangement is asked for. Load takes that as a caller's
    // mistake: it returns false and logs an assertion instead of giving an empty list.
    ClsArrangementList neither;
    EXPECT_FALSE(neither.Load(ClsDataCondition(), ClsDataCondition(), ClsString()));
    EXPECT_TRUE(log.Contains("Assert Failed"));
}

TEST_F(ArrangementTest, ServerArrangementSyncedOntoTheStoredOne)
{
    InsertSunday();
    const long long defaultPages = Count("SELECT COUNT(*) FROM Pages WHERE idArrangementSection IS NULL");
    ClsJson revised = ReadJsonFixture("songs/morning_light_sunday.json");
    revised["sections"][0]["name"] = "Opening";
    // A reference into revised, so the edits below change the reply itself. Pages 1801, 1802, 1803
    // become 1802, 1803 by shifting down and cutting the count to 2, and then 1803 gets new
    // lyrics. The sync thus has one page to delete and one to update.
    ClsJson& quiet = revised["sections"][1]["overriddenPages"];
    quiet[0] = quiet[1];
    quiet[1] = quiet[2];
    quiet.SetCount(2);
    quiet[1]["lyrics"] = "changed";
    // A page added to a slot on the server before the slot had it, and a new slot with its page.
    ClsJson page = quiet[0];
    page["id"] = 1805LL;
    page["idArrangementSection"] = ClsJson();
    revised["sections"][2]["overriddenPages"][0] = page;
    // Copies the instrumental slot, then gives it a new id and the next free sequence, 4. Writing
    // it to index 4 below extends the array of four by one.
    ClsJson slot = revised["sections"][3];
    slot["id"] = 1705LL;
    slot["sequence"] = 4L;
    page["id"] = 1806LL;
    slot["overriddenPages"][0] = page;
    revised["sections"][4] = slot;

    ClsArrangementSet stored(false);
    stored.setInclude(true, true);
    // An empty condition loads all that the two flags admit, here the one default arrangement. The
    // reply is matched against this set by id.
    ASSERT_TRUE(stored.Load(ClsDataCondition()));
    ClsJson reply;
    reply[0] = revised;
    ASSERT_TRUE(stored.SyncFromJson(reply, eSyncAll)) << Text(stored.m_error);

    // The new pages are stored under their slots, not as default pages of the song.
    revised["sections"][2]["overriddenPages"][0]["idArrangementSection"] = 1703LL;
    revised["sections"][4]["overriddenPages"][0]["idArrangementSection"] = 1705LL;
    EXPECT_EQ(Canonical(*Load(s_sunday)), Canonical(revised));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Pages WHERE idArrangementSection = 1703"), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Pages WHERE idArrangementSection IS NULL"), defaultPages);
    ClsPointer<ClsArrangement> cached;
    ASSERT_TRUE(GetDefaultArrangementCache().Get(s_sunday, cached));
    EXPECT_EQ(Canonical(*cached), Canonical(revised));
}

TEST_F(ArrangementTest, SongSentWithTheArrangementUpdatesTheStoredOne)
{
    ClsSong song;
    ReadSampleSong(song);
    // Set only on this device's copy of the song. The update to version 4 must keep it, which is
    // why the count below asks for version 4 and downloaded together.
    song.downloaded = true;
    ASSERT_TRUE(song.Insert());
    ClsJson json = ReadJsonFixture("songs/morning_light_sunday.json");
    json["sections"][1]["overriddenPages"][0]["idState"] = 504LL;   // state 503 is not in version 4
    json["song"] = ReadJsonFixture("songs/morning_light_v4.json");

    ClsArrangement arrangement;
    ASSERT_TRUE(arrangement.FromJson(json));
    ASSERT_FALSE(arrangement.m_pSong.IsNull());
    // The song's row exists already, so Insert has to update it from the JSON that came along and
    // then store the arrangement. The song goes first, as the slot's page refers to state 504 of
    // the new version.
    ASSERT_TRUE(arrangement.Insert());
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Songs WHERE version = 4 AND downloaded = 1"), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM States WHERE id = 506"), 1);
    ClsPointer<ClsArrangement> stored = Load(s_sunday);
    ASSERT_FALSE(stored.IsNull());
    EXPECT_TRUE(stored->isValid(stored->m_sections));

    // A package with a path outside the data folder is refused already when read.
    json["song"]["directory"] = "../x";
    ClsArrangement refused;
    EXPECT_FALSE(refused.FromJson(json));
    EXPECT_EQ(Text(refused.m_error), "Invalid song directory '../x'.");
}

TEST_F(ArrangementTest, NeededAndCachedLoads)
{
    InsertSunday();
    db.Run("INSERT INTO Users(id) VALUES(5)");
    db.Run("INSERT INTO Arrangements VALUES(1602, 1201, 5, 'Own', '', 0, 0, 0, 0, 0)");
    db.Run("INSERT INTO Arrangements VALUES(1605, 1201, NULL, 'Evening', '', 0, 0, 0, 0, 0)");
    db.Run("INSERT INTO Playlists VALUES(70, 5, 'Sunday')");
    db.Run("INSERT INTO PlaylistItems VALUES(71, 70, 0, 1601, '', 0, 0)");
    ClsSession::GetCurrentSession()->idUser = 5;

    ClsList<ClsHttpParameter> parameters;
    parameters.AddTail(ClsHttpParameter("needed", "true"));
    ClsArrangementSet needed(false);
    ASSERT_TRUE(needed.LoadFromRequest(parameters));
    std::set<long long> ids;
    needed.ForEach([&](ClsArrangement& arrangement) { return ids.insert(arrangement.m_id).second; });
    // Needed are the user's own arrangements and the default ones in a playlist. 1601 is in
    // playlist 70 and 1602 belongs to user 5; 1605 is a default one that no playlist uses, so it
    // is left out.
    EXPECT_EQ(ids, (std::set<long long>{1601, 1602}));

    // A cached load hands out the cached default arrangements and reads the others.
    ClsArrangementSet first(true), second(true);
    first.setInclude(true, true);
    second.setInclude(true, true);
    ASSERT_TRUE(first.Load(ClsDataCondition()));
    // Changes the rows behind the cache's back, which shows where the second load gets its data:
    // 1601 is the same object as before, while 1602 was read again and has the new name.
    db.Run("UPDATE Arrangements SET name = 'changed'");
    ASSERT_TRUE(second.Load(ClsDataCondition()));
    EXPECT_EQ(second.Lookup(1601)->m_value.GetData(), first.Lookup(1601)->m_value.GetData());
    EXPECT_EQ(second.Lookup(1601)->m_value->m_sections.GetCount(), 4u);
    EXPECT_EQ(second.Lookup(1602)->m_value->name, "changed");

    ClsArrangementSet neither(false);
    EXPECT_FALSE(neither.Load(ClsDataCondition()));
}

TEST_F(ArrangementTest, OldInstallationsGetOneOverriddenPagePerState)
{
    ClsArrangement sunday;
    ASSERT_TRUE(sunday.FromJson(ReadJsonFixture("songs/morning_light_sunday.json")));
    // Server mode and the client's build number are global and decide what ToJson writes. Until
    // both are put back, the checks are EXPECT and not ASSERT, since an early return would leave
    // the settings on for later tests.
    ClsDataObjectBase::setServer(true);
    ClsClient::GetCurrentClient()->buildVersion = 134;
    ClsJson json;
    EXPECT_TRUE(sunday.ToJson(json));
    ClsClient::GetCurrentClient()->buildVersion = 135;
    ClsJson current;
    EXPECT_TRUE(sunday.ToJson(current));
    ClsDataObjectBase::setServer(false);
    ClsClient::SetCurrentClient(0);

    const ClsJson& pages = json["sections"][1]["overriddenPages"];
    // Build 134 gets a single page for each state, 135 the full list. Page 1801 is alone in its
    // state and stays as it is. Page 1803 is joined to 1802 with a line break, and the result
    // keeps the id of 1802.
    ASSERT_EQ(pages.GetCount(), 2u);
    EXPECT_EQ(pages[0]["id"].GetInteger(), 1801);
    EXPECT_EQ(pages[1]["id"].GetInteger(), 1802);
    EXPECT_EQ(Text(pages[1]["lyrics"].GetString(false)), "Sing [%B]soft, sing [%4]soft\n[%8m]Morning [%6]light");
    EXPECT_EQ(current["sections"][1]["overriddenPages"].GetCount(), 3u);
}

TEST(ArrangementUpgrade, OwnArrangementsGoToTheFirstUserAndAreUploadedOnce)
{
    // Builds the database with schema 27 and upgrades it after the rows are in. The inserts name
    // their columns because the table has no owner column at that point.
    SongTestDatabase db(true, 27);
    db.Run("INSERT INTO Users(id) VALUES(4)");
    db.Run("INSERT INTO Users(id) VALUES(9)");
    db.Run("INSERT INTO Songs(id, vlmID, productID, directory, title, subtitle, version, key, composer) "
           "VALUES(1, 0, '', 'd', 't', '', 1, '', '')");
    db.Run("INSERT INTO Arrangements(id, idSong, isDefault, name) VALUES(10, 1, 1, 'Default')");
    db.Run("INSERT INTO Arrangements(id, idSong, isDefault, name, pitchChange) VALUES(11, 1, 0, 'Mine', -2)");
    db.UpgradeTo(69);
    // The default arrangement gets no owner and the other one the user with the lowest id, 4 and
    // not 9. Only the user's arrangement is entered in Changes for upload, hence a total of one
    // row.
    EXPECT_EQ(db.Count("SELECT COUNT(*) FROM Arrangements WHERE id = 10 AND idUser IS NULL AND tempoChange = 0"), 1);
    EXPECT_EQ(db.Count("SELECT COUNT(*) FROM Arrangements WHERE id = 11 AND idUser = 4 AND pitchChange = -2"), 1);
    EXPECT_EQ(db.Count("SELECT COUNT(*) FROM Changes WHERE idTable = 3 AND idObject = 11 AND change = 1"), 1);
    EXPECT_EQ(db.Count("SELECT COUNT(*) FROM Changes"), 1);
    EXPECT_EQ(db.Count("SELECT COUNT(*) FROM sqlite_master WHERE name = 'TempArrangements'"), 0);
}

// ---- the walk, the editor and the lyrics, on songs in memory ----

namespace {

// A song whose only way through plays its sections in the order of the letters: start state 100, then one
// state per letter; section A is id 1, B 2, and so on.
class LinearSong {
public:
    explicit LinearSong(const std::string& order) : m_song(new ClsSong)
    {
        // All four sections exist whatever the order is, so a letter missing from the order is a
        // section of the song that no state leads to.
        for (char letter : std::string("ABCD")) {
            ClsPointer<ClsSection> section(new ClsSection);
            section->m_id = letter - 'A' + 1;
            section->name = std::string(1, letter).c_str();
            section->song = m_song.GetData();
            m_song->sections.AddTail(section);
        }
        ClsPointer<ClsState> previous = AddState(100);
        // Links the states in a chain, keyed by section id. For "CA", state 100 leads to 101 on
        // section 3 and 101 to 102 on section 1. The last state has no transitions, which makes it
        // the end. Any other order of slots gets stuck on the way.
        for (size_t i = 0; i < order.size(); ++i) {
            ClsPointer<ClsState> next = AddState(101 + static_cast<long long>(i));
            ClsStateChain chain;
            chain.AddTail(next);
            previous->transitions.Insert(order[i] - 'A' + 1, chain);
            previous = next;
        }
    }

    ClsPointer<ClsSection> Section(char letter) const
    {
        for (auto* node = m_song->sections.GetHead(); node != nullptr; node = node->m_next) {
            if (node->m_value->m_id == letter - 'A' + 1)
                return node->m_value;
        }
        return ClsPointer<ClsSection>();
    }

    // An arrangement of this song with one slot per letter.
    void Arrange(ClsArrangement& arrangement, const std::string& slots) const
    {
        arrangement.m_pSong = m_song;
        arrangement.m_sections.RemoveAll();
        for (char letter : slots) {
            ClsPointer<ClsArrangementSection> slot(new ClsArrangementSection);
            slot->idSection = letter - 'A' + 1;
            slot->m_pSection = Section(letter);
            slot->m_pArrangement = &arrangement;
            arrangement.m_sections.AddTail(slot);
        }
    }

    ClsPointer<ClsSong> m_song;

private:
    ClsPointer<ClsState> AddState(long long id)
    {
        ClsPointer<ClsState> state(new ClsState);
        state->m_id = id;
        m_song->states.Insert(id, state);
        return state;
    }
};

std::string Letters(const ClsArrangement& arrangement)
{
    std::string letters;
    arrangement.m_sections.ForEach([&](ClsArrangementSection& slot) {
        letters += static_cast<char>('A' + slot.idSection - 1);
        return true;
    });
    return letters;
}

} // namespace

TEST(ArrangementEditing, EditorRulesJudgeTheEditedOrder)
{
    enum Rule { eMove, eReplace, eDelete };
    struct Case {
        const char* slots;
        Rule rule;
        unsigned long from, to;
        const char* judged;   // the order the rule walks; null when it refuses at once
    };
    // For a move or a replacement, the target position counts after the slot is taken out.
    // Replacing 0 with 1 in ABC leaves BC and puts A over position 1, giving BA; for 2 to 0, AB
    // becomes CB. With 0 to 2 nothing is left at position 2, so it is refused. A move past the end
    // goes to the end instead.
    const Case cases[] = {
        {"ABCD", eMove, 2, 0, "CABD"},
        {"ABCD", eMove, 0, 3, "BCDA"},
        {"ABCD", eMove, 0, 9, "BCDA"},
        {"ABCD", eMove, 3, 3, "ABCD"},
        {"ABCD", eMove, 4, 0, nullptr},
        {"ABC", eReplace, 0, 1, "BA"},
        {"ABC", eReplace, 2, 0, "CB"},
        {"ABC", eReplace, 0, 2, nullptr},
        {"ABC", eReplace, 3, 0, nullptr},
        {"ABCD", eDelete, 1, 0, "ACD"},
        {"ABCD", eDelete, 4, 0, nullptr},
    };
    for (const Case& c : cases) {
        // When the rule refuses at once, the song plays the slots as they stand, so the refusal
        // must come from the position and not from the walk. The same text then also checks that
        // the edit changed nothing.
        std::string judged = c.judged != nullptr ? c.judged : c.slots;
        std::string label = std::string(c.slots) + " " + std::to_string(c.rule) + " " + std::to_string(c.from) +
                            "->" + std::to_string(c.to);
        // Only the judged order plays through this song.
        LinearSong song(judged);
        ClsArrangement arrangement;
        song.Arrange(arrangement, c.slots);
        bool allowed = false;
        switch (c.rule) {
        case eMove:
            // The rule comes before the edit because it judges the order that the edit would give.
            // If it changed the list itself, the edit after it would start from the wrong order
            // and the letters would not match.
            allowed = arrangement.canMoveSectionFromPosition(c.from, c.to);
            arrangement.moveSectionFromPosition(c.from, c.to);
            break;
        case eReplace:
            allowed = arrangement.canReplaceSectionFromPosition(c.from, c.to);
            break;
        case eDelete:
            allowed = arrangement.canDeleteSectionFromPosition(c.from);
            arrangement.deleteSectionFromPosition(c.from);
            break;
        }
        EXPECT_EQ(allowed, c.judged != nullptr) << label;
        if (c.rule != eReplace) {
            EXPECT_EQ(Letters(arrangement), judged) << label;   // the edit follows the same rule
        }
        // Picking up a slot is permitted at any of these positions, even at 4, which is past the
        // end. The decision is made only when the target is known.
        EXPECT_EQ(arrangement.canMoveSectionAtPosition(c.from), true);
    }
}

TEST(ArrangementEditing, ReplaceEditsTheSlotsLikeItsRule)
{
    struct Case {
        unsigned long from, to;
        const char* after;
    };
    // The edit does not repeat the refusal of its rule: for 0 to 2, A is taken out and finds no
    // slot to replace, so BC remains. A source past the end changes nothing. Callers must
    // therefore ask canReplaceSectionFromPosition first.
    const Case cases[] = {{0, 1, "BA"}, {2, 0, "CB"}, {0, 2, "BC"}, {3, 0, "ABC"}};
    for (const Case& c : cases) {
        LinearSong song("ABC");
        ClsArrangement arrangement;
        song.Arrange(arrangement, "ABC");
        arrangement.replaceSectionFromPosition(c.from, c.to);
        EXPECT_EQ(Letters(arrangement), c.after) << c.from << "->" << c.to;
    }
}

TEST(ArrangementEditing, InsertBeforeAPositionOrAtTheEnd)
{
    for (unsigned long position : {0UL, 1UL, 2UL, 7UL}) {
        std::string expected = "AB";
        // Position 7 is past the two slots and means the end. It is cut to 2 here because
        // string::insert throws beyond the length of the text.
        expected.insert(std::min<size_t>(position, 2), "C");
        LinearSong song(expected);
        ClsArrangement arrangement;
        song.Arrange(arrangement, "AB");
        ClsPointer<ClsArrangementSection> slot(new ClsArrangementSection);
        slot->idSection = 3;
        slot->m_pSection = song.Section('C');
        EXPECT_TRUE(arrangement.canInsertSection(slot, position)) << position;
        // Asking the rule must leave the arrangement without the new slot.
        EXPECT_EQ(Letters(arrangement), "AB");
        arrangement.insertSection(slot, position);
        EXPECT_EQ(Letters(arrangement), expected);
    }
}

TEST(ArrangementEditing, WalkFromTheStartStateToAnEndState)
{
    struct Case {
        const char* slots;
        bool valid;
    };
    const Case cases[] = {
        {"VCI", true},       {"VCCVCI", true}, {"", false},  {"VC", false},
        {"C", false},        {"VCV", false},   {"VI", false}, {"VCIV", false},
    };
    ClsPointer<ClsSong> song(new ClsSong);
    ReadSampleSong(*song);
    for (const Case& c : cases) {
        ClsArrangement arrangement;
        arrangement.m_pSong = song;
        for (const char* letter = c.slots; *letter != 0; ++letter) {
            long long id = *letter == 'V' ? s_verse : *letter == 'C' ? s_chorus : s_instrumental;
            ClsPointer<ClsArrangementSection> slot(new ClsArrangementSection);
            slot->idSection = id;
            for (auto* node = song->sections.GetHead(); node != nullptr; node = node->m_next) {
                if (node->m_value->m_id == id)
                    slot->m_pSection = node->m_value;
            }
            arrangement.m_sections.AddTail(slot);
        }
        EXPECT_EQ(arrangement.isValid(arrangement.m_sections), c.valid) << c.slots;
    }

    // Only a song whose start state has no transitions plays an empty list.
    LinearSong empty("");
    ClsArrangement nothing;
    empty.Arrange(nothing, "");
    EXPECT_TRUE(nothing.isValid(nothing.m_sections));
}

namespace {

// Verse and Chorus in that order: start state 1, Verse state 2 with the given pages, Chorus state 3 (the
// end) with its own.
struct LyricSong {
    LyricSong(std::vector<const char*> verse, std::vector<const char*> chorus, const char* key = "G")
        : song(new ClsSong)
    {
        song->key = key;
        song->title = "Grace";
        const char* names[] = {"Verse", "Chorus"};
        for (long long id : {1LL, 2LL}) {
            ClsPointer<ClsSection> section(new ClsSection);
            section->m_id = id;
            section->name = names[id - 1];
            section->song = song.GetData();
            song->sections.AddTail(section);
        }
        // Indexed by state id less one, so the start state takes the empty first entry and has no
        // lyrics. Pages get the offsets 0, 5, 10 and so on within their state.
        std::vector<const char*> pages[] = {{}, verse, chorus};
        ClsPointer<ClsState> previous;
        for (long long id = 1; id <= 3; ++id) {
            ClsPointer<ClsState> state(new ClsState);
            state->m_id = id;
            state->name = id == 1 ? "Intro" : names[id - 2];
            double offset = 0;
            for (const char* text : pages[id - 1]) {
                ClsPointer<ClsPage> page(new ClsPage);
                page->idState = id;
                page->lyrics = text;
                page->offset = offset;
                offset += 5;
                state->pages.AddTail(page);
            }
            song->states.Insert(id, state);
            if (!previous.IsNull()) {
                ClsStateChain chain;
                chain.AddTail(state);
                // The state is one ahead of its section: section 1 leads from state 1 to state 2,
                // section 2 from there to state 3. State 3 gets no transition and is the end.
                previous->transitions.Insert(id - 1, chain);
            }
            previous = state;
        }
    }

    // Appends to the slots already there, unlike the method of the same name in LinearSong, so it
    // is meant for a new arrangement.
    void Arrange(ClsArrangement& arrangement, const std::vector<long long>& sections) const
    {
        arrangement.m_pSong = song;
        for (long long id : sections) {
            ClsPointer<ClsArrangementSection> slot(new ClsArrangementSection);
            slot->idSection = id;
            for (auto* node = song->sections.GetHead(); node != nullptr; node = node->m_next) {
                if (node->m_value->m_id == id)
                    slot->m_pSection = node->m_value;
            }
            slot->m_pArrangement = &arrangement;
            arrangement.m_sections.AddTail(slot);
        }
    }

    ClsPointer<ClsSong> song;
};

} // namespace

TEST(ArrangementLyrics, PlainLyricsPerSection)
{
    struct Case {
        const char* label;
        std::vector<const char*> verse, chorus;
        bool chords;
        const char* overridden;   // a page of the verse slot for the verse state, or null
        const char* expected;
    };
    // Lines are trimmed and blank ones dropped, and each section gets its name in brackets above
    // and an empty line below. Chord marks are removed or, if chords are wanted, written in the
    // song's key: in G, [%B] becomes [G] and [%4] becomes [C]. A page holding nothing but a chord
    // mark counts as empty when chords are off.
    const Case cases[] = {
        {"six lines", {"[%B]Amazing grace", "  How [%6]sweet\t"}, {"Praise [%4]him"}, false, nullptr,
         "(Verse)\nAmazing grace\nHow sweet\n\n(Chorus)\nPraise him\n\n"},
        {"chords in the song's key", {"[%B]Amazing grace"}, {"Praise [%4]him"}, true, nullptr,
         "(Verse)\n[G]Amazing grace\n\n(Chorus)\nPraise [C]him\n\n"},
        {"blank lines and empty pages", {"one\n\n\n two", "", "[%4]"}, {"three"}, false, nullptr,
         "(Verse)\none\ntwo\n\n(Chorus)\nthree\n\n"},
        {"a section without text is left out", {"", "  "}, {"three"}, false, nullptr, "(Chorus)\nthree\n\n"},
        {"an overridden page replaces all of the state's", {"one", "two"}, {"three"}, false, "[%B]mine",
         "(Verse)\nmine\n\n(Chorus)\nthree\n\n"},
    };
    for (const Case& c : cases) {
        LyricSong song(c.verse, c.chorus);
        ClsArrangement arrangement;
        song.Arrange(arrangement, {1, 2});
        if (c.overridden != nullptr) {
            ClsPointer<ClsPage> page(new ClsPage);
            page->idState = 2;
            page->lyrics = c.overridden;
            // Belongs to the verse slot for state 2. This single page stands in for both default
            // pages of the state, not just for the first.
            arrangement.m_sections.GetHead()->m_value->m_overridden_pages.AddTail(page);
        }
        EXPECT_EQ(Text(arrangement.GetLyrics(c.chords)), c.expected) << c.label;
    }
}

TEST(ArrangementLyrics, UnreachableSectionIsTracedAndTakesTheStateReached)
{
    LogCapture log;
    LyricSong song({"one"}, {"two"});
    ClsArrangement arrangement;
    song.Arrange(arrangement, {2, 1});   // the chorus cannot come first
    // The start state has no transition for the chorus, so the walk stays at Intro, which has no
    // pages, and the slot gives no text. The verse is then reached from there as usual. The log
    // names the song and the state where the walk was stuck.
    EXPECT_EQ(Text(arrangement.GetLyrics(false)), "(Verse)\none\n\n");
    EXPECT_TRUE(log.Contains("Get lyrics failed: Grace Intro\n"));
}

TEST(ArrangementLyrics, AllLyricsAreBuiltOnceUntilAnEdit)
{
    LyricSong song({"one", "two"}, {"three"});
    ClsArrangement arrangement;
    song.Arrange(arrangement, {1, 2});
    ClsPointer<ClsPage> page(new ClsPage);
    page->idState = 3;
    page->lyrics = "mine";
    SlotAt(arrangement, 1)->m_overridden_pages.AddTail(page);

    ClsList<ClsString>& all = arrangement.GetAllLyrics();
    std::vector<std::string> texts;
    for (auto* node = all.GetHead(); node != nullptr; node = node->m_next)
        texts.push_back(Text(node->m_value));
    EXPECT_EQ(texts, (std::vector<std::string>{"one", "two", "mine"}));
    // The same list object comes back with the same three texts, so a second call does not append
    // them again. The texts were copied out above because the reference follows later changes of
    // the list.
    EXPECT_EQ(&arrangement.GetAllLyrics(), &all);
    EXPECT_EQ(arrangement.GetAllLyrics().GetCount(), 3u);

    ClsPointer<ClsArrangementSection> slot(new ClsArrangementSection);
    slot->m_pSection = SlotAt(arrangement, 1)->m_pSection;
    // Position 9 means the end, after the first chorus. The song has no way on from state 3, so
    // the new slot takes the state already reached and, having no page of its own, adds the
    // default "three". The insertion must also discard the list built before, or the count would
    // stay at 3.
    arrangement.insertSection(slot, 9);
    EXPECT_EQ(arrangement.GetAllLyrics().GetCount(), 4u);   // "three" of the new chorus slot
}

TEST(ArrangementLyrics, SlotPageAtATime)
{
    LyricSong song({"p0", "p10", "p20"}, {"other"});
    ClsPointer<ClsState> verse = song.song->states.Lookup(2)->m_value;
    // Replaces the offsets 0, 5, 10 set by LyricSong, so that the slot's page at 12 falls between
    // the second and the third page of the song.
    double offsets[] = {0, 10, 20};
    int i = 0;
    verse->pages.ForEach([&](ClsPage& page) {
        page.offset = offsets[i++];
        return true;
    });
    ClsArrangement arrangement;
    song.Arrange(arrangement, {1, 2});
    ClsArrangementSection& plain = *SlotAt(arrangement, 0);
    // Not put into the arrangement's list, so plain stays as it is there. The section is assigned
    // after copying, as in WorkingCopy.
    ClsArrangementSection overridden(plain);
    overridden.m_pSection = plain.m_pSection;
    // The second page belongs to the chorus state. It starts at 0 and would win at 10 seconds if
    // pages were not filtered by state.
    for (auto [state, offset, text] : {std::tuple{2LL, 12.0, "o12"}, std::tuple{3LL, 0.0, "chorus's"}}) {
        ClsPointer<ClsPage> page(new ClsPage);
        page->idState = state;
        page->offset = offset;
        page->lyrics = text;
        overridden.m_overridden_pages.AddTail(page);
    }

    struct Case {
        double t;
        bool first;
        const char* plain;
        const char* overridden;
    };
    // The page shown is the latest one that has started at time t, with 12 itself counting as
    // started. The slot's page takes over from 12 on, so at 25 it hides even p20, but before that
    // the song's pages show through. Ahead of the first page the text is empty, unless the third
    // argument asks for the first page, and then the slot's comes first.
    const Case cases[] = {
        {15, false, "p10", "o12"}, {10, false, "p10", "p10"}, {-1, false, "", ""},  {-1, true, "p0", "o12"},
        {11, false, "p10", "p10"}, {12, false, "p10", "o12"}, {25, false, "p20", "o12"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Text(plain.lyrics(verse, c.t, c.first)), c.plain) << c.t << c.first;
        EXPECT_EQ(Text(overridden.lyrics(verse, c.t, c.first)), c.overridden) << c.t << c.first;
    }
    // With a whole number the second argument is a page index, not a time. Index 0 is replaced by
    // the slot's single page, and index 1, for which the slot has none, falls back to the song's
    // page.
    EXPECT_EQ(Text(overridden.lyrics(verse, 1)), "p10");   // one page of the slot for the state: page 0 only
    EXPECT_EQ(Text(overridden.lyrics(verse, 0)), "o12");
    EXPECT_EQ(Text(plain.bestLyrics()), "p0");
    // Without a state, the slot finds its own by walking the arrangement, here to the verse, whose
    // page 2 is p20.
    EXPECT_EQ(Text(plain.lyrics(2)), "p20");
    EXPECT_EQ(Text(overridden.bestLyrics()), "o12");   // the copy refers to the same arrangement
    EXPECT_TRUE(plain.playVocals);
    ClsPointer<ClsArrangementSection> first = SlotAt(arrangement, 0);
    EXPECT_EQ(Text(arrangementSectionName(first)), "Verse");
    // A name on the slot itself takes precedence over the name of its section, which is used as
    // long as the slot has none.
    first->name = "Verse 1";
    EXPECT_EQ(Text(arrangementSectionName(first)), "Verse 1");
}
