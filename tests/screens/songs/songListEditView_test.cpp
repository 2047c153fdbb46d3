// Edit Songs on songs stored with their track files: Remove deletes the files and stores the song as not
// downloaded (every list hears of it) and cancels its download under way, a removal that stops part way is
// reported and leaves the song as what is left on disk, and the song in play or in the playing list keeps
// its files.
#include "downloadManager.h"
#include "libraryFixture.h"
#include "loopbackServer.h"
#include "songLibrary.h"
#include "songListEditView.h"
#include "songListView.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

class SongListEditTest : public LibraryTest {
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        Store({.id = 1000, .title = "Be Still"});
        Store({.id = 1100, .title = "Abide With Me"});
        Store({.id = 1200, .title = "Crown Him", .downloaded = false});
        OnApp([&] {
            m_edit = ClsPointer<ClsSongListEditView>(new ClsSongListEditView());
            m_edit->SetThis(m_edit);
            m_edit->SetSize(ClsInternalView::s_panel_width, 600);
            return m_edit->Init();
        });
    }
    void TearDown() override
    {
        OnApp([&] {
            m_edit.Free();
            return true;
        });
        LibraryTest::TearDown();
    }

    // Presses "Remove" on the song's row as a click does; false when the removal was refused.
    bool Remove(long long idSong)
    {
        int pressed = -1;
        OnApp([&] {
            for (unsigned long i = 0; i < m_edit->GetRowCount(0); i++) {
                ClsPointer<ClsTableRowView> found;
                m_edit->GetRow(0, i, found);
                auto* row = dynamic_cast<ClsSongListEditRowView*>(found.GetData());
                if (row != nullptr && row->m_pArrangement->idSong == idSong) {
                    pressed = row->Button().OnClick(1, 1) ? 1 : 0;
                    return;
                }
            }
        });
        EXPECT_NE(pressed, -1) << "no Remove button for " << idSong;
        return pressed == 1;
    }
    std::vector<std::string> Listed() { return OnApp([&] { return RowTexts(*m_edit, 0); }); }
    bool Exists(long long song, const std::string& file) const
    {
        return std::filesystem::exists(SongFolder(song) + file);
    }

    ClsPointer<ClsSongListEditView> m_edit;
    ClsPointer<ClsSongListView> m_chooser;
};

TEST_F(SongListEditTest, RemoveDeletesTheFilesAndTheSongIsOfferedForDownloadAgain)
{
    OnApp([&] {
        m_chooser = ClsPointer<ClsSongListView>(new ClsSongListView());
        m_chooser->SetThis(m_chooser);
        return m_chooser->Init(false);
    });
    EXPECT_EQ(Listed(), (std::vector<std::string> {"Abide With Me", "Be Still"}));
    EXPECT_EQ(OnApp([&] { return TablePeek::Title(*m_edit); }), "Edit Songs");

    EXPECT_TRUE(Remove(1100));
    for (const std::string& file : TrackFiles())
        EXPECT_FALSE(Exists(1100, file)) << file;
    EXPECT_FALSE(StoredDownloaded(1100));
    EXPECT_TRUE(StoredDownloaded(1000));
    EXPECT_EQ(MessageText(), "");
    // Every screen rebuilt: this one and the song chooser list only what is left.
    EXPECT_EQ(Listed(), std::vector<std::string> {"Be Still"});
    EXPECT_EQ(OnApp([&] { return RowTexts(*m_chooser, 1); }), std::vector<std::string> {"Be Still"});

    // With nothing downloaded only the blank footer is left.
    EXPECT_TRUE(Remove(1000));
    EXPECT_EQ(OnApp([&] {
                  const ClsArray<ClsTableSection>& sections = TablePeek::Sections(*m_edit);
                  return sections.GetCount() == 1 && sections[0].m_rows.IsEmpty() &&
                         Text(sections[0].m_footer->GetText()) == " ";
              }),
              true);
    OnApp([&] {
        m_chooser.Free();
        return true;
    });
}

// An update of the song waits for the main server: removing the song drops it, so its files do not come
// back when the server answers.
TEST_F(SongListEditTest, RemoveCancelsTheSongsDownloadUnderWay)
{
    LoopbackServer server({"stall"});
    const ClsString saved = g_host;
    const bool queued = OnApp([&] {
        g_host.Format("127.0.0.1:%d", server.Port());
        ClsDownloadManager* downloads = ClsDownloadManager::GetSingleton();
        return downloads->AddSong(LoadFullArrangement(1150)) && downloads->IsDownloading(Directory(1100).c_str());
    });
    ASSERT_TRUE(queued);
    EXPECT_TRUE(Remove(1100));
    EXPECT_FALSE(StoredDownloaded(1100));
    EXPECT_FALSE(OnApp([] { return ClsDownloadManager::GetSingleton()->IsDownloading(Directory(1100).c_str()); }));
    OnApp([&] {
        g_host = saved;
        return true;
    });
}

TEST_F(SongListEditTest, RemovalThatStopsPartWayIsReportedAndTheSongIsStoredAsWhatIsLeft)
{
    // A folder in place of a track file cannot be deleted, not even by root.
    struct Case {
        const char* label;
        int blocked;          // the track file that cannot be deleted, -1 for none
        bool goneBefore;      // both files were deleted outside the program
        bool downloaded;      // what the song is stored as afterwards
        std::vector<bool> left;
    };
    const Case cases[] = {
        {"files deleted outside the program count as removed", -1, true, false, {false, false}},
        {"the first file fails: nothing removed, still downloaded", 0, false, true, {true, true}},
        {"the second file fails: the first is gone, so not downloaded", 1, false, false, {false, true}},
    };
    long long id = 3000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        id += 100;
        Store({.id = id, .title = "A Test Song"});
        for (size_t i = 0; i < 2; i++) {
            const std::string path = SongFolder(id) + TrackFiles()[i];
            if (c.goneBefore || static_cast<int>(i) == c.blocked)
                std::filesystem::remove(path);
            if (static_cast<int>(i) == c.blocked)
                std::filesystem::create_directories(path + "/inside");
        }
        OnApp([&] { return m_edit->ReloadAll(); });
        EXPECT_TRUE(Remove(id));
        EXPECT_EQ(StoredDownloaded(id), c.downloaded);
        EXPECT_EQ(MessageText(), c.blocked < 0 ? "" : "Some files of \"A Test Song\" could not be removed.");
        for (size_t i = 0; i < 2; i++)
            EXPECT_EQ(Exists(id, TrackFiles()[i]), c.left[i]) << i;
        const std::vector<std::string> listed = Listed();
        EXPECT_EQ(std::count(listed.begin(), listed.end(), "A Test Song"), c.downloaded ? 1 : 0);
        // A song still downloaded stays listed, with its button, for another try.
        OnApp([] { return ClsMessageView::Free(); });
        if (c.downloaded) {
            std::filesystem::remove_all(SongFolder(id) + TrackFiles()[static_cast<size_t>(c.blocked)]);
            EXPECT_TRUE(Remove(id));
            EXPECT_FALSE(StoredDownloaded(id));
        }
    }
}

TEST_F(SongListEditTest, SongInPlayOrInThePlayingListKeepsItsFiles)
{
    OnApp([&] {
        ClsPointer<ClsArrangement> arrangement = LoadFullArrangement(1050);
        ClsPlayingView& panel = m_app->m_internalView.m_playing;
        EXPECT_TRUE(panel.AddArrangement(arrangement));
        panel.OnPlay(ClsPointer<ClsView>());
        return ClsArrangementPlayer::GetSingleton()->isPlaying();
    });
    ASSERT_TRUE(OnApp([] { return IsSongInPlay(1000); }));
    EXPECT_FALSE(Remove(1000));
    EXPECT_EQ(MessageText(), "Please stop playback before removing this song.");
    EXPECT_TRUE(StoredDownloaded(1000));
    for (const std::string& file : TrackFiles())
        EXPECT_TRUE(Exists(1000, file)) << file;
    EXPECT_EQ(Listed(), (std::vector<std::string> {"Abide With Me", "Be Still"}));

    // Another song goes meanwhile.
    EXPECT_TRUE(Remove(1100));
    EXPECT_FALSE(StoredDownloaded(1100));

    // Stopped, the song still waits in the playing list, whose next Play would need its files.
    OnApp([] { return ClsArrangementPlayer::GetSingleton()->Stop(true); });
    OnApp([] { return ClsMessageView::Free(); });
    EXPECT_FALSE(Remove(1000));
    EXPECT_EQ(MessageText(), "This song is in the playing list. Please take it out of the playing list before "
                             "removing it.");
    EXPECT_TRUE(StoredDownloaded(1000));
    for (const std::string& file : TrackFiles())
        EXPECT_TRUE(Exists(1000, file)) << file;

    OnApp([&] { return m_app->m_internalView.m_playing.OnClear(ClsPointer<ClsView>()); });
    EXPECT_TRUE(Remove(1000));
    EXPECT_FALSE(StoredDownloaded(1000));
}

}  // namespace
