// The main window in the shell on the private X server: the narrow layout at 700 points (the panel alone,
// its welcome pane with Log In and Sign Up), the wide layout at 701 (the preview beside the panel), the panel
// folded away, a window narrowed after folding that still shows the panel, and the library page with the
// tab bar's drawn icons. Each shot is kept as a PNG
// beside the test's data (VELMORA_SCREENSHOTS names a folder to keep them in). A double click that X
// delivers as a user's mouse does opens one screen, not two.
#include "appWindowFixture.h"
#include "arrangementListView.h"
#include "arrangementView.h"
#include "childProcess.h"
#include "pngFile.h"
#include "sampleHymn.h"
#include "sectionView.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <array>
#include <chrono>

namespace {

class MainWindowTest : public AppWindowTest {
protected:
    ClsInternalView& View() { return m_application->m_internalView; }
};

std::array<int, 3> Rgb(const std::vector<unsigned char>& pixels, int width, int x, int y)
{
    const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
    return {pixels[at], pixels[at + 1], pixels[at + 2]};
}

std::array<int, 3> Rgb(const ClsColour& colour)
{
    const colourRGB rgb = colour;
    return {rgb.red, rgb.green, rgb.blue};
}

TEST_F(MainWindowTest, At700ThePanelFillsTheWindowAndAt701ThePreviewSitsBesideIt)
{
    const std::array<int, 3> pane = Rgb(ClsView::s_background_colour);
    for (int width : {700, 701}) {
        SCOPED_TRACE(width);
        Start(width, 600);
        int w = 0, h = 0;
        const std::vector<unsigned char> shot = Shot("main-" + std::to_string(width) + ".png", w, h);
        ASSERT_EQ(w, width);
        // Right of the 400-point panel: the welcome pane's background when narrow, the preview when wide.
        EXPECT_EQ(Rgb(shot, w, 650, 300) == pane, width == 700);
        Stop();
    }
}

TEST_F(MainWindowTest, HiddenPanelGivesThePreviewTheWindowAndNarrowingBringsThePanelBack)
{
    Start(1000, 600);
    OnApp([&] {
        View().OnShowHide(ClsPointer<ClsView>());
        View().PopModal();   // the shortcuts sheet
        return true;
    });
    int w = 0, h = 0;
    const std::vector<unsigned char> hidden = Shot("main-hidden.png", w, h);
    const std::array<int, 3> pane = Rgb(ClsView::s_background_colour);
    EXPECT_NE(Rgb(hidden, w, 200, 550), pane) << "the preview covers the panel's place";

    SDL_SetWindowSize(m_window->Window(), 600, 600);
    ASSERT_TRUE(Pump([&] { return OnApp([&] { return View().GetWidth().FinalValue() == 600; }); }));
    const std::vector<unsigned char> narrowed = Shot("main-narrowed.png", w, h);
    ASSERT_EQ(w, 600);
    EXPECT_EQ(Rgb(narrowed, w, 20, 550), pane) << "the welcome pane shows again";
}

TEST_F(MainWindowTest, ShortcutsSheetOverTheWideWindow)
{
    Start(1000, 600);
    OnApp([&] {
        View().showKeyboardShortcuts();
        return true;
    });
    int w = 0, h = 0;
    Shot("shortcuts.png", w, h);
    EXPECT_EQ(OnApp([&] { return View().GetModals().GetCount(); }), 1u);
}

// Every tab shows its icon above its label: the icon's square holds pixels of the tint over the bar.
TEST_F(MainWindowTest, TheLibraryPageShowsEachTabWithItsIcon)
{
    Start(701, 600);
    OnApp([&] { return View().m_pages.ShowLeft(ClsPointer<ClsView>()); });
    int w = 0, h = 0;
    const std::vector<unsigned char> shot = Shot("tabs.png", w, h);
    ASSERT_EQ(h, 600);
    const int tab = ClsInternalView::s_panel_width / 4;
    // The icon square (28 pixels, centred 5 above the button's middle) and the bar's colour beside it.
    const int top = h - ClsTabView::s_height + (ClsTabView::s_height - 28) / 2 - ClsTabButtonView::s_y_1;
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        const int left = i * tab + (tab - 28) / 2;
        const std::array<int, 3> bar = Rgb(shot, w, left - 4, top + 14);
        int marked = 0;
        for (int y = top; y < top + 28; y++)
            for (int x = left; x < left + 28; x++)
                marked += Rgb(shot, w, x, y) != bar ? 1 : 0;
        EXPECT_GT(marked, 28 * 28 / 5);
        EXPECT_LT(marked, 28 * 28);
    }
}

// A user's double click on a section row of the arrangement editor, two clicks 120 ms apart at one point
// sent through X: one section screen slides in, and the editor it covers takes no second click.
TEST_F(MainWindowTest, DoubleClickOnASectionRowOpensOneSectionScreen)
{
    Start(800, 600);
    ClsStackView* stack = nullptr;
    int x = 30, y = 0;
    ASSERT_TRUE(OnApp([&] {
        View().m_pages.ShowLeft(ClsPointer<ClsView>());
        View().m_data.ShowArrangements();
        stack = dynamic_cast<ClsStackView*>(View().m_data.Tabs().GetTabs()[1].m_pView.GetData());
        ClsPointer<ClsArrangement> arrangement = ClickSongArrangement();
        if (stack == nullptr || arrangement.IsNull())
            return false;
        ClsPointer<ClsArrangementView> editor(new ClsArrangementView);
        editor->SetThis(editor);
        editor->Init(arrangement, ClsPointer<ClsChange>(new ClsChange), false);
        stack->AddView(editor, stack->GetStack().GetHead()->m_value.m_pView, false, true);
        ClsPointer<ClsTableRowView> row;
        if (!editor->GetRow(ClsArrangementView::eSection, 0, row))
            return false;
        // Where the row ends up once the panel has slid in.
        y = static_cast<int>(row->GetHeight().FinalValue()) / 2;
        for (const ClsView* view = row.GetData(); !view->GetParent().IsNull(); view = view->GetParent().GetData()) {
            x += static_cast<int>(view->GetX().FinalValue());
            y += static_cast<int>(view->GetY().FinalValue());
        }
        return true;
    }));
    const auto settled = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    Pump([&] { return std::chrono::steady_clock::now() > settled; });
    std::string id;
    ASSERT_EQ(RunProgram({"/usr/bin/xdotool", "search", "--name", "^Velmora main$"}, &id), 0);
    id = id.substr(0, id.find('\n'));
    ASSERT_EQ(RunProgram({"/usr/bin/xdotool", "mousemove", "--window", id, std::to_string(x), std::to_string(y),
                          "click", "--repeat", "2", "--delay", "120", "1"}),
              0);
    const auto done = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    Pump([&] { return std::chrono::steady_clock::now() > done; });
    EXPECT_EQ(OnApp([&] {
                  unsigned long screens = 0;
                  for (auto* node = stack->GetStack().GetHead(); node != nullptr; node = node->m_next)
                      screens += dynamic_cast<ClsSectionView*>(node->m_value.m_pView.GetData()) != nullptr ? 1 : 0;
                  return screens;
              }),
              1UL);
    OnApp([&] { return stack->PopToView(stack->GetStack().GetHead()->m_value.m_pView); });
}

// The window closed as a window manager closes it while a section screen is open on a slot just renamed: the
// application ends without closing its screens, and the rename, stored at once, was logged with its write,
// so the next synchronisation sends it.
TEST_F(MainWindowTest, WindowClosedWithASectionScreenOpenKeepsItsEditLogged)
{
    Start(800, 600);
    ASSERT_EQ(OnApp([] {
                  ClsDatabase::GetSingleton()->SetClientId(5);
                  return StoreSampleHymn(70000, 9);
              }),
              "");
    OnApp([&] {
        View().m_pages.ShowLeft(ClsPointer<ClsView>());
        View().m_data.ShowArrangements();
        ClsArrangementListView& tab = View().m_data.Arrangements();
        tab.ReloadAll();
        ASSERT_TRUE(tab.OnRowSelected(1, 0));
        auto* stack = dynamic_cast<ClsStackView*>(View().m_data.Tabs().GetTabs()[1].m_pView.GetData());
        auto* editor = dynamic_cast<ClsArrangementView*>(stack->GetStack().GetTail()->m_value.m_pView.GetData());
        ASSERT_NE(editor, nullptr);
        ASSERT_TRUE(editor->OnRowSelected(ClsArrangementView::eSection, 0));
        auto* screen = dynamic_cast<ClsSectionView*>(stack->GetStack().GetTail()->m_value.m_pView.GetData());
        ASSERT_NE(screen, nullptr);
        ClsPointer<ClsTableRowView> name;
        ASSERT_TRUE(screen->GetRow(0, 0, name));
        dynamic_cast<ClsTableEditRowView&>(*name).SetEditText("Opening");
        screen->OnRowChanged(0, 0);
    });

    ASSERT_TRUE(CloseAsAWindowManagerDoes(m_window->Window()));
    bool quit = false;
    ASSERT_TRUE(HandleEventsUntil([&] { return quit; }, [&](SDL_Event& event) {
        if (!m_external->HandleEvent(event))
            quit = !m_window->HandleEvent(event);
    })) << "the close was not agreed to";
    Stop();

    sqlite3* database = nullptr;
    ASSERT_EQ(sqlite3_open_v2(m_folder.Database().c_str(), &database, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(database,
                                 "SELECT (SELECT COUNT(*) FROM ArrangementSections WHERE name = 'Opening'), (SELECT "
                                 "COUNT(*) FROM Changes WHERE idTable = 3 AND idObject = 70000 AND uploaded IS NULL AND "
                                 "object LIKE '%Opening%')",
                                 -1, &statement, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(statement, 0), 1) << "stored";
    EXPECT_EQ(sqlite3_column_int(statement, 1), 1) << "logged, to be sent";
    sqlite3_finalize(statement);
    sqlite3_close(database);
}

}  // namespace
