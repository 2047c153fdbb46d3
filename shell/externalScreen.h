// Where the external-screen window goes: the screen its monitor setting picks and the window's rectangle
// and style there. Pure arithmetic over the screen list, so it is the same for every windowing layer.
#pragma once

#include <vector>

struct ClsScreenRect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const ClsScreenRect&) const = default;
};

// The index into screens of the external screen, or -1: monitor 0 picks none, 1 the first screen that is
// not mainScreen, n >= 2 screen n - 2 (none when there is no such screen).
int ExternalScreenIndex(int monitor, const std::vector<ClsScreenRect>& screens, int mainScreen);

struct ClsExternalPlacement {
    bool show = false;        // false: no external window
    ClsScreenRect rect;       // the window's rectangle
    bool borderless = false;  // full screen; otherwise titled and resizable
    bool onMainScreen = false;  // shares the main window's screen: normal level rather than above everything
};

// The placement for the external view's settings: full screen covers the screen, windowed is inset by 10
// points on every side.
ClsExternalPlacement PlaceExternalWindow(bool shouldShow, int monitor, bool fullScreen,
                                         const std::vector<ClsScreenRect>& screens, int mainScreen);

#include "shellWindow.h"

#include <SDL.h>

#include <atomic>
#include <functional>

// The SDL screens in SDL's order, each display's bounds.
std::vector<ClsScreenRect> SdlScreens();

// The external screen's display. Its root view's show, monitor and full-screen settings are copied here on
// the application thread when they change, and a placement request goes to the main thread as an SDL event.
class ClsExternalDisplay : public ClsDisplaySDL {
public:
    struct Settings {
        bool shouldShow = true;
        int monitor = 1;
        bool fullScreen = false;
    };

    ClsExternalDisplay(Uint32 frameEvent, Uint32 placeEvent) : ClsDisplaySDL(frameEvent), m_placeEvent(placeEvent) {}
    ~ClsExternalDisplay() override { Free(); }

    // Application thread (the root view's setters): copy the settings and ask the main thread to place the
    // window again.
    void OnShouldShow() override { RequestPlacement(); }
    void OnSetMonitor() override { RequestPlacement(); }
    void OnSetFullScreen() override { RequestPlacement(); }
    // Any thread: the number of screens at the last placement (0 before the first).
    int getNumberOfMonitors() const override { return m_screens.load(); }

    // Any thread: the settings as last copied.
    Settings GetSettings() const;
    // Copies the root view's settings; on the application thread, or on the main thread while the
    // application thread does not touch the view (before the display starts).
    void CopySettings();
    // Main thread.
    void SetNumberOfMonitors(int count) { m_screens.store(count); }

private:
    void RequestPlacement();

    Uint32 m_placeEvent;
    std::atomic<bool> m_shouldShow {true};
    std::atomic<int> m_monitor {1};
    std::atomic<bool> m_fullScreen {false};
    std::atomic<int> m_screens {0};
};

// The external-screen window itself, with its renderer and texture. Main thread only; SDL's video must be
// initialised.
class ClsExternalWindow {
public:
    ClsExternalWindow() = default;
    ~ClsExternalWindow() { Hide(); }
    ClsExternalWindow(const ClsExternalWindow&) = delete;
    ClsExternalWindow& operator=(const ClsExternalWindow&) = delete;

    // Shows the window where placement says: an existing window of the same style is moved and sized, one
    // of the other style is destroyed and made anew; it stays above other windows unless it shares the main
    // window's screen. A placement that does not show destroys the window. False with SDL's error logged
    // when a window cannot be made.
    bool Apply(const ClsExternalPlacement& placement);
    void Hide();
    // Copies the display's newest frame to the window and presents it; false when there is nothing to show.
    bool ShowFrame(ClsDisplaySDL& display);
    SDL_Window* Window() const { return m_window; }
    Uint32 WindowId() const { return m_window != nullptr ? SDL_GetWindowID(m_window) : 0; }
    // Frames presented, over every window made.
    int FramesShown() const { return m_frames; }

private:
    SDL_Window* m_window = nullptr;
    SDL_Renderer* m_renderer = nullptr;
    SDL_Texture* m_texture = nullptr;
    int m_texture_w = 0, m_texture_h = 0;
    int m_frames = 0;
    bool m_borderless = false;
};

// The external screen as the shell runs it: its display, its window placed from the root view's settings
// on every settings change and every change of the screens, and its fade while the main window is in the
// background. Main thread only, except where a function says otherwise.
class ClsExternalScreen : public ClsMessageTarget {
public:
    static constexpr int s_fade_delay_ms = 200;

    ClsExternalScreen();
    ~ClsExternalScreen() override;
    ClsExternalScreen(const ClsExternalScreen&) = delete;
    ClsExternalScreen& operator=(const ClsExternalScreen&) = delete;

    // Starts the display on view (its render thread) and places the window. mainWindow is the main
    // window, whose screen is the main screen. The application object must run.
    bool Open(ClsPointer<ClsDisplayView> view, SDL_Window* mainWindow);
    // Stops the display and destroys the window.
    void Close();
    // Takes the events that belong to the external screen: its frames and placement requests, changes of
    // the screens, and its window's size, paint and pointer events; true when the event was one of them.
    // Focus changes of the main window are watched and left for it (false).
    bool HandleEvent(const SDL_Event& event);
    // Places the window from the settings over the current screens and shows or hides the root view.
    void PlaceWindow();
    // Application thread, called when the main window has gone to the background: true keeps the external
    // window visible (something is presented on it). Without one the window always fades.
    void SetPresentingQuery(std::function<bool()> query) { m_presenting = std::move(query); }

    ClsExternalWindow& Window() { return m_window; }
    ClsExternalDisplay& Display() { return m_display; }
    // How many placements have run.
    int Placements() const { return m_placements; }

    // Application thread: the presenting query after the main window lost focus.
    void OnMessage(int id, void* data) override;

private:
    void OnMainFocus(bool gained);
    bool OwnsWindowEvent(Uint32 windowId) const { return windowId != 0 && windowId == m_window.WindowId(); }

    Uint32 m_frameEvent;
    Uint32 m_placeEvent;
    Uint32 m_fadeEvent;
    ClsExternalDisplay m_display;
    ClsExternalWindow m_window;
    SDL_Window* m_mainWindow = nullptr;
    bool m_open = false;
    bool m_mainFocused = true;
    int m_placements = 0;
    SDL_TimerID m_fadeTimer = 0;
    std::function<bool()> m_presenting;
};
