// The Arrangements tab in a started application: the user's arrangements by song title, a new arrangement
// copied from a song chosen in the chooser and opened in the editor (closing it rebuilds the list and asks
// for a deferred synchronisation, closing an untouched one asks nothing), deletion from the editor, the
// background gallery pushed and closed by its choice, a copy that cannot be stored, and "Synchronize with
// cloud" showing no spinner when the request is dropped.
#include "arrangementListView.h"
#include "arrangementView.h"
#include "backgroundChoiceView.h"
#include "childProcess.h"
#include "libraryFixture.h"
#include "test_database.h"

#include <gtest/gtest.h>

namespace {

class ArrangementListTest : public LibraryTest {
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        Store({.id = 1000, .title = "Be Still", .key = "D"});
        Store({.id = 1100, .title = "Abide With Me", .key = "G"});
        Store({.id = 1200, .title = "Crown Him", .key = "E"});
        // Kept: a covered tab leaves the tree, and with it its parent, once its stack's slide ends.
        m_tabStack = OnApp([&] { return ParentStack(Tab()); });
        ASSERT_NE(m_tabStack, nullptr);
    }
    void TearDown() override
    {
        if (m_app)
            OnApp([&] {
                for (ClsStackView* stack : {&Panel(), TabStack()})
                    stack->PopToView(stack->GetStack().GetHead()->m_value.m_pView);
                return true;
            });
        LibraryTest::TearDown();
    }

    ClsArrangementListView& Tab() { return m_app->m_internalView.m_data.Arrangements(); }
    ClsStackView& Panel() { return m_app->m_internalView.m_panel; }
    ClsStackView* TabStack() { return m_tabStack; }
    static ClsView* Top(ClsStackView& stack) { return stack.GetStack().GetTail()->m_value.m_pView.GetData(); }
    ClsArrangementView* Editor() { return dynamic_cast<ClsArrangementView*>(Top(*TabStack())); }
    void Reload()
    {
        OnApp([&] { return Tab().ReloadAll(); });
    }
    // Presses "Create New Arrangement..." and chooses the song in the chooser.
    void Create(long long idSong)
    {
        OnApp([&] {
            ASSERT_TRUE(Tab().OnRowSelected(0, 0));
            ASSERT_EQ(Top(Panel()), &Tab().Chooser());
            EXPECT_EQ(TablePeek::Title(Tab().Chooser()), "Choose song...");
            const auto& items = Tab().Chooser().Items();
            for (unsigned long i = 0; i < items.GetCount(); i++)
                if (items[i]->idSong == idSong) {
                    Tab().Chooser().OnRowSelected(1, i);
                    return;
                }
            ADD_FAILURE() << "song " << idSong << " not offered";
        });
    }
    long long SyncDue()
    {
        return OnApp([] { return ClsDataManager::GetSingleton()->SyncDue(); });
    }

    ClsStackView* m_tabStack = nullptr;
};

TEST_F(ArrangementListTest, ListsTheUsersOwnArrangementsBySongTitle)
{
    Reload();
    EXPECT_EQ(OnApp([&] { return RowTexts(Tab(), 0); }),
              (std::vector<std::string> {"Create New Arrangement...", "Synchronize with cloud"}));
    EXPECT_EQ(OnApp([&] { return Tab().GetSectionCount() == 2 && Tab().GetRowCount(1) == 0; }), true);
    EXPECT_EQ(OnApp([&] { return TablePeek::Title(Tab()); }), "Arrangements");

    // Made in another order than the titles'.
    StoreOwn(5000, 1200, "Festival");
    StoreOwn(5100, 1100, "Evening");
    StoreOwn(5200, 1000, "Morning");
    OnApp([] { AnnounceSongChange(); });
    EXPECT_EQ(OnApp([&] { return RowTexts(Tab(), 1); }),
              (std::vector<std::string> {"Abide With Me", "Be Still", "Crown Him"}));
    EXPECT_EQ(OnApp([&] {
                  std::vector<std::string> details;
                  for (unsigned long i = 0; i < Tab().GetRowCount(1); i++) {
                      ClsPointer<ClsTableRowView> row;
                      Tab().GetRow(1, i, row);
                      details.push_back(Text(RowPeek::Detail(dynamic_cast<ClsTableTextRowView&>(*row))) + ":" +
                                        std::to_string(Tab().Arrangements()[i]->m_id));
                  }
                  return details;
              }),
              (std::vector<std::string> {"Evening:5100", "Morning:5200", "Festival:5000"}));
}

TEST_F(ArrangementListTest, NewArrangementIsACopyOfTheSongsDefaultAndItsEditorsCloseAsksForASync)
{
    StoreOwn(5000, 1200, "Festival");
    Reload();
    Create(1100);
    // The chooser closed, the editor of the new arrangement pushed onto the tab's stack.
    EXPECT_NE(OnApp([&] { return Top(Panel()); }), &Tab().Chooser());
    ASSERT_TRUE(OnApp([&] { return Editor() != nullptr && !Editor()->IsTemporary(); }));
    const long long id = OnApp([&] { return Editor()->Arrangement()->m_id; });
    const std::string row = "SELECT %s FROM Arrangements WHERE id = " + std::to_string(id);
    auto column = [&](const char* name) {
        std::string sql = row;
        return Query(sql.replace(sql.find("%s"), 2, name));
    };
    EXPECT_EQ(column("idSong"), "1100");
    EXPECT_EQ(column("idUser"), std::to_string(s_user));
    EXPECT_EQ(column("name || '|' || background || '|' || pitchChange || capoPosition || tempoChange"), "||000");
    EXPECT_EQ(Query("SELECT count(*) FROM ArrangementSections WHERE idArrangement = " + std::to_string(id)), "1");
    EXPECT_EQ(Query("SELECT change FROM Changes WHERE idTable = 3 AND idObject = " + std::to_string(id)), "1");
    EXPECT_EQ(SyncDue(), 0);

    // Listed once its editor is closed, with a deferred synchronisation asked for.
    OnApp([&] { return TabStack()->PopView(ClsPointer<ClsView>()); });
    EXPECT_EQ(OnApp([&] { return RowTexts(Tab(), 1); }), (std::vector<std::string> {"Abide With Me", "Crown Him"}));
    EXPECT_NE(SyncDue(), 0);
    EXPECT_EQ(MessageText(), "");
}

TEST_F(ArrangementListTest, ClosingAnUntouchedEditorRebuildsNothingAndAsksNoSync)
{
    StoreOwn(5000, 1200, "Festival");
    Reload();
    const ClsTableRowView* before = OnApp([&] {
        ClsPointer<ClsTableRowView> row;
        Tab().GetRow(1, 0, row);
        EXPECT_TRUE(Tab().OnRowSelected(1, 0));
        return row.GetData();
    });
    ASSERT_TRUE(OnApp([&] { return Editor() != nullptr && Editor()->Arrangement()->name == "Festival"; }));
    EXPECT_EQ(OnApp([&] { return Editor()->Change()->change; }), 0);
    OnApp([&] { return TabStack()->PopView(ClsPointer<ClsView>()); });
    EXPECT_EQ(OnApp([&] {
                  ClsPointer<ClsTableRowView> row;
                  Tab().GetRow(1, 0, row);
                  return row.GetData();
              }),
              before);
    EXPECT_EQ(SyncDue(), 0);
}

TEST_F(ArrangementListTest, DeletingFromTheEditorAsksFirstThenLogsTheDeletionAndClosesIt)
{
    StoreOwn(5000, 1200, "Festival");
    StoreOwn(5100, 1100, "Evening");
    Reload();
    OnApp([&] { return Tab().OnRowSelected(1, 1); });   // Crown Him: Festival
    OnApp([&] {
        ClsArrangementView* editor = Editor();
        const ClsArray<ClsTableSection>& sections = TablePeek::Sections(*editor);
        return editor->OnRowSelected(7, sections[7].m_rows.GetCount() - 1);
    });
    const std::vector<Sheet> sheets = OnApp([&] { return Sheets(*m_app); });
    ASSERT_EQ(sheets.size(), 1U);
    EXPECT_EQ(sheets[0].title, "Delete Arrangement");
    EXPECT_EQ(sheets[0].message, "Are you sure you want to delete the \"Festival\" arrangement?");
    EXPECT_EQ(sheets[0].buttons, (std::vector<std::string> {"Yes", "No"}));

    // "No" keeps everything; "Yes" deletes.
    OnApp([&] { return Editor()->OnCancel(ClsPointer<ClsView>()); });
    EXPECT_EQ(Query("SELECT count(*) FROM Arrangements WHERE id = 5000"), "1");
    OnApp([&] { return Editor()->OnDelete(ClsPointer<ClsView>()); });
    EXPECT_EQ(Query("SELECT count(*) FROM Arrangements WHERE id = 5000"), "0");
    EXPECT_EQ(Query("SELECT change FROM Changes WHERE idTable = 3 AND idObject = 5000"), "-1");
    EXPECT_EQ(OnApp([&] { return Top(*TabStack()); }), static_cast<ClsView*>(&Tab()));
    EXPECT_EQ(OnApp([&] { return RowTexts(Tab(), 1); }), std::vector<std::string> {"Abide With Me"});
    EXPECT_NE(SyncDue(), 0);
}

TEST_F(ArrangementListTest, CopyThatCannotBeStoredIsReportedAndTheChooserClosesAnyway)
{
    StoreOwn(5000, 1200, "Festival");
    ASSERT_TRUE(OnApp([] {
        return ClsDatabase::GetSingleton()->ExecuteSQL(
            "CREATE TRIGGER refuse BEFORE INSERT ON Arrangements BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    }));
    Reload();
    Create(1100);
    EXPECT_EQ(MessageText(), "Failed to insert arrangement.");
    EXPECT_NE(OnApp([&] { return Top(Panel()); }), &Tab().Chooser());
    EXPECT_EQ(OnApp([&] { return Top(*TabStack()); }), static_cast<ClsView*>(&Tab()));
    EXPECT_EQ(Query("SELECT count(*) FROM Arrangements WHERE idUser IS NOT NULL"), "1");
    EXPECT_EQ(Query("SELECT count(*) FROM Changes"), "0");
}

// Stored but with its creation not logged, the copy would never reach the server: it is not made at all,
// and the user is told.
TEST_F(ArrangementListTest, CopyWhoseCreationCannotBeLoggedIsNotMadeAndReported)
{
    StoreOwn(5000, 1200, "Festival");
    ASSERT_TRUE(OnApp([] {
        return ClsDatabase::GetSingleton()->ExecuteSQL(
            "CREATE TRIGGER refuse BEFORE INSERT ON Changes BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    }));
    Reload();
    Create(1100);
    EXPECT_EQ(MessageText(), "Failed to insert arrangement.");
    EXPECT_EQ(OnApp([&] { return Top(*TabStack()); }), static_cast<ClsView*>(&Tab()));
    EXPECT_EQ(Query("SELECT count(*) FROM Arrangements WHERE idUser IS NOT NULL"), "1");
    EXPECT_EQ(Query("SELECT count(*) FROM ArrangementSections WHERE idArrangement <> 5000 AND idArrangement IN "
                    "(SELECT id FROM Arrangements WHERE idUser IS NOT NULL)"),
              "0");
}

// A process that ends as the new copy is logged (killed the moment its change row is written) keeps no copy
// after the restart: none that the server would never hear of.
TEST_F(ArrangementListTest, KilledAsANewCopyIsLoggedKeepsNoCopy)
{
    StoreOwn(5000, 1200, "Festival");
    Stop();
    ForkedChild child([&](ForkedChild&) {
        if (!Start())
            return 1;
        OnApp([&] {
            ClsDatabase::GetSingleton()->SetClientId(5);
            SignInTestUser();
            Tab().ReloadAll();
            KillOnWriteInto("Changes");
        });
        m_tabStack = OnApp([&] { return ParentStack(Tab()); });
        Create(1100);
        return 2;
    });
    EXPECT_EQ(child.Wait(), -1) << "the change row was never written";
    ASSERT_TRUE(Start());
    m_tabStack = OnApp([&] { return ParentStack(Tab()); });
    EXPECT_EQ(Query("SELECT count(*) FROM Arrangements WHERE idUser IS NOT NULL"), "1");
    EXPECT_EQ(Query("SELECT count(*) FROM Changes"), "0");
}

TEST_F(ArrangementListTest, BackgroundRowOpensTheGalleryWhoseChoiceIsStoredAndClosesIt)
{
    TestClock clock;
    StoreOwn(5000, 1200, "Festival");
    Reload();
    OnApp([&] {
        // The gallery asks a closed port on this machine for its index.
        ClsSettings::GetSingleton()->Set("data_host", "127.0.0.1:9");
        Tab().OnRowSelected(1, 0);
        ClsArrangementView* editor = Editor();
        ClsPointer<ClsTableRowView> row;
        editor->GetRow(6, 0, row);
        EXPECT_EQ(row->m_tag, ClsArrangementView::eBackground);
        return editor->OnRowSelected(6, 0);
    });
    // The gallery slides in and the editor it covers leaves the tree, as it has long done when a user chooses.
    clock.Advance(400);
    OnApp([&] { TabStack()->OnMessage(0, nullptr); });
    ClsPointer<ClsView> gallery = OnApp([&] { return TabStack()->GetStack().GetTail()->m_value.m_pView.DynamicCast<ClsView>(); });
    ASSERT_NE(dynamic_cast<ClsBackgroundChoiceView*>(gallery.GetData()), nullptr);
    OnApp([&] {
        auto& chooser = dynamic_cast<ClsBackgroundChoiceView&>(*gallery);
        chooser.m_background = "visual/Hills.jpg";
        // The editor is the view below the gallery.
        auto* editor = dynamic_cast<ClsArrangementView*>(TabStack()->GetStack().GetTail()->m_prev->m_value.m_pView.GetData());
        return editor->OnBackgroundChange(gallery);
    });
    EXPECT_TRUE(OnApp([&] { return Editor() != nullptr; })) << "back to the editor";
    EXPECT_EQ(Query("SELECT background FROM Arrangements WHERE id = 5000"), "visual/Hills.jpg");
    EXPECT_EQ(OnApp([&] { return Editor()->hasDataChanged(); }), true);
}

TEST_F(ArrangementListTest, DroppedSynchronisationShowsNoSpinner)
{
    StoreOwn(5000, 1200, "Festival");
    Reload();
    auto press = [&] {
        return OnApp([&] {
            ClsMessageView::Free();
            Tab().OnRowSelected(0, 1);
            return Tab().IsSpinnerShown();
        });
    };
    // Offline: refused, and the user is told.
    EXPECT_FALSE(press());
    EXPECT_EQ(MessageText(), "Please connect to internet and try again.");

    // Online while a song plays: dropped, and nothing waits for a notification that will not come.
    TempFolder routes;
    WriteFileText(routes.File("route"), "Iface\tDestination\tGateway\tFlags\tRefCnt\tUse\tMetric\tMask\n"
                                        "lo\t00000000\t0100007F\t0003\t0\t0\t0\t00000000\n");
    SetNetworkRouteTable(routes.File("route").c_str());
    ASSERT_TRUE(PlayClickSong());
    EXPECT_FALSE(press());
    EXPECT_EQ(MessageText(), "");
    OnApp([] { return ClsArrangementPlayer::GetSingleton()->Stop(true); });

    // Signed out there is nothing to exchange.
    OnApp([] { return ClsSession::SetCurrentSession(ClsSession()); });
    EXPECT_FALSE(press());
    SetNetworkRouteTable(routes.File("none").c_str());
}

}  // namespace

// The tab's chooser is a member of the tab, presented over the main window's stack: quitting while it is up
// frees the window with the chooser still on that stack.
TEST_F(ArrangementListTest, QuittingWhileTheChooserIsUpIsClean)
{
    OnApp([&] {
        EXPECT_TRUE(Tab().OnRowSelected(0, 0));
        EXPECT_EQ(Top(Panel()), &Tab().Chooser());
        return true;
    });
    Stop();
}
