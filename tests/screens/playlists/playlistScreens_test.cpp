// The Playlists tab, the playlist screen and the items editor in a started application over songs stored
// with their track files: the list by name, a new playlist logged once, the spinner that never waits for a
// synchronisation that was dropped, adding every kind of item through the real choosers' callbacks, play
// with missing songs, rename and delete, edits that cannot be logged, and the editor's drags and saves,
// which never duplicate an item.
#include "arrangementListView.h"
#include "arrangementView.h"
#include "libraryFixture.h"
#include "playlistFixture.h"
#include "recordset.h"
#include "childProcess.h"
#include "test_database.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

using namespace playlist_fixture;
using Sections = std::vector<std::vector<std::string>>;
using ItemRows = std::vector<std::pair<long, long long>>;

class PlaylistScreensTest : public LibraryTest {
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        Store({.id = 1000, .title = "Be Still", .subtitle = "Hymn"});
        Store({.id = 1100, .title = "Abide With Me"});
        Store({.id = 1200, .title = "Crown Him", .downloaded = false});
        // Signs user 9 in.
        StoreOwn(2000, 1100, "Evening Set");
    }
    void TearDown() override
    {
        OnApp([&] {
            ClsStackView* main = MainWindowStack();
            while (main != nullptr && main->GetStack().GetCount() > 1)
                Close(*main);
            while (TabStack(*m_app).GetStack().GetCount() > 1)
                Close(TabStack(*m_app));
            return true;
        });
        LibraryTest::TearDown();
    }

    // Creates a playlist through the tab's row; its screen is left open.
    ClsPlaylistView& Create()
    {
        ClsPlaylistView* screen = OnApp([&] {
            Select(Tab(*m_app), "Create New Playlist...");
            return OpenScreen(*m_app);
        });
        EXPECT_NE(screen, nullptr);
        return *screen;
    }
    // Chooses the song (or the user's arrangement) titled title through the chooser the screen's add row opens.
    template <class Screen>
    void Choose(Screen& screen, const char* addRow, const std::string& title)
    {
        OnApp([&] {
            Select(screen, addRow);
            ClsSongListView& chooser = screen.Chooser();
            ASSERT_EQ(MainWindowStack()->GetStack().GetTail()->m_value.m_pView.GetData(), &chooser);
            for (unsigned long i = 0; i < chooser.Items().GetCount(); i++) {
                if (Text(chooser.Items()[i]->m_pSong->title) == title) {
                    chooser.OnRowSelected(1, i);
                    break;
                }
            }
            // The chooser is closed either way.
            EXPECT_NE(MainWindowStack()->GetStack().GetTail()->m_value.m_pView.GetData(), &chooser);
        });
    }
    // A choice from the background chooser, as its callback reports it.
    template <class Screen>
    void ChoosePicture(Screen& screen, const char* background, colourRGB from, colourRGB to)
    {
        OnApp([&] { return screen.OnBackgroundChange(PictureChoice(background, from, to)); });
    }
    long long Changes(const char* where = "1")
    {
        return OnApp([&] { return Count(("SELECT COUNT(*) FROM Changes WHERE idTable = 4 AND " + std::string(where)).c_str()); });
    }

    // The items editor a case opened last.
    ClsPlaylistItemListEditView* m_editor = nullptr;
};

TEST_F(PlaylistScreensTest, TabListsByNameAndANewPlaylistIsLoggedOnceAndListedFirstWhenClosed)
{
    OnApp([&] {
        for (const char* name : {"Sunday", "Advent"}) {
            ClsPlaylist playlist;
            playlist.idUser = s_user;
            playlist.name = name;
            EXPECT_TRUE(playlist.Insert());
        }
        return Tab(*m_app).ReloadAll();
    });
    EXPECT_EQ(OnApp([&] { return Rows(Tab(*m_app)); }),
              (Sections {{"Create New Playlist...", "Synchronize with cloud"}, {"Advent", "Sunday"}}));
    EXPECT_EQ(OnApp([&] { return TablePeek::Title(Tab(*m_app)); }), "Playlists");

    ClsPlaylistView& screen = Create();
    EXPECT_EQ(Changes("change = 1"), 1);
    const long long id = OnApp([&] { return screen.Playlist()->m_id; });
    EXPECT_EQ(OnApp([&] { return Count("SELECT COUNT(*) FROM Playlists WHERE name = ''"); }), 1);
    // No items: no "Items" header with its button.
    EXPECT_EQ(OnApp([&] { return Rows(screen); }),
              (Sections {{"Play Playlist"},
                         {""},
                         {"Add a song...", "Add an arrangement...", "Add a picture...", "Add a pause"},
                         {"Delete Playlist"}}));
    // Closed without an edit: the insert was logged, so the list is rebuilt.
    OnApp([&] { Close(TabStack(*m_app)); });
    EXPECT_EQ(OnApp([&] { return Rows(Tab(*m_app))[1]; }), (std::vector<std::string> {"", "Advent", "Sunday"}));
    EXPECT_EQ(OnApp([&] { return Tab(*m_app).Playlists()[0]->m_id; }), id);

    // Opening it again and closing it unchanged logs nothing more.
    OnApp([&] { return Tab(*m_app).OnRowSelected(1, 0); });
    OnApp([&] { EXPECT_FALSE(OpenScreen(*m_app)->hasDataChanged()); Close(TabStack(*m_app)); });
    EXPECT_EQ(Changes(), 1);
}

// Settings > Logout > Yes: the open playlist page, the arrangement editor and what is presented over the
// panel go, as Back closes them while the user is still signed in, so a pause added in the open items editor
// is stored and logged and nothing claims the playlist was deleted; the tabs show their lists of nobody's
// data.
TEST_F(PlaylistScreensTest, SignOutClosesThePagesOfThePreviousUserKeepingTheirEdits)
{
    ClsPlaylistView& screen = Create();
    Choose(screen, "Add a song...", "Be Still");
    const long long id = OnApp([&] { return screen.Playlist()->m_id; });
    ClsStackView& arrangements = *OnApp([&] {
        m_app->m_internalView.m_data.Arrangements().ReloadAll();
        EXPECT_TRUE(m_app->m_internalView.m_data.Arrangements().OnRowSelected(1, 0));
        Select(OpenEditor(screen), "Add a pause");
        return dynamic_cast<ClsStackView*>(m_app->m_internalView.m_data.Tabs().GetTabs()[1].m_pView.GetData());
    });
    ASSERT_EQ(OnApp([&] { return arrangements.GetStack().GetCount(); }), 2u);
    ASSERT_EQ(OnApp([&] { return MainWindowStack()->GetStack().GetCount(); }), 2u);

    SignOutAsTheSettingsScreenDoes();
    EXPECT_EQ(MessageText(), "");
    EXPECT_EQ(OnApp([&] { return StoredItems(id); }), (ItemRows {{0, 1050}, {1, 0}}));
    EXPECT_EQ(Changes("object LIKE '%\"sequence\":1%'"), 1);
    EXPECT_EQ(OnApp([&] { return TabStack(*m_app).GetStack().GetCount(); }), 1u);
    EXPECT_EQ(OnApp([&] { return arrangements.GetStack().GetCount(); }), 1u);
    EXPECT_EQ(OnApp([&] { return MainWindowStack()->GetStack().GetCount(); }), 1u);
    EXPECT_EQ(OnApp([&] { return Rows(Tab(*m_app)); }), (Sections {{"Create New Playlist...", "Synchronize with cloud"}, {}}));
}

// Stored but not logged, a new playlist or an edit would never reach the server, and nothing else would say
// so: each is undone with its log and reported.
TEST_F(PlaylistScreensTest, CreationAndEditsThatCannotBeLoggedAreUndoneAndReported)
{
    ClsPlaylistView& screen = Create();
    const long long id = OnApp([&] { return screen.Playlist()->m_id; });
    ASSERT_TRUE(OnApp([] {
        return ClsDatabase::GetSingleton()->ExecuteSQL(
            "CREATE TRIGGER refuse BEFORE INSERT ON Changes BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    }));
    const struct {
        const char* edit;
        std::function<void()> make;
        const char* message;
    } edits[] = {
        {"rename",
         [&] {
             ClsPointer<ClsTableRowView> row;
             screen.GetRow(1, 0, row);
             dynamic_cast<ClsTableEditRowView*>(row.GetData())->SetEditText("Harvest");
             screen.OnRowChanged(1, 0);
         },
         "Failed to update Playlist."},
        {"new item", [&] { Select(screen, "Add a pause"); }, "Failed to insert pause."},
        {"deletion", [&] { screen.OnDelete(ClsPointer<ClsView>()); }, "Failed to delete Playlist."},
    };
    for (const auto& edit : edits) {
        SCOPED_TRACE(edit.edit);
        OnApp([] { ClsMessageView::Free(); });
        OnApp(edit.make);
        EXPECT_EQ(MessageText(), edit.message);
        EXPECT_EQ(OnApp([&] { return screen.Playlist()->m_items.GetCount(); }), 0u);
    }
    EXPECT_EQ(OnApp([] { return Count("SELECT COUNT(*) FROM Playlists WHERE name = ''"); }), 1);
    EXPECT_EQ(OnApp([&] { return StoredItems(id); }), ItemRows {});
    EXPECT_EQ(Changes(), 1);

    // A new one is not made at all, and no screen opens on it.
    OnApp([&] {
        ClsMessageView::Free();
        Close(TabStack(*m_app));
        Select(Tab(*m_app), "Create New Playlist...");
    });
    EXPECT_EQ(MessageText(), "Failed to insert playlist.");
    EXPECT_EQ(OnApp([&] { return OpenScreen(*m_app); }), nullptr);
    EXPECT_EQ(OnApp([] { return Count("SELECT COUNT(*) FROM Playlists"); }), 1);
}

// A process that ends as an edit is logged (killed the moment its change row is written) keeps neither the
// edit nor its log: after the restart the playlists are as they were, so nothing is stored that would never
// reach the server.
TEST_F(PlaylistScreensTest, KilledAsAnEditIsLoggedKeepsNeitherTheEditNorItsLog)
{
    ClsPlaylistView& made = Create();
    OnApp([&] {
        Select(made, "Add a pause");
        Close(TabStack(*m_app));
    });
    auto stored = [&] {
        return OnApp([] {
            std::string text;
            ClsRecordset rows;
            if (rows.Prepare("SELECT 'P' || id || name FROM Playlists UNION ALL SELECT 'I' || id || ':' || sequence "
                             "FROM PlaylistItems ORDER BY 1"))
                while (rows.GetNextRow(true)) {
                    ClsString row;
                    rows.GetColumn(0, row);
                    text += Text(row) + ";";
                }
            return text;
        });
    };
    const std::string before = stored();
    ASSERT_EQ(std::count(before.begin(), before.end(), ';'), 2) << before;
    const long long logged = Changes();
    auto open = [&] {
        Tab(*m_app).OnRowSelected(1, 0);
        return OpenScreen(*m_app);
    };
    const struct {
        const char* edit;
        std::function<void()> make;
    } edits[] = {
        {"new playlist", [&] { Select(Tab(*m_app), "Create New Playlist..."); }},
        {"rename",
         [&] {
             ClsPlaylistView* screen = open();
             ClsPointer<ClsTableRowView> row;
             screen->GetRow(1, 0, row);
             dynamic_cast<ClsTableEditRowView*>(row.GetData())->SetEditText("Harvest");
             screen->OnRowChanged(1, 0);
         }},
        {"new item", [&] { Select(*open(), "Add a pause"); }},
        {"deletion", [&] { open()->OnDelete(ClsPointer<ClsView>()); }},
    };
    for (const auto& edit : edits) {
        SCOPED_TRACE(edit.edit);
        Stop();
        ForkedChild child([&](ForkedChild&) {
            if (!Start())
                return 1;
            OnApp([&] {
                ClsDatabase::GetSingleton()->SetClientId(5);
                SignInTestUser();
                Tab(*m_app).ReloadAll();
                KillOnWriteInto("Changes");
                edit.make();
            });
            return 2;
        });
        EXPECT_EQ(child.Wait(), -1) << "the change row was never written";
        ASSERT_TRUE(Start());
        OnApp([] {
            ClsDatabase::GetSingleton()->SetClientId(5);
            SignInTestUser();
        });
        EXPECT_EQ(stored(), before);
        EXPECT_EQ(Changes(), logged);
    }
}

TEST_F(PlaylistScreensTest, SpinnerNeverWaitsForASynchronisationThatWasDropped)
{
    // The application runs offline: the manager drops the request and no notification will come.
    EXPECT_FALSE(OnApp([&] {
        Select(Tab(*m_app), "Synchronize with cloud");
        return Tab(*m_app).IsSpinnerShown();
    }));
    // Signed out there is nothing to exchange either.
    EXPECT_FALSE(OnApp([&] {
        ClsSession::SetCurrentSession(ClsSession());
        Select(Tab(*m_app), "Synchronize with cloud");
        return Tab(*m_app).IsSpinnerShown();
    }));
}

TEST_F(PlaylistScreensTest, EveryKindOfItemIsAddedStoredInOrderAndShown)
{
    ClsPlaylistView& screen = Create();
    Choose(screen, "Add a song...", "Be Still");
    Choose(screen, "Add an arrangement...", "Abide With Me");
    ChoosePicture(screen, "", colourRGB(10, 20, 30), colourRGB(40, 50, 60));
    ChoosePicture(screen, "", colourRGB(), colourRGB(0, 0, 200));   // a gradient up from black
    ChoosePicture(screen, "", colourRGB(), colourRGB());   // nothing chosen: a pause
    OnApp([&] { Select(screen, "Add a pause"); });
    const long long id = OnApp([&] { return screen.Playlist()->m_id; });

    EXPECT_EQ(OnApp([&] { return StoredItems(id); }), (ItemRows {{0, 1050}, {1, 2000}, {2, 0}, {3, 0}, {4, 0}, {5, 0}}));
    const Sections rows = OnApp([&] { return Rows(screen); });
    ASSERT_EQ(rows.size(), 5U);
    const std::vector<std::string> shown {"Be Still", "Abide With Me", "<picture>", "<picture>", "Pause", "Pause"};
    EXPECT_EQ(rows[2], shown);
    EXPECT_EQ(OnApp([&] { return Rows(OpenEditor(screen))[0]; }), shown);
    OnApp([&] { Close(*MainWindowStack()); });
    OnApp([&] {
        ClsPointer<ClsTableRowView> row;
        screen.GetRow(2, 0, row);
        EXPECT_EQ(Text(RowPeek::Detail(*dynamic_cast<ClsTableTextRowView*>(row.GetData()))), "Hymn");
        screen.GetRow(2, 1, row);
        EXPECT_EQ(Text(RowPeek::Detail(*dynamic_cast<ClsTableTextRowView*>(row.GetData()))), "Evening Set");
        EXPECT_FALSE(row->IsSelectable());
    });
    // One change record for all of it: one row, the latest JSON.
    EXPECT_EQ(Changes(), 1);
    EXPECT_EQ(OnApp([&] {
                  ClsRecordset recordset;
                  ClsString object;
                  recordset.Prepare("SELECT object FROM Changes WHERE idTable = 4");
                  recordset.GetNextRow(true);
                  recordset.GetColumn(0, object);
                  return Text(object).find("\"sequence\":5") != std::string::npos;
              }),
              true);
    // Renamed: stored, titled and logged.
    OnApp([&] {
        ClsPointer<ClsTableRowView> row;
        screen.GetRow(1, 0, row);
        dynamic_cast<ClsTableEditRowView*>(row.GetData())->SetEditText("Harvest");
        return screen.OnRowChanged(1, 0);
    });
    EXPECT_EQ(OnApp([&] { return TablePeek::Title(screen); }), "Harvest");
    EXPECT_EQ(OnApp([&] { return Count("SELECT COUNT(*) FROM Playlists WHERE name = 'Harvest'"); }), 1);
    EXPECT_EQ(Changes("object LIKE '%Harvest%'"), 1);
}

TEST_F(PlaylistScreensTest, PlayQueuesWhatIsOnTheComputerAndLogsNothing)
{
    Store({.id = 1300, .title = "Day by Day"});
    for (const std::string& file : TrackFiles())
        std::filesystem::remove(SongFolder(1300) + file);
    const long long id = OnApp([&] {
        ClsPlaylist playlist;
        playlist.idUser = s_user;
        playlist.name = "Morning";
        for (long long arrangement : {1050LL, 1250LL, 0LL, 1350LL, 1150LL}) {
            ClsPointer<ClsPlaylistItem> item(new ClsPlaylistItem());
            item->idArrangement = arrangement;
            playlist.m_items.AddTail(item);
        }
        EXPECT_TRUE(playlist.Insert());
        Tab(*m_app).ReloadAll();
        return playlist.m_id;
    });
    OnApp([&] { return Tab(*m_app).OnRowSelected(1, 0); });
    ClsPlaylistView& screen = *OnApp([&] { return OpenScreen(*m_app); });
    // The arrangement of a song that is not here yet is shown, greyed.
    EXPECT_TRUE(OnApp([&] {
        ClsPointer<ClsTableRowView> row;
        screen.GetRow(2, 1, row);
        return RowPeek::IsGrey(*dynamic_cast<ClsTableTextRowView*>(row.GetData()));
    }));
    // An item whose arrangement did not load (not on this computer) is shown as unavailable and still played.
    OnApp([&] {
        ClsPointer<ClsPlaylistItem> item(new ClsPlaylistItem());
        item->idArrangement = 9999;
        screen.Playlist()->m_items.AddTail(item);
        return screen.ReloadAll();
    });
    EXPECT_EQ(OnApp([&] { return Rows(screen)[2].back(); }), "(Unavailable)");

    LogCapture log;
    OnApp([&] { Select(screen, "Play Playlist"); });
    // One message for both songs left out.
    EXPECT_EQ(MessageText(), "Not all songs are available. Please download any again from the Velmora store.");
    const std::vector<std::string> lines = log.Lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.find("ClsMessageView::Show") != std::string::npos; }),
              1);
    // Be Still, the pause, Abide With Me and the unavailable one: the missing and never downloaded songs stay out.
    const std::vector<int> kinds = OnApp([&] {
        std::vector<int> result;
        for (const auto& group : m_app->m_internalView.m_playing.List().Queue().Rows())
            result.push_back(group.empty() ? -1
                                           : (group[0].m_pArrangement.IsNull() ? 100 : 0) + static_cast<int>(group[0].m_kind) +
                                                 (group[0].m_pArrangement.IsNull() ? 0 : static_cast<int>(group[0].m_pArrangement->idSong)));
        return result;
    });
    EXPECT_EQ(kinds, (std::vector<int> {1000, 100 + ClsPlayingQueueRow::PauseRow, 1100, 100 + ClsPlayingQueueRow::PauseRow}));
    EXPECT_TRUE(OnApp([&] { return m_app->m_internalView.m_pages.IsRightShown(); }));
    // The song found without its files is stored as not downloaded; playing logged no change.
    EXPECT_FALSE(StoredDownloaded(1300));
    EXPECT_TRUE(StoredDownloaded(1000));
    EXPECT_EQ(Changes(), 0);
    EXPECT_FALSE(OnApp([&] { return screen.hasDataChanged(); }));
    EXPECT_EQ(OnApp([&] { return StoredItems(id).size(); }), 5U);
}

// The user's arrangement in the open playlist is deleted on the Arrangements tab, which takes its playlist
// items with it: the playlist screen follows at once, plays what is left without blaming a missing song, and
// its items editor starts from the playlist as stored, so a pause added there is kept.
TEST_F(PlaylistScreensTest, ArrangementDeletedOnItsTabLeavesTheOpenPlaylist)
{
    ClsPlaylistView& screen = Create();
    Choose(screen, "Add an arrangement...", "Abide With Me");
    Choose(screen, "Add a song...", "Be Still");
    const long long id = OnApp([&] { return screen.Playlist()->m_id; });
    ASSERT_EQ(OnApp([&] { return Rows(screen)[2]; }), (std::vector<std::string> {"Abide With Me", "Be Still"}));
    // The stored items' arrangements in order, 0 for a pause.
    auto arrangements = [&] {
        std::vector<long long> stored;
        for (const auto& item : OnApp([&] { return StoredItems(id); }))
            stored.push_back(item.second);
        return stored;
    };

    OnApp([&] {
        ClsArrangementListView& tab = m_app->m_internalView.m_data.Arrangements();
        tab.ReloadAll();
        ASSERT_TRUE(tab.OnRowSelected(1, 0));
        ClsStackView* stack = ParentStack(tab);
        ASSERT_NE(stack, nullptr);
        auto* editor = dynamic_cast<ClsArrangementView*>(stack->GetStack().GetTail()->m_value.m_pView.GetData());
        ASSERT_NE(editor, nullptr);
        editor->OnDelete(ClsPointer<ClsView>());
    });
    ASSERT_EQ(arrangements(), std::vector<long long> {1050});
    EXPECT_EQ(OnApp([&] { return Rows(screen)[2]; }), (std::vector<std::string> {"Be Still"}));

    OnApp([&] { Select(screen, "Play Playlist"); });
    EXPECT_EQ(MessageText(), "");
    OnApp([&] {
        Select(OpenEditor(screen), "Add a pause");
        Close(*MainWindowStack());
    });
    EXPECT_EQ(MessageText(), "");
    EXPECT_EQ(arrangements(), (std::vector<long long> {1050, 0}));
    EXPECT_EQ(OnApp([&] { return Rows(screen)[2]; }), (std::vector<std::string> {"Be Still", "Pause"}));
}

TEST_F(PlaylistScreensTest, DeleteAsksFirstThenRemovesThePlaylistAndLogsTheDeletion)
{
    ClsPlaylistView& screen = Create();
    OnApp([&] {
        Select(screen, "Add a pause");
        Select(screen, "Delete Playlist");
    });
    const std::vector<Sheet> sheets = OnApp([&] { return Sheets(*m_app); });
    ASSERT_EQ(sheets.size(), 1U);
    EXPECT_EQ(sheets[0].title, "Delete Playlist");
    EXPECT_EQ(sheets[0].message, "Are you sure you want to delete the \"\" playlist?");
    EXPECT_EQ(sheets[0].buttons, (std::vector<std::string> {"Yes", "No"}));
    OnApp([&] {
        auto* question = dynamic_cast<ClsQuestionView*>(m_app->m_internalView.GetModals().GetTail()->m_value.GetData());
        return question->OnButton(question->Buttons()[0].m_pButton->GetThis());
    });
    EXPECT_EQ(OnApp([] { return Count("SELECT COUNT(*) FROM Playlists") + Count("SELECT COUNT(*) FROM PlaylistItems"); }), 0);
    EXPECT_EQ(Changes("change = -1"), 1);
    EXPECT_EQ(OnApp([&] { return OpenScreen(*m_app); }), nullptr);
    EXPECT_EQ(OnApp([&] { return Rows(Tab(*m_app))[1]; }), std::vector<std::string> {});
}

// The playlist goes while its screen is open, as a synchronisation takes away one deleted on another
// installation. Told of the change, the screen closes at once; an edit made before it is told (a merge is
// stored before the data manager's notification) finds the playlist gone and closes it the same way. Each
// says why, stores nothing and logs nothing, so nothing sent from here would bring the playlist back.
TEST_F(PlaylistScreensTest, PlaylistDeletedElsewhereWhileOpenClosesItsScreenAndLogsNothing)
{
    struct Case {
        const char* label;
        bool editor;   // the items editor is open
        std::function<void(ClsPlaylistView&)> act;
    };
    const Case cases[] = {
        {"told of the change", true, [&](ClsPlaylistView&) { Tab(*m_app).OnDataChange(); }},
        {"renamed", false,
         [&](ClsPlaylistView& screen) {
             ClsPointer<ClsTableRowView> row;
             screen.GetRow(1, 0, row);
             dynamic_cast<ClsTableEditRowView*>(row.GetData())->SetEditText("Harvest");
             screen.OnRowChanged(1, 0);
         }},
        {"a pause added", false, [&](ClsPlaylistView& screen) { Select(screen, "Add a pause"); }},
        {"a picture added", false, [&](ClsPlaylistView& screen) {
             screen.OnBackgroundChange(PictureChoice("", colourRGB(1, 2, 3), colourRGB(4, 5, 6)));
         }},
        {"reordered in the items editor", true, [&](ClsPlaylistView&) {
             Drag(*m_editor, 0, 0, 1);
             Close(*MainWindowStack());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ClsPlaylistView& screen = Create();
        OnApp([&] {
            Select(screen, "Add a pause");
            Select(screen, "Add a pause");
            if (c.editor)
                m_editor = &OpenEditor(screen);
            ClsPlaylist gone;
            gone.m_id = screen.Playlist()->m_id;
            EXPECT_TRUE(gone.Delete());
        });
        const long long changes = Changes();
        OnApp([&] { c.act(screen); });
        EXPECT_EQ(MessageText(), "This playlist was deleted on another computer.");
        EXPECT_EQ(OnApp([&] { return OpenScreen(*m_app); }), nullptr);
        EXPECT_EQ(OnApp([&] { return MainWindowStack()->GetStack().GetCount(); }), 1UL);
        EXPECT_EQ(Changes(), changes);
        EXPECT_EQ(OnApp([&] { return Count("SELECT COUNT(*) FROM Playlists") + Count("SELECT COUNT(*) FROM PlaylistItems"); }), 0);
        OnApp([] { return ClsMessageView::Free(); });
    }
}

// A synchronisation changes the playlist's items under its open screen without the screen being told yet.
// A pause added afterwards goes after the items as stored, and what is logged holds only those; the items
// editor stores its order over the playlist as stored while the items are the ones it started from, and
// gives it up, saying so, when they are not.
TEST_F(PlaylistScreensTest, ItemsChangedUnderTheScreenAreBuiltOnAndNeverWrittenBack)
{
    ClsPlaylistView& screen = Create();
    OnApp([&] {
        for (int i = 0; i < 3; i++)
            Select(screen, "Add a pause");
    });
    const long long id = OnApp([&] { return screen.Playlist()->m_id; });
    // The stored items' ids in sequence order.
    auto ids = [&] {
        return OnApp([&] {
            std::vector<long long> stored;
            ClsRecordset recordset;
            ClsString sql;
            sql.Format("SELECT id, sequence FROM PlaylistItems WHERE idPlaylist = %lld ORDER BY sequence", id);
            recordset.Prepare(sql);
            for (long sequence = 0; recordset.GetNextRow(true); sequence++) {
                long long item = 0;
                long at = -1;
                recordset.GetColumn(0, item);
                recordset.GetColumn(1, at);
                stored.push_back(at == sequence ? item : -item);
            }
            return stored;
        });
    };
    const std::vector<long long> first = ids();
    ASSERT_EQ(first.size(), 3U);

    // The middle pause removed elsewhere, the last one moved up as the other installation's save numbers it.
    ASSERT_TRUE(Execute({"DELETE FROM PlaylistItems WHERE id = " + std::to_string(first[1]),
                         "UPDATE PlaylistItems SET sequence = 1 WHERE id = " + std::to_string(first[2])}));
    OnApp([&] { Select(screen, "Add a pause"); });
    std::vector<long long> added = ids();
    ASSERT_EQ(added.size(), 3U);
    EXPECT_EQ(added[0], first[0]);
    EXPECT_EQ(added[1], first[2]);
    EXPECT_GT(added[2], 0) << "the new pause at sequence 2";
    EXPECT_EQ(OnApp([&] { return Rows(screen)[2]; }), (std::vector<std::string> {"Pause", "Pause", "Pause"}));
    EXPECT_EQ(Changes(("object LIKE '%" + std::to_string(first[1]) + "%'").c_str()), 0) << "the removed pause is not logged";

    // Removed elsewhere and not yet announced when the items editor opens: the editor starts from the
    // playlist as stored, so a pause added there is kept.
    ASSERT_TRUE(Execute({"DELETE FROM PlaylistItems WHERE id = " + std::to_string(added[2])}));
    OnApp([&] {
        Select(OpenEditor(screen), "Add a pause");
        Close(*MainWindowStack());
    });
    EXPECT_EQ(MessageText(), "");
    const std::vector<long long> readded = ids();
    ASSERT_EQ(readded.size(), 3U);
    EXPECT_EQ(readded[0], added[0]);
    EXPECT_EQ(readded[1], added[1]);
    added[2] = readded[2];

    // Only the playlist's name changed elsewhere: the editor's order is stored, and the name stays.
    OnApp([&] { Drag(OpenEditor(screen), 0, 0, 2); });
    ASSERT_TRUE(Execute({"UPDATE Playlists SET name = 'Harvest'"}));
    OnApp([&] { Close(*MainWindowStack()); });
    EXPECT_EQ(ids(), (std::vector<long long> {added[1], added[2], added[0]}));
    EXPECT_EQ(OnApp([] { return Count("SELECT COUNT(*) FROM Playlists WHERE name = 'Harvest'"); }), 1);
    EXPECT_EQ(OnApp([&] { return TablePeek::Title(screen); }), "Harvest");
    EXPECT_EQ(MessageText(), "");

    // An item removed elsewhere while the editor holds a new order: the order is given up.
    OnApp([&] { Drag(OpenEditor(screen), 0, 0, 2); });
    ASSERT_TRUE(Execute({"DELETE FROM PlaylistItems WHERE id = " + std::to_string(added[2]),
                         "UPDATE PlaylistItems SET sequence = 1 WHERE id = " + std::to_string(added[0])}));
    OnApp([&] { Close(*MainWindowStack()); });
    EXPECT_EQ(MessageText(), "The items of this playlist were changed on another computer, so the changes made here "
                             "were not saved.");
    EXPECT_EQ(ids(), (std::vector<long long> {added[1], added[0]}));
    EXPECT_EQ(OnApp([&] { return Rows(screen)[2]; }), (std::vector<std::string> {"Pause", "Pause"}));
}

TEST_F(PlaylistScreensTest, EditorReordersAndDeletesByDraggingAndSavesOnceWhenClosed)
{
    ClsPlaylistView& screen = Create();
    Choose(screen, "Add a song...", "Be Still");
    OnApp([&] { Select(screen, "Add a pause"); });
    const long long id = OnApp([&] { return screen.Playlist()->m_id; });
    const long long changes = Changes();

    OnApp([&] {
        ClsPlaylistItemListEditView& editor = OpenEditor(screen);
        EXPECT_EQ(Rows(editor), (Sections {{"Be Still", "Pause"},
                                           {"Add a song...", "Add an arrangement...", "Add a picture...", "Add a pause"}}));
        // Add rows stay put; a click on an item does nothing.
        EXPECT_FALSE(editor.IsDraggable(ClsInternalView::s_panel_width - 20, CentreY(editor, 1, 0)));
        EXPECT_FALSE(editor.IsDraggable(ClsInternalView::s_panel_width - 60, CentreY(editor, 0, 0)));
        editor.OnRowSelected(0, 0);
        EXPECT_FALSE(editor.Changed());

        // Two new pauses, the song dragged to the end: nothing is stored until the editor closes.
        editor.OnRowSelected(1, 3);
        editor.OnRowSelected(1, 3);
        Drag(editor, 0, 0, 3);
        EXPECT_EQ(Rows(editor)[0], (std::vector<std::string> {"Pause", "Pause", "Pause", "Be Still"}));
        EXPECT_EQ(StoredItems(id), (ItemRows {{0, 1050}, {1, 0}}));
        Close(*MainWindowStack());
    });
    EXPECT_EQ(OnApp([&] { return StoredItems(id); }), (ItemRows {{0, 0}, {1, 0}, {2, 0}, {3, 1050}}));
    EXPECT_EQ(OnApp([&] { return Rows(screen)[2]; }), (std::vector<std::string> {"Pause", "Pause", "Pause", "Be Still"}));
    EXPECT_EQ(Changes(), changes);   // the unsent row was replaced by the new JSON
    EXPECT_EQ(Changes("object LIKE '%\"sequence\":3,\"idArrangement\":1050%'"), 1);

    // A drop in place changes nothing and logs nothing; opening and closing twice never duplicates.
    for (int round = 0; round < 2; round++) {
        OnApp([&] {
            ClsPlaylistItemListEditView& editor = OpenEditor(screen);
            Drag(editor, 1, 0, 1);
            EXPECT_TRUE(editor.Changed());
            Close(*MainWindowStack());
            EXPECT_FALSE(editor.Changed());
        });
    }
    EXPECT_EQ(OnApp([&] { return StoredItems(id).size(); }), 4U);

    // Every item dragged onto the add rows: the playlist is emptied when the editor closes.
    OnApp([&] {
        ClsPlaylistItemListEditView& editor = OpenEditor(screen);
        for (int i = 0; i < 4; i++) {
            Drag(editor, 0, 1, 1);
            editor.RepositionAll();
        }
        EXPECT_EQ(Rows(editor)[0], std::vector<std::string> {});
        Close(*MainWindowStack());
    });
    EXPECT_EQ(OnApp([&] { return StoredItems(id); }), ItemRows {});
    EXPECT_EQ(OnApp([&] { return Rows(screen).size(); }), 4U);   // no "Items" any more
}

TEST_F(PlaylistScreensTest, ChoosingASongInTheEditorStoresTheEditsSoFarAndNothingTwice)
{
    ClsPlaylistView& screen = Create();
    OnApp([&] {
        Select(screen, "Add a pause");
        Select(screen, "Add a pause");
    });
    const long long id = OnApp([&] { return screen.Playlist()->m_id; });
    ClsPlaylistItemListEditView& editor = *OnApp([&] { return &OpenEditor(screen); });
    OnApp([&] { return editor.OnRowSelected(1, 3); });   // a third pause, new
    ChoosePicture(editor, "", colourRGB(1, 2, 3), colourRGB(4, 5, 6));
    OnApp([&] { Drag(editor, 3, 0, 0); });              // the picture to the front
    // The chooser saves the reordered copy first, then the song is appended to it.
    Choose(editor, "Add a song...", "Abide With Me");
    EXPECT_EQ(OnApp([&] { return StoredItems(id); }), (ItemRows {{0, 0}, {1, 0}, {2, 0}, {3, 0}}));
    EXPECT_EQ(OnApp([&] { return Rows(editor)[0]; }),
              (std::vector<std::string> {"<picture>", "Pause", "Pause", "Pause", "Abide With Me"}));
    OnApp([&] { Close(*MainWindowStack()); });
    EXPECT_EQ(OnApp([&] { return StoredItems(id); }), (ItemRows {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 1150}}));
    EXPECT_EQ(OnApp([&] { return Count("SELECT COUNT(*) FROM PlaylistItems WHERE colourFrom != 0"); }), 1);
    // The screen's playlist holds the stored ids: adding through the screen after the editor appends one row.
    OnApp([&] { Select(screen, "Add a pause"); });
    EXPECT_EQ(OnApp([&] { return StoredItems(id).size(); }), 6U);
    EXPECT_EQ(OnApp([&] { return Count("SELECT COUNT(DISTINCT sequence) FROM PlaylistItems"); }), 6);
}

}  // namespace
