// The main window in the shell on the private X server: the narrow layout at 700 points (the panel alone,
// its welcome pane with Log In and Sign Up), the wide layout at 701 (the preview beside the panel), the panel
// folded away, a window narrowed after folding that still shows the panel, and the library page with the
// tab bar's drawn icons. Each shot is kept as a PNG
// beside the test's data (VELMORA_SCREENSHOTS names a folder to keep them in).
#include "appWindowFixture.h"
#include "pngFile.h"

#include <gtest/gtest.h>

#include <array>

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

}  // namespace
