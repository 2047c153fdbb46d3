// The song list and chooser inside a started application: the downloaded songs in title order, the user's
// own arrangements (songs not downloaded in grey), the hint row when there is nothing to list, typing that
// only shows and hides rows, Key and Theme groups with their drill-down lists handing the choice to the
// owner, and the play road of a list without an owner.
#include "libraryFixture.h"
#include "songInfoView.h"
#include "songListEditView.h"
#include "songListView.h"

#include <gtest/gtest.h>

namespace {

// An editor screen that offers the chooser over the main window's stack view, as the arrangement and
// playlist screens do, and closes it once a song is chosen.
class ChooserOwner : public ClsStackableView, public ClsSongListViewTarget {
public:
    ~ChooserOwner() override
    {
        ClsPointer<ClsView> handle;
        handle.Attach(&m_list);
        RemoveChild(handle);
    }
    void Open(ClsStackView& stack, bool arrangements)
    {
        m_stack = &stack;
        m_list.m_pTarget = this;
        m_list.Init(arrangements);
        ClsPointer<ClsStackableView> list;
        list.Attach(&m_list);
        stack.PopupView(list, GetThis().DynamicCast<ClsStackableView>());
    }
    bool OnSongClicked(ClsPointer<ClsArrangementSimple> arrangement) override
    {
        m_chosen.push_back(arrangement->m_id);
        m_top_when_chosen = m_stack->GetStack().GetTail()->m_value.m_pView.GetData();
        return m_stack->PopView(ClsPointer<ClsView>());
    }

    ClsSongListView m_list;
    ClsStackView* m_stack = nullptr;
    std::vector<long long> m_chosen;
    ClsView* m_top_when_chosen = nullptr;
};

class SongListTest : public LibraryTest {
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        // Byte-wise title order puts every upper-case initial before a lower-case one.
        for (const LibrarySong& song : {LibrarySong {.id = 1000, .title = "Be Still", .key = "D", .themes = "Peace"},
                                        LibrarySong {.id = 1100, .title = "amazing love", .key = "G", .themes = "Grace"},
                                        LibrarySong {.id = 1200, .title = "Abide With Me", .key = "G",
                                                     .themes = "Peace, Evening"},
                                        LibrarySong {.id = 1300, .title = "Crown Him", .key = "E", .themes = "Praise",
                                                     .downloaded = false},
                                        LibrarySong {.id = 1400, .title = "Dawn"}})
            Store(song);
        OnApp([&] {
            m_owner = ClsPointer<ChooserOwner>(new ChooserOwner());
            m_owner->SetThis(m_owner);
            return true;
        });
    }
    void TearDown() override
    {
        OnApp([&] {
            // The stack keeps a closed chooser until its slide-out ends: it lets go of the owner's member first.
            Panel().Free();
            m_owner.Free();
            return true;
        });
        LibraryTest::TearDown();
    }

    ClsStackView& Panel() { return m_app->m_internalView.m_panel; }
    ClsSongListView& List() { return m_owner->m_list; }
    // The view on top of the main window's stack.
    ClsView* Top() { return Panel().GetStack().GetTail()->m_value.m_pView.GetData(); }
    // Chooses a search type on the toggle as a click would.
    void ChooseSearchType(ClsSongListView& list, unsigned long type)
    {
        ClsPointer<ClsTableRowView> row;
        ASSERT_TRUE(list.GetRow(0, 0, row));
        dynamic_cast<ClsTableToggleRowView&>(*row).SetValue(type);
        list.OnRowChanged(0, 0);
    }

    ClsPointer<ChooserOwner> m_owner;
};

TEST_F(SongListTest, SongChooserListsOnlyDownloadedSongsInTitleOrder)
{
    OnApp([&] {
        m_owner->Open(Panel(), false);
        ClsSongListView& list = List();
        EXPECT_EQ(TablePeek::Title(list), "Choose song...");
        EXPECT_EQ(RowTexts(list, 1), (std::vector<std::string> {"Abide With Me", "Be Still", "Dawn", "amazing love"}));
        EXPECT_EQ(list.Items().GetCount(), 4u);
        // The search header: the toggle on Title and the search row.
        EXPECT_EQ(list.GetRowCount(0), 2u);
        EXPECT_EQ(dynamic_cast<ClsTableToggleRowView&>(*TablePeek::Sections(list)[0].m_rows[0]).GetValue(), 0u);
        return true;
    });
}

// The server named a new default arrangement for a downloaded song: it is stored beside the old one, without
// slots, until the song's package is downloaded again. The song is still listed once, by the one that plays.
TEST_F(SongListTest, ASongWithANewDefaultArrangementIsListedOnceByTheOneThatPlays)
{
    ASSERT_TRUE(OnApp([] {
        return ClsDatabase::GetSingleton()->ExecuteSQL(
            "INSERT INTO Arrangements (id, idSong, idUser, name, background, colourFrom, colourTo, capoPosition, "
            "pitchChange, tempoChange) VALUES (1099, 1000, NULL, '', '', 0, 0, 0, 0, 0)");
    }));
    ASSERT_EQ(Query("SELECT COUNT(*) FROM Arrangements WHERE idSong = 1000 AND idUser IS NULL"), "2");
    OnApp([&] {
        m_owner->Open(Panel(), false);
        const std::vector<std::string> once = {"Abide With Me", "Be Still", "Dawn", "amazing love"};
        EXPECT_EQ(RowTexts(List(), 1), once);
        EXPECT_EQ(List().Items()[1]->m_id, 1050);
        ClsPointer<ClsSongListEditView> edit(new ClsSongListEditView());
        edit->SetThis(edit);
        edit->Init();
        EXPECT_EQ(RowTexts(*edit, 0), once);
        edit.Free();
        return true;
    });
}

TEST_F(SongListTest, KeyAndThemeGroupsOpenDrillDownListsThatHandTheChoiceToTheOwner)
{
    struct Case {
        unsigned long type;
        std::vector<std::string> groups;
        unsigned long group;   // the one opened
        std::vector<std::string> songs;
    };
    const Case cases[] = {
        // Songs without a key form a group of their own, which holds only them.
        {2, {"", "D", "G"}, 2, {"Abide With Me", "amazing love"}},
        {2, {"", "D", "G"}, 0, {"Dawn"}},
        {3, {"Evening", "Grace", "Peace"}, 2, {"Abide With Me", "Be Still"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type * 10 + c.group);
        OnApp([&] {
            m_owner->Open(Panel(), false);
            ChooseSearchType(List(), c.type);
            return true;
        });
        // Switching to a group type rebuilds through the loop, at once.
        OnApp([&] {
            ClsSongListView& list = List();
            EXPECT_EQ(list.GetRowCount(0), 1u) << "no search row for groups";
            EXPECT_EQ(RowTexts(list, 1), c.groups);
            list.OnRowSelected(1, c.group);
            auto* drill = dynamic_cast<ClsSongListView*>(Top());
            if (drill == nullptr || drill == &list) {
                ADD_FAILURE() << "no drill-down list was pushed";
                return false;
            }
            EXPECT_TRUE(drill->IsDrillDown());
            EXPECT_EQ(TablePeek::Title(*drill), c.groups[c.group]);
            EXPECT_EQ(drill->GetRowCount(0), 0u) << "no search header";
            EXPECT_EQ(RowTexts(*drill, 1), c.songs);
            // The first shown song is chosen: the drill-down list is gone before the owner hears of it.
            unsigned long first = 0;
            while (dynamic_cast<ClsSongListRowView&>(*TablePeek::Sections(*drill)[1].m_rows[first]).GetParent().IsNull())
                first++;
            const long long chosen = drill->Items()[first]->m_id;
            drill->OnRowSelected(1, first);
            EXPECT_EQ(m_owner->m_top_when_chosen, &list);
            EXPECT_EQ(m_owner->m_chosen.back(), chosen);
            EXPECT_NE(Top(), &list) << "the owner closed the chooser";
            return true;
        });
        // The next use opens on the type chosen last.
        OnApp([&] {
            m_owner->Open(Panel(), false);
            EXPECT_EQ(List().SearchType(), static_cast<int>(c.type));
            Panel().PopView(ClsPointer<ClsView>());
            ChooseSearchType(List(), 0);
            return true;
        });
    }
}

TEST_F(SongListTest, TypingShowsAndHidesRowsWithoutRebuildingAndTheTextStaysForTheNextUse)
{
    OnApp([&] {
        m_owner->Open(Panel(), false);
        ClsSongListView& list = List();
        const ClsTableRowView* before = TablePeek::Sections(list)[1].m_rows[0].GetData();
        ClsPointer<ClsTableRowView> row;
        EXPECT_TRUE(list.GetRow(0, 1, row));
        auto& search = dynamic_cast<ClsTableEditRowView&>(*row);
        EXPECT_EQ(Text(search.Edit().GetHint()), "Search by title");
        search.SetEditText("ABI");
        list.OnRowChanged(0, 1);
        EXPECT_EQ(RowTexts(list, 1).size(), 4u) << "nothing changes before the 300 ms tick";
        list.OnMessage(1, nullptr);   // the tick
        EXPECT_EQ(RowTexts(list, 1), std::vector<std::string> {"Abide With Me"});
        EXPECT_EQ(RowTexts(list, 1, true).size(), 4u);
        EXPECT_EQ(TablePeek::Sections(list)[1].m_rows[0].GetData(), before) << "refiltered, not rebuilt";

        // Lyrics refilter as well: every song sings of grace.
        ChooseSearchType(list, 1);
        list.OnMessage(1, nullptr);
        EXPECT_EQ(RowTexts(list, 1).size(), 0u) << "no lyric holds ABI";
        EXPECT_EQ(Text(search.Edit().GetHint()), "Search by lyrics");
        Panel().PopView(ClsPointer<ClsView>());
        return true;
    });
    OnApp([&] {
        m_owner->Open(Panel(), false);
        ClsSongListView& list = List();
        EXPECT_EQ(Text(list.SearchText()), "ABI");
        EXPECT_EQ(list.SearchType(), 1);
        ClsPointer<ClsTableRowView> row;
        EXPECT_TRUE(list.GetRow(0, 1, row));
        EXPECT_EQ(Text(dynamic_cast<ClsTableEditRowView&>(*row).GetEditText()), "ABI");
        return true;
    });
}

TEST_F(SongListTest, ArrangementChooserListsTheUsersOwnArrangementsAndGreysSongsNotDownloaded)
{
    OnApp([&] {
        m_owner->Open(Panel(), true);
        EXPECT_EQ(RowTexts(List(), 0), std::vector<std::string> {"Please first create an arrangement in the arrangements view..."});
        // Its click leads to the Arrangements tab.
        m_app->m_internalView.m_data.ShowSongs();
        List().OnRowSelected(0, 0);
        EXPECT_TRUE(m_app->m_internalView.m_data.Tabs().GetTabs()[1].m_pButton->IsSelected());
        return true;
    });
    StoreOwn(5000, 1300, "Sunday");
    StoreOwn(5100, 1000, "Quiet");
    StoreOwn(5200, 1000, "Full band");
    OnApp([&] {
        List().OnDataChange();
        ClsSongListView& list = List();
        EXPECT_EQ(RowTexts(list, 1), (std::vector<std::string> {"Be Still", "Be Still", "Crown Him"}));
        std::vector<std::string> details;
        for (unsigned long i = 0; i < 3; i++)
            details.push_back(Text(RowPeek::Detail(dynamic_cast<ClsTableTextRowView&>(*TablePeek::Sections(list)[1].m_rows[i]))));
        EXPECT_EQ(details, (std::vector<std::string> {"Full band", "Quiet", "Sunday"}));
        EXPECT_TRUE(RowPeek::IsGrey(dynamic_cast<ClsTableTextRowView&>(*TablePeek::Sections(list)[1].m_rows[2])));
        EXPECT_FALSE(RowPeek::IsGrey(dynamic_cast<ClsTableTextRowView&>(*TablePeek::Sections(list)[1].m_rows[0])));
        return true;
    });
}

// A rebuild shows the former song rows again rather than making new ones; each shows its new song as a new
// row would: grey only when that song is not downloaded, not highlighted, and without a divider when last.
TEST_F(SongListTest, ARebuildShowsItsFormerRowsAsNewRowsWould)
{
    StoreOwn(5000, 1300, "Sunday");
    StoreOwn(5100, 1000, "Quiet");
    StoreOwn(5200, 1000, "Full band");
    auto row = [&](unsigned long i) -> ClsTableTextRowView& {
        return dynamic_cast<ClsTableTextRowView&>(*TablePeek::Sections(List())[1].m_rows[i]);
    };
    std::vector<const ClsTableRowView*> former;
    OnApp([&] {
        m_owner->Open(Panel(), true);
        EXPECT_TRUE(RowPeek::IsGrey(row(2))) << "Crown Him is not downloaded";
        for (unsigned long i = 0; i < 3; i++)
            former.push_back(&row(i));
        row(0).OnHot();   // the pointer rests on it
        return true;
    });
    StoreOwn(5300, 1200, "Evening");
    OnApp([&] {
        List().OnDataChange();
        EXPECT_EQ(RowTexts(List(), 1), (std::vector<std::string> {"Abide With Me", "Be Still", "Be Still", "Crown Him"}));
        for (unsigned long i = 0; i < 3; i++)
            EXPECT_EQ(&row(i), former[i]) << "row " << i << " made anew";
        EXPECT_EQ(row(0).GetHighlight().FinalValue(), 0.0);
        EXPECT_FALSE(RowPeek::IsGrey(row(2))) << "Be Still is downloaded";
        EXPECT_TRUE(RowPeek::IsGrey(row(3)));
        EXPECT_TRUE(row(2).HasDivider());
        return true;
    });
    ASSERT_TRUE(OnApp([] {
        ClsDatabase& database = *ClsDatabase::GetSingleton();
        return database.ExecuteSQL("DELETE FROM ArrangementSections WHERE idArrangement IN (5100, 5200, 5300)") &&
               database.ExecuteSQL("DELETE FROM Arrangements WHERE id IN (5100, 5200, 5300)");
    }));
    OnApp([&] {
        List().OnDataChange();
        EXPECT_EQ(RowTexts(List(), 1), std::vector<std::string> {"Crown Him"});
        EXPECT_EQ(&row(0), former[0]);
        EXPECT_TRUE(RowPeek::IsGrey(row(0)));
        EXPECT_FALSE(row(0).HasDivider());
        return true;
    });
}

TEST_F(SongListTest, WithoutAnOwnerAClickPlaysTheSongOrReportsItsMissingFiles)
{
    StoreOwn(5000, 1300, "Sunday");
    ClsSongListView* list = nullptr;
    OnApp([&] {
        ClsPointer<ClsSongListView> own(new ClsSongListView());
        own->SetThis(own);
        own->Init(true);
        Panel().PushView(own, Panel().GetStack().GetHead()->m_value.m_pView);
        list = own.GetData();
        // A song not downloaded is only pointed to the store.
        list->OnRowSelected(1, 0);
        return true;
    });
    EXPECT_EQ(MessageText(), "Please download this song again from the Velmora store.");
    StoreOwn(5100, 1000, "Quiet");
    OnApp([&] {
        ClsMessageView::Free();
        list->OnDataChange();
        EXPECT_EQ(RowTexts(*list, 1), (std::vector<std::string> {"Be Still", "Crown Him"}));
        list->OnRowSelected(1, 0);
        EXPECT_TRUE(m_app->m_internalView.m_pages.IsRightShown()) << "slid to the playing panel";
        EXPECT_TRUE(m_app->m_internalView.m_playing.List().Queue().HasArrangements());
        EXPECT_FALSE(ClsMessageView::isShown());
        return true;
    });
    std::filesystem::remove(SongFolder(1000) + TrackFiles()[1]);
    OnApp([&] { return list->OnRowSelected(1, 0); });
    EXPECT_EQ(MessageText(), "Some songs files are missing. Please download again from the Velmora store.");
    EXPECT_FALSE(StoredDownloaded(1000));
    OnApp([&] {
        // Every list heard of it: the song rows turn grey.
        EXPECT_TRUE(RowPeek::IsGrey(dynamic_cast<ClsTableTextRowView&>(*TablePeek::Sections(*list)[1].m_rows[0])));
        return true;
    });
}

TEST_F(SongListTest, InformationButtonPushesTheSongPage)
{
    OnApp([&] {
        m_owner->Open(Panel(), false);
        auto& row = dynamic_cast<ClsSongListRowView&>(*TablePeek::Sections(List())[1].m_rows[1]);
        ClsView* info = nullptr;
        for (auto* node = row.GetChildren().GetHead(); node != nullptr; node = node->m_next) {
            if (dynamic_cast<ClsIconView*>(node->m_value.GetData()) != nullptr)
                info = node->m_value.GetData();
        }
        if (info == nullptr) {
            ADD_FAILURE() << "no information button";
            return false;
        }
        info->OnClick(5, 5);
        auto* page = dynamic_cast<ClsSongInfoView*>(Top());
        if (page == nullptr) {
            ADD_FAILURE() << "no song page pushed";
            return false;
        }
        EXPECT_EQ(Text(page->Arrangement()->m_pSong->title), "Be Still");
        return true;
    });
}

}  // namespace
