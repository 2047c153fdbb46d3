// Double clicks through the main window's own press and release handling, on rows that push a screen: the
// Arrangements and Playlists tabs' rows and the arrangement editor's section rows. The second click comes
// 120 ms after the first, while the new screen slides in over the one clicked: one screen opens, and the
// screen it covers takes no second click.
#include "arrangementListView.h"
#include "arrangementView.h"
#include "libraryFixture.h"
#include "playlistListView.h"
#include "playlistView.h"
#include "sectionView.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

class MainViewClicksTest : public LibraryTest {
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        Store({.id = 1000, .title = "Be Still"});
        // Signs user 9 in.
        StoreOwn(5000, 1000, "Sunday");
        OnApp([&] {
            ClsPlaylist playlist;
            playlist.idUser = s_user;
            playlist.name = "Morning";
            EXPECT_TRUE(playlist.Insert());
            View().m_data.Arrangements().ReloadAll();
            View().m_data.Playlists().ReloadAll();
            View().SetSize(1000, 800);
            return View().m_pages.ShowLeft(ClsPointer<ClsView>());
        });
    }
    void TearDown() override
    {
        OnApp([&] {
            for (int tab : {1, 2})
                Stack(tab).PopToView(Stack(tab).GetStack().GetHead()->m_value.m_pView);
        });
        LibraryTest::TearDown();
    }

    ClsInternalView& View() { return m_app->m_internalView; }
    // The stack of the library's tab (1 Arrangements, 2 Playlists).
    ClsStackView& Stack(int tab)
    {
        return *dynamic_cast<ClsStackView*>(View().m_data.Tabs().GetTabs()[static_cast<unsigned long>(tab)].m_pView.GetData());
    }
    // Lets every slide end and the stacks' clean-up ticks take covered screens out of the tree.
    void Settle(TestClock& clock)
    {
        clock.Advance(1000);
        OnApp([&] {
            for (int tab : {1, 2})
                Stack(tab).OnMessage(0, nullptr);
        });
    }
    // The main view's point of the row's left part, as the row shows now.
    static void PointOf(ClsView& row, int& x, int& y)
    {
        x = 30;
        y = static_cast<int>(row.GetHeight().FinalValue()) / 2;
        for (ClsView* view = &row; view != nullptr && !view->GetParent().IsNull(); view = view->GetParent().GetData()) {
            view->DoAnimation();
            x += static_cast<int>(view->GetX().CurrentValue());
            y += static_cast<int>(view->GetY().CurrentValue());
        }
    }
    // A press and a release at the point, as the window hands a mouse click to the main view.
    void Click(int x, int y)
    {
        OnApp([&] {
            View().MouseDown(x, y);
            View().MouseUp(x, y, 0, 0);
        });
    }
    template <class Screen>
    static unsigned long Count(const ClsStackView& stack)
    {
        unsigned long count = 0;
        for (auto* node = stack.GetStack().GetHead(); node != nullptr; node = node->m_next)
            count += dynamic_cast<Screen*>(node->m_value.m_pView.GetData()) != nullptr ? 1 : 0;
        return count;
    }
};

TEST_F(MainViewClicksTest, DoubleClickOnARowThatPushesAScreenOpensOne)
{
    struct Case {
        const char* label;
        int tab;
        // Application thread: opens what the row sits on, finds the row, and counts the screens it opens.
        std::function<void()> prepare;
        std::function<ClsTableRowView*()> row;
        std::function<unsigned long()> opened;
    };
    auto rowOf = [](ClsTableView& table, unsigned long section, unsigned long index) {
        ClsPointer<ClsTableRowView> row;
        table.GetRow(section, index, row);
        return row.GetData();
    };
    const Case cases[] = {
        {"an arrangement of the Arrangements tab", 1, [] {},
         [&] { return rowOf(View().m_data.Arrangements(), 1, 0); },
         [&] { return Count<ClsArrangementView>(Stack(1)); }},
        {"a playlist of the Playlists tab", 2, [] {},
         [&] { return rowOf(View().m_data.Playlists(), 1, 0); },
         [&] { return Count<ClsPlaylistView>(Stack(2)); }},
        {"a section of the arrangement editor", 1,
         [&] { View().m_data.Arrangements().OnRowSelected(1, 0); },
         [&] {
             auto* editor = dynamic_cast<ClsArrangementView*>(Stack(1).GetStack().GetTail()->m_value.m_pView.GetData());
             return editor == nullptr ? nullptr : rowOf(*editor, ClsArrangementView::eSection, 0);
         },
         [&] { return Count<ClsSectionView>(Stack(1)); }},
    };
    TestClock clock;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        OnApp([&] {
            if (c.tab == 1)
                View().m_data.ShowArrangements();
            else
                View().m_data.ShowPlaylists();
            c.prepare();
        });
        Settle(clock);
        int x = 0, y = 0;
        ASSERT_TRUE(OnApp([&] {
            ClsTableRowView* row = c.row();
            if (row == nullptr)
                return false;
            PointOf(*row, x, y);
            return true;
        }));
        Click(x, y);
        clock.Advance(120);
        Click(x, y);
        Settle(clock);
        EXPECT_EQ(OnApp([&] { return c.opened(); }), 1UL);
        OnApp([&] { Stack(c.tab).PopToView(Stack(c.tab).GetStack().GetHead()->m_value.m_pView); });
        Settle(clock);
    }
}

}  // namespace
