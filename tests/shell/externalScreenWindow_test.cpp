// The external screen as the shell runs it, on an X server with two screens (Xorg's dummy driver, started
// by each test): the monitor and full-screen settings of its root view place, restyle, move and hide the
// window; the arrangement player's host shows and hides it; the window fades when the main window goes to
// the background unless something is presented.
#include "appWindowFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>

namespace {

class ExternalScreenTest : public AppWindowTest {
protected:
    void SetUp() override
    {
        AppWindowTest::SetUp();
        if (!HasFatalFailure())
            Start(320, 240);
    }

    // Changes a setting of the external root view on the application thread and waits for the new placement
    // and for the view's shown state to follow it.
    void Change(const std::function<void(ClsExternalView&)>& change)
    {
        const int placements = m_external->Placements();
        OnApp([&] {
            change(m_application->m_externalView);
            return true;
        });
        ASSERT_TRUE(Pump([&] { return m_external->Placements() > placements; }));
        const bool expected = m_external->Window().Window() != nullptr;
        ASSERT_TRUE(Pump([&] { return OnApp([&] { return m_application->m_externalView.IsShown(); }) == expected; }));
    }

    struct Shown {
        Uint32 id;
        int display, x, y, w, h;
        bool borderless, resizable, onTop;
    };
    Shown External()
    {
        SDL_Window* window = m_external->Window().Window();
        Shown shown {};
        if (window == nullptr)
            return shown;
        shown.id = SDL_GetWindowID(window);
        shown.display = SDL_GetWindowDisplayIndex(window);
        SDL_GetWindowPosition(window, &shown.x, &shown.y);
        SDL_GetWindowSize(window, &shown.w, &shown.h);
        const Uint32 flags = SDL_GetWindowFlags(window);
        shown.borderless = (flags & SDL_WINDOW_BORDERLESS) != 0;
        shown.resizable = (flags & SDL_WINDOW_RESIZABLE) != 0;
        shown.onTop = (flags & SDL_WINDOW_ALWAYS_ON_TOP) != 0;
        return shown;
    }

    // Handles events until none arrives for 100 ms: the windows' own focus and paint events have passed.
    void Drain()
    {
        SDL_Event event;
        while (SDL_WaitEventTimeout(&event, 100))
            if (!m_external->HandleEvent(event))
                m_window->HandleEvent(event);
    }

    void FocusMainWindow(bool gained)
    {
        SDL_Event event {};
        event.type = SDL_WINDOWEVENT;
        event.window.windowID = SDL_GetWindowID(m_window->Window());
        event.window.event = gained ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
        SDL_PushEvent(&event);
    }
};

TEST_F(ExternalScreenTest, MonitorSettingsPlaceRestyleMoveAndHideTheWindow)
{
    const int w = XorgDummy::s_second_w, h = XorgDummy::s_second_h, x = XorgDummy::s_main_w;
    // The defaults: monitor 1, full screen: borderless over all of the second screen, above other windows.
    Shown full = External();
    ASSERT_NE(full.id, 0u);
    EXPECT_EQ(full.display, 1);
    EXPECT_TRUE(full.borderless);
    EXPECT_FALSE(full.resizable);
    EXPECT_TRUE(full.onTop);
    EXPECT_EQ((std::array {full.x, full.y, full.w, full.h}), (std::array {x, 0, w, h}));
    ASSERT_TRUE(Pump([&] { return OnApp([&] { return m_application->m_externalView.IsShown(); }); }));
    // The lyrics display fills the screen and the window shows the display's frames.
    EXPECT_EQ(OnApp([&] { return int(m_application->m_externalView.m_lyrics.GetWidth().FinalValue()); }), w);
    EXPECT_EQ(m_application->m_externalView.getNumberOfMonitors(), 2);
    ASSERT_TRUE(Pump([&] { return m_external->Window().FramesShown() > 0; }));

    // Windowed: another window, titled and resizable, inset by 10 points.
    Change([](ClsExternalView& view) { view.setFullScreen(false); });
    Shown windowed = External();
    ASSERT_NE(windowed.id, 0u);
    EXPECT_NE(windowed.id, full.id);
    EXPECT_EQ(windowed.display, 1);
    EXPECT_FALSE(windowed.borderless);
    EXPECT_TRUE(windowed.resizable);
    EXPECT_EQ((std::array {windowed.x, windowed.y, windowed.w, windowed.h}),
              (std::array {x + 10, 10, w - 20, h - 20}));

    // Monitor 2 is the first screen, the main window's: the same window moves there, at the normal level.
    Change([](ClsExternalView& view) { view.setMonitor(2); });
    Shown moved = External();
    EXPECT_EQ(moved.id, windowed.id);
    EXPECT_EQ(moved.display, 0);
    EXPECT_FALSE(moved.onTop);
    EXPECT_EQ((std::array {moved.x, moved.y, moved.w, moved.h}),
              (std::array {10, 10, XorgDummy::s_main_w - 20, XorgDummy::s_main_h - 20}));

    // Monitor 0, and a monitor beyond the screens, hide the window and the view.
    for (int monitor : {0, 4, 1}) {
        Change([monitor](ClsExternalView& view) { view.setMonitor(monitor); });
        EXPECT_EQ(m_external->Window().Window() != nullptr, monitor == 1) << monitor;
    }
    EXPECT_EQ(External().display, 1);
}

// The windowed external screen is resized while a dialog holds the application thread: its display takes
// the new size once the dialog is closed. The dialog takes the main window's focus as it opens; the question
// whether something is presented waits for the dialog to close instead of holding up the window's events.
TEST_F(ExternalScreenTest, ResizedDuringADialogTakesItsNewSizeAfterIt)
{
    Change([](ClsExternalView& view) { view.setFullScreen(false); });
    SDL_Window* window = m_external->Window().Window();
    ASSERT_NE(window, nullptr);
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    auto lyricsWidth = [&] {
        return OnApp([&] { return int(m_application->m_externalView.m_lyrics.GetWidth().FinalValue()); });
    };
    ASSERT_TRUE(Pump([&] { return lyricsWidth() == w; }));
    DialogStandIn dialog;
    ASSERT_TRUE(dialog.Open(*m_application));
    ASSERT_TRUE(Pump([&] { return dialog.IsOpen(); }));
    const int queries = m_queries;
    FocusMainWindow(false);
    SDL_SetWindowSize(window, w - 100, h - 100);
    bool resized = false, unfocused = false;
    HandleEventsUntil([&] { return resized && unfocused; }, [&](SDL_Event& event) {
        if (!m_external->HandleEvent(event))
            m_window->HandleEvent(event);
        if (event.type != SDL_WINDOWEVENT)
            return;
        resized = resized
                  || (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED
                      && event.window.windowID == SDL_GetWindowID(window));
        unfocused = unfocused
                    || (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST
                        && event.window.windowID == SDL_GetWindowID(m_window->Window()));
    });
    EXPECT_EQ(m_queries, queries);
    ASSERT_TRUE(dialog.Close()) << "the window events waited for the dialog";
    ASSERT_TRUE(resized);
    ASSERT_TRUE(unfocused);
    EXPECT_TRUE(Pump([&] { return lyricsWidth() == w - 100; })) << lyricsWidth();
    EXPECT_TRUE(Pump([&] { return m_queries > queries; })) << "asked once the dialog closed";
}

TEST_F(ExternalScreenTest, PlayerHostShowsHidesAndReportsTheScreen)
{
    ASSERT_TRUE(Pump([&] { return OnApp([&] { return m_application->Host().IsExternalShown(); }); }));
    Change([this](ClsExternalView&) { m_application->Host().SetExternalShouldShow(false); });
    EXPECT_EQ(m_external->Window().Window(), nullptr);
    EXPECT_FALSE(OnApp([&] { return m_application->Host().IsExternalShown(); }));
    Change([this](ClsExternalView&) { m_application->Host().SetExternalShouldShow(true); });
    EXPECT_NE(m_external->Window().Window(), nullptr);

    // The logo fades out and in over a second; the chord switch reaches the external lyrics display.
    for (bool shown : {false, true}) {
        OnApp([&] {
            m_application->Host().ShowLogo(shown);
            const ClsAnimatedValue& alpha = m_application->m_externalView.m_logo.GetAlpha();
            EXPECT_EQ(alpha.FinalValue(), shown ? 1.0 : 0.0);
            EXPECT_FALSE(alpha.IsFinished()) << "fades";
        });
    }
    EXPECT_TRUE(OnApp([&] {
        m_application->Host().SetShowChords(false, true);
        return m_application->m_externalView.m_lyrics.ShowsChords();
    }));
}

TEST_F(ExternalScreenTest, FadesWithTheMainWindowUnlessSomethingIsPresented)
{
    SDL_Window* window = m_external->Window().Window();
    ASSERT_NE(window, nullptr);
    auto opacity = [&] {
        float value = -1;
        SDL_GetWindowOpacity(window, &value);
        return value;
    };
    Drain();
    int queries = m_queries;
    FocusMainWindow(false);
    // A fade of the windows' own focus change may still be due: the opacity alone does not show that this
    // one was asked about.
    ASSERT_TRUE(Pump([&] { return opacity() == 0.0f && m_queries > queries; }));
    EXPECT_EQ(m_queries, queries + 1);
    FocusMainWindow(true);
    ASSERT_TRUE(Pump([&] { return opacity() == 1.0f; }));

    // While something is presented the query says so and nothing fades.
    m_presenting = true;
    queries = m_queries;
    FocusMainWindow(false);
    ASSERT_TRUE(Pump([&] { return m_queries > queries; }));
    OnApp([] { return true; });
    Drain();
    EXPECT_EQ(opacity(), 1.0f);
}

}  // namespace
