// Playlists against the development server on loopback: a playlist made through the screens (a catalogue
// song, a pause and a picture, reordered in the items editor) is stored in order, sent about 3 s after its
// screen closes and arrives on a second installation of the account; the same playlist reordered on both
// installations offline ends in the later order on both; a song removed on one installation while the
// playlist's screen is open on the other leaves that screen, and a pause added there afterwards takes its
// place on both; the tab's spinner covers a synchronisation and never waits for one that was dropped.
#include "arrangementSimple.h"
#include "devServerFixture.h"
#include "playlistFixture.h"

#include <gtest/gtest.h>

namespace {

using namespace playlist_fixture;

constexpr long long s_sample_song = 1001;

class PlaylistRoadTest : public DevServerTest {
protected:
    // The stored items of every playlist as "sequence:what", in playlist and sequence order: what is the
    // arrangement's id, "pause" or the picture's first colour.
    std::string StoredPlaylists()
    {
        return Query("SELECT group_concat(k, ',') FROM (SELECT sequence || ':' || CASE WHEN idArrangement IS NOT "
                     "NULL THEN idArrangement WHEN colourFrom = 0 AND colourTo = 0 AND background = '' THEN 'pause' ELSE "
                     "colourFrom "
                     "END AS k FROM PlaylistItems ORDER BY idPlaylist, sequence)");
    }
    // Opens the only playlist's screen from the tab.
    ClsPlaylistView& OpenFirst()
    {
        ClsPlaylistView* screen = OnApp([&] {
            Tab(*m_app).ReloadAll();
            Tab(*m_app).OnRowSelected(1, 0);
            return OpenScreen(*m_app);
        });
        EXPECT_NE(screen, nullptr);
        return *screen;
    }
    // In the items editor, drags item row from over row to and closes the editor, then the screen.
    void Reorder(ClsPlaylistView& screen, unsigned long from, unsigned long to)
    {
        OnApp([&] {
            Drag(OpenEditor(screen), from, 0, to);
            Close(*MainWindowStack());
            Close(TabStack(*m_app));
        });
    }
    // Creates a playlist through the tab with the catalogue song, a pause and a blue picture, in that
    // order; its screen is left open. The song's default arrangement's id, 0 when it is not there.
    long long MakePlaylist(ClsPlaylistView*& made)
    {
        return OnApp([&] {
            made = nullptr;
            Select(Tab(*m_app), "Create New Playlist...");
            ClsPlaylistView* screen = OpenScreen(*m_app);
            // What the chooser hands over for the catalogue song: its default arrangement.
            ClsArrangementSimpleSet arrangements(false);
            arrangements.setInclude(true, false);
            ClsString where;
            where.Format("idSong = %lld", s_sample_song);
            arrangements.Load(ClsDataCondition(where));
            ClsPointer<ClsArrangementSimple> chosen;
            if (auto* node = arrangements.GetFirst()) {
                chosen = node->m_value;
                arrangements.EndIteration();
            }
            if (chosen.IsNull() || screen == nullptr)
                return 0LL;
            screen->OnSongClicked(chosen);
            Select(*screen, "Add a pause");
            screen->OnBackgroundChange(PictureChoice("", colourRGB(0, 0, 200), colourRGB(0, 0, 50)));
            made = screen;
            return chosen->m_id;
        });
    }
    std::string Picture()
    {
        return std::to_string(OnApp([] {
            long value = 0;
            RGBtoLong(colourRGB(0, 0, 200), value);
            return value;
        }));
    }
    void SyncNow()
    {
        ASSERT_TRUE(OnApp([] { return Manager()->SyncChanges(false, true); }));
        ASSERT_TRUE(Settle());
    }
};

TEST_F(PlaylistRoadTest, PlaylistMadeOnOneInstallationReachesTheServerAndTheOtherInOrder)
{
    TestClock clock;
    StartIn(m_first, true);
    SignInThroughTheForm();
    ClsPlaylistView* made = nullptr;
    const long long song = MakePlaylist(made);
    ASSERT_NE(song, 0);
    ClsPlaylistView& screen = *made;
    const std::string picture = Picture();
    // The song to the end, then the screen closed: the database holds sequences 0..2 in the new order.
    const size_t patches = Patches();
    Reorder(screen, 0, 2);
    const std::string expected = "0:pause,1:" + picture + ",2:" + std::to_string(song);
    EXPECT_EQ(StoredPlaylists(), expected);

    // Sent once the deferred synchronisation is due, and returned by the server with its receipt time.
    ASSERT_NO_FATAL_FAILURE(ExpectOnePatchWhenTheSyncIsDue(clock, patches));
    EXPECT_EQ(Query("SELECT count(*) FROM Changes WHERE idTable = 4 AND uploaded IS NULL"), "0");

    // The other installation signs in and gets the same playlist.
    StartIn(m_second, true);
    SignInThroughTheForm();
    EXPECT_EQ(StoredPlaylists(), expected);
    EXPECT_EQ(OnApp([&] { return Tab(*m_app).Playlists().GetCount(); }), 1UL);

    // Both reorder it offline, the second later: after both synchronise the second's order holds on both.
    StartIn(m_first, false);
    Reorder(OpenFirst(), 2, 0);   // song, pause, picture
    clock.Advance(60000);
    StartIn(m_second, false);
    Reorder(OpenFirst(), 0, 1);   // picture, pause, song
    const std::string later = "0:" + picture + ",1:pause,2:" + std::to_string(song);
    EXPECT_EQ(StoredPlaylists(), later);
    for (TempFolder* folder : {&m_first, &m_second, &m_first})
        StartIn(*folder, true);
    EXPECT_EQ(StoredPlaylists(), later);
    EXPECT_EQ(Query("SELECT count(*) FROM PlaylistItems"), "3");
    StartIn(m_second, true);
    EXPECT_EQ(StoredPlaylists(), later);
}

TEST_F(PlaylistRoadTest, SongRemovedElsewhereLeavesTheOpenScreenAndAPauseAddedAfterwardsTakesItsPlace)
{
    StartIn(m_first, true);
    SignInThroughTheForm();
    ClsPlaylistView* made = nullptr;
    ASSERT_NE(MakePlaylist(made), 0);
    OnApp([&] { Close(TabStack(*m_app)); });
    SyncNow();
    const std::string picture = Picture();

    // The other installation drags the song onto the add rows, which deletes it.
    StartIn(m_second, true);
    SignInThroughTheForm();
    ClsPlaylistView& there = OpenFirst();
    OnApp([&] {
        Drag(OpenEditor(there), 0, 1, 0);
        Close(*MainWindowStack());
        Close(TabStack(*m_app));
    });
    SyncNow();
    const std::string left = "0:pause,1:" + picture;
    ASSERT_EQ(StoredPlaylists(), left);

    // Here the screen is open when the synchronisation brings the removal: it stops listing the song.
    StartIn(m_first, false);
    ClsPlaylistView& screen = OpenFirst();
    m_network.Set(true);
    SyncNow();
    EXPECT_EQ(StoredPlaylists(), left);
    EXPECT_EQ(OnApp([&] { return Rows(screen)[2]; }), (std::vector<std::string> {"Pause", "<picture>"}));

    // A pause added now is the third item here, on the server and there; the song stays removed.
    OnApp([&] {
        Select(screen, "Add a pause");
        Close(TabStack(*m_app));
    });
    SyncNow();
    const std::string added = left + ",2:pause";
    EXPECT_EQ(StoredPlaylists(), added);
    StartIn(m_second, true);
    EXPECT_EQ(StoredPlaylists(), added);
}

TEST_F(PlaylistRoadTest, SpinnerCoversASynchronisationAndNeverWaitsForADroppedOne)
{
    StartIn(m_first, true);
    SignInThroughTheForm();
    const size_t patches = Patches();
    EXPECT_TRUE(OnApp([&] {
        Select(Tab(*m_app), "Synchronize with cloud");
        return Tab(*m_app).IsSpinnerShown();
    }));
    ASSERT_TRUE(Settle());
    EXPECT_FALSE(OnApp([&] { return Tab(*m_app).IsSpinnerShown(); }));
    EXPECT_EQ(Patches(), patches + 1);

    // While a song plays the request is dropped: no spinner, nothing sent.
    ASSERT_TRUE(PlayClickSong());
    EXPECT_FALSE(OnApp([&] {
        Select(Tab(*m_app), "Synchronize with cloud");
        return Tab(*m_app).IsSpinnerShown();
    }));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Patches(), patches + 1);
    OnApp([] { return ClsArrangementPlayer::GetSingleton()->Stop(true); });
}

}  // namespace
