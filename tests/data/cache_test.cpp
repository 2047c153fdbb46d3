// The object caches: an entry lives 300 whole seconds of the monotonic clock from its Set, and a write
// of a row empties every cache that holds it.
#include "arrangement.h"
#include "dataObjectCache.h"
#include "page.h"
#include "song.h"
#include "songFixture.h"
#include "songSimple.h"
#include "support.h"

namespace {

ClsPointer<ClsPage> MakePage(const char* lyrics)
{
    ClsPointer<ClsPage> page(new ClsPage);
    page->lyrics = lyrics;
    return page;
}

} // namespace

TEST(CacheTest, EntryLivesThreeHundredSecondsFromItsSet)
{
    TestClock clock;
    clock.SetMilliseconds(1000 * 1000 + 999);   // second 1000
    ClsDataObjectCache<ClsPage> cache;
    ClsPointer<ClsPage> page = MakePage("Amazing grace");
    EXPECT_TRUE(cache.Set(7, page));

    ClsPointer<ClsPage> out;
    clock.SetMilliseconds(1299 * 1000 + 999);
    ASSERT_TRUE(cache.Get(7, out));
    EXPECT_EQ(out.GetData(), page.GetData());   // the cached object itself

    out.Free();
    clock.SetMilliseconds(1300 * 1000);
    EXPECT_FALSE(cache.Get(7, out));
    EXPECT_TRUE(out.IsNull());
    // The expired entry was removed: it is not found again even at an earlier time.
    clock.SetMilliseconds(1000 * 1000);
    EXPECT_FALSE(cache.Get(7, out));
    EXPECT_EQ(page.GetCount(), 1u);
}

TEST(CacheTest, SetReplacesAndRestartsTheLifetime)
{
    TestClock clock;
    clock.SetMilliseconds(1000 * 1000);
    ClsDataObjectCache<ClsPage> cache;
    cache.Set(7, MakePage("first"));
    clock.SetMilliseconds(1200 * 1000);
    cache.Set(7, MakePage("second"));

    ClsPointer<ClsPage> out;
    clock.SetMilliseconds(1499 * 1000);
    ASSERT_TRUE(cache.Get(7, out));
    EXPECT_STREQ(out->lyrics, "second");
    clock.SetMilliseconds(1500 * 1000);
    EXPECT_FALSE(cache.Get(7, out));
}

TEST(CacheTest, RemoveDropsOnlyItsEntry)
{
    TestClock clock;
    ClsDataObjectCache<ClsPage> cache;
    cache.Set(1, MakePage("one"));
    cache.Set(2, MakePage("two"));
    EXPECT_TRUE(cache.Remove(1));
    EXPECT_TRUE(cache.Remove(99));   // nothing there: still true
    ClsPointer<ClsPage> out;
    EXPECT_FALSE(cache.Get(1, out));
    EXPECT_TRUE(cache.Get(2, out));
    EXPECT_FALSE(cache.Get(99, out));
}

TEST(CacheTest, SongCacheIsOneInstance)
{
    TestClock clock;
    EXPECT_EQ(&GetSongCache(), &GetSongCache());
    ClsPointer<ClsSong> song(new ClsSong);
    GetSongCache().Set(3, song);
    ClsPointer<ClsSong> out;
    EXPECT_TRUE(GetSongCache().Get(3, out));
    EXPECT_EQ(out.GetData(), song.GetData());
    GetSongCache().Remove(3);
}

TEST(CacheTest, CachedLoadsAfterAWriteOfEitherSongRecordReturnWhatTheRowHolds)
{
    TestClock clock;
    SongTestDatabase db;
    ClsSong song;
    ReadSampleSong(song);
    ASSERT_TRUE(song.Insert());
    const long long id = song.m_id;

    // The full package revised: the light song cache held the old row, a default arrangement the old song.
    ClsSongSimpleSet warm(true);
    ASSERT_TRUE(warm.Load(""));
    ClsPointer<ClsArrangement> arrangement(new ClsArrangement);
    arrangement->idSong = id;
    GetDefaultArrangementCache().Set(77, arrangement);
    ClsSongSet stored(false);
    ClsPointer<ClsSong> mine;
    ASSERT_TRUE(stored.LoadById(id, mine));
    ClsSong revised;
    ReadSampleSong(revised, "songs/morning_light_v4.json");
    revised.title = "Evening Light";
    revised.downloaded = true;
    ASSERT_TRUE(mine->Sync(revised));
    ClsSongSimpleSet light(true);
    ClsPointer<ClsSongSimple> simple;
    ASSERT_TRUE(light.LoadById(id, simple));
    EXPECT_STREQ(simple->title, "Evening Light");
    EXPECT_EQ(simple->version, 4);
    EXPECT_TRUE(simple->downloaded);
    ClsPointer<ClsArrangement> out;
    EXPECT_FALSE(GetDefaultArrangementCache().Get(77, out));

    // The light record written: the song cache held the package with the old row.
    ClsSongSet full(true);
    ASSERT_TRUE(full.Load(""));
    ClsSongSimple renamed(*simple);
    renamed.title = "Night Light";
    renamed.downloaded = false;
    ASSERT_TRUE(simple->Sync(renamed));
    ClsSongSet again(true);
    ClsPointer<ClsSong> package;
    ASSERT_TRUE(again.LoadById(id, package));
    EXPECT_STREQ(package->title, "Night Light");
    EXPECT_FALSE(package->downloaded);
    ForgetCachedRecords();
}
